#pragma once
// The tie between a parameter and a process that uses it: where the
// parameter's events go (the process's input queue), the process's copy of
// the values (its slot), the flag raised on each delivery, and which group
// and element the process uses (-1: all). Records come from the parameter's
// pool: blocks of 8, at most kMaxBlocks, recycled until the parameter dies.
//
// Threads: records are taken while processes are built and given back when
// they are destroyed; delivery reads them on the audio thread. No lock.

#include "Audio/Params/CAudioParamChange.h"

#include <cstdint>

namespace zem {

class CAudioParam;
class CAudioParamChangeQueue;
class CAudioParamStorage;

struct CAudioParamBinding {
    CAudioParam* param;
    CAudioParamChangeQueue* queue;
    CAudioParamStorage* slot;
    bool* dirtyFlag;
    int32_t groupScope;    // -1: every group
    int32_t elementScope;  // -1: every element
    CAudioParamBinding* nextOfParam;    // also the link of the free list
    CAudioParamBinding* nextOfProcess;  // kept by the process

    // Whether an event of this change reaches the binding.
    bool matches(const CAudioParamChange& c) const
    {
        if (c.group == kParamGroupAll)
            return true;
        if (groupScope != -1 && groupScope != c.group)
            return false;
        return c.truncate || elementScope == -1 ||
               (c.element <= elementScope && int64_t(elementScope) < int64_t(c.element) + c.count);
    }
};

#if defined(__i386__)
static_assert(sizeof(CAudioParamBinding) == 32, "eight 32-bit fields");
#endif

class CAudioParamBindingPool {
public:
    CAudioParamBindingPool() = default;
    ~CAudioParamBindingPool();
    CAudioParamBindingPool(const CAudioParamBindingPool&) = delete;
    CAudioParamBindingPool& operator=(const CAudioParamBindingPool&) = delete;

    // A cleared record, or null (logged) when all kMaxBlocks blocks are in use.
    CAudioParamBinding* take();
    // Puts the record on the front of the free list.
    void give(CAudioParamBinding* record);

    int32_t getCapacity() const { return capacity; }
    int32_t getBlockCount() const { return blockCount; }

    static constexpr int32_t kBlockSize = 8;
    static constexpr int32_t kMaxBlocks = 16;

private:
    int32_t capacity = 0;
    int32_t blockCount = 0;
    CAudioParamBinding* blocks[kMaxBlocks] = {};
    CAudioParamBinding* freeRecords = nullptr;
};

}  // namespace zem
