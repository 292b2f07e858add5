/*
 * Replaces a buffer's contents with n doubles; being handed its own whole contents must return
 * before allocate releases them.
 */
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

}  // namespace zem
