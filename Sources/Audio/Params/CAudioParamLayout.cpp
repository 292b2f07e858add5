#include "Audio/Params/CAudioParamLayout.h"

#include "Core/CString.h"

#include <cstring>

namespace zem {

void CAudioParamValueBuffer::assign(const double* values, int32_t n)
{
    if (n < 0)
        n = 0;
    if (values == getData() && n == getSize())
        return;
    allocate(n);
    if (n > 0)
        memcpy(getData(), values, size_t(n) * sizeof(double));
}

int32_t roundToInt32(double value)
{
    const double r = roundHalfAway(value);
    if (r != r)
        return 0;
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return int32_t(r);
}

}  // namespace zem
