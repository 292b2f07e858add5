#pragma once
// A leaf process that records what the cycle hands it, and helpers that
// feed a port the way the host input does.

#include "Audio/Graph/CAudioProcessBase.h"

#include "GraphFixture.h"

#include <functional>

namespace zemtest {

struct ProbeProcess : zem::CAudioProcessBase {
    int prepares = 0;
    int rebuilds = 0;
    std::vector<int32_t> cycles;
    void prepare() override
    {
        ++prepares;
        if (scheduleRebuilt)
            ++rebuilds;
    }
};

class ProcessFixture : public GraphFixture {
protected:
    // A feed of `channels` channels (ids base..base+channels-1) on the port.
    zem::CAudioFeedView* hostFeed(zem::CAudioProcessBase& p, int port, int channels, double rate = 44100.0,
                                  int base = 0, int latency = 0, int group = 0)
    {
        zem::CAudioFeedView* view = p.addInput(port, base >> 4, p.time);
        zem::CAudioBlockQueue* queue = view->appendQueue(rate);
        for (int c = 0; c < channels; ++c)
            EXPECT_TRUE(queue->addChannel(base + c, group, latency));
        return view;
    }
    void pushBlock(zem::CAudioFeedView* view, int32_t channelId, const std::vector<double>& values)
    {
        EXPECT_TRUE(view->lastQueue->push(channelId, buffer(values), int32_t(values.size())));
    }
    // Runs cycles as a driver does; `compute` sees each cycle's inputs.
    int runCycles(zem::CAudioProcessBase& p, const std::function<void()>& compute = {})
    {
        int n = 0;
        while (p.startCycle()) {
            ++n;
            if (compute)
                compute();
            p.advanceClock();
            if (p.endCycle())
                break;
        }
        return n;
    }
    std::vector<double> input(zem::CAudioProcessBase& p, int port, int slot, int frames)
    {
        return read(p.findPort(port)->channelInputs[slot]->bufferId, frames);
    }
};

inline std::vector<double> ramp(int n, double start = 0.0, double step = 1.0)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = start + step * i;
    return v;
}

}  // namespace zemtest
