#pragma once
// For the delay line's tests: a model of the requests a line takes, and one
// slice written through a line in place.

#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Kernels/CDCDAWEngine.h"

#include <cstring>
#include <vector>

namespace zemtest {

// A fresh line takes a delay at once, a running one fades towards it, and
// during a fade one request waits (cancelled by asking for the fade's target).

struct DelayRequestModel {
    int delay = 0, oldDelay = 0, pending = -1;
    bool fresh = true;

    // True when the request starts a fade now.
    bool request(int d, bool fading)
    {
        if (fading) {
            pending = d == delay ? -1 : d;
            return false;
        }
        if (d == delay)
            return false;
        if (fresh) {
            delay = d;
            return false;
        }
        oldDelay = delay;
        delay = d;
        return true;
    }
    // At the end of a fade: true when the waiting request starts the next one.
    bool nextFade()
    {
        if (pending == -1)
            return false;
        oldDelay = delay;
        delay = pending;
        pending = -1;
        return true;
    }
};

// Writes `in` through the line in a buffer of its own, in place, and returns
// what the line put there.
inline std::vector<double> writeInPlace(zem::CDCDAWEngine* engine, zem::CAudioDelayLine& line,
                                        const std::vector<double>& in)
{
    const int n = int(in.size());
    const int32_t id = engine->acquireBuffer(n * 8 > 0 ? n * 8 : 8);
    if (id == -1)
        return {};
    std::memcpy(engine->bufferData(id), in.data(), in.size() * 8);
    line.write(id, id, n);
    const double* out = engine->bufferData(id);
    std::vector<double> result(out, out + n);
    engine->releaseBuffer(id);
    return result;
}

}  // namespace zemtest
