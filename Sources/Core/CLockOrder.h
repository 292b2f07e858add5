#pragma once
// The test build's lock-order checker (TIDEWELL_LOCK_ORDER; the ranks are
// LockRank in CLock.h). Before a thread enters a ranked lock, the locks it
// holds are looked at: a lock of a higher rank held means the order is
// broken, and the reporter gets a message naming both locks (name and rank)
// and where each was taken. Re-entering a lock the thread holds passes.
// Other threads' locks do not count for the rank.
//
// Locks of equal rank nest in either order on one thread, but a cycle of
// them (a before b on one thread, b before a on another; or a before b,
// b before c, c before a) can deadlock. Each nesting of two such locks is
// kept as a pair, by the locks' serial numbers (given at construction, never
// reused, so a new lock at a destroyed one's address is a new lock), with
// the order and the site it was first seen at. The opposite order of a pair
// is reported once; a new order that closes a longer cycle over the pairs
// kept is reported naming the locks of the cycle. The pairs live in a fixed
// table; a lock's destructor frees its pairs, so the table holds only pairs
// of living locks (when it is full anyway, new pairs are not recorded,
// reported once). Each lock lists a few of its pairs for that and for the
// search; a lock with more is looked for in the whole table. The search
// reads the lists of the locks on its path: a lock another thread destroys
// meanwhile may be read after its end, never trusted (each pair read is
// checked against its record).
//
// Locks of one group (setGroup: a kind and a thread, the one their owners
// were made on) may nest both ways on that thread only: a pair of them seen
// in both orders is reported once either order was seen on another thread.
// Locks of two groups (another kind, or another thread) are pairs like any
// others.
//
// A try-lock cannot wait, so cannot deadlock: a successful one is recorded
// as held without a check (lockOrderTaken); what is taken under it is
// checked as usual.
//
// A call out (the host, a modal dialog, a message loop) made while the
// thread holds any ranked lock is reported too (lockOrderCallOut): what it
// runs may take our locks on another thread and wait for this one.
//
// Contract: no heap or pool call and no lock on any thread (the audio
// thread's heap tests count its calls). Each thread that holds ranked locks
// has a record from a fixed table, claimed by its thread id when it takes
// its first and given back when it leaves its last, found through a thread
// slot, which marks a thread that holds none, so that a thread holding none
// finds that without a walk of the table; the locks held are a fixed-depth
// stack. A thread past the table or the depth is not checked further (the
// depth is reported once).
//
// Without a reporter, a violation is written to standard error and the
// process ends with exit code 3, so that a test running the plug-in in
// another process fails too.

#if defined(TIDEWELL_LOCK_ORDER)
#include <atomic>
#include <cstdint>
#endif

namespace zem {

class CCriticalSection;

#if defined(TIDEWELL_LOCK_ORDER)

constexpr int kLockOrderPairSlots = 8;

// What the checker keeps in each lock: its pairs of equal rank (record
// index + 1; 0: none), whether it has more than the list holds, and its
// group (CCriticalSection::setGroup).
struct LockOrderNode {
    std::atomic<uint32_t> pairs[kLockOrderPairSlots] = {};
    std::atomic<bool> overflow{false};
    const void* group = nullptr;
    unsigned long groupThread = 0;
};

// Receives one violation's message; may be called on any thread, with the
// thread's locks held.
using LockOrderReporter = void (*)(const char* message);
// Installs a reporter (null: standard error and the process's end); returns
// the one installed before.
LockOrderReporter setLockOrderReporter(LockOrderReporter reporter);

// Before entering `section` of `rank` (0: unranked, ignored) at file:line:
// checks the order, then records the lock as held by the calling thread.
void lockOrderBeforeEnter(const CCriticalSection* section, int rank, const char* file, int line);
// After a successful try of `section`: records it as held, unchecked.
void lockOrderTaken(const CCriticalSection* section, int rank, const char* file, int line);
// After leaving it (or after a failed wait): the newest record of it goes.
void lockOrderLeft(const CCriticalSection* section, int rank);
// From the lock's destructor: its pairs are freed.
void lockOrderForget(const CCriticalSection* section);
// Ranked locks the calling thread holds (re-entries counted), for checks.
int lockOrderHeldCount();

// Reports a fault another check of the test build found, as a broken order
// is reported (the reporter, or standard error and exit code 3).
void lockOrderReport(const char* message);

// A serial number for a new lock: unique for the process's life, never 0.
unsigned lockOrderNextSerial();

// Before `call` (the host, a modal dialog, a message loop) at file:line:
// reports it when the calling thread holds a ranked lock, naming the
// highest (newest of equals).
void lockOrderCallOut(const char* call, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// A lock only ever taken on thread `ownThread` (0: none now, not checked),
// before it is entered at file:line: reports an entry on another thread,
// naming the lock and both threads.
void lockOrderOnThread(const CCriticalSection* section, unsigned long ownThread, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE());

// Where a lock context is taken, as default arguments of its constructor.
#define ZEM_LOCK_SITE_PARAMS , const char* file = __builtin_FILE(), int line = __builtin_LINE()
#define ZEM_LOCK_SITE_ARGS , file, line

#else

#define ZEM_LOCK_SITE_PARAMS
#define ZEM_LOCK_SITE_ARGS

inline void lockOrderCallOut(const char*) {}
inline void lockOrderOnThread(const CCriticalSection*, unsigned long) {}

#endif

}  // namespace zem
