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
// What the host does inside such a call is an ordinary new call: an entry
// nested in it is not outermost, and what it posts runs after the calls
// posted before it, from the same loop.
//
// A modal or nested message loop we start (a dialog, a message box, a pump)
// is opened through CCallOutLoop: the thread's waiting calls run before it,
// and an entry nested directly in the loop (another editor's window message)
// counts as outermost, so what it posts reaches the host while the loop
// still runs.
//
// A post merges into one still waiting when it only repeats it with a newer
// value: automation of the same parameter with no begin or end of an edit of
// it in between, a display refresh, a window size. The merged call keeps the
// older call's place.
//
// Threads: any, the audio thread included. Each thread that posts inside an
// entry has a record of its own (a fixed pool of 32, claimed without a lock
// and given back when its calls have run; only when more threads than that
// have calls waiting at once is one made on the heap, kept for reuse).
// Posting takes only the record's leaf lock (rank CallOut, Core/CLock.h),
// which another thread takes only in forget. A full record drops its oldest
// automation to make room (a begin or end of an edit is dropped only when
// the record holds nothing else); a drop fails the running test in the test
// build (the lock-order reporter) and is logged when the thread's calls run.
// Entry depth and loop base live in thread slots.

#include "Core/CLockOrder.h"

#include <cstdint>

namespace zem {

// What runs a posted call: the instance that posted it. Its destructor calls
// CCallOut::forget first, so that nothing runs on it afterwards.
class CCallOutTarget {
public:
    // The call's answer; nobody reads it once the call was posted.
    virtual intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) = 0;

protected:
    ~CCallOutTarget() = default;
};

class CCallOut {
public:
    // Calls one thread's record holds.
    static constexpr int kCapacity = 256;

    enum class Merge { Never, SameOpcode, SameIndex };

    // Runs the call at once when the calling thread is outside every entry
    // and answers what it answered; else keeps it for the end of the
    // thread's outermost entry and answers 1. Merge:
    // SameOpcode joins a waiting call of the same opcode (a refresh, a size);
    // SameIndex one of the same opcode and index unless a call of another
    // opcode on that index was posted after it (automation across the end
    // of an edit stays two). Only SameIndex calls (automation) are dropped
    // when the record is full.
    static intptr_t post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt,
                         Merge merge);
    // Drops every call waiting for the target, on every thread.
    static void forget(CCallOutTarget* target);
    // Calls waiting for the calling thread.
    static int waitingHere();

    // guardEntry's bookkeeping. enterEntry answers the thread's depth and
    // loop base it found (the entry is outermost when they are equal);
    // leaveEntry sets both back, also after a crash skipped the leaves of
    // the entries and loops inside. runWaiting runs the calling thread's
    // calls, the newest posted included, until none waits. dropWaiting
    // drops them, logged, naming the entry that crashed.
    struct Mark {
        intptr_t depth;
        intptr_t base;
    };
    static Mark enterEntry();
    static void leaveEntry(const Mark& found);
    static void runWaiting();
    static void dropWaiting(const char* entry);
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

private:
    intptr_t savedBase;
};

}  // namespace zem
