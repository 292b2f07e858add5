// The product's main window in each palette at each interface scale, as a
// user who chose them sees it: the test stores the choice where the editor
// keeps it (this test user's per-product store), opens the built DLL's editor
// through tidewell-host and compares the screenshot with the reference image
// of that pair (tests/host/fixtures/looks-<palette>-<scale>.png).
//
// With TIDEWELL_LOOKS_OUT set to a folder the shots are written there
// instead of compared: that is how the references are made after a
// deliberate change (look at every one before copying them over).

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

// Pixels whose colour differs beyond the tolerance in some channel, or -1
// for images of different sizes.
int differingPixels(const zemtest::PngImage& a, const zemtest::PngImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) > kTolerance) {
                ++n;
                break;
            }
    return n;
}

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
    const char* out = std::getenv("TIDEWELL_LOOKS_OUT");
    zemtest::FileTestFolder folder;
    std::map<std::string, zemtest::PngImage> taken;
    for (const Scale& scale : scales)
        for (const char* palette : palettes) {
            const std::string name = std::string("looks-") + palette + "-" + scale.text + ".png";
            zemtest::storeLocalText("ui-color-scheme", palette);
            zemtest::storeLocalText("ui-scale", scale.text);
            const std::string shot = out ? std::string(out) + "\\" + name : pathIn(folder, name.c_str());
            const HostRunResult run = runHost({beside("Tidewell.dll"), "--shot", shot, "--frames", "5"});
            ASSERT_EQ(run.code, kExitOk) << name << run.out << run.err;
            const std::string size = std::to_string(scale.width) + " x " + std::to_string(scale.height);
            EXPECT_TRUE(run.says("editor: " + size + " pixels, open\n")) << name << run.out;
            EXPECT_FALSE(run.says("warning:")) << name << run.out;
            zemtest::PngImage image, reference;
            ASSERT_EQ(loadPng(shot, image), "") << name;
            taken[name] = image;
            if (out)
                continue;
            ASSERT_EQ(loadPng(beside(name.c_str()), reference), "") << name;
            EXPECT_EQ(differingPixels(image, reference), 0) << name;
        }
    // The palettes are told apart: at each scale no two shots look alike.
    for (const Scale& scale : scales)
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 5; ++b) {
                const std::string first = std::string("looks-") + palettes[a] + "-" + scale.text + ".png";
                const std::string second = std::string("looks-") + palettes[b] + "-" + scale.text + ".png";
                EXPECT_GT(differingPixels(taken[first], taken[second]), scale.width * scale.height / 10)
                    << first << " / " << second;
            }
}

}  // namespace
