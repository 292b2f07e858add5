#include "GestureTable.h"

#include "EditorPoints.h"

#include <cstdio>
#include <utility>

namespace zem {
namespace host {

namespace {

// A point on no control (the brand in the title bar): a click there closes
// an open popup.
const zemtest::EditorPoint& neutral()
{
    return zemtest::editorPoint("header:brand");
}

// Drags stay under the re-centring distance of the knobs' endless drag.
constexpr int kMaxDragPixels = 30;

// xorshift32: small, and the same sequence on every build.
class Random {
public:
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return int(next() % uint32_t(n)); }

private:
    uint32_t state;
};

std::string line(const char* format, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return std::string(text) + "\n";
}

// Replaces the text's last three letters with three new ones.
std::string retype(const ControlGestures& c, Random& random)
{
    std::string out = line("click %d %d", c.x, c.y) + "key end\nkey backspace\nkey backspace\nkey backspace\ntype ";
    for (int i = 0; i < 3; ++i)
        out += char('a' + random.below(26));
    return out + "\n";
}

std::string gestureScript(const ControlGestures& c, Gesture g, Random& random)
{
    const int up = random.below(2) ? -1 : 1;
    switch (g) {
    case Gesture::KnobDrag:
        return line("drag %d %d %d %d 6", c.x, c.y, c.x, c.y + up * (4 + random.below(kMaxDragPixels - 4)));
    case Gesture::KnobWheel:
        return line("wheel %d %d %d", c.x, c.y, -up * (1 + random.below(2)));
    case Gesture::DoubleClick:
        return line("dclick %d %d", c.x, c.y);
    case Gesture::Click:
        return line("click %d %d", c.x, c.y);
    case Gesture::TypeEnter:
        return retype(c, random) + "key enter\n";
    case Gesture::TypeEscape:
        return retype(c, random) + "key escape\n";
    case Gesture::RightPopupByKeyboard:
        return line("press %d %d right\nrelease %d %d right\nframes 2\nkey escape", c.x, c.y, c.x, c.y);
    case Gesture::RightPopupByMouse:
        return line("press %d %d right\nrelease %d %d right\nframes 2", c.x, c.y, c.x, c.y) +
               line("press %d %d right\nrelease %d %d right", c.x, c.y, c.x, c.y);
    case Gesture::ClickPopupByKeyboard:
        return line("click %d %d\nframes 2\nkey escape", c.x, c.y);
    case Gesture::ClickPopupByMouse:
        return line("click %d %d\nframes 2\nclick %d %d", c.x, c.y, neutral().x, neutral().y);
    case Gesture::ReopenMidDrag:
        return line("press %d %d\nmove %d %d", c.x, c.y, c.x, c.y + up * 10) + "close\nframes 1\nopen\nframes 1\n" +
               line("release %d %d", c.x, c.y + up * 10);
    case Gesture::ReopenMidTyping:
        return line("click %d %d\ntype ab\nclose\nframes 1\nopen\nframes 1\nkey escape", c.x, c.y);
    }
    return "";
}

}  // namespace

const std::vector<ControlGestures>& mainWindowControls()
{
    using G = Gesture;
    static const std::vector<ControlGestures> controls = [] {
        std::vector<ControlGestures> table;
        auto add = [&table](const char* view, std::vector<Gesture> gestures) {
            const zemtest::EditorPoint& p = zemtest::editorPoint(view);
            table.push_back({view, p.x, p.y, std::move(gestures)});
        };
        const std::vector<Gesture> knob = {G::KnobDrag, G::KnobDrag, G::KnobWheel, G::DoubleClick, G::ReopenMidDrag};
        for (const char* view : {"adelay0.knob-base", "adelay1.knob-base", "adelay2.knob-base", "adelay3.knob-base",
                                 "sdelay0.knob-base", "sdelay1.knob-base", "sdelay2.knob-base", "sdelay3.knob-base"})
            add(view, knob);
        add("bypass", {G::Click});
        add("instance-name",
            {G::TypeEnter, G::TypeEscape, G::RightPopupByKeyboard, G::RightPopupByMouse, G::ReopenMidTyping});
        add("preset-manager", {G::ClickPopupByKeyboard, G::ClickPopupByMouse});
        add("quick-presets", {G::ClickPopupByKeyboard, G::ClickPopupByMouse});
        // The preset bar's A/B row and history, the digit read-outs under the
        // first knobs, and the channel groups.
        for (const char* view : {"ab", "copy", "reset", "button-undo", "button-redo"})
            add(view, {G::Click});
        add("adelay0.knob-base.readout", {G::TypeEnter, G::TypeEscape});
        add("sdelay3.knob-base.readout", {G::TypeEnter, G::TypeEscape});
        for (const char* view : {"group0.button", "group1.button", "group2.button", "group3.button"})
            add(view, {G::Click});
        return table;
    }();
    return controls;
}

std::vector<std::string> generateGestures(const std::vector<ControlGestures>& controls, int count, uint32_t seed)
{
    Random random(seed);
    std::vector<std::string> gestures;
    for (int i = 0; i < count; ++i) {
        const ControlGestures& control = controls[size_t(random.below(int(controls.size())))];
        const Gesture gesture = control.gestures[size_t(random.below(int(control.gestures.size())))];
        gestures.push_back(gestureScript(control, gesture, random) + "frames 1\n");
    }
    return gestures;
}

std::string generateGestureScript(const std::vector<ControlGestures>& controls, int count, uint32_t seed)
{
    std::string script;
    for (const std::string& gesture : generateGestures(controls, count, seed))
        script += gesture;
    return script;
}

std::string warmUpGestureScript(const std::vector<ControlGestures>& controls, uint32_t seed)
{
    Random random(seed);
    std::string script;
    for (const ControlGestures& control : controls)
        for (size_t i = 0; i < control.gestures.size(); ++i) {
            bool again = false;
            for (size_t j = 0; j < i; ++j)
                again = again || control.gestures[j] == control.gestures[i];
            if (!again)
                script += gestureScript(control, control.gestures[i], random) + "frames 1\n";
        }
    // Edit boxes reached one from another keep two alive at once (the
    // small-object pool keeps the peak): the session does that by chance.
    const std::string name = "click " + zemtest::at("instance-name") + "\n";
    script += name + "type a\nclick " + zemtest::at("adelay0.knob-base.readout") + "\ntype 1\nclick " +
              zemtest::at("sdelay3.knob-base.readout") + "\ntype 2\n" + name + "key escape\nframes 1\n";
    // The engine keeps the last steps of the undo history (a bounded number):
    // fill it with its largest steps (a master reset holds every setting),
    // so that the steps the session adds replace old ones instead of growing
    // the heap from the baseline.
    for (int i = 0; i < 40; ++i)
        script += "click " + zemtest::at("reset") + "\nframes 1\n";
    // A/B keeps a second history, copied whole by "copy" and exchanged by
    // "ab": copied now, it holds the same full length of the largest steps.
    script += "click " + zemtest::at("copy") + "\nframes 1\n";
    return script;
}

}  // namespace host
}  // namespace zem
