/*
 * Checks what a layout pass tells the views: which rectangles a handler receives, when it receives
 * none, and how the pass ends. A pass reads changed areas back from the cells, works out the total
 * rectangle and the part left by the clips of its ancestors, and calls the handler if either
 * differs or a report was requested. Areas reported without error are queued for repaint. Compact
 * size requests come after the reports and can start another round. The first tests cover the
 * rectangle helpers that this rests on, the last ones cover errors, endless changes and areas
 * destroyed on the way.
 */
#include "UI/Layout/CViewArea.h"

#include "LayoutTestSupport.h"
#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace zem;
using layouttest::cell;
using layouttest::Node;
using layouttest::Report;
using layouttest::Tree;

namespace {

void expectRect(const LayoutRect& r, double x, double y, double w, double h)
{
    EXPECT_DOUBLE_EQ(r.x, x);
    EXPECT_DOUBLE_EQ(r.y, y);
    EXPECT_DOUBLE_EQ(r.width, w);
    EXPECT_DOUBLE_EQ(r.height, h);
}

TEST(LayoutRect, IntersectionKeepsThePartInside)
{
    // In the first case r spans 10 to 60 both ways and s ends at 40 and 30, which leaves 30 x 20.
    // In the third the origin is pulled back to the edge of s at 100 and only the width becomes 0;
    // the height stays at 50.
    const struct {
        LayoutRect r, s, expected;
    } cases[] = {
        {{10, 10, 50, 50}, {0, 0, 40, 30}, {10, 10, 30, 20}},
        {{-5, -5, 20, 20}, {0, 0, 100, 100}, {0, 0, 15, 15}},
        {{200, 10, 50, 50}, {0, 0, 100, 100}, {100, 10, 0, 50}},   // wholly right of s
        {{10, 10, 0, 50}, {0, 0, 5, 5}, {10, 10, 0, 50}},          // an empty r stays
        {{10, 10, 20, 20}, {0, 0, 0.000001, 100}, {0, 0, 0, 0}},   // an empty s empties r
    };
    for (const auto& c : cases) {
        LayoutRect r = c.r;
        intersectRect(r, c.s);
        expectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    }
    // The limit itself is not empty: a side must be below 0.00001.
    EXPECT_TRUE((LayoutRect{0, 0, 0.000009, 5}).isEmpty());
    EXPECT_FALSE((LayoutRect{0, 0, 0.00001, 5}).isEmpty());
}

TEST(LayoutRect, DifferenceAndText)
{
    EXPECT_FALSE(rectsDiffer({1, 2, 3, 4}, {1, 2, 3, 4}));
    // The comparison has no tolerance, and NaN differs from every number, so even the smallest
    // change counts as a difference.
    EXPECT_TRUE(rectsDiffer({1, 2, 3, 4}, {1, 2, 3, 4.000000001}));
    EXPECT_TRUE(rectsDiffer({1, 2, 3, 4}, {1, 2, 3, std::numeric_limits<double>::quiet_NaN()}));
    // 30.125 is an exact tie in binary, so this also fixes that ties are rounded away from zero,
    // to 30.13.
    EXPECT_EQ(zemtest::str(rectToString({10, -2.5, 30.125, 0})), "(10.00 -2.50; 30.13 x 0.00)");
}

TEST(CViewAreaReport, AMovedAreaIsReportedAndQueuedForRepaint)
{
    Tree tree(200, 100);
    // The child is centred vertically at (100 - 10) / 2 = 45 and lies wholly inside the root, so
    // both rectangles are equal.
    Node& child = tree.child(*tree.root, placementLeft, 20, 10);
    child.area->setOuterBorderLeft(5);
    ASSERT_EQ(tree.pass(), "");
    ASSERT_EQ(child.handler.reports.size(), 1u);
    expectRect(child.handler.reports[0].total, 5, 45, 20, 10);
    expectRect(child.handler.reports[0].clip, 5, 45, 20, 10);
    expectRect(child.area->getTotalRect(), 5, 45, 20, 10);
    ASSERT_NE(tree.network().getDirtyAreas(), nullptr);
    EXPECT_TRUE(tree.network().getDirtyAreas()->contains(child.area));
    EXPECT_FALSE(child.area->getNeedsReadBack());

    // Unchanged and not forced: nothing.
    delete tree.network().takeDirtyAreas();
    child.area->setSpreadLeft(0);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(child.handler.reports.size(), 1u);
    EXPECT_EQ(tree.network().getDirtyAreas(), nullptr);

    // A forced report: exactly one, with the same rectangles.
    child.area->requestReport();
    ASSERT_EQ(tree.pass(), "");
    ASSERT_EQ(child.handler.reports.size(), 2u);
    expectRect(child.handler.reports[1].total, 5, 45, 20, 10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(child.handler.reports.size(), 2u);
}

TEST(CViewAreaReport, AScrollableAreaReportsItsScrolledContent)
{
    Tree tree(400, 300);
    Node& s = tree.child(*tree.root, placementOverlay, 200, 100, true);
    // The bar's strip leaves 200 - 10 = 190 to look through. A ratio of 0.5 makes the content 190
    // / 0.5 = 380 wide, and an offset of 0.25 moves it by 0.25 * 380 = 95 to the left.
    s.area->setScrollerWidth(10);
    s.area->setRatioX(0.5);
    s.area->setOffsetX(0.25);
    ASSERT_EQ(tree.pass(), "");
    const Report& r = s.handler.reports.back();
    expectRect(r.clip, 0, 0, 190, 100);
    expectRect(r.total, -95, 0, 380, 100);
    // Its children are placed in the content.
    Node& inner = tree.child(s, placementOverlay, 10, 10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(inner, cellX), -95.0f);
    EXPECT_EQ(cell(inner, cellBandWidth), 380.0f);
    // The offset reaches the children through the cells, without a pass: -0.5 * 380 = -190.
    s.area->setOffsetX(0.5);
    EXPECT_EQ(cell(inner, cellX), -190.0f);
}

TEST(CViewAreaReport, TheSpreadWidensBothRectanglesUnlessEmpty)
{
    Tree tree(200, 100);
    Node& child = tree.child(*tree.root, placementOverlay, 20, 10);
    child.area->setOuterBorderLeft(10);
    child.area->setOuterBorderTop(10);
    // The spread moves the corner out to 10 - 1 and 10 - 2 and makes the size 20 + 1 + 3 = 24 by
    // 10 + 2 + 4 = 16.
    child.area->setSpreadLeft(1);
    child.area->setSpreadTop(2);
    child.area->setSpreadRight(3);
    child.area->setSpreadBottom(4);
    // With no width there is nothing to widen. If the spread were added, this area would become a
    // visible strip 10 wide.
    Node& thin = tree.child(*tree.root, placementOverlay, 0, 10);
    thin.area->setOuterBorderLeft(50);
    thin.area->setSpreadLeft(5);
    thin.area->setSpreadRight(5);
    ASSERT_EQ(tree.pass(), "");
    expectRect(child.handler.reports.back().total, 9, 8, 24, 16);
    expectRect(child.handler.reports.back().clip, 9, 8, 24, 16);
    expectRect(thin.handler.reports.back().total, 50, 0, 0, 10);
    expectRect(thin.handler.reports.back().clip, 50, 0, 0, 10);
}

TEST(CViewAreaReport, AreasAreClippedByTheirAncestors)
{
    Tree tree(150, 100);
    Node& box = tree.child(*tree.root, placementOverlay, 100, 50);
    // The box spans x 20 to 120, and 25 to 115 inside its inner border. The children that are 200
    // wide are aligned left, so they start at 25 and stick out at the right only.
    box.area->setOuterBorderLeft(20);
    box.area->setInnerBorderLeft(5);
    box.area->setInnerBorderTop(5);
    box.area->setInnerBorderRight(5);
    box.area->setInnerBorderBottom(5);
    Node& wide = tree.child(box, placementTop, 200, 10);
    wide.area->setAlignmentH(-1);
    Node& overlay = tree.child(box, placementOverlay, 200, 10);
    Node& unclipped = tree.child(box, placementTop, 200, 10);
    unclipped.area->setAlignmentH(-1);
    unclipped.area->setUnclipLevel(1);
    Node& windowOnly = tree.child(box, placementTop, 200, 10);
    windowOnly.area->setAlignmentH(-1);
    windowOnly.area->setUnclipLevel(-1);
    ASSERT_EQ(tree.pass(), "");
    // Inside the box's inner border: x 25 to 115.
    expectRect(wide.handler.reports.back().total, 25, 5, 200, 10);
    expectRect(wide.handler.reports.back().clip, 25, 5, 90, 10);
    // An overlay may cover the inner border.
    expectRect(overlay.handler.reports.back().clip, 20, 0, 100, 10);
    // Level 1 escapes the box, not the root (150 wide).
    expectRect(unclipped.handler.reports.back().clip, 25, 15, 125, 10);
    // Level -1: only the window clips.
    expectRect(windowOnly.handler.reports.back().clip, 25, 25, 125, 10);
}

// A clip follows the ancestors' clips even when the area's own cells stay:
// an area inside a parent that grows or shrinks around it is read again.
TEST(CViewAreaReport, ClipsFollowAnAncestorThatChangesAroundThem)
{
    // Three overlays inside each other, all starting at x 0 but for the innermost, which spans 70
    // to 90. Only the holder's width changes below, so the innermost area keeps its cells while
    // its visible part goes from 0 to 20, to 10 and back to 0.
    Tree tree(300, 200);
    Node& holder = tree.child(*tree.root, placementOverlay, 60, 50);
    Node& box = tree.child(holder, placementOverlay, 100, 50);
    Node& inner = tree.child(box, placementOverlay, 20, 10);
    inner.area->setOuterBorderLeft(70);
    ASSERT_EQ(tree.pass(), "");
    expectRect(box.handler.reports.back().clip, 0, 0, 60, 50);
    EXPECT_DOUBLE_EQ(inner.handler.reports.back().clip.width, 0.0);
    const struct {
        double holderWidth;
        double boxClip;
        double innerClip;
    } steps[] = {{100, 100, 20}, {80, 80, 10}, {60, 60, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.holderWidth);
        holder.area->setWidthValue(s.holderWidth);
        ASSERT_EQ(tree.pass(), "");
        EXPECT_DOUBLE_EQ(box.area->getClipRect().width, s.boxClip);
        EXPECT_DOUBLE_EQ(inner.area->getClipRect().width, s.innerClip);
        EXPECT_DOUBLE_EQ(inner.handler.reports.back().clip.width, s.innerClip);
        // The total rectangle must stay the same in every step; only the clip may follow the
        // holder.
        expectRect(inner.area->getTotalRect(), 70, 0, 20, 10);
    }
}

TEST(CViewAreaReport, AnInvisibleAreaReportsZeroRectanglesEveryTime)
{
    Tree tree(200, 100);
    Node& box = tree.child(*tree.root, placementLeft, 50, 50);
    Node& child = tree.child(box, placementLeft, 20, 10);
    ASSERT_EQ(tree.pass(), "");
    const LayoutRect clipBefore = child.area->getClipRect();
    // Only the box is hidden. The child keeps its own flag but is invisible through its parent,
    // and must be reported as empty too.
    box.area->setVisible(false);
    ASSERT_EQ(tree.pass(), "");
    for (const Node* n : {&box, &child}) {
        const Report& r = n->handler.reports.back();
        EXPECT_TRUE(r.total.isEmpty());
        EXPECT_TRUE(r.clip.isEmpty());
        expectRect(n->area->getTotalRect(), 0, 0, 0, 0);
    }
    // The clip rectangle keeps its last value; each read-back reports again.
    expectRect(child.area->getClipRect(), clipBefore.x, clipBefore.y, clipBefore.width, clipBefore.height);
    const size_t before = child.handler.reports.size();
    // The rectangles are the same as in the last report, and still the handler is called once
    // more.
    child.area->requestReport();
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(child.handler.reports.size(), before + 1);
    // An unclip level lets an area escape the clips of its ancestors, but it must not make a
    // hidden area visible again.
    for (int level : {0, 1, 3}) {  // at any unclip level
        child.area->setUnclipLevel(level);
        ASSERT_EQ(tree.pass(), "");
        EXPECT_TRUE(child.handler.reports.back().clip.isEmpty()) << level;
    }
}

TEST(CViewAreaReport, TheDebugLineShowsBothRectangles)
{
    zemtest::CLineRecorder log;
    Tree tree(200, 100);
    Node& box = tree.child(*tree.root, placementOverlay, 40, 30);
    box.area->setOuterBorderLeft(10);
    box.area->setOuterBorderTop(20);
    box.handler.isDebug = true;
    box.handler.debugName = "main.box";
    // Wider than the root, so its clip is written out. The box above lies wholly inside, and for
    // it the line says "no" instead of repeating the rectangle.
    Node& clipped = tree.child(*tree.root, placementOverlay, 300, 10);
    clipped.handler.isDebug = true;
    clipped.handler.debugName = "main.wide";
    // Reported like the others but without the debug flag, so it must add no line; the comparison
    // covers the complete list.
    Node& quiet = tree.child(*tree.root, placementOverlay, 5, 5);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(quiet.handler.reports.size(), 1u);
    const std::vector<std::string> lines = log.taken();
    const std::vector<std::string> expected = {
        "handleViewAreaUpdate \"main.box\" Total=(10.00 20.00; 40.00 x 30.00) Clip=no",
        "handleViewAreaUpdate \"main.wide\" Total=(0.00 0.00; 300.00 x 10.00) Clip=(0.00 0.00; 200.00 x 10.00)",
    };
    EXPECT_EQ(lines, expected);
}

// Reports go out in the order of the children, so the first one is done, the failing one ends the
// pass with its error, and the last one is never reached.
TEST(CViewAreaPass, AReportErrorStopsThePass)
{
    Tree tree(200, 100);
    Node& first = tree.child(*tree.root, placementLeft, 20, 10);
    Node& failing = tree.child(*tree.root, placementLeft, 20, 10);
    Node& after = tree.child(*tree.root, placementLeft, 20, 10);
    failing.handler.failReport = true;
    const std::string err = tree.pass();
    EXPECT_NE(err.find("Report refused."), std::string::npos) << err;
    EXPECT_NE(err.find("CViewArea"), std::string::npos) << err;
    EXPECT_EQ(first.handler.reports.size(), 1u);
    EXPECT_EQ(failing.handler.reports.size(), 1u);
    EXPECT_TRUE(after.handler.reports.empty());
    // The failed report keeps its rectangles but is not queued for repaint.
    expectRect(failing.area->getTotalRect(), 20, 45, 20, 10);
    // The list exists because the first child was reported without error and queued. The failing
    // area also stays marked for reading back, so its failure is not taken as done.
    EXPECT_FALSE(tree.network().getDirtyAreas()->contains(failing.area));
    EXPECT_TRUE(failing.area->getNeedsReadBack());
}

TEST(CViewAreaPass, CompactSizeRequestsRunAfterTheReportsAndRepeatThePass)
{
    Tree tree(200, 100);
    Node& text = tree.add(tree.root);
    text.area->setPlacement(placementLeft);
    text.area->setWidthCompact();
    text.area->setHeightValue(10);
    ASSERT_EQ(tree.pass(), "");
    // Compact mode alone does not ask the view for its size; only a request does.
    ASSERT_EQ(text.handler.compactCalls, 0);
    // The new width is set after this round's reports have gone out. That the last report already
    // shows 64 means the same pass went round again.
    text.handler.onCompact = [&] { text.area->setCompactWidth(64); };
    text.area->requestCompactSize();
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(text.handler.compactCalls, 1);
    EXPECT_DOUBLE_EQ(text.handler.reports.back().total.width, 64.0);

    text.handler.failCompact = true;
    text.area->requestCompactSize();
    const std::string err = tree.pass();
    EXPECT_NE(err.find("Compact size refused."), std::string::npos) << err;
}

// A view that answers every report with a new size would keep the pass going
// for ever: it stops after a bounded number of rounds with one log line.
TEST(CViewAreaPass, ThePassStopsWhenViewsKeepChangingTheirSizes)
{
    // The text contains the number of rounds, so it has to change together with
    // kLayoutPassMaxRounds.
    const char* kLine = "Layout pass stopped after 100 rounds: views keep changing their sizes";
    {
        zemtest::CLineRecorder log;
        Tree tree(200, 100);
        Node& growing = tree.child(*tree.root, placementLeft, 20, 10);
        double width = 20;
        // Every report makes the area one wider, which calls for another report, so the number of
        // reports equals the number of rounds. Stopping is not an error: the pass still returns an
        // empty string.
        growing.handler.onReport = [&] { growing.area->setWidthValue(++width); };
        EXPECT_EQ(tree.pass(), "");
        EXPECT_EQ(growing.handler.reports.size(), size_t(kLayoutPassMaxRounds));
        const std::vector<std::string> lines = log.taken();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kLine), 1);
    }
    {
        // A recorder for each block, so that each endless case is shown to log its own single
        // line.
        zemtest::CLineRecorder log;
        Tree tree(200, 100);
        Node& asking = tree.child(*tree.root, placementLeft, 20, 10);
        // Here the loop runs through the compact size requests: the answer to one request makes
        // the next, without any rectangle changing.
        asking.handler.onCompact = [&] { asking.area->requestCompactSize(); };
        asking.area->requestCompactSize();
        EXPECT_EQ(tree.pass(), "");
        EXPECT_EQ(asking.handler.compactCalls, kLayoutPassMaxRounds);
        const std::vector<std::string> lines = log.taken();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kLine), 1);
    }
}

TEST(CViewAreaPass, AnAreaDestroyedDuringThePassIsSkipped)
{
    Tree tree(200, 100);
    Node& first = tree.child(*tree.root, placementLeft, 20, 10);
    Node* second = &tree.child(*tree.root, placementLeft, 20, 10);
    // When the first child is reported, the second is still waiting in the same pass. It is
    // destroyed there, and the pass must go on without touching it.
    first.handler.onReport = [&] {
        // The handler may be called again, and the pointer is cleared so that the node is
        // destroyed only once.
        if (second) {
            tree.destroy(*second);
            second = nullptr;
        }
    };
    EXPECT_EQ(tree.pass(), "");
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(tree.root->area->getChildCount(), 1);
}

}  // namespace
