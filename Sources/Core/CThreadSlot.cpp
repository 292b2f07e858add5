#include "Core/CThreadSlot.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>

namespace zem {

namespace {

// The calling thread's own block, where the system keeps the first
// TLS_MINIMUM_AVAILABLE slots (TlsGetValue reads them there too).
TEB* currentThreadBlock()
{
    TEB* block;
#if defined(__x86_64__)
    asm("movq %%gs:0x30, %0" : "=r"(block));
#else
    asm("movl %%fs:0x18, %0" : "=r"(block));
#endif
    return block;
}

#if defined(__x86_64__)
static_assert(offsetof(TEB, TlsSlots) == 0x1480, "TEB layout");
#else
static_assert(offsetof(TEB, TlsSlots) == 0xE10, "TEB layout");
#endif

}  // namespace

CThreadSlot::CThreadSlot() : index(TlsAlloc()) {}

CThreadSlot::~CThreadSlot()
{
    if (index != TLS_OUT_OF_INDEXES)
        TlsFree(index);
}

intptr_t CThreadSlot::get() const
{
    if (index == TLS_OUT_OF_INDEXES)
        return shared;
    // Read in place: no call, and the thread's last error is left alone.
    if (index < TLS_MINIMUM_AVAILABLE)
        return reinterpret_cast<intptr_t>(currentThreadBlock()->TlsSlots[index]);
    // TlsGetValue clears the thread's last error; a caller may be between a
    // failed call and its GetLastError.
    const DWORD lastError = GetLastError();
    void* value = TlsGetValue(index);
    SetLastError(lastError);
    return reinterpret_cast<intptr_t>(value);
}

void CThreadSlot::set(intptr_t value)
{
    if (index == TLS_OUT_OF_INDEXES)
        shared = value;
    else if (index < TLS_MINIMUM_AVAILABLE)
        currentThreadBlock()->TlsSlots[index] = reinterpret_cast<void*>(value);
    else
        TlsSetValue(index, reinterpret_cast<void*>(value));
}

bool CThreadSlot::hasIndex() const
{
    return index != TLS_OUT_OF_INDEXES;
}

}  // namespace zem
