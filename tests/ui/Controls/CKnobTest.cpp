// The knob: its frame of the range for a value, its dial geometry and
// colour slots, its errors, the disabled rule; and its input: the press's
// hit test, linear drags, radial pointing, double-click resets, the wheel,
// and the linked knob following a gesture (right button, ctrl, inversion).

#include "KnobTestSupport.h"

#include "UI/Resources/CViewDrawData.h"

#include <cmath>

using knobtest::KnobTree;
using knobtest::Mouse;
using zem::CKnob;
using zem::CUIParamController;

namespace {

// Value change per unit of vertical drag at normal precision, about 0.00219. The drag tests
// multiply it by the distance moved, so a drag of 100 adds about 0.219.
const double kDragFactor = 0.05 * std::pow(0.02, 0.8);
// Value change for a wheel delta of 1, about 0.0316. A delta of -2 lowers the value by twice that.
const double kWheelFactor = 0.2 * std::pow(0.025, 0.5);

// frameStep answers a step counted from the first image, so the test adds first before comparing.
// With the range 10 to 94 there are 84 steps: 0.25 gives step 21 and image 31, and 0.006 gives
// 0.504, which rounds up to step 1 and image 11. Values beyond 0 to 1 stop at the ends of the
// range.
TEST(KnobArithmetic, FrameOfAValue)
{
    struct Case {
        double value;
        int first, last;
        int image;  // -1: nothing drawn
    } cases[] = {
        {0.25, 10, 94, 31},
        {0.006, 10, 94, 11},  // 0.504 of a step
        {0.5, 0, 84, 42},     // the product's knob
        {-0.5, 0, 84, 0},
        {1.5, 0, 84, 84},
        {0.7, 100, 100, 100},  // a single image
        {0.5, 0, -1, -1},      // no range
        {NAN, 0, 84, -1},      // no frame for a NaN
    };
    for (const Case& t : cases) {
        const int step = CKnob::frameStep(t.value, t.first, t.last);
        // A negative step means that no image is drawn. It is folded to -1 here, because adding
        // first to it could look like a real image number.
        EXPECT_EQ(step < 0 ? -1 : t.first + step, t.image) << t.value << " " << t.first;
    }
}

TEST(KnobArithmetic, RadialPositionOnTheProductsZone)
{
    struct Case {
        double m;
        double expected;
    } cases[] = {
        {0.25, 0.36 / 0.71},  // straight above: 0.507
        {0.0, 0.11 / 0.71},   // left: 0.155
        {0.75, 0.0},          // below: the dead zone beyond its middle
        {0.7, 1.0},
        {0.60, 1.0},          // zone end
        {0.89, 0.0},          // zone start
        {0.745, 1.0},         // the dead zone's middle
        {0.5, 0.61 / 0.71},
    };
    for (const Case& t : cases)
        EXPECT_NEAR(CKnob::radialPosition(t.m, 0.89, 0.60), t.expected, 1e-12) << t.m;
    EXPECT_NEAR(CKnob::radialPosition(0.25, 0.89, 0.60), 0.507, 0.0005);
    EXPECT_NEAR(CKnob::radialPosition(0.0, 0.89, 0.60), 0.155, 0.0005);
}

// Both limits belong to the area outside them: a distance of exactly 10 is already ring and
// exactly 20 is outside. The case (15, 15) shows that the true distance counts, about 21.2, and
// not the larger of the two offsets.
TEST(KnobArithmetic, PressHitTest)
{
    struct Case {
        double dx, dy;
        CKnob::Hit hit;
    } cases[] = {
        {0, 0, CKnob::Hit::Inner},     {9.99, 0, CKnob::Hit::Inner}, {10, 0, CKnob::Hit::Ring},
        {0, -19.99, CKnob::Hit::Ring}, {20, 0, CKnob::Hit::Outside}, {15, 15, CKnob::Hit::Outside},
    };
    for (const Case& t : cases)
        EXPECT_EQ(CKnob::hitTest(t.dx, t.dy, 10, 20), t.hit) << t.dx << " " << t.dy;
}

// Drives knobs through their mouse handlers and checks three things: the value held by the bridge,
// the calls the bridge recorded, and the knob's drag mode. In the tests below, mode 0 is no drag,
// 1 a linear drag and 2 radial pointing.
class KnobTest : public KnobTree {
protected:
    // Knobs "a" (on "holder.params.bridge") and, when asked, "b" (on "holder.params.bridge2",
    // a's linked knob), laid out.
    CKnob* knobs(const knobtest::Attrs& aExtra = {}, bool withB = false, const knobtest::Attrs& bExtra = {})
    {
        zem::CView* root = openRoot();
        knobtest::Attrs extra = aExtra;
        // The path names b before b has been made, so it cannot lead to a knob until both are
        // built.
        if (withB)
            extra.push_back({"linked-knob", "^b"});
        a = knob(root, "a", extra);
        if (withB)
            b = knob(root, "b", bExtra, {}, "holder.params.bridge2");
        // finish runs after both knobs exist. The geometry that at() reads from a knob comes from
        // this step, so presses must be made after it.
        EXPECT_EQ(finish(root), "");
        return a;
    }
    // A press on knob k at (x, y) relative to its dial's centre.
    static Mouse at(CKnob* k, double dx, double dy)
    {
        Mouse m;
        m.x = k->getCenterPxX() + dx;
        m.y = k->getCenterPxY() + dy;
        return m;
    }
    void press(CKnob* k, Mouse m, bool right = false)
    {
        zem::CEventParams p = m.params();
        EXPECT_EQ(zemtest::takeChain(right ? k->onMousePressR(&p) : k->onMousePress(&p)), "");
    }
    // The mouse is taken by value, so the caller's copy keeps its position and repeated calls send
    // the same y. Four moves of -25 still add up to 100, because the distance of a linear drag
    // reaches the knob through moveBy and not through the event's position.
    void move(CKnob* k, Mouse m, double dy)
    {
        moveBy(dy);
        m.y += dy;
        zem::CEventParams p = m.params();
        EXPECT_EQ(zemtest::takeChain(k->onMouseMove(&p)), "");
    }
    // The release carries no position, button or modifier keys, so ending a gesture must not
    // depend on them.
    void release(CKnob* k, bool right = false)
    {
        zem::CEventParams p;
        EXPECT_EQ(zemtest::takeChain(right ? k->onMouseReleaseR(&p) : k->onMouseRelease(&p)), "");
    }
    void wheel(CKnob* k, double delta, bool ctrl = false, bool shift = false)
    {
        zem::CEventParams p;
        p.param("delta").setDouble(delta);
        p.param("is-ctrl").setBool(ctrl);
        p.param("is-shift").setBool(shift);
        EXPECT_EQ(zemtest::takeChain(k->onMouseWheel(&p)), "");
    }

    CKnob* a = nullptr;
    CKnob* b = nullptr;
};

TEST_F(KnobTest, LayoutGivesTheDialAndTheRange)
{
    struct Case {
        const char* range;
        int first, last;
    } cases[] = {{"", 0, 84}, {"Ten", 10, 84}, {"Missing", 0, -1}};
    for (const Case& t : cases) {
        freshHolder();
        knobs({{"image-set-range", t.range}});
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getRangeFirst(), t.first) << t.range;
        EXPECT_EQ(a->getRangeLast(), t.last) << t.range;
        EXPECT_DOUBLE_EQ(a->getCenterPxX(), 35.0);
        EXPECT_DOUBLE_EQ(a->getCenterPxY(), 74 * 0.45);
        EXPECT_DOUBLE_EQ(a->getInnerRadiusPx(), 70 * 0.27);  // both radii follow the width
        EXPECT_DOUBLE_EQ(a->getOuterRadiusPx(), 70 * 0.44);
    }
}

// Slot 0 stays unnamed, slot 1 is the indicator and slot 2 depends on "color-index". Index 1 gives
// "/Custom2", one more than the index, and index 3 gives a bare "/".
TEST_F(KnobTest, ColourSlotsNameTheSwatchEntry)
{
    struct Case {
        const char* index;
        const char* slot2;
    } cases[] = {{"1", "/Custom2"}, {"3", "/"}};
    zem::CView* root = openRoot();
    for (const Case& t : cases) {
        const std::string name = std::string("k") + t.index;
        CKnob* k = knob(root, name.c_str(), {{"color-index", t.index}});
        ASSERT_NE(k, nullptr);
        // Stops the test before get(2) could read past the end of a shorter list.
        ASSERT_GE(k->drawData->slotNames.getCount(), 3);
        EXPECT_EQ(zemtest::str(k->drawData->slotNames.get(0)), "");
        EXPECT_EQ(zemtest::str(k->drawData->slotNames.get(1)), "Indicator");
        EXPECT_EQ(zemtest::str(k->drawData->slotNames.get(2)), t.slot2);
    }
}

TEST_F(KnobTest, InitErrors)
{
    zem::CView* root = openRoot();
    struct Case {
        knobtest::Attrs attrs;
        bool withController;
        const char* error;
    } cases[] = {
        {{{"color-swatch", ""}}, true, "Object name attribute 'color-swatch' cannot be empty."},
        {{}, false, "Unable to locate UI parameter controller."},
    };
    int n = 0;
    // An error may come from building the knob or from finishing it. The children are added when
    // building went well, and whichever step fails leaves its text in err. The second case has a
    // parameter but no controller, so that it is the controller that is missed.
    for (const Case& t : cases) {
        zem::CObject* made = nullptr;
        const std::string name = "bad" + std::to_string(n++);
        std::string err = build(made, root, "ui:knob", name.c_str(), knobtest::productKnob(t.attrs), false);
        if (err.empty()) {
            make(made, "ui:ui-param", "ui-param", {{"bridge", "holder.params.bridge"}, {"element", "0"}, {"shared-attribute", ""}});
            if (t.withController)
                make(made, "ui:ui-param-controller", "ui-param-controller", {{"ui-param", "^ui-param"}});
            err = finish(made);
        }
        EXPECT_NE(err.find(t.error), std::string::npos) << err;
    }
}

TEST_F(KnobTest, ShownValueFollowsTheParameter)
{
    bridge->set(0, 0.3);
    knobs();
    bridge->change(0);
    EXPECT_DOUBLE_EQ(a->getDisplayedValue(), 0.3);
    struct Case {
        double value;
        double shown;
    } cases[] = {
        {0.3 + 1e-17, 0.3},  // within 2^-52: not taken
        {0.3 + 1e-9, 0.3 + 1e-9},
        {0.8, 0.8},
    };
    // The comparison is exact, so a change as small as 1e-9 has to arrive in full. The bridge gets
    // its value first and reports it with change(0) afterwards, since the knob takes the value
    // when it is reported.
    for (const Case& t : cases) {
        bridge->set(0, t.value);
        bridge->change(0);
        EXPECT_EQ(a->getDisplayedValue(), t.shown) << t.value;
    }
}

// Two separate causes disable the knob: a negative element, and a parameter whose bridge is not
// ready. Each is applied and taken back in turn, so that neither hides the other.
TEST_F(KnobTest, DisabledByANegativeElementOrAnInactiveParameter)
{
    // Element 1 gets its own value before the knob exists, so showing 0.6 later proves that the
    // switch of element refreshed the display without any report from the bridge.
    bridge->set(1, 0.6);
    knobs();
    EXPECT_FALSE(a->getIsDisabled());
    EXPECT_EQ(zemtest::takeMessage(a->setAttribute("element", "-1", true)), "");
    EXPECT_TRUE(a->getIsDisabled());
    // Nothing is stepped, reset or dragged.
    wheel(a, 1.0);
    Mouse m = at(a, 0, 0);
    m.doubleClick = true;
    press(a, m);
    EXPECT_TRUE(bridge->calls.empty());
    EXPECT_EQ(zemtest::takeMessage(a->setAttribute("element", "1", true)), "");
    EXPECT_FALSE(a->getIsDisabled());
    EXPECT_DOUBLE_EQ(a->getDisplayedValue(), 0.6);  // refreshed at once

    bridge->ready = false;
    // The bridge's ready flag is a plain field, so the parameter is told to look at it again after
    // each change.
    a->getUIParam()->updateActive();
    EXPECT_TRUE(a->getIsDisabled());
    bridge->ready = true;
    a->getUIParam()->updateActive();
    EXPECT_FALSE(a->getIsDisabled());
}

// Upward movement has a negative dy and raises the value: 100 up takes 0.3 to about 0.5187. With
// shift the same travel counts about 3.87 times less, so 10 more add about 0.0056. The precision
// changes within the running drag, without a jump and without a second undo step.
TEST_F(KnobTest, VerticalDragSetsTheValueInOneUndoStep)
{
    bridge->set(0, 0.3);
    knobs();
    press(a, at(a, 0, 0));
    EXPECT_EQ(a->getDragMode(), 1);
    Mouse m = at(a, 0, 0);
    for (int i = 0; i < 4; ++i)
        move(a, m, -25);
    EXPECT_NEAR(a->getDisplayedValue(), 0.3 + 100 * kDragFactor, 1e-9);
    // Shift selects fine precision.
    m.shift = true;
    move(a, m, -10);
    release(a);
    EXPECT_EQ(a->getDragMode(), 0);
    EXPECT_NEAR(bridge->get(0), 0.3 + 100 * kDragFactor + 10 * kDragFactor / (1.5 * std::pow(20.0 / 3.0, 0.5)),
                1e-9);
    // The whole gesture is bracketed by one begin and one end, with both precisions inside. A
    // second end would split the drag into several undo steps.
    EXPECT_EQ(bridge->calls.front(), "begin 0 -1");
    EXPECT_EQ(bridge->calls.back(), "end");
    EXPECT_EQ(std::count(bridge->calls.begin(), bridge->calls.end(), "end"), 1);

    // A press outside the outer circle does nothing at all.
    bridge->calls.clear();
    // 31 lies just beyond the outer radius of 30.8. The move and release that follow must be
    // ignored too, as no drag was started.
    press(a, at(a, 0, 31));
    move(a, at(a, 0, 31), -20);
    release(a);
    EXPECT_TRUE(bridge->calls.empty());
}

// A press and release that move nothing (the system may report a move at
// the press point in between) leave no undo step, with either button.
TEST_F(KnobTest, APressThatMovesNothingChangesNothing)
{
    bridge->set(0, 0.3);
    knobs();
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right" : "left");
        bridge->calls.clear();
        Mouse m = at(a, 0, 0);
        m.button = right ? 'R' : 'L';
        (right ? m.buttonR : m.buttonL) = true;
        press(a, m, right);
        move(a, m, 0);
        release(a, right);
        // Requests for the value's text are allowed, as they change nothing. Any other call, above
        // all a begin or end, would mean an undo step for a click without movement.
        for (const std::string& call : bridge->calls)
            EXPECT_EQ(call.rfind("text?", 0), 0u) << call;
        EXPECT_DOUBLE_EQ(bridge->get(0), 0.3);
    }
}

// Offsets of 25 fall in the ring, between 18.9 and 30.8, and 10 falls in the inner circle. An
// expected value of -1 marks the cases that start a linear drag instead: there the press sets
// nothing, and a release without movement leaves the bridge without a single call.
TEST_F(KnobTest, RadialPointingSetsTheValueFromTheAngle)
{
    struct Case {
        bool radial;
        double dx, dy;  // from the centre
        double expected;
    } cases[] = {
        {true, 0, -25, 0.36 / 0.71},   // ring, straight above
        {true, -25, 0, 0.11 / 0.71},   // ring, left
        {true, 0, 25, 0.0},            // ring, below: dead zone
        {true, 0, -10, -1},            // inner: a linear drag, nothing set yet
        {false, 0, -25, -1},           // radial mode off: linear
    };
    for (const Case& t : cases) {
        freshHolder();
        EXPECT_EQ(zemtest::takeMessage(settings->setAttribute("radial-knob-mode", t.radial ? "true" : "false", true)),
                  "");
        bridge->set(0, 0.3);
        bridge->calls.clear();
        knobs();
        press(a, at(a, t.dx, t.dy));
        if (t.expected < 0) {
            EXPECT_EQ(a->getDragMode(), 1);
            EXPECT_TRUE(bridge->calls.empty());
        } else {
            EXPECT_EQ(a->getDragMode(), 2);
            EXPECT_NEAR(bridge->get(0), t.expected, 1e-9) << t.dx << " " << t.dy;
            // Moving on keeps pointing.
            zem::CEventParams p = at(a, -25, 0).params();
            // The handler is called directly, without moveBy, because radial pointing takes its
            // value from the event's position. Left of the centre gives 0.11 / 0.71, wherever the
            // press was.
            EXPECT_EQ(zemtest::takeChain(a->onMouseMove(&p)), "");
            EXPECT_NEAR(bridge->get(0), 0.11 / 0.71, 1e-9);
        }
        release(a);
        EXPECT_EQ(bridge->calls.empty() ? "" : bridge->calls.back(), t.expected < 0 ? "" : "end");
    }
}

// The linked knob is reset too when ctrl or the right button is used. Each reset is one complete
// call with undo, so no begin or end may appear around it. The move and release afterwards must
// leave the bridge alone, otherwise the hand's movement after the second click would spoil the
// reset.
TEST_F(KnobTest, DoubleClickResetsAndNothingDragsAfterwards)
{
    struct Case {
        bool ctrl;
        bool right;
        bool linkedReset;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    bridge->set(0, 0.3);
    bridge2->set(0, 0.3);
    knobs({}, true);
    for (const Case& t : cases) {
        bridge->calls.clear();
        bridge2->calls.clear();
        Mouse m = at(a, 0, 0);
        m.doubleClick = true;
        m.ctrl = t.ctrl;
        press(a, m, t.right);
        EXPECT_EQ(bridge->calls, (std::vector<std::string>{"reset 0 undo"}));
        EXPECT_EQ(bridge2->calls, t.linkedReset ? std::vector<std::string>{"reset 0 undo"} : std::vector<std::string>{});
        bridge->calls.clear();
        move(a, at(a, 0, 0), -20);
        release(a, t.right);
        EXPECT_TRUE(bridge->calls.empty());
    }
}

TEST_F(KnobTest, LinkedKnobFollowsTheGesture)
{
    struct Case {
        bool inversed;   // "is-link-inversed"
        bool right;      // right button
        bool ctrl;
        int bDirection;  // +1 the same way, -1 the opposite way, 0 not at all
    } cases[] = {
        {false, true, false, 1},  {false, true, true, -1}, {true, true, false, -1}, {true, true, true, 1},
        {false, false, true, 1},  {false, false, false, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.inversed) + std::to_string(t.right) + std::to_string(t.ctrl));
        freshHolder();
        bridge->set(0, 0.3);
        bridge2->set(0, 0.4);
        bridge2->calls.clear();
        knobs({{"is-link-inversed", t.inversed ? "true" : "false"}}, true);
        Mouse m = at(a, 0, 0);
        m.ctrl = t.ctrl;
        m.button = t.right ? 'R' : 'L';
        press(a, m, t.right);
        for (int i = 0; i < 4; ++i)
            move(a, m, -10);
        release(a, t.right);
        EXPECT_NEAR(bridge->get(0), 0.3 + 40 * kDragFactor, 1e-9);
        EXPECT_NEAR(bridge2->get(0), 0.4 + t.bDirection * 40 * kDragFactor, 1e-9);
        // The linked knob gets values but is never left in a drag of its own, though its bridge
        // must still receive the closing end.
        EXPECT_EQ(b->getDragMode(), 0);
        if (t.bDirection != 0) {
            EXPECT_EQ(bridge2->calls.back(), "end");
        }
    }
}

// Of the four moves of 10, b takes part in the second and third, so it gains 20 steps of the drag
// factor while a gains 40. The move that brings ctrl counts for b already, and the one that drops
// it does not.
TEST_F(KnobTest, CtrlDuringADragStartsAndStopsTheLink)
{
    bridge->set(0, 0.3);
    bridge2->set(0, 0.4);
    knobs({}, true);
    Mouse m = at(a, 0, 0);
    press(a, m);
    move(a, m, -10);  // alone
    m.ctrl = true;
    move(a, m, -10);  // the link comes on: b starts here
    move(a, m, -10);
    m.ctrl = false;
    move(a, m, -10);  // and goes off
    release(a);
    EXPECT_NEAR(bridge->get(0), 0.3 + 40 * kDragFactor, 1e-9);
    EXPECT_NEAR(bridge2->get(0), 0.4 + 20 * kDragFactor, 1e-9);
    // Dropping ctrl and releasing the button could both close b's gesture, but b must see a single
    // end.
    EXPECT_EQ(std::count(bridge2->calls.begin(), bridge2->calls.end(), "end"), 1);
}

// The third case shows that "is-link-inversed" has no effect on the wheel: b steps the same way as
// a, unlike in a drag.
TEST_F(KnobTest, WheelStepsTheElementAndWithCtrlTheLinkedOne)
{
    struct Case {
        bool inversed;
        bool ctrl;
        double delta;
        double bStep;  // in wheel steps
    } cases[] = {{false, false, 1, 0}, {false, true, 1, 1}, {true, true, 1, 1}, {false, true, -2, -2}};
    for (const Case& t : cases) {
        freshHolder();
        bridge->set(0, 0.5);
        bridge2->set(0, 0.5);
        knobs({{"is-link-inversed", t.inversed ? "true" : "false"}}, true);
        wheel(a, t.delta, t.ctrl);
        EXPECT_NEAR(bridge->get(0), 0.5 + t.delta * kWheelFactor, 1e-12);
        EXPECT_NEAR(bridge2->get(0), 0.5 + t.bStep * kWheelFactor, 1e-12);
        EXPECT_NEAR(a->getDisplayedValue(), bridge->get(0), 1e-12);  // shown when the parameter reports it
    }
}

// An empty path and a path to the knob itself mean no link and stay silent. A path to nothing, or
// to an object that is not a knob, such as the bridge, also gives no link but is logged.
TEST_F(KnobTest, LinkedKnobPathsThatLeadNowhere)
{
    zem::CView* root = openRoot();
    struct Case {
        const char* path;
        bool logged;
    } cases[] = {{"", false}, {"^self", false}, {"^missing", true}, {"holder.params.bridge", true}};
    int n = 0;
    for (const Case& t : cases) {
        // The second knob is named "self", so that its path "^self" leads back to it.
        const std::string name = n == 1 ? "self" : "k" + std::to_string(n);
        ++n;
        CKnob* k = knob(root, name.c_str(), {{"linked-knob", t.path}});
        ASSERT_NE(k, nullptr);
        // Drops what building the knob may have logged, so that the lines counted below come from
        // the mouse entering.
        log.clear();
        EXPECT_EQ(zemtest::takeChain(k->onMouseEnter()), "");
        EXPECT_EQ(k->getLinkedKnob(), nullptr) << t.path;
        EXPECT_EQ(!log.lines().empty(), t.logged) << t.path;
    }
}

}  // namespace
