#pragma once
// What the engine-side interface uses of the host wrapper that attaches
// itself with setHost: the host's edit gestures per element, the channel
// label import of command 29, and the counts and sample rate it announces.
//
// Threads: the gestures and the import run on the command's thread (the
// user-interface thread) under the interface's lock; the readers on any
// thread, taking the audio environment's lock where the wrapper keeps it.

#include <cstdint>

namespace zem {

class CAudioParam;

class CAudioInterfaceHost {
public:
    virtual ~CAudioInterfaceHost() = default;
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    virtual void importChannelLabels() = 0;
    virtual int32_t getInternalChannelCount() = 0;
    virtual int32_t getGroupCount() = 0;
    // Input (side-chain included), output and side-chain channel counts.
    virtual void getChannelCounts(int32_t& inputs, int32_t& outputs, int32_t& sideChain) = 0;
    virtual double getSampleRate() = 0;
};

}  // namespace zem
