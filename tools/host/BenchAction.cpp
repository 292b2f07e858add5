#include "Actions.h"
#include "TextUtil.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zem {
namespace host {

namespace {

constexpr double kBenchRate = 44100.0;
// Target: at 512 frames and 2 channels the process call costs at most this
// many times a memcpy of the block's input and output.
constexpr double kTargetRatio = 25.0;

double now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(frequency.QuadPart);
}

struct Timing {
    double seconds = 0.0;  // wall time of the measured blocks
    long blocks = 0;
};

// Runs `step` until both minimums are met, after `warmup` untimed calls.
template <typename Step>
Timing timeBlocks(Step step, double minSeconds, long minBlocks, long warmup)
{
    for (long k = 0; k < warmup; ++k)
        step(k);
    Timing t;
    const double start = now();
    do {
        for (int k = 0; k < 16; ++k)
            step(t.blocks++);
        t.seconds = now() - start;
    } while (t.seconds < minSeconds || t.blocks < minBlocks);
    return t;
}

template <typename Sample>
struct BenchBuffers {
    std::vector<std::vector<Sample>> in, out;
    std::vector<Sample*> inPtr, outPtr;

    BenchBuffers(int inputs, int outputs, int frames)
    {
        in.assign(size_t(inputs), std::vector<Sample>(size_t(frames)));
        out.assign(size_t(outputs), std::vector<Sample>(size_t(frames)));
        for (size_t c = 0; c < in.size(); ++c) {
            for (int f = 0; f < frames; ++f)
                in[c][size_t(f)] = Sample(0.25 * std::sin(0.0627 * double(f) * double(c + 1)));
            inPtr.push_back(in[c].data());
        }
        for (auto& b : out)
            outPtr.push_back(b.data());
    }

    bool finite() const
    {
        for (const auto& b : out)
            for (Sample s : b)
                if (!std::isfinite(double(s)))
                    return false;
        return true;
    }
};

struct Row {
    int channels;
    int block;
    bool automated;
    double msPerSecond;  // process call
    double floorMsPerSecond;  // memcpy of the block's input and output
};

template <typename Sample>
bool benchRows(CPluginInstance& plugin, int channels, int param, bool smoke, std::vector<Row>& rows,
               std::string& error)
{
    const double minSeconds = smoke ? 0.0 : 0.3;
    const long minBlocks = smoke ? 4 : 64;
    for (int block : {32, 512, 4096}) {
        if (plugin.resumed())
            plugin.suspend();
        plugin.setBlockSize(block);
        plugin.resume();
        BenchBuffers<Sample> buffers(plugin.numInputs(), plugin.numOutputs(), block);
        for (bool automated : {false, true}) {
            auto step = [&](long k) {
                if (automated)
                    plugin.setParameter(param, float(0.25 + 0.5 * double(k % 16) / 15.0));
                if constexpr (std::is_same<Sample, double>::value)
                    plugin.processDouble(buffers.inPtr.data(), buffers.outPtr.data(), block);
                else
                    plugin.process(buffers.inPtr.data(), buffers.outPtr.data(), block);
            };
            const Timing t = timeBlocks(step, minSeconds, minBlocks, smoke ? 2 : 32);
            if (!buffers.finite()) {
                error = "the plug-in's output is not finite (" + std::to_string(channels) + " channels, block " +
                        std::to_string(block) + ")";
                return false;
            }
            auto copy = [&](long) {
                for (int c = 0; c < channels; ++c)
                    std::memcpy(buffers.outPtr[size_t(c)], buffers.inPtr[size_t(c)], sizeof(Sample) * size_t(block));
            };
            const Timing floor = timeBlocks(copy, minSeconds, minBlocks, smoke ? 2 : 32);
            const double audioPerBlock = double(block) / kBenchRate;
            rows.push_back({channels, block, automated, 1000.0 * t.seconds / (double(t.blocks) * audioPerBlock),
                            1000.0 * floor.seconds / (double(floor.blocks) * audioPerBlock)});
        }
    }
    return true;
}

}  // namespace

int runBench(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error)
{
    std::vector<Row> rows;
    std::string paramName;
    for (int channels : {2, 8}) {
        Session session;
        if (!startSession(module, options, session, error))
            return kExitFailure;
        CPluginInstance& plugin = *session.instance;
        if (!plugin.effect()->processReplacing || plugin.numOutputs() < 1) {
            error = "the plug-in cannot process replacing";
            return kExitFailure;
        }
        int param = -1;
        if (plugin.numParams() > 0)
            param = options.benchParam.empty() ? 0 : plugin.findParameter(options.benchParam);
        if (param < 0) {
            error = options.benchParam.empty() ? "the plug-in has no parameter to automate"
                                               : "the plug-in has no parameter '" + options.benchParam + "'";
            return kExitFailure;
        }
        paramName = plugin.paramName(param);
        if (plugin.numInputs() != channels && !plugin.setSpeakerArrangement(channels)) {
            out << "skipped " << channels << " channels: the plug-in takes " << plugin.numInputs() << "\n";
            continue;
        }
        plugin.setSampleRate(kBenchRate);
        if (!plugin.setDoublePrecision(options.doublePrecision, error))
            return kExitFailure;
        const bool ok = options.doublePrecision ? benchRows<double>(plugin, channels, param, options.smoke, rows, error)
                                                : benchRows<float>(plugin, channels, param, options.smoke, rows, error);
        if (!ok)
            return kExitFailure;
    }
    if (rows.empty()) {
        error = "no benchmark row could run";
        return kExitFailure;
    }
    out << "benchmark: the process call through the VST interface at 44100 Hz, "
        << (options.doublePrecision ? "64" : "32") << "-bit, automating '" << paramName << "' every block\n";
    out << "channels  block  mode       ms per audio s  real-time x  memcpy ms/s  ratio\n";
    std::string verdict;
    bool pass = true;
    for (const Row& r : rows) {
        const double ratio = r.floorMsPerSecond > 0.0 ? r.msPerSecond / r.floorMsPerSecond : 0.0;
        char line[160];
        std::snprintf(line, sizeof line, "%8d  %5d  %-9s  %14.4f  %11.1f  %11.5f  %6.1f\n", r.channels, r.block,
                      r.automated ? "automated" : "steady", r.msPerSecond,
                      r.msPerSecond > 0.0 ? 1000.0 / r.msPerSecond : 0.0, r.floorMsPerSecond, ratio);
        out << line;
        if (r.channels == 2 && r.block == 512) {
            const bool ok = ratio <= kTargetRatio;
            pass = pass && ok;
            verdict += std::string(verdict.empty() ? "" : ", ") + (r.automated ? "automated " : "steady ") +
                       formatNumber(std::round(ratio * 10.0) / 10.0) + "x";
        }
    }
    if (options.smoke) {
        out << "smoke run: " << rows.size() << " rows measured, outputs finite\n";
    } else if (!verdict.empty()) {
        out << "target: 2 channels, 512 frames within " << formatNumber(kTargetRatio) << "x of memcpy: " << verdict
            << (pass ? " PASS" : " FAIL") << "\n";
    }
    return kExitOk;
}

}  // namespace host
}  // namespace zem
