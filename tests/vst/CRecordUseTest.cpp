// The threads counted in an effect record's entries, as a close or a set-up
// looks at them: which of another thread's places it waits for. Each place
// is set as its thread leaves it between two of its stores, so every
// interleaving the look can meet is a row, not a race to catch.

#include "VST/CRecordUse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <windows.h>

namespace zem {

// Writes a place's fields as its thread would have them at one instant.
struct CRecordUseProbe {
    static void set(CRecordUse& use, int place, unsigned long thread, int32_t entries, int32_t inHost)
    {
        CRecordUse::Occupant& o = use.occupants[place];
        o.thread.store(thread);
        o.entries.store(entries);
        o.inHost.store(inHost);
    }
    static void leaveAndEnterAgain(CRecordUse& use, int place)
    {
        CRecordUse::Occupant& o = use.occupants[place];
        o.leaves.store(o.leaves.load() + 1);
    }
    static unsigned long thread(CRecordUse& use, int place) { return use.occupants[place].thread.load(); }
};

}  // namespace zem

using zem::CRecordUse;
using zem::CRecordUseProbe;

namespace {

// A thread that lives until the event is set.
struct LiveThread {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE handle = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE); }, stop, 0,
        &id);
    ~LiveThread()
    {
        SetEvent(stop);
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
        CloseHandle(stop);
    }
};

// A thread that has ended; its handle kept, so its id goes to no other.
struct EndedThread {
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, &id);
    EndedThread() { WaitForSingleObject(handle, INFINITE); }
    ~EndedThread() { CloseHandle(handle); }
};

}  // namespace

TEST(RecordUse, ALookWaitsForTheEntriesRunningOurCodeWhenItBegan)
{
    LiveThread live;
    EndedThread ended;
    ASSERT_NE(live.handle, nullptr);
    ASSERT_NE(ended.handle, nullptr);
    const struct {
        const char* name;
        bool ended;
        int32_t entries;
        int32_t inHost;
        bool leavesAfterTheLook;  // leaves its entry and enters again once the look began
        bool waited;
        bool keepsInstance;  // othersIn: the instance outlives its close for it
    } rows[] = {
        {"a place taken, its count not stored yet", false, 0, 0, false, true, true},
        {"in an entry", false, 1, 0, false, true, true},
        {"inside the host", false, 1, 1, false, false, true},
        {"back in our code from an entry nested in the host's call", false, 2, 1, false, true, true},
        {"left and entered again after the look began", false, 1, 0, true, false, true},
        {"ended inside an entry", true, 1, 0, false, false, false},
        {"ended inside the host", true, 1, 1, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordUse use{};
        // The look is made from inside an entry, as a close's or a set-up's.
        const int own = use.enter();
        const DWORD thread = row.ended ? ended.id : live.id;
        CRecordUseProbe::set(use, 2, thread, row.entries, row.inHost);
        CRecordUse::Inside inside;
        use.takeInside(inside, own);
        if (row.leavesAfterTheLook)
            CRecordUseProbe::leaveAndEnterAgain(use, 2);
        EXPECT_EQ(use.stillInside(inside), row.waited);
        EXPECT_EQ(use.othersIn(own), row.keepsInstance);
        EXPECT_EQ(CRecordUseProbe::thread(use, 2) != 0, row.keepsInstance) << "an ended thread's place is cleared";
        use.leave(own);
    }
}

// The calling thread's own entries are never waited for; one nested in it
// keeps the instance (the host closes it from inside our call).
TEST(RecordUse, TheCallingThreadIsNotWaitedFor)
{
    CRecordUse use{};
    const int place = use.enter();
    ASSERT_GE(place, 0);
    CRecordUse::Inside inside;
    use.takeInside(inside, place);
    EXPECT_FALSE(use.stillInside(inside));
    EXPECT_FALSE(use.othersIn(place));
    const int nested = use.enter();
    EXPECT_EQ(nested, place);
    EXPECT_TRUE(use.othersIn(place));
    use.leave(nested);
    use.leave(place);
    EXPECT_FALSE(use.anyIn());
}

// Threads past the places count without a name: a look waits for those in
// when it began, as a whole, not for those that come in after.
TEST(RecordUse, ALookWaitsForTheUnnamedThreadsInWhenItBegan)
{
    LiveThread live;
    ASSERT_NE(live.handle, nullptr);
    CRecordUse use{};
    for (int place = 0; place < CRecordUse::kOccupants; ++place)
        CRecordUseProbe::set(use, place, live.id, 1, 1);
    // Unnamed counts are no one's: one thread's entries stand for several.
    const int own = use.enter();
    ASSERT_LT(own, 0) << "every place is taken";
    CRecordUse::Inside inside;
    use.takeInside(inside, own);
    EXPECT_FALSE(use.stillInside(inside)) << "waited for itself";
    const int early = use.enter();
    use.takeInside(inside, own);
    EXPECT_TRUE(use.stillInside(inside));
    const int late = use.enter();
    use.leave(early);
    EXPECT_FALSE(use.stillInside(inside)) << "waited for one that came in after";
    EXPECT_TRUE(use.othersIn(own));
    use.leave(late);
    for (int place = 0; place < CRecordUse::kOccupants; ++place)
        CRecordUseProbe::set(use, place, 0, 0, 0);
    EXPECT_FALSE(use.othersIn(own)) << "its own count keeps the instance";
    use.leave(own);
    EXPECT_FALSE(use.anyIn());
}

namespace {

// Runs `body` on a thread of its own and answers what it answered.
template <typename Body>
auto onAnotherThread(Body body) -> decltype(body())
{
    decltype(body()) answer{};
    std::thread([&] { answer = body(); }).join();
    return answer;
}

}  // namespace

// The process call's place is its claim of the instance: no other entry
// takes it (a parameter read beside the audio would silence the next
// block), a second thread's block and a block nested in a block do not get
// it, and the thread holding it is the one processing.
TEST(RecordUse, TheProcessPlaceIsTheClaimOfOneProcessCall)
{
    CRecordUse use{};
    std::atomic<bool> reading{false}, done{false};
    std::thread reader([&] {
        const int place = use.enter();
        reading = true;
        while (!done)
            Sleep(0);
        use.leave(place);
    });
    while (!reading)
        Sleep(0);
    EXPECT_EQ(use.processThread(), 0UL) << "a parameter read took the process call's place";

    bool claimed = false;
    const int block = use.enterProcess(claimed);
    EXPECT_TRUE(claimed);
    EXPECT_EQ(block, CRecordUse::kProcessPlace);
    EXPECT_EQ(use.processThread(), GetCurrentThreadId());

    const auto other = onAnotherThread([&] {
        bool otherClaimed = true;
        const int place = use.enterProcess(otherClaimed);
        const bool counted = place != CRecordUse::kProcessPlace;
        use.leave(place);
        return otherClaimed ? 0 : counted ? 1 : 2;
    });
    EXPECT_EQ(other, 1) << "0: a second thread's block claimed the instance; 2: it was not counted in";

    bool nestedClaimed = true;
    const int nested = use.enterProcess(nestedClaimed);
    EXPECT_FALSE(nestedClaimed) << "a block inside a block of the same thread runs the engine twice";
    EXPECT_EQ(nested, block);
    use.leave(nested);
    EXPECT_EQ(use.processThread(), GetCurrentThreadId());

    use.leave(block);
    EXPECT_EQ(use.processThread(), 0UL);
    done = true;
    reader.join();
    EXPECT_FALSE(use.anyIn());
}

// A block the host runs inside another entry of the same thread holds two
// places: inside the host it runs our code at neither, and a close from
// inside the block keeps the instance for the entry around it.
TEST(RecordUse, ABlockNestedInAnotherEntryIsInsideTheHostAtBothPlaces)
{
    CRecordUse use{};
    const int outer = use.enter();
    bool claimed = false;
    const int block = use.enterProcess(claimed);
    ASSERT_TRUE(claimed);
    ASSERT_NE(outer, block);
    EXPECT_TRUE(use.othersIn(block)) << "the entry around the block was taken for none";

    auto looked = [&] {
        // From another thread's entry, as a set-up's.
        return onAnotherThread([&] {
            const int own = use.enter();
            CRecordUse::Inside inside;
            use.takeInside(inside, own);
            const bool waits = use.stillInside(inside);
            use.leave(own);
            return waits;
        });
    };
    EXPECT_TRUE(looked());
    use.enterHost();
    EXPECT_FALSE(looked()) << "a look waits for a thread inside the host";
    use.leaveHost();
    EXPECT_TRUE(looked());

    use.leave(block);
    use.leave(outer);
    EXPECT_FALSE(use.anyIn());
}
