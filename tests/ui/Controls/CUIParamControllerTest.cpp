// The UI parameter controller: offset and scale drags with the product's
// drag precision, end limiting, discrete snapping, two values per element,
// wheel steps and their undo merging, direct values, resets, the update
// timer, the scale methods, elements past a group's end, drags whose
// pointer does or does not jump back to the start, and what it never writes
// (non-finite values, unchanged values, elements beyond what a group can
// hold) or leaves open (a gesture's change when the controller goes away).

#include "KnobTestSupport.h"

#include <cmath>

using knobtest::KnobTree;
using knobtest::StoringBridge;
using zem::CUIParamController;

namespace {

const double kDragFactor = 0.05 * std::pow(0.02, 0.8);
const double kWheelFactor = 0.2 * std::pow(0.025, 0.5);

class ControllerTest : public KnobTree {
protected:
    // One knob on "holder.params.bridge"; its controller.
    CUIParamController* controller(const knobtest::Attrs& controllerExtra = {})
    {
        zem::CView* root = openRoot();
        zem::CKnob* k = knob(root, "knob", {}, controllerExtra);
        EXPECT_EQ(finish(root), "");
        theKnob = k;
        return k ? k->getController() : nullptr;
    }
    zem::CKnob* theKnob = nullptr;
};

TEST_F(ControllerTest, SettingsGiveTheProductsFactors)
{
    EXPECT_NEAR(settings->dragFactor, 0.00219, 0.00001);
    EXPECT_NEAR(settings->dragFactor, kDragFactor, 1e-12);
    EXPECT_NEAR(settings->wheelFactor, kWheelFactor, 1e-12);
}

TEST_F(ControllerTest, OffsetDragMovesByThePrecisionAndIsOneUndoStep)
{
    struct Case {
        double start;
        double pixelsUp;
        double expected;
    } cases[] = {
        {0.3, 100, 0.3 + 100 * kDragFactor},  // about 0.519
        {0.3, 400, 1.0},                      // clamped
        {0.3, -50, 0.3 - 50 * kDragFactor},
        {0.05, -100, 0.0},
        {0.3, 0, 0.3},
    };
    CUIParamController* c = controller();
    ASSERT_NE(c, nullptr);
    for (const Case& t : cases) {
        bridge->set(0, t.start);
        bridge->calls.clear();
        c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
        // In steps below the re-centring distance and one beyond it.
        double moved = 0;
        double v = 0;
        while (moved < std::fabs(t.pixelsUp)) {
            const double step = std::fmin(30.0, std::fabs(t.pixelsUp) - moved);
            moveBy(t.pixelsUp > 0 ? -step : step);
            moved += step;
            v = c->drag(false, false, false);
        }
        if (t.pixelsUp == 0)
            v = c->drag(false, false, false);
        c->endDrag();
        EXPECT_NEAR(v, t.expected, 1e-9) << t.start << " " << t.pixelsUp;
        EXPECT_NEAR(bridge->get(0), t.expected, 1e-9);
        if (t.pixelsUp == 0) {
            EXPECT_TRUE(bridge->calls.empty());  // nothing changed: no undo step
            continue;
        }
        ASSERT_GE(bridge->calls.size(), 3u);
        EXPECT_EQ(bridge->calls.front(), "begin 0 -1");
        EXPECT_EQ(bridge->calls.back(), "end");
        EXPECT_EQ(std::count(bridge->calls.begin(), bridge->calls.end(), "begin 0 -1"), 1);
        EXPECT_FALSE(c->getIsDragActive());
        EXPECT_EQ(c->getStartValues().getCount(), 0);
    }
    EXPECT_NEAR(0.3 + 100 * kDragFactor, 0.519, 0.001);
}

TEST_F(ControllerTest, EndLimitLetsTheValueTurnBackAtOnce)
{
    // From 0.99, 10 pixels at a time up to well beyond 1, then 10 down.
    struct Case {
        bool limit;
        double afterTurn;
    } cases[] = {
        {true, 0.99 + 0 * kDragFactor},  // the limit held the distance at the first crossing
        {false, 1.0},                    // the overshoot must be walked back first
    };
    CUIParamController* c = controller();
    for (const Case& t : cases) {
        bridge->set(0, 0.99);
        c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
        for (int i = 0; i < 10; ++i) {
            moveBy(-10);
            EXPECT_EQ(c->drag(false, false, t.limit), 1.0);
        }
        moveBy(10);
        EXPECT_NEAR(c->drag(false, false, t.limit), t.afterTurn, 1e-9) << t.limit;
        c->endDrag();
    }
}

TEST_F(ControllerTest, ScaleMovesElementsAboutTheirCentre)
{
    struct Case {
        double dp;
        double a, b;
    } cases[] = {
        {0.5, 0.3, 0.5},
        {1.0, 0.4, 0.4},
        {-1.0, 0.0, 0.8},
        {0.0, 0.2, 0.6},
    };
    const double values[] = {0.2, 0.6};
    const double centre = CUIParamController::centreOf(values, 2);
    EXPECT_DOUBLE_EQ(centre, 0.4);
    for (const Case& t : cases) {
        EXPECT_NEAR(CUIParamController::clampUnit(CUIParamController::scaleValue(0.2, centre, t.dp)), t.a, 1e-12);
        EXPECT_NEAR(CUIParamController::clampUnit(CUIParamController::scaleValue(0.6, centre, t.dp)), t.b, 1e-12);
    }
    EXPECT_EQ(CUIParamController::centreOf(values, 0), 0.5);
    const double withNan[] = {NAN, 0.2, 0.6};
    EXPECT_DOUBLE_EQ(CUIParamController::centreOf(withNan, 3), 0.4);

    // Through the methods, on a parameter of two elements.
    bridge->elements = 2;
    CUIParamController* c = controller();
    struct Method {
        const char* params;  // "" or "scale"
        double factor;
        double a, b;
    } methods[] = {
        {"scale", 0.5, 0.3, 0.5},
        {"", 0.0, 0.4, 0.4},  // no "scale": every element on the centre
        {"scale", 2.0, 0.0, 0.8},
    };
    for (const Method& m : methods) {
        bridge->set(0, 0.2);
        bridge->set(1, 0.6);
        bridge->calls.clear();
        zem::CEventParams p;
        if (*m.params)
            p.param("scale").setDouble(m.factor);
        EXPECT_EQ(zemtest::takeChain(c->callMethodWithParams("scale", p)), "");
        EXPECT_NEAR(bridge->get(0), m.a, 1e-12) << m.factor;
        EXPECT_NEAR(bridge->get(1), m.b, 1e-12) << m.factor;
        EXPECT_EQ(bridge->calls.front(), "begin 0 -1");
        EXPECT_EQ(bridge->calls.back(), "end");
    }

    // "start-scale" without parameters takes every element; a drag of
    // dp = 0.5 pulls both halfway to the centre.
    bridge->set(0, 0.2);
    bridge->set(1, 0.6);
    zem::CEventParams none;
    EXPECT_EQ(zemtest::takeChain(c->callMethodWithParams("start-scale", none)), "");
    EXPECT_EQ(c->getStartValues().getCount(), 2);
    EXPECT_DOUBLE_EQ(c->getCentreValue(), 0.4);
    const double pixels = 0.5 / kDragFactor;
    for (int i = 0; i < 10; ++i) {
        moveBy(pixels / 10);
        EXPECT_EQ(zemtest::takeChain(c->callMethodWithParams("advance-scale", none)), "");
    }
    EXPECT_EQ(zemtest::takeChain(c->callMethod("finish-scale")), "");
    EXPECT_NEAR(bridge->get(0), 0.3, 1e-9);
    EXPECT_NEAR(bridge->get(1), 0.5, 1e-9);
}

TEST_F(ControllerTest, AxisZeroFixesTheCentre)
{
    bridge->elements = 2;
    CUIParamController* c = controller({{"is-axis-zero", "true"}});
    bridge->set(0, 0.2);
    bridge->set(1, 0.6);
    c->scaleElements(0.0, -1, -1);
    EXPECT_DOUBLE_EQ(bridge->get(0), 0.5);
    EXPECT_DOUBLE_EQ(bridge->get(1), 0.5);
}

TEST_F(ControllerTest, DiscreteParametersLandOnWholeValues)
{
    bridge->discrete = true;  // plain 0..9
    CUIParamController* c = controller();
    // A drag: 0.3 (2.7) plus 100 pixels is 4.668, which lands on 5.
    bridge->set(0, 0.3);
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    for (int i = 0; i < 4; ++i) {
        moveBy(-25);
        c->drag(false, false, false);
    }
    c->endDrag();
    EXPECT_DOUBLE_EQ(bridge->get(0), 5.0 / 9.0);

    struct Case {
        double delta;
        double expected;
    } cases[] = {
        {1.0, 0.3 + 1.0 / 9.0},
        {3.0, 0.3 + 1.0 / 9.0},   // one unit whatever the delta
        {0.0, 0.3 - 1.0 / 9.0},   // 0 steps down
        {0.01, 0.3 - 1.0 / 9.0},  // so does anything up to 0.01
        {-1.0, 0.3 - 1.0 / 9.0},
    };
    for (const Case& t : cases) {
        bridge->set(0, 0.3);
        bridge->calls.clear();
        c->wheel(t.delta, 0, 1, false);
        EXPECT_NEAR(bridge->get(0), t.expected, 1e-12) << t.delta;
        EXPECT_EQ(bridge->calls.front(), "begin 1 0");  // merges with the element's last wheel step
        EXPECT_EQ(bridge->calls.back(), "end");
    }
}

TEST_F(ControllerTest, TwoValuesPerElementChangeOnlyTheSecond)
{
    bridge->paramCount = 2;
    CUIParamController* c = controller();
    bridge->set(0, 0.1, 0);
    bridge->set(0, 0.3, 1);
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    EXPECT_EQ(c->getValueIndex(), 1);
    moveBy(-20);
    c->drag(false, false, false);
    c->endDrag();
    EXPECT_DOUBLE_EQ(bridge->get(0, 0), 0.1);
    EXPECT_NEAR(bridge->get(0, 1), 0.3 + 20 * kDragFactor, 1e-12);
}

TEST_F(ControllerTest, WheelStepsAndItsPlaceInADrag)
{
    CUIParamController* c = controller();
    struct Case {
        double delta;
        bool fine;
        double expected;
    } cases[] = {
        {1.0, false, 0.3 + kWheelFactor},
        {-2.0, false, 0.3 - 2 * kWheelFactor},
        {1.0, true, 0.3 + kWheelFactor / (1.5 * std::pow(20.0 / 3.0, 0.5))},
        {100.0, false, 1.0},
    };
    for (const Case& t : cases) {
        bridge->set(0, 0.3);
        c->wheel(t.delta, 0, 1, t.fine);
        EXPECT_NEAR(bridge->get(0), t.expected, 1e-12) << t.delta << " " << t.fine;
    }

    // Before the drag's first write the step moves the drag's start too.
    bridge->set(0, 0.3);
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    c->wheel(1.0, 0, 1, false);
    moveBy(-10);
    EXPECT_NEAR(c->drag(false, false, false), 0.3 + kWheelFactor + 10 * kDragFactor, 1e-12);
    // After it the wheel is ignored until the drag ends.
    bridge->calls.clear();
    c->wheel(1.0, 0, 1, false);
    EXPECT_TRUE(bridge->calls.empty());
    c->endDrag();
    c->wheel(1.0, 0, 1, false);
    EXPECT_FALSE(bridge->calls.empty());
}

TEST_F(ControllerTest, DirectModeWritesOnlyThroughSetValue)
{
    CUIParamController* c = controller();
    bridge->set(0, 0.3);
    bridge->calls.clear();
    c->setValue(0.7);  // outside a drag
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    c->setValue(0.7);  // in offset mode
    c->endDrag();
    EXPECT_TRUE(bridge->calls.empty());

    const bool visible = hid().isCursorVisible;
    c->beginDrag(CUIParamController::kDirectMode, 0, 1, nullptr);
    moveBy(-100);
    EXPECT_EQ(c->drag(false, false, false), 0.0);
    EXPECT_EQ(hid().isCursorVisible, visible);  // direct mode leaves the cursor alone
    c->setValue(0.7);
    c->setValue(1.5);
    c->endDrag();
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"begin 0 -1", "set 0 0.7000", "set 0 1.0000", "end"}));
}

TEST_F(ControllerTest, ResetsGoThroughTheParameterWithUndo)
{
    struct Case {
        const char* firstReset;
        int first, count;
        std::vector<std::string> calls;
    } cases[] = {
        {"false", 2, 1, {"reset 2 undo"}},
        {"false", -1, -1, {"reset 0 undo", "reset 1 undo", "reset 2 undo", "reset 3 undo"}},
        {"true", 1, 1, {"reset 1 undo first"}},
        // Past the group's 4 elements: passed on; beyond the 16 a group can
        // hold: refused.
        {"false", 2, 100, {}},
        {"false", 0, -5, {}},
        {"false", 7, 1, {"reset 7 undo"}},
        {"false", 16, 1, {}},
    };
    for (int e = 2; e < 16; ++e)
        cases[3].calls.push_back("reset " + std::to_string(e) + " undo");
    zem::CView* root = openRoot();
    int n = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.first) + " " + std::to_string(t.count));
        const std::string name = "knob" + std::to_string(n++);
        zem::CKnob* k = knob(root, name.c_str(), {}, {{"use-first-element-reset", t.firstReset}});
        ASSERT_NE(k, nullptr);
        CUIParamController* c = k->getController();
        bridge->calls.clear();
        c->resetValue(t.first, t.count);
        EXPECT_EQ(bridge->calls, t.calls);
    }
}

TEST_F(ControllerTest, UpdateTimerHoldsWritesUntilItsTick)
{
    CUIParamController* c = controller({{"update-fps", "30"}});
    ASSERT_NE(c->getUpdateTimer(), nullptr);
    EXPECT_EQ(c->getUpdateTimer()->getIntAttr("fps", 0), 30);
    bridge->set(0, 0.3);
    bridge->calls.clear();
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    moveBy(-10);
    c->drag(false, false, false);
    moveBy(-10);
    c->drag(false, false, false);
    EXPECT_TRUE(bridge->calls.empty());
    EXPECT_EQ(c->getPendingCount(), 1);  // the last value only
    EXPECT_EQ(zemtest::takeChain(c->callMethod("update-timer")), "");
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"begin 0 -1", "set 0 " + StoringBridge::fmt(0.3 + 20 * kDragFactor)}));
    moveBy(-10);
    c->drag(false, false, false);
    c->endDrag();  // flushes before it closes
    EXPECT_EQ(bridge->calls.size(), 4u);
    EXPECT_EQ(bridge->calls[2], "set 0 " + StoringBridge::fmt(0.3 + 30 * kDragFactor));
    EXPECT_EQ(bridge->calls[3], "end");

    // A new rate goes to the timer; 0 removes it and drags write at once.
    EXPECT_EQ(zemtest::takeMessage(c->setAttribute("update-fps", "20", true)), "");
    EXPECT_EQ(c->getUpdateTimer()->getIntAttr("fps", 0), 20);
    EXPECT_EQ(zemtest::takeMessage(c->setAttribute("update-fps", "0", true)), "");
    EXPECT_EQ(c->getUpdateTimer(), nullptr);
    bridge->calls.clear();
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    moveBy(-10);
    c->drag(false, false, false);
    EXPECT_EQ(bridge->calls.size(), 2u);
    c->endDrag();
}

TEST_F(ControllerTest, WithoutItsParameterItDoesNothing)
{
    zem::CView* root = openRoot();
    auto* k = dynamic_cast<zem::CKnob*>(make(root, "ui:knob", "knob", knobtest::productKnob(), false));
    auto* c = dynamic_cast<CUIParamController*>(
        make(k, "ui:ui-param-controller", "ui-param-controller",
             {{"ui-param", "^missing"}, {"ui-param-count", ""}, {"update-fps", "0"}}));
    EXPECT_EQ(finish(k), "");
    EXPECT_EQ(finish(root), "");
    log.clear();
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    EXPECT_EQ(c->drag(false, false, false), 0.0);
    c->wheel(1.0, 0, 1, false);
    c->resetValue(0, 1);
    c->endDrag();
    EXPECT_TRUE(bridge->calls.empty());
    // Tried, and logged, again by each operation that needs it (a drag that
    // never began does not).
    int findErrors = 0;
    for (const std::string& line : log.lines())
        findErrors += line.find("refers to a non-existent object '^missing'") != std::string::npos;
    EXPECT_EQ(findErrors, 3);
}

// Not finite values never reach the parameter.
TEST_F(ControllerTest, NonFiniteValuesAreNotWritten)
{
    CUIParamController* c = controller();
    bridge->set(0, 0.3);
    bridge->calls.clear();
    c->beginDrag(CUIParamController::kDirectMode, 0, 1, nullptr);
    c->setValue(NAN);
    c->setValue(0.4);
    c->endDrag();
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"begin 0 -1", "set 0 0.4000", "end"}));

    // A start value that is not a number gives no drag value either.
    bridge->set(0, NAN);
    bridge->calls.clear();
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    moveBy(-10);
    c->drag(false, false, false);
    c->endDrag();
    for (const std::string& call : bridge->calls)
        EXPECT_EQ(call.find("set"), std::string::npos) << call;
    c->wheel(1.0, 0, 1, false);
    for (const std::string& call : bridge->calls)
        EXPECT_EQ(call.find("set"), std::string::npos) << call;
}

// A count taken from a UI parameter's value cannot reach past what a group
// can hold (16 on this bridge).
TEST_F(ControllerTest, SelectionCountIsClampedToTheCapacity)
{
    zem::CView* root = openRoot();
    auto* k = dynamic_cast<zem::CKnob*>(make(root, "ui:knob", "knob", knobtest::productKnob(), false));
    make(k, "ui:ui-param", "ui-param", {{"bridge", "holder.params.bridge"}, {"element", "0"}, {"shared-attribute", ""}});
    make(k, "ui:ui-param", "count", {{"bridge", "holder.params.bridge2"}, {"element", "0"}, {"shared-attribute", ""}});
    auto* c = dynamic_cast<CUIParamController*>(
        make(k, "ui:ui-param-controller", "ui-param-controller",
             {{"ui-param", "^ui-param"}, {"ui-param-count", "^count"}, {"update-fps", "0"}}));
    EXPECT_EQ(finish(k), "");
    EXPECT_EQ(finish(root), "");
    struct Case {
        double count;
        int expected;
    } cases[] = {{2.4, 2}, {2.5, 3}, {1e9, 16}, {-3, 0}};
    for (const Case& t : cases) {
        bridge2->set(0, t.count);
        zem::CEventParams none;
        EXPECT_EQ(zemtest::takeChain(c->callMethodWithParams("start-scale", none)), "");
        EXPECT_EQ(c->getStartValues().getCount(), t.expected) << t.count;
        EXPECT_EQ(zemtest::takeChain(c->callMethod("finish-scale")), "");
    }
}

// A group holds fewer elements than the knobs show (a fresh channel group
// holds none, a short program fewer digits): the gestures reach the element
// all the same, and the bridge fills the gap. Only elements beyond what a
// group can hold at all are refused.
TEST_F(ControllerTest, ElementsPastTheGroupsEndAreWritten)
{
    struct Case {
        int held;     // elements the group holds now
        int element;  // the knob's
        bool written;
    } cases[] = {
        {0, 0, true}, {0, 3, true}, {2, 3, true}, {4, 3, true}, {0, 15, true}, {0, 16, false}, {0, 1000, false},
    };
    CUIParamController* c = controller();
    ASSERT_NE(c, nullptr);
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.held) + " " + std::to_string(t.element));
        bridge->elements = t.held;
        bridge->defaultValue = 0.3;

        bridge->set(t.element, 0.3);
        c->beginDrag(CUIParamController::kOffsetMode, t.element, 1, nullptr);
        EXPECT_EQ(c->getStartValues().getCount(), t.written ? 1 : 0);
        moveBy(-20);
        c->drag(false, false, false);
        c->endDrag();
        EXPECT_NEAR(bridge->get(t.element), t.written ? 0.3 + 20 * kDragFactor : 0.3, 1e-9);

        bridge->set(t.element, 0.3);
        c->wheel(1.0, t.element, 1, false);
        EXPECT_NEAR(bridge->get(t.element), t.written ? 0.3 + kWheelFactor : 0.3, 1e-9);

        bridge->calls.clear();
        c->resetValue(t.element, 1);
        EXPECT_EQ(bridge->calls, t.written ? std::vector<std::string>{"reset " + std::to_string(t.element) + " undo"}
                                           : std::vector<std::string>{});
    }
}

// A gesture that changes no value (a press and release, a move of nothing,
// a drag or a wheel step against the end of the range) opens no undo step:
// the bridge hears of no change at all.
TEST_F(ControllerTest, AGestureThatChangesNothingLeavesNoUndoStep)
{
    CUIParamController* c = controller();
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* what;
        double start;
        std::vector<double> moves;  // pixels, negative up
        double wheel;               // 0: a drag
    } cases[] = {
        {"press and release", 0.3, {}, 0},
        {"moves of nothing", 0.3, {0, 0}, 0},
        {"down at the bottom", 0.0, {30}, 0},
        {"up at the top", 1.0, {-30}, 0},
        {"a wheel step up at the top", 1.0, {}, 1.0},
        {"a wheel step down at the bottom", 0.0, {}, -1.0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        bridge->set(0, t.start);
        bridge->calls.clear();
        if (t.wheel != 0) {
            c->wheel(t.wheel, 0, 1, false);
        } else {
            c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
            for (double dy : t.moves) {
                moveBy(dy);
                c->drag(false, false, true);
            }
            c->endDrag();
        }
        EXPECT_TRUE(bridge->calls.empty()) << ::testing::PrintToString(bridge->calls);
        EXPECT_DOUBLE_EQ(bridge->get(0), t.start);
    }
    // A gesture that changes something afterwards is its own one step.
    bridge->set(0, 0.3);
    c->wheel(1.0, 0, 1, false);
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"begin 1 0", "set 0 " + knobtest::StoringBridge::fmt(0.3 + kWheelFactor), "end"}));
}

// The drag follows the pointer by the whole distance it travels, whatever
// the pointer does when the drag puts it back at the start: a mouse jumps
// back there; an absolute pointer (a pen tablet, a remote desktop, Wine
// under X) stays where it is, with or without first reporting the start.
TEST_F(ControllerTest, DragFollowsThePointerWhetherOrNotItJumpsBack)
{
    enum class Pointer { JumpsBack, Stays, ReportsTheStartThenStays };
    struct Case {
        Pointer pointer;
        double step;  // pixels per move, negative up
        int moves;
    } cases[] = {
        {Pointer::JumpsBack, -20, 10},
        {Pointer::Stays, -20, 10},
        {Pointer::ReportsTheStartThenStays, -20, 10},
        {Pointer::Stays, 20, 10},
        {Pointer::Stays, -5, 40},
        {Pointer::Stays, -45, 4},
    };
    CUIParamController* c = controller();
    ASSERT_NE(c, nullptr);
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(int(t.pointer)) + " " + std::to_string(t.step));
        const double start = t.step < 0 ? 0.2 : 0.8;
        bridge->set(0, start);
        const zem::CHIDPoint origin = hid().dragPosition;
        c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
        double pointer = origin.y;  // where an absolute pointer really is
        double v = 0;
        for (int i = 0; i < t.moves; ++i) {
            const bool warped = hid().dragPosition.y != pointer;
            if (warped && t.pointer == Pointer::JumpsBack)
                pointer = hid().dragPosition.y;
            if (warped && t.pointer == Pointer::ReportsTheStartThenStays)
                c->drag(false, false, true);  // the message at the warp's target
            pointer += t.step;
            hid().dragPosition.y = pointer;
            v = c->drag(false, false, true);
        }
        c->endDrag();
        EXPECT_NEAR(v, start - t.step * t.moves * kDragFactor, 1e-9);
        hid().dragPosition = origin;
    }
}

// A drag whose pointer goes more than 40 pixels from where it began (by
// the straight distance) puts the pointer back there, so the drag never
// meets the screen's edge; not where the pointer cannot be warped: in tablet
// mode, or off every monitor.
TEST_F(ControllerTest, APointerPastFortyPixelsIsPutBackAtTheStart)
{
    struct Case {
        const char* what;
        zem::CHIDPoint start;
        double dx, dy;
        bool tablet;
        bool putBack;
    } cases[] = {
        {"39 up", {300, 300}, 0, -39, false, false},
        {"40 up", {300, 300}, 0, -40, false, false},
        {"41 up", {300, 300}, 0, -41, false, true},
        {"41 down", {300, 300}, 0, 41, false, true},
        {"30 across and 30 up: 42.4 away", {300, 300}, 30, -30, false, true},
        {"100 up in tablet mode", {300, 300}, 0, -100, true, false},
        {"100 up from off every monitor", {-20000, -20000}, 0, -100, false, false},
    };
    CUIParamController* c = controller();
    ASSERT_NE(c, nullptr);
    const zem::CHIDPoint origin = hid().dragPosition;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        settings->tabletMode = t.tablet;
        bridge->set(0, 0.5);
        hid().position = hid().dragPosition = t.start;
        c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
        const zem::CHIDPoint moved{t.start.x + t.dx, t.start.y + t.dy};
        hid().dragPosition = moved;
        c->drag(false, false, false);
        const zem::CHIDPoint want = t.putBack ? t.start : moved;
        EXPECT_EQ(hid().dragPosition.x, want.x);
        EXPECT_EQ(hid().dragPosition.y, want.y);
        c->endDrag();
    }
    settings->tabletMode = false;
    hid().position = hid().dragPosition = origin;
}

// The editor closing mid-drag still closes the gesture's undo step.
TEST_F(ControllerTest, ReleasedMidGestureClosesTheChange)
{
    CUIParamController* c = controller();
    bridge->set(0, 0.3);
    bridge->calls.clear();
    c->beginDrag(CUIParamController::kOffsetMode, 0, 1, nullptr);
    moveBy(-10);
    c->drag(false, false, false);
    ASSERT_TRUE(c->getIsChangeBegun());
    theKnob->release();
    ASSERT_FALSE(bridge->calls.empty());
    EXPECT_EQ(bridge->calls.back(), "end");
}

}  // namespace
