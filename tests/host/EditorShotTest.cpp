// tidewell-host --editor and --shot against the fixture's editor, which
// paints a known pattern: the screenshot must be that pattern, pixel for
// pixel, in this process and from the host program.

#include "HostTestSupport.h"
#include "PngCompare.h"

#include "../host/fixture/FixturePattern.h"

#include <gtest/gtest.h>

using namespace zem::host;
using namespace hosttest;

namespace {

// "" when the PNG at `path` holds the fixture's pattern (with its popup
// over it), else what differs.
std::string shotDifference(const std::string& path, bool popup = false)
{
    zemtest::PngImage image, pattern;
    const std::string bad = loadPng(path, image);
    if (!bad.empty())
        return bad;
    pattern.width = fixturepattern::kWidth;
    pattern.height = fixturepattern::kHeight;
    for (int y = 0; y < pattern.height; ++y)
        for (int x = 0; x < pattern.width; ++x)
            pattern.pixels.push_back(fixturepattern::expectedPixel(x, y, popup));
    return compareImages(image, pattern, 0).text();
}

TEST(HostEditor, TheScreenshotIsWhatTheEditorPainted)
{
    zemtest::FileTestFolder folder;
    const std::string shot = pathIn(folder, "editor.png");
    const HostRunResult run = runHost({fixturePath(), "--shot", shot, "--frames", "3"});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_TRUE(run.says("editor: 440 x 300 pixels, open\n")) << run.out;
    EXPECT_TRUE(run.says("screenshot: " + shot + " (440 x 300)\n")) << run.out;
    EXPECT_TRUE(run.says("editor: closed after 3 idle calls\n")) << run.out;
    EXPECT_FALSE(run.says("warning:")) << run.out;
    EXPECT_EQ(shotDifference(shot), "");
}

// A popup the editor showed a moment ago, its thread not yet back in its
// loop to paint it, is in a shot taken at once: the shot waits until the
// screen shows it painted.
TEST(HostEditor, AShotHoldsAPopupShownAMomentAgo)
{
    const FixtureFault fault("popup");
    zemtest::FileTestFolder folder;
    const std::string shot = pathIn(folder, "popup.png");
    const HostRunResult run =
        runHost({fixturePath(), "--editor", "--script", writeScript(folder, "shot.txt", "shot " + shot + "\n")});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(shotDifference(shot, true), "");
}

TEST(HostEditor, TheHostProgramTakesTheSameScreenshot)
{
    zemtest::FileTestFolder folder;
    const std::string shot = pathIn(folder, "program.png");
    const ChildRun run = runProgram("\"" + fixturePath() + "\" --editor --shot \"" + shot + "\"");
    ASSERT_EQ(run.code, DWORD(kExitOk)) << run.err;
    // The default run idles the editor for half a second.
    EXPECT_NE(run.out.find("editor: closed after 20 idle calls\n"), std::string::npos) << run.out;
    EXPECT_EQ(shotDifference(shot), "");
}

TEST(HostEditor, AnEditorRunWithoutAShotOpensAndCloses)
{
    const HostRunResult run = runHost({fixturePath(), "--editor", "--frames", "0"});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_TRUE(run.says("editor: 440 x 300 pixels, open\neditor: closed after 0 idle calls\n")) << run.out;
}

TEST(HostEditor, FailuresAreOneLineWithAnExitCode)
{
    struct Case {
        const char* fault;
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    zemtest::FileTestFolder folder;
    const Case cases[] = {
        {"noeditor", {fixturePath(), "--shot", pathIn(folder, "x.png")}, kExitFailure,
         "tidewell-host: the plug-in did not open its editor\n"},
        {"", {fixturePath(), "--shot", pathIn(folder, "no-such-folder/x.png")}, kExitFailure,
         "tidewell-host: cannot open '"},
        {"", {fixturePath(), "--frames", "3"}, kExitUsage, "tidewell-host: --frames only goes with --editor or --shot"},
        {"", {fixturePath(), "--editor", "--frames", "-1"}, kExitUsage, "tidewell-host: --frames needs a whole number"},
        {"", {fixturePath(), "--shot"}, kExitUsage, "tidewell-host: --shot needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FixtureFault fault(c.fault);
        const HostRunResult run = runHost(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
