#include "Audio/Graph/CAudioInputDelay.h"

#include "Audio/Graph/CAudioBlockQueue.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CMemPool.h"

namespace zem {

void* CAudioInputDelay::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioInputDelay::operator delete(void* p) { memFree(p); }

void CAudioInputDelay::keepInStep(CDCDAWEngine* engine, int32_t n)
{
    const int32_t id = (*channelEntry)->bufferId;
    const bool prime = line.isFresh() && line.prefillsFromFirst() && n > 0;
    if (line.isCrossfading()) {
        run(engine, n);
        return;
    }
    if (prime)
        engine->runCore(CDCDAWCoreOp::copy, 1, 0.0, line.getFirstSampleId(), id);
    // By reference: while nobody reads the channel its blocks are kept,
    // not copied, and written only when the line is touched again.
    line.hold(id, n);
}

void CAudioInputDelay::run(CDCDAWEngine* engine, int32_t n)
{
    CAudioBlockNode* node = *channelEntry;
    const int32_t id = node->bufferId;
    if (line.isFresh() && line.prefillsFromFirst() && n > 0)
        engine->runCore(CDCDAWCoreOp::copy, 1, 0.0, line.getFirstSampleId(), id);
    // A steady line delaying the whole block hands out its ring: the input
    // is copied in and nothing is copied out (a read spanning two ring
    // blocks still goes through write).
    if (node->frames == n) {
        const int32_t shared = line.writeShared(id, n);
        if (shared != -1) {
            engine->releaseBuffer(id);
            node->bufferId = shared;
            return;
        }
    }
    if (engine->refCount(id) == 1) {
        line.write(id, id, n);
        return;
    }
    const int32_t offset = id >> 12;
    const int32_t fresh = engine->acquireBuffer(offset + node->frames * 8);
    if (fresh == -1)
        return;
    const int32_t out = (fresh & 0xFFF) | (id & ~0xFFF);
    line.write(id, out, n);
    if (node->frames > n)
        engine->runCore(CDCDAWCoreOp::copy, node->frames - n, 0.0, CDCDAWEngine::offsetId(out, n),
                        CDCDAWEngine::offsetId(id, n));
    engine->releaseBuffer(id);
    node->bufferId = out;
}

}  // namespace zem
