#pragma once
// The threads inside an entry of one effect record, kept with the record
// (EffectRecords.h), which outlives its instances: a close frees its
// instance only once no other thread runs an entry of it.
//
// An entry counts its thread in (enter) before it reads the record's magic
// and object, and out (leave) once it no longer touches the instance; the
// close makes the record dead (or its close begun) before it looks at the
// count. Each side writes first and reads second, both sequentially
// consistent, so either the entry finds the record dead, or the close finds
// the entry counted. On the entry's side that is every store by which a
// thread comes to run our code: the exchange that takes a place (whose
// count of 0 counts as running), and the count of an entry nested in one
// or of a return from the host, stored through countIn, which keeps it.
//
// Each thread counts in one of kOccupants places, by its id, with its
// entries nested on the record and, of those, the ones inside the host just
// now (enterHost and leaveHost around a call to the host): a close never
// waits for a thread inside the host, which may wait for the closing
// thread. A place taken whose count is not stored yet counts as running: its
// thread is entering. A thread that finds every place taken counts without a
// name; a close waits for it as for any other (for those in when it began,
// as a whole), and cannot see it end.
//
// A close or a set-up waits only for the entries already running when it
// began (takeInside, stillInside): each place counts the times its thread
// left its outermost entry, so a thread that leaves and enters again is
// not waited for twice. A thread that has ended (the host killed it, or it
// ended inside one of the host's calls) is counted out, inside the host or
// not.
//
// The first place is the process call's: taking it is the call's claim of
// the instance, so that a block costs one atomic exchange in all. Each place
// has a cache line of its own: the audio thread's stores do not take the
// line other threads count in from under them.
//
// Threads: any, the audio thread included: enter is one atomic exchange
// and leave at most three stores, no lock, no heap, no system call.
// The looks of a close or a set-up at the other threads (stillInside,
// othersIn, holdLate) open thread handles: on the thread that processes
// only while another thread's block runs (CVstEffect.h).

#include <atomic>
#include <cstdint>

namespace zem {

class CRecordUse {
public:
    static constexpr int kOccupants = 5;
    static constexpr int kProcessPlace = 0;

    // The calling thread's id, read in place from its thread block (what
    // GetCurrentThreadId answers, without the call: every entry asks).
    static unsigned long currentThread()
    {
        unsigned long id;
#if defined(__x86_64__)
        asm("movl %%gs:0x48, %0" : "=r"(id));
#else
        asm("movl %%fs:0x24, %0" : "=r"(id));
#endif
        return id;
    }

    // The calling thread's place, for leave (negative when it counts
    // unnamed); never the process call's.
    int enter();
    // A process call's enter: `claimed` when the calling thread took the
    // process call's place, false when another thread holds it (it counts
    // in elsewhere) or the thread is inside a process call already.
    int enterProcess(bool& claimed);
    void leave(int place);
    // The thread whose process call holds the instance; 0 for none.
    unsigned long processThread() const
    {
        return occupants[kProcessPlace].thread.load(std::memory_order_seq_cst);
    }
    // Around a call to the host on the calling thread, and around a wait of
    // a set-up or a close for other threads (it runs none of our code
    // meanwhile, so they do not wait for it); nothing when the thread is in
    // no entry of this record. Marks each place the thread holds (a process
    // call's and another entry's it is nested in).
    void enterHost();
    void leaveHost();

    // The entries of threads other than the calling one that run our own
    // code of the record now (in an entry, not inside the host), and
    // whether one of those still runs the entry it was in then, outside the
    // host and not ended. Threads counted without a place are waited for
    // while any of those in then is. `ownPlace` is the calling thread's
    // place (enter's answer), so that it does not wait for itself.
    struct Inside {
        unsigned long thread[kOccupants];
        uint32_t leaves[kOccupants];
        int unnamedHalf;  // the half of the unnamed count the threads in then are in
        int unnamedOwn;   // the calling thread's count in that half
    };
    void takeInside(Inside& inside, int ownPlace);
    bool stillInside(const Inside& inside);
    // Whether any thread but the calling one is inside an entry (in the
    // host or not), or the calling thread is, outside the entry it runs now
    // (at `ownPlace`, enter's answer). A thread that has ended is counted
    // out, wherever it ended.
    bool othersIn(int ownPlace);
    // Whether any thread is inside an entry.
    bool anyIn() const;

    // The threads still in the record when its close gave up, held so that
    // one the host kills meanwhile can be told ended (its id not reused).
    struct Late {
        unsigned long thread[kOccupants];
        void* handle[kOccupants];
    };
    void holdLate(Late& late);
    // Counts out the held threads that have ended, then lets the handles go
    // once nobody is in any more; answers anyIn().
    bool releaseEnded(Late& late);

private:
    // The tests set a place as a thread leaves it between two of its stores.
    friend struct CRecordUseProbe;
    static constexpr int kLine = 64;
    struct Occupant {
        std::atomic<unsigned long> thread;
        std::atomic<int32_t> entries;  // written by its thread only
        std::atomic<int32_t> inHost;   // written by its thread only
        std::atomic<uint32_t> leaves;  // its outermost entries left; written by its thread only
        char line[kLine - 16];         // the next place on another line, however the record is placed
    };
    static_assert(sizeof(unsigned long) == 4 && sizeof(Occupant) == kLine, "one place per cache line");
    // A count's store by which its thread comes to run our code.
    static void countIn(std::atomic<int32_t>& count, int32_t value);
    // Whether the place's thread runs our code: counted in (or entering) and
    // not inside the host.
    static bool running(const Occupant& o);
    // Whether another thread's place is of a thread that has ended: then it
    // is cleared.
    bool clearIfEnded(Occupant& o, unsigned long thread);
    void clear(Occupant& o);

    bool unnamedIn() const;

    char lineBefore[kLine];  // apart from the record the host reads
    Occupant occupants[kOccupants];
    // Threads counted without a place, in two halves: those in when a look
    // began are in the half it leaves behind, new ones in the other.
    std::atomic<int32_t> unnamed[2];
    std::atomic<uint32_t> unnamedHalf;
};

}  // namespace zem
