#pragma once
// Signals tidewell-host generates when it is given no input file.

#include "WavFile.h"

namespace zem {
namespace host {

// A steady tone per channel, a quarter of full scale: channel c is a sine of
// 440 * (1 + c / 4) Hz, so channels can be told apart in the output.
AudioData makeTestSignal(int channels, double sampleRate, size_t frames);

// Silence with one full-scale sample at `clickAt` on every channel.
AudioData makeClickSignal(int channels, double sampleRate, size_t frames, size_t clickAt);

}  // namespace host
}  // namespace zem
