#pragma once
// "audio:modNode": a fan-out point. The blocks at its main input go, by
// reference and unchanged, to every process linked to its output; it adds
// no latency. Inside a composite a node is only a routing point and never
// becomes a process.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDef.h"

namespace zem {

class CModNode : public CAudioProcessBase {
public:
    void prepare() override;
    void process() override;

private:
    CAudioBlockNode** inputList = nullptr;
    const CAudioBlockNode* inputSlots = nullptr;
    int32_t inputCount = 0;
};

class CModNodeDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModNode; }
};

}  // namespace zem
