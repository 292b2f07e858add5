// tidewell-host --editor and --shot against the fixture's editor, which
// paints a known pattern: the screenshot must be that pattern, pixel for
// pixel, in this process and from the host program.

#include "HostTestSupport.h"
#include "WavFile.h"

#include "../host/fixture/FixturePattern.h"
#include "PngReader.h"

#include <gtest/gtest.h>

using namespace zem::host;
using namespace hosttest;

namespace {

// "" when the PNG at `path` holds the fixture's pattern, else the first
// difference.
std::string shotDifference(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFileBytes(path, bytes, error))
        return error;
    zemtest::PngImage image;
    const std::string bad = zemtest::readPng(bytes, image);
    if (!bad.empty())
        return bad;
    if (image.width != fixturepattern::kWidth || image.height != fixturepattern::kHeight)
        return "size " + std::to_string(image.width) + " x " + std::to_string(image.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != fixturepattern::expectedPixel(x, y) && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %06x, not %06x", x, y, unsigned(image.at(x, y)),
                              unsigned(fixturepattern::expectedPixel(x, y)));
                first = text;
            }
    return wrong ? first + " (" + std::to_string(wrong) + " pixels differ)" : "";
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
