/*
 * Runs the processing actions the options ask for, in the order output, click, chunks, all from
 * one loaded or generated input. runProcessing stops at the first action that does not return
 * kExitOk. startPlanned is the opening step for an action: it starts a session, then resolves the
 * plan against the new instance.
 */
#include "Actions.h"
#include "TestSignal.h"

#include <algorithm>

namespace zem {
namespace host {

namespace {

// The input: the file, or the test tone with the plug-in's input count.
bool loadInput(const HostOptions& options, int pluginInputs, WavContent& input, std::string& error)
{
    if (!options.inputPath.empty()) {
        if (!readWavFile(options.inputPath, input, error))
            return false;
        // A rate given on the command line relabels the file (no resampling).
        if (options.sampleRate > 0.0)
            input.audio.sampleRate = options.sampleRate;
    } else {
        const double rate = options.sampleRate > 0.0 ? options.sampleRate : 44100.0;
        // A plug-in without inputs still gets a tone of one channel. An explicit channel count
        // wins over the plug-in's own.
        const int channels = options.channels > 0 ? options.channels : std::max(pluginInputs, 1);
        input.format = SampleFormat::Float32;
        // Adding 0.5 before the cast rounds to the nearest frame: 0.1 s at 44100 Hz gives 4410
        // even if the product falls slightly short.
        input.audio = makeTestSignal(channels, rate, size_t(options.seconds * rate + 0.5));
    }
    if (options.formatGiven)
        input.format = options.format;
    return true;
}

}  // namespace

bool startPlanned(const CPluginModule& module, const HostOptions& options, double rate, Session& session,
                  RenderPlan& plan, std::string& error)
{
    return startSession(module, options, session, error) &&
           resolvePlan(*session.instance, options, rate, plan, error);
}

int runProcessing(const CPluginModule& module, const HostOptions& options, std::ostream& out,
                  std::string& error)
{
    int inputs = 0;
    // The probe session lives only in this block, so it is gone before runOutput starts its own.
    // With a file or a given channel count no probe is needed and `inputs` stays unused.
    if (options.inputPath.empty() && options.channels == 0) {
        // The tone gets the plug-in's own input count.
        Session probe;
        if (!startSession(module, options, probe, error))
            return kExitFailure;
        inputs = probe.instance->numInputs();
    }
    WavContent input;
    if (!loadInput(options, inputs, input, error))
        return kExitFailure;
    int code = kExitOk;
    if (!options.outputPath.empty())
        code = runOutput(module, options, input, out, error);
    if (code == kExitOk && options.click)
        code = runClick(module, options, input.audio.sampleRate, out, error);
    if (code == kExitOk && (options.chunkCheck || !options.chunkPath.empty()))
        code = runChunks(module, options, input, out, error);
    return code;
}

}  // namespace host
}  // namespace zem
