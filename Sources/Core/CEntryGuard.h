#pragma once
// Entries that the host or the operating system calls (the DLL entry, window
// and timer procedures, thread procedures, the plug-in's entry points) run
// their body through guardEntry: neither an exception nor a crash may reach
// the caller's frames, which know nothing of C++ and would end the host.
// An exception that reaches the guard is logged with the entry's name; a
// hardware fault raised by our code in the body (CCrashGuard.h) jumps back
// to the guard and is logged too. Either way the entry gives the neutral
// answer. After a crash the frames between guard and fault are abandoned
// without unwinding (see CCrashGuard.h); the locks of ours they held are
// left first, so that no later call or close waits on them.
//
// The guard also counts the thread's entries: the calls to the host that
// the body posted run when the outermost entry's body has returned, with no
// lock of ours held (CCallOut.h); after an exception (the stack unwound,
// its locks left) they run too, inside a guard of their own; after a crash
// they are dropped, logged. It sets the thread's CEntryCount back to what it
// found when the entry ends.
//
// Any thread; allocates nothing and never throws. The outermost entry runs
// the posted calls: each takes the thread's call-out record lock for a
// copy, then calls the host. Its fixed cost is a few TLS reads and writes
// and a setjmp.

#include "Core/CCallOut.h"
#include "Core/CCrashGuard.h"
#include "Core/CEntryCount.h"

#include <exception>
#include <utility>

namespace zem {

// Logs "Exception in <entry>: <what>" (or "Unknown exception in <entry>.").
void logEscapedException(const char* entry, const std::exception* caught) noexcept;

// Leaves the locks of ours the frame kept, newest first: the crashed
// frames took them and can no longer leave them.
void leaveLocksAfterCrash(CCrashFrame& frame) noexcept;

// An outermost entry's body threw: its posted calls run inside a guard of
// their own (dropped, logged, should one of them crash).
void runCallOutsAfterException(const char* entry) noexcept;

// Runs the body and answers what it returns, or the neutral answer when an
// exception or a crash escaped it; crashed tells which (false after an
// exception). A caller whose state the abandoned frames may have left
// half-changed uses this form.
template <typename Result, typename Body>
Result guardEntry(const char* entry, Result neutral, bool& crashed, Body&& body) noexcept
{
    CEntryCount::Scope counted;
    CCallOutEntry callOuts;
    CCrashFrame frame;
    crashed = false;
    if (__builtin_setjmp(frame.jump) != 0) {
        crashed = true;
        leaveLocksAfterCrash(frame);
        CCrashGuard::logCrash(entry, frame);
        callOuts.dropAfterCrash(entry);
        return neutral;
    }
    CCrashGuard::enter(frame);
    try {
        Result answer = std::forward<Body>(body)();
        callOuts.finish();
        CCrashGuard::leave(frame);
        return answer;
    } catch (const std::exception& e) {
        CCrashGuard::leave(frame);
        logEscapedException(entry, &e);
    } catch (...) {
        CCrashGuard::leave(frame);
        logEscapedException(entry, nullptr);
    }
    if (callOuts.isOutermost())
        runCallOutsAfterException(entry);
    return neutral;
}

template <typename Result, typename Body>
Result guardEntry(const char* entry, Result neutral, Body&& body) noexcept
{
    bool crashed;
    return guardEntry(entry, neutral, crashed, std::forward<Body>(body));
}

template <typename Body>
void guardEntry(const char* entry, Body&& body) noexcept
{
    bool crashed;
    guardEntry(entry, false, crashed, [&] {
        std::forward<Body>(body)();
        return true;
    });
}

}  // namespace zem
