#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Params/CAudioParamChange.h"

#include "DefinitionTree.h"
#include "HeapCallCounter.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <deque>
#include <limits>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

class Modules : public ProcessFixture {
protected:
    void TearDown() override
    {
        for (CAudioProcessBase* p : made)
            delete p;
        made.clear();
        storages.clear();
        ProcessFixture::TearDown();
    }
    // A module definition with allocations 0..keys-1 and these attributes.
    CAudioProcessDefBase* define(const char* tag, int keys, const Attrs& attrs)
    {
        auto* def = tree.add<CAudioProcessDefBase>(tree.root, tag, "mod", attrs);
        for (int k = 0; k < keys; ++k)
            tree.add(def, "audio:param-alloc", "alloc",
                     {{"param-name", names[size_t(k)]}, {"index", std::to_string(k).c_str()}});
        EXPECT_EQ(tree.finish(def), "");
        return def;
    }
    CAudioProcessBase* make(CAudioProcessDefBase* def, int group = 0)
    {
        context.engine = engine;
        context.env = nullptr;
        CAudioProcessBase* p = nullptr;
        EXPECT_EQ(takeChain(def->instantiate(&p, &name, &context, 0.0, group, 0, false, true, false)), "");
        if (p)
            made.push_back(p);
        return p;
    }
    // Runs one block of `frames` through a process fed on port 0 (and port 1).
    void runOnce(CAudioProcessBase* p, double rate, int frames, int inputLatency = 0, bool dry = false)
    {
        CAudioFeedView* view = p->addInput(0, 0, p->time);
        view->appendQueue(rate)->addChannel(0, 0, inputLatency);
        pushBlock(view, 0, ramp(frames, 1.0));
        if (dry) {
            CAudioFeedView* port1 = p->addInput(1, 0, p->time);
            port1->appendQueue(rate)->addChannel(0, 0, inputLatency);
            pushBlock(port1, 0, ramp(frames, -1.0, -1.0));
        }
        p->process();
    }
    CAudioParamStorage* storage(const std::vector<std::vector<double>>& groups)
    {
        storages.emplace_back();
        CAudioParamStorage& s = storages.back();
        CAudioParamLayout layout;
        layout.esize = 1;
        s.reset(layout);
        s.setGroupCount(int32_t(groups.size()));
        for (size_t g = 0; g < groups.size(); ++g)
            set(&s, int32_t(g), groups[g]);
        return &s;
    }
    static void set(CAudioParamStorage* s, int32_t group, std::vector<double> values)
    {
        CAudioParamLayout layout;
        layout.esize = 1;
        CAudioParamChange c;
        c.group = group;
        c.count = int32_t(values.size());
        c.setLayout(layout);
        c.values = values.data();
        s->applyChange(c);
    }

    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.mod"};
    std::vector<CAudioProcessBase*> made;
    std::deque<CAudioParamStorage> storages;
    std::vector<const char*> names{"time", "samples", "trans-time", "block-size", "steady-value", "time-mode"};
};

CModDelayModule* delayModule(CAudioProcessBase* p)
{
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(p);
    return terminal && terminal->getInstanceCount() > 0
               ? dynamic_cast<CModDelayModule*>(terminal->getInstance(0)->module)
               : nullptr;
}

}  // namespace

TEST_F(Modules, DelayTableOfTimesSamplesModesAndLatency)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double time, samples, mode;
        const char* latency;
        const char* positive;
        const char* seconds;
        double rate;
        int lineDelay;
        int ownLatency;
    } cases[] = {
        {1.0, 22050, 0, "0", "false", "false", 44100, 66150, 0},
        {2.5, 44100, 0, "0", "false", "false", 44100, 132300, 0},  // clamped to 3 s
        {0.34029, 0, 1, "0", "false", "false", 44100, 44100, 0},   // metres
        {1.116437, 0, 2, "0", "false", "false", 44100, 44100, 0},  // feet
        {1.0, 0, 3, "0", "false", "false", 44100, 44100, 0},
        {1.0, 0, -1, "0", "false", "false", 44100, 44100, 0},
        {0.0, 10.5, 0, "0", "false", "false", 44100, 11, 0},
        {0.34029, 0, 0.5, "0", "false", "false", 44100, 44100, 0},
        {0.34029, 0, 1.49, "0", "false", "false", 44100, 44100, 0},
        {0.1, 0, 0, "10000", "false", "false", 44100, 5590, 10000},
        {0.0, 50, 0, "100", "true", "false", 44100, 150, 100},
        {0.0, 25000, 0, "10000", "false", "false", 44100, 0, 10000},  // never negative
        {nan, nan, nan, "0", "false", "false", 44100, 0, 0},           // host automation noise
        {0.0, 0, 0, "0.01", "false", "true", 48000, 480, 480},
        {0.0, 0, 0, "-1", "false", "true", 48000, 0, 0},
        {0.0, 0, 0, "-5", "false", "false", 48000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + " " + std::to_string(c.samples) + " " + c.latency);
        CAudioProcessDefBase* def = define("audio:modDelay", 6,
                                           {{"latency", c.latency}, {"is-latency-positive", c.positive},
                                            {"is-latency-seconds", c.seconds}, {"xfade-length", "0.015"}});
        CAudioProcessBase* p = make(def);
        runOnce(p, c.rate, 4, 7);
        CModDelayModule* m = delayModule(p);
        ASSERT_NE(m, nullptr);
        m->storages[CModDelayModule::kTime] = storage({{c.time}});
        m->storages[CModDelayModule::kSamples] = storage({{c.samples}});
        m->storages[CModDelayModule::kTimeMode] = storage({{c.mode}});
        m->needsRebuild = 1;
        for (uint8_t& flag : m->changedFlags)
            flag = 1;
        m->update();
        EXPECT_EQ(m->getLine()->getDelay(), c.lineDelay);
        EXPECT_EQ(m->getOwnLatency(), c.ownLatency);
        EXPECT_EQ(m->channels[0].latency, 7 + c.ownLatency);
        // The ring is sized at the rebuild for every delay it can reach.
        EXPECT_GE(m->getLine()->getRingLength(), m->getLine()->getMinLength());
        EXPECT_GE(m->getLine()->getMinLength(), c.ownLatency + 256);
    }
}

TEST_F(Modules, DelayLineGeometryFromTransTimeAndBlockSize)
{
    CAudioProcessDefBase* def = define("audio:modDelay", 6, {{"latency", "0"}});
    CAudioProcessBase* p = make(def);
    runOnce(p, 44100.0, 4);
    CModDelayModule* m = delayModule(p);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getLine()->getCrossfadeLength(), 441);  // 0.01 s without a value
    // Ring blocks: the block size (at least 64) rounded up to whole host
    // slices, at most as many slices as a block can hold.
    EXPECT_EQ(m->getLine()->getBlockSize(), 512);
    m->storages[CModDelayModule::kTransTime] = storage({{0.0}});
    m->needsRebuild = 1;
    m->update();
    EXPECT_EQ(m->getLine()->getCrossfadeLength(), 4);
    const struct {
        double blockSize;
        int32_t ring;
    } cases[] = {{10.0, 512}, {512.0, 512}, {512.4, 512}, {512.6, 1024}, {2100.0, 2560}, {1e9, 65024}};
    for (const auto& c : cases) {
        m->storages[CModDelayModule::kBlockSize] = storage({{c.blockSize}});
        m->needsRebuild = 1;
        m->update();
        EXPECT_EQ(m->getLine()->getBlockSize(), c.ring) << c.blockSize;
        EXPECT_EQ(m->getLine()->getBlockSize() % CModDelayModule::kSharedReadRoom, 0);
        EXPECT_LE(m->getLine()->getBlockSize(), CAudioDelayLine::kMaxBlockSize);
    }
}

// A steady delay hands every host slice out of its ring, whatever the
// "block-size" and a shorter first write: a slice read across two ring
// blocks would be a copy.
TEST_F(Modules, SteadySlicesAreReadFromTheRingInPlace)
{
    CAudioProcessBase* p = make(define("audio:modDelay", 6, {{"latency", "10000"}}));
    ProbeProcess sink;
    sink.setUp(engine, 0.0, 0, 0);
    p->connect(&sink, 0, 0);
    CAudioFeedView* view = p->addInput(0, 0, p->time);
    view->appendQueue(44100.0)->addChannel(0, 0, 0);
    pushBlock(view, 0, ramp(512));
    p->process();
    runCycles(sink);
    CModDelayModule* m = delayModule(p);
    ASSERT_NE(m, nullptr);
    m->storages[CModDelayModule::kBlockSize] = storage({{2100.0}});
    m->needsRebuild = 1;
    for (uint8_t& flag : m->changedFlags)
        flag = 1;
    m->update();
    const CAudioDelayLine* line = m->getLine();
    ASSERT_EQ(line->getDelay(), 10000);
    // The host wrapper's preparation pass: one frame first.
    pushBlock(view, 0, ramp(1));
    p->process();
    runCycles(sink);
    // Three laps of the ring.
    for (int slice = 0; slice * 512 < 3 * line->getRingLength(); ++slice) {
        pushBlock(view, 0, ramp(512, double(slice)));
        p->process();
        int32_t out = -1;
        EXPECT_EQ(runCycles(sink, [&] { out = sink.findPort(0)->channelInputs[0]->bufferId; }), 1);
        ASSERT_NE(out, -1);
        bool inRing = false;
        for (int i = 0; i < line->getBlockCount(); ++i)
            inRing = inRing || (line->getBlockId(i) != -1 && (line->getBlockId(i) & 0xFFF) == (out & 0xFFF));
        EXPECT_TRUE(inRing) << "slice " << slice << " was copied";
    }
}

TEST_F(Modules, TerminalFadeLengths)
{
    const struct {
        const char* length;  // null: attribute missing
        double rate;
        int samples;
    } cases[] = {{nullptr, 44100, 662}, {nullptr, 48000, 720}, {"0.0", 44100, 4}, {"0.015", 96000, 1440}};
    for (const auto& c : cases) {
        Attrs attrs;
        if (c.length)
            attrs.push_back({"xfade-length", c.length});
        LogCapture log;
        CAudioProcessBase* p = make(define("audio:modMute", 1, attrs));
        runOnce(p, c.rate, 4);
        auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(p);
        ASSERT_NE(terminal, nullptr);
        EXPECT_EQ(terminal->getFadeSamples(), c.samples) << (c.length ? c.length : "missing");
        bool logged = false;
        for (const std::string& line : log.lines())
            logged = logged || line.find("attr not found: xfade-length (double)") != std::string::npos;
        EXPECT_EQ(logged, c.length == nullptr);
    }
}

TEST_F(Modules, AMissingKeyIsReported)
{
    LogCapture log;
    CAudioProcessBase* p = make(define("audio:modDelay", 4, {{"latency", "0"}}));
    runOnce(p, 44100.0, 4);
    EXPECT_EQ(log.count("regModuleParam error 4 plugin.mod"), 1);
    EXPECT_EQ(log.count("regModuleParam error 5 plugin.mod"), 1);
}

TEST_F(Modules, BypassThresholdsSoloAndNoise)
{
    names = {"enable", "group-solo"};
    const struct {
        double enable;
        bool dry;
        std::vector<std::vector<double>> solo;
        int group;
        const char* expect;  // "in", "dry" or "noise"
    } cases[] = {
        {0.5, true, {}, 0, "in"},        // exactly 0.5 is off
        {0.51, true, {}, 0, "dry"},
        {1.0, false, {}, 0, "noise"},    // enabled without a dry input
        {0.0, true, {{0}, {0.5}}, 0, "noise"},  // another group soloed (0.5 counts)
        {0.0, true, {{1}, {1}}, 1, "in"},  // its own group soloed too
        {0.0, true, {{0}, {0}}, 1, "in"},  // nothing soloed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.enable) + " group " + std::to_string(c.group));
        CAudioProcessBase* p = make(define("audio:modBypass", 2, {{"is-smooth-update", "false"}}), c.group);
        CAudioFeedView* view = p->addInput(0, 0, p->time);
        view->appendQueue(44100.0)->addChannel(0, c.group, 0);
        CAudioFeedView* port1 = nullptr;
        if (c.dry) {
            port1 = p->addInput(1, 0, p->time);
            port1->appendQueue(44100.0)->addChannel(0, c.group, 0);
        }
        pushBlock(view, 0, ramp(8, 1.0));
        if (port1)
            pushBlock(port1, 0, ramp(8, -1.0, -1.0));
        p->process();
        auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(p);
        auto* m = dynamic_cast<CModBypassModule*>(terminal->getInstance(0)->module);
        ASSERT_NE(m, nullptr);
        m->enableStorage = storage({{c.enable}});
        m->soloStorage = c.solo.empty() ? nullptr : storage(c.solo);
        m->enableChanged = 1;
        m->needsRebuild = 1;
        m->update();
        m->frames = 8;
        pushBlock(view, 0, ramp(8, 1.0));
        if (port1)
            pushBlock(port1, 0, ramp(8, -1.0, -1.0));
        // Run the module's step by hand on the next block's inputs.
        ASSERT_TRUE(p->startCycle());
        m->processBlock();
        const std::vector<double> out = read(m->channels[0].bufferId, 8);
        engine->releaseBuffer(m->channels[0].bufferId);
        m->channels[0].bufferId = -1;
        p->advanceClock();
        p->endCycle();
        const std::string expect = c.expect;
        for (int i = 0; i < 8; ++i) {
            if (expect == "in")
                EXPECT_EQ(out[size_t(i)], 1.0 + i);
            else if (expect == "dry")
                EXPECT_EQ(out[size_t(i)], -1.0 - i);
            else
                EXPECT_EQ(std::fabs(out[size_t(i)]), 1e-11);
        }
    }
}

TEST_F(Modules, SilencedModulesTakeConsecutiveSeeds)
{
    CAudioSeedBuffer a, b;
    a.engine = b.engine = engine;
    a.make();
    b.make();
    uint32_t first = 0, second = 0;
    std::memcpy(&first, engine->bufferData(a.id), 4);
    std::memcpy(&second, engine->bufferData(b.id), 4);
    EXPECT_EQ(second, first + 1);
    a.release();
    b.release();
}

TEST_F(Modules, TheOutputPublishesTheLatencyAfterARebuildOnly)
{
    CAudioEnv env;
    context.env = &env;
    CAudioProcessDefBase* def = define("audio:modOutput", 0, {});
    CAudioProcessBase* out = nullptr;
    context.engine = engine;
    ASSERT_EQ(takeChain(def->instantiate(&out, &name, &context, 0.0, 0, 0, false, false, false)), "");
    made.push_back(out);
    CAudioFeedView* view = out->addInput(0, 0, out->time);
    view->appendQueue(44100.0)->addChannel(0, 0, 10000);
    pushBlock(view, 0, ramp(4));
    runCycles(*out);
    EXPECT_EQ(env.latency, 10000);
    env.latency = 5;
    pushBlock(view, 0, ramp(4));
    out->eventsPending = true;  // a cycle that runs prepare without a rebuild
    runCycles(*out);
    EXPECT_EQ(env.latency, 5);
    EXPECT_FALSE(env.prepared);
    EXPECT_EQ(env.sampleRate, 44100.0);
    EXPECT_EQ(env.blockSize, 512);
    EXPECT_EQ(env.time, 0.0);
    EXPECT_FALSE(env.setSampleRate(44100.0));
    EXPECT_TRUE(env.setSampleRate(48000.0));
}

TEST_F(Modules, ANodeHandsItsBlocksToEveryLinkByReference)
{
    CAudioProcessBase* node = make(define("audio:modNode", 0, {}));
    ProbeProcess sinks[3];
    for (ProbeProcess& s : sinks) {
        s.setUp(engine, 0.0, 0, 0);
        node->connect(&s, 0, 0);
    }
    CAudioFeedView* view = node->addInput(0, 0, node->time);
    view->appendQueue(44100.0)->addChannel(0, 0, 1000);
    pushBlock(view, 0, ramp(16));
    const int32_t id = view->lastQueue->ringOf(0)->head->bufferId;
    node->process();
    EXPECT_EQ(engine->refCount(id), 3);  // the input's reference went with the consumed block
    for (ProbeProcess& s : sinks) {
        std::vector<double> seen;
        EXPECT_EQ(runCycles(s, [&] { seen = input(s, 0, 0, 16); }), 1);
        EXPECT_EQ(seen, ramp(16));
        EXPECT_EQ(s.inputLatency, 1000);
    }
    EXPECT_EQ(slotsInUse(), 0);
}

// The links' queues have one ring per input slot, keyed by channel number;
// blocks from a source's port 1 carry ids 16 and up.
TEST_F(Modules, ANodeForwardsUnderItsSlotsChannelIds)
{
    for (int base : {0, 16}) {
        SCOPED_TRACE(base);
        CAudioProcessBase* node = make(define("audio:modNode", 0, {}));
        ProbeProcess sink;
        sink.setUp(engine, 0.0, 0, 0);
        node->connect(&sink, 0, 0);
        CAudioFeedView* view = hostFeed(*node, 0, 2, 44100.0, base);
        pushBlock(view, base, ramp(16));
        pushBlock(view, base + 1, ramp(16, 50.0));
        node->process();
        std::vector<double> seen[2];
        EXPECT_EQ(runCycles(sink, [&] {
                      for (int k = 0; k < 2; ++k)
                          seen[k] = input(sink, 0, k, 16);
                  }),
                  1);
        EXPECT_EQ(seen[0], ramp(16));
        EXPECT_EQ(seen[1], ramp(16, 50.0));
        node->unlink();
    }
}

TEST(ModuleDefinitions, AllocationIndicesMustBeDense)
{
    DefinitionTree tree;
    auto* def = tree.add<CAudioProcessDefBase>(tree.root, "audio:modDelay", "gap", {});
    tree.add(def, "audio:param-alloc", "a", {{"param-name", "x"}, {"index", "0"}});
    tree.add(def, "audio:param-alloc", "b", {{"param-name", "y"}, {"index", "40"}});
    EXPECT_NE(tree.finish(def).find("Invalid parameter allocation index '40' specified."), std::string::npos);
}

TEST(ModuleDefinitions, MoreThanSixteenHostChannelsAreRefused)
{
    CAudioFeedView view;
    CDCDAWEngine* engine = CDCDAWEngine::create();
    view.engine = engine;
    LogCapture log;
    EXPECT_EQ(view.setHostChannels(44100.0, 17), nullptr);
    EXPECT_EQ(view.queues.getCount(), 0);
    CAudioBlockQueue* queue = view.setHostChannels(44100.0, 16);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->getRingCount(), 16);
    EXPECT_EQ(log.lines().size(), 1u);
    delete queue;
    view.queues.setCount(0);
    CDCDAWEngine::destroy(engine);
}

namespace {

// A terminal's instances as "channel/group" pairs.
std::string instancesOf(CAudioProcessBase* p)
{
    auto* t = dynamic_cast<CAudioProcessTerminalBase*>(p);
    std::string out;
    for (int i = 0; i < t->getInstanceCount(); ++i) {
        const CAudioModule* m = t->getInstance(i)->module;
        out += (out.empty() ? "" : ",") + std::to_string(m->channel) + "/" + std::to_string(m->group);
    }
    return out;
}

}  // namespace

TEST_F(Modules, PerChannelAndGroupedInstancesFollowTheInputs)
{
    names = {"mute"};
    CAudioProcessBase* p = make(define("audio:modMute", 1, {}));
    CAudioFeedView* a = p->addInput(0, 0, p->time);
    CAudioBlockQueue* qa = a->appendQueue(44100.0);
    for (int c = 0; c < 3; ++c)
        qa->addChannel(c, 0, 0);
    for (int c = 0; c < 3; ++c)
        pushBlock(a, c, ramp(4));
    p->process();
    EXPECT_EQ(instancesOf(p), "0/0,1/0,2/0");
    // A fourth channel, of group 2, on a second feed.
    CAudioFeedView* b = p->addInput(0, 0, p->time);
    b->appendQueue(44100.0)->addChannel(3, 2, 0);
    for (int c = 0; c < 3; ++c)
        pushBlock(a, c, ramp(4));
    pushBlock(b, 3, ramp(4));
    p->process();
    EXPECT_EQ(instancesOf(p), "0/0,1/0,2/0,3/2");
    // The second feed goes away: its channel's module returns to the pool.
    p->findPort(0)->feeds[1]->active = 0;
    for (int c = 0; c < 3; ++c)
        pushBlock(a, c, ramp(4));
    p->process();
    EXPECT_EQ(instancesOf(p), "0/0,1/0,2/0");
    EXPECT_EQ(dynamic_cast<CAudioProcessTerminalBase*>(p)->getSpareCount(), 1);

    CAudioProcessBase* grouped = make(define("audio:modMute", 1, {{"is-grouped", "true"}}));
    CAudioFeedView* g = grouped->addInput(0, 0, grouped->time);
    CAudioBlockQueue* qg = g->appendQueue(44100.0);
    qg->addChannel(0, 0, 0);
    qg->addChannel(1, 31, 0);
    qg->addChannel(2, 0, 0);
    for (int c = 0; c < 3; ++c)
        pushBlock(g, c, ramp(4));
    grouped->process();
    EXPECT_EQ(instancesOf(grouped), "-1/0,-1/31");
}

TEST_F(Modules, ASmoothSwitchFadesAndAFlushEndsIt)
{
    names = {"mute"};
    CAudioProcessBase* p = make(define("audio:modMute", 1, {{"is-smooth-update", "true"}, {"xfade-length", "0.001"}}));
    auto* t = dynamic_cast<CAudioProcessTerminalBase*>(p);
    // The storage a product process binds at init; modules made later (the
    // instance's and its spare) read it.
    CAudioParamStorage* mute = storage({{0.0}});
    const_cast<CAudioModuleParam&>(t->getModuleParams()[0]).storage = mute;
    CAudioFeedView* view = p->addInput(0, 0, p->time);
    view->appendQueue(44100.0)->addChannel(0, 0, 0);
    pushBlock(view, 0, std::vector<double>(16, 1.0));
    p->process();
    ASSERT_EQ(t->getInstanceCount(), 1);
    // Mute through a changed parameter: the mask reaches the terminal.
    set(mute, 0, {1.0});
    const_cast<CAudioModuleParam&>(t->getModuleParams()[0]).changeMask = 1;
    p->eventsPending = true;
    pushBlock(view, 0, std::vector<double>(16, 1.0));
    p->process();  // the fade starts; 16 of its 44 samples run
    pushBlock(view, 0, std::vector<double>(64, 1.0));
    EXPECT_EQ(t->getFadingCount(), 1);
    EXPECT_NE(t->getInstance(0)->previous, nullptr);
    EXPECT_EQ(t->getFadeSamples(), 44);
    p->flush();
    EXPECT_EQ(t->getFadingCount(), 0);
    EXPECT_EQ(t->getInstance(0)->previous, nullptr);
}

namespace {

// Hands every input channel on as it is: a terminal of any channel count.
class PassModule : public CAudioModule {
public:
    void processBlock() override
    {
        for (int j = 0; j < channelCount; ++j) {
            const int32_t id = (*inputs[j])->bufferId;
            engine->addBufferRef(id);
            channels[j].bufferId = id;
        }
    }
};

class PassDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CAudioProcessTerminal<PassModule>; }
};

}  // namespace

// An instance's first switch after warm-up makes no heap call: the fresh
// module, the fade states and the lists were made when the instance was set up.
TEST_F(Modules, AFirstSmoothSwitchMakesNoHeapCall)
{
    registerTestClass("test:pass", objectFactory<PassDef>, CObject::initClassInfo);
    names = {"mute"};
    const struct {
        const char* tag;
        const char* grouped;
        int channels;
    } cases[] = {
        {"audio:modMute", "false", 9},  // more instances than the lists hold inline
        {"test:pass", "true", 4},       // more channels than an instance's fade states hold inline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        CAudioProcessBase* p =
            make(define(c.tag, 1, {{"is-smooth-update", "true"}, {"is-grouped", c.grouped}, {"xfade-length", "0.01"}}));
        auto* t = dynamic_cast<CAudioProcessTerminalBase*>(p);
        ASSERT_NE(t, nullptr);
        // The storage a product process binds at init.
        auto& param = const_cast<CAudioModuleParam&>(t->getModuleParams()[0]);
        CAudioParamStorage* mute = storage({{0.0}});
        param.storage = mute;
        CAudioFeedView* view = p->addInput(0, 0, p->time);
        CAudioBlockQueue* queue = view->appendQueue(44100.0);
        for (int ch = 0; ch < c.channels; ++ch)
            queue->addChannel(ch, 0, 0);
        auto feed = [&] {
            for (int ch = 0; ch < c.channels; ++ch)
                pushBlock(view, ch, std::vector<double>(64, 1.0));
        };
        for (int i = 0; i < 3; ++i) {
            feed();
            p->process();
        }
        ASSERT_EQ(t->getFadingCount(), 0);
        // Engine slots grow on their first use at a size: the engine's
        // warm-up, which a fade's extra buffers would otherwise do here.
        std::vector<int32_t> slots;
        for (int i = 0; i < 64; ++i)
            slots.push_back(engine->acquireBuffer(64 * 8));
        for (int32_t id : slots)
            engine->releaseBuffer(id);
        set(mute, 0, {1.0});
        param.changeMask = 1;
        p->eventsPending = true;
        feed();
        int64_t calls = 0;
        {
            HeapCallScope scope;
            p->process();
            calls = scope.count();
        }
        param.changeMask = 0;
        EXPECT_EQ(t->getFadingCount(), t->getInstanceCount());
        EXPECT_EQ(calls, 0);
    }
}
