#pragma once
// Calls out of the plug-in (to the host) made with no lock of ours held.
//
// What the plug-in tells the host (an edit's begin and end, automation, a
// display refresh, a new window size) is found out deep inside the engine,
// with its locks held; a host may call back into the plug-in from inside
// such a call, or serialise every call into the plug-in with a mutex of its
// own that its callbacks take too. So the call is posted instead: the calls
// a thread posted run, oldest first, when its outermost guarded entry
// (guardEntry: every call the host or the system makes into us) has run its
// body, every lock of ours left. A thread outside every entry (a test, or a
// host calling a helper directly) has its call run at once.
//
// What the host does inside such a call is, for what it calls of ours, what
// a loop of ours is: an entry nested directly in the call (the host calling
// back in, or a window, timer or hook procedure the system dispatches while
// the host runs a loop of its own there) counts as outermost, and what it
// posts runs before it returns, after the calls posted before it, in order.
//
// A modal or nested message loop we start (a dialog, a message box, a pump)
// is opened through CCallOutLoop: the thread's waiting calls run before it,
// and an entry nested directly in the loop (another editor's window message)
// counts as outermost too. The thread knows while one runs
// (CCallOutLoop::isRunningHere).
//
// A post merges into one still waiting when it only repeats it with a newer
// value: automation of the same parameter with no begin or end of an edit of
// it in between, a display refresh, a window size. The merged call keeps the
// older call's place.
//
// Threads: any, the audio thread included. Each thread that posts inside an
// entry has a record of its own (a fixed pool of 32, claimed without a lock
// and given back when its calls have run or its thread ends; only when more
// threads than that have calls waiting at once is one made on the heap, kept
// for reuse). Posting takes only the record's leaf lock (rank CallOut,
// Core/CLock.h), which another thread takes only to close a target.
//
// A full record (kCapacity calls) never cuts an edit's gesture in half: a
// begin is taken only with room for its end, an end whose begin waits has
// that room, and an end whose begin was dropped is dropped too. Room is made
// by dropping the oldest automation first; with none left the new call is
// dropped (an end whose begin ran already may go kEndRoom past the bound
// first). Every drop fails the running test in the test build (the
// lock-order reporter) and is logged when the thread's calls run.
//
// Closing: a target's close begins (beginClose) on one thread: from then on
// no call of it runs on another thread, and a call of it another thread is
// running is waited for. forget ends it: nothing of it runs anywhere
// afterwards.
//
// Entry depth, loop base, the loops running and the record live in thread
// slots.

#include "Core/CLockOrder.h"

#include <atomic>
#include <cstdint>

namespace zem {

// What runs a posted call: the instance that posted it. Its close calls
// CCallOut::beginClose and, before any of what runCallOut reads goes,
// CCallOut::forget, so that nothing runs on it afterwards.
class CCallOutTarget {
public:
    // The call's answer; nobody reads it once the call was posted.
    virtual intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) = 0;

protected:
    ~CCallOutTarget() = default;

private:
    friend class CCallOut;
    // 0 while open; the closing thread's id once its close has begun;
    // kForgotten at the end.
    std::atomic<unsigned long> closer{0};
};

class CCallOut {
public:
    // Calls one thread's record holds; ends of edits whose begin ran may go
    // kEndRoom past it.
    static constexpr int kCapacity = 256;
    static constexpr int kEndRoom = 32;

    // Automation merges into a waiting automation of the same index unless a
    // begin or end of an edit of that index was posted after it (automation
    // across the end of an edit stays two), and gives way first when the
    // record is full. A refresh merges into a waiting call of the same
    // opcode. A begin and its end (same index) make an edit's gesture, never
    // merged, never cut.
    enum class Kind { Automation, Refresh, BeginEdit, EndEdit };

    // Runs the call at once when the calling thread is outside every entry
    // and answers what it answered; else keeps it for the end of the
    // thread's outermost entry and answers 1. A post for a target another
    // thread is closing, or one forgotten, is refused (0).
    static intptr_t post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt, Kind kind);
    // The target's close begins on the calling thread, with no lock of ours
    // held: its calls waiting on other threads are dropped, other threads'
    // posts of it are refused, and a call of it another thread is running
    // is waited for. The calling thread's own calls of it still run.
    static void beginClose(CCallOutTarget* target);
    // Drops every call waiting for the target on every thread and refuses
    // every later post; a call of it another thread is running is waited
    // for, with no lock of ours held. A call of it this thread is running
    // (the host closed it from inside) goes on: see forgetsHere.
    static void forget(CCallOutTarget* target);
    // How many targets the calling thread has forgotten: a runCallOut that
    // finds it changed across its call to the host touches nothing of its
    // target again (the host closed it inside the call).
    static uint32_t forgetsHere();
    // Calls waiting for the calling thread.
    static int waitingHere();

    // guardEntry's bookkeeping. enterEntry answers the thread's depth, loop
    // base, loops and running calls it found (the entry is outermost when
    // depth and base are equal); leaveEntry sets them back, also after a
    // crash skipped the leaves of the entries, loops and calls inside.
    // runWaiting runs the calling thread's calls, the newest posted
    // included, until none waits. dropWaiting drops them, logged, naming the
    // entry that crashed; abandonRunning, before it, forgets the calls the
    // crashed frames were running.
    struct Mark {
        intptr_t depth;
        intptr_t base;
        intptr_t loops;
        const void* running;
    };
    static Mark enterEntry();
    static void leaveEntry(const Mark& found);
    static void runWaiting();
    static void dropWaiting(const char* entry);
    static void abandonRunning(const Mark& found);
};

// The scope of one guarded entry (constructed before the guard's mark, so a
// crash's jump back leaves it intact).
class CCallOutEntry {
public:
    CCallOutEntry() : found(CCallOut::enterEntry()) {}
    ~CCallOutEntry() { CCallOut::leaveEntry(found); }
    CCallOutEntry(const CCallOutEntry&) = delete;
    CCallOutEntry& operator=(const CCallOutEntry&) = delete;

    bool isOutermost() const { return found.depth == found.base; }

    // At the end of the body, with every lock of the body left.
    void finish()
    {
        if (isOutermost())
            CCallOut::runWaiting();
    }
    // After a crash in the body: locks of the abandoned frames may be held.
    void dropAfterCrash(const char* entry)
    {
        CCallOut::abandonRunning(found);
        if (isOutermost())
            CCallOut::dropWaiting(entry);
    }

private:
    const CCallOut::Mark found;
};

// Around a modal or nested message loop we start (a dialog, a message box, a
// message pump or wait), on the loop's thread, with no lock of ours held
// (the test build checks that, naming `call`): runs the thread's waiting
// calls, then makes each entry nested directly in the loop outermost for its
// posts until the scope ends. Allocates nothing; calls the host.
class CCallOutLoop {
public:
#if defined(TIDEWELL_LOCK_ORDER)
    explicit CCallOutLoop(const char* call, const char* file = __builtin_FILE(), int line = __builtin_LINE());
#else
    explicit CCallOutLoop(const char* call);
#endif
    ~CCallOutLoop();
    CCallOutLoop(const CCallOutLoop&) = delete;
    CCallOutLoop& operator=(const CCallOutLoop&) = delete;

    // Whether such a loop runs on the calling thread: what a timer or
    // another editor's message opens meanwhile (a name box, an on-screen
    // keyboard) would sit under the dialog, out of the user's reach.
    static bool isRunningHere();

private:
    intptr_t savedBase;
};

}  // namespace zem
