/*
 * Drives the buffer and task pools of a CDCDAWEngine and checks counts, links and contents along
 * the way. A buffer starts with one reference, setTaskArg adds one for the task, and runTask gives
 * the task's references back whether the kernel ran or was skipped. A slot whose last reference
 * goes returns to the head of the free list with its storage kept. Most tests get the engine and
 * the buffer, read and run helpers from the fixture; the last two reach it through a context
 * object in an object tree.
 */
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/KernelsClassRows.h"
#include "Core/CClassInfo.h"

#include "EngineFixture.h"
#include "ObjectTestSupport.h"

#include <vector>

using namespace zem;
using namespace zemtest;

using DCDAWEngine = EngineFixture;

TEST_F(DCDAWEngine, FreshEngine)
{
    EXPECT_EQ(engine->getFreeSlotHead(), 0);
    EXPECT_EQ(engine->getWorkerCount(), 0);
    // A free slot's refCount holds the index of the next free slot, so slot 0 gives 1 and slot
    // 2046 gives 2047. The last slot ends the list with -1.
    for (int i : {0, 1, 2046, 2047}) {
        const CDCDAWBufferSlot& s = engine->slot(i);
        EXPECT_EQ(s.data, nullptr);
        EXPECT_EQ(s.capacity, 0);
        EXPECT_EQ(s.refCount, i == 2047 ? -1 : i + 1);
        EXPECT_EQ(s.flags, 7);
    }
    EXPECT_EQ(engine->getStats().slotsInUse, 0);
    // W = 0: nothing to drain, and nothing changes.
    engine->runQueuedTasks();
    EXPECT_EQ(engine->getFreeSlotHead(), 0);
}

TEST_F(DCDAWEngine, BuffersKeepTheirStorageAndComeBackLastInFirstOut)
{
    const int32_t a = engine->acquireBuffer(64);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(engine->capacity(a), 64);
    EXPECT_EQ(engine->refCount(a), 1);
    engine->bufferData(a)[0] = 42.0;
    engine->releaseBuffer(a);
    EXPECT_EQ(engine->getFreeSlotHead(), 0);

    // Smaller: the same slot, storage and content kept.
    const int32_t b = engine->acquireBuffer(16);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(engine->capacity(b), 64);
    EXPECT_EQ(engine->bufferData(b)[0], 42.0);
    // Larger: the storage grows to exactly the request.
    engine->releaseBuffer(b);
    const int32_t c = engine->acquireBuffer(1000);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(engine->capacity(c), 1000);
    EXPECT_EQ(engine->bufferData(c)[0], 42.0);

    const int32_t d = engine->acquireBuffer(8);
    EXPECT_EQ(d, 1);
    engine->addBufferRef(d);
    engine->releaseBuffer(d);
    EXPECT_EQ(engine->refCount(d), 1);
    // d goes back before c, so the free list then starts 0, 1, 2.
    engine->releaseBuffer(d);
    engine->releaseBuffer(c);
    // Last released, first given.
    EXPECT_EQ(engine->acquireBuffer(8), 0);
    EXPECT_EQ(engine->acquireBuffer(8), 1);
    EXPECT_EQ(engine->acquireBuffer(8), 2);
}

TEST_F(DCDAWEngine, OffsetIdsPointIntoTheSlot)
{
    const int32_t id = buffer({1, 2, 3, 4});
    // An offset of one sample adds its 8 bytes shifted left by 12, so an id carries a byte offset
    // above the low 12 bits, which are left for the slot. With id 0, second is 32768.
    const int32_t second = CDCDAWEngine::offsetId(id, 1);
    EXPECT_EQ(second, id + (8 << 12));
    EXPECT_EQ(engine->bufferData(second), engine->bufferData(id) + 1);
    EXPECT_EQ(*engine->bufferData(second), 2.0);
    // Reference counting acts on the slot.
    engine->addBufferRef(second);
    EXPECT_EQ(engine->refCount(id), 2);
    engine->releaseBuffer(second);
    EXPECT_EQ(engine->refCount(id), 1);
    EXPECT_EQ(engine->bufferData(-1), nullptr);
}

TEST_F(DCDAWEngine, RunTaskRunsAtOnceAndReleasesLastToFirst)
{
    const int32_t dst = buffer({0, 0, 0});
    const int32_t src = buffer({5, 6, 7});
    CDCDAWTask* t = engine->newTask(engine->coreOp(CDCDAWCoreOp::mulc), 3);
    ASSERT_NE(t, nullptr);
    t->constant = 2.0;
    engine->setTaskArg(t, 0, dst);
    engine->setTaskArg(t, 1, src);
    EXPECT_EQ(engine->refCount(dst), 2);
    EXPECT_EQ(engine->getStats().tasksInUse, 1);
    // The task now holds the last references.
    engine->releaseBuffer(dst);
    engine->releaseBuffer(src);
    EXPECT_TRUE(engine->runTask(t));
    EXPECT_EQ(engine->getStats().tasksInUse, 0);
    EXPECT_EQ(engine->getStats().slotsInUse, 0);
    // Argument 1 went back first, argument 0 last: 0 heads the list.
    EXPECT_EQ(engine->getFreeSlotHead(), dst);
    // On a free slot refCount is the link to the next one, here src, which went back just before.
    EXPECT_EQ(engine->slot(dst).refCount, src);
    // The slot is free by now, but releasing keeps its storage, so the result can still be read.
    EXPECT_EQ(read(dst, 3), (std::vector<double>{10, 12, 14}));
}

TEST_F(DCDAWEngine, ArgumentsKeepTheirReferenceCounts)
{
    const int32_t a = buffer({1, 2});
    const int32_t b = buffer({3, 4});
    engine->addBufferRef(b);
    // add2i adds b to a in place. The task takes one reference to each and gives it back, so the
    // counts return to 1 and 2.
    run("add2i", 2, 0.0, {a, b});
    EXPECT_EQ(engine->refCount(a), 1);
    EXPECT_EQ(engine->refCount(b), 2);
    EXPECT_EQ(read(a, 2), (std::vector<double>{4, 6}));
}

// Exhausted pools and invalid kernels never reach a kernel: the caller gets
// -1 or null, the engine counts it and logs it once.
TEST_F(DCDAWEngine, ExhaustedBufferPool)
{
    LogCapture log;
    std::vector<int32_t> ids;
    for (int i = 0; i < CDCDAWEngine::kSlotCount; ++i)
        ids.push_back(engine->acquireBuffer(8));
    EXPECT_EQ(ids.back(), 2047);
    EXPECT_EQ(engine->acquireBuffer(8), -1);
    EXPECT_EQ(engine->acquireBuffer(8), -1);
    EXPECT_EQ(engine->getStats().failedAcquires, 2);
    EXPECT_EQ(engine->getStats().slotHighWater, 2048);
    EXPECT_EQ(log.lines().size(), 1u);
    // -1 is ignored by every buffer operation.
    engine->addBufferRef(-1);
    engine->releaseBuffer(-1);
    for (int32_t id : ids)
        engine->releaseBuffer(id);
    EXPECT_EQ(engine->getStats().slotsInUse, 0);
    EXPECT_EQ(engine->getStats().slotHighWater, 2048);
    // The ids went back in rising order, so 2047 was released last and is given first.
    EXPECT_EQ(engine->acquireBuffer(8), 2047);
}

TEST_F(DCDAWEngine, ExhaustedTaskPoolAndInvalidKernels)
{
    LogCapture log;
    std::vector<CDCDAWTask*> held;
    for (int i = 0; i < CDCDAWEngine::kTaskCount; ++i)
        held.push_back(engine->newTask(engine->coreOp(CDCDAWCoreOp::fill0), 1));
    EXPECT_NE(held.back(), nullptr);
    CDCDAWTask* none = engine->newTask(engine->coreOp(CDCDAWCoreOp::fill0), 1);
    EXPECT_EQ(none, nullptr);
    // newTask returned null, and both setTaskArg and runTask must accept that, so a caller need
    // not test the result.
    engine->setTaskArg(none, 0, 0);
    EXPECT_FALSE(engine->runTask(none));
    EXPECT_EQ(engine->getStats().taskHighWater, 512);

    const int32_t out = buffer({9, 9});
    for (CDCDAWTask* t : held) {
        // Each task takes its own reference to out and drops it when run, so the count is back at
        // 1 after all 512.
        engine->setTaskArg(t, 0, out);
        EXPECT_TRUE(engine->runTask(t));
    }
    EXPECT_EQ(read(out, 2), (std::vector<double>{0, 9}));
    EXPECT_EQ(engine->refCount(out), 1);

    EXPECT_EQ(engine->newTask(-1, 4), nullptr);
    EXPECT_EQ(engine->newTask(engine->getOpCount(), 4), nullptr);
    // One failure comes from the full pool and two from the invalid indices -1 and getOpCount(),
    // one past the last kernel. The two invalid ones share a log line.
    EXPECT_EQ(engine->getStats().failedTasks, 3);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(DCDAWEngine, TaskWithoutABufferIsSkipped)
{
    const int32_t out = buffer({1, 2, 3});
    CDCDAWTask* t = engine->newTask(engine->coreOp(CDCDAWCoreOp::copy), 3);
    engine->setTaskArg(t, 0, out);
    engine->setTaskArg(t, 1, -1);
    // Skipping leaves out untouched but still returns the task and the reference it held; without
    // that, each skip would use up a pool entry.
    EXPECT_FALSE(engine->runTask(t));
    EXPECT_EQ(read(out, 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(engine->refCount(out), 1);
    EXPECT_EQ(engine->getStats().skippedTasks, 1);
    EXPECT_EQ(engine->getStats().tasksInUse, 0);
    // An argument never set counts as missing too.
    CDCDAWTask* u = engine->newTask(engine->coreOp(CDCDAWCoreOp::copy), 3);
    engine->setTaskArg(u, 0, out);
    EXPECT_FALSE(engine->runTask(u));
    EXPECT_EQ(engine->refCount(out), 1);
}

TEST_F(DCDAWEngine, SignalRequestIsHonouredOnRelease)
{
    const int32_t a = buffer({1});
    uint8_t first = 0, second = 0;
    CDCDAWBufferSlot& s = const_cast<CDCDAWBufferSlot&>(engine->slot(a));
    s.signalA = &first;
    s.signalB = &second;
    s.flags |= kSlotSignal;
    // The task's release takes the count from 2 to 1, so the signals are set although the buffer
    // is still held. The flag is cleared as well, which makes the request good for one time.
    run("mulci", 1, 3.0, {a});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(engine->slot(a).flags & kSlotSignal, 0);
}

// "audio:dcdaw-context" owns an engine from init to detach.
TEST(DCDAWContextObject, OwnsItsEngine)
{
    SharedRootScope shared;
    zemtest::registerRowsOf(zem::kernelsClassRows(), {"audio:dcdaw-context"});
    CObject* root = newRoot();
    ASSERT_EQ(takeChain(root->init()), "");
    CObject* made = addInitialised(root, "audio:dcdaw-context", "dcdaw-context");
    auto* context = dynamic_cast<CDCDAWContextObject*>(made);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->getEngine(), nullptr);
    EXPECT_EQ(context->getEngine()->getOpCount(), 103);
    context->detach();
    EXPECT_EQ(context->getEngine(), nullptr);
    EXPECT_EQ(root->getChildCount(), 0);
    // detach took the context out of the root, so releasing the root would not free it and the
    // test must delete it.
    delete context;
    root->release();
}

namespace {

// A context whose engine cannot be made, as when memory runs out.
class StarvedContext : public CDCDAWContextObject {
protected:
    CDCDAWEngine* makeEngine() override { return nullptr; }
};

}  // namespace

// Without an engine init fails instead of leaving a null engine behind.
TEST(DCDAWContextObject, InitFailsWithoutAnEngine)
{
    SharedRootScope shared;
    registerTestClass("test:starved-context", objectFactory<StarvedContext>, CObject::initClassInfo);
    CObject* root = newRoot();
    ASSERT_EQ(takeChain(root->init()), "");
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(root->addChild(made, "test:starved-context", "dcdaw-context", false)), "");
    // init is called by hand so that its error chain can be inspected: the first line is the
    // message, and the source file is named in the rest.
    const std::string err = takeChain(made->init());
    EXPECT_EQ(err.substr(0, err.find('\n')), "Not enough memory for the DSP engine.");
    EXPECT_NE(err.find("Audio/Kernels/CDCDAWContextObject.cpp"), std::string::npos);
    EXPECT_EQ(static_cast<StarvedContext*>(made)->getEngine(), nullptr);
    root->release();
}
