#pragma once
// The test build's lock-order checker (TIDEWELL_LOCK_ORDER; the ranks are
// LockRank in CLock.h). Before a thread enters a ranked lock, the locks it
// holds are looked at: a lock of a higher rank held means the order is
// broken, and the reporter gets a message naming both locks (name and rank)
// and where each was taken. Re-entering a lock the thread holds passes.
// Other threads' locks do not count for the rank.
//
// Locks of equal rank nest in either order on one thread, but two of them
// taken in both orders (on any threads) can deadlock: each pair is kept,
// by the locks' serial numbers (given at construction, never reused, so a
// new lock at a destroyed one's address is a new lock), with the order and
// the site it was first seen at; the opposite order is reported once per
// pair. The pairs live in a fixed table: when it is full, new pairs are not
// recorded (reported once).
//
// A call out (the host, a modal dialog, a message loop) made while the
// thread holds any ranked lock is reported too (lockOrderCallOut): what it
// runs may take our locks on another thread and wait for this one.
//
// Contract: no heap or pool call and no lock on any thread (the audio
// thread's heap tests count its calls). Each thread that holds ranked locks
// has a record from a fixed table, claimed by its thread id when it takes
// its first and given back when it leaves its last, found through a thread
// slot; the locks held are a fixed-depth stack. A thread past the table or
// the depth is not checked further (the depth is reported once).
//
// Without a reporter, a violation is written to standard error and the
// process ends with exit code 3, so that a test running the plug-in in
// another process fails too.

namespace zem {

class CCriticalSection;

#if defined(TIDEWELL_LOCK_ORDER)

// Receives one violation's message; may be called on any thread, with the
// thread's locks held.
using LockOrderReporter = void (*)(const char* message);
// Installs a reporter (null: standard error and the process's end); returns
// the one installed before.
LockOrderReporter setLockOrderReporter(LockOrderReporter reporter);

// Before entering `section` of `rank` (0: unranked, ignored) at file:line:
// checks the order, then records the lock as held by the calling thread.
void lockOrderBeforeEnter(const CCriticalSection* section, int rank, const char* file, int line);
// After leaving it (or after a failed try): the newest record of it goes.
void lockOrderLeft(const CCriticalSection* section, int rank);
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

// A lock only ever taken on thread `ownThread` (0: not known yet, not
// checked), before it is entered at file:line: reports an entry on another
// thread, naming the lock and both threads.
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
