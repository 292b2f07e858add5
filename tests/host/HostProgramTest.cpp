// The host program itself, started as a child process: its exit codes and
// where its report and its errors go.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace hosttest;

TEST(HostProgram, ReportsOnStdoutAndFailsWithOneLineAndACode)
{
    const ChildRun info = runProgram("\"" + fixturePath() + "\" --info --click --param \"Latency=100\"");
    EXPECT_EQ(info.code, 0u) << info.err;
    EXPECT_NE(info.out.find("effect name: Host fixture"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("click delay: 100 samples on all 8 outputs"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("they agree"), std::string::npos) << info.out;
    EXPECT_TRUE(info.err.empty()) << info.err;

    const ChildRun usage = runProgram("--block 0 x.dll");
    EXPECT_EQ(usage.code, 2u);
    EXPECT_EQ(usage.err, "tidewell-host: --block needs a whole number from 1 to 1048576, not '0' (see --help)\n");
    EXPECT_TRUE(usage.out.empty()) << usage.out;

    {
        FixtureFault fault("crash");
        const ChildRun crash = runProgram("\"" + fixturePath() + "\" --click");
        EXPECT_EQ(crash.code, 1u);
        EXPECT_EQ(crash.err.rfind("tidewell-host: crashed: exception 0xc0000005 at HostFixture.dll+0x", 0), 0u)
            << crash.err;
        EXPECT_EQ(crash.err.find('\n'), crash.err.size() - 1) << crash.err;
    }

    const ChildRun help = runProgram("--help");
    EXPECT_EQ(help.code, 0u);
    EXPECT_EQ(help.out.rfind("usage: tidewell-host PLUGIN.dll [options]", 0), 0u) << help.out;
}

// The watchdog ends a run whose thread stayed in one call for its time with
// one line: "hung" for a stuck thread, not for one that waits for its user
// in a dialog; the seconds as given. A run that keeps moving is never ended,
// however long it takes.
TEST(HostProgram, TheWatchdogEndsAHungRunAndSaysWhereEachThreadIs)
{
    const struct {
        const char* fault;
        const char* options;
        const char* says;  // the start of standard error
    } cases[] = {
        // The idle call never returned; the audio thread goes on processing
        // (between blocks or in one).
        {"idlehang", "--editor --frames 5 --audio-thread --block 64 --watchdog 3",
         "tidewell-host: hung: main thread in one call for 3 s; main thread: effEditIdle; audio thread: "},
        {"idlehang", "--editor --frames 5 --watchdog 2.5",
         "tidewell-host: hung: main thread in one call for 2.5 s; main thread: effEditIdle\n"},
        // A message box the editor opened from a message of its own window.
        {"dialog", "--editor --frames 5 --watchdog 2.5",
         "tidewell-host: still running, main thread waiting for the user in a dialog (\"Fixture "
         "question\") for 2.5 s; main thread: a private window message (1027) to TidewellHostFixtureEditor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.options);
        FixtureFault fault(c.fault);
        const ChildRun run = runProgram("\"" + fixturePath() + "\" " + c.options);
        EXPECT_EQ(run.code, 1u) << run.err;
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }

    // Idle calls 40 times a second for 5 s: far past the watchdog's time,
    // every call returning.
    const DWORD started = GetTickCount();
    const ChildRun slow = runProgram("\"" + fixturePath() + "\" --editor --frames 200 --watchdog 2");
    EXPECT_GE(GetTickCount() - started, 4000u) << "the run lasted past the watchdog's time";
    EXPECT_EQ(slow.code, 0u) << slow.err;
    EXPECT_TRUE(slow.err.empty()) << slow.err;

    // A run that ends in time is not touched.
    const ChildRun done = runProgram("\"" + fixturePath() + "\" --info --watchdog 60");
    EXPECT_EQ(done.code, 0u) << done.err;
    EXPECT_TRUE(done.err.empty()) << done.err;
}
