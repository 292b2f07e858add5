/*
 * Drives filter processes with sample blocks and compares their output, latency and inner state
 * with values worked out by hand or with a second run. One fixture links several processes made
 * from the product's own definitions, the other builds a single filter from a definition the test
 * writes itself. In both, a block is pushed into the first process's input view, `process()` runs,
 * and the result is read from link queue 0 and then drained. The sink is there only to be
 * connected to and is never processed. It is a local object, so it is disconnected before it goes
 * out of scope, and processes are deleted before the base fixture is torn down.
 */
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Params/CAudioParamChange.h"

#include "ProcessTestSupport.h"
#include "ProductGraph.h"

#include <cmath>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Owns the processes made from product paths, so a test can make several chains and leave their
// deletion to `TearDown`.
class FilterChain : public ProcessFixture {
protected:
    void TearDown() override
    {
        // The processes were made with the base fixture's engine, so they go before
        // `ProcessFixture::TearDown` runs.
        for (CAudioProcessBase* p : made)
            delete p;
        made.clear();
        ProcessFixture::TearDown();
    }
    // Returns null, with a failure recorded, when the path gives no process definition.
    // `EXPECT_NE` does not leave the function, hence the separate return; callers that need the
    // process must check the result.
    CAudioProcessBase* make(const char* path)
    {
        auto* def = dynamic_cast<CAudioProcessDefBase*>(productSharedRoot()->findObject(CString(path)));
        EXPECT_NE(def, nullptr) << path;
        if (!def)
            return nullptr;
        context.engine = engine;
        // `instantiate` gets the name as a raw pointer. Holding each string through a `unique_ptr`
        // keeps its address fixed when the vector grows with the next process.
        names.push_back(std::make_unique<CString>(CString("plugin.") + CString(path)));
        CAudioProcessBase* p = nullptr;
        EXPECT_EQ(takeChain(def->instantiate(&p, names.back().get(), &context, 0.0, 0, 0, false, false, false)), "");
        if (p)
            made.push_back(p);
        return p;
    }
    // Runs `input` through the processes (linked in order) in blocks of 512
    // and returns what the last one hands on.
    std::vector<double> run(const std::vector<CAudioProcessBase*>& chain, const std::vector<double>& input)
    {
        // A chain of n processes gets n - 1 links here, and the last process is linked to the sink
        // below. The chain must hold at least one process, because `front()` and `back()` are used
        // without a check.
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i]->connect(chain[i + 1], 0, 0);
        ProbeProcess sink;
        sink.setUp(engine, 0.0, 0, 0);
        chain.back()->connect(&sink, 0, 0);
        CAudioFeedView* view = chain.front()->addInput(0, 0, 0.0);
        view->appendQueue(44100.0)->addChannel(0, 0, 0);
        std::vector<double> out;
        // The last block may be shorter: 88200 samples give 172 blocks of 512 and one of 136.
        for (size_t at = 0; at < input.size(); at += 512) {
            const size_t n = std::min<size_t>(512, input.size() - at);
            pushBlock(view, 0, std::vector<double>(input.begin() + long(at), input.begin() + long(at + n)));
            // Chain order matters: each process consumes what the one before it has just put on
            // their link, so the whole block reaches the end within this round.
            for (CAudioProcessBase* p : chain)
                p->process();
            CAudioBlockQueue* queue = chain.back()->linkQueues[0];
            CAudioBlockRing* ring = queue->ringOf(0);
            // `tail` is the end marker and holds no block to read, so an empty ring gives no
            // samples. The samples are copied out before the drain, and the drain keeps the next
            // round from reading the same nodes again.
            for (CAudioBlockNode* node = ring->head; node != ring->tail; node = node->next) {
                const std::vector<double> block = read(node->bufferId, node->frames);
                out.insert(out.end(), block.begin(), block.end());
            }
            queue->drain();
        }
        chain.back()->disconnect(&sink, 0, 0);
        return out;
    }
    static std::vector<double> sine(double hz, int n)
    {
        std::vector<double> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = std::sin(2.0 * kPi * hz * i / 44100.0);
        return v;
    }
    // Level in dB of the last `window` samples against a unit sine.
    static double levelDb(const std::vector<double>& v, size_t window)
    {
        // The mean square of a unit sine is 0.5, so dividing by it puts such a sine at 0 dB. An
        // amplitude of 0.1 has a mean square of 0.005, which gives 10 log10(0.01) = -20 dB.
        // `window` must be above zero and no larger than the vector, since the start index is
        // unsigned and would wrap. An all-zero window gives minus infinity.
        double sum = 0.0;
        for (size_t i = v.size() - window; i < v.size(); ++i)
            sum += v[i] * v[i];
        return 10.0 * std::log10(sum / double(window) / 0.5);
    }

    CAudioProcessContext context;
    std::vector<std::unique_ptr<CString>> names;
    std::vector<CAudioProcessBase*> made;
};

}  // namespace

// Down-sampling filter, decimator, interpolator and up-sampling filter of the
// product's definitions: a 1 kHz sine comes back at its level, a sine in the
// stop band is attenuated by at least the filter's named attenuation.
TEST_F(FilterChain, TheProductsResamplingChainKeepsThePassBandAndStopsTheStopBand)
{
    // Both stop-band tones lie above 11025 Hz, a quarter of the 44100 Hz rate, where a half-band
    // filter divides its bands. At half the rate a 16000 Hz tone would land on 22050 - 16000 =
    // 6050 Hz, inside the band that is kept, so it has to be removed before the decimator.
    const struct {
        const char* down;
        const char* up;
        double stopHz;
        double attenuationDb;  // named in the array's converter, at the default index
    } cases[] = {
        {"audio.modDownsamplerFilter1", "audio.modUpsamplerFilter1", 16000.0, -106.0},
        {"audio.modDownsamplerFilter2", "audio.modUpsamplerFilter2", 19000.0, -116.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.down);
        for (const double hz : {1000.0, c.stopHz}) {
            // Each frequency gets four new processes, so no filter state from the 1000 Hz run
            // reaches the stop-band measurement.
            std::vector<CAudioProcessBase*> chain{make(c.down), make("audio.modDownsamplerDecimator"),
                                                  make("audio.modUpsamplerInterpolator"), make(c.up)};
            for (CAudioProcessBase* p : chain)
                ASSERT_NE(p, nullptr);
            const std::vector<double> out = run(chain, sine(hz, 88200));
            // As many samples must come out as went in, so the interpolator has to make up for
            // what the decimator drops. The level is then taken over the second half only, which
            // leaves out the filters' start-up. Those 44100 samples are one second and hold whole
            // periods of each test tone.
            ASSERT_EQ(out.size(), 88200u);
            EXPECT_EQ(chain.back()->outputs[0].latency, 0);  // the half-band filters add none
            const double level = levelDb(out, 44100);
            if (hz == 1000.0)
                EXPECT_NEAR(level, 0.0, 0.01);
            else
                EXPECT_LE(level, c.attenuationDb) << hz << " Hz";
            auto* filter = dynamic_cast<CModFilter*>(chain[0]);
            ASSERT_NE(filter, nullptr);
            auto* module = dynamic_cast<CModFilterModule*>(filter->getInstance(0)->module);
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->getStageCount(), 1);
            ASSERT_NE(module->getChain(), nullptr);
            // Shows which array item the definition's default index selects, since the attenuation
            // limits above belong to that item. The comparison with -106.0 is exact because the
            // value comes unchanged from the table.
            EXPECT_EQ(module->getChain()->filterIndex, c.attenuationDb == -106.0 ? 4 : 2);
        }
    }
}

// Without the filters the stop-band sine folds back nearly unattenuated.
TEST_F(FilterChain, WithoutFiltersTheStopBandFoldsBack)
{
    const std::vector<double> out =
        run({make("audio.modDownsamplerDecimator"), make("audio.modUpsamplerInterpolator")}, sine(16000.0, 88200));
    ASSERT_EQ(out.size(), 88200u);
    // The counterpart to the test above: the same tone through the same decimator and interpolator
    // stays above -10 dB, so the -106 dB there is the work of the filters.
    EXPECT_GT(levelDb(out, 44100), -10.0);
}

#include "DefinitionTree.h"
#include "ObjectTestSupport.h"

namespace {

// Holds one filter at a time. `make` writes over `process`, so a test that loops deletes the old
// filter and sets the pointer to null first; the null also keeps `TearDown` from deleting it twice
// if an assertion leaves the test early.
class FilterModule : public ProcessFixture {
protected:
    void TearDown() override
    {
        delete process;
        ProcessFixture::TearDown();
    }
    // A filter definition with "count" and "index" parameters of these
    // defaults ("" = no parameter).
    CModFilter* make(const char* genArray, const char* count, const char* index, const char* gainAlways = "false",
                     const char* smooth = "true")
    {
        productSharedRoot();
        // The tree lives as long as the fixture, so an error left by an earlier case would
        // otherwise fail the check at the end of this call.
        tree.error.clear();
        auto* def = tree.add<CAudioProcessDefBase>(
            tree.root, "audio:modFilter", "flt",
            {{"gen-array", genArray}, {"xfade-length", "0.015"}, {"is-smooth-update", smooth}, {"use-gain-always", gainAlways}});
        // These entries give "count" module parameter slot 0 and "index" slot 1. They are added
        // even when the parameter itself is left out, which is how the cases without parameters
        // arise. `CountChangesInPlaceOrThroughAFade` relies on slot 0 being "count".
        tree.add(def, "audio:param-alloc", "a0", {{"param-name", "count"}, {"index", "0"}});
        tree.add(def, "audio:param-alloc", "a1", {{"param-name", "index"}, {"index", "1"}});
        for (const auto& [pname, value] : {std::make_pair("count", count), std::make_pair("index", index)}) {
            if (*value)
                tree.add(def, "audio:param", pname,
                         {{"name", pname}, {"element-size", "1"}, {"is-global", "false"}, {"is-storable", "false"},
                          {"converter", "real"}, {"min-values", "-10"}, {"max-values", "10"}, {"def-values", value}});
        }
        EXPECT_EQ(tree.finish(def), "");
        EXPECT_EQ(tree.error, "");
        context.engine = engine;
        EXPECT_EQ(takeChain(def->instantiate(&process, &name, &context, 0.0, 0, 0, false, false, false)), "");
        return dynamic_cast<CModFilter*>(process);
    }
    // Null when there is no process, when it is no filter, or when it has no instance yet. After a
    // smooth switch instance 0 is the new module, not the one fading out.
    CModFilterModule* module() const
    {
        auto* f = dynamic_cast<CModFilter*>(process);
        return f && f->getInstanceCount() > 0 ? dynamic_cast<CModFilterModule*>(f->getInstance(0)->module) : nullptr;
    }
    // One block of a ramp with input latency 7; the block handed on.
    std::vector<double> runOnce(int frames = 64)
    {
        // Connects, runs and disconnects within the call, and stores the block's latency in
        // `latency`. If nothing is handed on, the result is empty and `latency` keeps its former
        // value.
        ProbeProcess sink;
        sink.setUp(engine, 0.0, 0, 0);
        process->connect(&sink, 0, 0);
        CAudioFeedView* view = process->addInput(0, 0, process->time);
        view->appendQueue(44100.0)->addChannel(0, 0, 7);
        pushBlock(view, 0, ramp(frames, 1.0));
        process->process();
        std::vector<double> out;
        CAudioBlockRing* ring = process->linkQueues[0]->ringOf(0);
        if (ring && !ring->isEmpty()) {
            out = read(ring->head->bufferId, ring->head->frames);
            latency = ring->head->latency;
        }
        process->linkQueues[0]->drain();
        process->disconnect(&sink, 0, 0);
        return out;
    }

    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.flt"};
    CAudioProcessBase* process = nullptr;
    // Starts at -1, so that it cannot pass for the input's latency of 7 before a block has been
    // read.
    int32_t latency = -1;
};

}  // namespace

TEST_F(FilterModule, PassThroughCasesAndIndexRounding)
{
    const char* steep = "shared::audio.fltarray.hbf-steep5";
    // Both values go to the nearest integer with halves away from zero: 2.5 selects item 3, -0.5
    // becomes -1 and selects nothing, -0.4 becomes 0, and a count of 1.5 gives two stages. The
    // array has items 0 to 6, so 6 is the last valid index and 7 passes the input through. A stage
    // without a usable filter still counts as a stage; only a count of 0 gives none.
    const struct {
        const char* genArray;
        const char* count;
        const char* index;
        int stages;
        int filterIndex;  // of the first active stage; -1: the input passes through
    } cases[] = {
        {"", "", "", 1, -1},
        {"shared::audio.nothing", "", "2", 1, -1},
        {steep, "", "", 1, 0},  // no parameters: one stage of item 0
        {steep, "0", "2", 0, -1},
        {steep, "", "-1", 1, -1},
        {steep, "", "7", 1, -1},  // the item count
        {steep, "", "-0.5", 1, -1},
        {steep, "", "-0.4", 1, 0},
        {steep, "", "2.5", 1, 3},
        {steep, "2", "6", 2, 6},
        {steep, "1.5", "1", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.genArray << " count " << c.count << " index " << c.index);
        delete process;
        process = nullptr;
        // Created before `make`, so that messages logged while the filter is instantiated are
        // caught as well as those from the block.
        LogCapture log;
        ASSERT_NE(make(c.genArray, c.count, c.index), nullptr);
        const std::vector<double> out = runOnce();
        CModFilterModule* m = module();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getStageCount(), c.stages);
        EXPECT_EQ(latency, 7);
        if (c.filterIndex < 0) {
            EXPECT_EQ(m->getChain(), nullptr);
            // Compared exactly: with no active stage the samples must come through unaltered, not
            // just close.
            EXPECT_EQ(out, ramp(64, 1.0));
        } else {
            ASSERT_NE(m->getChain(), nullptr);
            EXPECT_EQ(m->getChain()->filterIndex, c.filterIndex);
            EXPECT_NE(out, ramp(64, 1.0));
        }
        if (!m->getGenArray()) {
            EXPECT_EQ(log.count(std::string("The 'gen-array' '") + c.genArray + "' not found in 'plugin.flt'."), 1);
        }
    }
}

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/CStringArray.h"

namespace {

// A generator writing the kernels of its attributes: "kinds", "gains" and
// "delays" (space separated, one per kernel), "parallel", "latency". Kind 0
// runs as the identity (all coefficients 0); kind 21 convolves with "taps".
class TestFilterGen : public CAudioFilterGen {
public:
    // The attributes are read once, here, so they must be set on the object before it is finished;
    // `generate` uses only the stored values.
    [[nodiscard]] CErrorList* init() override
    {
        if (CErrorList* err = CObject::init())
            return err;
        kinds = numbers("kinds");
        gains = numbers("gains");
        delays = numbers("delays");
        taps = numbers("taps");
        parallel = getBoolAttr("parallel", false);
        latency = getIntAttr("latency", 0);
        return nullptr;
    }
    void generate(CAudioFilterDesc& desc, double, const double*, int32_t) override
    {
        desc.clear();
        desc.parallel = parallel ? 1 : 0;
        desc.latency = latency;
        // "kinds" sets the number of kernels. Shorter lists are filled up with gain 1 and delay 0,
        // and every convolution kernel gets the same full list of taps.
        for (size_t k = 0; k < kinds.size(); ++k) {
            CAudioFilterKernelDesc* d = desc.addKernel();
            d->kind = int32_t(kinds[k]);
            d->gain = k < gains.size() ? gains[k] : 1.0;
            d->branchDelay = k < delays.size() ? int32_t(delays[k]) : 0;
            if (d->kind == 21) {
                for (double t : taps)
                    d->a.append(t);
            } else {
                for (int i = 0; i < 4; ++i)
                    d->a.append(0.0);
            }
        }
    }

private:
    std::vector<double> numbers(const char* attr)
    {
        std::vector<double> out;
        CStringArray parts;
        getStringAttr(attr).split(parts, ' ', true);
        for (int i = 0; i < parts.getCount(); ++i)
            out.push_back(parts.get(i).toDouble());
        return out;
    }
    std::vector<double> kinds, gains, delays, taps;
    bool parallel = false;
    int32_t latency = 0;
};

}  // namespace

// Stages of identity kernels (and convolutions with a one-tap kernel) show
// where gains are applied: gathered serial gains reach the end of the chain,
// a parallel stage sums its branches with their own gains, and a convolution
// applies no gain (a gathered one that reaches it as the last kernel is lost).
TEST_F(FilterModule, StageGainsBranchesAndLatencies)
{
    registerTestClass("test:fltgen", objectFactory<TestFilterGen>, CObject::initClassInfo);
    // A convolution puts its output 128 samples late, and the tap list "0 1" adds one more. Two in
    // series thus place the impulse at 2 x 129 = 258, while two in parallel both place it at 129
    // and sum to 2. The reported latency counts 128 per convolution in series, plus the
    // generator's own "latency" once: 2 x 128 + 10 = 266, or 128 + 10 = 138 in parallel. That
    // extra 10 is only reported and moves no sample.
    const struct {
        const char* name;
        std::vector<Attrs> stages;
        bool gainAlways;
        std::vector<std::pair<int, double>> impulses;  // position, value
        int latency;                                   // added to the input's 7
    } cases[] = {
        {"two serial stages", {{{"kinds", "0"}, {"gains", "0.5"}}, {{"kinds", "0"}, {"gains", "0.5"}}}, false, {{0, 0.25}}, 0},
        {"two serial stages, gain always", {{{"kinds", "0"}, {"gains", "0.5"}}, {{"kinds", "0"}, {"gains", "0.5"}}}, true, {{0, 0.25}}, 0},
        {"two kernels", {{{"kinds", "0 0"}, {"gains", "2 3"}}}, false, {{0, 6.0}}, 0},
        {"gain lost at a convolution", {{{"kinds", "0"}, {"gains", "0.5"}}, {{"kinds", "21"}, {"gains", "4"}, {"taps", "1"}}}, false, {{128, 1.0}}, 128},
        {"gain applied before a convolution", {{{"kinds", "0"}, {"gains", "0.5"}}, {{"kinds", "21"}, {"gains", "4"}, {"taps", "1"}}}, true, {{128, 0.5}}, 128},
        {"parallel pair", {{{"kinds", "0 0"}, {"gains", "1 2"}, {"parallel", "1"}}}, false, {{0, 3.0}}, 0},
        {"parallel five", {{{"kinds", "0 0 0 0 0"}, {"gains", "1 2 3 4 5"}, {"parallel", "1"}}}, false, {{0, 15.0}}, 0},
        {"serial then parallel", {{{"kinds", "0"}, {"gains", "0.5"}}, {{"kinds", "0 0"}, {"gains", "1 1"}, {"parallel", "1"}}}, false, {{0, 1.0}}, 0},
        {"branch delays", {{{"kinds", "0 0"}, {"gains", "1 2"}, {"delays", "0 3"}, {"parallel", "1"}}}, false, {{0, 1.0}, {3, 2.0}}, 0},
        {"serial convolutions", {{{"kinds", "21 21"}, {"taps", "0 1"}, {"latency", "10"}}}, false, {{258, 1.0}}, 266},
        {"parallel convolutions", {{{"kinds", "21 21"}, {"taps", "0 1"}, {"latency", "10"}, {"parallel", "1"}}}, false, {{129, 2.0}}, 138},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delete process;
        process = nullptr;
        tree.error.clear();
        auto* array = tree.add(tree.root, "audio:fltgen-array", "arr", {});
        std::string count = std::to_string(c.stages.size());
        std::string indices;
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const std::string gen = "g" + std::to_string(i);
            // Generators are finished before the item that refers to them by the relative path
            // "^g0", "^g1" and so on, and the array itself is finished only once it has all its
            // items.
            tree.finish(tree.add(array, "test:fltgen", gen.c_str(), c.stages[i]));
            const std::string path = "^" + gen;
            const std::string index = std::to_string(i);
            tree.finish(tree.add(array, "audio:fltgen-array-item", "item", {{"index", index.c_str()}, {"fltgen", path.c_str()}}));
        }
        ASSERT_EQ(tree.finish(array), "");
        ASSERT_EQ(tree.error, "");
        const std::string arrayPath = str(array->getFullName());
        // Stage i reads "index" element i: the defaults 0 1 2 ...
        for (size_t i = 0; i < c.stages.size(); ++i)
            indices += (i ? "," : "") + std::to_string(i);
        ASSERT_NE(make(arrayPath.c_str(), count.c_str(), indices.c_str(), c.gainAlways ? "true" : "false"), nullptr);
        // The impulse comes at sample 1: a convolution starts its history
        // from the first sample of its first block.
        std::vector<double> impulse(512, 0.0);
        impulse[1] = 1.0;
        ProbeProcess sink;
        sink.setUp(engine, 0.0, 0, 0);
        process->connect(&sink, 0, 0);
        CAudioFeedView* view = process->addInput(0, 0, process->time);
        view->appendQueue(44100.0)->addChannel(0, 0, 7);
        pushBlock(view, 0, impulse);
        process->process();
        CAudioBlockRing* ring = process->linkQueues[0]->ringOf(0);
        ASSERT_FALSE(ring->isEmpty());
        const std::vector<double> out = read(ring->head->bufferId, ring->head->frames);
        EXPECT_EQ(ring->head->latency, 7 + c.latency);
        std::vector<double> expected(512, 0.0);
        // Positions in the table are relative to the impulse, which sits at sample 1, so 128 is
        // expected at output sample 129. The furthest, 258, lands on 259 and still fits the single
        // block of 512.
        for (const auto& [at, v] : c.impulses)
            expected[size_t(at + 1)] = v;
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-9) << "sample " << i;
        process->linkQueues[0]->drain();
        process->disconnect(&sink, 0, 0);
    }
}

// A flush restarts every kernel from a fresh state: what follows equals the
// output of a module that never ran.
TEST_F(FilterModule, AFlushRestartsTheStages)
{
    const char* steep = "shared::audio.fltarray.hbf-steep5";
    ProbeProcess sink;
    sink.setUp(engine, 0.0, 0, 0);
    CAudioFeedView* view = nullptr;
    // Builds the same two-stage filter each time, so that two runs differ only in the blocks they
    // are fed. The sink is shared, so the old process is disconnected and deleted before the
    // second call.
    const auto start = [&] {
        EXPECT_NE(make(steep, "2", "3"), nullptr);
        process->connect(&sink, 0, 0);
        view = process->addInput(0, 0, process->time);
        view->appendQueue(44100.0)->addChannel(0, 0, 0);
    };
    const auto block = [&](double from) {
        pushBlock(view, 0, ramp(64, from, 0.25));
        process->process();
        CAudioBlockRing* ring = process->linkQueues[0]->ringOf(0);
        std::vector<double> out;
        if (!ring->isEmpty())
            out = read(ring->head->bufferId, ring->head->frames);
        process->linkQueues[0]->drain();
        return out;
    };
    start();
    const std::vector<double> fresh = block(0.5);
    ASSERT_EQ(fresh.size(), 64u);
    process->disconnect(&sink, 0, 0);
    delete process;
    process = nullptr;
    start();
    // A different signal, so that the stages hold a state that would show in the next block.
    const std::vector<double> first = block(-3.0);
    ASSERT_EQ(first.size(), 64u);
    const std::vector<double> carried = block(0.5);
    ASSERT_EQ(carried.size(), 64u);
    // Without this check the comparison after the flush would prove nothing, as a filter that kept
    // no state would pass it too.
    EXPECT_NE(carried, fresh);  // the state carries over between blocks
    process->flush();
    // The flush leaves the connection and the input view usable, so the same lambda goes on.
    // Equality is exact, so no trace of the earlier blocks may remain.
    EXPECT_EQ(block(0.5), fresh);
    process->disconnect(&sink, 0, 0);
}

// A changed "count" either changes the running module in place (stages kept
// with their states, the last one dropped) or, with "is-smooth-update",
// switches to a fresh module and fades over 0.015 s.
TEST_F(FilterModule, CountChangesInPlaceOrThroughAFade)
{
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        delete process;
        process = nullptr;
        auto* f = make("shared::audio.fltarray.hbf-steep5", "3", "1", "false", smooth ? "true" : "false");
        ASSERT_NE(f, nullptr);
        ProbeProcess sink;
        sink.setUp(engine, 0.0, 0, 0);
        process->connect(&sink, 0, 0);
        CAudioFeedView* view = process->addInput(0, 0, process->time);
        view->appendQueue(44100.0)->addChannel(0, 0, 0);
        pushBlock(view, 0, ramp(64, 1.0));
        process->process();
        CModFilterModule* before = module();
        ASSERT_NE(before, nullptr);
        ASSERT_EQ(before->getStageCount(), 3);
        // Stage 1 is the last one to survive the change from 3 to 2, so finding the same pointer
        // later shows that the stages were kept and not rebuilt.
        const CModFilterStage* kept = before->getStage(1);
        // "count" becomes 2 in the parameter's storage, as a due event would
        // make it.
        auto& entry = const_cast<CAudioModuleParam&>(f->getModuleParams()[0]);
        ASSERT_NE(entry.storage, nullptr);
        CAudioParamLayout layout;
        // Matches the "element-size" of 1 that `make` gives the parameter.
        layout.esize = 1;
        const double value = 2.0;
        CAudioParamChange change;
        change.count = 1;
        change.setLayout(layout);
        change.values = &value;
        entry.storage->applyChange(change);
        // The value was written straight into the storage, so the change mark and the pending flag
        // are set by hand to make the next `process()` act on it.
        entry.changeMask = 1;
        process->eventsPending = true;
        pushBlock(view, 0, ramp(64, 65.0));
        process->process();
        CModFilterModule* after = module();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->getStageCount(), 2);
        if (smooth) {
            EXPECT_NE(after, before);
            EXPECT_EQ(f->getFadingCount(), 1);
            // 0.015 s at 44100 Hz is 661.5 samples, rounded to 662. The block after the change has
            // only 64, so the fade is still running here, and the old module can still be
            // inspected through `before`.
            EXPECT_EQ(f->getFadeSamples(), 662);
            EXPECT_EQ(before->getStageCount(), 3);  // the old module fades out unchanged
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(after->getStage(1), kept);
            EXPECT_EQ(f->getFadingCount(), 0);
        }
        process->linkQueues[0]->drain();
        process->disconnect(&sink, 0, 0);
        process->flush();
        delete process;
        process = nullptr;
    }
}
