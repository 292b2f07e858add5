#pragma once
// The description of a filter that a generator fills and the filter module
// builds its stages from: stages of engine filter kinds with coefficients.
//
// Ownership: the caller owns the description; the description owns its
// kernel records, also those a clear set aside: addKernel hands them out
// again, so a description rewritten with no more kernels and coefficients
// than before allocates nothing. Made and used on the thread that builds
// filter stages.

#include "Core/CArray.h"
#include "Core/CMemPool.h"

#include <cstdint>

namespace zem {

class CDCDAWEngine;

// One stage. The coefficients a stage's kernels read are the A list
// followed by the B list (or the prepared buffer when it has one).
class CAudioFilterKernelDesc {
public:
    CAudioFilterKernelDesc() = default;
    // Releases one reference of the prepared buffer when there is one.
    ~CAudioFilterKernelDesc() { reset(); }
    CAudioFilterKernelDesc(const CAudioFilterKernelDesc&) = delete;
    CAudioFilterKernelDesc& operator=(const CAudioFilterKernelDesc&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Back to a new record's values; the prepared buffer's reference is
    // released, the coefficient lists keep their capacity.
    void reset();

    int32_t kind = 0;      // index into the engine's filter-kind table
    int32_t reserved = 0;  // generators leave it 0
    double gain = 0.0;
    int32_t branchDelay = 0;  // samples, aligning the branches of a parallel description
    CArray<double, 4> a;
    CArray<double, 4> b;
    // Optional coefficients in an engine buffer, used unchanged when the id
    // is not -1.
    CDCDAWEngine* preparedEngine = nullptr;
    int32_t preparedId = -1;
    int32_t preparedCount = 0;
};

class CAudioFilterDesc {
public:
    CAudioFilterDesc() = default;
    ~CAudioFilterDesc();
    CAudioFilterDesc(const CAudioFilterDesc&) = delete;
    CAudioFilterDesc& operator=(const CAudioFilterDesc&) = delete;

    // Parallel off, latency 0, no kernels (their records are reset and set
    // aside for addKernel).
    void clear();
    // A record with a new record's values appended to the kernels.
    CAudioFilterKernelDesc* addKernel();

    // Set: the stages run side by side on the same input and their outputs
    // are summed; clear: one after the other.
    uint8_t parallel = 0;
    int32_t latency = 0;  // samples the whole description adds
    CArray<CAudioFilterKernelDesc*, 8> kernels;

private:
    CArray<CAudioFilterKernelDesc*, 8> spare;  // reset records, taken last first
};

}  // namespace zem
