// The quick preset list in the tool bar on the built Tidewell.dll, driven
// through the host's editor scripts: resting the mouse on a bank opens its
// presets without a click, and a preset picked there is applied.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

// The field (124, 47) opens the bank list below it; the mouse rests on the
// Factory ROM (100, 90), whose presets open beside it; "256", the sixth
// (270, 186), is clicked.
TEST(TidewellQuickList, RestingOnABankOpensItsPresets)
{
    // Without the user's shared banks the Factory ROM is the second bank.
    StoreEntries clean({L"shared-banks"}, {});
    zemtest::FileTestFolder folder;
    const std::string banks = pathIn(folder, "banks.png"), rested = pathIn(folder, "rested.png");
    const std::string text = "frames 5\nclick " + zemtest::at("quick-presets") + "\nframes 8\nmove " +
                             zemtest::at("list:Factory ROM") + "\nframes 1\nshot " + banks + "\nframes 16\nshot " +
                             rested + "\nclick " + zemtest::at("list:256") + "\nframes 8\nparams\n";
    const HostRunResult run =
        runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "rest.txt", text)});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    zemtest::PngImage image[2];
    ASSERT_EQ(loadPng(banks, image[0]), "");
    ASSERT_EQ(loadPng(rested, image[1]), "");
    // Beside the bank list: nothing at first, the presets after the rest.
    const Rect presets{230, 80, 120, 120};
    EXPECT_GT(changedPixels(image[0], image[1], presets), 200);
    // The click on "256" reached the presets and applied it.
    const std::pair<const char*, const char*> digits[] = {
        {"SDelay0", "6"}, {"SDelay1", "5"}, {"SDelay2", "2"}, {"SDelay3", "0"},
    };
    for (const auto& d : digits)
        EXPECT_EQ(paramTexts(run.out, d.first), std::vector<std::string>{d.second}) << d.first << "\n" << run.out;
}

// The field shows the current program, not a row of the whole Session
// Bank: "Default" at first; the Factory ROM's "256" applied from the quick
// list, which names the current program after it; then the Session Bank's
// fourth program, "64", made current in the preset manager.
TEST(TidewellQuickList, TheFieldShowsTheCurrentProgram)
{
    StoreEntries clean({L"shared-banks"}, {});
    zemtest::FileTestFolder folder;
    const std::string shot[3] = {pathIn(folder, "first.png"), pathIn(folder, "renamed.png"),
                                 pathIn(folder, "middle.png")};
    auto click = [](const char* point, int frames) {
        return "click " + zemtest::at(point) + "\nframes " + std::to_string(frames) + "\n";
    };
    const std::string text = "frames 5\nshot " + shot[0] + "\n" + click("quick-presets", 8) + "move " +
                             zemtest::at("list:Factory ROM") + "\nframes 16\n" + click("list:256", 8) + "shot " +
                             shot[1] + "\n" + click("preset-manager", 10) +
                             click("banks.frame.list:Session Bank", 6) + click("presets.frame.list:middle", 6) +
                             click("presets.buttons.activate", 8) + click("preset-manager", 8) + "shot " + shot[2] +
                             "\n";
    const HostRunResult run =
        runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "current.txt", text)});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    zemtest::PngImage image[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(loadPng(shot[i], image[i]), "") << i;
    const Rect field{44, 38, 160, 18};
    EXPECT_GT(changedPixels(image[0], image[1], field), 20) << "\"Default\", then \"256\"";
    EXPECT_GT(changedPixels(image[1], image[2], field), 20) << "\"256\", then \"64\"";
    EXPECT_GT(changedPixels(image[0], image[2], field), 20) << "\"Default\", then \"64\"";
}
