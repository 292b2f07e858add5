/*
 * Builds synthetic audio in memory as planar AudioData, one zero-filled vector per channel that is
 * then filled in, with no state kept between calls.
 */
#include "TestSignal.h"

#include <cmath>

namespace zem {
namespace host {

AudioData makeTestSignal(int channels, double sampleRate, size_t frames)
{
    const double twoPi = 6.283185307179586;
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(size_t(channels), std::vector<double>(frames));
    for (int c = 0; c < channels; ++c) {
        // Phase advance per frame, in radians. Channel 1 gets 440 * 1.25 = 550 Hz. The phase is
        // computed from f, not summed, so rounding errors do not pile up.
        const double step = twoPi * 440.0 * (1.0 + c / 4.0) / sampleRate;
        std::vector<double>& channel = audio.channels[size_t(c)];
        for (size_t f = 0; f < frames; ++f)
            channel[f] = 0.25 * std::sin(step * double(f));
    }
    return audio;
}

AudioData makeClickSignal(int channels, double sampleRate, size_t frames, size_t clickAt)
{
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(size_t(channels), std::vector<double>(frames));
    // A position at or past the end leaves pure silence.
    if (clickAt < frames)
        for (auto& channel : audio.channels)
            channel[clickAt] = 1.0;
    return audio;
}

}  // namespace host
}  // namespace zem
