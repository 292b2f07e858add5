// The product's main window in each palette at each interface scale, as a
// user who chose them sees it: the test stores the choice where the editor
// keeps it (this test user's per-product store), opens the built DLL's editor
// through tidewell-host and compares the screenshot with the reference image
// of that pair (tests/host/fixtures/looks-<palette>-<scale>.png).
//
// scripts/retake-references.sh makes them anew after a deliberate change.

#include "HostTestSupport.h"

#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace zem::host;
using namespace hosttest;

namespace {

class TidewellLooks : public ::testing::Test {
protected:
    // The choices are this test user's: put the defaults back for the tests
    // that follow in this program.
    void TearDown() override
    {
        zemtest::storeLocalText("ui-color-scheme", "Default");
        zemtest::storeLocalText("ui-scale", "1.0");
    }
};

TEST_F(TidewellLooks, MainWindowInEveryPaletteAndScale)
{
    const char* const palettes[] = {"Default", "Military", "Red", "Blue", "Green"};
    struct Scale {
        const char* text;
        int width, height;
    } const scales[] = {{"0.8", 352, 256}, {"1.0", 440, 320}, {"1.25", 550, 400}};
    zemtest::FileTestFolder folder;
    std::map<std::string, zemtest::PngImage> taken;
    for (const Scale& scale : scales)
        for (const char* palette : palettes) {
            const std::string name = std::string("looks-") + palette + "-" + scale.text + ".png";
            zemtest::storeLocalText("ui-color-scheme", palette);
            zemtest::storeLocalText("ui-scale", scale.text);
            const std::string shot = pathIn(folder, name.c_str());
            const HostRunResult run = runHost({beside("Tidewell.dll"), "--shot", shot, "--frames", "5"});
            ASSERT_EQ(run.code, kExitOk) << name << run.out << run.err;
            const std::string size = std::to_string(scale.width) + " x " + std::to_string(scale.height);
            EXPECT_TRUE(run.says("editor: " + size + " pixels, open\n")) << name << run.out;
            EXPECT_FALSE(run.says("warning:")) << name << run.out;
            zemtest::PngImage image;
            ASSERT_EQ(loadPng(shot, image), "") << name;
            taken[name] = image;
            EXPECT_EQ(matchReference(image, beside(name.c_str())), "");
        }
    // The palettes are told apart: at each scale no two shots look alike.
    for (const Scale& scale : scales)
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 5; ++b) {
                const std::string first = std::string("looks-") + palettes[a] + "-" + scale.text + ".png";
                const std::string second = std::string("looks-") + palettes[b] + "-" + scale.text + ".png";
                const zemtest::PixelDifference d = compareImages(taken[first], taken[second]);
                EXPECT_TRUE(d.sameSize) << first << " / " << second;
                EXPECT_GT(d.count, scale.width * scale.height / 10) << first << " / " << second;
            }
}

}  // namespace
