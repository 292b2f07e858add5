#pragma once
// Running audio through a plug-in instance: the settings applied before
// processing, the parameter ramps and the block loop.

#include "CommandLine.h"
#include "CPluginInstance.h"
#include "WavFile.h"

#include <string>
#include <vector>

namespace zem {
namespace host {

struct ResolvedRamp {
    int index = 0;
    double from = 0.0;  // normalised
    double to = 0.0;
};

// Everything of a run in the plug-in's terms: indexes and normalised values.
struct RenderPlan {
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool doublePrecision = false;
    int program = -1;
    std::vector<std::pair<int, double>> params;
    std::vector<ResolvedRamp> ramps;
};

// Resolves the options' parameter names and values through `instance`.
bool resolvePlan(CPluginInstance& instance, const HostOptions& options, double sampleRate, RenderPlan& plan,
                 std::string& error);
// Sample rate, block size, precision, program and parameters, then resume.
// With `withParams` false the program and parameters are left alone (an
// instance restored from a chunk).
bool prepareInstance(CPluginInstance& instance, const RenderPlan& plan, bool withParams, std::string& error);
// Runs `input` through the resumed instance in blocks of the plan's size,
// moving the ramps at the start of every block. Input channel c feeds plug-in
// input c (missing ones are silent, surplus ones unused); the output holds
// the plug-in's outputs, as many frames as the input.
bool renderAudio(CPluginInstance& instance, const RenderPlan& plan, const AudioData& input, AudioData& output,
                 std::string& error);
// The value of a ramp at the block starting at `frame` of `frames`.
double rampValue(const ResolvedRamp& ramp, size_t frame, size_t frames);

}  // namespace host
}  // namespace zem
