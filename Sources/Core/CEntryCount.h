#pragma once
// A count per thread of work in progress that a crash must not leave raised
// (the engine link counts the commands running on the thread with it). Each
// guarded entry (CEntryGuard.h) keeps a Scope: when the entry ends, normally,
// by an exception or by a crash's jump that skipped the lowering, the count
// is set back to what the entry found.
//
// Threads: each thread has its own count, in a thread slot; no lock, no heap
// call, so the audio thread may use it. Before this module's statics are
// built and after they are gone the count reads 0 and does not change.

#include "Core/CThreadSlot.h"

#include <atomic>
#include <cstdint>

namespace zem {

class CEntryCount {
public:
    static void raise();
    static void lower();
    // Whether the calling thread's count is above 0.
    static bool anyHere();

    // Inline: every entry's guard keeps one.
    class Scope {
    public:
        Scope() : found(ready.load(std::memory_order_acquire) ? count.get() : 0) {}
        ~Scope()
        {
            if (ready.load(std::memory_order_acquire))
                count.set(found);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        intptr_t found;
    };

    // Constant-initialised flag: the slot is built (CEntryCount.cpp).
    static std::atomic<bool> ready;
    static CThreadSlot count;
};

}  // namespace zem
