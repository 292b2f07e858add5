#pragma once
// The parts of a filter module's cascade: a stage is one filter from a
// generator, realised as kernel slots (recursive engine filter kinds with
// their state buffers, or partitioned convolutions) that run in series on
// one queue, or side by side on one queue per branch and are summed.
//
// Ownership: a module owns its stages, node pool and accumulator; a stage
// owns its description, slots and queues; a slot owns its convolution.
// Threads: the thread that drives the graph. The running path takes queue
// nodes from the module's pool and engine buffers, nothing else.

#include "Audio/Filters/CAudioFilterDesc.h"
#include "Core/CArray.h"

#include <cstdint>

namespace zem {

class CAudioConvPlan;
class CAudioFilterGen;
class CCriticalSection;
class CDCDAWEngine;

// A convolution kernel: the running plan and one built plan waiting to
// take over at the start of the next block that runs it.
class CModFilterConv {
public:
    static constexpr int32_t kBlockSize = 128;

    explicit CModFilterConv(CDCDAWEngine* engine);
    ~CModFilterConv();
    CModFilterConv(const CModFilterConv&) = delete;
    CModFilterConv& operator=(const CModFilterConv&) = delete;

    // Builds a plan of the coefficients (an engine buffer of `count`
    // samples) and hands it over as the pending plan.
    void setKernel(int32_t coefficients, int32_t count);
    // Installs a pending plan, then runs every partition on the block.
    void run(int32_t input, int32_t output, int32_t frames);
    // The next block restarts the history.
    void requestReset();
    const CAudioConvPlan* getCurrent() const { return current; }

private:
    CDCDAWEngine* engine;
    CCriticalSection* lock;
    uint8_t pending = 0;
    CAudioConvPlan* pendingPlan = nullptr;
    CAudioConvPlan* current = nullptr;
};

struct CModFilterSlot {
    int32_t state = -1;
    int32_t processOp = -1;
    int32_t gainProcessOp = -1;
    double gain = 1.0;
    CModFilterConv* conv = nullptr;
};

// A queued block: a buffer reference and its frames; the first node of a
// queue also points at the last.
struct CModFilterNode {
    int32_t bufferId;
    int32_t frames;
    CModFilterNode* next;
    CModFilterNode* last;
};

class CModFilterStage {
public:
    CModFilterStage() = default;
    ~CModFilterStage();
    CModFilterStage(const CModFilterStage&) = delete;
    CModFilterStage& operator=(const CModFilterStage&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Description latency, plus one convolution block for each convolution
    // of a serial stage or once for a parallel stage holding any.
    int32_t latency() const;

    bool active = false;
    int32_t filterIndex = 0;
    bool parallel = false;
    CAudioFilterGen* generator = nullptr;
    CArray<double, 4> extraValues;
    CArray<CModFilterSlot, 1> slots;
    CAudioFilterDesc desc;
    CArray<CModFilterNode*, 8> queues;  // the first node of each, or null
    CModFilterStage* next = nullptr;
    CDCDAWEngine* engine = nullptr;  // of the slots' states
};

// Queue nodes in blocks of 16, at most 16 blocks; never shrinks.
class CModFilterNodePool {
public:
    static constexpr int kBlockNodes = 16;
    static constexpr int kMaxBlocks = 16;

    ~CModFilterNodePool();
    // Null when every block is taken and full.
    CModFilterNode* take();
    void give(CModFilterNode* node);
    int32_t getSize() const { return blockCount * kBlockNodes; }

private:
    CModFilterNode* freeList = nullptr;
    int32_t blockCount = 0;
    CModFilterNode* blocks[kMaxBlocks] = {};
};

// Sums a parallel stage's branches, at most four buffers pending at once.
struct CModFilterSum {
    CDCDAWEngine* engine = nullptr;
    int32_t frames = 0;
    int32_t pending[4] = {};
    int32_t count = 0;
    bool partial = false;

    void clear(int32_t n);
    // Takes over the reference of `id`.
    void add(int32_t id);
    // The sum (one reference the caller owns).
    int32_t result();
};

}  // namespace zem
