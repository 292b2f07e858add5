/*
 * Sends one click through a prepared plug-in, finds where it comes out on each output channel, and
 * prints that next to the latency the plug-in reports. The delays are gathered for all channels
 * first, because the report is a single figure when they match and a list when they do not. A
 * disagreement is only printed; the exit code is still success.
 */
#include "Actions.h"
#include "ClickDelay.h"
#include "TestSignal.h"
#include "TextUtil.h"

#include <algorithm>

namespace zem {
namespace host {

namespace {

// Where the click goes: past the first blocks, so a plug-in's start-up does
// not mask it.
constexpr size_t kClickAt = 1024;

}  // namespace

int runClick(const CPluginModule& module, const HostOptions& options, double rate, std::ostream& out,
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
    // A plug-in without inputs still gets a signal of one channel. With a latency of 100 and
    // blocks of 512, reach is 8392 and the length 1024 + 8392 + 512 = 9928 frames.
    const AudioData click = makeClickSignal(std::max(plugin.numInputs(), 1), rate,
                                            kClickAt + reach + size_t(plan.blockSize), kClickAt);
    AudioData output;
    if (!renderAudio(plugin, plan, click, output, error))
        return kExitFailure;
    std::vector<ClickDelay> delays;
    for (const auto& channel : output.channels)
        delays.push_back(measureClickDelay(channel, kClickAt));
    bool same = true;
    // A silent channel has delay 0, so `found` is compared too: otherwise it would match a channel
    // whose click really came through without delay.
    for (const ClickDelay& d : delays)
        same = same && d.found == delays[0].found && d.delay == delays[0].delay;
    std::string measured;
    if (same && !delays[0].found) {
        measured = "none (the output is silent)";
    } else if (same) {
        measured = counted(delays[0].delay, "sample") +
                   (delays.size() == 1 ? std::string(" on its 1 output")
                                       : " on all " + counted(int64_t(delays.size()), "output"));
    } else {
        for (size_t c = 0; c < delays.size(); ++c)
            measured += std::string(c ? ", " : "") + "out " + std::to_string(c + 1) + ": " +
                        (delays[c].found ? std::to_string(delays[c].delay) : std::string("none"));
    }
    const bool agree = same && delays[0].found && delays[0].delay == latency;
    out << "click delay: " << measured << "\n";
    out << "reported latency: " << counted(latency, "sample") << "; " << (agree ? "they agree" : "they differ") << "\n";
    printHostCalls(session, out);
    return kExitOk;
}

}  // namespace host
}  // namespace zem
