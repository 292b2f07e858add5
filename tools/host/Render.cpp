/*
 * Resolves the requested settings against a plug-in instance, applies them and pushes audio
 * through it block by block. The calls build on each other: resolvePlan turns names and texts into
 * a RenderPlan, prepareInstance applies that plan and resumes the instance, and renderAudio
 * refuses to run before the resume. The block loop is written once for both sample types, and the
 * plan's doublePrecision picks between them.
 */
#include "Render.h"

#include "ParamValues.h"

#include <algorithm>
#include <type_traits>

namespace zem {
namespace host {

namespace {

// A text the parameter shows, or a number it takes (see ParamValues); any
// other is refused with what the parameter takes.
bool resolveValue(CPluginInstance& instance, int index, const ParamValue& value, double& normalized,
                  std::string& error)
{
    // A value given as normalised goes through unchanged, with no range check and no look at the
    // shown texts.
    if (value.normalized) {
        normalized = value.value;
        return true;
    }
    const ParamValues values(instance.sweepDisplays(index));
    std::string shown;
    if (values.resolve(value.text, shown)) {
        // If the plug-in fails to convert a number that lies within its shown range, control falls
        // through to the refusal below, which replaces the error text set by the conversion.
        if (shown.empty()) {
            if (instance.textToNormalized(index, value.text, normalized, error))
                return true;
        } else {
            // The plug-in's own value for the text when it shows it so (a
            // digit's 7 is 7/9), else the middle of the values showing it.
            std::string ignored;
            double converted = 0.0;
            // The plug-in's conversion is trusted only if the text shown at the resulting value is
            // the one asked for. `ignored` takes the message of a failed conversion, because
            // findText can still succeed and `error` should then stay as it was.
            if (instance.textToNormalized(index, shown, converted, ignored) && values.textAt(converted) == shown) {
                normalized = converted;
                return true;
            }
            return values.findText(shown, normalized);
        }
    }
    error = "the plug-in does not accept the text '" + value.text + "' for parameter " + std::to_string(index) +
            " (" + instance.paramName(index) + "), which takes " + values.describe();
    return false;
}

bool resolveIndex(CPluginInstance& instance, const std::string& name, int& index, std::string& error)
{
    index = instance.findParameter(name);
    if (index < 0) {
        error = "the plug-in has no parameter '" + name + "'";
        return false;
    }
    return true;
}

// Planar sample buffers of one block and the pointer arrays handed over.
template <typename Sample>
struct BlockBuffers {
    std::vector<std::vector<Sample>> in, out;
    std::vector<Sample*> inPtr, outPtr;

    BlockBuffers(int inputs, int outputs, int frames)
        : in(size_t(inputs), std::vector<Sample>(size_t(frames))),
          out(size_t(outputs), std::vector<Sample>(size_t(frames)))
    {
        // The pointers hold as long as the inner vectors are not resized. A copy of this struct
        // would still point into the buffers of the original.
        for (auto& b : in)
            inPtr.push_back(b.data());
        for (auto& b : out)
            outPtr.push_back(b.data());
    }
};

template <typename Sample>
void runBlocks(CPluginInstance& instance, const RenderPlan& plan, const AudioData& input, AudioData& output)
{
    const int inputs = instance.numInputs();
    const int outputs = instance.numOutputs();
    const size_t frames = input.frames();
    BlockBuffers<Sample> buffers(inputs, outputs, plan.blockSize);
    output.sampleRate = input.sampleRate;
    // This clears `output` before any input is read, so `input` and `output` must be different
    // objects.
    output.channels.assign(size_t(outputs), std::vector<double>(frames));
    // The step is the block size, which must be positive for the loop to advance. With 1000 frames
    // and blocks of 512, the calls process 512 and then 488 frames.
    for (size_t at = 0; at < frames; at += size_t(plan.blockSize)) {
        const int n = int(std::min(frames - at, size_t(plan.blockSize)));
        // Ramps are set after prepareInstance has applied the fixed parameters, so a ramp on the
        // same index wins from the first block on. The value then holds for the whole block.
        for (const ResolvedRamp& ramp : plan.ramps)
            instance.setParameter(ramp.index, float(rampValue(ramp, at, frames)));
        for (int c = 0; c < inputs; ++c) {
            Sample* dst = buffers.in[size_t(c)].data();
            if (size_t(c) < input.channels.size())
                for (int f = 0; f < n; ++f)
                    dst[f] = Sample(input.channels[size_t(c)][at + size_t(f)]);
            else
                std::fill(dst, dst + n, Sample(0));
        }
        // Stale samples would hide a plug-in that leaves an output unwritten.
        for (auto& b : buffers.out)
            std::fill(b.begin(), b.end(), Sample(0));
        // The position is the block's first frame, counted from the start of the input, and is set
        // before the plug-in processes the block.
        instance.host().setPosition(double(at));
        // The choice is made at compile time because the buffer pointers have the type of Sample
        // and fit only one of the two calls.
        if constexpr (std::is_same<Sample, double>::value)
            instance.processDouble(buffers.inPtr.data(), buffers.outPtr.data(), n);
        else
            instance.process(buffers.inPtr.data(), buffers.outPtr.data(), n);
        for (int c = 0; c < outputs; ++c)
            for (int f = 0; f < n; ++f)
                output.channels[size_t(c)][at + size_t(f)] = double(buffers.out[size_t(c)][size_t(f)]);
    }
}

}  // namespace

double rampValue(const ResolvedRamp& ramp, size_t frame, size_t frames)
{
    // With 1000 frames and blocks of 512, the second block gets t = 512 / 999, about 0.51, and
    // that is the last value set. `to` is reached only by a block that starts on the last frame. A
    // single frame gives `from`, which also avoids a division by zero.
    const double t = frames > 1 ? double(frame) / double(frames - 1) : 0.0;
    return ramp.from + (ramp.to - ramp.from) * std::min(t, 1.0);
}

bool resolvePlan(CPluginInstance& instance, const HostOptions& options, double sampleRate, RenderPlan& plan,
                 std::string& error)
{
    // Collected in a local plan, so the caller's `plan` is untouched when a name or value is
    // refused. The instance is not rolled back: a program selected below stays selected.
    RenderPlan p;
    p.sampleRate = sampleRate;
    p.blockSize = options.blockSize;
    p.doublePrecision = options.doublePrecision;
    if (options.program >= 0) {
        // Programs count from 0, so with 8 programs the highest accepted number is 7. A negative
        // number means none was asked for and leaves the current program in place.
        if (options.program >= instance.numPrograms()) {
            error = "the plug-in has " + std::to_string(instance.numPrograms()) + " programs; there is no program " +
                    std::to_string(options.program);
            return false;
        }
        p.program = options.program;
        // Texts are converted in the program they will be set in.
        instance.dispatch(vst::kEffectSetProgram, 0, p.program);
    }
    for (const ParamSetting& setting : options.params) {
        int index = 0;
        double value = 0.0;
        if (!resolveIndex(instance, setting.name, index, error) ||
            !resolveValue(instance, index, setting.value, value, error))
            return false;
        p.params.emplace_back(index, value);
    }
    for (const ParamRamp& ramp : options.ramps) {
        ResolvedRamp r;
        if (!resolveIndex(instance, ramp.name, r.index, error) ||
            !resolveValue(instance, r.index, ramp.from, r.from, error) ||
            !resolveValue(instance, r.index, ramp.to, r.to, error))
            return false;
        p.ramps.push_back(r);
    }
    plan = p;
    return true;
}

bool prepareInstance(CPluginInstance& instance, const RenderPlan& plan, bool withParams, std::string& error)
{
    // Both the function pointer and the flag are required. This and the output check come before
    // any setting, so a refusal here leaves the instance as it was.
    if (!instance.effect()->processReplacing || !instance.hasFlag(vst::kEffectFlagCanReplacing)) {
        error = "the plug-in cannot process replacing";
        return false;
    }
    if (instance.numOutputs() < 1) {
        error = "the plug-in has no outputs";
        return false;
    }
    // Rate, block size and precision come before the resume at the end, so processing starts with
    // them in force.
    instance.setSampleRate(plan.sampleRate);
    instance.setBlockSize(plan.blockSize);
    if (!instance.setDoublePrecision(plan.doublePrecision, error))
        return false;
    if (withParams) {
        // The program goes first, since selecting one brings in its own parameter values and would
        // override those set before it.
        if (plan.program >= 0)
            instance.dispatch(vst::kEffectSetProgram, 0, plan.program);
        for (const auto& param : plan.params)
            instance.setParameter(param.first, float(param.second));
    }
    instance.resume();
    return true;
}

bool renderAudio(CPluginInstance& instance, const RenderPlan& plan, const AudioData& input, AudioData& output,
                 std::string& error)
{
    if (!instance.resumed()) {
        error = "the instance is not resumed";
        return false;
    }
    if (plan.doublePrecision)
        runBlocks<double>(instance, plan, input, output);
    else
        runBlocks<float>(instance, plan, input, output);
    return true;
}

}  // namespace host
}  // namespace zem
