/*
 * Renders the input through a plug-in session, writes the result as a WAV file and prints a short
 * report to `out`. The session and plan filled by startPlanned serve every later step, and the
 * report reads the same instance once the file is written.
 */
#include "Actions.h"
#include "TextUtil.h"

namespace zem {
namespace host {

int runOutput(const CPluginModule& module, const HostOptions& options, const WavContent& input,
              std::ostream& out, std::string& error)
{
    Session session;
    RenderPlan plan;
    WavContent output;
    output.format = input.format;
    // The order matters: renderAudio refuses an instance that prepareInstance has not resumed. The
    // || chain stops at the first step that fails, so no file is written after a failed render.
    if (!startPlanned(module, options, input.audio.sampleRate, session, plan, error) ||
        !prepareInstance(*session.instance, plan, true, error) ||
        !renderAudio(*session.instance, plan, input.audio, output.audio, error) ||
        !writeWavFile(options.outputPath, output, error))
        return kExitFailure;
    // Only surplus input channels get a note. Missing ones pass without a word, since the render
    // feeds silence to those plug-in inputs.
    if (input.audio.channels.size() > size_t(session.instance->numInputs()))
        out << "note: the input has " << counted(int64_t(input.audio.channels.size()), "channel")
            << ", the plug-in takes "
            << session.instance->numInputs() << "\n";
    out << "output: " << options.outputPath << " (" << counted(int64_t(output.audio.channels.size()), "channel")
        << ", " << counted(int64_t(output.audio.frames()), "frame") << " at " << formatNumber(output.audio.sampleRate) << " Hz, "
        << sampleFormatName(output.format) << ", " << (plan.doublePrecision ? "64" : "32") << "-bit processing, block "
        << plan.blockSize << ")\n";
    out << "latency: " << counted(session.instance->initialDelay(), "sample") << " reported\n";
    printHostCalls(session, out);
    // As a host does after ioChanged: the new latency comes with the next resume.
    if (session.host->count(vst::kHostIOChanged) > 0) {
        session.instance->suspend();
        session.instance->resume();
        out << "latency after the change: " << counted(session.instance->initialDelay(), "sample")
            << " at the next resume\n";
    }
    return kExitOk;
}

}  // namespace host
}  // namespace zem
