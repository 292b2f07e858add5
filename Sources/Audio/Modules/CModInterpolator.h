#pragma once
// "audio:modInterpolator": doubles the rate of each channel by writing every
// sample twice as loud followed by a zero, without filtering; the latency
// doubles with the rate.
//
// Threads: the thread that drives the graph. prepare allocates (rings);
// process takes only engine buffers.

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Modules/CModResampler.h"

namespace zem {

class CModInterpolator : public CModResampler {
public:
    void prepare() override;
    void process() override;
    void registerOps() override;
    void resolveOps() override;

    int32_t getInterp2Op() const { return interp2Op; }

private:
    int32_t interp2Op = -1;
};

class CModInterpolatorDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModInterpolator; }
};

}  // namespace zem
