// Gestures and methods of the control surface not covered elsewhere: the
// ctrl double click that resets the selected points' y, the minimum distance
// a drag keeps from the index neighbours, the wheel's merged history step
// (sliders, bandwidths), "slider-count-changed" only on a change,
// "min-max-update" re-reading the groups that use the range, the
// filter-type popup's parameters, the auto-scroll easing, the cursor put
// back beside the dragged point unless in tablet mode, the names of a drag's
// step, and rubber-band selections.

#include "ControlSurfaceTestSupport.h"

#include "Core/CGlobalSettings.h"
#include "UI/Window/CWindowSharedData.h"
#include "ViewStatesTestSupport.h"

#include <string>
#include <vector>

using namespace zem;
using surfacetest::Attrs;
using surfacetest::StoreBridge;
using zemtest::takeChain;

namespace {

// Keeps the parameters of the popup it is asked to open: the texts but the
// position, which it keeps as numbers.
class PopupSurface : public CControlSurface {
public:
    CErrorList* onPopupToggle(CEventParams* params) override
    {
        std::string line;
        for (auto& entry : *params) {
            const std::string key = zemtest::str(entry.key());
            if (key == "shift-x" || key == "shift-y") {
                (key == "shift-x" ? shiftX : shiftY) = entry.value().getDouble(-1.0);
                continue;
            }
            CString text;
            entry.value().getString(text, CString("?"));
            line += (line.empty() ? "" : " ") + key + "=" + zemtest::str(text);
        }
        popups.push_back(line);
        return nullptr;
    }
    std::vector<std::string> popups;
    double shiftX = -1.0;
    double shiftY = -1.0;
};

class SurfaceGestures : public surfacetest::SurfaceTree {
protected:
    void SetUp() override
    {
        SurfaceTree::SetUp();
        settings->tabletMode = true;
        settings->wheelFactor = 0.01;
        settings->shiftFactor = 0.5;
        zemtest::registerTestClass("surface-test:popup-surface", objectFactory<PopupSurface>,
                                   CControlSurface::initClassInfo);
        zemtest::registerTestClass("surface-test:recorder", objectFactory<zemtest::MethodRecorder>,
                                   zemtest::MethodRecorder::registerScheme);
    }
    StoreBridge* named(const char* name, const std::vector<double>& values)
    {
        StoreBridge* b = dynamic_cast<StoreBridge*>(ui->findChild(name));
        if (!b)
            b = bridge(name);
        b->load(values);
        b->calls.clear();
        return b;
    }
    // Three points on x and y parameters.
    CControlSurface* editor(const std::vector<double>& xs, const Attrs& groupExtra = {})
    {
        xb = named("x", xs);
        yb = named("y", {0.5, 0.5, 0.5});
        CControlSurface* s = surface({{"control-points-alpha", "0.75"}, {"is-selection-area-enabled", "true"}});
        Attrs g = {{"point-count", "3"}, {"is-editable", "true"}};
        g.insert(g.end(), groupExtra.begin(), groupExtra.end());
        group(s, "g", g, {{"ui-param-x", "x"}, {"ui-param-y", "y"}});
        finish(s);
        connector.steps.clear();
        return s;
    }
    CControlSurface* strip(double value)
    {
        xb = named("x", {value});
        CControlSurface* s = surface(surfacetest::sliderSurfaceAttrs());
        group(s, "slider",
              {{"kind", "point"}, {"point-count", "1"}, {"is-balanced", "true"}, {"is-fixed-y", "true"},
               {"is-editable", "true"}, {"color", "0"}},
              {{"ui-param-x", "x"}});
        finish(s);
        connector.steps.clear();
        return s;
    }
    StoreBridge* xb = nullptr;
    StoreBridge* yb = nullptr;
};

TEST_F(SurfaceGestures, CtrlDoubleClickResetsTheSelectedPointsY)
{
    CControlSurface* s = editor({0.25, 0.5, 0.75});
    s->selection.setCount(0);
    s->selection.append(PointRef{0, 0});
    s->selection.append(PointRef{0, 2});
    shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
    // Anywhere: no hit test is made.
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", 150.0, 90.0, {{"is-double-click", "true"}, {"is-ctrl", "true"}})),
              "");
    EXPECT_EQ(yb->calls, (std::vector<std::string>{"reset 0", "reset 2"}));
    EXPECT_DOUBLE_EQ(yb->at(0, 0).values[0], yb->defaultValue);
    EXPECT_DOUBLE_EQ(yb->at(0, 1).values[0], 0.5);
    EXPECT_DOUBLE_EQ(yb->at(0, 2).values[0], yb->defaultValue);
    EXPECT_TRUE(xb->calls.empty());
    EXPECT_TRUE(s->isResetDone);
    EXPECT_FALSE(s->isPressed);
    EXPECT_FALSE(s->mainDrag.isActive);
    // The release only clears the flag: no click selection, no step.
    connector.steps.clear();
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", 150.0, 90.0)), "");
    EXPECT_FALSE(s->isResetDone);
    EXPECT_EQ(s->selection.getCount(), 2);
    EXPECT_TRUE(connector.steps.empty());
    EXPECT_EQ(s->unholdTimer, nullptr);
}

TEST_F(SurfaceGestures, DragsKeepTheMinimumDistanceFromTheIndexNeighbours)
{
    struct Case {
        std::vector<double> xs;
        double dx;  // pixels of the 200-pixel plot
        double expected;
    } cases[] = {
        {{0.25, 0.5, 0.75}, 60.0, 0.70},   // stops 0.05 before its right neighbour
        {{0.25, 0.5, 0.75}, -80.0, 0.30},  // and its left one
        {{0.25, 0.5, 0.75}, 20.0, 0.60},   // free in between
        // The neighbours by index, even when point 2 is shown first.
        {{0.25, 0.5, 0.4}, 20.0, 0.35},
    };
    for (const Case& c : cases) {
        CControlSurface* s = editor(c.xs, {{"min-distance", "0.05"}});
        const PointArea* pressed = nullptr;
        for (const PointArea* a : s->pointAreas)
            if (a->point == 1)
                pressed = a;
        ASSERT_NE(pressed, nullptr);
        const double px = pressed->x, py = pressed->y;
        shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-press", px, py)), "");
        ASSERT_EQ(s->selection.getCount(), 1);
        shared->getHIDInfo().dragPosition = CHIDPoint{400.0 + c.dx, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-move", px, py, {{"is-button-l", "true"}, {"button", "76"}})), "");
        EXPECT_NEAR(s->groups[0]->points[1].x, c.expected, 1e-9) << c.dx << " " << c.xs[2];
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", px, py)), "");
        EXPECT_NEAR(xb->at(0, 1).values[0], c.expected, 1e-9) << c.dx << " " << c.xs[2];
        s->release();
        nextRoot();
    }
}

TEST_F(SurfaceGestures, SliderWheelStepMergesIntoTheHistory)
{
    CControlSurface* s = strip(0.5);
    s->updateHover(100.0, s->pointAreas[0]->y);
    ASSERT_EQ(s->hoverSlider, (PointRef{0, 0}));
    ASSERT_EQ(takeChain(mouse(s, "mouse-wheel", 100.0, 12.0, {{"delta", "1"}})), "");
    EXPECT_NEAR(xb->at(0, 0).values[0], 0.51, 1e-12);
    // The open step closes (nothing in it), a step that may merge with the
    // previous one opens, takes the write and closes without a name of its
    // own; the next one opens.
    EXPECT_EQ(connector.steps, (std::vector<std::string>{"cancel", "begin", "end P change", "begin"}));
    // A wheel away from every track changes nothing and makes no step.
    connector.steps.clear();
    s->updateHover(100.0, 500.0);
    ASSERT_EQ(takeChain(mouse(s, "mouse-wheel", 100.0, 500.0, {{"delta", "1"}})), "");
    EXPECT_NEAR(xb->at(0, 0).values[0], 0.51, 1e-12);
    EXPECT_TRUE(connector.steps.empty());
}

TEST_F(SurfaceGestures, SliderCountChangedOnlyWhenTheCountChanges)
{
    CControlSurface* s = strip(0.5);
    auto* recorder = static_cast<zemtest::MethodRecorder*>(add(ui, "surface-test:recorder", "recorder", {}));
    recorder->listenObject(s->getFullName(), "slider-count-changed", "ping");
    // One slider before and after.
    ASSERT_EQ(takeChain(s->rebuildDisplayLists()), "");
    EXPECT_TRUE(recorder->calls.empty());
    // The group stops being editable: no slider.
    ASSERT_EQ(takeChain(s->findChild("slider")->setAttribute("is-editable", "false", true)), "");
    ASSERT_EQ(takeChain(rootView->updateLayout()), "");
    EXPECT_EQ(s->sliderCount, 0);
    EXPECT_EQ(recorder->calls.size(), 1u);
    ASSERT_EQ(takeChain(s->rebuildDisplayLists()), "");
    EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(SurfaceGestures, MinMaxUpdateReReadsTheGroupsOfThatRange)
{
    StoreBridge* a = named("a", {0.2});
    StoreBridge* b = named("b", {0.3});
    add(ui, "ui:min-max", "range", {{"min", "0"}, {"max", "1"}, {"is-log", "false"}, {"scale-power", "1"}});
    add(ui, "ui:min-max", "other", {{"min", "0"}, {"max", "1"}, {"is-log", "false"}, {"scale-power", "1"}});
    CControlSurface* s = surface({});
    group(s, "ga", {{"point-count", "1"}, {"min-max-x", "ui.range"}}, {{"ui-param-x", "a"}});
    group(s, "gb", {{"point-count", "1"}, {"min-max-x", "ui.other"}}, {{"ui-param-x", "b"}});
    finish(s);
    const double startA = s->groups[0]->points[0].x;
    const double startB = s->groups[1]->points[0].x;
    // The parameters change without a word to the surface.
    a->silent = b->silent = true;
    a->put(0, 0, CUIParamValues{{0.6, 0, 0, 0}});
    b->put(0, 0, CUIParamValues{{0.7, 0, 0, 0}});
    struct Case {
        const char* range;
        double a, b;
    } cases[] = {
        {"ui.nothing", startA, startB},  // no range: nothing is read
        {"ui.swatch", startA, startB},   // no min-max object either
        {"ui.range", s->mapAxisValue(false, 0, 0.6, false), startB},
        {"ui.other", s->mapAxisValue(false, 0, 0.6, false), s->mapAxisValue(false, 1, 0.7, false)},
    };
    for (const Case& c : cases) {
        CEventParams p = params({{"min-max", c.range}});
        ASSERT_EQ(takeChain(s->callMethodWithParams("min-max-update", p)), "") << c.range;
        EXPECT_NEAR(s->groups[0]->points[0].x, c.a, 1e-12) << c.range;
        EXPECT_NEAR(s->groups[1]->points[0].x, c.b, 1e-12) << c.range;
    }
}

TEST_F(SurfaceGestures, FilterTypePopupParameters)
{
    named("count", {2.0});
    named("fx", {0.25, 0.75});
    StoreBridge* mode = named("mode", {2.0, 0.0});
    auto* list = static_cast<CValueList*>(add(ui, "ui:value-list-manual", "types", {}));
    list->prefixCount = 1;
    struct Case {
        const char* what;
        Attrs extra;
        const char* listPath;
        int point;  // the point pressed, -1 the empty field
        std::string popup;
    } cases[] = {
        {"band of type 2", {}, "ui.types", 0,
         "is-manual-coords=1 is-popup-toggle-always-create=1 popup-inner-border=LR6 popup-tag=ui:window-app-popup-list "
         "popup-text-source=ui.types selected-item=3"},
        {"band that is off", {}, "ui.types", 1,
         "is-manual-coords=1 is-popup-toggle-always-create=1 popup-inner-border=LR6 popup-tag=ui:window-app-popup-list "
         "popup-text-source=ui.types selected-item=1"},
        {"empty field", {}, "ui.types", -1, ""},
        {"no list", {}, "", 0, ""},
        {"slider mode", {{"is-slider-mode", "true"}}, "ui.types", 0, ""},
        {"simple xy", {{"is-simple-xy-param-mode", "true"}}, "ui.types", 0, ""},
    };
    for (const Case& c : cases) {
        SetUpRoot();
        Attrs attrs = {{"interface-client", "ui.interface-client"}, {"temp-point-filter-mode", "-1"},
                       {"color-swatch", "ui.swatch"},                {"image-set", "shared::is"},
                       {"width", "200"},                             {"height", "100"},
                       {"editable-group", "g"}};
        attrs.insert(attrs.end(), c.extra.begin(), c.extra.end());
        auto* s = static_cast<PopupSurface*>(add(rootView, "surface-test:popup-surface", "surface", attrs, false));
        CObject* g = add(s, "ui:control-surface-group", "g",
                         {{"name", "g"}, {"filter-mode-value-list", c.listPath}, {"is-editable", "true"}}, false);
        for (auto slot : std::vector<std::pair<const char*, const char*>>{
                 {"ui-param-count", "ui.count"}, {"ui-param-x", "ui.fx"}, {"ui-param-filter-mode", "ui.mode"}})
            add(g, "ui:ui-param", slot.first,
                {{"name", slot.first}, {"bridge", slot.second}, {"element", "0"}, {"shared-attribute", ""},
                 {"shared-attribute-value", ""}, {"group-selector", ""}});
        ASSERT_EQ(takeChain(g->initChilds()), "");
        finish(s);
        double px = 20.0, py = 10.0;
        for (const PointArea* a : s->pointAreas)
            if (a->point == c.point) {
                px = a->x;
                py = a->y;
            }
        ASSERT_EQ(takeChain(s->showFilterTypePopup(px, py)), "") << c.what;
        const std::string& expected = c.popup;
        if (!expected.empty()) {
            // At the press, in the window, in unscaled units (the scale is 1).
            EXPECT_DOUBLE_EQ(s->shiftX, px + s->getTotalRect().x) << c.what;
            EXPECT_DOUBLE_EQ(s->shiftY, py + s->getTotalRect().y) << c.what;
            // The pressed band is the one selected.
            ASSERT_EQ(s->selection.getCount(), 1) << c.what;
            EXPECT_EQ(s->selection[0], (PointRef{0, c.point})) << c.what;
        }
        EXPECT_EQ(s->popups, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
            << c.what;
        s->release();
        nextRoot();
    }
    (void)mode;
}

TEST_F(SurfaceGestures, AutoScrollEasesTowardTheTargetAndStops)
{
    struct Case {
        const char* what;
        Attrs extra;
        std::vector<double> offsets;  // "offset-x" of the base view after each tick
        bool syncedAfter;
    } cases[] = {
        // 15 % of the way to 0.5 from an unscrolled view (offset 0); the
        // view keeps reading 0, so the next tick moves nothing and stops.
        {"editor", {}, {0.075, 0.075}, false},
        // Sliders never scroll.
        {"slider mode", {{"is-slider-mode", "true"}}, {0.0, 0.0}, true},
    };
    for (const Case& c : cases) {
        SetUpRoot();
        CView* base = static_cast<CView*>(add(rootView, "ui:view", "base", {{"width", "40"}, {"height", "40"}}));
        Attrs attrs = {{"scroller-base-view-x", "ui.main.base"}};
        attrs.insert(attrs.end(), c.extra.begin(), c.extra.end());
        CControlSurface* s = surface(attrs);
        finish(s);
        s->autoScrollX = 0.5;
        s->isScrollSynced = true;
        std::vector<double> got;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            ASSERT_EQ(takeChain(s->callMethod("auto-scroll-timer")), "") << c.what;
            got.push_back(base->getDoubleAttr("offset-x", 0.0));
        }
        ASSERT_EQ(got.size(), c.offsets.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.offsets[i], 1e-12) << c.what << " " << i;
        EXPECT_EQ(s->isScrollSynced, c.syncedAfter) << c.what;
        s->release();
        nextRoot();
    }
}

TEST_F(SurfaceGestures, EditorWheelChangesBandwidths)
{
    struct Case {
        const char* what;
        bool pressed;    // a left drag runs on point 0, with point 2 also selected
        int hovered;     // -1 none
        std::vector<double> bandwidths;
        std::vector<std::string> steps;
    } cases[] = {
        {"over a point", false, 1, {0.4, 0.41, 0.4}, {"cancel", "begin", "end P change", "begin"}},
        // Still one step of its own, empty.
        {"over nothing", false, -1, {0.4, 0.4, 0.4}, {"cancel", "begin", "cancel", "begin"}},
        // Joins the drag's step: none opens or closes.
        {"while dragging", true, 1, {0.41, 0.4, 0.41}, {}},
    };
    for (const Case& c : cases) {
        xb = named("x", {0.25, 0.5, 0.75});
        yb = named("y", {0.5, 0.5, 0.5});
        StoreBridge* bw = named("bw", {0.4, 0.4, 0.4});
        CControlSurface* s = surface({});
        group(s, "g", {{"point-count", "3"}, {"is-editable", "true"}},
              {{"ui-param-x", "x"}, {"ui-param-y", "y"}, {"ui-param-bw", "bw"}});
        finish(s);
        if (c.pressed) {
            const PointArea* a0 = nullptr;
            for (const PointArea* a : s->pointAreas)
                if (a->point == 0)
                    a0 = a;
            ASSERT_NE(a0, nullptr);
            shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
            ASSERT_EQ(takeChain(mouse(s, "mouse-press", a0->x, a0->y)), "");
            s->selection.append(PointRef{0, 2});
        }
        s->hoverPoint = c.hovered >= 0 ? PointRef{0, c.hovered} : PointRef();
        connector.steps.clear();
        ASSERT_EQ(takeChain(mouse(s, "mouse-wheel", 10.0, 10.0, {{"delta", "1"}})), "") << c.what;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(bw->at(0, i).values[0], c.bandwidths[size_t(i)], 1e-12) << c.what << " " << i;
        EXPECT_EQ(connector.steps, c.steps) << c.what;
        if (c.pressed) {
            EXPECT_EQ(s->selection.getCount(), 2) << c.what;
            ASSERT_EQ(takeChain(mouse(s, "mouse-release", 10.0, 10.0)), "");
        }
        s->release();
        nextRoot();
    }
}

TEST_F(SurfaceGestures, ReleasePutsTheCursorBesideTheDraggedPoint)
{
    struct Case {
        bool tablet;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        settings->tabletMode = c.tablet;
        CControlSurface* s = editor({0.25, 0.5, 0.75});
        // A window object (never opened) gives the cursor warps their origin.
        windowUnder(rootView);
        const PointArea* a1 = nullptr;
        for (const PointArea* a : s->pointAreas)
            if (a->point == 1)
                a1 = a;
        ASSERT_NE(a1, nullptr);
        // Grabbed 2 pixels right of and 1 below the point's centre (as
        // drawn: its centre as a position counts the full plot width).
        const double px = a1->x + 2.0, py = a1->y + 1.0;
        const double grabX = px - (s->plotArea.x + s->plotArea.width * 0.5);
        const double grabY = py - (s->plotArea.y + s->plotArea.height * 0.5);
        CHIDInfo& hid = shared->getHIDInfo();
        hid.dragPosition = CHIDPoint{400.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-press", px, py)), "");
        hid.dragPosition = CHIDPoint{420.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-move", px, py, {{"is-button-l", "true"}, {"button", "76"}})), "");
        ASSERT_NEAR(s->groups[0]->points[1].x, 0.6, 1e-9);
        hid.position = CHIDPoint{5.0, 5.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", px, py)), "");
        if (c.tablet) {
            EXPECT_DOUBLE_EQ(hid.position.x, 5.0);
            EXPECT_DOUBLE_EQ(hid.position.y, 5.0);
        } else {
            // The point's new place plus the grab offset, in screen pixels.
            const LayoutRect& total = s->getTotalRect();
            EXPECT_NEAR(hid.position.x, total.x + s->plotArea.width * 0.6 + grabX, 1e-9);
            EXPECT_NEAR(hid.position.y, total.y + s->plotArea.height * 0.5 + grabY, 1e-9);
        }
        s->release();
        nextRoot();
    }
}

TEST_F(SurfaceGestures, DragsNameTheirStepAndRubberBandsSelect)
{
    struct Case {
        const char* what;
        std::vector<int> selected;  // before the press, which is on the first
        std::string step;
    } cases[] = {
        {"one point", {1}, "Filter position change"},
        {"three points", {1, 0, 2}, "Filter group position change"},
    };
    for (const Case& c : cases) {
        CControlSurface* s = editor({0.25, 0.5, 0.75});
        // Two parameter names change: the step keeps the name it is given.
        xb->info.visualName = "X";
        yb->info.visualName = "Y";
        s->selection.setCount(0);
        for (int p : c.selected)
            s->selection.append(PointRef{0, p});
        const PointArea* pressed = nullptr;
        for (const PointArea* a : s->pointAreas)
            if (a->point == c.selected[0])
                pressed = a;
        ASSERT_NE(pressed, nullptr);
        const double px = pressed->x, py = pressed->y;
        shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-press", px, py)), "") << c.what;
        ASSERT_EQ(s->selection.getCount(), int(c.selected.size())) << c.what;
        shared->getHIDInfo().dragPosition = CHIDPoint{410.0, 290.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-move", px, py, {{"is-button-l", "true"}, {"button", "76"}})), "");
        connector.steps.clear();
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", px, py)), "") << c.what;
        EXPECT_EQ(connector.ended(), std::vector<std::string>{c.step}) << c.what;
        const double starts[] = {0.25, 0.5, 0.75};
        for (int p : c.selected) {
            EXPECT_NEAR(xb->at(0, p).values[0], starts[p] + 0.05, 1e-9) << c.what << " " << p;
            EXPECT_NEAR(yb->at(0, p).values[0], 0.6, 1e-9) << c.what << " " << p;
        }
        s->release();
        nextRoot();
    }

    // A rubber band from the empty field selects the points inside it; with
    // shift it adds to the selection.
    struct Band {
        const char* what;
        bool shift;
        std::vector<int> before, after;
    } bands[] = {
        {"plain", false, {2}, {0, 1}},
        {"shift", true, {2}, {2, 0, 1}},
    };
    for (const Band& b : bands) {
        CControlSurface* s = editor({0.25, 0.5, 0.75});
        s->selection.setCount(0);
        for (int p : b.before)
            s->selection.append(PointRef{0, p});
        // From the top-left corner to beyond point 1 (at x 99.5, y 50).
        const Attrs shift = {{"is-shift", b.shift ? "true" : "false"}};
        shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-press", 2.0, 2.0, shift)), "") << b.what;
        ASSERT_TRUE(s->isAreaSelecting) << b.what;
        ASSERT_EQ(takeChain(mouse(s, "mouse-move", 120.0, 80.0, {{"is-button-l", "true"}, {"button", "76"}})), "");
        EXPECT_DOUBLE_EQ(s->selectionArea.width, 118.0) << b.what;
        EXPECT_DOUBLE_EQ(s->selectionArea.height, 78.0) << b.what;
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", 120.0, 80.0, shift)), "") << b.what;
        std::vector<int> got;
        for (const PointRef& r : s->selection)
            got.push_back(r.point);
        EXPECT_EQ(got, b.after) << b.what;
        EXPECT_FALSE(s->isAreaSelecting);
        s->release();
        nextRoot();
    }
}

}  // namespace
