#pragma once
// "audio:modOutput": the last process of an instance's graph. After every
// schedule rebuild of its inputs it publishes the latency accumulated at its
// input into the environment, from where the host wrapper reports it. The
// wrapper runs its cycles itself; its process does nothing.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDef.h"

namespace zem {

class CModOutput : public CAudioProcessBase {
public:
    void prepare() override;
};

class CModOutputDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModOutput; }
};

}  // namespace zem
