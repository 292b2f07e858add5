#pragma once
// An object that owns one worker thread, and the process-wide thread names.
//
// Contract: runThread and stop are called by the owner's thread, never by the
// body and never at once for one object. The body talks to the owner only
// through the two events (the owner sets the update event to wake it, stop
// sets the stop event) and through data it guards itself. stop waits without
// a time limit: a body that never waits again blocks it for ever. The
// destructor must only meet a stopped object; a derived class that may be
// destroyed while running stops in its own destructor.

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#include <windows.h>

#include <cstdint>

namespace zem {

class CErrorList;

class CThread : public CCheckedObject {
public:
    CThread();
    explicit CThread(const CString& name);  // copied, width kept
    // Closes the events; neither stops the thread nor closes its handle.
    ~CThread() override;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The thread body; a returned chain is shown in the fatal error window on
    // the body's thread.
    [[nodiscard]] virtual CErrorList* execute() = 0;

    // Starts the thread (time-critical priority when highPriority); null on
    // success. The events of an earlier run are reused.
    [[nodiscard]] CErrorList* runThread(bool highPriority);
    // Signals stop and waits for the thread's end; nothing when not running.
    void stop();

    // For the body: true when the update event fired, false when the stop
    // event fired.
    bool waitUpdate();
    // As waitUpdate, dispatching the thread's window messages meanwhile.
    bool waitUpdateWithMessages();
    // For the body: polls the stop event; a true answer consumes the signal.
    bool isStopSignalled();

    // The entry of every thread: runs execute under the floating-point guard
    // and reports a returned chain.
    static DWORD WINAPI threadProc(LPVOID thread);

    bool isRunning() const { return running; }
    uint32_t getThreadId() const { return threadId; }
    HANDLE getThreadHandle() const { return threadHandle; }
    // The owner wakes the body by setting it (SetEvent); null before the first run.
    HANDLE getUpdateEvent() const { return events[0]; }
    HANDLE getStopEvent() const { return events[1]; }
    const CString& getName() const { return name; }

protected:
    uint32_t threadId = 0;
    bool eventCreated[2] = {false, false};  // update, stop
    HANDLE threadHandle = nullptr;
    HANDLE events[2] = {nullptr, nullptr};  // update, stop: one wait takes both
    bool running = false;
    CString name;  // empty: unnamed, never registered
};

// Holds the floating-point state a body runs under: every exception masked
// (denormal included), round to nearest and, on x86, 53-bit precision. The
// destructor puts back the word found on entry when it differed within the
// mask. x86_64 has no precision control: those bits are left out there.
class CFloatingPointGuard {
public:
#if defined(_M_X64) || defined(__x86_64__)
    static constexpr unsigned kMask = 0x8031Fu;
#else
    static constexpr unsigned kMask = 0xB031Fu;
#endif
    static constexpr unsigned kValue = 0x9001Fu & kMask;

    CFloatingPointGuard();
    ~CFloatingPointGuard();
    CFloatingPointGuard(const CFloatingPointGuard&) = delete;
    CFloatingPointGuard& operator=(const CFloatingPointGuard&) = delete;

    // The calling thread's control word.
    static unsigned current();

private:
    unsigned saved;
};

// The process-wide thread names, by thread id; each call holds the
// registry's lock for one map operation (rank 29, LockRank::ThreadNames: a
// leaf).
void registerThreadName(uint32_t threadId, const CString& name);  // replaces an earlier name
void unregisterThreadName(uint32_t threadId);
CString getThreadName(uint32_t threadId);  // empty when the id has no name

}  // namespace zem
