// Audio through a multiband process end to end: node bands split by
// complementary linear-phase FIR crossovers (filter modules whose generator
// writes one convolution), summed where the graph mixes the band outputs,
// for every layout of crossovers and band counts of one to three, and
// across a band-count change in the middle of the stream.

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessMB.h"

#include "DefinitionTree.h"
#include "MultibandTestSupport.h"
#include "ProcessTestSupport.h"
#include "RandomSignal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr int kHalf = 127;        // a crossover has 2 x 127 + 1 taps, centred
constexpr int kPreHalf = 16;      // the pre-stage is a pure delay of 16 taps
constexpr int kConvLatency = 128;  // a convolution stage's own block of latency
const double kCrossovers[] = {1000.0, 6000.0};

// Windowed-sinc low-pass taps (Blackman window, unit gain at DC) of 2h + 1
// taps centred on tap h; a cut-off of 0 gives no taps, one at or above half
// the rate a unit tap at the centre.
std::vector<double> lowPassTaps(double cutoff, int h, double rate)
{
    std::vector<double> taps(size_t(2 * h + 1), 0.0);
    if (cutoff <= 0.0)
        return taps;
    if (cutoff >= 0.5 * rate) {
        taps[size_t(h)] = 1.0;
        return taps;
    }
    const double w = 2.0 * cutoff / rate;
    double sum = 0.0;
    for (int n = 0; n <= 2 * h; ++n) {
        const int m = n - h;
        const double sinc = m == 0 ? w : std::sin(kPi * w * m) / (kPi * m);
        const double x = 2.0 * kPi * n / (2.0 * h);
        taps[size_t(n)] = sinc * (0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x));
        sum += taps[size_t(n)];
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

// The pass band from "low" to "high" Hz as one convolution: the difference
// of two low-passes of "half" x 2 + 1 taps, so that the bands between
// adjacent edges add up to the centre tap alone (a delay of "half" samples).
class BandPassGen : public CAudioFilterGen {
public:
    [[nodiscard]] CErrorList* init() override
    {
        if (CErrorList* err = CObject::init())
            return err;
        low = getDoubleAttr("low", 0.0);
        high = getDoubleAttr("high", 0.0);
        half = getIntAttr("half", kHalf);
        return nullptr;
    }
    void generate(CAudioFilterDesc& desc, double sampleRate, const double*, int32_t) override
    {
        desc.clear();
        desc.latency = half;
        CAudioFilterKernelDesc* d = desc.addKernel();
        d->kind = 21;
        d->gain = 1.0;
        const std::vector<double> upper = lowPassTaps(high, half, sampleRate);
        const std::vector<double> lower = lowPassTaps(low, half, sampleRate);
        for (size_t i = 0; i < upper.size(); ++i)
            d->a.append(upper[i] - lower[i]);
    }

private:
    double low = 0.0;
    double high = 0.0;
    int half = kHalf;
};

enum class Layout { Parallel, Cascade, CascadeWithPre };

const char* layoutName(Layout layout)
{
    return layout == Layout::Parallel ? "parallel low-passes"
           : layout == Layout::Cascade ? "high-pass cascade"
                                       : "high-pass cascade with pre-stage";
}

// The stages on the longest path from the input to a band's output.
struct Path {
    int pre;
    int crossovers;
};

Path longestPath(Layout layout, int bands)
{
    switch (layout) {
    case Layout::Parallel:
        return {0, bands > 1 ? 1 : 0};
    case Layout::Cascade:
        return {0, bands - 1};
    case Layout::CascadeWithPre:
        return {bands, bands - 1};
    }
    return {0, 0};
}

// The delay the graph must report: each stage delays by its centre tap and
// its convolution's block; every band is lined up to the longest path, and
// the sum is then the input, delayed.
int expectedLatency(Layout layout, int bands)
{
    const Path p = longestPath(layout, bands);
    return p.pre * (kPreHalf + kConvLatency) + p.crossovers * (kHalf + kConvLatency);
}

// The taps of the longest path: how far back a band's output reaches.
int pathTaps(Layout layout, int bands)
{
    const Path p = longestPath(layout, bands);
    return p.pre * (2 * kPreHalf + 1) + p.crossovers * (2 * kHalf + 1);
}

// The band a sine of this frequency belongs to among `bands` bands.
int bandOf(double hz, int bands)
{
    int k = 0;
    while (k < bands - 1 && kCrossovers[k] < hz)
        ++k;
    return k;
}

// A second channel carries the input scaled by this.
constexpr double kSecondGain = -0.5;

struct Capture {
    std::vector<double> out;                 // what the sink's mixed input received
    std::vector<double> second;              // the same for the second channel
    std::vector<std::vector<double>> bands;  // what each band process handed on
    int latency = -1;                        // the sink's input latency at the end
};

class MultibandAudio : public ProcessFixture {
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerTestClass("test:fltgen-band", objectFactory<BandPassGen>, CObject::initClassInfo);
        const double top = kRate;  // at or above half the rate: everything
        const double f0 = kCrossovers[0];
        const double f1 = kCrossovers[1];
        // Parallel layouts: band k reads index k of its own band-pass set.
        filter("bands2", {{0, f0, kHalf}, {f0, top, kHalf}});
        filter("bands3", {{0, f0, kHalf}, {f0, f1, kHalf}, {f1, top, kHalf}});
        // Cascades: the crossover of band k at the k-th frequency.
        filter("lp", {{0, f0, kHalf}, {0, f1, kHalf}});
        filter("hp", {{f0, top, kHalf}, {f1, top, kHalf}});
        filter("pre", {{0, top, kPreHalf}});
        ASSERT_EQ(tree.error, "");
    }
    void TearDown() override
    {
        dispose();
        if (instance) {
            engine = ownEngine;
            instance.reset();
        }
        ProcessFixture::TearDown();
    }

    // Deletes the multiband process, then what it was linked to.
    void dispose()
    {
        if (process)
            process->unlink();
        delete process;
        process = nullptr;
        probes.clear();
        sink.reset();
    }

    // From here on the processes are made in a new instance (its clock at 0)
    // whose collector holds "plugin.mb.count" and "plugin.mb.freq": changes
    // reach the multiband process as time-stamped events, as edits do. The
    // processes of a previous instance must be gone.
    void useCollector()
    {
        productSharedRoot();
        if (!instance)
            ownEngine = engine;
        instance = std::make_unique<SliceDriver>(1);
        ASSERT_EQ(instance->getError(), "");
        instance->env->prepared = true;
        engine = instance->engine;
        context = instance->context;
        countParam = defineParam(instance->collector, "plugin.mb.count", "count");
        freqParam = defineParam(instance->collector, "plugin.mb.freq", "freq");
    }
    // Sets the count and frequencies; bound processes receive them as events
    // stamped `time`.
    void changeBands(int bands, double time)
    {
        editParam(countParam, {double(bands)});
        editParam(freqParam, {kCrossovers[0], kCrossovers[1]});
        instance->collector->commitPendingChanges(time);
    }

    // A filter definition on a generator array of these pass bands
    // ({low, high, half}); stage 0 of the instance with element k runs item k.
    void filter(const char* name, const std::vector<std::vector<double>>& passBands)
    {
        const std::string arrayName = std::string(name) + "-gens";
        CObject* array = tree.add(tree.root, "audio:fltgen-array", arrayName.c_str(), {});
        std::string indices;
        for (size_t i = 0; i < passBands.size(); ++i) {
            const std::string gen = "g" + std::to_string(i);
            const std::string low = std::to_string(passBands[i][0]);
            const std::string high = std::to_string(passBands[i][1]);
            const std::string half = std::to_string(int(passBands[i][2]));
            tree.finish(tree.add(array, "test:fltgen-band", gen.c_str(),
                                 {{"low", low.c_str()}, {"high", high.c_str()}, {"half", half.c_str()}}));
            const std::string item = "item" + std::to_string(i);
            const std::string path = "^" + gen;
            const std::string index = std::to_string(i);
            tree.finish(tree.add(array, "audio:fltgen-array-item", item.c_str(),
                                 {{"index", index.c_str()}, {"fltgen", path.c_str()}}));
            indices += (i ? "," : "") + index;
        }
        EXPECT_EQ(tree.finish(array), "");
        const std::string arrayPath = str(array->getFullName());
        auto* def = tree.add<CAudioProcessDefBase>(tree.root, "audio:modFilter", name,
                                                   {{"gen-array", arrayPath.c_str()},
                                                    {"xfade-length", "0.015"},
                                                    {"is-smooth-update", "false"},
                                                    {"use-gain-always", "false"}});
        tree.add(def, "audio:param-alloc", "a0", {{"param-name", "count"}, {"index", "0"}});
        tree.add(def, "audio:param-alloc", "a1", {{"param-name", "index"}, {"index", "1"}});
        tree.add(def, "audio:param", "index",
                 {{"name", "index"}, {"element-size", "1"}, {"is-global", "false"}, {"is-storable", "false"},
                  {"converter", "real"}, {"min-values", "-10"}, {"max-values", "10"}, {"def-values", indices.c_str()}});
        EXPECT_EQ(tree.finish(def), "");
    }

    // A multiband node process of this layout, its count and crossover
    // frequencies set for `bands` bands, linked to a sink and fed on port 0
    // with one or two channels. The parallel layout's band-pass set is made
    // for `split` bands.
    CAudioProcessMB* make(Layout layout, int bands, int split = 0, int channelCount = 1)
    {
        const std::string defName = "mb" + std::to_string(++made);
        const int set = split ? split : bands;
        const char* lp = layout != Layout::Parallel ? "^lp" : set == 3 ? "^bands3" : "^bands2";
        auto* def = tree.add<CAudioProcessDefBase>(
            tree.root, "audio:modNode", defName.c_str(),
            {{"is-multiband", "1"},
             {"multiband-freq-param", "freq"},
             {"multiband-count-param", "count"},
             {"multiband-lp", lp},
             {"multiband-hp", layout != Layout::Parallel ? "^hp" : ""},
             {"multiband-pre", layout == Layout::CascadeWithPre ? "^pre" : ""}});
        EXPECT_EQ(tree.finish(def), "");
        context.engine = engine;
        EXPECT_EQ(takeChain(def->instantiate(&process, &name, &context, 0.0, 0, 0, false, false, false)), "");
        auto* mb = dynamic_cast<CAudioProcessMB*>(process);
        if (!mb)
            return nullptr;
        if (instance)
            changeBands(bands, 0.0);
        else
            setBands(mb, bands);
        sink = std::make_unique<ProbeProcess>();
        sink->setUp(engine, 0.0, 0, 0);
        mb->connect(sink.get(), 0, 0);
        channels = channelCount;
        feed = hostFeed(*mb, 0, channels);
        return mb;
    }
    // Count and frequencies as the process's due events would set them; the
    // process takes them at the start of its next cycle.
    static void setBands(CAudioProcessMB* mb, int bands)
    {
        setSlotValues(mb->getCountSlot(), {double(bands)});
        setSlotValues(mb->getFreqSlot(), {kCrossovers[0], kCrossovers[1]});
        mb->paramsChanged = true;
        mb->eventsPending = true;
    }

    // Feeds `x` in blocks of sizes that divide neither the block of the
    // convolutions nor the latencies; `before(at)` runs before the block
    // starting at sample `at`. With `watchBands`, every band process gets a
    // probe of its own after the first block.
    Capture run(CAudioProcessMB* mb, const std::vector<double>& x, bool watchBands,
                const std::function<void(size_t)>& before = {})
    {
        static const int sizes[] = {100, 37, 512, 1, 129, 250, 64, 511};
        Capture c;
        size_t at = 0;
        for (int b = 0; at < x.size(); ++b) {
            const size_t n = std::min<size_t>(size_t(sizes[b % 8]), x.size() - at);
            if (before)
                before(at);
            std::vector<double> block(x.begin() + long(at), x.begin() + long(at + n));
            pushBlock(feed, 0, block);
            if (channels > 1) {
                for (double& v : block)
                    v *= kSecondGain;
                pushBlock(feed, 1, block);
            }
            mb->process();
            at += n;
            drain(*sink, c.out, channels > 1 ? &c.second : nullptr);
            if (watchBands && probes.empty()) {
                for (int k = 0; k < mb->getBandCount(); ++k) {
                    probes.push_back(std::make_unique<ProbeProcess>());
                    CAudioProcessBase* band = mb->getBand(k)->band;
                    probes.back()->setUp(engine, band->time, 0, 0);
                    band->connect(probes.back().get(), 0, 0);
                    c.bands.emplace_back();
                }
            } else {
                for (size_t k = 0; k < probes.size(); ++k)
                    drain(*probes[k], c.bands[k]);
            }
        }
        c.latency = sink->inputLatency;
        return c;
    }
    // Runs the cycles that a process's queued input allows; appends what its
    // first input channel received, and its second into `second`.
    void drain(ProbeProcess& p, std::vector<double>& into, std::vector<double>* second = nullptr)
    {
        runCycles(p, [&] {
            if (p.mainPort->slotCount < 1)
                return;
            const std::vector<double> got = input(p, 0, 0, p.cycleFrames);
            into.insert(into.end(), got.begin(), got.end());
            if (second && p.mainPort->slotCount > 1) {
                const std::vector<double> more = input(p, 0, 1, p.cycleFrames);
                second->insert(second->end(), more.begin(), more.end());
            }
        });
    }

    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.mb"};
    CAudioProcessBase* process = nullptr;
    CAudioFeedView* feed = nullptr;
    std::unique_ptr<ProbeProcess> sink;
    std::vector<std::unique_ptr<ProbeProcess>> probes;
    int channels = 1;
    int made = 0;
    std::unique_ptr<SliceDriver> instance;
    CDCDAWEngine* ownEngine = nullptr;
    CAudioParam* countParam = nullptr;
    CAudioParam* freqParam = nullptr;
};

// Silence with an impulse at sample 200, then noise, then three sines of
// 0.3 (one per band of the three-band split) from sample 4000 on.
constexpr int kImpulseAt = 200;
constexpr int kNoiseFrom = 2000;
constexpr int kSinesFrom = 4000;
const double kSines[] = {200.0, 3000.0, 15000.0};

std::vector<double> testSignal(int n)
{
    std::vector<double> x(size_t(n), 0.0);
    x[kImpulseAt] = 1.0;
    const std::vector<double> noise = randomSignal(kSinesFrom - kNoiseFrom, 7);
    for (int i = kNoiseFrom; i < kSinesFrom && i < n; ++i)
        x[size_t(i)] = 0.5 * noise[size_t(i - kNoiseFrom)];
    for (int i = kSinesFrom; i < n; ++i)
        for (const double hz : kSines)
            x[size_t(i)] += 0.3 * std::sin(2.0 * kPi * hz * i / kRate);
    return x;
}

// The amplitude of the sine of `hz` in the last `window` samples of `v` (the
// window holds whole periods of every test sine, so the others drop out).
double amplitude(const std::vector<double>& v, double hz, size_t window)
{
    std::complex<double> sum = 0.0;
    for (size_t i = v.size() - window; i < v.size(); ++i)
        sum += v[i] * std::polar(1.0, -2.0 * kPi * hz * double(i) / kRate);
    return 2.0 * std::abs(sum) / double(window);
}

// The largest difference between `out` and the input delayed by `delay`
// (the input before its first sample counting as silence), from `from` on.
double deviation(const std::vector<double>& out, const std::vector<double>& x, int delay, size_t from = 0)
{
    double worst = 0.0;
    for (size_t i = from; i < out.size(); ++i) {
        const long j = long(i) - delay;
        const double expected = j >= 0 && size_t(j) < x.size() ? x[size_t(j)] : 0.0;
        worst = std::max(worst, std::fabs(out[i] - expected));
    }
    return worst;
}

}  // namespace

// The sum of the bands is the input delayed by the latency that the graph
// reports, and that latency is where the impulse comes out. The crossovers of
// a split add up to their centre tap (each is a difference of the same
// low-passes), so the sum differs from the delayed input only by rounding:
// per convolution about 1e-16 x log2 of its FFT size (at most 512) x the
// taps' absolute sum (below 3) x the input's peak (1), so some 1e-14 over
// the three stages of the longest path; 1e-11 leaves room and still catches
// any misplaced sample. Each band carries its own part of the spectrum: the
// test sines lie at least 800 Hz from every crossover, beyond the Blackman
// window's transition (about 5.5 x rate / 255 taps = 950 Hz wide), so a band
// passes its own sine within 1 % and stops the others by more than 60 dB
// (the window's side lobes are at -74 dB).
TEST_F(MultibandAudio, TheBandsSumToTheDelayedInput)
{
    const struct {
        Layout layout;
        int bands;
        int channels;
    } cases[] = {
        {Layout::Parallel, 1, 1},       {Layout::Parallel, 2, 1},       {Layout::Parallel, 3, 1},
        {Layout::Cascade, 1, 1},        {Layout::Cascade, 2, 1},        {Layout::Cascade, 3, 1},
        {Layout::CascadeWithPre, 1, 1}, {Layout::CascadeWithPre, 2, 1}, {Layout::CascadeWithPre, 3, 1},
        {Layout::Parallel, 3, 2},       {Layout::Cascade, 3, 2},        {Layout::CascadeWithPre, 2, 2},
    };
    const std::vector<double> x = testSignal(11000);
    std::vector<double> scaled = x;
    for (double& v : scaled)
        v *= kSecondGain;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << layoutName(c.layout) << ", " << c.bands << " bands, " << c.channels
                                        << " channels");
        CAudioProcessMB* mb = make(c.layout, c.bands, 0, c.channels);
        ASSERT_NE(mb, nullptr);
        const Capture got = run(mb, x, true);
        ASSERT_EQ(mb->getBandCount(), c.bands);
        ASSERT_EQ(got.out.size(), x.size());
        if (c.channels > 1) {
            ASSERT_EQ(got.second.size(), x.size());
            EXPECT_LT(deviation(got.second, scaled, expectedLatency(c.layout, c.bands)), 1e-11) << "second channel";
        }

        const int latency = expectedLatency(c.layout, c.bands);
        EXPECT_EQ(got.latency, latency) << "reported";
        size_t peak = 0;
        for (size_t i = 0; i < size_t(kNoiseFrom); ++i)
            if (std::fabs(got.out[i]) > std::fabs(got.out[peak]))
                peak = i;
        EXPECT_EQ(int(peak) - kImpulseAt, latency) << "measured";
        EXPECT_LT(deviation(got.out, x, latency), 1e-11);

        ASSERT_EQ(got.bands.size(), size_t(c.bands));
        for (int k = 0; k < c.bands; ++k) {
            SCOPED_TRACE(testing::Message() << "band " << k);
            ASSERT_GT(got.bands[size_t(k)].size(), 5000u);
            for (const double hz : kSines) {
                const double a = amplitude(got.bands[size_t(k)], hz, 4410);
                if (bandOf(hz, c.bands) == k)
                    EXPECT_NEAR(a, 0.3, 0.003) << hz << " Hz passes";
                else
                    EXPECT_LT(a, 0.3e-3) << hz << " Hz is stopped";  // below -60 dB
            }
        }
        dispose();
    }
}

// A band-count change in the middle of the stream, at a block's start or
// inside a block, rebuilds the bands inside the cycle at the stamped sample.
// What was sent before that block stays the old sum (the mixing point takes
// its new alignment at the start of the first cycle that sees the new
// bands), the output stays finite and bounded, the new latency is reported,
// and once the new crossovers hold only input they have seen and the mixing
// point has faded its alignment delay (512 samples), the sum is the input
// delayed by the new latency.
TEST_F(MultibandAudio, ABandCountChangeSettlesToTheNewSum)
{
    const struct {
        Layout layout;
        int from;
        int to;
        int split;     // the parallel layout's band-pass set
        int changeAt;  // sample; blocks start at 5461 and 5591, the next one at 5841
    } cases[] = {
        {Layout::Cascade, 2, 3, 0, 5461},        {Layout::Cascade, 2, 3, 0, 5600},
        {Layout::Cascade, 3, 1, 0, 5600},        {Layout::Cascade, 1, 2, 0, 5591},
        {Layout::CascadeWithPre, 1, 3, 0, 5600}, {Layout::CascadeWithPre, 3, 2, 0, 5461},
        {Layout::Parallel, 1, 3, 3, 5600},       {Layout::Parallel, 3, 1, 3, 5600},
    };
    std::vector<double> x = randomSignal(14000, 11);
    for (double& v : x)
        v *= 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << layoutName(c.layout) << ", " << c.from << " to " << c.to << " bands at "
                                        << c.changeAt);
        useCollector();
        CAudioProcessMB* mb = make(c.layout, c.from, c.split);
        ASSERT_NE(mb, nullptr);
        bool sent = false;
        int bandsBefore = -1;
        size_t blockStart = 0;  // of the block that holds the change
        const Capture got = run(mb, x, false, [&](size_t at) {
            if (at <= size_t(c.changeAt))
                blockStart = at;
            if (!sent && at >= 5000) {
                sent = true;
                bandsBefore = mb->getBandCount();
                changeBands(c.to, c.changeAt / kRate);
            }
        });
        EXPECT_EQ(bandsBefore, c.from);
        ASSERT_EQ(mb->getBandCount(), c.to);
        ASSERT_EQ(got.out.size(), x.size());
        const int before = expectedLatency(c.layout, c.from);
        const int after = expectedLatency(c.layout, c.to);
        EXPECT_EQ(got.latency, after);
        // Fades and restarted crossovers may overshoot, but not run away:
        // at most four times the input's peak of 0.5.
        for (size_t i = 0; i < got.out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(got.out[i])) << "sample " << i;
            ASSERT_LE(std::fabs(got.out[i]), 2.0) << "sample " << i;
        }
        const size_t settled = size_t(c.changeAt + after + pathTaps(c.layout, c.to) + 512);
        const std::vector<double> sentBefore(got.out.begin(), got.out.begin() + long(blockStart));
        EXPECT_LT(deviation(sentBefore, x, before, size_t(before)), 1e-11) << "before the change";
        EXPECT_LT(deviation(got.out, x, after, settled), 1e-11) << "from sample " << settled;
        dispose();
    }
}
