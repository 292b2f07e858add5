// A shortened long session on the built Tidewell.dll: the host opens the
// editor, runs generated gestures across every control of the main window
// while it processes 64-frame blocks on a second thread in real time, and
// closes it. Windows, GDI objects, handles, timers and heap end at their
// baseline, the plug-in's log holds no error line, and the process call
// misses no more deadlines with the editor open than the machine's own
// hiccups explain. (bench_editor runs the full 10,000 gestures.)

#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace zem::host;
using namespace hosttest;

namespace {

// A phase's "N calls, ... M missed" line: {N, M}; {-1, -1} when missing.
std::pair<long, long> callsAndMisses(const std::string& out, const std::string& phase)
{
    const std::string key = "process calls, editor " + phase + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return {-1, -1};
    const long calls = std::atol(out.c_str() + at + key.size());
    const size_t end = out.find(" missed", at);
    const size_t start = out.rfind(", ", end) + 2;
    return {calls, std::atol(out.substr(start, end - start).c_str())};
}

TEST(TidewellSession, FiveHundredGesturesLeaveNothingBehind)
{
    zemtest::FileTestFolder folder;
    const std::string log = pathIn(folder, "tidewell.log");
    const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--gestures", "500", "--seed", "31",
                                       "--audio-thread", "--block", "64", "--check-resources", "--log", log});
    // Exit code 0: resources at the baseline and no error line in the log.
    EXPECT_EQ(run.code, kExitOk) << run.out.substr(run.out.size() > 6000 ? run.out.size() - 6000 : 0) << run.err;
    EXPECT_TRUE(run.says("resources: at the baseline\n")) << run.err;
    EXPECT_TRUE(run.says(" 0 error lines\n")) << run.err;
    EXPECT_TRUE(run.says("script: ")) << run.err;

    const auto closed = callsAndMisses(run.out, "closed");
    const auto open = callsAndMisses(run.out, "open");
    ASSERT_GT(closed.first, 0) << run.out;
    ASSERT_GT(open.first, 0) << run.out;
    // A shared machine misses a deadline now and then whatever the editor
    // does (a loaded CI machine a few in ten thousand); an audio thread that
    // waited on the editor would miss one at every drag frame or repaint,
    // hundreds over the session. Half a percent beyond the closed editor's
    // rate tells them apart.
    const double closedRate = double(closed.second) / double(closed.first);
    EXPECT_LE(double(open.second), (0.005 + 3.0 * closedRate) * double(open.first))
        << "process calls missed their deadline with the editor open";
}

}  // namespace
