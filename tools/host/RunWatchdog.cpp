#include "RunWatchdog.h"

#include "Actions.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace zem {
namespace host {

namespace {

constexpr int kSlots = 8;
constexpr int kDepth = 6;
// After the run's time, how long a thread must stay in one call to be
// reported as hung.
constexpr DWORD kStuckMs = 2000;

struct Step {
    std::atomic<const char*> what{nullptr};
    std::atomic<int> index{-1};
};

struct Slot {
    std::atomic<const char*> name{nullptr};
    std::atomic<int> depth{0};
    // Calls entered and left: a thread that moves changes it.
    std::atomic<uint32_t> moves{0};
    Step steps[kDepth];
};

Slot slots[kSlots];
thread_local Slot* mine = nullptr;

// Appends `what`, and "(index)" when index is 0 or more, as far as it fits.
void append(char* text, size_t size, size_t& used, const char* what, int index = -1)
{
    if (used + 1 >= size)
        return;
    const int n = index >= 0 ? std::snprintf(text + used, size - used, "%s(%d)", what, index)
                             : std::snprintf(text + used, size - used, "%s", what);
    if (n > 0)
        used = used + size_t(n) < size ? used + size_t(n) : size - 1;
}

}  // namespace

void nameThread(const char* name)
{
    for (Slot& slot : slots) {
        const char* held = slot.name.load();
        if (held && std::strcmp(held, name) == 0) {
            slot.depth.store(0);
            mine = &slot;
            return;
        }
    }
    for (Slot& slot : slots) {
        const char* none = nullptr;
        if (slot.name.compare_exchange_strong(none, name)) {
            mine = &slot;
            return;
        }
    }
}

ThreadNote::ThreadNote(const char* what, int index)
{
    Slot* slot = mine;
    if (!slot)
        return;
    const int depth = slot->depth.load(std::memory_order_relaxed);
    // Deeper steps are counted but not shown.
    if (depth < kDepth) {
        slot->steps[depth].what.store(what, std::memory_order_relaxed);
        slot->steps[depth].index.store(index, std::memory_order_relaxed);
    }
    slot->depth.store(depth + 1, std::memory_order_release);
    slot->moves.store(slot->moves.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    noted_ = true;
}

ThreadNote::~ThreadNote()
{
    if (noted_) {
        mine->depth.fetch_sub(1, std::memory_order_release);
        mine->moves.store(mine->moves.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

const char* dispatcherNoteName(int opcode)
{
    switch (opcode) {
    case vst::kEffectSetProgram: return "effSetProgram";
    case vst::kEffectGetProgram: return "effGetProgram";
    case vst::kEffectGetProgramName: return "effGetProgramName";
    case vst::kEffectGetParamDisplay: return "effGetParamDisplay";
    case vst::kEffectGetParamName: return "effGetParamName";
    case vst::kEffectMainsChanged: return "effMainsChanged";
    case vst::kEffectEditOpen: return "effEditOpen";
    case vst::kEffectEditClose: return "effEditClose";
    case vst::kEffectEditIdle: return "effEditIdle";
    case vst::kEffectGetChunk: return "effGetChunk";
    case vst::kEffectSetChunk: return "effSetChunk";
    case vst::kEffectClose: return "effClose";
    default: return "dispatcher";
    }
}

int dispatcherNoteArgument(int opcode, int index, intptr_t value)
{
    switch (opcode) {
    case vst::kEffectGetParamDisplay:
    case vst::kEffectGetParamName:
        return index;
    case vst::kEffectSetProgram:
        return int(value);
    default:
        return std::strcmp(dispatcherNoteName(opcode), "dispatcher") == 0 ? opcode : -1;
    }
}

namespace {

const char* messageNoteName(UINT message)
{
    switch (message) {
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_TIMER: return "WM_TIMER";
    case WM_PAINT: return "WM_PAINT";
    default: return "window message";
    }
}

int messageNoteArgument(UINT message)
{
    return std::strcmp(messageNoteName(message), "window message") == 0 ? int(message) : -1;
}

}  // namespace

void dispatchNoted(const MSG& message)
{
    TranslateMessage(&message);
    ThreadNote note(messageNoteName(message.message), messageNoteArgument(message.message));
    DispatchMessageW(&message);
}

LRESULT sendNoted(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadNote note(messageNoteName(message), messageNoteArgument(message));
    return SendMessageW(window, message, wParam, lParam);
}

void describeThreads(char* text, size_t size)
{
    size_t used = 0;
    text[0] = 0;
    for (const Slot& slot : slots) {
        const char* name = slot.name.load();
        if (!name)
            continue;
        append(text, size, used, used ? "; " : "");
        append(text, size, used, name);
        append(text, size, used, ": ");
        const int depth = slot.depth.load(std::memory_order_acquire);
        if (depth == 0)
            append(text, size, used, "in the host");
        for (int i = 0; i < depth && i < kDepth; ++i) {
            const char* what = slot.steps[i].what.load(std::memory_order_relaxed);
            append(text, size, used, i ? " > " : "");
            append(text, size, used, what ? what : "?", slot.steps[i].index.load(std::memory_order_relaxed));
        }
        if (depth > kDepth)
            append(text, size, used, " > ...");
    }
    if (!used)
        append(text, size, used, "no thread noted");
}

CRunWatchdog::~CRunWatchdog()
{
    if (thread_) {
        SetEvent(finished_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (finished_)
        CloseHandle(finished_);
}

bool CRunWatchdog::start(double seconds)
{
    ms_ = DWORD(seconds * 1000.0);
    finished_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = finished_ ? CreateThread(nullptr, 0, &CRunWatchdog::threadMain, this, 0, nullptr) : nullptr;
    return thread_ != nullptr;
}

DWORD WINAPI CRunWatchdog::threadMain(void* self)
{
    auto* dog = static_cast<CRunWatchdog*>(self);
    if (WaitForSingleObject(dog->finished_, dog->ms_) != WAIT_TIMEOUT)
        return 0;
    // A long run is not a hung one: only a thread that stays inside one call
    // while the others are watched a little longer is called hung.
    uint32_t moves[kSlots];
    for (int i = 0; i < kSlots; ++i)
        moves[i] = slots[i].moves.load(std::memory_order_relaxed);
    if (WaitForSingleObject(dog->finished_, kStuckMs) != WAIT_TIMEOUT)
        return 0;
    char stuck[256];
    size_t used = 0;
    stuck[0] = 0;
    for (int i = 0; i < kSlots; ++i) {
        const char* name = slots[i].name.load();
        if (name && slots[i].depth.load(std::memory_order_acquire) > 0 &&
            slots[i].moves.load(std::memory_order_relaxed) == moves[i]) {
            append(stuck, sizeof stuck, used, used ? ", " : "");
            append(stuck, sizeof stuck, used, name);
        }
    }
    // The threads may be stuck where they are: the report is written from
    // here and the process ended without the exit path, which would wait on
    // them (the plug-in's DLL detach, the loader lock).
    char threads[1024];
    describeThreads(threads, sizeof threads);
    std::fflush(stdout);
    const double seconds = double(dog->ms_) / 1000.0;
    if (used)
        std::fprintf(stderr, "tidewell-host: hung: still running after %.0f s, %s in one call for the last %.0f s; %s\n",
                     seconds, stuck, kStuckMs / 1000.0, threads);
    else
        std::fprintf(stderr, "tidewell-host: still running after %.0f s, no thread stuck in a call; %s\n", seconds,
                     threads);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitFailure);
    return 0;
}

}  // namespace host
}  // namespace zem
