#pragma once
// A partitioned convolution at a fixed latency of one base block B: the
// kernel is cut into partition classes whose sizes grow along it, chosen by
// a cost search, each class a CAudioConvPartition.
//
// Per block the owner calls reset on every partition, then process on every
// partition, in plan order, with the same input and output buffers (the
// first partition writes the output, the others add to it).
//
// Threads: built and deleted on the thread that builds the filter; run on
// the audio thread. Nothing allocates after init. Its partitions hold engine
// buffers: delete the plan before the engine it was built on.

#include "Audio/Kernels/CAudioConvPartition.h"
#include "Core/CArray.h"

#include <cstdint>

namespace zem {

class CErrorList;

class CAudioConvPlan {
public:
    CAudioConvPlan() = default;
    // Deletes the partitions.
    ~CAudioConvPlan();
    CAudioConvPlan(const CAudioConvPlan&) = delete;
    CAudioConvPlan& operator=(const CAudioConvPlan&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Chooses the partition classes and builds them; refuses a kernel piece
    // reaching past kMaxPieceSamples of its buffer. A kernel of 0 samples
    // gives no partitions. B must be 32 (spread mode: 64) to 16384, the
    // search's range; the spread mode keeps partitions at 8192 or below, the
    // phase table's range.
    [[nodiscard]] CErrorList* init(CDCDAWEngine* engine, int32_t baseBlock, bool aligned,
                                   const CAudioConvKernel& kernel);

    // The search alone: (size index s, count) pairs into `best`, partitions
    // of 32 x 2^s samples. False for a base block out of range.
    static bool choose(int32_t baseBlock, bool aligned, int32_t total, CArray<int32_t, 8>& best);

    // Per block: reset, then process, every partition.
    void reset(int32_t inputId);
    void process(int32_t inputId, int32_t outputId, int32_t frames);
    void requestReset();

    int getPartitionCount() const { return partitions.getCount(); }
    CAudioConvPartition* getPartition(int index) const { return partitions[index]; }

    static constexpr int32_t kMinBaseBlock = 32;
    static constexpr int32_t kMaxBaseBlock = 16384;
    // Samples a kernel piece may span from its buffer's start (an id's
    // byte offset is a signed 20-bit field); a longer piece is refused.
    static constexpr int32_t kMaxPieceSamples = 65535;
    static const double kSizeCost[10];
    static constexpr double kPartitionCost = 0.000994214904606;

private:
    CArray<CAudioConvPartition*, 8> partitions;
};

}  // namespace zem
