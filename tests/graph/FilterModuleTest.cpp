#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Modules/CModInterpolator.h"

#include "ProcessTestSupport.h"
#include "ProductGraph.h"

#include <cmath>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

class FilterChain : public ProcessFixture {
protected:
    void TearDown() override
    {
        for (CAudioProcessBase* p : made)
            delete p;
        made.clear();
        ProcessFixture::TearDown();
    }
    CAudioProcessBase* make(const char* path)
    {
        auto* def = dynamic_cast<CAudioProcessDefBase*>(productSharedRoot()->findObject(CString(path)));
        EXPECT_NE(def, nullptr) << path;
        if (!def)
            return nullptr;
        context.engine = engine;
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
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i]->connect(chain[i + 1], 0, 0);
        ProbeProcess sink;
        sink.setUp(engine, 0.0, 0, 0);
        chain.back()->connect(&sink, 0, 0);
        CAudioFeedView* view = chain.front()->addInput(0, 0, 0.0);
        view->appendQueue(44100.0)->addChannel(0, 0, 0);
        std::vector<double> out;
        for (size_t at = 0; at < input.size(); at += 512) {
            const size_t n = std::min<size_t>(512, input.size() - at);
            pushBlock(view, 0, std::vector<double>(input.begin() + long(at), input.begin() + long(at + n)));
            for (CAudioProcessBase* p : chain)
                p->process();
            CAudioBlockQueue* queue = chain.back()->linkQueues[0];
            CAudioBlockRing* ring = queue->ringOf(0);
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
            std::vector<CAudioProcessBase*> chain{make(c.down), make("audio.modDownsamplerDecimator"),
                                                  make("audio.modUpsamplerInterpolator"), make(c.up)};
            for (CAudioProcessBase* p : chain)
                ASSERT_NE(p, nullptr);
            const std::vector<double> out = run(chain, sine(hz, 88200));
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
    EXPECT_GT(levelDb(out, 44100), -10.0);
}

#include "DefinitionTree.h"
#include "ObjectTestSupport.h"

namespace {

class FilterModule : public ProcessFixture {
protected:
    void TearDown() override
    {
        delete process;
        ProcessFixture::TearDown();
    }
    // A filter definition with "count" and "index" parameters of these
    // defaults ("" = no parameter).
    CModFilter* make(const char* genArray, const char* count, const char* index)
    {
        productSharedRoot();
        tree.error.clear();
        auto* def = tree.add<CAudioProcessDefBase>(
            tree.root, "audio:modFilter", "flt",
            {{"gen-array", genArray}, {"xfade-length", "0.015"}, {"is-smooth-update", "true"}, {"use-gain-always", "false"}});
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
    CModFilterModule* module() const
    {
        auto* f = dynamic_cast<CModFilter*>(process);
        return f && f->getInstanceCount() > 0 ? dynamic_cast<CModFilterModule*>(f->getInstance(0)->module) : nullptr;
    }
    // One block of a ramp with input latency 7; the block handed on.
    std::vector<double> runOnce(int frames = 64)
    {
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
    int32_t latency = -1;
};

}  // namespace

TEST_F(FilterModule, PassThroughCasesAndIndexRounding)
{
    const char* steep = "shared::audio.fltarray.hbf-steep5";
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
        LogCapture log;
        ASSERT_NE(make(c.genArray, c.count, c.index), nullptr);
        const std::vector<double> out = runOnce();
        CModFilterModule* m = module();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getStageCount(), c.stages);
        EXPECT_EQ(latency, 7);
        if (c.filterIndex < 0) {
            EXPECT_EQ(m->getChain(), nullptr);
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
