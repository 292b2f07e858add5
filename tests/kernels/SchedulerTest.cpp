// The engine's scheduler with worker threads (the product runs none).

#include "Audio/Kernels/CDCDAWEngine.h"

#include "EngineFixture.h"
#include "FileTestFolder.h"
#include "RandomSignal.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Shared by the test kernels below.
std::atomic<int> activeReaders{0};
std::atomic<int> peakReaders{0};
std::atomic<int> writerSawReaders{-1};
std::atomic<bool> release{false};
std::mutex orderLock;
std::vector<std::string> order;

void note(const std::string& what)
{
    std::lock_guard<std::mutex> held(orderLock);
    order.push_back(what);
}

// Waits (at most 5 s) until `done` holds.
template <class F>
void waitFor(F done)
{
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < 5000)
        Sleep(0);
}

// A reader of argument 1 that stays until a second reader runs beside it.
void readerKernel(CDCDAWTask* t)
{
    const int now = ++activeReaders;
    int peak = peakReaders.load();
    while (now > peak && !peakReaders.compare_exchange_weak(peak, now)) {
    }
    waitFor([] { return peakReaders.load() >= 2; });
    t->data[0][0] = t->data[1][0] + 1.0;
    note("reader");
    --activeReaders;
}

void writerKernel(CDCDAWTask* t)
{
    writerSawReaders = activeReaders.load();
    t->data[0][0] = 100.0;
    note("writer");
}

void blockingKernel(CDCDAWTask* t)
{
    waitFor([] { return release.load(); });
    t->data[0][0] = double(GetCurrentThreadId());
}

void threadKernel(CDCDAWTask* t)
{
    t->data[0][0] = double(GetCurrentThreadId());
}

class Scheduler : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        activeReaders = 0;
        peakReaders = 0;
        writerSawReaders = -1;
        release = false;
        order.clear();
    }
    void TearDown() override
    {
        engine->stopWorkers();
        EngineFixture::TearDown();
    }
};

}  // namespace

TEST_F(Scheduler, StartsAndStopsWorkers)
{
    EXPECT_NE(takeChain(engine->startWorkers(0)), "");
    EXPECT_NE(takeChain(engine->startWorkers(8)), "");
    ASSERT_EQ(takeChain(engine->startWorkers(3)), "");
    EXPECT_EQ(engine->getWorkerCount(), 3);
    EXPECT_EQ(takeMessage(engine->startWorkers(2)), "Cannot start 2 workers.");
    engine->stopWorkers();
    EXPECT_EQ(engine->getWorkerCount(), 0);
}

// A chain of writes to one buffer runs in order whatever the workers do, and
// independent work is spread; every reference and record comes back.
TEST_F(Scheduler, DependentTasksRunInOrder)
{
    ASSERT_EQ(takeChain(engine->startWorkers(4)), "");
    const int32_t a = buffer({0});
    std::vector<int32_t> others;
    for (int i = 0; i < 40; ++i)
        others.push_back(buffer(std::vector<double>(256, 1.0)));
    run("fillc", 1, 1.0, {a});
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) {
            run("mulci", 1, 2.0, {a});
            run("addc", 1, 1.0, {a, a});
        }
        for (int32_t o : others)
            run("mulci", 256, 2.0, {o});
    }
    engine->runQueuedTasks();
    // x -> 2x + 1 thirty times from 1.
    double expected = 1.0;
    for (int i = 0; i < 30; ++i)
        expected = 2.0 * expected + 1.0;
    EXPECT_EQ(read(a, 1)[0], expected);
    for (int32_t o : others) {
        for (double v : read(o, 256))
            ASSERT_EQ(v, 8.0);
        EXPECT_EQ(engine->refCount(o), 1);
    }
    EXPECT_EQ(engine->refCount(a), 1);
    EXPECT_EQ(engine->getStats().tasksInUse, 0);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(engine->getLoad(i), 0);
}

// Two readers of one buffer may run at once; a writer of it waits until both
// are done.
TEST_F(Scheduler, ReadersTogetherWriterAfter)
{
    ASSERT_EQ(takeChain(engine->startWorkers(2)), "");
    const int32_t reader = engine->registerOp("test.reader", readerKernel, 2, 1, 0, 100);
    const int32_t writer = engine->registerOp("test.writer", writerKernel, 1, 1, 0, 1);
    const int32_t shared = buffer({5});
    const int32_t out1 = buffer({0});
    const int32_t out2 = buffer({0});
    // The first reader's larger cost sends the second to the other worker.
    EXPECT_TRUE(engine->runOp(reader, 2000, 0.0, out1, shared));
    EXPECT_TRUE(engine->runOp(reader, 1000, 0.0, out2, shared));
    EXPECT_TRUE(engine->runOp(writer, 1, 0.0, shared));
    engine->runQueuedTasks();
    EXPECT_EQ(peakReaders.load(), 2);
    EXPECT_EQ(writerSawReaders.load(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"reader", "reader", "writer"}));
    EXPECT_EQ(read(out1, 1)[0], 6.0);
    EXPECT_EQ(read(out2, 1)[0], 6.0);
    EXPECT_EQ(read(shared, 1)[0], 100.0);
    EXPECT_EQ(engine->refCount(shared), 1);
    EXPECT_EQ(engine->getStats().tasksInUse, 0);
}

// The load units of one submission to an idle worker: the graph thread pays
// submit, dispatch and wake-up; the worker carries the task's cost.
TEST_F(Scheduler, LoadUnits)
{
    ASSERT_EQ(takeChain(engine->startWorkers(1)), "");
    const int32_t blocking = engine->registerOp("test.blocking", blockingKernel, 1, 1, 7, 3);
    const int32_t out = buffer({0});
    EXPECT_TRUE(engine->runOp(blocking, 10, 0.0, out));
    EXPECT_EQ(engine->getLoad(0), 10 * 3 + 7);
    EXPECT_EQ(engine->getLoad(1), CDCDAWEngine::kLoadSubmit + CDCDAWEngine::kLoadDispatch + CDCDAWEngine::kLoadWake);
    // A second task on the same buffer must wait: it is parked.
    EXPECT_TRUE(engine->runOp(blocking, 1, 0.0, out));
    EXPECT_EQ(engine->getLoad(1), 2 * CDCDAWEngine::kLoadSubmit + CDCDAWEngine::kLoadDispatch + CDCDAWEngine::kLoadWake +
                                      CDCDAWEngine::kLoadPark);
    EXPECT_EQ(engine->getLoad(0), 10 * 3 + 7);
    release = true;
    engine->runQueuedTasks();
    EXPECT_NE(read(out, 1)[0], double(GetCurrentThreadId()));
    EXPECT_EQ(engine->getLoad(0), 0);
    EXPECT_EQ(engine->getLoad(1), 0);
    EXPECT_EQ(engine->refCount(out), 1);
}

// A task queued on the graph thread runs there while it drains.
TEST_F(Scheduler, QueueOnTheGraphThread)
{
    ASSERT_EQ(takeChain(engine->startWorkers(2)), "");
    const int32_t op = engine->registerOp("test.thread", threadKernel, 1, 1, 0, 1);
    const int32_t here = buffer({0});
    const int32_t there = buffer({0});
    CDCDAWTask* t = engine->newTask(op, 1);
    engine->setTaskArg(t, 0, here);
    engine->queueTaskOn(t, engine->getWorkerCount());
    CDCDAWTask* u = engine->newTask(op, 1);
    engine->setTaskArg(u, 0, there);
    engine->queueTaskOn(u, 0);
    engine->runQueuedTasks();
    EXPECT_EQ(read(here, 1)[0], double(GetCurrentThreadId()));
    EXPECT_NE(read(there, 1)[0], double(GetCurrentThreadId()));
    EXPECT_EQ(engine->refCount(here), 1);
    EXPECT_EQ(engine->refCount(there), 1);
    // Without workers a task runs inline again.
    engine->stopWorkers();
    run("fillc", 1, 3.0, {there});
    EXPECT_EQ(read(there, 1)[0], 3.0);
}

// Random task streams over a few shared buffers give the same buffers with
// workers as inline: the hazard tracking keeps every read and write in
// submission order where it matters.
TEST_F(Scheduler, WorkersGiveTheInlineResults)
{
    const int kBuffers = 6;
    const int kSamples = 64;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        CDCDAWEngine* inlineEngine = CDCDAWEngine::create();
        ASSERT_EQ(takeChain(engine->startWorkers(int(seed % 3) + 1)), "");
        std::vector<int32_t> ours, theirs;
        for (int b = 0; b < kBuffers; ++b) {
            const std::vector<double> start = randomSignal(kSamples, seed * 10u + unsigned(b));
            ours.push_back(buffer(start));
            theirs.push_back(inlineEngine->acquireBuffer(kSamples * 8));
            std::memcpy(inlineEngine->bufferData(theirs.back()), start.data(), kSamples * 8);
        }
        std::mt19937 rng(seed);
        // Kernels that keep values within [-1, 1], so that every sample stays a number.
        const CDCDAWCoreOp ops[] = {CDCDAWCoreOp::add2mul, CDCDAWCoreOp::mulc, CDCDAWCoreOp::copy, CDCDAWCoreOp::mix,
                                    CDCDAWCoreOp::max2, CDCDAWCoreOp::min2, CDCDAWCoreOp::mul2};
        for (int i = 0; i < 400; ++i) {
            const CDCDAWCoreOp op = ops[rng() % 7];
            const int32_t index = engine->coreOp(op);
            const int argc = engine->getOp(index).argc;
            // Offsets into the buffers let tasks share slots without sharing samples.
            const int frames = 8 + int(rng() % 25);
            const int32_t offset = int32_t(rng() % (kSamples - frames + 1));
            int32_t a[3], b[3];
            for (int k = 0; k < argc; ++k) {
                const int which = int(rng() % kBuffers);
                a[k] = CDCDAWEngine::offsetId(ours[size_t(which)], offset);
                b[k] = CDCDAWEngine::offsetId(theirs[size_t(which)], offset);
            }
            const double c = 0.25 + 0.25 * double(rng() % 4);
            ASSERT_TRUE(engine->run(index, frames, c, a, argc));
            ASSERT_TRUE(inlineEngine->run(index, frames, c, b, argc));
            if (i % 97 == 0)
                engine->runQueuedTasks();
        }
        engine->runQueuedTasks();
        for (int b = 0; b < kBuffers; ++b) {
            const std::vector<double> got = read(ours[size_t(b)], kSamples);
            const double* want = inlineEngine->bufferData(theirs[size_t(b)]);
            for (int i = 0; i < kSamples; ++i) {
                ASSERT_TRUE(std::isfinite(want[i]));
                ASSERT_EQ(got[size_t(i)], want[i]) << "buffer " << b << " sample " << i;
            }
            EXPECT_EQ(engine->refCount(ours[size_t(b)]), 1);
            engine->releaseBuffer(ours[size_t(b)]);
        }
        EXPECT_EQ(engine->getStats().tasksInUse, 0);
        engine->stopWorkers();
        CDCDAWEngine::destroy(inlineEngine);
    }
}
