// Reading and entering a delay in the built Tidewell.dll's editor, as a user
// does it through tidewell-host: digits typed left to right make the number
// they read as, a digit read-out keeps to one digit, the set-delay panel shows
// the delay as set, lit labels and hovered knobs read clearly in every
// palette, and the panel that holds no control stays still under the mouse.
// The panel's crops are compared with tests/host/fixtures/reading-*.png.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

// The knob columns from left to right, each holding the digit element of
// that place (thousands or tens of ms on the left).
constexpr int kElementOfColumn[4] = {3, 2, 1, 0};
const std::string kAway = zemtest::at("footer");  // the status line: lights nothing
const std::string kBypass = zemtest::at("bypass");
const std::string kSettings = zemtest::at("settings");
// The set-delay panel: its audio-delay line, and the whole panel.
constexpr Rect kPanelTimeLine{324, 219, 100, 20};
constexpr Rect kPanel{320, 177, 112, 114};
// The lit buttons: bypass, channel group 1, and the settings window's 100 %.
constexpr Rect kBypassButton{376, 6, 56, 20};
constexpr Rect kGroup1Button{331, 108, 42, 20};
constexpr Rect kScale100Button{238, 74, 44, 20};

// Clicks a read-out ("adelay3.knob-base.readout" and the like), types the text into
// the box it opens and commits it.
std::string typeInto(const std::string& readout, const std::string& text)
{
    return "click " + zemtest::at(readout.c_str()) + "\nframes 20\ntype " + text + "\nkey enter\nframes 8\n";
}

// A row's ("adelay" or "sdelay") four digits typed left to right: "1234"
// puts 1 into the leftmost.
std::string typeRow(const char* row, const std::string& digits)
{
    std::string script;
    for (int column = 0; column < 4; ++column)
        script += typeInto(row + std::to_string(kElementOfColumn[column]) + ".knob-base.readout",
                           digits.substr(size_t(column), 1));
    return script;
}

HostRunResult runScript(const zemtest::FileTestFolder& folder, const std::string& text)
{
    const std::string script = writeScript(folder, "script.txt", "frames 3\n" + text);
    return runHost({beside("Tidewell.dll"), "--editor", "--script", script});
}

zemtest::PngImage shotIn(const zemtest::FileTestFolder& folder, const char* name)
{
    zemtest::PngImage image;
    EXPECT_EQ(loadPng(pathIn(folder, name), image), "") << name;
    return image;
}

// WCAG relative luminance of a shot's pixel (0xRRGGBB).
double luminance(uint32_t pixel)
{
    auto linear = [](uint32_t c) {
        const double v = (c & 0xFF) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(pixel >> 16) + 0.7152 * linear(pixel >> 8) + 0.0722 * linear(pixel);
}

double contrast(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A label on its button: the button's fill is the commonest colour of the
// crop, the label's the pixel that stands out most from it (a glyph's core;
// its smoothed edges lie between the two).
struct LabelColours {
    uint32_t fill = 0, label = 0;
    double ratio() const { return contrast(fill, label); }
};

LabelColours labelColours(const zemtest::PngImage& shot, const Rect& r)
{
    std::map<uint32_t, int> counts;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            ++counts[shot.at(x, y) & 0xFFFFFF];
    LabelColours c;
    int most = 0;
    for (const auto& e : counts)
        if (e.second > most) {
            most = e.second;
            c.fill = e.first;
        }
    c.label = c.fill;
    for (const auto& e : counts)
        if (contrast(e.first, c.fill) > c.ratio())
            c.label = e.first;
    return c;
}

std::string hex(uint32_t colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06x", unsigned(colour));
    return text;
}

double meanLuminance(const zemtest::PngImage& shot, const Rect& r)
{
    double sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            sum += luminance(shot.at(x, y));
    return sum / (r.width * r.height);
}

TEST(TidewellReading, DigitsTypedLeftToRightMakeTheNumber)
{
    struct Case {
        const char* what;
        const char* row;
        const char* prefix;  // host names of the row's digits, element after it
        const char* typed;
        const char* samples;  // the click delay with the row as typed ("" to skip)
    } cases[] = {
        {"sample delay 1234", "sdelay", "SDelay", "1234", "8766"},
        {"audio delay 25.07 ms", "adelay", "ADelay", "2507", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(folder, typeRow(c.row, c.typed) + "params\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        std::vector<std::string> params;
        for (int column = 0; column < 4; ++column) {
            const std::string name = c.prefix + std::to_string(kElementOfColumn[column]);
            EXPECT_EQ(lastParamText(run.out, name), std::string(1, c.typed[column])) << name << run.out;
            params.push_back(name + "=" + std::string(1, c.typed[column]));
        }
        if (*c.samples) {
            std::vector<std::string> args = {beside("Tidewell.dll"), "--click"};
            for (const std::string& p : params) {
                args.push_back("--param");
                args.push_back(p);
            }
            const HostRunResult click = runHost(args);
            ASSERT_EQ(click.code, kExitOk) << click.out << click.err;
            EXPECT_EQ(clickDelay(click.out), c.samples) << click.out;
        }
    }
}

// A digit read-out holds one digit: what does not fit is refused as it is
// typed, so the box shows what the digit becomes.
TEST(TidewellReading, ADigitReadoutTakesOneDigit)
{
    struct Case {
        const char* typed;
        const char* digit;
    } cases[] = {{"25", "2"}, {"4.7", "4"}, {"-5", "5"}, {"99999999", "9"}, {"x", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(folder, typeInto("adelay3.knob-base.readout", c.typed) + "params\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(lastParamText(run.out, "ADelay3"), c.digit) << run.out;
        for (const char* other : {"ADelay0", "ADelay1", "ADelay2", "SDelay0", "SDelay1", "SDelay2", "SDelay3"})
            EXPECT_EQ(lastParamText(run.out, other), "0") << other;
    }
}

// The panel shows the audio delay with both its decimals (no rounding, no
// leading zero) against a reference crop of its line.
TEST(TidewellReading, SetDelayPanelShowsTheAudioDelayWhole)
{
    struct Case {
        const char* typed;
        const char* reference;
    } cases[] = {
        {"2507", "reading-panel-25.07.png"},
        {"9999", "reading-panel-99.99.png"},
        {"0500", "reading-panel-5.00.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(
            folder, typeRow("adelay", c.typed) + "move " + kAway + "\nframes 10\nshot " +
                        pathIn(folder, "panel.png") + "\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(matchReference(crop(shotIn(folder, "panel.png"), kPanelTimeLine), beside(c.reference)), "");
    }
}

// The panel holds no control: the mouse over it changes none of its pixels.
TEST(TidewellReading, SetDelayPanelStaysStillUnderTheMouse)
{
    zemtest::FileTestFolder folder;
    const std::string over = zemtest::at("readout-slot.time:panel middle");
    const HostRunResult run =
        runScript(folder, std::string("move ") + kAway + "\nframes 10\nshot " + pathIn(folder, "away.png") +
                              "\nmove " + over + "\nframes 10\nshot " + pathIn(folder, "over.png") + "\n");
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_EQ(changedPixels(shotIn(folder, "away.png"), shotIn(folder, "over.png"), kPanel), 0);
}

// The first column of a line's text: the first pixel that stands out from
// the line's background (its top-left pixel); -1 when none does.
int firstInkColumn(const zemtest::PngImage& shot, const Rect& line)
{
    const uint32_t background = shot.at(line.x, line.y);
    for (int x = line.x; x < line.x + line.width; ++x)
        for (int y = line.y; y < line.y + line.height; ++y)
            if (channelDistance(shot.at(x, y), background) > 60)
                return x;
    return -1;
}

// The panel's two numbers start at one place, also while the audio delay
// has no tens digit to show.
TEST(TidewellReading, SetDelayPanelNumbersStartTogether)
{
    const Rect samplesLine{324, 256, 100, 18};
    const struct {
        const char* audio;
        const char* samples;
    } cases[] = {{"0500", "1103"}, {"2507", "0042"}, {"0001", "9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio);
        zemtest::FileTestFolder folder;
        const HostRunResult run =
            runScript(folder, typeRow("adelay", c.audio) + typeInto("sdelay0.knob-base.readout", c.samples) +
                                  "move " + kAway + "\nframes 10\nshot " + pathIn(folder, "panel.png") + "\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        const zemtest::PngImage shot = shotIn(folder, "panel.png");
        const int audio = firstInkColumn(shot, kPanelTimeLine), samples = firstInkColumn(shot, samplesLine);
        ASSERT_GE(samples, 0);
        EXPECT_NEAR(audio, samples, 1);
    }
}

class TidewellReadingPalettes : public ::testing::Test {
protected:
    void TearDown() override { zemtest::storeLocalText("ui-color-scheme", "Default"); }
};

// Labels on lit buttons (bypass on, the active channel group, the active
// interface scale) and the digits under the knobs stand out at least 4.5:1 in
// every palette.
TEST_F(TidewellReadingPalettes, LitLabelsAndDigitsReadInEveryPalette)
{
    for (const char* palette : {"Default", "Military", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(palette);
        zemtest::storeLocalText("ui-color-scheme", palette);
        zemtest::FileTestFolder folder;
        const HostRunResult run = runScript(
            folder, typeInto("sdelay3.knob-base.readout", "8") + "click " + kBypass + "\nmove " + kAway +
                        "\nframes 30\nshot " + pathIn(folder, "main.png") + "\nclick " + kSettings +
                        "\nframes 15\nmove " + kAway + "\nframes 10\nshot " + pathIn(folder, "settings.png") + "\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        const zemtest::PngImage main = shotIn(folder, "main.png"), settings = shotIn(folder, "settings.png");
        const struct {
            const char* what;
            const zemtest::PngImage& shot;
            Rect area;
        } labels[] = {
            {"bypass", main, kBypassButton},
            {"channel group 1", main, kGroup1Button},
            {"100 %", settings, kScale100Button},
            {"digit", main, Rect{47, 258, 16, 16}},
        };
        for (const auto& l : labels) {
            const LabelColours c = labelColours(l.shot, l.area);
            EXPECT_GE(c.ratio(), 4.5) << l.what << ": " << hex(c.label) << " on " << hex(c.fill);
        }
    }
}

// A hovered knob brightens (its scale shows around it) rather than dimming.
TEST(TidewellReading, AHoveredKnobBrightens)
{
    zemtest::FileTestFolder folder;
    const HostRunResult run = runScript(
        folder, std::string("move ") + kAway + "\nframes 10\nshot " + pathIn(folder, "away.png") + "\nmove " +
                    zemtest::at("sdelay2.knob-base") + "\nframes 20\nshot " + pathIn(folder, "over.png") + "\n");
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    const Rect dial{107, 217, 36, 36};
    EXPECT_GT(meanLuminance(shotIn(folder, "over.png"), dial), meanLuminance(shotIn(folder, "away.png"), dial));
}

}  // namespace
