// Calls to the host posted inside an entry run once the thread's outermost
// entry has run its body, in the order posted, merged only where a newer
// value repeats a waiting call; outside every entry they run at once.

#include "Core/CCallOut.h"
#include "Core/CEntryGuard.h"
#include "Core/CLock.h"

#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zem;

namespace {

constexpr int32_t kBegin = 1, kEnd = 2, kAutomate = 3, kDisplay = 4;

// Records each call it runs as "opcode:index:value"; a hook may run inside
// a call, as a host calling back in does.
class Recorder : public CCallOutTarget {
public:
    std::vector<std::string> calls;
    std::function<void(int32_t opcode)> inside;
    int heldAtCall = -1;  // ranked locks held at the last call (test build)

    intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) override
    {
        calls.push_back(std::to_string(opcode) + ":" + std::to_string(index) + ":" + std::to_string(value));
#if defined(TIDEWELL_LOCK_ORDER)
        heldAtCall = lockOrderHeldCount();
#endif
        if (inside)
            inside(opcode);
        return 7;
    }
    ~Recorder() { CCallOut::forget(this); }
};

void post(Recorder& r, int32_t opcode, int32_t index, intptr_t value,
          CCallOut::Merge merge = CCallOut::Merge::Never)
{
    CCallOut::post(&r, opcode, index, value, 0.0f, merge);
}

}  // namespace

TEST(CCallOut, OutsideEveryEntryACallRunsAtOnceWithItsAnswer)
{
    Recorder r;
    EXPECT_EQ(CCallOut::post(&r, kBegin, 3, 0, 0.0f, CCallOut::Merge::Never), 7);
    EXPECT_EQ(r.calls, std::vector<std::string>{"1:3:0"});
}

TEST(CCallOut, InsideAnEntryCallsWaitForTheOutermostEndWithNoLockHeld)
{
    Recorder r;
    CCriticalSection section(LockRank::Param, "test parameter");
    guardEntry("the outer entry", [&] {
        CLock hold(section);
        EXPECT_EQ(CCallOut::post(&r, kBegin, 1, 0, 0.0f, CCallOut::Merge::Never), 1) << "posted: no answer yet";
        guardEntry("a nested entry", [&] { post(r, kEnd, 1, 0); });
        EXPECT_TRUE(r.calls.empty()) << "a nested entry's end is not the outermost's";
        EXPECT_EQ(CCallOut::waitingHere(), 2);
    });
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:1:0", "2:1:0"}));
    EXPECT_EQ(CCallOut::waitingHere(), 0);
#if defined(TIDEWELL_LOCK_ORDER)
    EXPECT_EQ(r.heldAtCall, 0);
#endif
}

TEST(CCallOut, WhatTheHostPostsFromInsideACallRunsAfterTheCallsBeforeIt)
{
    Recorder r;
    bool once = false;
    r.inside = [&](int32_t opcode) {
        if (opcode != kBegin || once)
            return;
        once = true;
        // The host calls back in: an ordinary new entry, not outermost.
        guardEntry("the host's call back in", [&] { post(r, kAutomate, 9, 5); });
    };
    guardEntry("the editor's edit", [&] {
        post(r, kBegin, 1, 0);
        post(r, kAutomate, 1, 4);
    });
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:1:0", "3:1:4", "3:9:5"}));
}

TEST(CCallOut, ANewerValueMergesOnlyWhereItRepeatsAWaitingCall)
{
    struct Posted {
        int32_t opcode, index;
        intptr_t value;
        CCallOut::Merge merge;
    };
    using M = CCallOut::Merge;
    struct Case {
        const char* name;
        std::vector<Posted> posts;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"automation of one parameter", {{kAutomate, 2, 1, M::SameIndex}, {kAutomate, 2, 2, M::SameIndex}}, {"3:2:2"}},
        {"automation of two parameters",
         {{kAutomate, 2, 1, M::SameIndex}, {kAutomate, 3, 2, M::SameIndex}},
         {"3:2:1", "3:3:2"}},
        {"automation across an edit's end",
         {{kAutomate, 2, 1, M::SameIndex}, {kEnd, 2, 0, M::Never}, {kAutomate, 2, 2, M::SameIndex}},
         {"3:2:1", "2:2:0", "3:2:2"}},
        {"an edit's end of another parameter between",
         {{kAutomate, 2, 1, M::SameIndex}, {kEnd, 4, 0, M::Never}, {kAutomate, 2, 2, M::SameIndex}},
         {"3:2:2", "2:4:0"}},
        {"display refreshes", {{kDisplay, 0, 0, M::SameCall}, {kBegin, 1, 0, M::Never}, {kDisplay, 0, 0, M::SameCall}},
         {"4:0:0", "1:1:0"}},
        {"begins never merge", {{kBegin, 1, 0, M::Never}, {kBegin, 1, 0, M::Never}}, {"1:1:0", "1:1:0"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        guardEntry("the entry", [&] {
            for (const Posted& p : c.posts)
                post(r, p.opcode, p.index, p.value, p.merge);
        });
        EXPECT_EQ(r.calls, c.made) << c.name;
    }
}

TEST(CCallOut, EachThreadRunsItsOwnCallsAndAForgottenTargetNone)
{
    Recorder mine, theirs, gone;
    guardEntry("the entry", [&] {
        post(mine, kBegin, 1, 0);
        post(gone, kBegin, 2, 0);
        std::thread other([&] { guardEntry("another thread's entry", [&] { post(theirs, kEnd, 3, 0); }); });
        other.join();
        EXPECT_EQ(theirs.calls, std::vector<std::string>{"2:3:0"}) << "made at the end of its own entry";
        CCallOut::forget(&gone);
    });
    EXPECT_EQ(mine.calls, std::vector<std::string>{"1:1:0"});
    EXPECT_TRUE(gone.calls.empty());
}

TEST(CCallOut, AFullTableDropsAndCountsWhatItCannotKeep)
{
    Recorder r;
    const int before = CCallOut::droppedCount();
    guardEntry("the entry", [&] {
        for (int i = 0; i < CCallOut::kCapacity + 3; ++i)
            post(r, kBegin, i, 0);
    });
    EXPECT_EQ(int(r.calls.size()), CCallOut::kCapacity);
    EXPECT_EQ(CCallOut::droppedCount() - before, 3);
}

TEST(CCallOut, AnEntryThatThrowsOrCrashesLeavesTheThreadOutsideEveryEntry)
{
    zemtest::CLineRecorder log;  // the throw and the crash are logged
    Recorder r;
    guardEntry("the throwing entry", [&] {
        post(r, kBegin, 1, 0);
        throw std::runtime_error("boom");
    });
    EXPECT_TRUE(r.calls.empty()) << "a failed body's calls wait for the next entry";
    guardEntry("the crashing entry", [&] {
        guardEntry("a nested crashing entry", [&] {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        });
    });
    EXPECT_EQ(r.calls, std::vector<std::string>{"1:1:0"}) << "run at the next outermost end";
    EXPECT_EQ(CCallOut::post(&r, kEnd, 1, 0, 0.0f, CCallOut::Merge::Never), 7) << "outside every entry again";
}
