// The long editor session's machinery in tidewell-host: the process call's
// statistics, the gesture generator, the resource comparison and the log
// check, and whole runs on the fixture effect whose editor leaks or makes
// the process call wait.

#include "CAudioThread.h"
#include "GestureTable.h"
#include "HostTestSupport.h"
#include "ResourceUse.h"

#include "EditorScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace zem::host;
using namespace hosttest;

namespace {

TEST(ProcessCallStats, CountsPercentilesAndMisses)
{
    CProcessCallStats stats;
    EXPECT_EQ(stats.percentileNs(0.999), 0);
    // 999 calls of 10 us, one of 2 ms; the deadline 1.5 ms.
    for (int i = 0; i < 999; ++i)
        stats.add(10000, 1500000, i);
    stats.add(2000000, 1500000, 999);
    EXPECT_EQ(stats.count(), 1000);
    EXPECT_EQ(stats.longestNs(), 2000000);
    EXPECT_EQ(stats.percentileNs(0.999), 10100) << "the 999th call of 1000 is a short one, to the bin";
    EXPECT_EQ(stats.percentileNs(1.0), 2000000);
    EXPECT_EQ(stats.percentileNs(0.5), 10100);
    ASSERT_EQ(stats.missed(), 1);
    ASSERT_EQ(stats.missesKept(), 1);
    EXPECT_EQ(stats.misses()[0].block, 999);
    EXPECT_EQ(stats.misses()[0].ns, 2000000);
    // Past the histogram: the last bin, the longest kept exactly.
    stats.add(int64_t(1) << 40, 1500000, 1000);
    EXPECT_EQ(stats.percentileNs(1.0), int64_t(1) << 40);
    // A call exactly at the deadline did not miss it.
    stats.add(1500000, 1500000, 1001);
    EXPECT_EQ(stats.missed(), 2);

    // Two phases merged count as one: 1000 short calls here and 10 long
    // ones there put the 99.9th percentile among the long ones.
    CProcessCallStats shortCalls, longCalls;
    for (int i = 0; i < 1000; ++i)
        shortCalls.add(10000, 1500000, i);
    for (int i = 0; i < 10; ++i)
        longCalls.add(3000000 + i, 1500000, 2000 + i);
    shortCalls.merge(longCalls);
    EXPECT_EQ(shortCalls.count(), 1010);
    EXPECT_EQ(shortCalls.totalNs(), 1000 * 10000 + 10 * 3000000 + 45);
    EXPECT_EQ(shortCalls.longestNs(), 3000009);
    EXPECT_EQ(shortCalls.percentileNs(0.999), 3000009);
    EXPECT_EQ(shortCalls.percentileNs(0.5), 10100);
    ASSERT_EQ(shortCalls.missed(), 10);
    EXPECT_EQ(shortCalls.misses()[9].block, 2009);
}

// The phase's line, its counts singular for one: "1 call", "1 missed its
// deadline".
TEST(ProcessCallStats, TheLineCountsInWords)
{
    struct Case {
        std::vector<int64_t> ns;
        const char* line;
    } cases[] = {
        {{}, "0 calls, longest 0.0 us, 99.9th percentile 0.0 us, 0 missed their deadline of 2000.0 us\n"},
        {{3000000}, "1 call, longest 3000.0 us, 99.9th percentile 3000.0 us, 1 missed its deadline of 2000.0 us\n"
                    "  block 0 at 0.000 s took 3000.0 us\n"},
        {{10000, 3000000, 4000000},
         "3 calls, longest 4000.0 us, 99.9th percentile 4000.0 us, 2 missed their deadline of 2000.0 us\n"
         "  block 1 at 0.002 s took 3000.0 us\n  block 2 at 0.004 s took 4000.0 us\n"},
    };
    for (const Case& c : cases) {
        CProcessCallStats stats;
        for (size_t i = 0; i < c.ns.size(); ++i)
            stats.add(c.ns[i], 2000000, int64_t(i));
        std::ostringstream out;
        printCallStats(stats, 0.002, out);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(GestureScript, ReachesEveryControlAndParses)
{
    const auto& controls = mainWindowControls();
    const std::string script = generateGestureScript(controls, 400, 7);
    EXPECT_EQ(script, generateGestureScript(controls, 400, 7)) << "the same seed, the same script";
    EXPECT_NE(script, generateGestureScript(controls, 400, 8));
    std::istringstream in(script);
    std::vector<ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(parseEditorScript(in, commands, error)) << error;
    // Every control's point is used, and every kind of command a gesture makes.
    std::set<std::string> names;
    std::set<std::pair<int, int>> points;
    for (const ScriptCommand& c : commands) {
        names.insert(c.name);
        if (c.args.size() >= 2)
            points.insert({std::atoi(c.args[0].c_str()), std::atoi(c.args[1].c_str())});
    }
    for (const ControlGestures& control : controls)
        EXPECT_TRUE(points.count({control.x, control.y})) << control.name;
    for (const char* name : {"drag", "wheel", "dclick", "click", "press", "release", "move", "key", "type", "close",
                             "open", "frames"})
        EXPECT_TRUE(names.count(name)) << name;
    // Closes and opens alternate, starting with a close: the editor is open
    // at the end.
    int open = 1;
    for (const ScriptCommand& c : commands) {
        if (c.name == "close") {
            EXPECT_EQ(open--, 1);
        }
        if (c.name == "open") {
            EXPECT_EQ(open++, 0);
        }
    }
    EXPECT_EQ(open, 1);

    const std::string warm = warmUpGestureScript(controls, 1);
    std::istringstream warmIn(warm);
    std::vector<ScriptCommand> warmCommands;
    ASSERT_TRUE(parseEditorScript(warmIn, warmCommands, error)) << error;
    EXPECT_NE(warm.find("close"), std::string::npos);
    EXPECT_EQ(generateGestureScript(controls, 0, 1), "");
}

// The benchmark closes the editor between gestures for a while: each
// gesture must leave it open, with no button down and no text half typed.
TEST(GestureScript, EachGestureEndsAtRest)
{
    const auto& controls = mainWindowControls();
    const std::vector<std::string> gestures = generateGestures(controls, 400, 7);
    ASSERT_EQ(gestures.size(), 400u);
    std::string joined;
    for (const std::string& gesture : gestures)
        joined += gesture;
    EXPECT_EQ(joined, generateGestureScript(controls, 400, 7));
    for (const std::string& gesture : gestures) {
        std::istringstream in(gesture);
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(parseEditorScript(in, commands, error)) << error;
        int buttons = 0, open = 1;
        bool typing = false;
        for (const ScriptCommand& c : commands) {
            buttons += c.name == "press" ? 1 : c.name == "release" ? -1 : 0;
            open += c.name == "open" ? 1 : c.name == "close" ? -1 : 0;
            if (c.name == "type")
                typing = true;
            if (c.name == "key" && (c.args[0] == "enter" || c.args[0] == "escape"))
                typing = false;
        }
        EXPECT_EQ(buttons, 0) << gesture;
        EXPECT_EQ(open, 1) << gesture;
        EXPECT_FALSE(typing) << gesture;
    }
}

// The baseline is taken after the warm-up; the undo histories the session
// can fill must be at their bound by then (the editor's engine keeps 32
// steps). The warm-up ends with more master resets than that, each the
// largest step, and then a copy, which makes the A/B history a copy of
// that full one; nothing after it adds a step.
TEST(GestureScript, TheWarmUpLeavesBothUndoHistoriesFull)
{
    const auto& controls = mainWindowControls();
    auto pointOf = [&](const char* name) {
        for (const ControlGestures& c : controls)
            if (std::string(c.name) == name)
                return std::to_string(c.x) + " " + std::to_string(c.y);
        ADD_FAILURE() << "no control " << name;
        return std::string();
    };
    const std::string reset = "click " + pointOf("reset");
    const std::string copy = "click " + pointOf("copy");
    std::istringstream in(warmUpGestureScript(controls, 1));
    std::vector<std::string> clicks;  // the clicks in order, as "click X Y"
    for (std::string line; std::getline(in, line);)
        if (line.rfind("click ", 0) == 0 || line.rfind("drag ", 0) == 0 || line.rfind("wheel ", 0) == 0 ||
            line.rfind("dclick ", 0) == 0 || line.rfind("type ", 0) == 0)
            clicks.push_back(line);
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks.back(), copy) << "the last gesture copies the full history";
    int resets = 0;
    for (size_t i = clicks.size() - 1; i-- > 0 && clicks[i] == reset;)
        ++resets;
    EXPECT_GE(resets, 32) << "resets in a row before the copy";
}

TEST(ResourceUse, ComparesWithTheBaseline)
{
    ResourceUse before;
    before.windows = 2;
    before.gdiObjects = 40;
    before.userObjects = 10;
    before.handles = 30;
    before.heapBytes = 1000000;
    struct Case {
        const char* what;
        void (*change)(ResourceUse&);
        std::string expected;
    } cases[] = {
        {"nothing", [](ResourceUse&) {}, ""},
        {"a window", [](ResourceUse& u) { u.windows = 3; }, "windows 2 -> 3"},
        {"a GDI object", [](ResourceUse& u) { u.gdiObjects = 41; }, "GDI objects 40 -> 41"},
        {"a USER object", [](ResourceUse& u) { u.userObjects = 11; }, "USER objects 10 -> 11"},
        {"a handle less", [](ResourceUse& u) { u.handles = 29; }, "handles 30 -> 29"},
        {"heap within the slack", [](ResourceUse& u) { u.heapBytes += kSessionHeapSlack; }, ""},
        {"heap past the slack", [](ResourceUse& u) { u.heapBytes += kSessionHeapSlack + 1; },
         "heap bytes 1000000 -> " + std::to_string(1000000 + kSessionHeapSlack + 1)},
        {"two at once", [](ResourceUse& u) { u.windows = 1, u.handles = 31; }, "windows 2 -> 1; handles 30 -> 31"},
    };
    for (const Case& c : cases) {
        ResourceUse after = before;
        c.change(after);
        EXPECT_EQ(compareResourceUse(before, after), c.expected) << c.what;
    }
}

TEST(LogCheck, EveryLineButStartAndFinishIsAnError)
{
    zemtest::FileTestFolder folder;
    const std::string path = pathIn(folder, "plugin.log");
    struct Case {
        const char* text;
        int code;
        const char* report;
    } cases[] = {
        {"Initializing application...\r\nFinalizing application...\r\n", kExitOk, "log: 2 lines, 0 error lines\n"},
        {"Initializing application...\r\nattr not found: x (int) // ui.main\r\n", kExitMismatch,
         "log error: attr not found: x (int) // ui.main\nlog: 2 lines, 1 error line\n"},
        {"Initializing application...\r\n", kExitOk, "log: 1 line, 0 error lines\n"},
        {"", kExitOk, "log: 0 lines, 0 error lines\n"},
        {"Initializing application...\r\nColor not found: 'A'\r\nColor not found: 'B'\r\nColor not found: 'A'\r\n",
         kExitMismatch,
         "log error: Color not found: 'A' (x2)\nlog error: Color not found: 'B'\nlog: 4 lines, 3 error lines\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.text;
        std::ostringstream out;
        std::string error;
        EXPECT_EQ(checkLog(path, out, error), c.code) << c.text;
        EXPECT_EQ(out.str(), c.report);
    }
    // No file: the plug-in wrote no line.
    std::ostringstream out;
    std::string error;
    EXPECT_EQ(checkLog(pathIn(folder, "none.log"), out, error), kExitOk);
}

TEST(EditorSession, OptionsNeedTheEditor)
{
    for (const char* option : {"--audio-thread", "--check-resources", "--audio-fast"}) {
        const HostRunResult run = runHost({fixturePath(), option});
        EXPECT_EQ(run.code, kExitUsage) << option;
    }
    const HostRunResult run = runHost({fixturePath(), "--gestures", "3"});
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_EQ(runHost({fixturePath(), "--editor", "--gestures", "-1"}).code, kExitUsage);
}

// The fixture's editor with its faults: the checks must see each.
TEST(EditorSession, FindsWhatAnEditorLeavesBehind)
{
    struct Case {
        const char* fault;
        int code;
        const char* says;
    } cases[] = {
        {"", kExitOk, "resources: at the baseline\n"},
        {"gdileak", kExitMismatch, "GDI objects"},
        {"timerleak", kExitMismatch, "timer messages without a window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FixtureFault fault(c.fault);
        const HostRunResult run = runHost({fixturePath(), "--editor", "--frames", "4", "--check-resources"});
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_TRUE(run.says(c.says)) << run.out;
        EXPECT_TRUE(run.says("resources before: windows ")) << run.out;
    }
}

// The number of blocks that missed their deadline in a phase's line.
int missedIn(const std::string& out, const std::string& phase)
{
    const std::string key = "process calls, editor " + phase + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return -1;
    const size_t end = out.find(" missed", at);
    const size_t start = out.rfind(", ", end) + 2;
    return std::atoi(out.substr(start, end - start).c_str());
}

// The program changes' rate as made on block boundaries: a whole number of
// blocks apart, one block at the most.
TEST(EditorSession, SaysTheProgramChangeRateItMakes)
{
    const struct {
        const char* hz;
        const char* says;
    } cases[] = {
        {"10", "program changes every 69 blocks, 9.99 a second of audio\n"},
        {"1000", "program changes every block, 689.06 a second of audio\n"},
    };
    for (const auto& c : cases) {
        const HostRunResult run = runHost(
            {fixturePath(), "--editor", "--frames", "1", "--audio-thread", "--block", "64", "--program-changes", c.hz});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_TRUE(run.says(c.says)) << run.out;
    }
}

TEST(EditorSession, TimesTheProcessCallWhileTheEditorRuns)
{
    const HostRunResult run =
        runHost({fixturePath(), "--editor", "--frames", "20", "--audio-thread", "--block", "64"});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_TRUE(run.says("audio thread: blocks of 64 frames at 44100 Hz, in real time\n")) << run.out;
    // The priority the thread got: Linux's real-time class where the kernel allows it.
    EXPECT_TRUE(run.says("audio thread: Linux real-time class (SCHED_FIFO)") ||
                run.says("audio thread: the priority Wine gives it"))
        << run.out;
    EXPECT_GE(missedIn(run.out, "open"), 0) << run.out;
    EXPECT_GE(missedIn(run.out, "closed"), 0) << run.out;

    // An editor whose idle call holds what the process call waits on: the
    // calls while it is open miss their deadline.
    FixtureFault fault("editorlock");
    const HostRunResult locked =
        runHost({fixturePath(), "--editor", "--frames", "20", "--audio-thread", "--block", "64"});
    ASSERT_EQ(locked.code, kExitOk) << locked.out << locked.err;
    EXPECT_GE(missedIn(locked.out, "open"), 10) << locked.out;
}

}  // namespace
