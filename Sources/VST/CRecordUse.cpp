#include "VST/CRecordUse.h"

#include <windows.h>

namespace zem {

namespace {

// Whether a thread has ended (or cannot be seen any more).
bool threadEnded(unsigned long id)
{
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread)
        return true;
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

}  // namespace

void CRecordUse::countIn(std::atomic<int32_t>& count, int32_t value)
{
    // Before the thread reads the close's or the set-up's flag: either it
    // finds the flag, or the look finds it running.
    count.store(value, std::memory_order_seq_cst);
}

int CRecordUse::enter()
{
    const unsigned long me = currentThread();
    for (int i = 0; i < kOccupants; ++i)
        if (occupants[i].thread.load(std::memory_order_relaxed) == me) {
            // Seen already: the close finds the place taken. Only its
            // thread writes the count.
            Occupant& o = occupants[i];
            countIn(o.entries, o.entries.load(std::memory_order_relaxed) + 1);
            return i;
        }
    for (int i = kProcessPlace + 1; i < kOccupants; ++i) {
        unsigned long free = 0;
        if (occupants[i].thread.compare_exchange_strong(free, me, std::memory_order_seq_cst)) {
            occupants[i].entries.store(1, std::memory_order_relaxed);
            return i;
        }
    }
    // Counted in the current half; a look that began flips the halves and
    // waits for the other one only.
    const int half = int(unnamedHalf.load(std::memory_order_seq_cst) & 1);
    unnamed[half].fetch_add(1, std::memory_order_seq_cst);
    return -1 - half;
}

int CRecordUse::enterProcess(bool& claimed)
{
    const unsigned long me = currentThread();
    Occupant& o = occupants[kProcessPlace];
    unsigned long holder = 0;
    claimed = o.thread.compare_exchange_strong(holder, me, std::memory_order_seq_cst);
    if (claimed) {
        o.entries.store(1, std::memory_order_relaxed);
        return kProcessPlace;
    }
    return enter();
}

void CRecordUse::leave(int place)
{
    if (place < 0) {
        unnamed[-1 - place].fetch_sub(1, std::memory_order_release);
        return;
    }
    Occupant& o = occupants[place];
    const int32_t left = o.entries.load(std::memory_order_relaxed) - 1;
    o.entries.store(left, std::memory_order_relaxed);
    if (left == 0) {
        o.leaves.store(o.leaves.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        o.thread.store(0, std::memory_order_release);
    }
}

// Only the occupant's thread writes its counts. A close that reads one
// late waits a moment longer, or keeps the instance: never frees it under
// the thread. The leave is ordered before what the thread reads next (a
// set-up begun meanwhile).
void CRecordUse::enterHost()
{
    const unsigned long me = currentThread();
    for (Occupant& o : occupants)
        if (o.thread.load(std::memory_order_relaxed) == me)
            o.inHost.store(o.inHost.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void CRecordUse::leaveHost()
{
    const unsigned long me = currentThread();
    for (Occupant& o : occupants)
        if (o.thread.load(std::memory_order_relaxed) == me)
            countIn(o.inHost, o.inHost.load(std::memory_order_relaxed) - 1);
}

void CRecordUse::clear(Occupant& o)
{
    o.entries.store(0, std::memory_order_relaxed);
    o.inHost.store(0, std::memory_order_relaxed);
    o.thread.store(0, std::memory_order_release);
}

bool CRecordUse::running(const Occupant& o)
{
    // A place just taken has its count stored after: 0 is a thread entering.
    const int32_t inHost = o.inHost.load(std::memory_order_seq_cst);
    return inHost == 0 || inHost < o.entries.load(std::memory_order_seq_cst);
}

bool CRecordUse::clearIfEnded(Occupant& o, unsigned long thread)
{
    if (!threadEnded(thread))
        return false;
    // Ended inside an entry, or inside the host: it never leaves, and
    // touches nothing.
    if (o.thread.load(std::memory_order_acquire) == thread)
        clear(o);
    return true;
}

bool CRecordUse::unnamedIn() const
{
    return unnamed[0].load(std::memory_order_seq_cst) > 0 || unnamed[1].load(std::memory_order_seq_cst) > 0;
}

void CRecordUse::takeInside(Inside& inside, int ownPlace)
{
    inside.unnamedHalf = int(unnamedHalf.fetch_add(1, std::memory_order_seq_cst) & 1);
    inside.unnamedOwn = ownPlace == -1 - inside.unnamedHalf ? 1 : 0;
    const unsigned long me = GetCurrentThreadId();
    for (int i = 0; i < kOccupants; ++i) {
        Occupant& o = occupants[i];
        const unsigned long thread = o.thread.load(std::memory_order_seq_cst);
        // The count of leaves first: one read after a leave that cleared
        // the place only makes the wait look at a later entry once.
        inside.leaves[i] = o.leaves.load(std::memory_order_seq_cst);
        const bool others = thread != me && o.thread.load(std::memory_order_seq_cst) == thread && running(o);
        inside.thread[i] = others ? thread : 0;
    }
}

bool CRecordUse::stillInside(const Inside& inside)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool in = unnamed[inside.unnamedHalf].load(std::memory_order_seq_cst) > inside.unnamedOwn;
    for (int i = 0; i < kOccupants; ++i) {
        const unsigned long thread = inside.thread[i];
        if (thread == 0)
            continue;
        Occupant& o = occupants[i];
        if (o.thread.load(std::memory_order_seq_cst) != thread ||
            o.leaves.load(std::memory_order_seq_cst) != inside.leaves[i] || !running(o))
            continue;  // left that entry, or inside the host now
        if (!clearIfEnded(o, thread))
            in = true;
    }
    return in;
}

bool CRecordUse::othersIn(int ownPlace)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const unsigned long me = GetCurrentThreadId();
    const int32_t own = ownPlace < 0 ? 1 : 0;
    if (unnamed[0].load(std::memory_order_seq_cst) + unnamed[1].load(std::memory_order_seq_cst) > own)
        return true;
    bool in = false;
    for (int i = 0; i < kOccupants; ++i) {
        Occupant& o = occupants[i];
        const unsigned long thread = o.thread.load(std::memory_order_seq_cst);
        // Its own entries outside the one it runs: those nested around it, or
        // a process call's place besides the entry's.
        if (thread == me ? o.entries.load(std::memory_order_relaxed) > (i == ownPlace ? 1 : 0)
                         : thread != 0 && !clearIfEnded(o, thread))
            in = true;
    }
    return in;
}

bool CRecordUse::anyIn() const
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (unnamedIn())
        return true;
    for (const Occupant& o : occupants)
        if (o.thread.load(std::memory_order_seq_cst) != 0)
            return true;
    return false;
}

void CRecordUse::holdLate(Late& late)
{
    const unsigned long me = GetCurrentThreadId();
    for (int i = 0; i < kOccupants; ++i) {
        const unsigned long thread = occupants[i].thread.load(std::memory_order_acquire);
        late.thread[i] = thread;
        late.handle[i] = thread != 0 && thread != me ? OpenThread(SYNCHRONIZE, FALSE, thread) : nullptr;
    }
}

bool CRecordUse::releaseEnded(Late& late)
{
    for (int i = 0; i < kOccupants; ++i) {
        if (!late.handle[i])
            continue;
        Occupant& o = occupants[i];
        // The handle keeps the id from going to another thread.
        if (o.thread.load(std::memory_order_acquire) == late.thread[i] &&
            WaitForSingleObject(late.handle[i], 0) == WAIT_OBJECT_0)
            clear(o);
    }
    const bool in = anyIn();
    if (!in)
        for (void*& handle : late.handle)
            if (handle) {
                CloseHandle(handle);
                handle = nullptr;
            }
    return in;
}

}  // namespace zem
