// What the main window says and how its keys move, through the host on the
// built Tidewell.dll: every hint fits the status line at each interface
// scale, the offline badge carries a legible word in every palette, the
// on-screen keyboards open inside the editor beside the field they type
// into, Tab walks the instance name and the digit read-outs in reading
// order, and Escape closes the settings windows and the popups.

#include "EditorPoints.h"
#include "HostTestSupport.h"

#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

struct Scale {
    const char* text;
    double factor;
    int width, height;
};
const Scale kScales[] = {{"0.8", 0.8, 352, 256}, {"1.0", 1.0, 440, 320}, {"1.25", 1.25, 550, 400}};

// Points are the editor points table's, named after their views.
using Point = const char*;
using zemtest::at;
Rect scaled(const Rect& r, double scale)
{
    return {int(std::floor(r.x * scale)), int(std::floor(r.y * scale)), int(std::ceil(r.width * scale)),
            int(std::ceil(r.height * scale))};
}

// The eight digit read-outs in reading order (rows top to bottom, each left
// to right) and the instance name.
const Point kReadouts[] = {"adelay3.knob-base.readout", "adelay2.knob-base.readout", "adelay1.knob-base.readout", "adelay0.knob-base.readout",
                           "sdelay3.knob-base.readout", "sdelay2.knob-base.readout", "sdelay1.knob-base.readout", "sdelay0.knob-base.readout"};
const Point kName = "instance-name";
const Point kAway = "footer";  // the status bar: lights nothing
const char* const kDigitParams[] = {"ADelay0", "ADelay1", "ADelay2", "ADelay3",
                                    "SDelay0", "SDelay1", "SDelay2", "SDelay3"};

// The settings each test starts from (and leaves behind): the defaults.
class TidewellKeysHints : public ::testing::Test {
protected:
    StoreEntries entries{{L"ui-color-scheme", L"ui-scale", L"ui-show-hints", L"shared-banks"},
                         {L"show-virtual-keyboard"}};
};

HostRunResult runScript(const zemtest::FileTestFolder& folder, const std::string& text,
                        std::vector<std::string> extra = {})
{
    std::vector<std::string> args{beside("Tidewell.dll"), "--editor", "--script",
                                  writeScript(folder, "script.txt", "frames 3\n" + text)};
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args);
}

zemtest::PngImage load(const std::string& path)
{
    zemtest::PngImage image;
    EXPECT_EQ(loadPng(path, image), "") << path;
    return image;
}

// A shot taken with the mouse away once the look has settled (the hover of
// what was clicked faded): the script part, and the shot it took.
SettledShot settledIn(const zemtest::FileTestFolder& folder, const std::string& name)
{
    return {pathIn(folder, name.c_str())};
}

zemtest::PngImage loadSettled(const zemtest::FileTestFolder& folder, const std::string& name)
{
    zemtest::PngImage image;
    EXPECT_EQ(settledIn(folder, name).load(image), "") << name;
    return image;
}

// Relative luminance and contrast ratio of two 0xRRGGBB colours (WCAG).
double luminance(uint32_t rgb)
{
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = double((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
        sum += weight[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}
double contrast(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The hinted views of the main window, one point on each (100 %).
struct Hinted {
    const char* view;
    Point point;
};
const Hinted kHinted[] = {
    {"bypass", "bypass"},
    {"settings", "settings"},
    {"instance field's edge", "instance-field"},
    {"instance name", kName},
    {"preset manager", "preset-manager"},
    {"preset field's edge", "preset-field"},
    {"quick presets", "quick-presets"},
    {"A/B", "ab"},
    {"copy", "copy"},
    {"reset", "reset"},
    {"undo", "button-undo"},
    {"history list", "button-select"},
    {"redo", "button-redo"},
    {"channels panel", "channels"},
    {"group 1", "group0.button"},
    {"group 2", "group1.button"},
    {"group 3", "group2.button"},
    {"group 4", "group3.button"},
    {"latency panel", "latency"},
    {"latency time", "readout-slot.time"},
    {"latency samples", "readout-slot.samples"},
    {"audio delay row", "audio-delay:caption"},
    {"audio knob 1", "adelay3.knob-base"},
    {"audio knob 2", "adelay2.knob-base"},
    {"audio knob 3", "adelay1.knob-base"},
    {"audio knob 4", "adelay0.knob-base"},
    {"audio read-out 1", kReadouts[0]},
    {"audio read-out 2", kReadouts[1]},
    {"audio read-out 3", kReadouts[2]},
    {"audio read-out 4", kReadouts[3]},
    {"sample delay row", "sample-delay:caption"},
    {"sample knob 1", "sdelay3.knob-base"},
    {"sample knob 2", "sdelay2.knob-base"},
    {"sample knob 3", "sdelay1.knob-base"},
    {"sample knob 4", "sdelay0.knob-base"},
    {"sample read-out 1", kReadouts[4]},
    {"sample read-out 2", kReadouts[5]},
    {"sample read-out 3", kReadouts[6]},
    {"sample read-out 4", kReadouts[7]},
};

// The status bar at 100 %: the bottom 20 rows; the hint text runs from the
// bar's 8-pixel margin to the offline badge's slot (52 pixels on the right).
constexpr int kBarHeight = 20;
constexpr int kHintLeft = 8;
constexpr int kHintRight = 440 - 8 - 52;

// With the badge shown (the host renders offline), each hinted view's hint
// ends at least a few pixels before the hint area's right edge: a cut text
// runs into the edge, and no gap inside a hint is that wide.
TEST_F(TidewellKeysHints, EveryHintFitsTheStatusLineAtEachScale)
{
    for (const Scale& scale : kScales) {
        SCOPED_TRACE(scale.text);
        zemtest::storeLocalText("ui-scale", scale.text);
        zemtest::FileTestFolder folder;
        std::string text;
        for (size_t i = 0; i < std::size(kHinted); ++i)
            text += "move " + at(kHinted[i].point, scale.factor) + "\nframes 6\nshot " +
                    pathIn(folder, ("hint" + std::to_string(i) + ".png").c_str()) + "\n";
        const HostRunResult run = runScript(folder, text, {"--offline", "--audio-thread"});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        const int bar = int(std::lround(kBarHeight * scale.factor));
        const int right = int(std::floor(kHintRight * scale.factor));
        const int margin = int(std::lround(6 * scale.factor));
        for (size_t i = 0; i < std::size(kHinted); ++i) {
            SCOPED_TRACE(kHinted[i].view);
            const zemtest::PngImage shot = load(pathIn(folder, ("hint" + std::to_string(i) + ".png").c_str()));
            ASSERT_EQ(shot.width, scale.width);
            const uint32_t background = shot.at(int(std::lround(3 * scale.factor)), shot.height - bar / 2);
            int first = -1, last = -1;
            for (int x = 0; x < right; ++x)
                for (int y = shot.height - bar + 2; y < shot.height - 1; ++y)
                    if (channelDistance(shot.at(x, y), background) > 40) {
                        if (first < 0)
                            first = x;
                        last = x;
                        break;
                    }
            ASSERT_GE(first, 0) << "no hint shown";
            EXPECT_GE(first, int(kHintLeft * scale.factor) - 1);
            EXPECT_LT(last, right - margin) << "the hint runs into the edge at " << right;
        }
    }
    zemtest::storeLocalText("ui-scale", "1.0");
}

// The badge at 100 %: 48 x 14 in a 52-pixel slot at the status bar's right.
constexpr Rect kBadge{440 - 8 - 50, 320 - 17, 48, 14};

// While the host renders offline the badge says so: its word stands out
// from the pill by at least 4.5:1 in every palette and at every scale, and
// in the default palette at 100 % it reads as the reference crop.
TEST_F(TidewellKeysHints, TheOfflineBadgeSaysOfflineLegibly)
{
    const char* const palettes[] = {"Default", "Military", "Red", "Blue", "Green"};
    for (const Scale& scale : kScales)
        for (const char* palette : palettes) {
            SCOPED_TRACE(std::string(palette) + " " + scale.text);
            zemtest::storeLocalText("ui-color-scheme", palette);
            zemtest::storeLocalText("ui-scale", scale.text);
            zemtest::FileTestFolder folder;
            const std::string path = pathIn(folder, "offline.png");
            const HostRunResult run =
                runScript(folder, "move " + at("adelay2.knob-base.readout", scale.factor) + "\nframes 30\nshot " +
                                      path + "\n",
                          {"--offline", "--audio-thread"});
            ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
            const zemtest::PngImage shot = load(path);
            ASSERT_EQ(shot.width, scale.width);
            // The pill's colour is the one at its left end's middle; the word
            // is the pixel that stands out most from it inside the pill.
            const Rect badge = scaled(kBadge, scale.factor);
            const int middle = badge.y + badge.height / 2;
            const uint32_t pill = shot.at(badge.x + int(std::lround(5 * scale.factor)), middle);
            double best = 1.0;
            int marked = 0;
            for (int y = badge.y + 2; y < badge.y + badge.height - 2; ++y)
                for (int x = badge.x + int(std::lround(7 * scale.factor));
                     x < badge.x + badge.width - int(std::lround(7 * scale.factor)); ++x) {
                    const double c = contrast(shot.at(x, y), pill);
                    best = std::max(best, c);
                    marked += c > 2.0;
                }
            EXPECT_GE(best, 4.5) << "the word on the pill";
            EXPECT_GE(marked, int(25 * scale.factor * scale.factor)) << "pixels of the word";
            // The pill stands apart from the status bar too.
            EXPECT_GT(channelDistance(pill, shot.at(badge.x - int(std::lround(6 * scale.factor)), middle)), 24);
            if (std::string(palette) != "Default" || scale.factor != 1.0)
                continue;
            const Rect around{kBadge.x - 2, kBadge.y - 2, kBadge.width + 4, kBadge.height + 4};
            EXPECT_EQ(matchReference(crop(shot, around), beside("keys-offline-badge.png")), "");
        }
    zemtest::storeLocalText("ui-color-scheme", "Default");
    zemtest::storeLocalText("ui-scale", "1.0");
}

// The bounding box of the pixels that differ between two shots by more than
// 24 in a channel, leaving out the given rectangles; width 0 when none differ.
Rect changedBox(const zemtest::PngImage& a, zemtest::PngImage b, const std::vector<Rect>& skip)
{
    for (const Rect& r : skip) {
        const Rect inside = zemtest::clipped(r, b.width, b.height);
        for (int y = inside.y; y < inside.y + inside.height; ++y)
            for (int x = inside.x; x < inside.x + inside.width; ++x)
                b.pixels[size_t(y) * size_t(b.width) + size_t(x)] = a.at(x, y);
    }
    return compareImages(a, b, 24).box;
}

bool overlaps(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The fields that open an on-screen keyboard (100 %): the instance name
// (letters) and the digit read-outs (the keypad).
// A new bank's name in the preset manager opens on its row of the bank
// list, at the editor's left edge: a letter keyboard centred on it reaches
// past that edge.
struct Field {
    const char* what;
    Point point;
    Rect rect;
    bool inManager;
};
const Point kManagerButton = "preset-manager";
const Field kFields[] = {
    {"instance name", kName, {165, 7, 168, 20}, false},
    {"audio read-out 1", kReadouts[0], {20, 144, 70, 18}, false},
    {"audio read-out 4", kReadouts[3], {230, 144, 70, 18}, false},
    {"sample read-out 1", kReadouts[4], {20, 255, 70, 18}, false},
    {"sample read-out 4", kReadouts[7], {230, 255, 70, 18}, false},
    {"a new bank's name", "banks.buttons.add", {16, 146, 142, 18}, true},
};

// The keyboard opens by default with the field's edit box (the setting's
// default), centred on the field, off it and clear of the status bar; in
// the main window wholly inside the editor: what changes on the screen
// besides the field and the status bar lies inside the editor's edges,
// beside the field and above the bar with a gap. (Both shots are taken with
// the mouse on the status bar, which lights nothing: a read-out under the
// mouse is its knob's, which would show its scale.)
TEST_F(TidewellKeysHints, TheOnScreenKeyboardSitsCentredBesideItsField)
{
    for (const Scale& scale : kScales) {
        SCOPED_TRACE(scale.text);
        zemtest::storeLocalText("ui-scale", scale.text);
        zemtest::FileTestFolder folder;
        std::string text;
        for (size_t i = 0; i < std::size(kFields); ++i) {
            const std::string n = std::to_string(i);
            if (kFields[i].inManager)
                text += "click " + at(kManagerButton, scale.factor) + "\nframes 10\n";
            text += "move " + at(kAway, scale.factor) + "\nframes 8\n" + settledIn(folder, "before" + n).script() + "click " + at(kFields[i].point, scale.factor) +
                    "\nframes 20\nmove " + at(kAway, scale.factor) + "\nframes 8\n" + settledIn(folder, "open" + n).script() + "key escape\nframes 10\n";
            if (kFields[i].inManager)
                text += "key escape\nframes 10\n";
        }
        const HostRunResult run = runScript(folder, text);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        for (size_t i = 0; i < std::size(kFields); ++i) {
            SCOPED_TRACE(kFields[i].what);
            const std::string n = std::to_string(i);
            const zemtest::PngImage before = loadSettled(folder, "before" + n);
            const zemtest::PngImage open = loadSettled(folder, "open" + n);
            ASSERT_EQ(before.width, scale.width);
            ASSERT_EQ(open.width, scale.width);
            // The field's edit box may reach a pixel past the field's
            // rounded edges, and at 80 % a keyboard beside it may round a
            // pixel onto them; a keyboard that lies on the field does more.
            const Rect field = scaled(kFields[i].rect, scale.factor);
            const Rect around{field.x - 2, field.y - 2, field.width + 4, field.height + 4};
            const Rect inside{field.x + 2, field.y + 2, field.width - 4, field.height - 4};
            const int bar = int(std::lround(kBarHeight * scale.factor));
            const Rect keyboard = changedBox(before, open, {around, {0, scale.height - bar, scale.width, bar}});
            ASSERT_GT(keyboard.width * keyboard.height, int(2000 * scale.factor * scale.factor)) << "no keyboard";
            const double middle = field.x + field.width / 2.0, slack = 2 * scale.factor + 1;
            // The manager's lists and buttons change with the new bank too:
            // there only the editor's edges tell. (Centred on the field, the
            // keyboard would reach past the editor's left edge; the screen's
            // edge, which keeps it whole, may bring it back in.)
            if (kFields[i].inManager) {
                EXPECT_GT(keyboard.x, 0);
                EXPECT_GT(keyboard.y, 0);
                EXPECT_LT(keyboard.x + keyboard.width, scale.width);
                EXPECT_LT(keyboard.y + keyboard.height, scale.height);
                continue;
            }
            EXPECT_NEAR(keyboard.x + keyboard.width / 2.0, middle, slack);
            EXPECT_GT(keyboard.x, 0);
            EXPECT_GT(keyboard.y, 0);
            EXPECT_LT(keyboard.x + keyboard.width, scale.width);
            // Above the bar's top rule with a row to spare: a keyboard that
            // runs into the bar covers the hint (its box then ends at the
            // bar, which is left out).
            EXPECT_LE(keyboard.y + keyboard.height, scale.height - bar - 2) << "on the status bar";
            EXPECT_FALSE(overlaps(keyboard, inside))
                << "keyboard " << keyboard.x << "," << keyboard.y << " " << keyboard.width << "x" << keyboard.height;
        }
    }
    zemtest::storeLocalText("ui-scale", "1.0");
}

// The on-screen keys a user clicks, from the top-left corner of the
// keyboard's window at 100 %: the keypad of the digit read-outs and the
// letter keyboard of the instance name.
struct Key {
    const char* name;
    int x, y;
};
const Key kKeypadKeys[] = {{"7", 16, 16},  {"9", 77, 16},   {"5", 47, 36},      {"3", 77, 56},
                           {"Bksp", 24, 95}, {"OK", 24, 115}, {"Cancel", 70, 115}};
const Key kLetterKeys[] = {{"Q", 19, 10},    {"W", 46, 10},   {"E", 73, 10},
                           {"Bksp", 117, 76}, {"OK", 207, 76}, {"Cancel", 253, 76}};

// What the same key does on the computer's keyboard, as a script line.
std::string physicalKey(const std::string& key)
{
    if (key == "Bksp")
        return "key backspace\n";
    if (key == "OK")
        return "key enter\n";
    if (key == "Cancel")
        return "key escape\n";
    return "type " + key + "\n";
}

// A click on a key of the on-screen keyboard does what that key does on the
// computer's keyboard, in the field that opened it: it types, Bksp deletes,
// OK keeps the text, Cancel gives the old one back; each ends with the
// keyboard closed. The keys are found where the keyboard's window opened.
TEST_F(TidewellKeysHints, TheOnScreenKeysTypeIntoTheirField)
{
    struct Case {
        const char* what;
        Point field;
        Rect rect;  // the field at 100 %
        const Key* keys;
        size_t keyCount;
        std::vector<std::vector<std::string>> presses;  // one edit a row
        const char* param;                              // the digit the field shows, or null
        std::vector<std::string> digits;                // its text after each edit
    } const cases[] = {
        {"a read-out's keypad", kReadouts[4], {20, 255, 70, 18}, kKeypadKeys, std::size(kKeypadKeys),
         {{"7", "OK"}, {"9", "Bksp", "3", "OK"}, {"5", "Cancel"}}, "SDelay3", {"7", "3", "3"}},
        {"the name's keyboard", kName, {165, 7, 168, 20}, kLetterKeys, std::size(kLetterKeys),
         {{"Q", "W", "OK"}, {"Q", "W", "Bksp", "E", "OK"}, {"Q", "Cancel"}}, nullptr, {}},
    };
    for (const Scale& scale : {kScales[1], kScales[2]}) {
        SCOPED_TRACE(scale.text);
        zemtest::storeLocalText("ui-scale", scale.text);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            zemtest::FileTestFolder folder;
            auto shot = [&](const std::string& name) {
                return "move " + at(kAway, scale.factor) + "\nframes 8\n" + settledIn(folder, name).script();
            };
            const std::string open = "click " + at(c.field, scale.factor) + "\nframes 20\n";
            // First the keyboard's place, then each edit made on the
            // computer's keyboard.
            std::string text = shot("before") + open + shot("open") + "key escape\nframes 10\n";
            for (size_t i = 0; i < c.presses.size(); ++i) {
                text += open;
                for (const std::string& key : c.presses[i])
                    text += physicalKey(key) + "frames 5\n";
                text += "frames 10\nparams\n" + shot("typed" + std::to_string(i));
            }
            const HostRunResult typed = runScript(folder, text);
            ASSERT_EQ(typed.code, kExitOk) << typed.out << typed.err;
            const zemtest::PngImage before = loadSettled(folder, "before");
            const Rect field = scaled(c.rect, scale.factor);
            const int bar = int(std::lround(kBarHeight * scale.factor));
            const Rect around{field.x - 2, field.y - 2, field.width + 4, field.height + 4};
            const Rect keyboard =
                changedBox(before, loadSettled(folder, "open"), {around, {0, scale.height - bar, scale.width, bar}});
            ASSERT_GT(keyboard.width, 0) << "no keyboard";

            // The same edits clicked on the on-screen keys.
            auto click = [&](const std::string& name) {
                for (size_t k = 0; k < c.keyCount; ++k)
                    if (name == c.keys[k].name)
                        return "click " + std::to_string(keyboard.x + int(std::lround(c.keys[k].x * scale.factor))) +
                               " " + std::to_string(keyboard.y + int(std::lround(c.keys[k].y * scale.factor))) +
                               "\nframes 5\n";
                ADD_FAILURE() << "no key " << name;
                return std::string();
            };
            text.clear();
            for (size_t i = 0; i < c.presses.size(); ++i) {
                text += open;
                for (const std::string& key : c.presses[i])
                    text += click(key);
                text += "frames 10\nparams\n" + shot("clicked" + std::to_string(i));
            }
            const HostRunResult clicked = runScript(folder, text);
            ASSERT_EQ(clicked.code, kExitOk) << clicked.out << clicked.err;
            if (c.param) {
                EXPECT_EQ(paramTexts(typed.out, c.param), c.digits) << typed.out;
                EXPECT_EQ(paramTexts(clicked.out, c.param), c.digits) << clicked.out;
            }
            const Rect editor{0, 0, scale.width, scale.height - bar};
            for (size_t i = 0; i < c.presses.size(); ++i) {
                SCOPED_TRACE("edit " + std::to_string(i + 1));
                const zemtest::PngImage byKeys = loadSettled(folder, "typed" + std::to_string(i));
                EXPECT_GT(changedPixels(before, byKeys, field), 0) << "the field kept its text";
                EXPECT_EQ(difference(loadSettled(folder, "clicked" + std::to_string(i)), byKeys, editor), "");
            }
        }
    }
    zemtest::storeLocalText("ui-scale", "1.0");
}

// The letter keyboard's CAPS key and its letters show what the letters
// type: CAPS is lit as the keyboard opens and the keys type capitals; each
// click on it switches both the light and the letters' labels, and the Q
// and W then typed match the same letters typed on the computer's keyboard.
TEST_F(TidewellKeysHints, TheLetterKeysShowTheCaseTheyType)
{
    struct Case {
        int capsClicks;
        const char* typed;  // what the clicked Q and W give
        bool isLit;
    } const cases[] = {{0, "QW", true}, {1, "qw", false}, {2, "QW", true}};
    // From the keyboard's corner, as the keys above: CAPS, and points of
    // CAPS's and Q's faces left of their labels.
    const Key kCaps{"CAPS", 32, 55};
    const Key kCapsFace{"CAPS face", 13, 55};
    const Key kLetterFace{"Q face", 13, 10};
    constexpr Rect kQLabel{10, 2, 18, 16};
    const Key* q = &kLetterKeys[0];
    const Key* w = &kLetterKeys[1];
    const Key* ok = &kLetterKeys[4];
    zemtest::FileTestFolder folder;
    auto shot = [&](const std::string& name) {
        return "move " + at(kAway) + "\nframes 8\n" + settledIn(folder, name).script();
    };
    const std::string open = "click " + at(kName) + "\nframes 20\n";
    const HostRunResult opened = runScript(folder, shot("before") + open + shot("open") + "key escape\nframes 10\n");
    ASSERT_EQ(opened.code, kExitOk) << opened.out << opened.err;
    const zemtest::PngImage before = loadSettled(folder, "before");
    const Rect around{163, 5, 172, 24};
    const Rect keyboard = changedBox(before, loadSettled(folder, "open"), {around, {0, 320 - kBarHeight, 440, kBarHeight}});
    ASSERT_GT(keyboard.width, 0) << "no keyboard";
    auto key = [&](int x, int y) {
        return "click " + std::to_string(keyboard.x + x) + " " + std::to_string(keyboard.y + y) + "\nframes 5\n";
    };

    std::string text;
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.capsClicks);
        text += open;
        for (int i = 0; i < c.capsClicks; ++i)
            text += key(kCaps.x, kCaps.y);
        text += shot("keys" + n) + key(q->x, q->y) + key(w->x, w->y) + key(ok->x, ok->y) + shot("clicked" + n) +
                open + "type " + c.typed + "\nkey enter\nframes 10\n" + shot("typed" + n);
    }
    const HostRunResult run = runScript(folder, text);
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    const zemtest::PngImage first = loadSettled(folder, "keys0");
    const Rect qLabel{keyboard.x + kQLabel.x, keyboard.y + kQLabel.y, kQLabel.width, kQLabel.height};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.capsClicks) + " CAPS clicks");
        const std::string n = std::to_string(c.capsClicks);
        const zemtest::PngImage keys = loadSettled(folder, "keys" + n);
        ASSERT_FALSE(keys.pixels.empty());
        const uint32_t caps = keys.at(keyboard.x + kCapsFace.x, keyboard.y + kCapsFace.y);
        const uint32_t letter = keys.at(keyboard.x + kLetterFace.x, keyboard.y + kLetterFace.y);
        EXPECT_EQ(channelDistance(caps, letter) > kTolerance, c.isLit) << "CAPS's light";
        // Q's label reads as on the opened keyboard exactly when it types
        // the same case.
        EXPECT_EQ(changedPixels(first, keys, qLabel) == 0, std::string(c.typed) == cases[0].typed) << "Q's label";
        EXPECT_EQ(difference(loadSettled(folder, "clicked" + n), loadSettled(folder, "typed" + n), around), "");
    }
}

// A read-out's edit field lies on the read-out alone: the place caption
// under it (the bottom 11 rows of its 70 x 85 knob cell, 100 %) reads as
// before the field opened, at each scale. The on-screen keyboard is
// switched off in the settings first, so that only the field opens.
TEST_F(TidewellKeysHints, AReadOutsEditFieldLeavesItsPlaceCaptionWhole)
{
    auto cell = [](size_t readout) { return Rect{20 + 70 * int(readout % 4), readout < 4 ? 91 : 202, 70, 85}; };
    for (const Scale& scale : kScales) {
        SCOPED_TRACE(scale.text);
        zemtest::storeLocalText("ui-scale", scale.text);
        const StoreEntries keyboardOn{{}, {L"show-virtual-keyboard"}};  // the default, which the click turns off
        zemtest::FileTestFolder folder;
        std::string text = "click " + at("settings", scale.factor) + "\nframes 15\nclick " +
                           at("show-virtual-keyboard", scale.factor) + "\nframes 5\nkey escape\nframes 10\n";
        for (size_t i = 0; i < std::size(kReadouts); ++i) {
            const std::string n = std::to_string(i);
            text += "move " + at(kAway, scale.factor) + "\nframes 8\n" + settledIn(folder, "before" + n).script() + "click " + at(kReadouts[i], scale.factor) +
                    "\nframes 15\nmove " + at(kAway, scale.factor) + "\nframes 8\n" + settledIn(folder, "open" + n).script() + "key escape\nframes 10\n";
        }
        const HostRunResult run = runScript(folder, text);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        for (size_t i = 0; i < std::size(kReadouts); ++i) {
            SCOPED_TRACE(kReadouts[i]);
            const std::string n = std::to_string(i);
            const zemtest::PngImage before = loadSettled(folder, "before" + n);
            const zemtest::PngImage open = loadSettled(folder, "open" + n);
            ASSERT_EQ(open.width, scale.width);
            const Rect c = cell(i);
            const Rect knob = scaled({c.x, c.y, c.width, c.height - 11}, scale.factor);
            const Rect caption = scaled({c.x, c.y + c.height - 11, c.width, 11}, scale.factor);
            EXPECT_GT(changedPixels(before, open, knob), int(200 * scale.factor * scale.factor)) << "no field";
            EXPECT_EQ(changedPixels(before, open, caption), 0) << "the field covers its caption";
            EXPECT_EQ(changedPixels(before, open, {0, 0, scale.width, knob.y}), 0) << "a keyboard opened";
        }
    }
    zemtest::storeLocalText("ui-scale", "1.0");
}

// Which digit parameter each read-out edits: a different digit typed into
// each, in reading order.
std::map<std::string, int> readoutOfParam(const zemtest::FileTestFolder& folder)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "click " + at(kReadouts[i]) + "\nframes 15\ntype " + std::to_string(i + 1) + "\nkey enter\nframes 8\n";
    const HostRunResult run = runScript(folder, text + "params\n");
    EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
    std::map<std::string, int> readout;
    for (const char* param : kDigitParams) {
        const std::vector<std::string> texts = paramTexts(run.out, param);
        EXPECT_EQ(texts.size(), 1u) << param << run.out;
        readout[param] = texts.empty() ? -1 : std::atoi(texts.back().c_str()) - 1;
    }
    return readout;
}

// A digit typed into one read-out, then a sample read-out's keypad opened
// over it with the pointer left resting on the keypad there: the digit typed
// on the keyboard and Enter land in the sample read-out alone, and the
// read-out under the keypad keeps its digit, at each scale. The read-out is
// the one the keypad covers (found from the shots); should no keypad cover
// one, the one above its opener stands in, which the pointer then rests on
// beside the keypad.
TEST_F(TidewellKeysHints, TheKeypadsKeysLeaveTheReadOutUnderItAlone)
{
    zemtest::FileTestFolder folder;
    const std::map<std::string, int> readout = readoutOfParam(folder);
    auto paramOf = [&](size_t index) {
        for (const auto& entry : readout)
            if (entry.second == int(index))
                return entry.first;
        return std::string();
    };
    for (const Scale& scale : {kScales[1], kScales[2]}) {
        SCOPED_TRACE(scale.text);
        zemtest::storeLocalText("ui-scale", scale.text);
        // Each sample read-out's keypad, by the pixels its opening changes.
        std::string text;
        for (size_t i = 4; i < 8; ++i) {
            const std::string n = std::to_string(i);
            text += "move " + at(kAway, scale.factor) + "\nframes 8\n" + settledIn(folder, "before" + n).script() + "click " + at(kReadouts[i], scale.factor) + "\nframes 20\nmove " + at(kAway, scale.factor) +
                    "\nframes 8\n" + settledIn(folder, "open" + n).script() + "key escape\nframes 10\n";
        }
        const HostRunResult shots = runScript(folder, text);
        ASSERT_EQ(shots.code, kExitOk) << shots.out << shots.err;
        size_t opener = 7, under = 3;
        bool covered = false;
        for (size_t i = 4; i < 8 && !covered; ++i) {
            const std::string n = std::to_string(i);
            // The sample read-outs are 70 x 18 around their points, as
            // the fields above.
            const Rect field = scaled({zemtest::editorPoint(kReadouts[i]).x - 35, 261, 70, 18}, scale.factor);
            const int bar = int(std::lround(kBarHeight * scale.factor));
            const Rect around{field.x - 2, field.y - 2, field.width + 4, field.height + 4};
            const Rect keypad = changedBox(loadSettled(folder, "before" + n),
                                           loadSettled(folder, "open" + n),
                                           {around, {0, scale.height - bar, scale.width, bar}});
            ASSERT_GT(keypad.width * keypad.height, int(2000 * scale.factor * scale.factor)) << "no keypad " << n;
            for (size_t j = 0; j < 8 && !covered; ++j) {
                const zemtest::EditorPoint& p = zemtest::editorPoint(kReadouts[j]);
                const int x = zemtest::scaledPixel(p.x, scale.factor), y = zemtest::scaledPixel(p.y, scale.factor);
                if (j != i && x > keypad.x + 3 && x < keypad.x + keypad.width - 3 && y > keypad.y + 3 &&
                    y < keypad.y + keypad.height - 3) {
                    opener = i;
                    under = j;
                    covered = true;
                }
            }
        }
        SCOPED_TRACE(std::string(kReadouts[opener]) + "'s keypad, pointer on " + kReadouts[under] +
                     (covered ? " under it" : " beside it"));
        const HostRunResult run = runScript(
            folder, "click " + at(kReadouts[under], scale.factor) + "\nframes 15\ntype 1\nkey enter\nframes 8\nparams\n" +
                        "click " + at(kReadouts[opener], scale.factor) + "\nframes 20\nmove " +
                        at(kReadouts[under], scale.factor) + "\nframes 10\ntype 4\nkey enter\nframes 10\nmove " +
                        at(kReadouts[under], scale.factor, 1) + "\nframes 10\nparams\n");
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        EXPECT_EQ(paramTexts(run.out, paramOf(under)), (std::vector<std::string>{"1", "1"})) << run.out;
        EXPECT_EQ(paramTexts(run.out, paramOf(opener)), (std::vector<std::string>{"0", "4"})) << run.out;
    }
    zemtest::storeLocalText("ui-scale", "1.0");
}

// Tab moves on from the instance name through the eight read-outs in
// reading order and back to the name; Shift+Tab moves back. The digits
// typed on the way land in the read-outs in that order.
TEST_F(TidewellKeysHints, TabWalksTheNameAndTheReadOutsInReadingOrder)
{
    zemtest::FileTestFolder folder;
    const std::map<std::string, int> readout = readoutOfParam(folder);
    struct Case {
        const char* what;
        std::string script;
        int digits[8];  // expected digit of each read-out, in reading order
    } const cases[] = {
        {"forwards from the name, round to it",
         "click " + at(kName) +
             "\nframes 15\nkey tab\nframes 10\ntype 1\nkey tab\nframes 10\ntype 2\nkey tab\nframes 10\ntype 3\n"
             "key tab\nframes 10\ntype 4\nkey tab\nframes 10\ntype 5\nkey tab\nframes 10\ntype 6\nkey tab\n"
             "frames 10\ntype 7\nkey tab\nframes 10\ntype 8\nkey tab\nframes 10\nkey escape\nframes 8\nparams\n",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"backwards from the last read-out",
         "click " + at(kReadouts[7]) +
             "\nframes 15\ntype 9\nkey shift+tab\nframes 10\ntype 8\nkey shift+tab\nframes 10\ntype 7\n"
             "key enter\nframes 8\nparams\n",
         {0, 0, 0, 0, 0, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRunResult run = runScript(folder, c.script);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        for (const char* param : kDigitParams) {
            const std::vector<std::string> texts = paramTexts(run.out, param);
            ASSERT_EQ(texts.size(), 1u) << param << run.out;
            const int at = readout.at(param);
            ASSERT_GE(at, 0) << param;
            EXPECT_EQ(texts.back(), std::to_string(c.digits[at])) << param << " (read-out " << at + 1 << ")";
        }
    }
}

// Escape closes the window or popup in front, as a click on its close
// button or beside it does: the editor's pixels come back as they were
// before it opened (the status bar, which shows the last hint, left out).
TEST_F(TidewellKeysHints, EscapeClosesTheSettingsWindowsAndThePopups)
{
    const Point gear = "settings", more = "global-settings", quick = "quick-presets", history = "button-select";
    struct Case {
        const char* what;
        std::string open;  // the gestures that open it (the mouse stays on the opener)
        int escapes;
    } const cases[] = {
        {"the settings window", "click " + at(gear) + "\nframes 15\n", 1},
        {"the pointer settings, then the settings",
         "click " + at(gear) + "\nframes 15\nclick " + at(more) + "\nframes 15\nmove " + at(gear) + "\nframes 5\n", 2},
        {"the quick preset list", "click " + at(quick) + "\nframes 12\n", 1},
        {"the history list", "click " + at(history) + "\nframes 12\n", 1},
        {"the instance name's copy label", "press " + at(kName) + " right\nrelease " + at(kName) + " right\nframes 12\n",
         1},
    };
    const Rect above{0, 0, 440, 320 - kBarHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::FileTestFolder folder;
        const std::string open = pathIn(folder, "open.png");
        std::string text = "move " + at(kAway) + "\nframes 8\n" + settledIn(folder, "before").script() + c.open +
                           "shot " + open + "\n";
        for (int i = 0; i < c.escapes; ++i)
            text += "key escape\nframes 10\n";
        text += "move " + at(kAway) + "\nframes 15\n" + settledIn(folder, "after").script();
        const HostRunResult run = runScript(folder, text);
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
        const zemtest::PngImage b = loadSettled(folder, "before"), o = load(open), a = loadSettled(folder, "after");
        EXPECT_GT(changedPixels(b, o, above), 1000) << "it did not open";
        EXPECT_EQ(changedPixels(b, a, above), 0) << "still open";
    }
}

}  // namespace
