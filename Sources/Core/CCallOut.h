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
// the host runs a loop of its own there) counts as outermost, and runs, when
// it ends, only what was posted since the host's call began (by it and by
// the entries nested in it). The calls that waited before stay for the loop
// that made the host's call, in their order: a host asking for a value or a
// name inside one of our calls never has another of our calls inside its
// question. A call of a parameter (automation, a begin, an end) whose
// parameter has an earlier call waiting so waits with it: the host hears
// each parameter's calls in the order they were posted, a gesture's begin,
// automation and end in turn, never two begins of one parameter open.
// Calls nest kLevels deep at most; deeper, they wait for the loop outside.
//
// A modal or nested message loop we start (a dialog, a message box, a pump)
// is opened through CCallOutLoop: the waiting calls it may run run before
// it, and an entry nested directly in the loop (another editor's window
// message) counts as outermost too, for what was posted since the loop
// began. The thread knows while one runs (CCallOutLoop::isRunningHere).
//
// A post merges into one still waiting, posted since the innermost loop or
// host call began, when it only repeats it with a newer value: automation
// of the same parameter with no begin or end of an edit of it in between, a
// display refresh, a window size. The merged call keeps the older call's
// place.
//
// Threads: any, the audio thread included. Each thread that posts inside an
// entry has a record of its own (a fixed pool of 32, claimed without a lock
// and given back when nothing of it waits, runs or is remembered, or when
// its thread ends; only when more threads than that have calls waiting at
// once is one made on the heap, kept for reuse). Posting takes only the
// record's leaf lock (rank CallOut, Core/CLock.h), which another thread
// takes only to close a target.
//
// A full record (kCapacity calls) never cuts an edit's gesture in half and
// loses no parameter's last value: a begin is taken only with room for its
// end, and that room stays held while the host has the begin, so its end
// always has room; an end whose begin was dropped is dropped too. Room is
// made by dropping the oldest automation, and only when that makes all the
// room needed; a parameter whose last automation was dropped so is sent
// again (its value read then) when room comes, before the end of its
// parameter's gesture still waiting, and only where the floor lets its
// first post run; should more parameters be owed than the record keeps, a
// target's owed automation becomes one automate of kEveryIndex, which
// remembers the parameters it stands for: only their later calls wait for
// it. An end whose begin came through another thread may go kEndRoom past
// the bound.
// Every drop fails the running test in the test build (the lock-order
// reporter) and is logged when the thread's calls run.
//
// Closing: a target's close begins (beginClose) on one thread. From then on
// no call of it begins on another thread: calls waiting there are dropped,
// later posts refused, and a call already taken there is skipped unless it
// is inside the host already. The close waits, at most kCloseWaitMs (or to
// the bound its caller gives), only while another thread runs our own code
// of a posted call of the target
// (between taking the call and handing it to the host, or after the host's
// return); never while a call is inside the host, never for a thread that
// has ended, and never for another entry of the target running on another
// thread (a host calls none during or after a close). A close that gives up
// says so (beginClose and forget answer false), keeps this module loaded for
// good, and the target lingers (lingers()) until each such thread has left
// its call: until then its memory must be kept. A call that was inside the
// host when the close began touches nothing of the target once the host
// returns (leaveHost answers false). forget ends it: nothing of it runs
// anywhere afterwards.
//
// A call of a parameter that waits behind an earlier call of it below the
// floor folds with its own parameter's calls there: a gesture's begin opens
// that parameter's last gesture waiting above the floor again, an automate
// of it posted after that gesture (a program change's, say) going into it,
// so that a host holding a parameter in its loop for minutes costs the
// record one begin, one automate and one end of it and an automate after
// them, whatever posts its calls. The waiting calls below a floor
// are a prefix of the record, and the parameters among them are kept in a
// set, which also serves the floors of the host's calls made inside that
// loop: a post, an end and an entry's end under a floor cost what they cost
// with nothing waiting.
//
// Entry depth, loop base, floor, the loops running and the record live in
// thread slots, read inline by the guard of every entry.

#include "Core/CLockOrder.h"
#include "Core/CThreadSlot.h"

#include <atomic>
#include <cstdint>

namespace zem {

// What runs a posted call: the instance that posted it. Its close calls
// CCallOut::beginClose and, before any of what runCallOut reads goes,
// CCallOut::forget, so that nothing runs on it afterwards.
class CCallOutTarget {
public:
    // The call's answer; nobody reads it once the call was posted. It hands
    // the call to the host between CCallOut::enterHost and leaveHost.
    virtual intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) = 0;

protected:
    ~CCallOutTarget() = default;

private:
    friend class CCallOut;
    friend std::atomic<int>& lingeringOf(const CCallOutTarget& target);
    // 0 while open; the closing thread's id once its close has begun;
    // kForgotten at the end.
    std::atomic<unsigned long> closer{0};
    // Threads a close gave up waiting for that still run a call of it.
    mutable std::atomic<int> lingering{0};
};

class CCallOut {
public:
    // Calls one thread's record holds; ends whose begin came through
    // another thread's record may go kEndRoom past it.
    static constexpr int kCapacity = 256;
    static constexpr int kEndRoom = 32;
    // Posted calls running inside one another's call to the host, at most.
    static constexpr int kLevels = 8;
    // How long a close waits for another thread's own code of the target.
    static constexpr unsigned kCloseWaitMs = 1000;
    // The index of an automate that asks the target for every parameter's
    // value: what a full record owes when it cannot keep each parameter.
    static constexpr int32_t kEveryIndex = -1;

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
    // held (see Closing above). The calling thread's own waiting calls of it
    // still run; one of its calls this thread has inside the host (the host
    // closes it from inside) touches nothing of it after the host returns.
    // False when the wait gave up: another thread may still read the target.
    // The wait ends at `until` (GetTickCount64; 0: kCloseWaitMs from now),
    // so that a close's waits share one bound.
    static bool beginClose(CCallOutTarget* target, uint64_t until = 0);
    // Runs the calling thread's waiting calls of the target, all of them, in
    // order: the close's last calls (the end of a gesture the user held),
    // before it returns. With no lock of ours held.
    static void runAllOf(CCallOutTarget* target);
    // Drops every call waiting for the target on every thread and refuses
    // every later post; waits, and answers, as beginClose does.
    static bool forget(CCallOutTarget* target, uint64_t until = 0);
    // Calls waiting for the calling thread.
    static int waitingHere();

    // Inside runCallOut, around its call to the host: enterHost answers
    // false when the target's close began on another thread (the call is
    // skipped); leaveHost answers false when it began while the host had the
    // call (or the host closed the target inside it): then nothing of the
    // target may be touched any more. Outside a posted call both answer true.
    static bool enterHost();
    static bool leaveHost();
    // Whether the target's close began on another thread than the calling
    // one: the test build reports a call that reaches the host so (read
    // before enterHost, as a close beginning after it finds the call there).
    static bool closeBeganElsewhere(const CCallOutTarget* target);
    // Whether a thread a close of the target gave up waiting for still runs
    // a call of it (and has not ended: a host may kill it there): the
    // target's memory stays until this answers false. The closing thread.
    static bool lingers(const CCallOutTarget* target);
    // Keeps this module loaded for good (logged when it cannot): a thread
    // another close left in an instance of ours still runs its code.
    static void keepModuleLoaded();

    // guardEntry's bookkeeping. enterEntry answers the thread's depth, loop
    // base, floor and loops it found (the entry is outermost when depth and
    // base are equal); leaveEntry sets the depth back. After a crash
    // restoreAfterCrash sets base, floor and loops back too (the crash
    // skipped the ends of the loops and calls inside), and forgets the calls
    // the crashed frames were running; dropWaiting then drops what the entry may run, logged,
    // naming the entry that crashed. runWaiting runs the calling thread's
    // calls the innermost loop or host call may run, the newest posted
    // included, until none waits.
    struct Mark {
        intptr_t depth;
        intptr_t base;
        intptr_t floor;
        intptr_t loops;
    };
    static Mark enterEntry()
    {
        if (!ready.load(std::memory_order_acquire))
            return Mark{0, 0, 0, 0};
        const Mark found{slots.depth.get(), slots.base.get(), slots.floor.get(), slots.loops.get()};
        slots.depth.set(found.depth + 1);
        return found;
    }
    static void leaveEntry(const Mark& found)
    {
        if (ready.load(std::memory_order_acquire))
            slots.depth.set(found.depth);
    }
    // Whether the calling thread holds a record (calls may wait).
    static bool holdsRecord() { return ready.load(std::memory_order_acquire) && slots.record.get() != 0; }
    static void runWaiting();
    static void dropWaiting(const char* entry);
    static void restoreAfterCrash(const Mark& found);

    // The thread's bookkeeping, read inline by every entry's guard; written
    // only here and by CCallOut.cpp.
    struct Slots {
        CThreadSlot depth;   // the thread's guarded entries running
        CThreadSlot base;    // the depth at which the innermost loop or host call runs; 0: none
        CThreadSlot floor;   // with a base: the first post it may run
        CThreadSlot loops;   // the thread's loops of ours running
        CThreadSlot record;  // the thread's record, while it has one
        CThreadSlot posted;  // the thread's posts so far, numbering them
    };
    // Constant-initialised: false before the slots are built and after they
    // are gone; every post then runs at once, as outside every entry.
    static std::atomic<bool> ready;
    static Slots slots;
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
        if (isOutermost() && CCallOut::holdsRecord())
            CCallOut::runWaiting();
    }
    // After a crash in the body: locks of the abandoned frames may be held.
    void dropAfterCrash(const char* entry)
    {
        CCallOut::restoreAfterCrash(found);
        if (isOutermost())
            CCallOut::dropWaiting(entry);
    }

private:
    const CCallOut::Mark found;
};

// Around a modal or nested message loop we start (a dialog, a message box, a
// message pump or wait), on the loop's thread, with no lock of ours held
// (the test build checks that, naming `call`): runs the thread's waiting
// calls it may, then makes each entry nested directly in the loop outermost
// for its posts until the scope ends. Allocates nothing; calls the host.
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
    intptr_t savedFloor;
};

}  // namespace zem
