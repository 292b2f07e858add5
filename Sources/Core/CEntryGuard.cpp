/*
 * Carries out what guardEntry needs after a body failed: a caught exception is logged, the locks
 * noted in a crash frame are left, and after an exception the posted calls run under a second
 * guard. A failure while logging is swallowed, since there is nowhere left to report it.
 */
#include "Core/CEntryGuard.h"

#include "Core/CLock.h"
#include "Core/Log.h"

#include <cstdio>

namespace zem {

void logEscapedException(const char* entry, const std::exception* caught) noexcept
{
    // Formatted on the stack: the heap may be why we are here.
    char line[512];
    if (caught)
        snprintf(line, sizeof line, "Exception in %s: %s", entry, caught->what());
    else
        snprintf(line, sizeof line, "Unknown exception in %s.", entry);
    try {
        logLineText(line);
    } catch (...) {
        // Nothing more can be said.
    }
}

void leaveLocksAfterCrash(CCrashFrame& frame) noexcept
{
    // heldCount can pass kHeldLocks, so only the entries that fit the array are walked.
    const int kept = frame.heldCount < CCrashFrame::kHeldLocks ? frame.heldCount : CCrashFrame::kHeldLocks;
    for (int i = kept - 1; i >= 0; --i) {
        const uintptr_t mark = reinterpret_cast<uintptr_t>(frame.held[i]);
#if defined(TIDEWELL_LOCK_ORDER)
        // A clear low bit marks a CCriticalSection, a set one a bare CRITICAL_SECTION at mark - 1.
        if ((mark & 1) == 0) {
            auto* section = reinterpret_cast<CCriticalSection*>(mark);
            lockOrderLeft(section, section->getRank());
            LeaveCriticalSection(section->get());
            continue;
        }
        LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(mark - 1));
#else
        LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(mark & ~uintptr_t(1)));
#endif
    }
    frame.heldCount = 0;
}

void runCallOutsAfterException(const char* entry) noexcept
{
    bool crashed;
    guardEntry(entry, false, crashed, [] {
        CCallOut::runWaiting();
        return true;
    });
    if (crashed)
        CCallOut::dropWaiting(entry);
}

}  // namespace zem
