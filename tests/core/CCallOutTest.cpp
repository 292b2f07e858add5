// Calls to the host posted inside an entry run once the thread's outermost
// entry (or one nested directly in a loop we started or in a call to the
// host) has run its body, oldest first, merged only where a newer value
// repeats a waiting call; outside every entry they run at once. Nothing of
// a target runs on another thread once its close has begun.

#include "Core/CCallOut.h"
#include "Core/CEntryGuard.h"
#include "Core/CLock.h"

#include "HeapCounter.h"
#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zem;

namespace {

constexpr int32_t kBegin = 1, kEnd = 2, kAutomate = 3, kDisplay = 4;

// Records each call the host gets as "opcode:index:value"; a hook may run
// inside a call, as a host calling back in does, and another before the
// host has it, as our own code of the call does.
class Recorder : public CCallOutTarget {
public:
    std::vector<std::string> calls;
    std::function<void(int32_t opcode)> inside;
    std::function<void(int32_t opcode)> ours;
    int heldAtCall = -1;  // ranked locks held at the last call (test build)
    int skipped = 0;      // calls whose target's close had begun before the host had them
    std::vector<bool> touchable;  // leaveHost's answers, in the order the host returned

    intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) override
    {
        if (ours)
            ours(opcode);
        if (!CCallOut::enterHost()) {
            ++skipped;
            return 0;
        }
        calls.push_back(std::to_string(opcode) + ":" + std::to_string(index) + ":" + std::to_string(value));
#if defined(TIDEWELL_LOCK_ORDER)
        heldAtCall = lockOrderHeldCount();
#endif
        if (inside)
            inside(opcode);
        touchable.push_back(CCallOut::leaveHost());
        return 7;
    }
    ~Recorder() { CCallOut::forget(this); }
};

CCallOut::Kind kindOf(int32_t opcode)
{
    switch (opcode) {
    case kBegin:
        return CCallOut::Kind::BeginEdit;
    case kEnd:
        return CCallOut::Kind::EndEdit;
    case kAutomate:
        return CCallOut::Kind::Automation;
    default:
        return CCallOut::Kind::Refresh;
    }
}

void post(Recorder& r, int32_t opcode, int32_t index, intptr_t value)
{
    CCallOut::post(&r, opcode, index, value, 0.0f, kindOf(opcode));
}

// Gesture g of another editor, one window message: a begin, two automates
// of the same parameter and the end; `made` gets what the host then hears.
void gestureInAnotherEditor(Recorder& editor, int g, std::vector<std::string>& made)
{
    guardEntry("another editor's message", [&] {
        post(editor, kBegin, g, 0);
        post(editor, kAutomate, g, 1);
        post(editor, kAutomate, g, 2);
        post(editor, kEnd, g, 0);
    });
    for (const char* call : {"1:", "3:", "2:"})
        made.push_back(call + std::to_string(g) + (call[0] == '3' ? ":2" : ":0"));
}

}  // namespace

TEST(CCallOut, OutsideEveryEntryACallRunsAtOnceWithItsAnswer)
{
    Recorder r;
    EXPECT_EQ(CCallOut::post(&r, kBegin, 3, 0, 0.0f, CCallOut::Kind::BeginEdit), 7);
    EXPECT_EQ(r.calls, std::vector<std::string>{"1:3:0"});
}

TEST(CCallOut, InsideAnEntryCallsWaitForTheOutermostEndWithNoLockHeld)
{
    Recorder r;
    CCriticalSection section(LockRank::Param, "test parameter");
    guardEntry("the outer entry", [&] {
        CLock hold(section);
        EXPECT_EQ(CCallOut::post(&r, kBegin, 1, 0, 0.0f, CCallOut::Kind::BeginEdit), 1) << "posted: no answer yet";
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

// The host calls back in from inside one of our calls, as a host asking
// for a value or its text in its handler does: what that entry posts runs
// before the host's call returns, and nothing posted before it does.
TEST(CCallOut, WhatTheHostPostsFromInsideACallRunsBeforeItReturnsAndNothingPostedBefore)
{
    struct Case {
        const char* name;
        bool postsInside;
        std::vector<std::string> made;
        size_t madeInside;
    };
    const Case cases[] = {
        {"a question that posts nothing", false, {"1:1:0", "3:1:4", "2:1:0"}, 1},
        {"a call back in that posts", true, {"1:1:0", "3:9:5", "3:1:4", "2:1:0"}, 2},
    };
    for (const Case& c : cases) {
        Recorder r;
        bool once = false;
        size_t madeInside = 0;
        r.inside = [&](int32_t opcode) {
            if (opcode != kBegin || once)
                return;
            once = true;
            guardEntry("the host's call back in", [&] {
                if (c.postsInside)
                    post(r, kAutomate, 9, 5);
            });
            madeInside = r.calls.size();
        };
        guardEntry("the editor's edit", [&] {
            post(r, kBegin, 1, 0);
            post(r, kAutomate, 1, 4);
            post(r, kEnd, 1, 0);
        });
        EXPECT_EQ(r.calls, c.made) << c.name;
        EXPECT_EQ(madeInside, c.madeInside) << c.name;
    }
}

// A host that asks back inside every call, with the whole record waiting:
// each call runs inside the loop that made it, never inside another's
// question, so nothing nests.
TEST(CCallOut, AHostAskingBackInsideEveryCallNeverHasOneInsideAnother)
{
    Recorder r;
    int depth = 0, deepest = 0;
    r.inside = [&](int32_t) {
        deepest = std::max(deepest, ++depth);
        guardEntry("the host's question", [] {});
        --depth;
    };
    guardEntry("the entry", [&] {
        for (int i = 0; i < CCallOut::kCapacity - 1; ++i)
            post(r, kDisplay + i, 0, 0);
    });
    EXPECT_EQ(int(r.calls.size()), CCallOut::kCapacity - 1);
    EXPECT_EQ(deepest, 1);
}

// The host runs a loop of its own inside one of our calls (a message box,
// a pump) while the user keeps editing in another editor: each gesture is
// an entry the system dispatches inside the host's call, and reaches the
// host whole before the next, while the host's loop still runs.
TEST(CCallOut, AGestureMadeWhileTheHostRunsALoopInsideOurCallReachesItWhole)
{
    Recorder program, editor;
    constexpr int kGestures = 150;
    int whole = 0;
    program.inside = [&](int32_t opcode) {
        if (opcode != kAutomate)
            return;
        std::vector<std::string> expected;
        for (int g = 0; g < kGestures; ++g) {
            gestureInAnotherEditor(editor, g, expected);
            whole += editor.calls == expected ? 1 : 0;
        }
    };
    guardEntry("the program change", [&] {
        post(program, kAutomate, 1, 3);
        post(program, kDisplay, 0, 0);
    });
    EXPECT_EQ(whole, kGestures) << "gestures that had reached the host while its loop ran";
    EXPECT_EQ(program.calls, (std::vector<std::string>{"3:1:3", "4:0:0"}));
    EXPECT_EQ(int(editor.calls.size()), 3 * kGestures);
}

// The host runs a loop of its own inside one of our calls (a message box
// in its begin edit handler) while the user goes on with a parameter whose
// calls still wait for that call's loop: the parameter's later calls wait
// with them, so the host hears each parameter's calls in the order they
// were made, a gesture's begin, automation and end in turn, never two
// begins of one parameter open; gestures that wait so whole fold into one
// (its begin, last value and end); another parameter's gesture reaches the
// host inside the loop, whole.
TEST(CCallOut, AParametersCallsMadeWhileTheHostRunsALoopFollowItsCallsThatWaitForThatLoop)
{
    constexpr int32_t P = 7, Q = 8;
    using Posts = std::function<void(Recorder&)>;
    struct Case {
        const char* name;
        int32_t loopIn, loopIndex;  // the call whose handler runs the loop
        Posts before;               // the entry whose end makes that call
        std::vector<Posts> inLoop;  // entries the host's loop dispatches
        std::vector<std::string> made;
        size_t madeInside;  // of them, before the loop ended
    };
    const Case cases[] = {
        {"a drag whose begin opens the loop, and a second drag in it",
         kBegin,
         P,
         [](Recorder& r) {
             post(r, kBegin, P, 0);
             post(r, kAutomate, P, 1);
         },
         {[](Recorder& r) { post(r, kAutomate, P, 2); }, [](Recorder& r) { post(r, kAutomate, P, 3); },
          [](Recorder& r) { post(r, kEnd, P, 0); },
          [](Recorder& r) {
              post(r, kBegin, P, 0);
              post(r, kAutomate, P, 4);
          },
          [](Recorder& r) { post(r, kEnd, P, 0); }},
         {"1:7:0", "3:7:1", "3:7:3", "2:7:0", "1:7:0", "3:7:4", "2:7:0"},
         1},
        {"wheel notches, the first one's begin opening the loop",
         kBegin,
         P,
         [](Recorder& r) {
             post(r, kBegin, P, 0);
             post(r, kAutomate, P, 1);
             post(r, kEnd, P, 0);
         },
         {[](Recorder& r) {
              post(r, kBegin, P, 0);
              post(r, kAutomate, P, 2);
              post(r, kEnd, P, 0);
          },
          [](Recorder& r) {
              post(r, kBegin, P, 0);
              post(r, kAutomate, P, 3);
              post(r, kEnd, P, 0);
          }},
         {"1:7:0", "3:7:1", "2:7:0", "1:7:0", "3:7:3", "2:7:0"},
         1},
        {"a gesture made in a loop inside another parameter's call, its parameter's older gesture waiting",
         kAutomate,
         Q,
         [](Recorder& r) {
             post(r, kAutomate, Q, 5);
             post(r, kBegin, P, 0);
             post(r, kAutomate, P, 1);
             post(r, kEnd, P, 0);
         },
         {[](Recorder& r) {
             post(r, kBegin, P, 0);
             post(r, kAutomate, P, 2);
             post(r, kEnd, P, 0);
         }},
         {"3:8:5", "1:7:0", "3:7:1", "2:7:0", "1:7:0", "3:7:2", "2:7:0"},
         1},
        {"another parameter's gesture in the loop, whole there",
         kBegin,
         P,
         [](Recorder& r) {
             post(r, kBegin, P, 0);
             post(r, kAutomate, P, 1);
         },
         {[](Recorder& r) {
              post(r, kBegin, Q, 0);
              post(r, kAutomate, Q, 2);
              post(r, kEnd, Q, 0);
          },
          [](Recorder& r) {
              post(r, kAutomate, P, 3);
              post(r, kEnd, P, 0);
          }},
         {"1:7:0", "1:8:0", "3:8:2", "2:8:0", "3:7:1", "3:7:3", "2:7:0"},
         4},
    };
    for (const Case& c : cases) {
        Recorder r;
        bool looped = false;
        size_t madeInside = 0;
        const std::string opener = std::to_string(c.loopIn) + ":" + std::to_string(c.loopIndex) + ":";
        r.inside = [&](int32_t) {
            if (r.calls.back().rfind(opener, 0) != 0 || std::exchange(looped, true))
                return;
            for (const Posts& message : c.inLoop)
                guardEntry("a message the host's loop dispatches", [&] { message(r); });
            madeInside = r.calls.size();
        };
        guardEntry("the user's input", [&] { c.before(r); });
        EXPECT_TRUE(looped) << c.name;
        EXPECT_EQ(r.calls, c.made) << c.name;
        EXPECT_EQ(madeInside, c.madeInside) << c.name;
    }
}

// The host keeps a box open in one parameter's begin edit handler for as
// long as the user keeps turning that knob, with wheel notches (a gesture
// each) or drags (a gesture over several messages), and another knob now
// and then, while the host's timer may change the program: the held
// parameter's gestures made meanwhile fold into one (its begin, its last
// value, its end, and the program's value after it), so the record neither
// fills nor drops a call however long the box stays, and the other knob's
// gestures reach the host whole while the box is open.
TEST(CCallOut, AParameterTheHostsLoopHoldsCostsTheRecordOneGestureHoweverLongItRuns)
{
    constexpr int32_t P = 7, Q = 8, R = 9;
    constexpr int kGestures = 1000;
    constexpr int kProgramValue = 100000;
    using Message = std::function<void(Recorder&, int g)>;
    struct Case {
        const char* name;
        Message opener;                // its begin opens the box
        std::vector<Message> gesture;  // gesture g of P and what follows it, one message each
        std::vector<std::string> madeOfP;
    };
    const std::string last = std::to_string(kGestures);
    // The host's timer changes the program: an automate of every parameter
    // it moves, the held one among them.
    const Message programChange = [](Recorder& r, int g) {
        post(r, kAutomate, P, kProgramValue + g);
        post(r, kAutomate, R, kProgramValue + g);
    };
    const std::string lastProgram = std::to_string(kProgramValue + kGestures);
    // The opener's begin opens the box; gesture g of P is one notch, or a
    // drag over three messages.
    const Message notchOpener = [](Recorder& r, int) {
        post(r, kBegin, P, 0);
        post(r, kAutomate, P, 1);
        post(r, kEnd, P, 0);
    };
    const Message notch = [](Recorder& r, int g) {
        post(r, kBegin, P, 0);
        post(r, kAutomate, P, g);
        post(r, kEnd, P, 0);
    };
    const Message dragOpener = [](Recorder& r, int) {
        post(r, kBegin, P, 0);
        post(r, kAutomate, P, 1);
    };
    const Message press = [](Recorder& r, int g) {
        if (g == 2) {
            post(r, kEnd, P, 0);  // the opener's release
        }
        post(r, kBegin, P, 0);
        post(r, kAutomate, P, -g);
    };
    const Message move = [](Recorder& r, int g) { post(r, kAutomate, P, g); };
    const Message release = [](Recorder& r, int) { post(r, kEnd, P, 0); };
    const Case cases[] = {
        {"wheel notches", notchOpener, {notch}, {"1:7:0", "3:7:1", "2:7:0", "1:7:0", "3:7:" + last, "2:7:0"}},
        {"drags", dragOpener, {press, move, release}, {"1:7:0", "3:7:1", "2:7:0", "1:7:0", "3:7:" + last, "2:7:0"}},
        {"wheel notches, the program changing between them",
         notchOpener,
         {notch, programChange},
         {"1:7:0", "3:7:1", "2:7:0", "1:7:0", "3:7:" + last, "2:7:0", "3:7:" + lastProgram}},
        {"drags, the program changing inside and between them",
         dragOpener,
         {press, move, programChange, release, programChange},
         {"1:7:0", "3:7:1", "2:7:0", "1:7:0", "3:7:" + lastProgram, "2:7:0", "3:7:" + lastProgram}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(TIDEWELL_LOCK_ORDER)
        static std::atomic<int> reports{0};
        reports = 0;
        const LockOrderReporter previous = setLockOrderReporter([](const char*) { ++reports; });
#endif
        zemtest::CLineRecorder log;
        Recorder r;
        bool boxed = false;
        int mostWaiting = 0, qWhole = 0;
        r.inside = [&](int32_t opcode) {
            if (opcode != kBegin || std::exchange(boxed, true))
                return;
            for (int g = 2; g <= kGestures; ++g) {
                for (const Message& message : c.gesture)
                    guardEntry("a message the host's box dispatches", [&] { message(r, g); });
                mostWaiting = std::max(mostWaiting, CCallOut::waitingHere());
                if (g % 100 == 0) {
                    const size_t before = r.calls.size();
                    guardEntry("the other knob's notch", [&] {
                        post(r, kBegin, Q, 0);
                        post(r, kAutomate, Q, g);
                        post(r, kEnd, Q, 0);
                    });
                    const std::vector<std::string> heard(r.calls.begin() + long(before), r.calls.end());
                    qWhole += heard == std::vector<std::string>{"1:8:0", "3:8:" + std::to_string(g), "2:8:0"};
                }
            }
        };
        guardEntry("the user's first turn", [&] { c.opener(r, 1); });
#if defined(TIDEWELL_LOCK_ORDER)
        setLockOrderReporter(previous);
        EXPECT_EQ(reports.load(), 0) << "calls dropped or out of order";
#endif
        EXPECT_TRUE(boxed);
        EXPECT_EQ(qWhole, kGestures / 100) << "the other knob's gestures reached the host whole inside the box";
        EXPECT_LE(mostWaiting, 8) << "calls waiting for the box at most";
        std::vector<std::string> ofP;
        for (const std::string& call : r.calls)
            if (call.compare(1, 3, ":7:") == 0)
                ofP.push_back(call);
        EXPECT_EQ(ofP, c.madeOfP);
        EXPECT_TRUE(log.taken().empty());
    }
}

// More parameters lost their automation to a full record than its owed
// list keeps, so one automate of every parameter stands for them, and the
// host runs a loop inside the first call that runs: a gesture of a
// parameter it stands for waits for the loop, one of any other parameter
// reaches the host inside it.
TEST(CCallOut, AnAutomateOwedForEveryParameterHoldsOnlyTheParametersItStandsFor)
{
    constexpr int kPosted = 400;  // more automation than the record and its owed list hold
    const struct {
        const char* name;
        int32_t index;
        bool heardInside;
    } rows[] = {
        {"a parameter never automated", 500, true},
        {"a parameter whose automation gave way first", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
#if defined(TIDEWELL_LOCK_ORDER)
        const LockOrderReporter previous = setLockOrderReporter([](const char*) {});
#endif
        zemtest::CLineRecorder log;
        Recorder r;
        bool looped = false;
        std::vector<std::string> heardInside;
        r.inside = [&](int32_t) {
            if (std::exchange(looped, true))
                return;
            const size_t before = r.calls.size();
            guardEntry("a message the host's loop dispatches", [&] {
                post(r, kBegin, row.index, 0);
                post(r, kAutomate, row.index, 9);
                post(r, kEnd, row.index, 0);
            });
            heardInside.assign(r.calls.begin() + long(before), r.calls.end());
        };
        guardEntry("the entry", [&] {
            for (int i = 0; i < kPosted; ++i)
                post(r, kAutomate, i, 1);
        });
#if defined(TIDEWELL_LOCK_ORDER)
        setLockOrderReporter(previous);
#endif
        EXPECT_TRUE(looped);
        const std::string index = std::to_string(row.index);
        const std::vector<std::string> gesture = {"1:" + index + ":0", "3:" + index + ":9", "2:" + index + ":0"};
        EXPECT_EQ(heardInside, row.heardInside ? gesture : std::vector<std::string>{});
        // Whenever it came, the gesture came whole, its begin before its end.
        const auto begin = std::find(r.calls.begin(), r.calls.end(), gesture[0]);
        const auto end = std::find(r.calls.begin(), r.calls.end(), gesture[2]);
        EXPECT_TRUE(begin < end && end != r.calls.end());
        EXPECT_NE(std::find(begin, end, gesture[1]), end) << "its automate inside it";
    }
}

TEST(CCallOut, ANewerValueMergesOnlyWhereItRepeatsAWaitingCall)
{
    struct Posted {
        int32_t opcode, index;
        intptr_t value;
    };
    struct Case {
        const char* name;
        std::vector<Posted> posts;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"automation of one parameter", {{kAutomate, 2, 1}, {kAutomate, 2, 2}}, {"3:2:2"}},
        {"automation of two parameters",
         {{kAutomate, 2, 1}, {kAutomate, 3, 2}},
         {"3:2:1", "3:3:2"}},
        {"automation across an edit's end",
         {{kAutomate, 2, 1}, {kEnd, 2, 0}, {kAutomate, 2, 2}},
         {"3:2:1", "2:2:0", "3:2:2"}},
        {"an edit's end of another parameter between",
         {{kAutomate, 2, 1}, {kEnd, 4, 0}, {kAutomate, 2, 2}},
         {"3:2:2", "2:4:0"}},
        {"display refreshes",
         {{kDisplay, 0, 0}, {kBegin, 1, 0}, {kDisplay, 0, 0}},
         {"4:0:0", "1:1:0"}},
        {"begins never merge", {{kBegin, 1, 0}, {kBegin, 1, 0}}, {"1:1:0", "1:1:0"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        guardEntry("the entry", [&] {
            for (const Posted& p : c.posts)
                post(r, p.opcode, p.index, p.value);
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

// 100 gestures (begin, automate, end) in one entry overflow the thread's
// record: automation gives way, every begin and end reaches the host in
// order, each drop is reported and logged, and each parameter whose
// automation gave way gets its value once room comes, inside its gesture.
TEST(CCallOut, AFullRecordDropsAutomationBeforeAnyBeginOrEndAndReportsIt)
{
    zemtest::CLineRecorder log;
#if defined(TIDEWELL_LOCK_ORDER)
    static std::atomic<int> reports{0};
    reports = 0;
    const LockOrderReporter previous = setLockOrderReporter([](const char*) { ++reports; });
#endif
    Recorder r;
    constexpr int kGestures = 100;
    constexpr int kDropped = 3 * kGestures - CCallOut::kCapacity;
    guardEntry("the entry", [&] {
        for (int g = 0; g < kGestures; ++g) {
            post(r, kBegin, g, 0);
            post(r, kAutomate, g, 1);
            post(r, kEnd, g, 0);
        }
    });
#if defined(TIDEWELL_LOCK_ORDER)
    setLockOrderReporter(previous);
    EXPECT_EQ(reports.load(), kDropped);
#endif
    std::vector<std::string> edges, expected;
    for (int g = 0; g < kGestures; ++g) {
        expected.push_back("1:" + std::to_string(g) + ":0");
        expected.push_back("2:" + std::to_string(g) + ":0");
    }
    std::string open;  // the begin seen last without its end
    std::vector<bool> automated(kGestures, false);
    for (const std::string& call : r.calls) {
        if (call[0] == '3' && open.empty())
            ADD_FAILURE() << call << " outside its gesture";
        else if (call[0] == '3')
            EXPECT_EQ(call.substr(1), open.substr(1, open.size() - 2) + "1") << "automation inside its gesture";
        else
            edges.push_back(call);
        if (call[0] == '3')
            automated[std::atoi(call.c_str() + 2)] = true;
        if (call[0] != '3')
            open = call[0] == '1' ? call : "";
    }
    EXPECT_EQ(edges, expected);
    EXPECT_EQ(std::count(automated.begin(), automated.end(), true), kGestures) << "every parameter's last value";
    const std::vector<std::string> lines = log.taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("44 calls to the host dropped, automation first"), std::string::npos) << lines[0];
}

// A full record never cuts a gesture: a begin goes only with room for its
// end, an end whose begin waits or ran reaches the host, an end whose begin
// was dropped is dropped too; automation gives way first, the oldest, so
// the newest value reaches the host.
TEST(CCallOut, AFullRecordNeverCutsAGesture)
{
#if defined(TIDEWELL_LOCK_ORDER)
    static std::atomic<int> reports{0};
    const LockOrderReporter previous = setLockOrderReporter([](const char*) { ++reports; });
#endif
    // Closed gestures of other parameters: two calls each.
    auto gestures = [](Recorder& r, int count) {
        for (int i = 0; i < count; ++i) {
            post(r, kBegin, 100 + i, 0);
            post(r, kEnd, 100 + i, 0);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Recorder& mine, Recorder& others)> posts;
        std::vector<std::string> mine;
        int drops;
    };
    const Case cases[] = {
        {"255 other calls and one automate waiting, then a gesture: neither its begin nor its end, and the "
         "automate given way for the gesture's own is sent when room comes",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the entry", [&] {
                 gestures(others, 127);
                 post(others, kDisplay, 0, 0);
                 post(mine, kAutomate, 50, 4);
                 post(mine, kBegin, 7, 0);
                 post(mine, kAutomate, 7, 1);
                 post(mine, kEnd, 7, 0);
             });
         },
         {"3:7:1", "3:50:4"},
         3},
        {"255 other calls and one automate waiting, then a gesture with nothing between: the automate is not "
         "dropped for a gesture that cannot go",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the entry", [&] {
                 gestures(others, 127);
                 post(others, kDisplay, 0, 0);
                 post(mine, kAutomate, 50, 4);
                 post(mine, kBegin, 7, 0);
                 post(mine, kEnd, 7, 0);
             });
         },
         {"3:50:4"},
         2},
        {"an automate given way is sent, its value as it is then, when room comes",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the entry", [&] {
                 post(mine, kAutomate, 50, 4);
                 gestures(others, 127);
                 post(others, kDisplay, 0, 0);
                 post(mine, kAutomate, 51, 1);
             });
         },
         {"3:51:1", "3:50:4"},
         1},
        {"a begin waiting keeps the room for its end while automation fills the rest",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the entry", [&] {
                 post(mine, kBegin, 1, 0);
                 for (int i = 0; i < 300; ++i)
                     post(others, kAutomate, i, 1);
                 post(mine, kEnd, 1, 0);
             });
         },
         {"1:1:0", "2:1:0"},
         300 - (CCallOut::kCapacity - 2)},
        {"an end whose begin ran has the room its begin held",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the press", [&] { post(mine, kBegin, 1, 0); });
             guardEntry("the release", [&] {
                 gestures(others, CCallOut::kCapacity / 2);
                 post(mine, kEnd, 1, 0);
             });
         },
         {"1:1:0", "2:1:0"},
         2},
        {"40 begins that ran get their 40 ends into a full record",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the press", [&] {
                 for (int i = 0; i < 40; ++i)
                     post(mine, kBegin, i, 0);
             });
             guardEntry("the release", [&] {
                 gestures(others, CCallOut::kCapacity / 2);
                 for (int i = 0; i < 40; ++i)
                     post(mine, kEnd, i, 0);
             });
         },
         [] {
             std::vector<std::string> made;
             for (const char* call : {"1:", "2:"})
                 for (int i = 0; i < 40; ++i)
                     made.push_back(call + std::to_string(i) + ":0");
             return made;
         }(),
         40},
        {"a begin dropped in one entry drops its end in the next",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the press", [&] {
                 gestures(others, CCallOut::kCapacity / 2);
                 post(mine, kBegin, 1, 0);
             });
             guardEntry("the release", [&] { post(mine, kEnd, 1, 0); });
         },
         {},
         2},
        {"20 begins dropped drop their 20 ends",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the press", [&] {
                 gestures(others, CCallOut::kCapacity / 2);
                 for (int i = 0; i < 20; ++i)
                     post(mine, kBegin, i, 0);
             });
             guardEntry("the release", [&] {
                 for (int i = 0; i < 20; ++i)
                     post(mine, kEnd, i, 0);
             });
         },
         {},
         40},
        {"an automate given way inside its gesture is sent before the gesture's end",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the entry", [&] {
                 post(mine, kBegin, 7, 0);
                 post(mine, kAutomate, 7, 1);
                 gestures(others, 127);
                 post(mine, kEnd, 7, 0);
             });
         },
         {"1:7:0", "3:7:1", "2:7:0"},
         1},
        {"the newest automation reaches the host, the oldest gives way and follows",
         [&](Recorder& mine, Recorder& others) {
             guardEntry("the entry", [&] {
                 for (int i = 0; i < CCallOut::kCapacity; ++i)
                     post(others, kAutomate, i, 1);
                 post(mine, kAutomate, 1, 9);
             });
         },
         {"3:1:9"},
         1},
    };
    for (const Case& c : cases) {
        zemtest::CLineRecorder log;
#if defined(TIDEWELL_LOCK_ORDER)
        reports = 0;
#endif
        Recorder mine, others;
        c.posts(mine, others);
        EXPECT_EQ(mine.calls, c.mine) << c.name;
        // One line for each entry that dropped: "1 call to the host dropped, ...",
        // "N calls to the host dropped, ...".
        int logged = 0;
        for (const std::string& line : log.taken()) {
            const int count = std::atoi(line.c_str());
            const std::string said = std::to_string(count) + (count == 1 ? " call" : " calls") +
                                     " to the host dropped, automation first: the thread's record was full.";
            EXPECT_NE(line.find(said), std::string::npos) << line;
            logged += count;
        }
        EXPECT_EQ(logged, c.drops) << c.name;
#if defined(TIDEWELL_LOCK_ORDER)
        EXPECT_EQ(reports.load(), c.drops) << c.name;
#endif
    }
#if defined(TIDEWELL_LOCK_ORDER)
    setLockOrderReporter(previous);
#endif
}

// A full record's owed automation waits for the loop its first post was
// made in: a host asking back inside the first call of that loop gets none
// of it inside its question.
TEST(CCallOut, AnOwedCallIsPaidOnlyWhereItsFirstPostMayRun)
{
#if defined(TIDEWELL_LOCK_ORDER)
    const LockOrderReporter previous = setLockOrderReporter([](const char*) {});
#endif
    zemtest::CLineRecorder log;
    Recorder mine, others;
    size_t mineInside = 0;
    bool asked = false;
    others.inside = [&](int32_t) {
        if (std::exchange(asked, true))
            return;
        guardEntry("the host's question", [] {});
        mineInside = mine.calls.size();
    };
    guardEntry("the entry", [&] {
        post(mine, kAutomate, 50, 4);
        for (int i = 0; i < CCallOut::kCapacity / 2 - 1; ++i) {
            post(others, kBegin, 100 + i, 0);
            post(others, kEnd, 100 + i, 0);
        }
        post(others, kDisplay, 0, 0);
        post(mine, kAutomate, 51, 1);
    });
#if defined(TIDEWELL_LOCK_ORDER)
    setLockOrderReporter(previous);
#endif
    EXPECT_TRUE(asked);
    EXPECT_EQ(mineInside, 0u) << "calls of the entry's loop inside the host's question";
    EXPECT_EQ(mine.calls, (std::vector<std::string>{"3:51:1", "3:50:4"}));
}

// More gestures into a full record than its owed list has room for: each
// parameter whose automation gave way still gets its value, its own
// automate or one of every parameter of its target after its gesture.
TEST(CCallOut, AFullRecordOwingMoreParametersThanItKeepsOwesThemAll)
{
#if defined(TIDEWELL_LOCK_ORDER)
    const LockOrderReporter previous = setLockOrderReporter([](const char*) {});
#endif
    zemtest::CLineRecorder log;
    Recorder r;
    constexpr int kGestures = 200;
    guardEntry("the entry", [&] {
        for (int g = 0; g < kGestures; ++g) {
            post(r, kBegin, g, 0);
            post(r, kAutomate, g, 1);
            post(r, kEnd, g, 0);
        }
    });
#if defined(TIDEWELL_LOCK_ORDER)
    setLockOrderReporter(previous);
#endif
    // Every call runs after the last post: an automate of every parameter
    // carries each one's last value.
    std::vector<bool> valued(kGestures, false);
    for (const std::string& call : r.calls) {
        const int index = std::atoi(call.c_str() + 2);
        if (call[0] == '3' && index == CCallOut::kEveryIndex)
            valued.assign(kGestures, true);
        else if (call[0] == '3')
            valued[index] = true;
    }
    int without = 0;
    for (int g = 0; g < kGestures; ++g)
        without += valued[g] ? 0 : 1;
    EXPECT_EQ(without, 0) << "parameters never sent their value";
    EXPECT_EQ(log.taken().size(), 1u);
}

// A body that throws has unwound: its calls run at once. One that crashed
// may have left locks held: its calls are dropped, logged. Either way the
// thread's record is given back: threads that end so strand nothing, and a
// thread that posts afterwards has the whole record.
TEST(CCallOut, AnEntryThatThrowsOrCrashesRunsOrDropsItsCallsAndStrandsNone)
{
    struct Case {
        const char* name;
        bool crashes;
        int runPerThread;
    };
    const Case cases[] = {{"throws", false, 10}, {"crashes", true, 0}};
    constexpr int kThreads = 40;
    for (const Case& c : cases) {
        zemtest::CLineRecorder log;
        Recorder failed;
        for (int t = 0; t < kThreads; ++t)
            std::thread([&] {
                guardEntry("the failing entry", [&] {
                    for (int i = 0; i < 10; ++i)
                        post(failed, kBegin, i, 0);
                    if (!c.crashes)
                        throw std::runtime_error("boom");
                    volatile int* volatile nowhere = nullptr;
                    *nowhere = 1;
                });
                EXPECT_EQ(CCallOut::waitingHere(), 0) << c.name;
            }).join();
        EXPECT_EQ(int(failed.calls.size()), kThreads * c.runPerThread) << c.name;
        const std::vector<std::string> lines = log.taken();
        auto dropLine = [](const std::string& line) {
            return line.find("10 calls to the host dropped after the crash") != std::string::npos;
        };
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), dropLine), c.crashes ? kThreads : 0) << c.name;

        Recorder after;
        guardEntry("a later entry", [&] {
            for (int i = 0; i < CCallOut::kCapacity; ++i)
                post(after, kAutomate, i, 0);
        });
        EXPECT_EQ(int(after.calls.size()), CCallOut::kCapacity) << c.name << ": none lost";
    }
}

TEST(CCallOut, AnEntryThatThrowsOrCrashesLeavesTheThreadOutsideEveryEntry)
{
    zemtest::CLineRecorder log;  // the throw and the crash are logged
    Recorder r;
    guardEntry("the throwing entry", [&] {
        post(r, kBegin, 1, 0);
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(r.calls, std::vector<std::string>{"1:1:0"}) << "the unwound body's calls run at its end";
    guardEntry("the crashing entry", [&] {
        guardEntry("a nested crashing entry", [&] {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        });
    });
    EXPECT_EQ(CCallOut::post(&r, kEnd, 1, 0, 0.0f, CCallOut::Kind::EndEdit), 7) << "outside every entry again";
}

// A dialog opened inside an entry: what waits runs as the loop starts, and
// each entry nested directly in the loop (another editor's message) reaches
// the host at its own end, while the dialog's entry is still open.
TEST(CCallOut, AnEntryNestedInALoopWeStartRunsItsCallsWhileTheLoopRuns)
{
    Recorder dialogs, editor;
    constexpr int kGestures = 100;
    guardEntry("the entry that opens the dialog", [&] {
        post(dialogs, kBegin, 7, 0);
        {
            CCallOutLoop loop("the test's dialog");
            EXPECT_EQ(dialogs.calls, std::vector<std::string>{"1:7:0"}) << "run before the loop";
            std::vector<std::string> expected;
            for (int g = 0; g < kGestures; ++g) {
                gestureInAnotherEditor(editor, g, expected);
                ASSERT_EQ(editor.calls, expected) << "gesture " << g << " while the dialog is open";
            }
        }
        guardEntry("a message after the dialog", [&] { post(editor, kDisplay, 0, 0); });
        EXPECT_EQ(int(editor.calls.size()), 3 * kGestures) << "nested again once the loop has ended";
    });
    EXPECT_EQ(int(editor.calls.size()), 3 * kGestures + 1);
}

// The thread knows while a loop of ours runs: inside it and in an entry
// nested in it (another editor's message, which may crash), not before or
// after it, and not after a crash skipped the loop's end.
TEST(CCallOut, TheThreadKnowsWhileALoopOfOursRuns)
{
    zemtest::CLineRecorder log;  // the crashes are logged
    EXPECT_FALSE(CCallOutLoop::isRunningHere());
    guardEntry("the entry that opens the dialog", [&] {
        EXPECT_FALSE(CCallOutLoop::isRunningHere());
        {
            CCallOutLoop loop("the test's dialog");
            EXPECT_TRUE(CCallOutLoop::isRunningHere());
            guardEntry("another editor's message", [&] { EXPECT_TRUE(CCallOutLoop::isRunningHere()); });
            guardEntry("a crashing message", [&] {
                volatile int* volatile nowhere = nullptr;
                *nowhere = 1;
            });
            EXPECT_TRUE(CCallOutLoop::isRunningHere()) << "the loop still runs";
        }
        EXPECT_FALSE(CCallOutLoop::isRunningHere());
    });
    guardEntry("the entry whose dialog crashes", [&] {
        CCallOutLoop loop("the test's dialog");
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    });
    EXPECT_FALSE(CCallOutLoop::isRunningHere()) << "the crash skipped the loop's end";
}

// Threads post into records of their own: two posting at once each have
// their whole order, and neither's calls run on the other.
TEST(CCallOut, ThreadsPostingAtOnceEachKeepTheirOwnCallsInOrder)
{
    constexpr int kCalls = 200;
    Recorder audio, editor;
    std::atomic<int> ready{0}, posted{0};
    auto poster = [&](Recorder& r) {
        guardEntry("a thread's entry", [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            for (int i = 0; i < kCalls; ++i)
                post(r, kAutomate, i, 0);
            // Both threads' calls wait at once.
            ++posted;
            while (posted.load() < 2) {
            }
        });
    };
    std::thread a(poster, std::ref(audio)), b(poster, std::ref(editor));
    a.join();
    b.join();
    std::vector<std::string> expected;
    for (int i = 0; i < kCalls; ++i)
        expected.push_back("3:" + std::to_string(i) + ":0");
    EXPECT_EQ(audio.calls, expected);
    EXPECT_EQ(editor.calls, expected);
}

namespace {

// Another thread's entry posts for the closing target and another one; it
// holds the first call where the row says, until released.
struct CloseRace {
    Recorder& closing;
    Recorder& other;
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> heldCallDone{false};
    intptr_t refused = -1;

    ~CloseRace()
    {
        CloseHandle(reached);
        CloseHandle(release);
    }
    void hold()
    {
        SetEvent(reached);
        WaitForSingleObject(release, 10000);
        heldCallDone = true;
    }
    static DWORD WINAPI run(LPVOID self)
    {
        auto* race = static_cast<CloseRace*>(self);
        guardEntry("another thread's entry", [&] {
            post(race->closing, kBegin, 1, 0);
            post(race->closing, kEnd, 1, 0);
            post(race->other, kBegin, 2, 0);
        });
        race->refused = CCallOut::post(&race->closing, kEnd, 3, 0, 0.0f, CCallOut::Kind::EndEdit);
        return 0;
    }
};

}  // namespace

// Another thread runs a call of a target whose close begins here. The close
// waits only while that thread runs our own code of it (never while the
// host has the call, never for a thread that has ended, never longer than
// its bound); a call it skipped never reaches the host, one the host had
// touches nothing of the target once back; the target's calls still waiting
// there never run and its later posts there are refused, while the closing
// thread's own calls still run until it forgets the target.
TEST(CCallOut, ACloseWaitsOnlyForAnotherThreadsOwnCodeOfTheTargetAndNeverForTheHost)
{
    enum class Held { InHost, InOurCode };
    enum class Then { ReleasedAfterTheClose, ReleasedDuringTheClose, Ended };
    struct Case {
        const char* name;
        Held held;
        Then then;
        bool closeWaited;                // the held call had ended when the close returned
        std::vector<std::string> heard;  // what the host heard of the closing target
        std::vector<bool> touchable;     // leaveHost's answers on the other thread
        int skipped;
        bool boundReached;  // the close gave up waiting: it says so, and the target lingers until the thread left
    };
    const Case cases[] = {
        {"the host has the call", Held::InHost, Then::ReleasedAfterTheClose, false, {"1:1:0", "3:4:0"},
         {true, false}, 0, false},
        {"our own code runs for it", Held::InOurCode, Then::ReleasedDuringTheClose, true, {"3:4:0"}, {true}, 1,
         false},
        {"its thread ended in our own code", Held::InOurCode, Then::Ended, false, {"3:4:0"}, {true}, 0, false},
        {"our own code does not end", Held::InOurCode, Then::ReleasedAfterTheClose, false, {"3:4:0"}, {true}, 1,
         true},
    };
    for (const Case& c : cases) {
        zemtest::CLineRecorder log;
        Recorder closing, other;
        CloseRace race{closing, other};
        bool first = true;
        (c.held == Held::InHost ? closing.inside : closing.ours) = [&](int32_t) {
            if (std::exchange(first, false))
                race.hold();
        };
        HANDLE thread = CreateThread(nullptr, 0, &CloseRace::run, &race, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(race.reached, 10000), WAIT_OBJECT_0) << c.name;
        std::thread releaser;
        if (c.then == Then::Ended) {
            TerminateThread(thread, 9);
            WaitForSingleObject(thread, INFINITE);
        } else if (c.then == Then::ReleasedDuringTheClose) {
            releaser = std::thread([&] {
                // Long enough for a close that does not wait to have returned.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                SetEvent(race.release);
            });
        }
        bool settled = false;
        guardEntry("the close", [&] {
            settled = CCallOut::beginClose(&closing);
            post(closing, kAutomate, 4, 0);
        });
        settled = CCallOut::forget(&closing) && settled;
        const bool heldCallDoneAtReturn = race.heldCallDone.load();
        const bool lingeredAtReturn = CCallOut::lingers(&closing);
        guardEntry("after the close", [&] { post(closing, kEnd, 4, 0); });
        if (c.then != Then::Ended) {
            SetEvent(race.release);
            WaitForSingleObject(thread, INFINITE);
            EXPECT_EQ(race.refused, 0) << c.name;
            EXPECT_EQ(other.calls, std::vector<std::string>{"1:2:0"}) << c.name;
        }
        EXPECT_EQ(lingeredAtReturn, c.boundReached) << c.name;
        EXPECT_FALSE(CCallOut::lingers(&closing)) << c.name << ": the thread has left it";
        if (releaser.joinable())
            releaser.join();
        CloseHandle(thread);
        EXPECT_EQ(heldCallDoneAtReturn, c.closeWaited) << c.name;
        EXPECT_EQ(closing.calls, c.heard) << c.name;
        EXPECT_EQ(closing.touchable, c.touchable) << c.name;
        EXPECT_EQ(closing.skipped, c.skipped) << c.name;
        const std::vector<std::string> lines = log.taken();
        const bool bound = std::find(lines.begin(), lines.end(),
                                     "Closing a plug-in instance did not wait longer for another thread's code of "
                                     "it.") != lines.end();
        EXPECT_EQ(bound, c.boundReached) << c.name;
        EXPECT_EQ(settled, !c.boundReached) << c.name;
    }
}

// The host closes the target from inside one of its calls, on the thread
// running it: nothing waits for itself, and the call touches nothing of
// the target once the host returns.
TEST(CCallOut, ATargetClosedInsideItsOwnCallOnThatThreadWaitsForNothing)
{
    zemtest::CLineRecorder log;
    Recorder r;
    r.inside = [&](int32_t opcode) {
        if (opcode != kBegin)
            return;
        CCallOut::beginClose(&r);
        CCallOut::forget(&r);
    };
    guardEntry("the entry", [&] {
        post(r, kBegin, 1, 0);
        post(r, kEnd, 1, 0);
    });
    EXPECT_EQ(r.calls, std::vector<std::string>{"1:1:0"});
    EXPECT_EQ(r.touchable, std::vector<bool>{false});
    EXPECT_TRUE(log.taken().empty());
}

namespace {

DWORD WINAPI endInsideAnEntry(LPVOID target)
{
    guardEntry("an entry its thread ends in", [&] {
        post(*static_cast<Recorder*>(target), kBegin, 1, 0);
        ExitThread(0);
    });
    return 1;
}

}  // namespace

// A thread that ends inside an entry (a host's thread ended from inside one
// of our calls) gives its record back, its calls dropped and logged: threads
// that end so never send a later thread, the audio thread say, to the heap
// for a record.
TEST(CCallOut, AThreadThatEndsInsideAnEntryGivesItsRecordBack)
{
    zemtest::CLineRecorder log;
    Recorder r;
    constexpr int kThreads = 40;  // more than the pool holds
    for (int t = 0; t < kThreads; ++t) {
        HANDLE thread = CreateThread(nullptr, 0, &endInsideAnEntry, &r, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        EXPECT_EQ(code, 0u);
    }
    EXPECT_TRUE(r.calls.empty());
    guardEntry("a later entry", [&] { post(r, kBegin, 2, 0); });
    const std::vector<std::string> lines = log.taken();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "40 calls to the host dropped: their thread ended inside an entry."),
              lines.end());
    int64_t heapCalls = -1;
    std::thread([&] {
        guardEntry("another thread's entry", [&] {
            zemtest::HeapWatch watch;
            post(r, kBegin, 3, 0);
            heapCalls = watch.heapCalls();
        });
    }).join();
    EXPECT_EQ(heapCalls, 0) << "a record from the pool";
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:2:0", "1:3:0"}));
}

namespace {

// A fiber that posts inside the entry of the thread running it.
struct PostingFiber {
    Recorder* r;
    LPVOID back;
    static void WINAPI run(LPVOID self)
    {
        auto* fiber = static_cast<PostingFiber*>(self);
        guardEntry("the fiber's entry", [&] { post(*fiber->r, kAutomate, 2, 0); });
        SwitchToFiber(fiber->back);
    }
};

}  // namespace

// A fiber's end is not its thread's: deleting a fiber that once posted, on
// its own thread or another, gives back no thread's record, and the calls
// waiting there still reach the host.
TEST(CCallOut, DeletingAFiberThatPostedLosesNoThreadsCalls)
{
    for (const bool deletedElsewhere : {false, true}) {
        SCOPED_TRACE(deletedElsewhere ? "deleted on another thread" : "deleted on its own thread");
        zemtest::CLineRecorder log;
        Recorder r, deleter;
        PostingFiber fiber{&r, nullptr};
        LPVOID made = nullptr;
        std::thread([&] {
            fiber.back = ConvertThreadToFiber(nullptr);
            ASSERT_NE(fiber.back, nullptr);
            guardEntry("the thread's entry", [&] {
                // The fiber claims the thread's record.
                made = CreateFiber(0, &PostingFiber::run, &fiber);
                ASSERT_NE(made, nullptr);
                SwitchToFiber(made);
                post(r, kBegin, 1, 0);
                if (!deletedElsewhere)
                    DeleteFiber(made);
            });
            ConvertFiberToThread();
        }).join();
        EXPECT_EQ(r.calls, (std::vector<std::string>{"3:2:0", "1:1:0"}));
        if (deletedElsewhere)
            std::thread([&] {
                guardEntry("another thread's entry", [&] {
                    post(deleter, kBegin, 5, 0);
                    DeleteFiber(made);
                });
            }).join();
        EXPECT_EQ(deleter.calls, (deletedElsewhere ? std::vector<std::string>{"1:5:0"} : std::vector<std::string>{}));
        EXPECT_TRUE(log.taken().empty());
    }
}
