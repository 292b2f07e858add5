#pragma once
// An input time-shift record: delays one input channel of a process so that
// every input channel lines up with the largest input latency. Owned by the
// feed that carries the channel; run once per cycle on the graph's thread.

#include "Audio/Graph/CAudioDelayLine.h"

namespace zem {

struct CAudioBlockNode;

struct CAudioInputDelay {
    CAudioInputDelay(CDCDAWEngine* engine) : line(engine, 1024, 512, 0.0, true) {}
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Delays the first `frames` frames of the block the channel entry points
    // at: in place when only this process holds the buffer, else into a new
    // buffer that replaces it in the node (later frames copied along).
    void run(CDCDAWEngine* engine, int32_t frames);
    // For a cycle in which the process reads nothing of this channel: the
    // frames go into the line, the block stays undelayed, and the line is
    // where run would have left it. During a fade it is run.
    void keepInStep(CDCDAWEngine* engine, int32_t frames);

    uint8_t inUse = 0;
    uint8_t port = 0;  // the index of the process's port it delays for
    CAudioBlockNode** channelEntry = nullptr;
    CAudioDelayLine line;
};

}  // namespace zem
