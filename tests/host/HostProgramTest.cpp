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

// A run not finished in time ends with one line: "hung" only when a thread
// stayed in one call, not when it is only long or waits for its user in a
// dialog; the seconds as given.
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
         "tidewell-host: hung: still running after 3 s, main thread in one call for the last 2 s; main thread: "
         "effEditIdle; audio thread: "},
        {"idlehang", "--editor --frames 5 --watchdog 2.5",
         "tidewell-host: hung: still running after 2.5 s, main thread in one call for the last 2 s; main thread: "
         "effEditIdle\n"},
        // A message box the editor opened from a message of its own window.
        {"dialog", "--editor --frames 5 --watchdog 2.5",
         "tidewell-host: still running after 2.5 s, main thread waiting for the user in a dialog (\"Fixture "
         "question\"); main thread: a private window message (1027) to TidewellHostFixtureEditor\n"},
        // Idle calls 40 times a second for 25 s.
        {"", "--editor --frames 1000 --watchdog 3",
         "tidewell-host: still running after 3 s, no thread stuck in a call; main thread: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.options);
        FixtureFault fault(c.fault);
        const ChildRun run = runProgram("\"" + fixturePath() + "\" " + c.options);
        EXPECT_EQ(run.code, 1u) << run.err;
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }

    // A run that ends in time is not touched.
    const ChildRun done = runProgram("\"" + fixturePath() + "\" --info --watchdog 60");
    EXPECT_EQ(done.code, 0u) << done.err;
    EXPECT_TRUE(done.err.empty()) << done.err;
}
