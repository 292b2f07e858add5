#include "RunWatchdog.h"

#include "Actions.h"
#include "TextUtil.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace zem {
namespace host {

namespace {

constexpr int kSlots = 8;
constexpr int kDepth = 6;
struct Step {
    std::atomic<const char*> what{nullptr};  // null: the window message `index`
    std::atomic<int> index{-1};
    std::atomic<HWND> window{nullptr};
};

struct Slot {
    std::atomic<const char*> name{nullptr};
    std::atomic<DWORD> thread{0};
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
            slot.thread.store(GetCurrentThreadId());
            mine = &slot;
            return;
        }
    }
    for (Slot& slot : slots) {
        const char* none = nullptr;
        if (slot.name.compare_exchange_strong(none, name)) {
            slot.thread.store(GetCurrentThreadId());
            mine = &slot;
            return;
        }
    }
}

namespace {

// Notes one more step on the calling thread; false when it is not named.
bool noteStep(const char* what, int index, HWND window)
{
    Slot* slot = mine;
    if (!slot)
        return false;
    const int depth = slot->depth.load(std::memory_order_relaxed);
    // Deeper steps are counted but not shown.
    if (depth < kDepth) {
        slot->steps[depth].what.store(what, std::memory_order_relaxed);
        slot->steps[depth].index.store(index, std::memory_order_relaxed);
        slot->steps[depth].window.store(window, std::memory_order_relaxed);
    }
    slot->depth.store(depth + 1, std::memory_order_release);
    slot->moves.store(slot->moves.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

// The system messages named in a note; null for the others.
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
    default: return nullptr;
    }
}

}  // namespace

ThreadNote::ThreadNote(const char* what, int index) : noted_(noteStep(what, index, nullptr)) {}

ThreadNote::ThreadNote(UINT message, HWND window)
{
    const char* name = messageNoteName(message);
    noted_ = name ? noteStep(name, -1, nullptr) : noteStep(nullptr, int(message), window);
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

void dispatchNoted(const MSG& message)
{
    TranslateMessage(&message);
    ThreadNote note(message.message, message.hwnd);
    DispatchMessageW(&message);
}

LRESULT sendNoted(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadNote note(message, window);
    return SendMessageW(window, message, wParam, lParam);
}

namespace {

// A message no name is noted for, by its kind and the class of its window:
// "a private window message (5123) to CLASS". Asks the system nothing that
// would wait on the window's thread.
void appendMessage(char* text, size_t size, size_t& used, UINT message, HWND window)
{
    char kind[160];
    char registered[96] = {};
    if (message >= 0xC000 && GetClipboardFormatNameA(message, registered, sizeof registered) > 0)
        std::snprintf(kind, sizeof kind, "the registered window message \"%s\"", registered);
    else if (message >= WM_USER)
        std::snprintf(kind, sizeof kind, "a private window message (%u)", message);
    else
        std::snprintf(kind, sizeof kind, "a system window message (%u)", message);
    append(text, size, used, kind);
    char className[128] = {};
    if (!window)
        append(text, size, used, " to no window");
    else if (GetClassNameA(window, className, sizeof className) > 0) {
        append(text, size, used, " to ");
        append(text, size, used, className);
    } else
        append(text, size, used, " to a window since destroyed");
}

}  // namespace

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
            const int index = slot.steps[i].index.load(std::memory_order_relaxed);
            append(text, size, used, i ? " > " : "");
            if (what)
                append(text, size, used, what, index);
            else
                appendMessage(text, size, used, UINT(index), slot.steps[i].window.load(std::memory_order_relaxed));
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
    seconds_ = seconds;
    finished_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = finished_ ? CreateThread(nullptr, 0, &CRunWatchdog::threadMain, this, 0, nullptr) : nullptr;
    return thread_ != nullptr;
}

namespace {

// A dialog open on the thread (a file dialog, a message box: the system's
// dialog class) waits for its user, however long.
BOOL CALLBACK findDialog(HWND window, LPARAM found)
{
    char name[16] = {};
    if (!IsWindowVisible(window) || !GetClassNameA(window, name, sizeof name) || std::strcmp(name, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND dialogOf(DWORD thread)
{
    HWND found = nullptr;
    if (thread)
        EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// "main thread waiting for the user in a dialog ("Save As")"; the title
// read without a message to the waiting thread.
void appendWaiting(char* text, size_t size, size_t& used, const char* name, HWND dialog)
{
    wchar_t title[128] = {};
    InternalGetWindowText(dialog, title, 128);
    char utf8[384] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
    append(text, size, used, name);
    append(text, size, used, " waiting for the user in a dialog (\"");
    append(text, size, used, utf8);
    append(text, size, used, "\")");
}

// The processor time a thread has used, in 100 ns; 0 when it cannot be read.
uint64_t processorTime(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!thread || !GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return ticks(kernel) + ticks(user);
}

}  // namespace

DWORD WINAPI CRunWatchdog::threadMain(void* self)
{
    auto* dog = static_cast<CRunWatchdog*>(self);
    // A slow run is not a hung one: the run ends only once a thread has
    // stayed inside one call for the whole time (stuck, or waiting for its
    // user in a dialog), or no thread moved at all for it. How long the run
    // took does not matter. A thread moves when it enters or leaves a call,
    // or runs: the host's own work between calls (loading the plug-in, a
    // window made) uses the processor.
    const DWORD limit = DWORD(dog->seconds_ * 1000.0);
    const DWORD tick = limit / 8 < 10 ? 10 : limit / 8 > 250 ? 250 : limit / 8;
    uint32_t seen[kSlots];
    DWORD since[kSlots];
    DWORD ids[kSlots] = {};
    HANDLE handles[kSlots] = {};
    uint64_t used[kSlots] = {};
    DWORD lastMove = GetTickCount();
    for (int i = 0; i < kSlots; ++i) {
        seen[i] = slots[i].moves.load(std::memory_order_relaxed);
        since[i] = lastMove;
    }
    struct Handles {
        HANDLE* all;
        ~Handles()
        {
            for (int i = 0; i < kSlots; ++i)
                if (all[i])
                    CloseHandle(all[i]);
        }
    } closing{handles};
    bool held[kSlots] = {};
    for (;;) {
        if (WaitForSingleObject(dog->finished_, tick) != WAIT_TIMEOUT)
            return 0;
        const DWORD now = GetTickCount();
        bool anyHeld = false;
        for (int i = 0; i < kSlots; ++i) {
            if (!slots[i].name.load())
                continue;
            const uint32_t moves = slots[i].moves.load(std::memory_order_relaxed);
            if (moves != seen[i]) {
                seen[i] = moves;
                since[i] = lastMove = now;
            }
            const DWORD id = slots[i].thread.load();
            if (id != ids[i]) {
                if (handles[i])
                    CloseHandle(handles[i]);
                handles[i] = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
                ids[i] = id;
                used[i] = processorTime(handles[i]);
            } else if (const uint64_t time = processorTime(handles[i]); time != used[i]) {
                used[i] = time;
                lastMove = now;
            }
            held[i] = slots[i].depth.load(std::memory_order_acquire) > 0 && now - since[i] >= limit;
            anyHeld = anyHeld || held[i];
        }
        if (anyHeld || now - lastMove >= limit)
            break;
    }
    const std::string seconds = formatNumber(dog->seconds_);
    char stuck[256], waiting[512];
    size_t stuckUsed = 0, waitingUsed = 0;
    stuck[0] = waiting[0] = 0;
    for (int i = 0; i < kSlots; ++i) {
        const char* name = slots[i].name.load();
        if (!name || !held[i])
            continue;
        if (HWND dialog = dialogOf(slots[i].thread.load())) {
            append(waiting, sizeof waiting, waitingUsed, waitingUsed ? ", " : "");
            appendWaiting(waiting, sizeof waiting, waitingUsed, name, dialog);
            append(waiting, sizeof waiting, waitingUsed, (" for " + seconds + " s").c_str());
        } else {
            append(stuck, sizeof stuck, stuckUsed, stuckUsed ? ", " : "");
            append(stuck, sizeof stuck, stuckUsed, name);
            append(stuck, sizeof stuck, stuckUsed, (" in one call for " + seconds + " s").c_str());
        }
    }
    // The threads may be stuck where they are: the report is written from
    // here and the process ended without the exit path, which would wait on
    // them (the plug-in's DLL detach, the loader lock).
    char threads[1024];
    describeThreads(threads, sizeof threads);
    std::fflush(stdout);
    if (stuckUsed)
        std::fprintf(stderr, "tidewell-host: hung: %s%s%s; %s\n", stuck, waitingUsed ? ", " : "", waiting, threads);
    else if (waitingUsed)
        std::fprintf(stderr, "tidewell-host: still running, %s; %s\n", waiting, threads);
    else
        std::fprintf(stderr, "tidewell-host: still running, nothing moved for %s s, no thread in a call; %s\n",
                     seconds.c_str(), threads);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitFailure);
    return 0;
}

}  // namespace host
}  // namespace zem
