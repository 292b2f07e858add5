#pragma once
// Calls out of the plug-in (to the host) made with no lock of ours held.
//
// What the plug-in tells the host (an edit's begin and end, automation, a
// display refresh, a new window size) is found out deep inside the engine,
// with its locks held; a host may call back into the plug-in from inside
// such a call, or serialise every call into the plug-in with a mutex of its
// own that its callbacks take too. So the call is posted instead: the calls
// a thread posted run, in the order posted, when its outermost guarded entry
// (guardEntry: every call the host or the system makes into us) has run its
// body, every lock of ours left. A thread outside every entry (a test, or a
// host calling a helper directly) has its call run at once.
//
// What the host does inside such a call is an ordinary new call: an entry
// nested in it is not outermost, and what it posts runs after the calls
// posted before it, from the same loop.
//
// A post merges into one still waiting when it only repeats it with a newer
// value: automation of the same parameter with no begin or end of an edit of
// it in between, a display refresh, a window size.
//
// Threads: any, the audio thread included. Posting takes one leaf lock
// (rank CallOut, Core/CLock.h) for a copy, allocates nothing and calls
// nothing. The table is fixed; a post that finds it full is dropped and
// counted (droppedCount). Entry depth lives in a thread slot.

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
    static constexpr int kCapacity = 256;

    enum class Merge { Never, SameCall, SameIndex };

    // Runs the call at once when the calling thread is outside every entry
    // and answers what it answered; else keeps it for the end of the
    // thread's outermost entry and answers 1. Merge:
    // SameCall joins a waiting call of the same opcode (a refresh, a size);
    // SameIndex one of the same opcode and index unless a call of another
    // opcode on that index was posted after it (automation across the end
    // of an edit stays two).
    static intptr_t post(CCallOutTarget* target, int32_t opcode, int32_t index, intptr_t value, float opt,
                         Merge merge);
    // Drops every call waiting for the target, on every thread.
    static void forget(CCallOutTarget* target);
    // Calls waiting for the calling thread.
    static int waitingHere();
    // Posts dropped because the table was full, since the module was loaded.
    static int droppedCount();

    // guardEntry's bookkeeping: enter answers whether the entry is the
    // thread's outermost; leave restores the depth enter found. runWaiting
    // runs the calling thread's calls, the newest posted included, until
    // none waits.
    static bool enterEntry();
    static void leaveEntry(bool outermost);
    static void runWaiting();
};

// The scope of one guarded entry (constructed before the guard's mark, so a
// crash's jump back leaves it intact).
class CCallOutEntry {
public:
    CCallOutEntry() : outermost(CCallOut::enterEntry()) {}
    ~CCallOutEntry() { CCallOut::leaveEntry(outermost); }
    CCallOutEntry(const CCallOutEntry&) = delete;
    CCallOutEntry& operator=(const CCallOutEntry&) = delete;

    // At the end of the body, with every lock of the body left.
    void finish()
    {
        if (outermost)
            CCallOut::runWaiting();
    }

private:
    const bool outermost;
};

}  // namespace zem
