// The control surface's slider form, as the global-settings strips use it,
// and the XY editor's gestures: display lists and plot margins, hover, the
// wheel with its precisions, a drag written at the update rate and at the
// release, the double-click reset, stepping the selection, and the limits
// that keep records and slider arrays in range.

#include "ControlSurfaceTestSupport.h"

#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CSectorMap.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>

using namespace zem;
using surfacetest::Attrs;
using surfacetest::StoreBridge;
using zemtest::str;
using zemtest::takeChain;

namespace {

class SurfaceSlider : public surfacetest::SurfaceTree {
protected:
    void SetUp() override
    {
        SurfaceTree::SetUp();
        settings->wheelFactor = 0.01;
        settings->shiftFactor = 0.5;
        // No cursor warps: the drag is driven through the input state.
        settings->tabletMode = true;
    }
    // One strip: a slider surface 200 x 25 with the product's group on x.
    CControlSurface* strip(double value, const Attrs& groupExtra = {})
    {
        // One bridge for the test, reloaded for each strip.
        x = dynamic_cast<StoreBridge*>(ui->findChild("x"));
        if (x)
            x->load({value});
        else
            x = bridge("x", {value});
        x->calls.clear();
        CControlSurface* s = surface(surfacetest::sliderSurfaceAttrs());
        Attrs g = {{"kind", "point"}, {"point-count", "1"}, {"is-balanced", "true"}, {"is-fixed-y", "true"},
                   {"is-editable", "true"}, {"color", "0"}};
        g.insert(g.end(), groupExtra.begin(), groupExtra.end());
        group(s, "slider", g, {{"ui-param-x", "x"}});
        finish(s);
        return s;
    }
    CHIDInfo& hid() { return shared->getHIDInfo(); }
    StoreBridge* x = nullptr;
};

TEST_F(SurfaceSlider, DisplayListsOfTheProductStrip)
{
    CControlSurface* s = strip(0.25);
    // Margins from the horizontal thumb (10 x 14): 5 + 2 across, 7 down.
    EXPECT_DOUBLE_EQ(s->plotArea.x, 7.0);
    EXPECT_DOUBLE_EQ(s->plotArea.y, 7.0);
    EXPECT_DOUBLE_EQ(s->plotArea.width, 186.0);
    EXPECT_DOUBLE_EQ(s->plotArea.height, 11.0);
    ASSERT_EQ(s->sliderCount, 1);
    ASSERT_EQ(s->pointAreas.getCount(), 1);
    const PointArea* a = s->pointAreas[0];
    EXPECT_EQ(a->image, 200);
    EXPECT_DOUBLE_EQ(a->x, 7.0 + 185.0 * 0.25);
    EXPECT_DOUBLE_EQ(a->y, 7.0 + 11.0 * 0.5);
    EXPECT_EQ(str(a->colorName), "CSSliderBar");
    EXPECT_NEAR(a->hitRect[3], 14.0 * 0.65, 1e-12);  // the thumb narrowed across the track
    EXPECT_DOUBLE_EQ(a->hitRect[2], 10.0);
    EXPECT_EQ(s->sliderDraws[0].imageBase, 200);
    EXPECT_EQ(s->sliderPoints[0], (PointRef{0, 0}));
    const PlotRect& track = s->sliderRects[0];
    EXPECT_DOUBLE_EQ(track.x, 7.0);
    EXPECT_DOUBLE_EQ(track.width, 186.0);
    EXPECT_DOUBLE_EQ(track.height, 10.0);  // the start cap's height
    EXPECT_GT(s->sliderDraws[0].barSlot, 1);
    EXPECT_EQ(s->isFirstGroupVertical, 0);
    EXPECT_TRUE(s->isDrawable());
}

TEST_F(SurfaceSlider, NoSwatchFailsTheRebuild)
{
    x = bridge("x", {0.5});
    Attrs attrs = surfacetest::sliderSurfaceAttrs();
    for (auto& a : attrs)
        if (a.first == "color-swatch")
            a.second = "";
    CControlSurface* s = surface(attrs);
    group(s, "slider", {{"point-count", "1"}, {"is-editable", "true"}, {"is-hidden", "true"}}, {{"ui-param-x", "x"}});
    EXPECT_EQ(takeChain(s->initChilds()), "");
    EXPECT_EQ(zemtest::takeMessage(s->rebuildDisplayLists()), "Unable to locate color swatch");
}

TEST_F(SurfaceSlider, AtMostThirtySliders)
{
    x = bridge("x", std::vector<double>(35, 0.5));
    CControlSurface* s = surface(surfacetest::sliderSurfaceAttrs());
    group(s, "many", {{"point-count", "35"}, {"is-editable", "true"}, {"is-balanced", "true"}}, {{"ui-param-x", "x"}});
    finish(s);
    // The slider arrays hold 30: the rest get no slider and nothing is
    // written past them.
    EXPECT_EQ(s->sliderCount, kMaxSliders);
    EXPECT_EQ(s->pointAreas.getCount(), 35);
}

TEST_F(SurfaceSlider, HairlinesSlotThatIsNoViewIsSkipped)
{
    CControlSurface* s = strip(0.5);
    // The template makes no view: the slot stays empty and positioning the
    // hairlines skips it.
    ASSERT_EQ(s->hairlineViews.getCount(), 1);
    EXPECT_EQ(s->hairlineViews[0], nullptr);
    EXPECT_EQ(takeChain(s->updateHairlines()), "");
}

TEST_F(SurfaceSlider, HoverFindsTheTrackAndExitKeepsIt)
{
    CControlSurface* s = strip(0.25);
    const PointArea* a = s->pointAreas[0];
    s->updateHover(a->x, a->y);
    EXPECT_EQ(s->hoverPoint, (PointRef{0, 0}));
    EXPECT_EQ(s->hoverSlider, (PointRef{0, 0}));
    // Far along the track, off the thumb: the slider, no point.
    s->updateHover(150.0, a->y);
    EXPECT_EQ(s->hoverPoint, PointRef());
    EXPECT_EQ(s->hoverSlider, (PointRef{0, 0}));
    // The right edge of the track is outside it.
    s->updateHover(7.0 + 186.0, a->y);
    EXPECT_EQ(s->hoverSlider, PointRef());
    s->updateHover(150.0, a->y);
    ASSERT_EQ(takeChain(s->callMethod("mouse-exit")), "");
    EXPECT_EQ(s->hoverPoint, PointRef());
    EXPECT_EQ(s->hoverSlider, (PointRef{0, 0}));
    EXPECT_TRUE(s->isMouseOutside);
}

TEST_F(SurfaceSlider, WheelStepsWithThePrecisions)
{
    struct Case {
        double start;
        double delta;
        bool shift;
        bool overTrack;
        double expected;
    } cases[] = {
        {0.5, 1.0, false, true, 0.51},
        {0.5, -2.0, false, true, 0.48},
        {0.5, 1.0, true, true, 0.505},
        {0.995, 1.0, false, true, 1.0},
        {0.5, 1.0, false, false, 0.5},
    };
    for (const Case& c : cases) {
        CControlSurface* s = strip(c.start);
        s->updateHover(c.overTrack ? 100.0 : 100.0, c.overTrack ? s->pointAreas[0]->y : 1.0);
        ASSERT_EQ(takeChain(mouse(s, "mouse-wheel", 100.0, 12.0,
                                  {{"delta", std::to_string(c.delta)}, {"is-shift", c.shift ? "true" : "false"}})),
                  "");
        EXPECT_NEAR(x->at(0, 0).values[0], c.expected, 1e-12) << c.start << " " << c.delta << " " << c.shift;
        EXPECT_NEAR(s->groups[0]->points[0].x, c.expected, 1e-12);
        s->release();
        nextRoot();
    }
}

TEST_F(SurfaceSlider, WheelMovesYWhenXIsFixed)
{
    CControlSurface* s = strip(0.5, {{"is-fixed-x", "true"}, {"is-fixed-y", "false"}});
    s->hoverSlider = PointRef{0, 0};
    const double y = s->groups[0]->points[0].y;
    ASSERT_EQ(takeChain(mouse(s, "mouse-wheel", 100.0, 12.0, {{"delta", "1"}})), "");
    EXPECT_NEAR(s->groups[0]->points[0].y, y + 0.01, 1e-12);
    EXPECT_NEAR(s->groups[0]->points[0].x, 0.5, 1e-12);
}

TEST_F(SurfaceSlider, DragMovesThePointAndReleaseCommits)
{
    CControlSurface* s = strip(0.25);
    const PointArea* a = s->pointAreas[0];
    hid().dragPosition = CHIDPoint{400.0, 300.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", a->x, a->y)), "");
    EXPECT_TRUE(s->isPressed);
    EXPECT_EQ(s->selection.getCount(), 1);
    ASSERT_EQ(s->pressedIndex, 0);
    // Under a pixel: nothing moves.
    hid().dragPosition = CHIDPoint{400.5, 300.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", a->x, a->y, {{"is-button-l", "true"}, {"button", "76"}})), "");
    EXPECT_DOUBLE_EQ(s->groups[0]->points[0].x, 0.25);
    // A tenth of the plot's width.
    hid().dragPosition = CHIDPoint{418.6, 305.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", a->x, a->y, {{"is-button-l", "true"}, {"button", "76"}})), "");
    EXPECT_NEAR(s->groups[0]->points[0].x, 0.35, 1e-12);
    EXPECT_NEAR(s->groups[0]->points[0].y, 0.5, 1e-12);  // y is fixed
    EXPECT_NEAR(x->at(0, 0).values[0], 0.25, 1e-12);    // not written yet
    // The update timer's tick writes the pending move.
    ASSERT_EQ(takeChain(s->callMethod("update-timer")), "");
    EXPECT_NEAR(x->at(0, 0).values[0], 0.35, 1e-12);
    // Far beyond the plot: the point stops at the end.
    hid().dragPosition = CHIDPoint{900.0, 300.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", a->x, a->y, {{"is-button-l", "true"}, {"button", "76"}})), "");
    EXPECT_NEAR(s->groups[0]->points[0].x, 1.0, 1e-12);
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", a->x, a->y)), "");
    EXPECT_NEAR(x->at(0, 0).values[0], 1.0, 1e-12);
    EXPECT_FALSE(s->isPressed);
    EXPECT_FALSE(s->mainDrag.isActive);
    EXPECT_EQ(s->selection.getCount(), 0);  // every slider release empties it
    EXPECT_NE(s->unholdTimer, nullptr);
}

TEST_F(SurfaceSlider, FineDragWithShiftOrTheRightButton)
{
    struct Case {
        Attrs flags;
        double expected;
    } cases[] = {
        {{{"is-shift", "true"}}, 0.3},
        {{{"is-button-r", "true"}}, 0.3},
        {{}, 0.35},
    };
    for (const Case& c : cases) {
        CControlSurface* s = strip(0.25);
        const PointArea* a = s->pointAreas[0];
        hid().dragPosition = CHIDPoint{400.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-press", a->x, a->y)), "");
        hid().dragPosition = CHIDPoint{418.6, 300.0};
        Attrs move = {{"is-button-l", "true"}, {"button", "76"}};
        move.insert(move.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(takeChain(mouse(s, "mouse-move", a->x, a->y, move)), "");
        EXPECT_NEAR(s->groups[0]->points[0].x, c.expected, 1e-9);
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", a->x, a->y)), "");
        s->release();
        nextRoot();
    }
}

TEST_F(SurfaceSlider, DoubleClickResetsTheSliderUnderTheMouse)
{
    CControlSurface* s = strip(0.8);
    const PointArea* a = s->pointAreas[0];
    x->calls.clear();
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", 100.0, a->y, {{"is-double-click", "true"}})), "");
    EXPECT_TRUE(x->calls.empty());  // off the thumb: nothing reset
    s->hoverSlider = PointRef{0, 0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", a->x, a->y, {{"is-double-click", "true"}})), "");
    EXPECT_EQ(x->calls, std::vector<std::string>{"reset 0"});
    EXPECT_EQ(s->hoverSlider, PointRef());
    EXPECT_FALSE(s->isPressed);
}

// The XY editor: a group of three points on x and y parameters.
class SurfaceXY : public surfacetest::SurfaceTree {
protected:
    CControlSurface* editor(const Attrs& extra = {})
    {
        settings->tabletMode = true;
        xb = bridge("x", {0.25, 0.5, 0.75});
        yb = bridge("y", {0.5, 0.5, 0.5});
        Attrs attrs = {{"control-points-alpha", "0.75"}, {"is-selection-area-enabled", "true"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CControlSurface* s = surface(attrs);
        group(s, "g", {{"point-count", "3"}, {"is-editable", "true"}}, {{"ui-param-x", "x"}, {"ui-param-y", "y"}});
        finish(s);
        return s;
    }
    StoreBridge* xb = nullptr;
    StoreBridge* yb = nullptr;
};

TEST_F(SurfaceXY, HitTestsAndHalfPixelImages)
{
    CControlSurface* s = editor();
    ASSERT_EQ(s->pointAreas.getCount(), 3);
    const PointArea* a = s->pointAreas[1];
    EXPECT_EQ(s->findPointAt(a->x, a->y, true), 1);
    // Right and bottom edges of the hit rectangle are outside.
    EXPECT_EQ(s->findPointAt(a->hitRect[0] + a->hitRect[2], a->y, true), -1);
    EXPECT_EQ(s->findPointAt(a->x, a->hitRect[1] + a->hitRect[3], true), -1);
    EXPECT_EQ(s->findPointAt(a->hitRect[0], a->hitRect[1], true), 1);
    // Centre 0.25 * 199 = 49.75 in x: rounded to 50, 0.25 off: the plain
    // image; 99.5 rounds to 100, half a pixel off: the shifted image.
    EXPECT_EQ(s->pointAreas[0]->imagePos.x, 50);
    EXPECT_EQ(s->pointAreas[0]->image, 0);
    EXPECT_EQ(s->pointAreas[1]->imagePos.x, 99);
    EXPECT_EQ(s->pointAreas[1]->image, 1);
}

// Numbered points get a label centred on them; the labels are made once and
// only hidden when the points go.
TEST_F(SurfaceXY, PointNumbersFollowThePoints)
{
    CControlSurface* s = editor({{"max-point-number-shown", "2"}, {"max-point-number-shown-groups", "1"}});
    ASSERT_EQ(s->pointAreas.getCount(), 3);
    // Two labels for the first two point areas; the third point has none.
    ASSERT_EQ(s->pointNumberViews.getCount(), 2);
    for (int k = 0; k < 2; ++k) {
        CView* label = s->pointNumberViews[k];
        ASSERT_NE(label, nullptr);
        const PointArea* a = s->pointAreas[k];
        const int number = s->getPointNumber(PointRef{a->group, a->point});
        EXPECT_EQ(number, a->point < 2 ? a->point + 1 : 0) << k;
        EXPECT_EQ(label->getIntAttr("is-hidden", -1), number ? 0 : 1) << k;
        if (number) {
            EXPECT_EQ(label->getIntAttr("title", -1), number) << k;
            // Cell values are floats.
            EXPECT_NEAR(label->getArea()->getCellValue(zem::cellOuterLeft), a->x - 10.0, 1e-3) << k;
            EXPECT_NEAR(label->getArea()->getCellValue(zem::cellOuterTop), a->y - 10.0, 1e-3) << k;
        }
    }
    // One point left: the second label is hidden, none is made or removed.
    GroupRecord* g = s->groups[0];
    g->pointOrder.setCount(1);
    ASSERT_EQ(takeChain(s->rebuildDisplayLists()), "");
    ASSERT_EQ(s->pointNumberViews.getCount(), 2);
    EXPECT_EQ(s->pointNumberViews[1]->getIntAttr("is-hidden", -1), 1);
}

// Without numbers shown no label is made (the product's surfaces).
TEST_F(SurfaceXY, NoPointNumbersNoLabels)
{
    CControlSurface* s = editor();
    EXPECT_EQ(s->pointNumberViews.getCount(), 0);
}

TEST_F(SurfaceXY, SegmentDistances)
{
    const CPointD a{0.0, 0.0}, b{100.0, 0.0};
    struct Case {
        CPointD p;
        bool hits;
    } cases[] = {{{50.0, 3.9}, true}, {{50.0, 4.0}, false}, {{11.0, 0.0}, false}, {{89.5, 1.0}, false},
                 {{20.0, -2.0}, true}};
    for (const Case& c : cases)
        EXPECT_EQ(CControlSurfaceBase::distanceToSegment(c.p, a, b, nullptr) < 4.0, c.hits) << c.p.x << " " << c.p.y;
}

TEST_F(SurfaceXY, SelectionToggleAndStepping)
{
    CControlSurface* s = editor();
    const PointArea* a0 = s->pointAreas[0];
    ASSERT_EQ(takeChain(s->selectPointAt(a0->x, a0->y, false, true)), "");
    ASSERT_EQ(takeChain(s->selectPointAt(a0->x, a0->y, false, true)), "");
    EXPECT_EQ(s->selection.getCount(), 1);
    ASSERT_EQ(takeChain(s->selectPointAt(a0->x, a0->y, true, true)), "");
    EXPECT_EQ(s->selection.getCount(), 0);
    // Stepping: none current selects (0, 0); from the rightmost it wraps.
    ASSERT_EQ(takeChain(s->callMethod("sel-next")), "");
    EXPECT_EQ(s->selection.getCount(), 1);
    EXPECT_EQ(s->selection[0], (PointRef{0, 0}));
    s->cursorBand = PointRef{0, 2};
    ASSERT_EQ(takeChain(s->callMethod("sel-next")), "");
    EXPECT_EQ(s->selection[0], (PointRef{0, 0}));
    s->cursorBand = PointRef{0, 0};
    ASSERT_EQ(takeChain(s->callMethod("sel-prev")), "");
    EXPECT_EQ(s->selection[0], (PointRef{0, 2}));
}

TEST_F(SurfaceXY, SteppingToAStalePointOfAnotherGroup)
{
    CControlSurface* s = editor();
    StoreBridge* other = bridge("o", {0.1, 0.9});
    group(s, "h", {{"point-count", "2"}, {"is-editable", "true"}}, {{"ui-param-x", "o"}});
    ASSERT_EQ(s->groups.getCount(), 2);
    // The point areas are older than the records: the one before (0, 0)
    // names a point group 1 no longer has.
    s->pointAreas[0]->group = 1;
    s->pointAreas[0]->point = 5;
    s->pointAreas[0]->imagePos.x = -10;
    s->cursorBand = PointRef{0, 1};
    s->pointAreas[1]->group = 0;
    s->pointAreas[1]->point = 1;
    ASSERT_EQ(takeChain(s->selectNextPoint(-1)), "");
    // Stepping back takes the last point of the target's own group.
    ASSERT_EQ(s->selection.getCount(), 1);
    EXPECT_EQ(s->selection[0], (PointRef{1, 1}));
    (void)other;
}

TEST_F(SurfaceXY, DragStartPositionsStayWithTheirPairs)
{
    CControlSurface* s = editor();
    const PointArea* a1 = s->pointAreas[1];
    // A stale pair first, then point 1; a press on point 1 keeps both.
    s->selection.setCount(0);
    s->selection.append(PointRef{0, 7});
    s->selection.append(PointRef{0, 1});
    shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", a1->x, a1->y)), "");
    ASSERT_EQ(s->selection.getCount(), 2);
    // A pair added during the drag (the cursor band's) has no start.
    s->selection.append(PointRef{0, 2});
    shared->getHIDInfo().dragPosition = CHIDPoint{420.0, 300.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", a1->x, a1->y, {{"is-button-l", "true"}, {"button", "76"}})), "");
    GroupRecord* g = s->groups[0];
    EXPECT_NEAR(g->points[1].x, 0.6, 1e-9);   // from its own start, 0.5
    EXPECT_NEAR(g->points[2].x, 0.75, 1e-12); // not moved
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", a1->x, a1->y)), "");
    EXPECT_NEAR(xb->at(0, 1).values[0], 0.6, 1e-9);
    // The moves written at the release belong to the gesture's step.
    EXPECT_EQ(connector.ended(), std::vector<std::string>{"P change"});
}

TEST_F(SurfaceXY, ClickOnAPointNamesTheStep)
{
    CControlSurface* s = editor();
    connector.steps.clear();
    const PointArea* a0 = s->pointAreas[0];
    shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", a0->x, a0->y)), "");
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", a0->x, a0->y)), "");
    EXPECT_EQ(s->selection.getCount(), 1);
    // Nothing changed: the step is cancelled, none is named.
    EXPECT_TRUE(connector.ended().empty());
    EXPECT_FALSE(s->isPressed);
}

TEST_F(SurfaceXY, DrawableOnlyWithSomethingToDraw)
{
    CControlSurface* s = surface({});
    finish(s);
    EXPECT_FALSE(s->isDrawable());
    ASSERT_EQ(takeChain(s->setAttribute("is-slider-mode", "true", true)), "");
    EXPECT_TRUE(s->isDrawable());
}

TEST_F(SurfaceXY, UpdateFpsCreatesRetimesAndReleasesTheTimer)
{
    CControlSurface* s = surface({{"update-fps", "15"}});
    finish(s);
    ASSERT_NE(s->updateTimer, nullptr);
    CTimer* timer = s->updateTimer;
    EXPECT_EQ(timer->getIntAttr("fps", 0), 15);
    ASSERT_EQ(takeChain(s->setAttribute("update-fps", "30", true)), "");
    EXPECT_EQ(s->updateTimer, timer);
    EXPECT_EQ(timer->getIntAttr("fps", 0), 30);
    ASSERT_EQ(takeChain(s->setAttribute("update-fps", "0", true)), "");
    EXPECT_EQ(s->updateTimer, nullptr);
    ASSERT_EQ(takeChain(s->setAttribute("update-fps", "15", true)), "");
    EXPECT_NE(s->updateTimer, nullptr);
}

}  // namespace

namespace {

class SurfaceEdits : public surfacetest::SurfaceTree {};

TEST_F(SurfaceEdits, DoubleClickOnASegmentInsertsAPointAndGrowsTheCount)
{
    StoreBridge* count = bridge("count", {3.0});
    StoreBridge* x = bridge("x", {0.0, 0.5, 1.0});
    StoreBridge* y = bridge("y", {0.5, 0.5, 0.5});
    CControlSurface* s = surface({{"editable-group", "g"}, {"is-dblclick-add-point", "true"}});
    group(s, "g", {{"is-editable", "true"}}, {{"ui-param-count", "count"}, {"ui-param-x", "x"}, {"ui-param-y", "y"}});
    finish(s);
    ASSERT_EQ(s->segments.getCount(), 2);
    // On the first segment, 3 pixels below it, away from both ends.
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", 50.0, 53.0, {{"is-double-click", "true"}})), "");
    GroupRecord* g = s->groups[0];
    EXPECT_EQ(g->pointCount, 4);
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 4.0);
    // The new point at the foot, between its ends; the last point moved up
    // and is written at its new index.
    EXPECT_NEAR(x->at(0, 1).values[0], 0.25, 1e-9);
    EXPECT_NEAR(y->at(0, 1).values[0], 0.5, 1e-9);
    EXPECT_NEAR(x->at(0, 2).values[0], 0.5, 1e-9);
    EXPECT_NEAR(x->at(0, 3).values[0], 1.0, 1e-9);
    // Within 12 pixels of an end point: no insertion.
    EXPECT_EQ(s->findEditableSegmentAt(5.0, 50.0, nullptr), nullptr);
}

TEST_F(SurfaceEdits, DoubleClickOnEmptyFieldAddsABand)
{
    StoreBridge* count = bridge("count", {1.0});
    StoreBridge* x = bridge("x", {0.5});
    CControlSurface* s = surface({{"editable-group", "g"}, {"is-dblclick-add-point", "true"}});
    group(s, "g", {{"is-editable", "true"}}, {{"ui-param-count", "count"}, {"ui-param-x", "x"}});
    finish(s);
    connector.steps.clear();
    ASSERT_EQ(takeChain(mouse(s, "mouse-press", 150.0, 20.0, {{"is-double-click", "true"}})), "");
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 2.0);
    EXPECT_NEAR(x->at(0, 1).values[0], 0.75, 1e-9);
    EXPECT_EQ(s->groups[0]->pointCount, 2);
    EXPECT_FALSE(s->isPressed);  // the edit ended the press
}

TEST_F(SurfaceEdits, KeepInViewOffsets)
{
    struct Case {
        double p, length, ratio, offset, expected;
    } cases[] = {
        {990.0, 1000.0, 0.5, 0.0, 0.5},    // (990 + 20 - 500) / 1000 = 0.51, clamped to 0.5
        {300.0, 1000.0, 0.5, 0.0, -1.0},   // inside, more than 20 from both edges
        {490.0, 1000.0, 0.5, 0.0, 0.01},
        {110.0, 1000.0, 0.5, 0.1, 0.09},
        {5.0, 1000.0, 0.5, 0.1, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CControlSurfaceBase::keepInViewOffset(c.p, c.length, c.ratio, c.offset), c.expected, 1e-12)
            << c.p << " " << c.offset;
}

TEST_F(SurfaceEdits, ReadoutOnlyForOneGroupWithAnExportFlag)
{
    StoreBridge* x = bridge("x", {0.5});
    struct Case {
        Attrs attrs;
        int groups;
        bool writes;
    } cases[] = {
        {{{"is-export-x", "true"}}, 1, true},
        {{{"is-export-x", "true"}}, 2, false},
        {{}, 1, false},
    };
    for (const Case& c : cases) {
        CControlSurface* s = surface(c.attrs);
        for (int i = 0; i < c.groups; ++i)
            group(s, i ? "h" : "g", {{"point-count", "1"}, {"is-editable", "true"}}, {{"ui-param-x", "x"}});
        finish(s);
        ASSERT_EQ(takeChain(s->setAttribute("curpos-x", "untouched", true)), "");
        ASSERT_EQ(takeChain(s->setAttribute("curpos-hide-labels", "7", true)), "");
        s->isMouseOutside = false;
        s->hoverPoint = PointRef{0, 0};
        // Without an open window the mouse counts as outside: the texts
        // stay and only the hide flags change.
        ASSERT_EQ(takeChain(s->updateCursorReadout()), "");
        EXPECT_EQ(str(s->getStringAttr("curpos-x")), "untouched");
        EXPECT_EQ(s->getIntAttr("curpos-hide-labels", 0), c.writes ? 1 : 7);
        s->release();
        nextRoot();
    }
    (void)x;
}

}  // namespace

namespace {

TEST_F(SurfaceEdits, BandwidthDragKeepsEachStartWithItsPair)
{
    settings->tabletMode = true;
    StoreBridge* x = bridge("x", {0.25, 0.5, 0.75});
    StoreBridge* bw = bridge("bw", {0.2, 0.4, 0.6});
    CControlSurface* s = surface({});
    group(s, "g", {{"point-count", "3"}, {"is-editable", "true"}}, {{"ui-param-x", "x"}, {"ui-param-bw", "bw"}});
    finish(s);
    // A stale pair first: the start values stay in step with the pairs.
    s->selection.setCount(0);
    s->selection.append(PointRef{0, 9});
    s->selection.append(PointRef{0, 1});
    s->hoverPoints.append(PointRef{0, 1});
    CHIDInfo& hid = shared->getHIDInfo();
    hid.dragPosition = CHIDPoint{400.0, 300.0};
    const Attrs both = {{"is-button-l", "true"}, {"is-button-r", "true"}, {"button", "76"}};
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", 100.0, 50.0, both)), "");
    EXPECT_TRUE(s->isBandwidthDragging);
    s->selection.append(PointRef{0, 2});  // joins during the drag: no start value
    hid.dragPosition = CHIDPoint{420.0, 300.0};  // a tenth of the plot
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", 100.0, 50.0, both)), "");
    GroupRecord* g = s->groups[0];
    EXPECT_NEAR(g->points[1].bandwidth, 0.5, 1e-9);
    EXPECT_NEAR(g->points[2].bandwidth, 0.6, 1e-12);
    ASSERT_EQ(takeChain(s->commitPointMoves()), "");
    EXPECT_NEAR(bw->at(0, 1).values[0], 0.5, 1e-9);
    // Without both buttons the bandwidth drag ends.
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", 100.0, 50.0, {})), "");
    EXPECT_FALSE(s->isBandwidthDragging);
    (void)x;
}

}  // namespace

namespace {

TEST_F(SurfaceEdits, FreehandStrokeSetsTheSliderUnderTheStroke)
{
    StoreBridge* x = bridge("x", {0.2, 0.2, 0.2});
    Attrs attrs = surfacetest::sliderSurfaceAttrs();
    attrs.push_back({"is-freehand-mode-allowed", "true"});
    for (auto& a : attrs)
        if (a.first == "height")
            a.second = "100";
    CControlSurface* s = surface(attrs);
    group(s, "g", {{"point-count", "3"}, {"is-balanced", "true"}, {"is-editable", "true"}, {"is-fixed-y", "true"}},
          {{"ui-param-x", "x"}});
    finish(s);
    ASSERT_EQ(s->pointAreas.getCount(), 3);
    // The sliders lie at y 1, 0.5 and 0 of the plot; press on the middle one.
    const PointArea* middle = nullptr;
    for (const PointArea* a : s->pointAreas)
        if (a->point == 1)
            middle = a;
    ASSERT_NE(middle, nullptr);
    const double px = s->plotArea.x + 0.75 * s->plotArea.width;
    ASSERT_EQ(takeChain(mouse(s, "mouse-press-r", px, middle->y)), "");
    EXPECT_TRUE(s->isRightDragging);
    GroupRecord* g = s->groups[0];
    EXPECT_NEAR(g->points[1].x, 0.75, 1e-9);
    EXPECT_NEAR(g->points[0].x, 0.2, 1e-12);
    EXPECT_NEAR(g->points[2].x, 0.2, 1e-12);
    // A move far outside the plot clamps.
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", 1000.0, middle->y)), "");
    EXPECT_NEAR(g->points[1].x, 1.0, 1e-12);
    connector.steps.clear();
    ASSERT_EQ(takeChain(mouse(s, "mouse-release-r", 1000.0, middle->y)), "");
    EXPECT_FALSE(s->isRightDragging);
    EXPECT_NEAR(x->at(0, 1).values[0], 1.0, 1e-12);
    EXPECT_NEAR(x->at(0, 0).values[0], 0.2, 1e-12);
    EXPECT_EQ(connector.ended().size(), 1u);
}

TEST_F(SurfaceEdits, PopupResultRetypesOrRemovesTheSelectedBands)
{
    StoreBridge* count = bridge("count", {3.0});
    StoreBridge* x = bridge("x", {0.2, 0.5, 0.8});
    StoreBridge* mode = bridge("mode", {2.0, 3.0, 4.0});
    auto* list = static_cast<CValueList*>(add(ui, "ui:value-list-manual", "types", {}));
    list->prefixCount = 1;
    CControlSurface* s = surface({{"editable-group", "g"}});
    CObject* g = add(s, "ui:control-surface-group", "g",
                     {{"name", "g"}, {"filter-mode-value-list", "ui.types"}, {"is-editable", "true"}}, false);
    for (auto slot : std::vector<std::pair<const char*, const char*>>{
             {"ui-param-count", "ui.count"}, {"ui-param-x", "ui.x"}, {"ui-param-filter-mode", "ui.mode"}})
        add(g, "ui:ui-param", slot.first,
            {{"name", slot.first}, {"bridge", slot.second}, {"element", "0"}, {"shared-attribute", ""},
             {"shared-attribute-value", ""}, {"group-selector", ""}});
    ASSERT_EQ(takeChain(g->initChilds()), "");
    finish(s);
    s->selection.setCount(0);
    s->selection.append(PointRef{0, 0});
    s->selection.append(PointRef{0, 2});
    connector.steps.clear();
    CEventParams zero = params({{"index", "1"}});  // v = 0
    ASSERT_EQ(takeChain(s->callMethodWithParams("popup-result", zero)), "");
    EXPECT_DOUBLE_EQ(mode->at(0, 0).values[0], 0.0);
    EXPECT_DOUBLE_EQ(mode->at(0, 1).values[0], 3.0);
    EXPECT_DOUBLE_EQ(mode->at(0, 2).values[0], 0.0);
    EXPECT_EQ(connector.ended().size(), 2u);  // one step per band
    CEventParams remove = params({{"index", "-1"}});  // v = -2
    ASSERT_EQ(takeChain(s->callMethodWithParams("popup-result", remove)), "");
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 2.0);
    EXPECT_DOUBLE_EQ(x->at(0, 0).values[0], 0.8);  // the last band took the first's place
}

// A "popup-result" target that notes the band count of "ui.count2" as the
// result reaches it.
class ResultWitness : public CObject {
public:
    static void registerScheme(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandler("popup-result", [](CObject* self, CEventParams*) -> CErrorList* {
            auto* witness = static_cast<ResultWitness*>(self);
            auto* count = dynamic_cast<StoreBridge*>(witness->findObject("ui.count2"));
            witness->seen.push_back(count ? count->at(0, 0).values[0] : -1.0);
            return nullptr;
        });
    }
    std::vector<double> seen;
};

TEST_F(SurfaceEdits, PopupResultWithoutSelectionAddsWhereThePopupOpened)
{
    zemtest::registerTestClass("surface-test:witness", objectFactory<ResultWitness>, ResultWitness::registerScheme);
    auto* witness = static_cast<ResultWitness*>(add(ui, "surface-test:witness", "witness", {}));
    StoreBridge* count = bridge("count", {1.0});
    StoreBridge* x = bridge("x", {0.5});
    StoreBridge* count2 = bridge("count2", {1.0});
    StoreBridge* x2 = bridge("x2", {0.5});
    add(ui, "ui:value-list-manual", "types", {});
    CControlSurface* s = surface({{"popup-result-target", "ui.witness"}});
    group(s, "a", {{"is-editable", "true"}}, {{"ui-param-count", "count"}, {"ui-param-x", "x"}});
    CObject* g = add(s, "ui:control-surface-group", "b",
                     {{"name", "b"}, {"filter-mode-value-list", "ui.types"}, {"is-editable", "true"}}, false);
    for (auto slot : std::vector<std::pair<const char*, const char*>>{{"ui-param-count", "ui.count2"},
                                                                        {"ui-param-x", "ui.x2"}})
        add(g, "ui:ui-param", slot.first,
            {{"name", slot.first}, {"bridge", slot.second}, {"element", "0"}, {"shared-attribute", ""},
             {"shared-attribute-value", ""}, {"group-selector", ""}});
    ASSERT_EQ(takeChain(g->initChilds()), "");
    finish(s);
    // Group b's point: the right press opens the popup there.
    const PointArea* hit = nullptr;
    for (const PointArea* a : s->pointAreas)
        if (a->group == 1)
            hit = a;
    ASSERT_NE(hit, nullptr);
    // The areas are rebuilt by the edits below: keep the position.
    const double pressX = hit->x + 1.0, pressY = hit->y;
    ASSERT_EQ(takeChain(mouse(s, "mouse-press-r", pressX, pressY)), "");
    ASSERT_EQ(takeChain(mouse(s, "mouse-release-r", pressX, pressY)), "");
    s->selection.setCount(0);
    CEventParams chosen = params({{"index", "0"}});
    ASSERT_EQ(takeChain(s->callMethodWithParams("popup-result", chosen)), "");
    // The band goes to the group under the press, at the press's position.
    EXPECT_DOUBLE_EQ(count2->at(0, 0).values[0], 2.0);
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 1.0);
    EXPECT_NEAR(x2->at(0, 1).values[0], pressX / 200.0, 1e-9);
    // The view's forward ran first, before the band was added.
    EXPECT_EQ(witness->seen, std::vector<double>{1.0});
    (void)x;
}

}  // namespace

namespace {

TEST_F(SurfaceSlider, PaintDrawsTheSliderAndRestoresTheColourName)
{
    CControlSurface* s = strip(0.25);
    ASSERT_EQ(takeChain(rootView->getSectorMap()->resize(rootView, 240, 100)), "");
    ASSERT_NE(s->drawData, nullptr);
    const std::string before = str(s->drawData->colorName);
    zem::CLinearBitmap target;
    ASSERT_EQ(takeChain(target.resize(128, 128)), "");
    for (int y = 0; y < 128; ++y)
        for (int xx = 0; xx < 128; ++xx)
            for (int k = 0; k < 4; ++k)
                target.pixelAt(xx, y)[k] = 0;
    ASSERT_TRUE(s->isDrawable());
    s->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
    EXPECT_EQ(str(s->drawData->colorName), before);
    // The thumb (image 200, drawn at the point's pixel) covers it.
    const IntPos thumb = s->pointAreas[0]->imagePos;
    int covered = 0;
    for (int y = 0; y < 128; ++y)
        for (int xx = 0; xx < 128; ++xx)
            covered += target.pixelAt(xx, y)[0] != 0;
    EXPECT_GT(covered, 0);
    EXPECT_NE(target.pixelAt(thumb.x + 1, thumb.y + 1)[0], 0);
}

}  // namespace
