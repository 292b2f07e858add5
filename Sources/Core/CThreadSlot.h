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

#include <cstdint>

namespace zem {

class CThreadSlot {
public:
    CThreadSlot();
    ~CThreadSlot();
    CThreadSlot(const CThreadSlot&) = delete;
    CThreadSlot& operator=(const CThreadSlot&) = delete;

    intptr_t get() const;
    void set(intptr_t value);

    // Whether a TLS index was had; false means the shared fallback is in use.
    bool hasIndex() const;

private:
    uint32_t index;
    intptr_t shared = 0;
};

}  // namespace zem
