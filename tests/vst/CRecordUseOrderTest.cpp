// The order in which an entry's counts are seen: the record's own code,
// built here over a processor that holds each thread's stores in a buffer
// (BufferedAtomic.h). A thread's step into our code, once made, is followed
// by its read of the close's or set-up's flag, which a buffer does not
// wait for: a look that begins then must find the thread running, or each
// side misses the other.

#include "BufferedAtomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <windows.h>

// The record's code under a name of its own beside the real one, its
// std::atomic the model's (a name declared in the namespace comes before
// those its using-directive brings).
namespace buffered_std {
using namespace std;
template <typename T>
using atomic = zemtest::BufferedAtomic<T>;
}  // namespace buffered_std
#define std buffered_std
#define zem zem_buffered
#include "VST/CRecordUse.cpp"
#undef zem
#undef std

using zem_buffered::CRecordUse;
using zemtest::StoreBuffer;

namespace {

// Runs `before`, lets its stores be seen, runs `step` and stays there, its
// buffer as the step left it, until the look is done.
class SteppingThread {
public:
    SteppingThread(CRecordUse& use, std::function<void(CRecordUse&)> before, std::function<void(CRecordUse&)> step)
        : thread([this, record = &use, before, step] {
              before(*record);
              StoreBuffer::drain();
              step(*record);
              stepped.store(true);
              while (!lookDone.load())
                  Sleep(0);
          })
    {
        while (!stepped.load())
            Sleep(0);
    }
    ~SteppingThread()
    {
        lookDone.store(true);
        thread.join();
    }

private:
    std::atomic<bool> stepped{false}, lookDone{false};
    std::thread thread;
};

// A close's or a set-up's look from another thread's entry.
bool lookWaits(CRecordUse& use)
{
    const int own = use.enter();
    CRecordUse::Inside inside;
    use.takeInside(inside, own);
    const bool waits = use.stillInside(inside);
    use.leave(own);
    // Seen before the record goes: none of its stores reaches the next one.
    StoreBuffer::drain();
    return waits;
}

}  // namespace

// The model itself: a store weaker than sequentially consistent is its
// thread's alone until a sequentially consistent one drains the buffer.
TEST(RecordUseOrder, TheModelHoldsAWeakerStoreUntilItsThreadDrains)
{
    zemtest::BufferedAtomic<int32_t> a, b;
    std::atomic<int> seenOwn{-1}, seenBefore{-1}, seenAfter{-1};
    std::atomic<int> phase{0};
    std::thread writer([&] {
        a.store(1, std::memory_order_relaxed);
        seenOwn = a.load();
        phase = 1;
        while (phase != 2)
            Sleep(0);
        b.store(1, std::memory_order_seq_cst);
        phase = 3;
    });
    while (phase != 1)
        Sleep(0);
    seenBefore = a.load();
    phase = 2;
    while (phase != 3)
        Sleep(0);
    seenAfter = a.load();
    writer.join();
    EXPECT_EQ(seenOwn, 1) << "its own store";
    EXPECT_EQ(seenBefore, 0) << "another thread's before the drain";
    EXPECT_EQ(seenAfter, 1) << "after it";
}

// Each step by which a thread comes to run the record's code: a look made
// right after it waits for the thread.
TEST(RecordUseOrder, ALookRightAfterAThreadComesInFindsItRunning)
{
    const auto nothing = [](CRecordUse&) {};
    const auto inTheHost = [](CRecordUse& use) {
        use.enter();
        use.enterHost();
    };
    const struct {
        const char* name;
        std::function<void(CRecordUse&)> before, step;
    } rows[] = {
        {"a first entry", nothing, [](CRecordUse& use) { use.enter(); }},
        {"a process call's entry", nothing,
         [](CRecordUse& use) {
             bool claimed = false;
             use.enterProcess(claimed);
         }},
        {"an entry nested in a call to the host", inTheHost, [](CRecordUse& use) { use.enter(); }},
        {"a process call nested in a call to the host", inTheHost,
         [](CRecordUse& use) {
             bool claimed = false;
             use.enterProcess(claimed);
         }},
        {"a return from the host", inTheHost, [](CRecordUse& use) { use.leaveHost(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordUse use{};
        SteppingThread thread(use, row.before, row.step);
        EXPECT_TRUE(lookWaits(use)) << "the look missed the thread";
    }
}
