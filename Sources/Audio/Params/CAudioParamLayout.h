#pragma once
// The shape of a parameter's values and the list of doubles its values travel
// in. Plain values without locks: their holder guards them.

#include "Core/CByteBuffer.h"

#include <cstdint>

namespace zem {

// Values per element, data type (0 doubles, 1 string items, 2 raw items) and
// the info revision the values were made for. Storages, infos and changes
// apply to one another only between equal layouts.
struct CAudioParamLayout {
    int32_t esize = 0;
    int32_t dtype = 0;
    int32_t revision = 0;

    bool operator==(const CAudioParamLayout& other) const
    {
        return esize == other.esize && dtype == other.dtype && revision == other.revision;
    }
    bool operator!=(const CAudioParamLayout& other) const { return !(*this == other); }
};

// Data types of CAudioParamLayout::dtype.
constexpr int32_t kParamDataDouble = 0;
constexpr int32_t kParamDataString = 1;
constexpr int32_t kParamDataRaw = 2;

// A list of doubles: 16 inline, beyond that a heap block of exactly the count.
class CAudioParamValueBuffer : public CDoubleBuffer {
public:
    // Releases the old heap block, then holds a copy of the n values. The
    // values must not lie in this buffer unless they are all of it.
    void assign(const double* values, int32_t n);
    int32_t getCount() const { return getSize(); }
    double* getValues() { return getData(); }
    const double* getValues() const { return getData(); }
};

}  // namespace zem
