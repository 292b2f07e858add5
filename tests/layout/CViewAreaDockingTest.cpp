/*
 * Checks where docked children land and how much of the parent each one leaves for the next. Every
 * test builds a small tree, runs a layout pass, which returns an empty string on success, and then
 * reads positions, regions and bands from the cells. Children are served in the order they were
 * added, so the order of the child() calls is part of each expected value. Cells follow a size
 * change at once, whereas the rectangles held in the handler's reports change only with the next
 * pass.
 */
#include "UI/Layout/CViewArea.h"

#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

using namespace zem;
using layouttest::cell;
using layouttest::Node;
using layouttest::ScaleScope;
using layouttest::Tree;

namespace {

TEST(CViewAreaDocking, ARightChildSitsAtTheRightAndNarrowsTheRegion)
{
    Tree tree(100, 50);
    Node& right = tree.child(*tree.root, placementRight, 10, 10);
    // Both outer borders count towards the space taken: 2 + 10 + 3 = 15, which leaves 85 for the
    // next child.
    right.area->setOuterBorderLeft(2);
    right.area->setOuterBorderRight(3);
    Node& next = tree.child(*tree.root, placementLeft, 5, 5);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(right, cellX), 87.0f);  // 0 + 2 + (100 - 15)
    EXPECT_EQ(cell(next, cellRegionX), 0.0f);
    EXPECT_EQ(cell(next, cellRegionWidth), 85.0f);
}

TEST(CViewAreaDocking, TwoLeftChildrenShareOneBand)
{
    Tree tree(100, 50);
    Node& first = tree.child(*tree.root, placementLeft, 20, 10);
    // The first child takes 1 + 20 + 2 = 23, so the second starts at 23 with 100 - 23 = 77 left.
    // The band stays at 100 for both, because it is the width their group started with.
    first.area->setOuterBorderLeft(1);
    first.area->setOuterBorderRight(2);
    Node& second = tree.child(*tree.root, placementLeft, 30, 10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(first, cellX), 1.0f);
    EXPECT_EQ(cell(second, cellRegionX), 23.0f);
    EXPECT_EQ(cell(second, cellX), 23.0f);
    EXPECT_EQ(cell(first, cellBandWidth), 100.0f);
    EXPECT_EQ(cell(second, cellBandWidth), 100.0f);
    EXPECT_EQ(cell(second, cellRegionWidth), 77.0f);
    // Left children are aligned vertically in the region: centred by default.
    EXPECT_EQ(cell(first, cellY), 20.0f);
}

TEST(CViewAreaDocking, ATopChildAfterALeftChildTakesWhatRemains)
{
    Tree tree(100, 50);
    tree.child(*tree.root, placementLeft, 30, 50);
    Node& top = tree.child(*tree.root, placementTop, 20, 10);
    top.area->setOuterBorderTop(4);
    // Aligned left so that x equals the region's start; centred, the child would sit at 30 + (70 -
    // 20) / 2 = 55.
    top.area->setAlignmentH(-1);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(top, cellRegionX), 30.0f);
    EXPECT_EQ(cell(top, cellRegionWidth), 70.0f);
    EXPECT_EQ(cell(top, cellX), 30.0f);
    EXPECT_EQ(cell(top, cellY), 4.0f);
    // A new group: its band is the region as the top child found it.
    EXPECT_EQ(cell(top, cellBandWidth), 70.0f);
}

TEST(CViewAreaDocking, ABottomChildSitsAtTheBottom)
{
    Tree tree(100, 50);
    Node& bottom = tree.child(*tree.root, placementBottom, 100, 12);
    bottom.area->setOuterBorderBottom(3);
    // The top child is there only to show the height left over: 50 - (12 + 3) = 35.
    Node& after = tree.child(*tree.root, placementTop, 10, 5);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(bottom, cellY), 35.0f);  // 0 + 0 + (50 - 15)
    EXPECT_EQ(cell(after, cellRegionHeight), 35.0f);
}

TEST(CViewAreaDocking, AFullChildIsAlignedInTheWholeFreeRegion)
{
    // The free space is 100 - 33 = 67 by 50 - 21 = 29. Centring halves it to 33.5 and 14.5, which
    // round up to 34 and 15; the odd sizes are needed to show the rounding.
    const struct {
        int alignH, alignV;
        float x, y;
    } cases[] = {{0, 0, 34, 15}, {-1, -1, 0, 0}, {1, 1, 67, 29}, {-1, 1, 0, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignH << " " << c.alignV);
        Tree tree(100, 50);
        Node& full = tree.child(*tree.root, placementFull, 33, 21);
        full.area->setAlignmentH(c.alignH);
        full.area->setAlignmentV(c.alignV);
        Node& after = tree.child(*tree.root, placementLeft, 5, 5);
        ASSERT_EQ(tree.pass(), "");
        EXPECT_EQ(cell(full, cellX), c.x);
        EXPECT_EQ(cell(full, cellY), c.y);
        EXPECT_EQ(cell(after, cellRegionWidth), 100.0f);  // not consumed
    }
}

TEST(CViewAreaDocking, AFullChildsBandPassesToTheGroupItInterrupts)
{
    Tree tree(100, 50);
    // The left child leaves 80, which becomes the full child's band. The next left child takes
    // over that 80 instead of the 100 its group began with, and uses 20 of it, so the top child
    // opens a new group with 60.
    tree.child(*tree.root, placementLeft, 20, 10);
    Node& full = tree.child(*tree.root, placementFull, 10, 10);
    Node& joined = tree.child(*tree.root, placementLeft, 20, 10);
    Node& newGroup = tree.child(*tree.root, placementTop, 20, 10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(full, cellBandWidth), 80.0f);
    EXPECT_EQ(cell(joined, cellBandWidth), 80.0f);
    EXPECT_EQ(cell(newGroup, cellBandWidth), 60.0f);
}

TEST(CViewAreaDocking, ChildrenWithoutPlacementOrHiddenKeepTheirPositions)
{
    Tree tree(100, 50);
    Node& first = tree.child(*tree.root, placementLeft, 40, 10);
    Node& second = tree.child(*tree.root, placementLeft, 20, 10);
    // Added without a placement, so the flow passes over it: it stays at 0 although 60 of the
    // width are already used.
    Node& unplaced = tree.add(tree.root);
    unplaced.area->setWidthValue(10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(unplaced, cellX), 0.0f);
    EXPECT_EQ(cell(second, cellX), 40.0f);

    // Both changes go into one pass. The second child loses its placement while the first leaves
    // the flow, and neither may be moved back to a default position.
    second.area->setPlacement(placementNone);
    first.area->setVisible(false);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(second, cellX), 40.0f);
    EXPECT_EQ(cell(first, cellX), 0.0f);
    // Its old programs are gone: a change of the sibling no longer moves it.
    first.area->setVisible(true);
    first.area->setWidthValue(50);
    EXPECT_EQ(cell(second, cellX), 40.0f);
}

TEST(CViewAreaDocking, HidingAChildLetsTheNextTakeItsPlace)
{
    Tree tree(100, 50);
    Node& first = tree.child(*tree.root, placementLeft, 40, 10);
    Node& second = tree.child(*tree.root, placementLeft, 20, 10);
    ASSERT_EQ(tree.pass(), "");
    first.area->setVisible(false);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(second, cellX), 0.0f);
    // Only the second child is still counted in the flow, and the hidden one is told of its
    // disappearance by an empty rectangle.
    EXPECT_EQ(cell(*tree.root, cellFlowCount), 1.0f);
    ASSERT_FALSE(first.handler.reports.empty());
    EXPECT_TRUE(first.handler.reports.back().total.isEmpty());
}

TEST(CViewAreaDocking, ASizeChangeMovesItsDependantsWithoutARearrangement)
{
    Tree tree(200, 50);
    Node& first = tree.child(*tree.root, placementLeft, 40, 10);
    Node& second = tree.child(*tree.root, placementLeft, 20, 10);
    Node& right = tree.child(*tree.root, placementRight, 20, 10);
    ASSERT_EQ(tree.pass(), "");
    const size_t rightReports = right.handler.reports.size();
    first.area->setWidthValue(70);
    // No area waits for a rearrangement: the new width reached the second child's position through
    // the cells, before any pass. The two areas whose cells changed are only queued to be read
    // back.
    EXPECT_EQ(tree.network().getPendingAreas(), nullptr);
    EXPECT_EQ(cell(second, cellX), 70.0f);
    EXPECT_EQ(cell(right, cellX), 180.0f);  // the right child stays where it is
    const CViewAreaList* readBack = tree.network().getReadBackAreas();
    ASSERT_NE(readBack, nullptr);
    EXPECT_TRUE(readBack->contains(first.area));
    EXPECT_TRUE(readBack->contains(second.area));
    ASSERT_EQ(tree.pass(), "");
    EXPECT_DOUBLE_EQ(second.handler.reports.back().total.x, 70.0);
    EXPECT_DOUBLE_EQ(first.handler.reports.back().total.width, 70.0);
    EXPECT_EQ(right.handler.reports.size(), rightReports);  // its rectangle did not change
}

TEST(CViewAreaDocking, InnerBordersShrinkTheRegionOfTheChildren)
{
    Tree tree(100, 50);
    // The box is centred vertically at (50 - 40) / 2 = 5. Its children then get x 0 + 3, y 5 + 4 =
    // 9, width 60 - 3 - 5 = 52 and height 40 - 4 - 6 = 30.
    Node& box = tree.child(*tree.root, placementLeft, 60, 40);
    box.area->setInnerBorderLeft(3);
    box.area->setInnerBorderTop(4);
    box.area->setInnerBorderRight(5);
    box.area->setInnerBorderBottom(6);
    Node& inner = tree.child(box, placementTop, 10, 10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(box, cellY), 5.0f);
    EXPECT_EQ(cell(inner, cellRegionX), 3.0f);
    EXPECT_EQ(cell(inner, cellRegionY), 9.0f);
    EXPECT_EQ(cell(inner, cellRegionWidth), 52.0f);
    EXPECT_EQ(cell(inner, cellRegionHeight), 30.0f);
}

// Off the unit scale the region origins are rounded; an overlay child, placed
// unrounded, shows it.
TEST(CViewAreaDocking, RegionOriginsAreRoundedOnlyOffTheUnitScale)
{
    // Scales of 0.9 and 1.1 still count as the unit scale, while 0.8 and 1.25 do not. There the
    // box itself stays at 0.3, but the origin it hands to its child is rounded to 0.
    const struct {
        double scale;
        float x;
    } cases[] = {{1.0, 0.3f}, {0.9, 0.3f}, {1.1, 0.3f}, {1.25, 0.0f}, {0.8, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ScaleScope scale(c.scale);
        Tree tree(100, 50);
        Node& box = tree.child(*tree.root, placementOverlay, 50, 20);
        box.area->setOuterBorderLeft(0.3);
        Node& inner = tree.child(box, placementOverlay, 10, 10);
        ASSERT_EQ(tree.pass(), "");
        EXPECT_FLOAT_EQ(cell(box, cellX), 0.3f);
        EXPECT_FLOAT_EQ(cell(inner, cellX), c.x);
    }
}

}  // namespace
