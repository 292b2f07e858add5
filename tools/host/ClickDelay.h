#pragma once
// The delay of a click through a plug-in, read from its output.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem {
namespace host {

struct ClickDelay {
    bool found = false;  // false: the channel is silent (below kClickSilence)
    int64_t delay = 0;   // frames from the click to the output's peak; may be negative
    double peak = 0.0;   // magnitude at that frame
};

constexpr double kClickSilence = 1e-6;

// The click is taken to arrive where the output's magnitude is largest (the
// earliest such frame), so gain, polarity and filtering around the main tap
// do not move it.
ClickDelay measureClickDelay(const std::vector<double>& output, size_t clickAt);

}  // namespace host
}  // namespace zem
