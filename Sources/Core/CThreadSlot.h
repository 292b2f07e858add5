#pragma once
// One pointer-sized value per thread, kept in a Windows TLS index that the
// module owns: taken when the object is built, given back when it is
// destroyed, so a DLL freed while the process lives leaves no index behind.
// Use it instead of thread_local, which the compiler emulates through the
// threads runtime: a heap block on each thread's first use (not for the
// audio thread), and per load a mutex that is never destroyed.
//
// Contract: get and set touch only the calling thread's value; they neither
// allocate nor lock, so the audio thread may use them. A thread reads 0 until
// it sets a value. Build instances as ordered statics (StaticOrder.h) and use
// them only while they live. Should the process have no index left, all
// threads share one value instead of failing.
//
// An index among the system's first 64 (nearly always) is read and written
// in place in the thread's own block, inline: the guard of every entry reads
// several slots, and a call each would cost more than the reads.

#include <cstdint>

namespace zem {

class CThreadSlot {
public:
    CThreadSlot();
    ~CThreadSlot();
    CThreadSlot(const CThreadSlot&) = delete;
    CThreadSlot& operator=(const CThreadSlot&) = delete;

    intptr_t get() const
    {
        if (index < kInPlace) {
            intptr_t value;
#if defined(__x86_64__)
            asm volatile("movq %%gs:%c1(,%2,8), %0" : "=r"(value) : "i"(kSlotsAt), "r"(uintptr_t(index)));
#else
            asm volatile("movl %%fs:%c1(,%2,4), %0" : "=r"(value) : "i"(kSlotsAt), "r"(index));
#endif
            return value;
        }
        return getBeyond();
    }
    void set(intptr_t value)
    {
        if (index < kInPlace) {
#if defined(__x86_64__)
            asm volatile("movq %0, %%gs:%c1(,%2,8)" : : "r"(value), "i"(kSlotsAt), "r"(uintptr_t(index)) : "memory");
#else
            asm volatile("movl %0, %%fs:%c1(,%2,4)" : : "r"(value), "i"(kSlotsAt), "r"(index) : "memory");
#endif
            return;
        }
        setBeyond(value);
    }

    // Whether a TLS index was had; false means the shared fallback is in use.
    bool hasIndex() const;

private:
    // The system's first TLS_MINIMUM_AVAILABLE slots, and where they lie in
    // the thread's block (TEB::TlsSlots; checked against the system's
    // headers in CThreadSlot.cpp).
    static constexpr uint32_t kInPlace = 64;
#if defined(__x86_64__)
    static constexpr uintptr_t kSlotsAt = 0x1480;
#else
    static constexpr uintptr_t kSlotsAt = 0xE10;
#endif
    friend struct CThreadSlotLayout;

    intptr_t getBeyond() const;
    void setBeyond(intptr_t value);

    uint32_t index;
    intptr_t shared = 0;
};

}  // namespace zem
