/*
 * Provides the working parts of a filter cascade: a partitioned convolution whose kernel can be
 * swapped between blocks, the stage that owns such convolutions and state buffers, a free list of
 * queue nodes, and an accumulator for parallel branches. A new kernel is built outside the lock,
 * parked as the pending plan and installed by the next run. The accumulator needs clear before the
 * first add of a block, and at least one add before result.
 */
#include "Audio/Modules/CModFilterStage.h"

#include "Audio/Kernels/CAudioConvPlan.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CMemPool.h"

#include <new>

namespace zem {

// ---- Convolution -----------------------------------------------------------

CModFilterConv::CModFilterConv(CDCDAWEngine* engine) : engine(engine), lock(new CCriticalSection(LockRank::Kernel, "filter stage"))
{
    // An empty plan until the first kernel is handed over.
    current = new CAudioConvPlan;
    CAudioConvKernel none{0, nullptr};
    logError(current->init(engine, kBlockSize, true, none));
}

CModFilterConv::~CModFilterConv()
{
    delete current;
    delete pendingPlan;
    delete lock;
}

void CModFilterConv::setKernel(int32_t coefficients, int32_t count)
{
    CAudioConvKernelPiece piece{engine, coefficients, count, nullptr};
    CAudioConvKernel kernel{count, &piece};
    auto* plan = new CAudioConvPlan;
    // The extra reference holds the coefficients while init reads them; releasing it afterwards
    // leaves the caller's own reference as it was.
    engine->addBufferRef(coefficients);
    logError(plan->init(engine, kBlockSize, true, kernel));
    engine->releaseBuffer(coefficients);
    CAudioConvPlan* replaced = nullptr;
    {
        // Only the pointers change hands under the lock, so run never waits for a plan to be built
        // or deleted. If two kernels arrive before a run, the first plan is replaced unheard and
        // deleted here.
        CLock hold(*lock);
        replaced = pendingPlan;
        pendingPlan = plan;
        pending = 1;
    }
    delete replaced;
}

void CModFilterConv::run(int32_t input, int32_t output, int32_t frames)
{
    CAudioConvPlan* fresh = nullptr;
    {
        CLock hold(*lock);
        if (pending) {
            fresh = pendingPlan;
            pendingPlan = nullptr;
            pending = 0;
        }
    }
    // The lock covers the pending plan, not current, so run, requestReset and the destructor must
    // not overlap.
    if (fresh) {
        delete current;
        current = fresh;
    }
    // A plan without partitions has nothing to convolve with; the output is filled with zeros so
    // that it never carries stale samples.
    if (current->getPartitionCount() == 0) {
        engine->runCore(CDCDAWCoreOp::fill0, frames, 0.0, output);
        return;
    }
    current->reset(input);
    current->process(input, output, frames);
}

// Both plans are marked, because the next run may install the pending one and would otherwise miss
// the request.
void CModFilterConv::requestReset()
{
    current->requestReset();
    CLock hold(*lock);
    if (pendingPlan)
        pendingPlan->requestReset();
}

// ---- Stage -----------------------------------------------------------------

void* CModFilterStage::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CModFilterStage::operator delete(void* p) { memFree(p); }

// A state of -1 means the slot holds no buffer. The queues are not emptied here: their nodes and
// buffer references must be given back before the stage is deleted.
CModFilterStage::~CModFilterStage()
{
    for (int k = 0; k < slots.getCount(); ++k) {
        delete slots[k].conv;
        if (slots[k].state != -1 && engine)
            engine->releaseBuffer(slots[k].state);
    }
}

int32_t CModFilterStage::latency() const
{
    int32_t convs = 0;
    for (int k = 0; k < slots.getCount(); ++k)
        if (slots[k].conv)
            ++convs;
    // Branches run side by side, so their block delays don't add up: two convolutions cost 256
    // samples in series but 128 in parallel.
    if (parallel && convs > 0)
        convs = 1;
    return desc.latency + convs * CModFilterConv::kBlockSize;
}

// ---- Node pool -------------------------------------------------------------

CModFilterNodePool::~CModFilterNodePool()
{
    for (int i = 0; i < blockCount; ++i)
        memFree(blocks[i]);
}

// The node comes back with its fields unset, apart from a leftover next pointer, so the caller
// must fill it in. The pool ends at 16 blocks of 16, which is 256 nodes.
CModFilterNode* CModFilterNodePool::take()
{
    if (!freeList) {
        if (blockCount == kMaxBlocks)
            return nullptr;
        auto* block = static_cast<CModFilterNode*>(memAlloc(uint32_t(sizeof(CModFilterNode) * kBlockNodes)));
        if (!block)
            return nullptr;
        blocks[blockCount++] = block;
        for (int i = 0; i < kBlockNodes; ++i)
            give(block + i);
    }
    CModFilterNode* node = freeList;
    freeList = node->next;
    return node;
}

void CModFilterNodePool::give(CModFilterNode* node)
{
    node->next = freeList;
    freeList = node;
}

// ---- Sum -------------------------------------------------------------------

void CModFilterSum::clear(int32_t n)
{
    frames = n;
    count = 0;
    partial = false;
}

// Takes no reference, so a branch's buffer must stay alive until it has been summed. With branches
// a to e, the fourth add writes a+b+c+d into a new buffer, which becomes pending[0], and e then
// waits in pending[1].
void CModFilterSum::add(int32_t id)
{
    if (count < 3) {
        pending[count++] = id;
        return;
    }
    const int32_t s = engine->acquireBuffer(frames * 8);
    engine->runCore(CDCDAWCoreOp::add4, frames, 0.0, s, pending[0], pending[1], pending[2], id);
    // The branch output stays with its caller; the partial sum is ours.
    if (partial)
        engine->releaseBuffer(pending[0]);
    else
        partial = true;
    pending[0] = s;
    count = 1;
}

// A single branch is returned without a copy, with a reference added because it was only borrowed;
// a partial sum passes on the reference it already has. Either way, clear must come before the
// next add.
int32_t CModFilterSum::result()
{
    if (count == 1) {
        if (!partial)
            engine->addBufferRef(pending[0]);
        return pending[0];
    }
    const int32_t e = engine->acquireBuffer(frames * 8);
    if (count == 2)
        engine->runCore(CDCDAWCoreOp::add2, frames, 0.0, e, pending[0], pending[1]);
    else
        engine->runCore(CDCDAWCoreOp::add3, frames, 0.0, e, pending[0], pending[1], pending[2]);
    if (partial)
        engine->releaseBuffer(pending[0]);
    return e;
}

}  // namespace zem
