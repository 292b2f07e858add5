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
// The ring-buffer floor delays by this many samples: the plug-in's own
// latency at its default settings.
constexpr int kFloorDelay = 10000;
// Targets, as the ratio to the ring-buffer floor of a steady row, by block.
struct Target {
    int block;
    double ratio;
};
constexpr Target kTargets[] = {{32, 12.0}, {512, 6.0}, {4096, 4.0}};
// An automated delay may cost this much more than steady; a held bypass no more.
constexpr double kAutomatedOverSteady = 1.5;
constexpr double kBypassedOverSteady = 1.0;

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
// Against a second plug-in, more rounds: a difference of a few percent
// between the two stands out of the spread only over that many.
constexpr int kAgainstRounds = 21;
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

// The plain delay the floor measures: per channel and block one memcpy of
// the block into a ring and one of the delayed block out (two where the
// ring wraps).
template <typename Sample>
struct RingDelay {
    std::vector<std::vector<Sample>> rings;
    size_t size;
    size_t write = 0;

    RingDelay(int channels, int block) : rings(size_t(channels), std::vector<Sample>(size_t(kFloorDelay + block))),
                                         size(size_t(kFloorDelay + block)) {}

    static void copyIn(Sample* ring, size_t size, size_t at, const Sample* from, size_t n)
    {
        const size_t first = n < size - at ? n : size - at;
        std::memcpy(ring + at, from, first * sizeof(Sample));
        if (first < n)
            std::memcpy(ring, from + first, (n - first) * sizeof(Sample));
    }
    static void copyOut(const Sample* ring, size_t size, size_t at, Sample* to, size_t n)
    {
        const size_t first = n < size - at ? n : size - at;
        std::memcpy(to, ring + at, first * sizeof(Sample));
        if (first < n)
            std::memcpy(to + first, ring, (n - first) * sizeof(Sample));
    }
    void run(Sample* const* in, Sample* const* out, size_t n)
    {
        // The ring holds the delay and one block: the delayed block starts
        // right after the one just written.
        const size_t read = (write + n) % size;
        for (size_t c = 0; c < rings.size(); ++c) {
            copyIn(rings[c].data(), size, write, in[c], n);
            copyOut(rings[c].data(), size, read, out[c], n);
        }
        write = read;
    }
};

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

// What a row measures.
enum class Mode { steady, bypassed, automated };

struct Row {
    int channels;
    int block;
    Mode mode;
    std::string what;         // the row's name
    double msPerSecond;       // process call
    double copyMsPerSecond;   // memcpy of the block's input to its output
    double copyRatio;         // the median of the rounds' call / memcpy ratios
    double ringMsPerSecond;   // the ring-buffer delay
    double ringRatio;         // the median of the rounds' call / ring ratios
    double otherRatio;        // the median of the rounds' call / other plug-in's call ratios; 0: none
};

// A parameter the rows automate; a switch (a parameter named "Bypass")
// flips every block, others step through 16 values in an order that puts
// neighbours far apart, so a stepped parameter (a digit) also changes on
// every block instead of being set again to the value it holds.
struct Automation {
    int index;
    std::string name;
    bool isSwitch;
    int otherIndex;  // the same parameter of the plug-in compared against
};

template <typename Sample>
bool benchRows(CPluginInstance& plugin, CPluginInstance* other, int channels, const std::vector<Automation>& automated,
               int bypass, int otherBypass, bool smoke, std::vector<Row>& rows, std::string& error)
{
    for (int block : {32, 512, 4096}) {
        for (CPluginInstance* p : {&plugin, other}) {
            if (!p)
                continue;
            if (p->resumed())
                p->suspend();
            p->setBlockSize(block);
            p->resume();
        }
        BenchBuffers<Sample> buffers(plugin.numInputs(), plugin.numOutputs(), block);
        RingDelay<Sample> ring(channels, block);
        struct Plan {
            Mode mode;
            const Automation* automation;
        };
        std::vector<Plan> plans = {{Mode::steady, nullptr}};
        if (bypass >= 0)
            plans.push_back({Mode::bypassed, nullptr});
        for (const Automation& a : automated)
            plans.push_back({Mode::automated, &a});
        for (const Plan& plan : plans) {
            const Automation* a = plan.automation;
            // Both plug-ins take the same input and the same automation.
            auto call = [&](CPluginInstance& p, int param, long k) {
                if (a)
                    p.setParameter(param, a->isSwitch ? float(k & 1) : float(0.25 + 0.5 * double(k * 7 % 16) / 15.0));
                if constexpr (std::is_same<Sample, double>::value)
                    p.processDouble(buffers.inPtr.data(), buffers.outPtr.data(), block);
                else
                    p.process(buffers.inPtr.data(), buffers.outPtr.data(), block);
            };
            auto callMain = [&](long k) { call(plugin, a ? a->index : -1, k); };
            auto callOther = [&](long k) { call(*other, a ? a->otherIndex : -1, k); };
            auto copy = [&](long) {
                for (int c = 0; c < channels; ++c)
                    std::memcpy(buffers.outPtr[size_t(c)], buffers.inPtr[size_t(c)], sizeof(Sample) * size_t(block));
                // Every copy happens, even the same one again.
                asm volatile("" ::: "memory");
            };
            auto delay = [&](long) {
                ring.run(buffers.inPtr.data(), buffers.outPtr.data(), size_t(block));
                asm volatile("" ::: "memory");
            };
            if (bypass >= 0) {
                // Engaged or released, and settled past its fade, before timing.
                plugin.setParameter(bypass, plan.mode == Mode::bypassed ? 1.0f : 0.0f);
                if (other)
                    other->setParameter(otherBypass, plan.mode == Mode::bypassed ? 1.0f : 0.0f);
                for (int settle = 0; settle * block < 8192; ++settle) {
                    callMain(0);
                    if (other)
                        callOther(0);
                }
            }
            long k = 0, otherK = 0, copies = 0, delays = 0;
            const long steps = smoke ? 4 : stepsPerRound(callMain, 64, k);
            const long otherSteps = !other ? 0 : smoke ? 4 : stepsPerRound(callOther, 64, otherK);
            const long copySteps = smoke ? 4 : stepsPerRound(copy, 64, copies);
            const long delaySteps = smoke ? 4 : stepsPerRound(delay, 64, delays);
            std::vector<double> callTimes, otherTimes, copyTimes, delayTimes, copyRatios, delayRatios, otherRatios;
            for (int round = 0; round < (smoke ? 1 : other ? kAgainstRounds : kRounds); ++round) {
                // The two plug-ins swap places every round, so neither
                // always follows the same work.
                for (int turn = 0; turn < (other ? 2 : 1); ++turn) {
                    const bool ofOther = other && (round + turn) % 2 == 1;
                    if (ofOther)
                        otherTimes.push_back(timeRound(callOther, otherSteps, otherK));
                    else
                        callTimes.push_back(timeRound(callMain, steps, k));
                    if (!buffers.finite()) {
                        error = std::string(ofOther ? "the compared plug-in's" : "the plug-in's") +
                                " output is not finite (" + counted(channels, "channel") + ", block " +
                                std::to_string(block) + ")";
                        return false;
                    }
                }
                if (other && otherTimes.back() > 0.0)
                    otherRatios.push_back(callTimes.back() / otherTimes.back());
                copyTimes.push_back(timeRound(copy, copySteps, copies));
                delayTimes.push_back(timeRound(delay, delaySteps, delays));
                if (copyTimes.back() > 0.0)
                    copyRatios.push_back(callTimes.back() / copyTimes.back());
                if (delayTimes.back() > 0.0)
                    delayRatios.push_back(callTimes.back() / delayTimes.back());
            }
            const double audioPerBlock = double(block) / kBenchRate;
            const std::string what = plan.mode == Mode::steady     ? "steady"
                                     : plan.mode == Mode::bypassed ? "bypassed"
                                                                   : a->name + " automated";
            rows.push_back({channels, block, plan.mode, what, 1000.0 * median(callTimes) / audioPerBlock,
                            1000.0 * median(copyTimes) / audioPerBlock, copyRatios.empty() ? 0.0 : median(copyRatios),
                            1000.0 * median(delayTimes) / audioPerBlock,
                            delayRatios.empty() ? 0.0 : median(delayRatios),
                            otherRatios.empty() ? 0.0 : median(otherRatios)});
        }
        if (bypass >= 0)
            plugin.setParameter(bypass, 0.0f);
        if (other && otherBypass >= 0)
            other->setParameter(otherBypass, 0.0f);
    }
    return true;
}

const Row* findRow(const std::vector<Row>& rows, int channels, int block, Mode mode)
{
    for (const Row& r : rows)
        if (r.channels == channels && r.block == block && r.mode == mode)
            return &r;
    return nullptr;
}

std::string ratioText(double ratio)
{
    return formatNumber(std::round(ratio * 10.0) / 10.0) + "x";
}

}  // namespace

int runBench(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error)
{
    // A second module of its own, even of the same build, as its path differs.
    CPluginModule otherModule;
    if (!options.benchAgainst.empty() && !otherModule.load(options.benchAgainst, error)) {
        error = "--bench-against: " + error;
        return kExitFailure;
    }
    std::vector<Row> rows;
    std::vector<std::string> automatedNames;
    bool anyBypass = false;
    for (int channels : {1, 2, 8}) {
        Session session, otherSession;
        if (!startSession(module, options, session, error))
            return kExitFailure;
        CPluginInstance& plugin = *session.instance;
        if (!plugin.effect()->processReplacing || plugin.numOutputs() < 1) {
            error = "the plug-in cannot process replacing";
            return kExitFailure;
        }
        CPluginInstance* other = nullptr;
        if (!options.benchAgainst.empty()) {
            if (!startSession(otherModule, options, otherSession, error)) {
                error = "--bench-against: " + error;
                return kExitFailure;
            }
            other = otherSession.instance.get();
            if (!other->effect()->processReplacing) {
                error = "--bench-against: the plug-in cannot process replacing";
                return kExitFailure;
            }
        }
        int param = -1;
        if (plugin.numParams() > 0)
            param = options.benchParam.empty() ? 0 : plugin.findParameter(options.benchParam);
        if (param < 0) {
            error = options.benchParam.empty() ? "the plug-in has no parameter to automate"
                                               : "the plug-in has no parameter '" + options.benchParam + "'";
            return kExitFailure;
        }
        // A parameter named "Bypass" gets a row held engaged and a row of its own automated.
        int bypass = -1;
        for (int i = 0; i < plugin.numParams() && bypass < 0; ++i)
            if (plugin.paramName(i) == "Bypass")
                bypass = i;
        std::vector<Automation> automated = {{param, plugin.paramName(param), param == bypass, -1}};
        if (bypass >= 0 && bypass != param)
            automated.push_back({bypass, plugin.paramName(bypass), true, -1});
        // The plug-in compared against automates the parameters of the same names.
        int otherBypass = -1;
        if (other) {
            for (Automation& a : automated)
                if ((a.otherIndex = other->findParameter(a.name)) < 0) {
                    error = "--bench-against: the plug-in has no parameter '" + a.name + "'";
                    return kExitFailure;
                }
            if (bypass >= 0 && (otherBypass = other->findParameter("Bypass")) < 0) {
                error = "--bench-against: the plug-in has no parameter 'Bypass'";
                return kExitFailure;
            }
        }
        automatedNames.clear();
        for (const Automation& a : automated)
            automatedNames.push_back(a.name);
        anyBypass = bypass >= 0;
        if (plugin.numInputs() != channels && !plugin.setSpeakerArrangement(channels)) {
            out << "skipped " << counted(channels, "channel") << ": the plug-in takes " << plugin.numInputs() << "\n";
            continue;
        }
        if (other && other->numInputs() != channels && !other->setSpeakerArrangement(channels)) {
            out << "skipped " << counted(channels, "channel") << ": the plug-in compared against takes "
                << other->numInputs() << "\n";
            continue;
        }
        // Both process the same buffers.
        if (other && (other->numInputs() != plugin.numInputs() || other->numOutputs() != plugin.numOutputs())) {
            error = "--bench-against: the plug-in has " + std::to_string(other->numInputs()) + " in, " +
                    std::to_string(other->numOutputs()) + " out, not " + std::to_string(plugin.numInputs()) +
                    " in, " + std::to_string(plugin.numOutputs()) + " out";
            return kExitFailure;
        }
        for (CPluginInstance* p : {&plugin, other}) {
            if (!p)
                continue;
            p->setSampleRate(kBenchRate);
            if (!p->setDoublePrecision(options.doublePrecision, error))
                return kExitFailure;
        }
        const bool ok = options.doublePrecision ? benchRows<double>(plugin, other, channels, automated, bypass,
                                                                    otherBypass, options.smoke, rows, error)
                                                : benchRows<float>(plugin, other, channels, automated, bypass,
                                                                   otherBypass, options.smoke, rows, error);
        if (!ok)
            return kExitFailure;
    }
    if (rows.empty()) {
        error = "no benchmark row could run";
        return kExitFailure;
    }
    out << "benchmark: the process call through the VST interface at 44100 Hz, "
        << (options.doublePrecision ? "64" : "32") << "-bit; automated rows set '" << automatedNames[0] << "'";
    for (size_t i = 1; i < automatedNames.size(); ++i)
        out << " or '" << automatedNames[i] << "'";
    out << " every block" << (anyBypass ? "; bypassed: \"Bypass\" held on" : "") << "\n";
    out << "floors: memcpy of the block's input to its output; ring: a plain delay of " << kFloorDelay
        << " samples (a memcpy of the block into a ring and one of the delayed block out, per channel)\n";
    const bool against = !options.benchAgainst.empty();
    if (against)
        out << "against: " << options.benchAgainst
            << ", set up alike and timed in turns (the two swap places every round); vs other: this call / its\n";
    if (!options.smoke)
        out << "each figure: the median of " << (against ? kAgainstRounds : kRounds)
            << (against ? " rounds, the two calls and the floors taking turns"
                        : " rounds, the call and the floors taking turns")
            << "; ratios: the medians of the rounds' ratios\n";
    out << "channels  block  mode                 ms per audio s  real-time x  memcpy ms/s   ratio  ring ms/s   ratio"
        << (against ? "  vs other" : "") << "\n";
    for (const Row& r : rows) {
        char line[200];
        std::snprintf(line, sizeof line, "%8d  %5d  %-19s  %14.4f  %11.1f  %11.5f  %6.1f  %9.5f  %6.1f", r.channels,
                      r.block, r.what.c_str(), r.msPerSecond, r.msPerSecond > 0.0 ? 1000.0 / r.msPerSecond : 0.0,
                      r.copyMsPerSecond, r.copyRatio, r.ringMsPerSecond, r.ringRatio);
        out << line;
        if (against) {
            std::snprintf(line, sizeof line, "  %8.3f", r.otherRatio);
            out << line;
        }
        out << "\n";
    }
    // The range of the rows' ratios to the other plug-in, per block.
    std::string againstSummary;
    if (against) {
        againstSummary = "vs other, the range of the rows by block:";
        for (int block : {32, 512, 4096}) {
            double lo = 0.0, hi = 0.0;
            for (const Row& r : rows)
                if (r.block == block) {
                    lo = lo == 0.0 ? r.otherRatio : std::min(lo, r.otherRatio);
                    hi = std::max(hi, r.otherRatio);
                }
            char range[80];
            std::snprintf(range, sizeof range, "%s %d frames %.3f to %.3f", block == 32 ? "" : ",", block, lo, hi);
            againstSummary += range;
        }
        againstSummary += "\n";
    }
    if (options.smoke) {
        out << againstSummary;
        out << "smoke run: " << counted(int64_t(rows.size()), "row") << " measured, outputs finite\n";
        return kExitOk;
    }
    // Verdicts: steady rows against the ring floor; the first automated
    // parameter's rows and the bypassed rows against steady, each through
    // its ring ratio (measured side by side, so a busy machine cancels).
    for (const Target& t : kTargets) {
        std::string line;
        bool pass = true;
        for (int channels : {1, 2, 8}) {
            const Row* steady = findRow(rows, channels, t.block, Mode::steady);
            if (!steady)
                continue;
            pass = pass && steady->ringRatio <= t.ratio;
            line += std::string(line.empty() ? "" : ", ") + std::to_string(channels) + " ch " +
                    ratioText(steady->ringRatio);
            for (const Row& r : rows)
                if (r.channels == channels && r.block == t.block && r.mode == Mode::automated &&
                    r.what == automatedNames[0] + " automated" && steady->ringRatio > 0.0) {
                    const double over = r.ringRatio / steady->ringRatio;
                    pass = pass && over <= kAutomatedOverSteady;
                    line += " (automated " + ratioText(over) + " steady)";
                }
            if (const Row* held = findRow(rows, channels, t.block, Mode::bypassed)) {
                const double over = steady->ringRatio > 0.0 ? held->ringRatio / steady->ringRatio : 0.0;
                pass = pass && over <= kBypassedOverSteady;
                line += " (bypassed " + ratioText(over) + " steady)";
            }
        }
        out << "target: " << t.block << " frames within " << formatNumber(t.ratio) << "x of the ring: " << line
            << (pass ? " PASS" : " FAIL") << "\n";
    }
    out << againstSummary;
    return kExitOk;
}

}  // namespace host
}  // namespace zem
