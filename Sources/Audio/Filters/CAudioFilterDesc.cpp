/*
 * Recycles the stage records of a filter description: clear resets each record and moves it to a
 * spare list, and addKernel takes from that list before it allocates.
 */
#include "Audio/Filters/CAudioFilterDesc.h"

#include "Audio/Kernels/CDCDAWEngine.h"

namespace zem {

void CAudioFilterKernelDesc::reset()
{
    // Has to come before the engine pointer and the id are overwritten below; a second reset finds
    // -1 and releases nothing.
    if (preparedId != -1 && preparedEngine)
        preparedEngine->releaseBuffer(preparedId);
    kind = 0;
    reserved = 0;
    gain = 0.0;
    branchDelay = 0;
    a.setCount(0);
    b.setCount(0);
    preparedEngine = nullptr;
    preparedId = -1;
    preparedCount = 0;
}

CAudioFilterDesc::~CAudioFilterDesc()
{
    // Moves the live records to the spare list, so the one loop below deletes them all.
    clear();
    for (int i = spare.getCount() - 1; i >= 0; --i)
        delete spare[i];
}

void CAudioFilterDesc::clear()
{
    parallel = 0;
    latency = 0;
    // Last first, so that kernel k takes its own record again.
    for (int i = kernels.getCount() - 1; i >= 0; --i) {
        kernels[i]->reset();
        spare.append(kernels[i]);
    }
    kernels.setCount(0);
}

CAudioFilterKernelDesc* CAudioFilterDesc::addKernel()
{
    CAudioFilterKernelDesc* k = nullptr;
    if (spare.getCount() > 0) {
        k = spare[spare.getCount() - 1];
        spare.setCount(spare.getCount() - 1);
    } else {
        k = new CAudioFilterKernelDesc();
    }
    kernels.append(k);
    return k;
}

}  // namespace zem
