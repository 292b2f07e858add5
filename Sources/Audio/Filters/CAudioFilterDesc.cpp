#include "Audio/Filters/CAudioFilterDesc.h"

#include "Audio/Kernels/CDCDAWEngine.h"

namespace zem {

CAudioFilterKernelDesc::~CAudioFilterKernelDesc()
{
    if (preparedId != -1 && preparedEngine)
        preparedEngine->releaseBuffer(preparedId);
}

void CAudioFilterDesc::clear()
{
    parallel = 0;
    latency = 0;
    for (int i = kernels.getCount() - 1; i >= 0; --i)
        delete kernels[i];
    kernels.setCount(0);
}

CAudioFilterKernelDesc* CAudioFilterDesc::addKernel()
{
    CAudioFilterKernelDesc* k = new CAudioFilterKernelDesc();
    kernels.append(k);
    return k;
}

}  // namespace zem
