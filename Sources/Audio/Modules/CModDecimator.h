#pragma once
// "audio:modDecimator": keeps every second sample of each channel (output
// rate = input rate / 2), without filtering. The decimation grid carries
// across blocks through `phase`; an odd input latency is made even by a
// one-sample delay per channel, so the output latency is exact.
//
// Threads: the thread that drives the graph. prepare allocates (delay lines,
// rings); process takes only engine buffers.

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Modules/CModResampler.h"

namespace zem {

class CAudioDelayLine;

class CModDecimator : public CModResampler {
public:
    ~CModDecimator() override;
    [[nodiscard]] CErrorList* init() override;
    void flush() override;
    void prepare() override;
    void process() override;
    void registerOps() override;
    void resolveOps() override;

    int32_t getPhase() const { return phase; }
    int32_t getDecim2Op() const { return decim2Op; }
    int32_t getDecim2sOp() const { return decim2sOp; }
    int32_t getDelayLineCount() const { return lines.getCount(); }
    const CAudioDelayLine* getDelayLine(int i) const { return lines[i]; }

private:
    void deleteLines();

    int32_t decim2Op = -1;
    int32_t decim2sOp = -1;
    int32_t opByPhase[2] = {-1, -1};
    // Position, in the next input block, of the first sample the grid takes.
    int32_t phase = 0;
    CArray<CAudioDelayLine*, 8> lines;
};

class CModDecimatorDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModDecimator; }
};

}  // namespace zem
