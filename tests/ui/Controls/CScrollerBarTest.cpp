// The scroll bar in a view tree: its model (offset, ratio, the thumb with its
// 40-pixel minimum), the pieces' layout, the methods other views call, timed
// scrolling, and the mouse: thumb drags, track paging and the wheel.

#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CScrollerBar.h"

#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/Window/CWindow.h"

#include "ControlTestSupport.h"
#include "KnobTestSupport.h"

#include <cmath>
#include <string>

using zem::CScrollerBar;
using zem::CView;
using zemtest::Attrs;

namespace {

// A root 200 x 300 with the scrolled view "list" and a scroll column (the
// bar's parent, naming the list) of 22 x `length` holding the bar "bar".
// The bar's "VBar" range: body 8 x 4, end and start caps 8 x 5, grips 8 x 3.
class ScrollerTest : public zemtest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:scroller-bar"});
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:timer", "core:global-settings"});
        // The timer class stays registered from one test to the next, as TearDown doesn't undo it,
        // so only the first test to get here initialises it.
        if (!zem::CTimerClass::get().isRegistered()) {
            ASSERT_EQ(zemtest::takeChain(zem::CTimerClass::get().init("TidewellTestRun")), "");
        }
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, shared.root->findObject("ui"), "core:global-settings", "global-settings", {}), "");
        auto* set = new zem::CImageSet();
        // The order is fixed by the range below: image 0 is the body, 1 and 2 the caps, 3 and 4
        // the grips. The range {0, 4} names the first and the last image, both included.
        const int sizes[5][2] = {{8, 4}, {8, 5}, {8, 5}, {8, 3}, {8, 3}};
        for (const auto& s : sizes)
            zemtest::addImage(*set, {zemtest::solidLayer(s[0], s[1])});
        set->ranges.findOrInsert(zem::CString("VBar")) = zem::CImageRange{0, 4};
        giveImages(set);
        // The interface time is a global that tests may overwrite, so it is kept here and put back
        // in TearDown.
        savedTime = zem::interfaceTime;
    }
    void TearDown() override
    {
        zem::interfaceTime = savedTime;
        ControlTest::TearDown();
    }
    // Each call opens a new root and points `root`, `list` and `column` at the new tree. After a
    // second call in one test, listAttr() reads the new list and no longer the first one.
    CScrollerBar* build(const char* length, bool resizeable = false, const Attrs& extra = {})
    {
        root = openRoot({{"height", "300"}});
        list = view(root, "list", {{"placement", "top"}, {"width", "100"}, {"height", "50"}});
        // The last argument, false, leaves the column unfinished so that the bar can still be
        // added. It is finished below, before the root.
        column = view(root, "column", {{"placement", "left"}, {"width", "22"}, {"height", length},
                                       {"scrolled-view", "^list"}},
                      "ui:view", false);
        Attrs attrs = {{"placement", "full"},     {"width", "full"},         {"height", "full"},
                       {"is-vertical", "true"},   {"is-resizeable", resizeable ? "true" : "false"},
                       {"is-show-real-range", "false"}, {"is-snapshots-enabled", "false"},
                       {"scroll-fps", "16"},      {"image-set", "/is"},      {"image-set-range", "VBar"},
                       {"color", "Tint"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CScrollerBar* bar = view<CScrollerBar>(column, "bar", attrs, "ui:scroller-bar");
        EXPECT_EQ(finish(column), "");
        EXPECT_EQ(finish(root), "");
        return bar;
    }
    // Offset and ratio set the way the user would reach them.
    static void place(CScrollerBar* bar, double ratio, double offset)
    {
        // The ratio has to come first, because the offset is limited to 1 - ratio. While a new
        // bar's ratio is 1, any offset would be turned into 0.
        ASSERT_EQ(zemtest::takeChain(bar->setRatio(ratio, 0, true)), "");
        ASSERT_EQ(zemtest::takeChain(bar->setOffset(offset, true, true)), "");
        ASSERT_NEAR(bar->getRatio(), ratio, 1e-12);
        ASSERT_NEAR(bar->getOffset(), offset, 1e-12);
    }
    // Calls a method by its name, as other views do, and returns its error text, which is empty on
    // success. Without `name` the parameters stay empty, which for "scroll-start" differs from a
    // delta that is given.
    static std::string call(zem::CObject* o, const char* method, const char* name = nullptr, double value = 0.0)
    {
        zem::CEventParams params;
        if (name)
            params.param(zem::CString(name)).setDouble(value);
        return zemtest::takeMessage(o->callMethodWithParams(zem::CString(method), params));
    }
    static zem::CEventParams at(double x, double y)
    {
        zem::CEventParams params;
        params.param(zem::CString("x")).setDouble(x);
        params.param(zem::CString("y")).setDouble(y);
        return params;
    }
    // The default of -99 lies outside anything the bar writes, so it tells an attribute that was
    // never written from one that holds 0.
    double listAttr(const char* name) { return list->getDoubleAttr(zem::CString(name), -99.0); }

    CView* root = nullptr;
    CView* list = nullptr;
    CView* column = nullptr;
    double savedTime = 0.0;
};

TEST_F(ScrollerTest, ANewBarShowsEverythingAndWaitsForNothing)
{
    // This bar has no parent and was never initialised, so the values are those of the
    // constructor: everything shown, no part hovered or dragged, and two snapshots that show
    // everything too.
    CScrollerBar fresh;
    EXPECT_EQ(fresh.getOffset(), 0.0);
    EXPECT_EQ(fresh.getRatio(), 1.0);
    EXPECT_EQ(fresh.getHoverPart(), -1);
    EXPECT_EQ(fresh.getDragPart(), -1);
    EXPECT_EQ(fresh.getTicksToSkip(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fresh.getSnapshot(i).offset, 0.0);
        EXPECT_EQ(fresh.getSnapshot(i).ratio, 1.0);
    }
    EXPECT_FALSE(fresh.getDrag().isActive);
}

TEST_F(ScrollerTest, InitMakesItsTimerAndFindsTheScrolledViewAtTheFirstLayout)
{
    CScrollerBar* bar = build("200");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->getIsVertical());
    ASSERT_NE(bar->getScrollTimer(), nullptr);
    // The timer is a child of the bar and takes its rate from the bar's "scroll-fps".
    EXPECT_EQ(bar->getScrollTimer()->getParent(), bar);
    EXPECT_DOUBLE_EQ(bar->getScrollTimer()->getDoubleAttr("fps", 0), 16.0);
    // The view is found from the "scrolled-view" attribute of the column, not of the bar, and it
    // is there once build() has finished the root.
    EXPECT_EQ(bar->getScrolledView(), list);
    EXPECT_DOUBLE_EQ(bar->getBarLength(), 200.0);
    EXPECT_EQ(zemtest::str(bar->drawData->slotNames.get(1)), "Edge");
    EXPECT_EQ(bar->getParentShown(), -1) << "a bar that is not resizeable waits for a ratio";
}

TEST_F(ScrollerTest, AMissingScrolledViewFailsEveryAreaUpdate)
{
    root = openRoot({{"height", "300"}});
    // The column is made without "scrolled-view". Making the bar and finishing the column still
    // succeed, because the name is first needed when the root is laid out, and the error shows
    // there.
    column = view(root, "column", {{"placement", "left"}, {"width", "22"}, {"height", "100"}}, "ui:view", false);
    zem::CObject* made = nullptr;
    EXPECT_EQ(make(made, column, "ui:scroller-bar", "bar",
                   {{"placement", "full"}, {"width", "full"}, {"height", "full"}, {"is-vertical", "true"},
                    {"is-resizeable", "false"}, {"is-show-real-range", "false"},
                    {"is-snapshots-enabled", "false"}, {"scroll-fps", "16"}}),
              "");
    EXPECT_EQ(finish(column), "");
    EXPECT_EQ(finish(root), "Object name attribute 'scrolled-view' cannot be empty.");
}

TEST_F(ScrollerTest, TheOffsetStaysWithinTheVisibleRangeAndAnUnchangedValueDoesNothing)
{
    CScrollerBar* bar = build("200");
    // The offset is held between 0 and 1 - ratio: at ratio 0.4 a request for 2.0 ends at 0.6, and
    // at ratio 1 only 0 is left. The list has to receive the limited value, not the one asked for.
    struct Case {
        double ratio;
        double asked;
        double offset;
    } cases[] = {{0.5, -0.3, 0.0}, {0.5, 0.9, 0.5}, {0.5, 0.2, 0.2}, {1.0, 0.4, 0.0}, {0.4, 2.0, 0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ratio) + " " + std::to_string(c.asked));
        ASSERT_EQ(zemtest::takeChain(bar->setRatio(c.ratio, 0, true)), "");
        ASSERT_EQ(zemtest::takeChain(bar->setOffset(c.asked, true, true)), "");
        EXPECT_DOUBLE_EQ(bar->getOffset(), c.offset);
        EXPECT_DOUBLE_EQ(listAttr("offset-y"), bar->getOffset());
        EXPECT_DOUBLE_EQ(listAttr("ratio-y"), c.ratio);
    }
    // The current value again writes nothing.
    ASSERT_EQ(set(list, "offset-y", "0.123"), "");
    const double pos = bar->getThumbPos();
    ASSERT_EQ(zemtest::takeChain(bar->setOffset(bar->getOffset(), true, true)), "");
    // 0.123 is a mark that only the test has written. If the repeated call had gone through, the
    // bar's 0.6 would have replaced it.
    EXPECT_DOUBLE_EQ(listAttr("offset-y"), 0.123);
    EXPECT_DOUBLE_EQ(bar->getThumbPos(), pos);
}

TEST_F(ScrollerTest, ASmallRatioKeepsAFortyPixelThumbAroundTheRealRange)
{
    CScrollerBar* bar = build("200");
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.05, 0, true)), "");
    // 40 of 200 pixels is 0.2, four times the real ratio of 0.05.
    EXPECT_DOUBLE_EQ(bar->getThumbSize(), 0.2);
    // The steps build on each other. The ratio change about the centre left the offset at 0.475
    // and the thumb at 0.4, so going to 0.5 adds 0.025 to the offset and half of that, 0.0125, to
    // the thumb. At 0.95 half speed would end at 0.6375, but the real range ends at 1, which pulls
    // the thumb to 0.8.
    struct Step {
        double offset;
        double thumbPos;
    } steps[] = {
        {0.5, 0.4125},  // half speed
        {0.6, 0.4625},  // 0.05 for 0.1
        {0.95, 0.8},    // the real end would leave the thumb: it follows, within [0, 0.8]
        {0.0, 0.0},     // the real start would leave it
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.offset);
        ASSERT_EQ(zemtest::takeChain(bar->setOffset(s.offset, true, true)), "");
        EXPECT_NEAR(bar->getThumbPos(), s.thumbPos, 1e-12);
        // These two lines are the rule for an enlarged thumb: it has to cover the real range
        // completely, from its start to its end.
        EXPECT_LE(bar->getThumbPos(), bar->getOffset() + 1e-12);
        EXPECT_GE(bar->getThumbPos() + bar->getThumbSize(), bar->getOffset() + bar->getRatio() - 1e-12);
    }
}

TEST_F(ScrollerTest, ABarShorterThanTheMinimumThumbIsAllThumb)
{
    CScrollerBar* bar = build("30");
    // 40 pixels out of 30 would be more than the whole bar, so the share is held at 1. The thumb
    // then has no room to move and its position stays 0, whatever the offset.
    EXPECT_DOUBLE_EQ(bar->getMinThumbSize(), 1.0);
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.5, 0, true)), "");
    EXPECT_DOUBLE_EQ(bar->getThumbSize(), 1.0);
    EXPECT_DOUBLE_EQ(bar->getThumbPos(), 0.0);
    for (double offset : {0.5, 0.1, 0.3}) {
        ASSERT_EQ(zemtest::takeChain(bar->setOffset(offset, true, true)), "");
        EXPECT_DOUBLE_EQ(bar->getThumbPos(), 0.0) << offset;
    }
    // Changes by the end edge and by the start edge have to respect the full-length thumb as well.
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.2, -1, true)), "");
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.6, 1, true)), "");
    EXPECT_GE(bar->getThumbPos(), 0.0);
    EXPECT_LE(bar->getThumbPos() + bar->getThumbSize(), 1.0 + 1e-12);
}

TEST_F(ScrollerTest, RatioChangesByEdgeAndAboutTheCentre)
{
    // Mode 0 resizes about the centre: in the first row the centre is 0.25 + 0.25 = 0.5, so a
    // ratio of 0.3 starts at 0.35. Mode -1 moves the end and keeps the start, which limits the
    // ratio to 1 - offset. Mode 1 moves the start and keeps the end: with the end at 0.1 + 0.1 =
    // 0.2, a request for 0.4 gets 0.2 and starts at 0. In the last row a request for 0 becomes
    // 0.0001.
    struct Case {
        const char* name;
        double ratio, offset;  // before
        double asked;
        int mode;
        double newRatio, newOffset;
    } cases[] = {
        {"centre", 0.5, 0.25, 0.3, 0, 0.3, 0.35},
        {"centre pinned to the end", 0.2, 0.6, 0.5, 0, 0.5, 0.5},
        {"end edge within the content", 0.1, 0.8, 0.5, -1, 0.2, 0.8},
        {"end edge", 0.2, 0.3, 0.3, -1, 0.3, 0.3},
        {"start edge, never before the start", 0.1, 0.1, 0.4, 1, 0.2, 0.0},
        {"start edge", 0.2, 0.5, 0.3, 1, 0.3, 0.4},
        {"below the view's minimum", 0.5, 0.25, 0.0, 0, 0.0001, 0.49995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScrollerBar* bar = build("200", true);
        // Each row starts from a bar of its own, so no row depends on the state that the one
        // before it left.
        place(bar, c.ratio, c.offset);
        ASSERT_EQ(zemtest::takeChain(bar->setRatio(c.asked, c.mode, true)), "");
        EXPECT_NEAR(bar->getRatio(), c.newRatio, 1e-12);
        EXPECT_NEAR(bar->getOffset(), c.newOffset, 1e-12);
        EXPECT_NEAR(listAttr("ratio-y"), c.newRatio, 1e-12);
        EXPECT_NEAR(listAttr("offset-y"), c.newOffset, 1e-12);
        root->release();
    }
}

TEST_F(ScrollerTest, ThePiecesAndHitRectanglesFollowTheThumb)
{
    CScrollerBar* bar = build("200", true);
    // On 200 pixels this puts the thumb at 50 to 150, and all the numbers below follow from that.
    place(bar, 0.5, 0.25);
    const double bx = bar->getTotalRect().x, by = bar->getTotalRect().y, w = bar->getTotalRect().width;
    // The caps take 5 pixels at either end and the body fills the 90 between them. The grips lie
    // over the caps, 3 pixels each from the outer edges, so the end grip starts at 150 - 3 = 147.
    struct Piece {
        int index;
        double y, height;
    } pieces[] = {{CScrollerBar::pieceStartCap, 50, 5}, {CScrollerBar::pieceBody, 55, 90},
                  {CScrollerBar::pieceEndCap, 145, 5}, {CScrollerBar::pieceStartGrip, 50, 3},
                  {CScrollerBar::pieceEndGrip, 147, 3}};
    for (const Piece& p : pieces) {
        // A piece number is not a slot number: getPartSlot() translates it before the bar's area
        // slots are read.
        const zem::LayoutRect& r = bar->areaSlots[bar->getPartSlot(p.index)]->requested;
        EXPECT_DOUBLE_EQ(r.x - bx, 0) << p.index;
        EXPECT_DOUBLE_EQ(r.width, w) << p.index;
        EXPECT_DOUBLE_EQ(r.y - by, p.y) << p.index;
        EXPECT_DOUBLE_EQ(r.height, p.height) << p.index;
    }
    // For the mouse, the body is what the grips leave free, 53 to 147. The caps have no area of
    // their own there.
    EXPECT_DOUBLE_EQ(bar->getHitRect(CScrollerBar::partBody).y, 53);
    EXPECT_DOUBLE_EQ(bar->getHitRect(CScrollerBar::partBody).height, 94);
    EXPECT_DOUBLE_EQ(bar->getHitRect(CScrollerBar::partEndGrip).y, 147);
    EXPECT_DOUBLE_EQ(bar->getHitRect(CScrollerBar::partStartGrip).y, 50);

    CScrollerBar* plain = build("200");
    place(plain, 0.5, 0.25);
    // Without grips the body takes the whole thumb, and a grip's rectangle has no height, so it
    // can't be hit.
    EXPECT_DOUBLE_EQ(plain->getHitRect(CScrollerBar::partBody).y, 50);
    EXPECT_DOUBLE_EQ(plain->getHitRect(CScrollerBar::partBody).height, 100);
    EXPECT_DOUBLE_EQ(plain->getHitRect(CScrollerBar::partEndGrip).height, 0) << "no grips";
}

TEST_F(ScrollerTest, MethodsMoveTheViewThroughTheSetters)
{
    CScrollerBar* bar = build("200");
    // At ratio 0.4 the largest offset is 0.6, which is where the scroll to 2.0 ends; the relative
    // scroll starts from that limited value.
    place(bar, 0.4, 0.0);
    EXPECT_EQ(call(bar, "scroll", "offset", 2.0), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.6);
    EXPECT_EQ(call(bar, "scroll-by", "delta", -0.25), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.35);
    EXPECT_DOUBLE_EQ(listAttr("offset-y"), 0.35);
    EXPECT_EQ(call(bar, "change-ratio-by", "delta", 0.2), "");
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.4) << "not resizeable";

    CScrollerBar* zoom = build("200", true);
    place(zoom, 0.4, 0.2);
    // The ratio changes about the centre: 0.2 + 0.2 = 0.4 stays in place, so at ratio 0.6 the
    // offset becomes 0.1.
    EXPECT_EQ(call(zoom, "change-ratio-by", "delta", 0.2), "");
    EXPECT_DOUBLE_EQ(zoom->getRatio(), 0.6);
    EXPECT_DOUBLE_EQ(zoom->getOffset(), 0.1);
}

TEST_F(ScrollerTest, TimedScrollingStepsAtOnceThenSkipsFourTicks)
{
    CScrollerBar* bar = build("200");
    place(bar, 0.25, 0.0);
    // A delta of 1 makes a step of 0.1. The first step is taken within this call, before any tick.
    EXPECT_EQ(call(bar, "scroll-start", "delta", 1.0), "");
    EXPECT_DOUBLE_EQ(bar->getScrollStep(), 0.1);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.1);
    EXPECT_EQ(bar->getTicksToSkip(), 4);
    // Four ticks only count down, then each tick adds 0.1. The last step goes from 0.7 to 0.75,
    // the limit of 1 - 0.25, and later ticks stay there. The timer method is called by hand, so
    // the test doesn't depend on real time.
    const double expected[] = {0.1, 0.1, 0.1, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.75, 0.75};
    for (double e : expected) {
        EXPECT_EQ(call(bar, "scroll-timer"), "");
        EXPECT_NEAR(bar->getOffset(), e, 1e-12);
    }
    EXPECT_EQ(call(bar, "scroll-stop"), "");
    EXPECT_EQ(bar->getTicksToSkip(), 0);

    // Without "delta": no movement, the countdown all the same.
    EXPECT_EQ(call(bar, "scroll-start"), "");
    EXPECT_DOUBLE_EQ(bar->getScrollStep(), 0.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.75);
    EXPECT_EQ(bar->getTicksToSkip(), 4);
}

TEST_F(ScrollerTest, TheParentIsShownWhileTheContentDoesNotFit)
{
    // The time has to be set before the bar is made, since the bar's age decides between showing
    // at once and the morph: half a second counts as new, five seconds do not.
    zem::interfaceTime = 100.0;
    CScrollerBar* bar = build("200");
    zem::interfaceTime = 100.5;  // just made: at once
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.5, 0, true)), "");
    EXPECT_EQ(bar->getParentShown(), 1);
    EXPECT_TRUE(bar->getParentShownImmediately());
    EXPECT_TRUE(column->hasState(zem::CString("shown")));
    zem::interfaceTime = 105.0;  // long after the bar was made: with the morph
    // A ratio of 1 means that the content fits, so the column is no longer shown.
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(1.0, 0, true)), "");
    EXPECT_EQ(bar->getParentShown(), 0);
    EXPECT_FALSE(bar->getParentShownImmediately());
    EXPECT_FALSE(column->hasState(zem::CString("shown")));

    CScrollerBar* zoom = build("200", true);
    EXPECT_EQ(zoom->getParentShown(), 1) << "a resizeable bar's parent is always shown";
    EXPECT_TRUE(zoom->getParentShownImmediately());
}

TEST_F(ScrollerTest, SnapshotsSwapTheViewsPositionWithTheStoredOne)
{
    root = openRoot({{"height", "300"}});
    // Differs from build() in that the list is scrollable and the bar has snapshots enabled. A
    // list not laid out as scrolled would be read back as showing everything, and there would be
    // no position to store.
    list = view(root, "list", {{"placement", "top"}, {"width", "100"}, {"height", "50"}, {"is-scrollable", "true"}});
    column = view(root, "column", {{"placement", "left"}, {"width", "22"}, {"height", "200"},
                                   {"scrolled-view", "^list"}},
                  "ui:view", false);
    CScrollerBar* bar = view<CScrollerBar>(
        column, "bar",
        {{"placement", "full"}, {"width", "full"}, {"height", "full"}, {"is-vertical", "true"},
         {"is-resizeable", "false"}, {"is-show-real-range", "false"}, {"is-snapshots-enabled", "true"},
         {"scroll-fps", "16"}, {"image-set", "/is"}, {"image-set-range", "VBar"}},
        "ui:scroller-bar");
    ASSERT_EQ(finish(column), "");
    ASSERT_EQ(finish(root), "");
    place(bar, 0.5, 0.25);
    // The switch is preceded by a layout each time, so that the list's own position is settled
    // before the bar takes it.
    ASSERT_EQ(relayout(root), "");
    // The switch stores the view's present position in the slot it leaves, 0, and applies the one
    // in slot 1. Nothing has been stored there yet, so the view gets offset 0 and ratio 1.
    EXPECT_EQ(call(bar, "switch-snapshot"), "");
    EXPECT_EQ(bar->getSnapshotIndex(), 1);
    EXPECT_DOUBLE_EQ(bar->getSnapshot(0).offset, 0.25);
    EXPECT_DOUBLE_EQ(bar->getSnapshot(0).ratio, 0.5);
    EXPECT_DOUBLE_EQ(listAttr("offset-y"), 0.0) << "the first switch shows everything";
    EXPECT_DOUBLE_EQ(listAttr("ratio-y"), 1.0);
    ASSERT_EQ(relayout(root), "");
    EXPECT_EQ(call(bar, "switch-snapshot"), "");
    EXPECT_EQ(bar->getSnapshotIndex(), 0);
    EXPECT_DOUBLE_EQ(listAttr("offset-y"), 0.25) << "the second goes back";
    EXPECT_DOUBLE_EQ(listAttr("ratio-y"), 0.5);

    // Disabled: nothing happens.
    CScrollerBar* plain = build("200");
    place(plain, 0.5, 0.25);
    EXPECT_EQ(call(plain, "switch-snapshot"), "");
    EXPECT_EQ(plain->getSnapshotIndex(), 0);
    EXPECT_DOUBLE_EQ(listAttr("offset-y"), 0.25);
}

// Calls the bar's mouse handlers directly. A press is placed by the coordinates in its parameters,
// but a drag follows the shared dragPosition, so the tests move the pointer there and pass fixed
// coordinates with the move.
class ScrollerMouse : public ScrollerTest {
protected:
    void SetUp() override
    {
        ScrollerTest::SetUp();
        bar = build("200");
        hid = bar->getMousePos();
        ASSERT_NE(hid, nullptr);
        // A known starting point for the pointer; only its changes matter to a drag.
        hid->dragPosition = zem::CHIDPoint{300, 300};
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test in the middle of a drag, so the drag is ended here. The
        // flag below is global and would otherwise reach the next test.
        if (bar)
            bar->getDrag().stopDrag();
        zem::ignoreNextMouseMove = false;
        ScrollerTest::TearDown();
    }
    // The column is 22 wide at the left edge of the root, so x = 11 is the middle of the bar and y
    // alone decides which part is hit.
    std::string press(double x, double y, bool right = false)
    {
        zem::CEventParams p = at(x, y);
        return zemtest::takeMessage(right ? bar->onMousePressR(&p) : bar->onMousePress(&p));
    }
    // Adds to the drag position, so the distances of several calls in one test add up.
    std::string moveBy(double dy)
    {
        hid->dragPosition.y += dy;
        zem::CEventParams p = at(11, 100);
        return zemtest::takeMessage(bar->onMouseMove(&p));
    }
    std::string release()
    {
        zem::CEventParams p = at(11, 100);
        return zemtest::takeMessage(bar->onMouseRelease(&p));
    }
    std::string wheel(double delta)
    {
        zem::CEventParams p = at(11, 100);
        p.param(zem::CString("delta")).setDouble(delta);
        return zemtest::takeMessage(bar->onMouseWheel(&p));
    }
    CScrollerBar* bar = nullptr;
    zem::CHIDInfo* hid = nullptr;
};

TEST_F(ScrollerMouse, ATrackPressPagesAndARightPressDoesNot)
{
    place(bar, 0.25, 0.5);  // thumb 100 .. 150
    // The right press comes first, while nothing has changed yet, so that an unchanged offset and
    // no dragged part are clear proof that it was ignored.
    EXPECT_EQ(press(11, 20, true), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.5);
    EXPECT_EQ(bar->getDragPart(), -1);
    // y = 20 lies above the thumb, so the page goes backwards. A page is as long as the visible
    // part, 0.25, and paging uses the same step and the same four skipped ticks as "scroll-start".
    EXPECT_EQ(press(11, 20), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.25) << "one page back at once";
    EXPECT_DOUBLE_EQ(bar->getScrollStep(), -0.25);
    EXPECT_EQ(bar->getTicksToSkip(), 4);
    EXPECT_EQ(release(), "");
    EXPECT_EQ(bar->getTicksToSkip(), 0) << "the release stops the paging";
    // y = 190 lies below the thumb, which is now at 50 to 100, so this page goes forwards.
    EXPECT_EQ(press(11, 190), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.5);
    EXPECT_EQ(release(), "");
}

TEST_F(ScrollerMouse, ABodyDragMovesTheOffsetByThePointerAndStopsAtTheEnds)
{
    place(bar, 0.25, 0.25);  // thumb 50 .. 100
    // y = 60 is inside the thumb, so the press starts a drag and does not page.
    EXPECT_EQ(press(11, 60), "");
    EXPECT_EQ(bar->getDragPart(), CScrollerBar::partBody);
    EXPECT_FALSE(bar->getDragHidesCursor());
    // 20 of the bar's 200 pixels are 0.1, which takes the offset from 0.25 to 0.35, in the bar and
    // in the list alike.
    EXPECT_EQ(moveBy(20), "");
    EXPECT_NEAR(bar->getOffset(), 0.35, 1e-12);
    EXPECT_NEAR(listAttr("offset-y"), 0.35, 1e-12);
    // Updates of the view and the wheel are ignored during the drag.
    EXPECT_EQ(call(bar, "update-scroller"), "");
    EXPECT_NEAR(bar->getOffset(), 0.35, 1e-12);
    EXPECT_EQ(wheel(1), "");
    EXPECT_NEAR(bar->getOffset(), 0.35, 1e-12);
    // Past the end: the thumb stops there, and moves again only once the
    // pointer is back where it hit the end.
    EXPECT_EQ(moveBy(200), "");
    EXPECT_NEAR(bar->getOffset(), 0.75, 1e-12);
    EXPECT_EQ(moveBy(-50), "");
    EXPECT_NEAR(bar->getOffset(), 0.75, 1e-12);
    EXPECT_EQ(moveBy(-60), "");
    EXPECT_NEAR(bar->getOffset(), 0.75, 1e-12);
    EXPECT_EQ(moveBy(-20), "");
    EXPECT_NEAR(bar->getOffset(), 0.65, 1e-12);
    EXPECT_EQ(release(), "");
    EXPECT_EQ(bar->getDragPart(), -1);
    EXPECT_FALSE(bar->getDrag().isActive);
}

TEST_F(ScrollerMouse, TheWheelScrollsATenthBackPerNotch)
{
    // A positive notch scrolls back and a negative one forward, 0.1 for each. Three notches go
    // from 0.4 to 0.7, and the last one would reach 0.8 but stops at the limit of 0.75.
    place(bar, 0.25, 0.5);
    EXPECT_EQ(wheel(1), "");
    EXPECT_NEAR(bar->getOffset(), 0.4, 1e-12);
    EXPECT_EQ(wheel(-3), "");
    EXPECT_NEAR(bar->getOffset(), 0.7, 1e-12);
    EXPECT_EQ(wheel(-1), "");
    EXPECT_NEAR(bar->getOffset(), 0.75, 1e-12);
}

TEST_F(ScrollerMouse, HoverFollowsThePointerAndTheExitClearsIt)
{
    place(bar, 0.25, 0.25);
    // y = 70 is on the thumb, which covers 50 to 100, while y = 150 is on the bare track, which
    // doesn't count as a part. No button is down, so the moves change the hover state and nothing
    // else.
    zem::CEventParams over = at(11, 70);
    EXPECT_EQ(zemtest::takeMessage(bar->onMouseMove(&over)), "");
    EXPECT_EQ(bar->getHoverPart(), CScrollerBar::partBody);
    zem::CEventParams off = at(11, 150);
    EXPECT_EQ(zemtest::takeMessage(bar->onMouseMove(&off)), "");
    EXPECT_EQ(bar->getHoverPart(), -1);
    // Back over the thumb first, so that the exit has a hover state to clear.
    EXPECT_EQ(zemtest::takeMessage(bar->onMouseMove(&over)), "");
    EXPECT_EQ(zemtest::takeMessage(bar->onMouseExit()), "");
    EXPECT_EQ(bar->getHoverPart(), -1);
}

}  // namespace

// ---- The two mirroring UI parameters --------------------------------------------------------

namespace {

// The bar with ".ui-param-offset" and ".ui-param-ratio" on two storing
// bridges (either left out on request), over a 200-pixel column.
class ScrollerParams : public ScrollerTest {
protected:
    void SetUp() override
    {
        ScrollerTest::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ui-param"});
        zemtest::registerTestClass("test:storing-bridge", zem::objectFactory<knobtest::StoringBridge>,
                                   zem::CObject::initClassInfo);
        // The names matter: together with the holder they form the paths "holder.params.offset"
        // and "holder.params.ratio" that buildWith() gives to the parameters.
        zem::CObject* params = zemtest::addInitialised(holder, "core:object", "params");
        offsetBridge = dynamic_cast<knobtest::StoringBridge*>(
            zemtest::addInitialised(params, "test:storing-bridge", "offset"));
        ratioBridge =
            dynamic_cast<knobtest::StoringBridge*>(zemtest::addInitialised(params, "test:storing-bridge", "ratio"));
        ASSERT_NE(offsetBridge, nullptr);
        ASSERT_NE(ratioBridge, nullptr);
        // One element each, which matches the "element" of 0 that the parameters are made with.
        offsetBridge->elements = ratioBridge->elements = 1;
    }
    CScrollerBar* buildWith(bool withOffset, bool withRatio)
    {
        root = openRoot({{"height", "300"}});
        list = view(root, "list", {{"placement", "top"}, {"width", "100"}, {"height", "50"}});
        column = view(root, "column", {{"placement", "left"}, {"width", "22"}, {"height", "200"},
                                       {"scrolled-view", "^list"}},
                      "ui:view", false);
        // The bar is left unfinished so that the parameters can become its children first.
        // Finishing then goes from the inside out: bar, column, root.
        auto* bar = view<CScrollerBar>(column, "bar",
                                       {{"placement", "full"}, {"width", "full"}, {"height", "full"},
                                        {"is-vertical", "true"}, {"is-resizeable", "false"},
                                        {"is-show-real-range", "false"}, {"is-snapshots-enabled", "false"},
                                        {"scroll-fps", "16"}, {"image-set", "/is"}, {"image-set-range", "VBar"},
                                        {"color", "Tint"}},
                                       "ui:scroller-bar", false);
        // The names become "ui-param-offset" and "ui-param-ratio". A parameter that isn't wanted
        // is not made at all, so the bar finds no child of that name.
        const std::pair<bool, const char*> params[] = {{withOffset, "offset"}, {withRatio, "ratio"}};
        for (const auto& p : params) {
            if (!p.first)
                continue;
            zem::CObject* made = nullptr;
            EXPECT_EQ(make(made, bar, "ui:ui-param", (std::string("ui-param-") + p.second).c_str(),
                           {{"bridge", std::string("holder.params.") + p.second},
                            {"element", "0"},
                            {"group-selector", ""},
                            {"shared-attribute", ""},
                            {"shared-attribute-value", ""}}),
                      "");
        }
        EXPECT_EQ(finish(bar), "");
        EXPECT_EQ(finish(column), "");
        EXPECT_EQ(finish(root), "");
        return bar;
    }
    // The bridge's value changed as a whole (a new binding, say): the
    // update that the bar reads both parameters on.
    static void wholeChange(knobtest::StoringBridge* bridge, double value)
    {
        // The value is stored before the event is sent, because the bar reads it while handling
        // the event. A count of 0 together with "is-replacing" marks a change of the whole
        // parameter.
        bridge->set(0, value);
        zem::CEventParams params;
        params.param("group").setInt(0);
        params.param("element-offset").setInt(0);
        params.param("element-count").setInt(0);
        params.param("is-replacing").setInt(1);
        ASSERT_EQ(zemtest::takeChain(bridge->sendEventWithParams("param-change", params, false)), "");
    }

    knobtest::StoringBridge* offsetBridge = nullptr;
    knobtest::StoringBridge* ratioBridge = nullptr;
};

}  // namespace

// The parameters' values reach the scrolled view when the bar finds it, and
// every change of the bar's own reaches the parameters. (The list here is
// not laid out as scrolled, so the bar reads it back as showing everything;
// only what is written is looked at.)
TEST_F(ScrollerParams, BothParametersFollowTheBarAndMoveTheView)
{
    // Both values are set before the bar exists, so that they can only arrive in the list by being
    // read when the bar finds its view.
    offsetBridge->set(0, 0.25);
    ratioBridge->set(0, 0.5);
    CScrollerBar* bar = buildWith(true, true);
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(listAttr("ratio-y"), 0.5, 1e-12);
    EXPECT_NEAR(listAttr("offset-y"), 0.25, 1e-12);

    // From here on the direction is reversed: the bar's setters have to write to the bridges.
    place(bar, 0.5, 0.1);
    EXPECT_NEAR(ratioBridge->get(0), 0.5, 1e-12);
    EXPECT_NEAR(offsetBridge->get(0), 0.1, 1e-12);
    // A zoom about the centre moves both numbers, and both parameters.
    ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.3, 0, true)), "");
    // The centre was 0.1 + 0.25 = 0.35, so at ratio 0.3 the offset becomes 0.2.
    EXPECT_NEAR(ratioBridge->get(0), 0.3, 1e-12);
    EXPECT_NEAR(offsetBridge->get(0), 0.2, 1e-12);
    EXPECT_NEAR(listAttr("offset-y"), 0.2, 1e-12);
    // A change the view is not told of (writeToView false) stays the bar's.
    offsetBridge->calls.clear();
    ASSERT_EQ(zemtest::takeChain(bar->setOffset(0.4, false, true)), "");
    // The recorded calls show that nothing was written, not even the old value again.
    EXPECT_TRUE(offsetBridge->calls.empty());
    EXPECT_NEAR(offsetBridge->get(0), 0.2, 1e-12);

    // A whole-parameter update moves the view to both values.
    wholeChange(ratioBridge, 0.25);
    EXPECT_NEAR(listAttr("ratio-y"), 0.25, 1e-12);
    // 0.6 fits below the limit of 1 - 0.25 = 0.75, so the ratio has to be changed before the
    // offset.
    wholeChange(offsetBridge, 0.6);
    EXPECT_NEAR(listAttr("offset-y"), 0.6, 1e-12);
    EXPECT_NEAR(listAttr("ratio-y"), 0.25, 1e-12);
    // An update of a run of elements is not a new value of the whole: ignored.
    offsetBridge->set(0, 0.05);
    // The bridge now holds 0.05, but the change is announced for one element, so the list has to
    // keep 0.6.
    offsetBridge->change(0);
    EXPECT_NEAR(listAttr("offset-y"), 0.6, 1e-12);
}

// With one of the two parameters missing the bar still scrolls the view, but
// neither writes nor reads the parameter it has.
TEST_F(ScrollerParams, AMissingParameterOnlyStopsTheReading)
{
    struct Case {
        bool withOffset;
        bool withRatio;
    };
    const Case cases[] = {{true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        // These values differ from the 0.5 that the bar is given below, so a write to either
        // bridge would show. The bridges outlive a case, which is why their recorded calls are
        // cleared too.
        offsetBridge->set(0, 0.3);
        ratioBridge->set(0, 0.4);
        offsetBridge->calls.clear();
        ratioBridge->calls.clear();
        CScrollerBar* bar = buildWith(c.withOffset, c.withRatio);
        ASSERT_NE(bar, nullptr);
        const std::string at = std::string(c.withOffset ? "offset" : "-") + "/" + (c.withRatio ? "ratio" : "-");
        // The default comes back, so the bar has not written to the list at all, even where one
        // parameter had a value to offer.
        EXPECT_EQ(listAttr("ratio-y"), -99.0) << at << ": nothing read at the start";
        // The ratio goes first again: at 0.5 it allows an offset of up to 0.5, which is just what
        // the next line asks for.
        ASSERT_EQ(zemtest::takeChain(bar->setRatio(0.5, 0, true)), "") << at;
        ASSERT_EQ(zemtest::takeChain(bar->setOffset(0.5, true, true)), "") << at;
        EXPECT_NEAR(listAttr("offset-y"), 0.5, 1e-12) << at;
        // The two only mirror together: the one present is not written.
        EXPECT_TRUE(offsetBridge->calls.empty()) << at;
        EXPECT_TRUE(ratioBridge->calls.empty()) << at;
        EXPECT_NEAR(offsetBridge->get(0), 0.3, 1e-12) << at;
        EXPECT_NEAR(ratioBridge->get(0), 0.4, 1e-12) << at;
        // Announces a whole change on the parameter that is present. In the last case neither is,
        // and the event has no parameter to reach. The list has to keep 0.5 for both numbers each
        // time.
        wholeChange(c.withOffset ? offsetBridge : ratioBridge, 0.1);
        EXPECT_NEAR(listAttr("offset-y"), 0.5, 1e-12) << at;
        EXPECT_NEAR(listAttr("ratio-y"), 0.5, 1e-12) << at;
        // The next case opens a root of its own; the pointer is cleared so that it doesn't keep
        // naming the released tree.
        root->release();
        root = nullptr;
    }
}
