#include "Actions.h"
#include "TextUtil.h"

#include <windows.h>

#include <algorithm>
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

// Each row is measured in rounds, the process call and the floor taking
// turns, so that both see the same phases of a machine shared with other
// work; a row's figures are the medians of its rounds, its ratio the median
// of the rounds' ratios (a call round against the memcpy round after it).
// The clock is read only around a whole round, never inside it.
constexpr int kRounds = 9;
constexpr double kRoundSeconds = 0.05;

// Seconds per step of `count` steps of `step`; `k` numbers the steps.
template <typename Step>
double timeRound(Step& step, long count, long& k)
{
    const double start = now();
    for (long i = 0; i < count; ++i)
        step(k++);
    return (now() - start) / double(count);
}

// Steps per round: doubles a trial run (which also warms the caches) until it
// lasts a fifth of a round, then scales it to a whole one.
template <typename Step>
long stepsPerRound(Step& step, long minSteps, long& k)
{
    for (long n = 16;; n *= 2) {
        const double perStep = timeRound(step, n, k);
        if (perStep * double(n) >= kRoundSeconds / 5.0 || n >= (1L << 24)) {
            const long steps = perStep > 0.0 ? long(kRoundSeconds / perStep) : n;
            return steps > minSteps ? steps : minSteps;
        }
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    double ratio;             // the median of the rounds' call / memcpy ratios
};

template <typename Sample>
bool benchRows(CPluginInstance& plugin, int channels, int param, bool smoke, std::vector<Row>& rows,
               std::string& error)
{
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
            auto copy = [&](long) {
                for (int c = 0; c < channels; ++c)
                    std::memcpy(buffers.outPtr[size_t(c)], buffers.inPtr[size_t(c)], sizeof(Sample) * size_t(block));
                // Every copy happens, even the same one again.
                asm volatile("" ::: "memory");
            };
            long k = 0, copies = 0;
            const long steps = smoke ? 4 : stepsPerRound(step, 64, k);
            const long copySteps = smoke ? 4 : stepsPerRound(copy, 64, copies);
            std::vector<double> callTimes, copyTimes, ratios;
            for (int round = 0; round < (smoke ? 1 : kRounds); ++round) {
                callTimes.push_back(timeRound(step, steps, k));
                if (!buffers.finite()) {
                    error = "the plug-in's output is not finite (" + std::to_string(channels) + " channels, block " +
                            std::to_string(block) + ")";
                    return false;
                }
                copyTimes.push_back(timeRound(copy, copySteps, copies));
                if (copyTimes.back() > 0.0)
                    ratios.push_back(callTimes.back() / copyTimes.back());
            }
            const double audioPerBlock = double(block) / kBenchRate;
            rows.push_back({channels, block, automated, 1000.0 * median(callTimes) / audioPerBlock,
                            1000.0 * median(copyTimes) / audioPerBlock, ratios.empty() ? 0.0 : median(ratios)});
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
    if (!options.smoke)
        out << "each figure: the median of " << kRounds
            << " rounds, the call and the memcpy taking turns; ratio: the median of the rounds' ratios\n";
    out << "channels  block  mode       ms per audio s  real-time x  memcpy ms/s  ratio\n";
    std::string verdict;
    bool pass = true;
    for (const Row& r : rows) {
        const double ratio = r.ratio;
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
