#include "Core/CThread.h"

#include "Core/CEntryGuard.h"
#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CSystem.h"
#include "Core/StaticOrder.h"
#include "Core/WideText.h"

#include <float.h>
#include <xmmintrin.h>

namespace zem {

namespace {

// Wakes waitUpdateWithMessages on any input: keys, mouse, posted, sent and
// timer messages, paint, hot keys, raw input.
constexpr DWORD kWakeOnAnyInput = 0x4FF;

struct CThreadNameRegistry {
    CCriticalSection lock{LockRank::ThreadNames, "thread names"};
    CMap<uint32_t, CString> names;
};

CThreadNameRegistry threadNames ZEM_STATIC_ORDER(kStaticThreadNames);

}  // namespace

void registerThreadName(uint32_t threadId, const CString& name)
{
    CLock lock(threadNames.lock);
    threadNames.names.findOrInsert(threadId) = name;
}

void unregisterThreadName(uint32_t threadId)
{
    CLock lock(threadNames.lock);
    threadNames.names.erase(threadId);
}

CString getThreadName(uint32_t threadId)
{
    CLock lock(threadNames.lock);
    auto it = threadNames.names.find(threadId);
    return it ? it.value() : CString();
}

unsigned CFloatingPointGuard::current()
{
    return _controlfp(0, 0);
}

namespace {

// The raw control state last seen to read as kValue within the mask: the
// x87 control word and the SSE control bits (its status flags change with
// every operation). The runtime's control-word calls cost more than the
// audio pass of a short block; while the raw state is this one, the word is
// already right and they are skipped. Any thread may publish it: the raw
// state decides the word, whichever thread holds it. One 32-bit word, so
// that the 32-bit build reads it in one access: the SSE control bits are
// bits 6 to 15, the x87 word goes above them.
uint32_t knownRawControl = ~uint32_t(0);

uint32_t rawControl()
{
    uint16_t x87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    return (uint32_t(x87) << 16) | (_mm_getcsr() & 0xFFC0u);
}

}  // namespace

CFloatingPointGuard::CFloatingPointGuard()
{
    if (rawControl() == __atomic_load_n(&knownRawControl, __ATOMIC_RELAXED)) {
        saved = kValue;  // nothing to put back
        return;
    }
    saved = current();
    _controlfp(kValue, kMask);
    __atomic_store_n(&knownRawControl, rawControl(), __ATOMIC_RELAXED);
}

CFloatingPointGuard::~CFloatingPointGuard()
{
    if ((saved & kMask) != kValue)
        _controlfp(saved, kMask);
}

CThread::CThread() = default;

CThread::CThread(const CString& threadName) : name(threadName) {}

CThread::~CThread()
{
    for (int i = 0; i < 2; ++i)
        if (eventCreated[i])
            CloseHandle(events[i]);
}

CErrorList* CThread::runThread(bool highPriority)
{
    if (running)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CThread_runThread_AlreadyRunning Thread is already running.");

    // Events made by an earlier attempt serve this one.
    for (int i = 0; i < 2; ++i) {
        if (eventCreated[i])
            continue;
        events[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!events[i]) {
            const DWORD code = GetLastError();
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CThread_runThread_createEvent Unable to create a thread update event (error %1)",
                             systemErrorText(code));
        }
        eventCreated[i] = true;
    }

    // Made suspended, so the body starts with its priority and its name in
    // place (and stop cannot unregister a name before it was registered).
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, &CThread::threadProc, this, CREATE_SUSPENDED, &id);
    if (!handle) {
        const DWORD code = GetLastError();
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CThread_runThread_createThread Thread creation error %1",
                         systemErrorText(code));
    }
    threadHandle = handle;
    threadId = id;
    if (highPriority)
        SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL);
    if (!name.isEmpty())
        registerThreadName(threadId, name);
    running = true;
    ResumeThread(handle);
    return nullptr;
}

void CThread::stop()
{
    if (!running)
        return;
    SetEvent(events[1]);
    WaitForSingleObject(threadHandle, INFINITE);
    CloseHandle(threadHandle);
    threadHandle = nullptr;
    if (!name.isEmpty())
        unregisterThreadName(threadId);
    running = false;
}

bool CThread::waitUpdate()
{
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0)
            return true;
        // A wait that cannot work (no events: the object was never started)
        // counts as stop instead of spinning for ever.
        if (result == WAIT_OBJECT_0 + 1 || result == WAIT_FAILED)
            return false;
    }
}

bool CThread::waitUpdateWithMessages()
{
    CCallOutLoop loop("the thread's message wait");
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const DWORD result = MsgWaitForMultipleObjects(2, events, FALSE, INFINITE, kWakeOnAnyInput);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result == WAIT_OBJECT_0 + 1 || result == WAIT_FAILED)
            return false;
    }
}

bool CThread::isStopSignalled()
{
    return WaitForSingleObject(events[1], 0) == WAIT_OBJECT_0;
}

DWORD WINAPI CThread::threadProc(LPVOID parameter)
{
    CThread* thread = static_cast<CThread*>(parameter);
    CFloatingPointGuard guard;
    return guardEntry("a thread procedure", DWORD(0), [&]() -> DWORD {
        if (CErrorList* error = thread->execute())
            CSystem::showError(error);
        return 0;
    });
}

}  // namespace zem
