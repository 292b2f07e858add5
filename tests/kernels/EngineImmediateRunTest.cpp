// run() without workers: the task runs at once without a pooled record. It
// must leave the engine exactly as a pooled task would (newTask, setTaskArg,
// runTask): the same output bits, reference counts, free list, counters and
// done signals, and the same refusals.

#include "Audio/Kernels/CDCDAWEngine.h"

#include "EngineFixture.h"
#include "ObjectTestSupport.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

using EngineImmediateRun = EngineFixture;

constexpr int kFrames = 37;

// Kernels of every argument count and kind: plain copies, in-place updates,
// the constant, and a state buffer that the kernel writes back.
struct KernelCase {
    const char* name;
    double constant;
};
const KernelCase kKernels[] = {
    {"copy", 0.0},  {"fillc", 0.75}, {"mulc", -1.5}, {"mulci", 3.0}, {"add2", 0.0},  {"add2i", 0.0},
    {"mix", 0.25},  {"mixb", 0.0},   {"add4", 0.0},  {"mul2addi", 0.0}, {"xfadei", 0.0}, {"xfade", 0.0},
};

struct EngineImage {
    std::vector<int32_t> refCounts;
    int32_t freeHead;
    CDCDAWEngine::Stats stats;
};

EngineImage image(const CDCDAWEngine& engine, const std::vector<int32_t>& ids)
{
    EngineImage result{{}, engine.getFreeSlotHead(), engine.getStats()};
    for (int32_t id : ids)
        result.refCounts.push_back(engine.refCount(id));
    return result;
}

void expectSameImage(const EngineImage& a, const EngineImage& b, const std::string& what)
{
    EXPECT_EQ(a.refCounts, b.refCounts) << what;
    EXPECT_EQ(a.freeHead, b.freeHead) << what;
    EXPECT_EQ(a.stats.slotsInUse, b.stats.slotsInUse) << what;
    EXPECT_EQ(a.stats.tasksInUse, b.stats.tasksInUse) << what;
    EXPECT_EQ(a.stats.taskHighWater, b.stats.taskHighWater) << what;
    EXPECT_EQ(a.stats.skippedTasks, b.stats.skippedTasks) << what;
    EXPECT_EQ(a.stats.failedTasks, b.stats.failedTasks) << what;
}

}  // namespace

// Each kernel on twin engines fed the same way: through run() on one, as a
// pooled task on the other. The xfade state buffer gets a real fade state,
// so the recursion runs.
TEST_F(EngineImmediateRun, SameResultsAndBookkeepingAsAPooledTask)
{
    CDCDAWEngine* twin = CDCDAWEngine::create();
    ASSERT_NE(twin, nullptr);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const KernelCase& k : kKernels) {
        const int32_t index = op(k.name);
        ASSERT_NE(index, -1) << k.name;
        ASSERT_EQ(twin->findOp((std::string("zentrel.dcdaw.") + k.name).c_str()), index);
        const int argc = engine->getOp(index).argc;
        std::vector<int32_t> ids;
        for (int i = 0; i < argc; ++i) {
            std::vector<double> values(kFrames);
            for (double& v : values)
                v = value(random);
            const int32_t id = buffer(values);
            ASSERT_EQ(twin->acquireBuffer(kFrames * 8), id);
            std::memcpy(twin->bufferData(id), values.data(), sizeof(double) * kFrames);
            ids.push_back(id);
        }
        if (std::string(k.name) == "xfade") {
            run("xfadei", kFrames, 0.0, {ids[1]});
            ASSERT_TRUE(twin->runOp(op("xfadei"), kFrames, 0.0, ids[1]));
        }
        // A second reference on one argument: neither path may change it.
        engine->addBufferRef(ids[0]);
        twin->addBufferRef(ids[0]);

        const EngineImage before = image(*engine, ids);
        ASSERT_TRUE(engine->run(index, kFrames, k.constant, ids.data(), argc)) << k.name;
        CDCDAWTask* t = twin->newTask(index, kFrames);
        ASSERT_NE(t, nullptr);
        t->constant = k.constant;
        for (int i = 0; i < argc; ++i)
            twin->setTaskArg(t, i, ids[size_t(i)]);
        ASSERT_TRUE(twin->runTask(t)) << k.name;

        const EngineImage after = image(*engine, ids);
        expectSameImage(after, image(*twin, ids), k.name);
        EXPECT_EQ(after.refCounts, before.refCounts) << k.name;
        EXPECT_EQ(after.freeHead, before.freeHead) << k.name;
        for (int i = 0; i < argc; ++i) {
            const double* a = engine->bufferData(ids[size_t(i)]);
            const double* b = twin->bufferData(ids[size_t(i)]);
            EXPECT_EQ(std::memcmp(a, b, kFrames * sizeof(double)), 0) << k.name << " argument " << i << " differs";
        }
        for (CDCDAWEngine* e : {engine, twin}) {
            for (int32_t id : ids)
                e->releaseBuffer(id);
            e->releaseBuffer(ids[0]);
        }
    }
    EXPECT_EQ(engine->getStats().slotsInUse, 0);
    EXPECT_EQ(engine->getStats().taskHighWater, 1);
    CDCDAWEngine::destroy(twin);
}

// A done signal on any argument fires once the kernel has run, whichever
// argument carries it; the flag is cleared.
TEST_F(EngineImmediateRun, DoneSignalsOfEveryArgument)
{
    for (int which = 0; which < 3; ++which) {
        const int32_t ids[3] = {buffer({0, 0}), buffer({1, 2}), buffer({3, 4})};
        uint8_t first = 0, second = 0;
        auto& slot = const_cast<CDCDAWBufferSlot&>(engine->slot(ids[which] & 0xFFF));
        slot.signalA = &first;
        slot.signalB = &second;
        slot.flags |= kSlotSignal;
        ASSERT_TRUE(engine->run(op("add2"), 2, 0.0, ids, 3));
        EXPECT_EQ(first, 1) << "argument " << which;
        EXPECT_EQ(second, 1) << "argument " << which;
        EXPECT_EQ(slot.flags & kSlotSignal, 0) << "argument " << which;
        EXPECT_EQ(read(ids[0], 2), (std::vector<double>{4, 6}));
        slot.signalA = slot.signalB = nullptr;
        for (int32_t id : ids)
            engine->releaseBuffer(id);
    }
}

// What a pooled task refuses, run() refuses the same way: nothing runs, the
// buffers keep their content and references, the engine counts it.
TEST_F(EngineImmediateRun, RefusalsMatchThePooledPath)
{
    LogCapture log;
    const int32_t out = buffer({7, 8});
    const int32_t in = buffer({1, 2});
    struct Case {
        const char* what;
        int32_t op;
        std::vector<int32_t> ids;
        int skipped;  // expected growth of the skipped count
        int failed;   // and of the failed count
    };
    const int32_t copy = op("copy");
    const Case cases[] = {
        {"a missing buffer", copy, {out, -1}, 1, 0},
        {"fewer ids than arguments", copy, {out}, 1, 0},
        {"a kernel index past the table", engine->getOpCount(), {out, in}, 0, 1},
        {"a negative kernel index", -1, {out, in}, 0, 1},
    };
    for (const Case& c : cases) {
        const CDCDAWEngine::Stats before = engine->getStats();
        EXPECT_FALSE(engine->run(c.op, 2, 0.0, c.ids.data(), int(c.ids.size()))) << c.what;
        EXPECT_EQ(read(out, 2), (std::vector<double>{7, 8})) << c.what;
        EXPECT_EQ(engine->refCount(out), 1) << c.what;
        EXPECT_EQ(engine->refCount(in), 1) << c.what;
        EXPECT_EQ(engine->getStats().skippedTasks - before.skippedTasks, c.skipped) << c.what;
        EXPECT_EQ(engine->getStats().failedTasks - before.failedTasks, c.failed) << c.what;
        EXPECT_EQ(engine->getStats().tasksInUse, 0) << c.what;
    }

    // Every record held elsewhere: run() fails like newTask does.
    std::vector<CDCDAWTask*> held;
    for (int i = 0; i < CDCDAWEngine::kTaskCount; ++i)
        held.push_back(engine->newTask(copy, 1));
    const int32_t ids[2] = {out, in};
    EXPECT_FALSE(engine->run(copy, 2, 0.0, ids, 2));
    EXPECT_EQ(read(out, 2), (std::vector<double>{7, 8}));
    for (CDCDAWTask* t : held) {
        engine->setTaskArg(t, 0, out);
        engine->setTaskArg(t, 1, out);
        EXPECT_TRUE(engine->runTask(t));
    }
    // The pool is back: run() works again.
    EXPECT_TRUE(engine->run(copy, 2, 0.0, ids, 2));
    EXPECT_EQ(read(out, 2), (std::vector<double>{1, 2}));
}
