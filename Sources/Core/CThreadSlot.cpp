/*
 * Takes and gives back the TLS index and serves the accesses that the inline get and set hand on.
 * Those are the slots whose index is 64 or higher, and the slots left without an index, which use
 * one shared field.
 */
#include "Core/CThreadSlot.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>

namespace zem {

struct CThreadSlotLayout {
    static_assert(CThreadSlot::kInPlace == TLS_MINIMUM_AVAILABLE, "TLS slots in the thread's block");
    static_assert(offsetof(TEB, TlsSlots) == CThreadSlot::kSlotsAt, "TEB layout");
};

CThreadSlot::CThreadSlot() : index(TlsAlloc()) {}

CThreadSlot::~CThreadSlot()
{
    if (index != TLS_OUT_OF_INDEXES)
        TlsFree(index);
}

intptr_t CThreadSlot::getBeyond() const
{
    // TLS_OUT_OF_INDEXES is 0xFFFFFFFF, so it fails the inline test against kInPlace and is sure
    // to arrive here.
    if (index == TLS_OUT_OF_INDEXES)
        return shared;
    // TlsGetValue clears the thread's last error; a caller may be between a
    // failed call and its GetLastError.
    const DWORD lastError = GetLastError();
    void* value = TlsGetValue(index);
    SetLastError(lastError);
    return reinterpret_cast<intptr_t>(value);
}

void CThreadSlot::setBeyond(intptr_t value)
{
    if (index == TLS_OUT_OF_INDEXES)
        shared = value;
    else
        TlsSetValue(index, reinterpret_cast<void*>(value));
}

bool CThreadSlot::hasIndex() const
{
    return index != TLS_OUT_OF_INDEXES;
}

}  // namespace zem
