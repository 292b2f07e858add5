/*
 * Serves binding records from a free list threaded through nextOfParam, adding a block when the
 * list runs dry. Records stay at their address, so pointers to them hold until the pool dies.
 */
#include "Audio/Params/CAudioParamBinding.h"

#include "Core/CErrorList.h"
#include "Core/CMemPool.h"

namespace zem {

CAudioParamBindingPool::~CAudioParamBindingPool()
{
    for (int32_t b = 0; b < blockCount; ++b)
        memFree(blocks[b]);
}

CAudioParamBinding* CAudioParamBindingPool::take()
{
    if (!freeRecords) {
        // The limit is 16 blocks of 8, or 128 records.
        if (blockCount >= kMaxBlocks) {
            logError(ZEM_ERROR(nullptr, emptyString,
                               "@zemstr_CAudioParam_addBinding_PoolFull More than %1 bindings of one parameter; "
                               "binding refused.",
                               CString::fromInt(capacity)));
            return nullptr;
        }
        CAudioParamBinding* block =
            static_cast<CAudioParamBinding*>(memAlloc(uint32_t(sizeof(CAudioParamBinding)) * kBlockSize));
        blocks[blockCount++] = block;
        capacity = kBlockSize * blockCount;
        // In increasing index order onto the list: the highest index is taken first.
        for (int32_t i = 0; i < kBlockSize; ++i) {
            // The block is raw memory: just the link is set here, and take clears the whole record
            // later.
            block[i].nextOfParam = freeRecords;
            freeRecords = &block[i];
        }
    }
    CAudioParamBinding* record = freeRecords;
    freeRecords = record->nextOfParam;
    *record = CAudioParamBinding{};
    return record;
}

void CAudioParamBindingPool::give(CAudioParamBinding* record)
{
    // This overwrites the parameter's list link, so the record must be unlinked from that list
    // first.
    record->nextOfParam = freeRecords;
    freeRecords = record;
}

}  // namespace zem
