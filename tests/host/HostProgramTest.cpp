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

TEST(HostProgram, TheWatchdogEndsAHungRunAndSaysWhereEachThreadIs)
{
    {
        FixtureFault fault("idlehang");
        const ChildRun hung =
            runProgram("\"" + fixturePath() + "\" --editor --frames 5 --audio-thread --block 64 --watchdog 3");
        EXPECT_EQ(hung.code, 1u) << hung.err;
        // The idle call never returned; the audio thread goes on processing
        // (between blocks or in one).
        EXPECT_EQ(hung.err.rfind("tidewell-host: hung: still running after 3 s, main thread in one call for the "
                                 "last 2 s; main thread: effEditIdle; audio thread: ",
                                 0),
                  0u)
            << hung.err;
        EXPECT_EQ(hung.err.find('\n'), hung.err.size() - 1) << hung.err;
    }

    // A run that is only long (an idle call 40 times a second for 25 s) is
    // ended as still running, not as hung.
    const ChildRun longRun = runProgram("\"" + fixturePath() + "\" --editor --frames 1000 --watchdog 3");
    EXPECT_EQ(longRun.code, 1u) << longRun.err;
    EXPECT_EQ(longRun.err.rfind("tidewell-host: still running after 3 s, no thread stuck in a call; main thread: ", 0),
              0u)
        << longRun.err;

    // A run that ends in time is not touched.
    const ChildRun done = runProgram("\"" + fixturePath() + "\" --info --watchdog 60");
    EXPECT_EQ(done.code, 0u) << done.err;
    EXPECT_TRUE(done.err.empty()) << done.err;
}
