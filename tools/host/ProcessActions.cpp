#include "Actions.h"
#include "ClickDelay.h"
#include "Render.h"
#include "TestSignal.h"
#include "TextUtil.h"

#include <algorithm>
#include <cstdio>

namespace zem {
namespace host {

namespace {

// Where the click goes: past the first blocks, so a plug-in's start-up does
// not mask it.
constexpr size_t kClickAt = 1024;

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
        const int channels = options.channels > 0 ? options.channels : std::max(pluginInputs, 1);
        input.format = SampleFormat::Float32;
        input.audio = makeTestSignal(channels, rate, size_t(options.seconds * rate + 0.5));
    }
    if (options.formatGiven)
        input.format = options.format;
    return true;
}

// Starts an instance and turns the options into a plan on it.
bool startPlanned(const CPluginModule& module, const HostOptions& options, double rate, Session& session,
                  RenderPlan& plan, std::string& error)
{
    return startSession(module, options, session, error) &&
           resolvePlan(*session.instance, options, rate, plan, error);
}

int writeOutput(const CPluginModule& module, const HostOptions& options, const WavContent& input,
                std::ostream& out, std::string& error)
{
    Session session;
    RenderPlan plan;
    WavContent output;
    output.format = input.format;
    if (!startPlanned(module, options, input.audio.sampleRate, session, plan, error) ||
        !prepareInstance(*session.instance, plan, true, error) ||
        !renderAudio(*session.instance, plan, input.audio, output.audio, error) ||
        !writeWavFile(options.outputPath, output, error))
        return kExitFailure;
    if (input.audio.channels.size() > size_t(session.instance->numInputs()))
        out << "note: the input has " << input.audio.channels.size() << " channels, the plug-in takes "
            << session.instance->numInputs() << "\n";
    out << "output: " << options.outputPath << " (" << output.audio.channels.size() << " channels, "
        << output.audio.frames() << " frames at " << formatNumber(output.audio.sampleRate) << " Hz, "
        << sampleFormatName(output.format) << ", " << (plan.doublePrecision ? "64" : "32") << "-bit processing, block "
        << plan.blockSize << ")\n";
    out << "latency: " << session.instance->initialDelay() << " samples reported\n";
    printHostCalls(session, out);
    // As a host does after ioChanged: the new latency comes with the next resume.
    if (session.host->count(vst::kHostIOChanged) > 0) {
        session.instance->suspend();
        session.instance->resume();
        out << "latency after the change: " << session.instance->initialDelay() << " samples at the next resume\n";
    }
    return kExitOk;
}

int measureClick(const CPluginModule& module, const HostOptions& options, double rate, std::ostream& out,
                 std::string& error)
{
    Session session;
    RenderPlan plan;
    if (!startPlanned(module, options, rate, session, plan, error) ||
        !prepareInstance(*session.instance, plan, true, error))
        return kExitFailure;
    CPluginInstance& plugin = *session.instance;
    const int latency = plugin.initialDelay();
    // Room for the reported latency and as much again, so a plug-in that
    // delays more than it says still shows its click.
    const size_t reach = size_t(std::max(latency, 0)) * 2 + 8192;
    const AudioData click = makeClickSignal(std::max(plugin.numInputs(), 1), rate,
                                            kClickAt + reach + size_t(plan.blockSize), kClickAt);
    AudioData output;
    if (!renderAudio(plugin, plan, click, output, error))
        return kExitFailure;
    std::vector<ClickDelay> delays;
    for (const auto& channel : output.channels)
        delays.push_back(measureClickDelay(channel, kClickAt));
    bool same = true;
    for (const ClickDelay& d : delays)
        same = same && d.found == delays[0].found && d.delay == delays[0].delay;
    std::string measured;
    if (same && !delays[0].found) {
        measured = "none (the output is silent)";
    } else if (same) {
        measured = std::to_string(delays[0].delay) + " samples on all " + std::to_string(delays.size()) + " outputs";
    } else {
        for (size_t c = 0; c < delays.size(); ++c)
            measured += std::string(c ? ", " : "") + "out " + std::to_string(c + 1) + ": " +
                        (delays[c].found ? std::to_string(delays[c].delay) : std::string("none"));
    }
    const bool agree = same && delays[0].found && delays[0].delay == latency;
    out << "click delay: " << measured << "\n";
    out << "reported latency: " << latency << " samples; " << (agree ? "they agree" : "they differ") << "\n";
    printHostCalls(session, out);
    return kExitOk;
}

// Outputs of two runs, sample for sample; the first difference in `where`.
bool sameOutput(const AudioData& a, const AudioData& b, std::string& where)
{
    if (a.channels.size() != b.channels.size() || a.frames() != b.frames()) {
        where = "the outputs differ in size";
        return false;
    }
    for (size_t c = 0; c < a.channels.size(); ++c) {
        for (size_t f = 0; f < a.frames(); ++f) {
            const double x = a.channels[c][f], y = b.channels[c][f];
            if (x != y && !(x != x && y != y)) {
                char text[160];
                std::snprintf(text, sizeof text, "output %zu, frame %zu: %.9g before, %.9g after the restore", c + 1,
                              f, x, y);
                where = text;
                return false;
            }
        }
    }
    return true;
}

int chunkActions(const CPluginModule& module, const HostOptions& options, const WavContent& input,
                 std::ostream& out, std::string& error)
{
    const char* kind = options.programChunk ? "program" : "bank";
    Session first;
    RenderPlan plan;
    std::vector<uint8_t> chunk;
    if (!startPlanned(module, options, input.audio.sampleRate, first, plan, error) ||
        !prepareInstance(*first.instance, plan, true, error) ||
        !first.instance->getChunk(options.programChunk, chunk, error))
        return kExitFailure;
    if (!options.chunkPath.empty()) {
        if (!writeFileBytes(options.chunkPath, chunk, error))
            return kExitFailure;
        out << "chunk: " << kind << ", " << chunk.size() << " bytes written to " << options.chunkPath << "\n";
    }
    if (!options.chunkCheck)
        return kExitOk;
    Session second;
    AudioData before, after;
    if (!startSession(module, options, second, error) ||
        !second.instance->setChunk(options.programChunk, chunk, error) ||
        !prepareInstance(*second.instance, plan, false, error) ||
        !renderAudio(*first.instance, plan, input.audio, before, error) ||
        !renderAudio(*second.instance, plan, input.audio, after, error))
        return kExitFailure;
    std::string where;
    if (!sameOutput(before, after, where)) {
        error = std::string("chunk check: the ") + kind + " chunk of " + std::to_string(chunk.size()) +
                " bytes did not restore the sound: " + where;
        return kExitMismatch;
    }
    out << "chunk check: " << kind << " chunk of " << chunk.size()
        << " bytes restored into a fresh instance; outputs identical (" << before.channels.size() << " channels, "
        << before.frames() << " frames)\n";
    printHostCalls(second, out);
    return kExitOk;
}

}  // namespace

int runProcessing(const CPluginModule& module, const HostOptions& options, std::ostream& out,
                  std::string& error)
{
    int inputs = 0;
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
        code = writeOutput(module, options, input, out, error);
    if (code == kExitOk && options.click)
        code = measureClick(module, options, input.audio.sampleRate, out, error);
    if (code == kExitOk && (options.chunkCheck || !options.chunkPath.empty()))
        code = chunkActions(module, options, input, out, error);
    return code;
}

}  // namespace host
}  // namespace zem
