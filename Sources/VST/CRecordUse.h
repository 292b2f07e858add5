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
// the entry counted.
//
// Each thread counts in one of kOccupants places, by its id, with its
// entries nested on the record and, of those, the ones inside the host just
// now (enterHost and leaveHost around a call to the host): a close never
// waits for a thread inside the host, which may wait for the closing
// thread. A thread that finds every place taken counts without a name; a
// close waits for it as for any other, and cannot see it end.
//
// Threads: any, the audio thread included: enter is one atomic exchange
// and leave two stores, no lock, no heap, no system call.
// The close's look at the threads (othersRunOurCode, holdLate) opens thread
// handles: the host's closing thread only.

#include <atomic>
#include <cstdint>

namespace zem {

class CRecordUse {
public:
    static constexpr int kOccupants = 4;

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

    // The calling thread's place, for leave (-1 when it counts unnamed).
    int enter();
    void leave(int place);
    // Around a call to the host on the calling thread; nothing when the
    // thread is in no entry of this record.
    void enterHost();
    void leaveHost();

    // Whether a thread other than the calling one runs our own code of the
    // record: in an entry and not inside the host. A thread that has ended
    // inside an entry (the host killed it) is counted out.
    bool othersRunOurCode();
    // Whether any thread but the calling one is inside an entry (in the
    // host or not), or the calling thread is, outside the entry it runs now.
    bool othersIn();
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
    struct Occupant {
        std::atomic<unsigned long> thread;
        std::atomic<int32_t> entries;  // written by its thread only
        std::atomic<int32_t> inHost;   // written by its thread only
    };
    Occupant* mine();
    void clear(Occupant& o);

    Occupant occupants[kOccupants];
    std::atomic<int32_t> unnamed;
};

}  // namespace zem
