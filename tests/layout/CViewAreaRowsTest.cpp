/*
 * Builds small trees of layout areas and checks how inline children are gathered into rows and
 * where those rows put them. A test makes a Flow, changes areas through their setters and runs
 * tree.pass(), which yields an empty string when it succeeds. It then reads positions from layout
 * cells and row data from getRow(). One test skips the pass after a change to show that the
 * network moves the neighbours by itself.
 */
#include "UI/Layout/CViewArea.h"

#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zem;
using layouttest::cell;
using layouttest::Node;
using layouttest::Tree;

namespace {

// Inline children of the given widths (all 10 high) in a box of 100 by 100.
struct Flow {
    // The children are added in the order of widths, so kids[i] is child i of the box until a test
    // adds more. With both alignments left at -1 the rows start at the top left corner.
    explicit Flow(std::vector<double> widths, int alignH = -1, int alignV = -1) : tree(100, 100)
    {
        box = &tree.child(*tree.root, placementFull, 100, 100);
        box->area->setInlineAlignH(alignH);
        box->area->setInlineAlignV(alignV);
        for (double w : widths)
            kids.push_back(&tree.child(*box, placementInline, w, 10));
    }
    Tree tree;
    Node* box;
    std::vector<Node*> kids;
};

TEST(CViewAreaRows, ARowIsAlignedAlongItsAxis)
{
    // The row is 10 + 20 + 30 = 60 long in a box of 100, which leaves 40. Alignment -1 puts none
    // of that in front, 0 puts half (20) and 1 puts it all.
    const struct {
        int align;
        float x[3];
    } cases[] = {{-1, {0, 10, 30}}, {0, {20, 30, 50}}, {1, {40, 50, 70}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        Flow f({10, 20, 30}, c.align);
        ASSERT_EQ(f.tree.pass(), "");
        // An assertion, not an expectation: getRow(0) below needs the row to exist.
        ASSERT_EQ(f.box->area->getRowCount(), 1);
        EXPECT_EQ(*f.box->area->getRow(0).lengthValue, 60.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cell(*f.kids[i], cellX), c.x[i]) << i;
    }
}

TEST(CViewAreaRows, TheLengthCountsTheOuterBorders)
{
    // The row takes 2 + 10 + 3 + 20 = 35. cellX is the edge inside the outer border, hence 2 for
    // the first child and 2 + 10 + 3 = 15 for the second.
    Flow f({10, 20});
    f.kids[0]->area->setOuterBorderLeft(2);
    f.kids[0]->area->setOuterBorderRight(3);
    ASSERT_EQ(f.tree.pass(), "");
    EXPECT_EQ(*f.box->area->getRow(0).lengthValue, 35.0f);
    EXPECT_EQ(cell(*f.kids[0], cellX), 2.0f);
    EXPECT_EQ(cell(*f.kids[1], cellX), 15.0f);
}

TEST(CViewAreaRows, ChildrenAreAlignedAcrossTheirRow)
{
    // The first child makes the row 1 + 20 + 2 = 23 thick. The second is 5 high, so 18 is left to
    // share out: 0, 9 or 18 above it.
    const struct {
        int alignV;
        float y;
    } cases[] = {{-1, 0}, {0, 9}, {1, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignV);
        Flow f({10, 10});
        f.kids[0]->area->setHeightValue(20);
        f.kids[0]->area->setOuterBorderTop(1);
        f.kids[0]->area->setOuterBorderBottom(2);
        f.kids[1]->area->setHeightValue(5);
        f.kids[1]->area->setAlignmentV(c.alignV);
        ASSERT_EQ(f.tree.pass(), "");
        EXPECT_EQ(*f.box->area->getRow(0).thicknessValue, 23.0f);  // the tallest with its borders
        EXPECT_EQ(cell(*f.kids[0], cellY), 1.0f);
        EXPECT_EQ(cell(*f.kids[1], cellY), c.y);
    }
}

TEST(CViewAreaRows, TheStackOfRowsIsAlignedAcrossTheRows)
{
    // Rows of 15 and 25 make a stack of 40 in a height of 100. The 60 left over goes below, half
    // above or wholly above, and the second row always follows 15 after the first.
    const struct {
        int alignV;
        float first, second;
    } cases[] = {{-1, 0, 15}, {0, 30, 45}, {1, 60, 75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignV);
        Flow f({10, 10}, -1, c.alignV);
        f.kids[0]->area->setHeightValue(15);
        f.kids[1]->area->setHeightValue(25);
        f.kids[1]->area->setNewInlineRow(true);
        ASSERT_EQ(f.tree.pass(), "");
        ASSERT_EQ(f.box->area->getRowCount(), 2);
        EXPECT_EQ(cell(*f.kids[0], cellY), c.first);
        EXPECT_EQ(cell(*f.kids[1], cellY), c.second);
        EXPECT_EQ(cell(*f.kids[1], cellX), 0.0f);
    }
}

TEST(CViewAreaRows, AHiddenChildStillStartsANewRow)
{
    // first and last are child indices. The hidden child 1 belongs to neither row, yet its flag
    // still splits the flow, so row 0 ends at 0 and row 1 begins at 2.
    Flow f({10, 20, 30});
    f.kids[1]->area->setNewInlineRow(true);
    f.kids[1]->area->setVisible(false);
    ASSERT_EQ(f.tree.pass(), "");
    ASSERT_EQ(f.box->area->getRowCount(), 2);
    EXPECT_EQ(f.box->area->getRow(0).last, 0);
    EXPECT_EQ(f.box->area->getRow(1).first, 2);
    EXPECT_EQ(cell(*f.kids[2], cellX), 0.0f);
    EXPECT_EQ(cell(*f.kids[2], cellY), 10.0f);
    // A new-row flag on a child of another placement breaks nothing.
    f.kids[1]->area->setPlacement(placementOverlay);
    ASSERT_EQ(f.tree.pass(), "");
    EXPECT_EQ(f.box->area->getRowCount(), 1);
    EXPECT_EQ(cell(*f.kids[2], cellX), 10.0f);
}

TEST(CViewAreaRows, HidingAChildClosesTheGap)
{
    Flow f({10, 20, 30});
    ASSERT_EQ(f.tree.pass(), "");
    EXPECT_EQ(cell(*f.kids[2], cellX), 30.0f);
    f.kids[1]->area->setVisible(false);
    ASSERT_EQ(f.tree.pass(), "");
    EXPECT_EQ(cell(*f.kids[2], cellX), 10.0f);
    EXPECT_EQ(*f.box->area->getRow(0).lengthValue, 40.0f);
}

// There is no second pass after the new width: the cells are read at once and no area is pending,
// so the row need not be rebuilt.
TEST(CViewAreaRows, AWidthChangeMovesTheRestOfTheRowThroughTheNetwork)
{
    Flow f({10, 20, 30}, 0);
    ASSERT_EQ(f.tree.pass(), "");
    f.kids[0]->area->setWidthValue(30);
    EXPECT_EQ(f.tree.network().getPendingAreas(), nullptr);
    EXPECT_EQ(cell(*f.kids[0], cellX), 10.0f);  // (100 - 80) / 2
    EXPECT_EQ(cell(*f.kids[1], cellX), 40.0f);
    EXPECT_EQ(cell(*f.kids[2], cellX), 60.0f);
}

TEST(CViewAreaRows, AVerticalFlowStacksColumns)
{
    // In a vertical flow the second alignment acts along a column and the first places the stack
    // of columns.
    Flow f({10, 20, 30}, -1, 0);
    f.box->area->setInlineVertical(true);
    f.kids[2]->area->setNewInlineRow(true);
    ASSERT_EQ(f.tree.pass(), "");
    ASSERT_EQ(f.box->area->getRowCount(), 2);
    // Column one: 10 and 20 wide, 10 high each, centred along y: (100 - 20) / 2.
    EXPECT_EQ(*f.box->area->getRow(0).lengthValue, 20.0f);
    EXPECT_EQ(*f.box->area->getRow(0).thicknessValue, 20.0f);
    EXPECT_EQ(cell(*f.kids[0], cellY), 40.0f);
    EXPECT_EQ(cell(*f.kids[1], cellY), 50.0f);
    EXPECT_EQ(cell(*f.kids[0], cellX), 5.0f);  // centred across its 20-wide column
    EXPECT_EQ(cell(*f.kids[1], cellX), 0.0f);
    // Column two starts after the first, at x 20.
    EXPECT_EQ(cell(*f.kids[2], cellX), 20.0f);
    // Columns are centred separately: this one is 10 long, so (100 - 10) / 2 = 45.
    EXPECT_EQ(cell(*f.kids[2], cellY), 45.0f);
}

// The docked child is added last but still takes its 30 first, so the inline children begin at 30
// in a band of 70.
TEST(CViewAreaRows, RowsFillTheRegionTheDockedChildrenLeave)
{
    Flow f({10, 20});
    Node& left = f.tree.child(*f.box, placementLeft, 30, 100);
    ASSERT_EQ(f.tree.pass(), "");
    EXPECT_EQ(cell(left, cellX), 0.0f);
    EXPECT_EQ(cell(*f.kids[0], cellX), 30.0f);
    EXPECT_EQ(cell(*f.kids[1], cellX), 40.0f);
    EXPECT_EQ(cell(*f.kids[0], cellBandWidth), 70.0f);
}

TEST(CViewAreaRows, NoVisibleInlineChildNoRows)
{
    Flow f({10});
    f.kids[0]->area->setVisible(false);
    ASSERT_EQ(f.tree.pass(), "");
    EXPECT_EQ(f.box->area->getRowCount(), 0);
    EXPECT_EQ(cell(*f.box, cellCompactWidth), 0.0f);
    EXPECT_EQ(cell(*f.box, cellCompactHeight), 0.0f);
}

TEST(CViewAreaRows, RebuiltRowsGiveTheirOldCellsBack)
{
    Flow f({10, 20, 30});
    f.kids[2]->area->setNewInlineRow(true);
    ASSERT_EQ(f.tree.pass(), "");
    // Capacity is noted once the first rows exist. Each turn of the loop changes the alignment
    // (-1, 0, 1, 0 and so on) and so queues the box again; cells kept by replaced rows would make
    // the capacity grow.
    const int capacity = f.tree.network().getCellCapacity();
    for (int i = 0; i < 50; ++i) {
        f.box->area->setInlineAlignH(i % 2);
        ASSERT_EQ(f.tree.pass(), "");
    }
    EXPECT_EQ(f.tree.network().getCellCapacity(), capacity);
    EXPECT_EQ(f.box->area->getRowCount(), 2);
}

}  // namespace
