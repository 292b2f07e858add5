/*
 * Checks single view areas and small trees of them: which queue a setter puts an area in, which
 * cells it writes, and what adding, hiding or destroying an area does to its relatives. Structural
 * changes wait in the network's pending queue until tree.pass() handles them, while sizes, ratios
 * and offsets go into cells that can be read straight after the setter. Tests about queues
 * therefore empty them first, so that what they find comes from the call under test. Tests about
 * sizes run a pass first where the result depends on the band the parent gives.
 */
#include "UI/Layout/CViewArea.h"

#include "LayoutTestSupport.h"
#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zem;
using layouttest::cell;
using layouttest::Node;
using layouttest::Tree;

namespace {

// The network returns null for a queue with nothing in it, so null counts as not queued.
bool queued(const CViewAreaList* list, const CViewArea* area)
{
    return list && list->contains(area);
}

// The take functions hand the lists over to the caller, which has to delete them; an empty queue
// gives null, and deleting null does nothing. Used after building a tree, whose own setup also
// queues areas.
void dropQueues(CLayoutNetwork& n)
{
    delete n.takePendingAreas();
    delete n.takeCompactAreas();
    delete n.takeDirtyAreas();
    delete n.takeReadBackAreas();
}

TEST(CViewArea, ARootAreaIsPlacedFullAndIsItsOwnRoot)
{
    Tree tree;
    CViewArea* root = tree.root->area;
    EXPECT_EQ(root->getPlacement(), placementFull);
    EXPECT_EQ(root->getRootArea(), root);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_TRUE(root->getIsVisibleEffective());
    // Placement and visibility of a root are fixed.
    root->setPlacement(placementLeft);
    root->setVisible(false);
    EXPECT_EQ(root->getPlacement(), placementFull);
    EXPECT_TRUE(root->getIsVisible());
}

TEST(CViewArea, AChildJoinsItsParentsNetworkAndQueuesTheParent)
{
    Tree tree;
    // Without this, the root could be in the queue from its own setup and the check below would
    // prove nothing about the child.
    dropQueues(tree.network());
    Node& child = tree.add(tree.root);
    EXPECT_EQ(child.area->getNetwork(), tree.root->area->getNetwork());
    EXPECT_EQ(child.area->getRootArea(), tree.root->area);
    EXPECT_EQ(child.area->getPlacement(), placementNone);
    ASSERT_EQ(tree.root->area->getChildCount(), 1);
    EXPECT_EQ(tree.root->area->getChild(0), child.area);
    EXPECT_TRUE(queued(tree.network().getPendingAreas(), tree.root->area));
    // Cells in index order after the root's 23.
    for (int c = 0; c < kPlainLayoutCellCount; ++c)
        EXPECT_EQ(child.area->getCell(LayoutCell(c)), kPlainLayoutCellCount + c);
    // The reverse lookup: a cell index leads back to the area that holds it.
    EXPECT_EQ(tree.network().getOwner(child.area->getCell(cellX)), child.area);
}

TEST(CViewArea, AScrollableAreaHasSixScrollCells)
{
    Tree tree;
    Node& plain = tree.add(tree.root);
    Node& scrolled = tree.add(tree.root, true);
    // A plain area has no storage for scroll values and answers with kNoCell. Code that takes a
    // cell index from an area must be ready for that value.
    EXPECT_EQ(plain.area->getCell(cellOffsetX), kNoCell);
    EXPECT_FALSE(plain.area->hasCell(cellScrollerHeight));
    const struct {
        LayoutCell cell;
        float value;
    } cases[] = {{cellOffsetX, 0}, {cellOffsetY, 0}, {cellRatioX, 1}, {cellRatioY, 1}, {cellScrollerWidth, 0}, {cellScrollerHeight, 0}};
    for (const auto& c : cases) {
        EXPECT_NE(scrolled.area->getCell(c.cell), kNoCell);
        EXPECT_EQ(cell(scrolled, c.cell), c.value) << c.cell;
    }
}

TEST(CViewArea, VisibilityFollowsTheParent)
{
    Tree tree;
    Node& parent = tree.add(tree.root);
    // The parent is hidden before the child exists, so the child has to take over the effective
    // state when it is attached. Its own flag stays true; the two are kept apart so that showing
    // the parent brings the child back.
    parent.area->setVisible(false);
    Node& child = tree.add(&parent);
    EXPECT_TRUE(child.area->getIsVisible());
    EXPECT_FALSE(child.area->getIsVisibleEffective());

    dropQueues(tree.network());
    parent.area->setVisible(true);
    EXPECT_TRUE(child.area->getIsVisibleEffective());
    // Both changed: each queues its own parent.
    EXPECT_TRUE(queued(tree.network().getPendingAreas(), tree.root->area));
    EXPECT_TRUE(queued(tree.network().getPendingAreas(), parent.area));

    dropQueues(tree.network());
    // The child's own flag has been true all along. Hiding the parent changed just the effective
    // state, so this call finds nothing to do.
    child.area->setVisible(true);  // no change: nothing queued
    EXPECT_EQ(tree.network().getPendingAreas(), nullptr);
}

TEST(CViewArea, DestroyingAChildLeavesEveryQueueAndQueuesItsParent)
{
    Tree tree;
    Node& parent = tree.add(tree.root);
    Node& child = tree.add(&parent);
    Node& sibling = tree.add(&parent);
    CLayoutNetwork& n = tree.network();
    dropQueues(n);
    // The child is put in all four queues by hand, because an entry left in one of them would have
    // a later pass work on a destroyed area.
    n.addPendingArea(child.area);
    n.addCompactArea(child.area);
    n.addDirtyArea(child.area);
    n.addReadBackArea(child.area);
    const uint16_t x = child.area->getCell(cellX);
    // Both the cell index and the pointer are taken before the destruction. Afterwards the pointer
    // serves as a value to look up in the lists and is not dereferenced here.
    CViewArea* gone = child.area;
    tree.destroy(child);
    for (const CViewAreaList* list : {n.getPendingAreas(), n.getCompactAreas(), n.getDirtyAreas(), n.getReadBackAreas()})
        EXPECT_FALSE(queued(list, gone));
    EXPECT_TRUE(queued(n.getPendingAreas(), parent.area));
    // The sibling moves down from index 1 to 0, so child indices must not be kept across a
    // removal.
    ASSERT_EQ(parent.area->getChildCount(), 1);
    EXPECT_EQ(parent.area->getChild(0), sibling.area);
    // Its cells went back to the free list, the last freed on top.
    EXPECT_EQ(n.getFreeHead(), x + kPlainLayoutCellCount - 1);
}

TEST(CViewArea, ScrollerPlacementsNeedAScrollableParent)
{
    // A scroller placement under a plain parent is replaced by inline and logged; under a
    // scrollable parent it is stored as given and logs nothing.
    zemtest::CLineRecorder log;
    Tree tree;
    Node& plain = tree.add(tree.root);
    Node& scrolled = tree.add(tree.root, true);
    const struct {
        Node* parent;
        int mode;
        int stored;
        // Null means that no line may be logged.
        const char* line;
    } cases[] = {
        {&plain, placementScrollerV, placementInline, "Invalid placement 11, parent view does not support scrolling"},
        {&plain, placementScrollerP, placementInline, "Invalid placement 12, parent view does not support scrolling"},
        {&scrolled, placementScrollerH, placementScrollerH, nullptr},
    };
    for (const auto& c : cases) {
        Node& n = tree.add(c.parent);
        // Lines are counted against this number, so output from earlier cases does not matter.
        const size_t before = log.taken().size();
        n.area->setPlacement(c.mode);
        EXPECT_EQ(n.area->getPlacement(), c.stored) << c.mode;
        // True in all three cases, also where the placement itself was turned into inline.
        EXPECT_TRUE(n.area->getIsInScroller());
        const std::vector<std::string> lines = log.taken();
        if (c.line) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.line);
        } else {
            EXPECT_EQ(lines.size(), before);
        }
        // Added after the placement was set, so the flag must reach a new child at the moment it
        // is attached.
        Node& inside = tree.add(&n);  // inherits the flag
        EXPECT_TRUE(inside.area->getIsInScroller());
    }
}

// parentQueued and selfQueued refer to the pending queue, readBack to the read-back queue.
struct QueueCase {
    const char* what;
    std::function<void(CViewArea*)> set;
    bool parentQueued;
    bool selfQueued;
    bool readBack;
};

TEST(CViewArea, SettersQueueWhatTheyChange)
{
    // Settings that affect how the parent arranges the area queue the parent; settings for the
    // area's own inline flow queue the area. Spread, unclip level, report requests and sizes leave
    // the layout queue alone and ask for a read-back. A setter that changes nothing queues
    // nothing: a new area has alignment 0 and width 0, and a plain one has no scroll cells to
    // write.
    const std::vector<QueueCase> cases = {
        {"placement", [](CViewArea* a) { a->setPlacement(placementLeft); }, true, false, false},
        {"new inline row", [](CViewArea* a) { a->setNewInlineRow(true); }, true, false, false},
        {"inline vertical", [](CViewArea* a) { a->setInlineVertical(true); }, false, true, false},
        {"inline alignment h", [](CViewArea* a) { a->setInlineAlignH(1); }, false, true, false},
        {"inline alignment v", [](CViewArea* a) { a->setInlineAlignV(-1); }, false, true, false},
        {"alignment h", [](CViewArea* a) { a->setAlignmentH(1); }, true, false, false},
        {"alignment h unchanged", [](CViewArea* a) { a->setAlignmentH(0); }, false, false, false},
        {"alignment v", [](CViewArea* a) { a->setAlignmentV(-1); }, true, false, false},
        {"visible", [](CViewArea* a) { a->setVisible(false); }, true, false, false},
        {"spread", [](CViewArea* a) { a->setSpreadLeft(0); }, false, false, true},
        {"unclip level", [](CViewArea* a) { a->setUnclipLevel(2); }, false, false, true},
        {"report", [](CViewArea* a) { a->requestReport(); }, false, false, true},
        {"width", [](CViewArea* a) { a->setWidthValue(30); }, false, false, true},
        {"width again", [](CViewArea* a) { a->setWidthValue(0); }, false, false, false},
        {"ratio of a plain area", [](CViewArea* a) { a->setRatioX(0.5); }, false, false, false},
        {"offset of a plain area", [](CViewArea* a) { a->setOffsetX(3); }, false, false, false},
        {"scroller of a plain area", [](CViewArea* a) { a->setScrollerWidth(12); }, false, false, false},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case keeps the effects of one setter out of the next.
        Tree tree;
        Node& child = tree.add(tree.root);
        dropQueues(tree.network());
        c.set(child.area);
        const CLayoutNetwork& n = tree.network();
        EXPECT_EQ(queued(n.getPendingAreas(), tree.root->area), c.parentQueued);
        EXPECT_EQ(queued(n.getPendingAreas(), child.area), c.selfQueued);
        EXPECT_EQ(queued(n.getReadBackAreas(), child.area), c.readBack);
    }
}

TEST(CViewArea, UnclipLevelAndReportRequestForceTheNextReport)
{
    Tree tree;
    Node& child = tree.child(*tree.root, placementLeft, 20, 10);
    // The first pass settles the geometry. Nothing moves after it, so the extra report further
    // down can come just from the forced flag, which the second pass then clears.
    ASSERT_EQ(tree.pass(), "");
    const size_t before = child.handler.reports.size();
    child.area->setUnclipLevel(1);
    EXPECT_TRUE(child.area->getIsReportForced());
    EXPECT_EQ(child.area->getUnclipLevel(), 1);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(child.handler.reports.size(), before + 1);
    EXPECT_FALSE(child.area->getIsReportForced());
}

TEST(CViewArea, RatiosAreBoundBelowByTheirMinimum)
{
    // The minimum itself is held between 0.0001 and 1: 0 and -3 become 0.0001, 5 becomes 1. The
    // ratio is then raised to that minimum if it is lower, so 0.5 against a minimum of 5 ends as
    // 1. The lower limit keeps the ratio above zero.
    const struct {
        double minimum;
        double storedMinimum;
        double ratio;
        float stored;
    } cases[] = {
        {0.2, 0.2, 0.1, 0.2f},   // below the minimum: the minimum
        {0.2, 0.2, 2.0, 2.0f},   // no upper limit
        {0.0, 0.0001, 0.0, 0.0001f},
        {-3.0, 0.0001, 0.5, 0.5f},
        {5.0, 1.0, 0.5, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        Tree tree;
        Node& s = tree.add(tree.root, true);
        // The minimum has to be set first, since it is applied when a ratio is set and not to one
        // already stored.
        s.area->setMinRatioX(c.minimum);
        s.area->setMinRatioY(c.minimum);
        EXPECT_DOUBLE_EQ(s.area->getMinRatioX(), c.storedMinimum);
        EXPECT_DOUBLE_EQ(s.area->getMinRatioY(), c.storedMinimum);
        s.area->setRatioX(c.ratio);
        s.area->setRatioY(c.ratio);
        EXPECT_FLOAT_EQ(cell(s, cellRatioX), c.stored);
        EXPECT_FLOAT_EQ(cell(s, cellRatioY), c.stored);
    }
}

TEST(CViewArea, ARaisedMinimumWaitsForTheNextRatio)
{
    Tree tree;
    Node& s = tree.add(tree.root, true);
    s.area->setRatioX(0.3);
    s.area->setMinRatioX(0.6);
    EXPECT_FLOAT_EQ(cell(s, cellRatioX), 0.3f);
    // The same 0.3 is not dropped as unchanged: it is compared with the new minimum and comes out
    // as 0.6.
    s.area->setRatioX(0.3);
    EXPECT_FLOAT_EQ(cell(s, cellRatioX), 0.6f);
}

TEST(CViewArea, ScrollSettersStoreUnclamped)
{
    Tree tree;
    Node& s = tree.add(tree.root, true);
    // The area has no content or size here, yet 12 and -0.5 are kept as they are. Keeping an
    // offset within the scroll range is left to the caller, and offsets are not rounded.
    s.area->setOffsetX(12);
    s.area->setOffsetY(-0.5);
    s.area->setScrollerWidth(18);
    s.area->setScrollerHeight(7);
    EXPECT_EQ(cell(s, cellOffsetX), 12.0f);
    EXPECT_EQ(cell(s, cellOffsetY), -0.5f);
    EXPECT_EQ(cell(s, cellScrollerWidth), 18.0f);
    EXPECT_EQ(cell(s, cellScrollerHeight), 7.0f);
}

TEST(CViewArea, BorderAndSpreadSettersStoreEachSide)
{
    Tree tree;
    Node& a = tree.add(tree.root);
    // The sides get different values, so two swapped cells would show. Borders may be negative, as
    // the -3 on the right shows.
    a.area->setOuterBorderLeft(1);
    a.area->setOuterBorderTop(2);
    a.area->setOuterBorderRight(-3);
    a.area->setOuterBorderBottom(4);
    a.area->setInnerBorderLeft(5);
    a.area->setInnerBorderTop(6);
    a.area->setInnerBorderRight(7);
    a.area->setInnerBorderBottom(8);
    a.area->setSpreadLeft(0.4);
    a.area->setSpreadTop(1.5);
    a.area->setSpreadRight(2);
    a.area->setSpreadBottom(3);
    const struct {
        LayoutCell c;
        float v;
    } cells[] = {{cellOuterLeft, 1}, {cellOuterTop, 2}, {cellOuterRight, -3}, {cellOuterBottom, 4},
                 {cellInnerLeft, 5}, {cellInnerTop, 6}, {cellInnerRight, 7}, {cellInnerBottom, 8}};
    for (const auto& c : cells)
        EXPECT_EQ(cell(a, c.c), c.v) << c.c;
    // Spreads are read through getters, not cells, and keep their fractions.
    EXPECT_FLOAT_EQ(a.area->getSpreadLeft(), 0.4f);
    EXPECT_FLOAT_EQ(a.area->getSpreadTop(), 1.5f);
    EXPECT_FLOAT_EQ(a.area->getSpreadRight(), 2.0f);
    EXPECT_FLOAT_EQ(a.area->getSpreadBottom(), 3.0f);
}

// One size setter and the cell it should change. widthMode is the mode expected afterwards; cases
// that set a height, a minimum or a compact size list sizeModeValue because they must not alter
// it.
struct SizeCase {
    const char* what;
    std::function<void(CViewArea*)> set;
    LayoutCell cell;
    float expected;
    int widthMode;
};

// The child sits in a band of 100 by 60 (the root), with outer borders 2
// and 3, inner borders 4 and 5 and a compact size of 40 by 20.
TEST(CViewArea, SizeSettersInstallTheirPrograms)
{
    // Full takes the share of the band first and the outer borders afterwards: 0.5 * 100 - 2 - 3 =
    // 45, not half of 95. Compact adds the inner borders to the content: 40 + 4 + 5 = 49.
    // Vertically the outer borders are 2 and 5 and the inner ones 6 and 7, so full is 60 - 7 = 53,
    // half is 30 - 7 = 23 and compact is 20 + 13 = 33. Given values round to the nearest whole
    // number with halves going up, results do not fall below 0, and a larger minimum wins.
    const std::vector<SizeCase> cases = {
        {"full", [](CViewArea* a) { a->setWidthFull(1); }, cellWidth, 95.0f, sizeModeFull},
        {"half", [](CViewArea* a) { a->setWidthFull(0.5); }, cellWidth, 45.0f, sizeModeFull},
        {"150% clamps to full", [](CViewArea* a) { a->setWidthFull(1.5); }, cellWidth, 95.0f, sizeModeFull},
        {"-20% clamps to 0", [](CViewArea* a) { a->setWidthFull(-0.2); }, cellWidth, 0.0f, sizeModeFull},
        {"full, above the minimum", [](CViewArea* a) { a->setMinWidthValue(97); a->setWidthFull(1); }, cellWidth, 97.0f, sizeModeFull},
        {"value 12.4", [](CViewArea* a) { a->setWidthValue(12.4); }, cellWidth, 12.0f, sizeModeValue},
        {"value 12.5", [](CViewArea* a) { a->setWidthValue(12.5); }, cellWidth, 13.0f, sizeModeValue},
        {"value -5", [](CViewArea* a) { a->setWidthValue(-5); }, cellWidth, 0.0f, sizeModeValue},
        {"value below the minimum", [](CViewArea* a) { a->setMinWidthValue(30); a->setWidthValue(12); }, cellWidth, 30.0f, sizeModeValue},
        {"compact", [](CViewArea* a) { a->setWidthCompact(); }, cellWidth, 49.0f, sizeModeCompact},
        {"balanced, one flow child", [](CViewArea* a) { a->setWidthBalanced(); }, cellWidth, 95.0f, sizeModeBalanced},
        {"min full half", [](CViewArea* a) { a->setMinWidthFull(0.5); }, cellMinWidth, 45.0f, sizeModeValue},
        {"min compact", [](CViewArea* a) { a->setMinWidthCompact(); }, cellMinWidth, 49.0f, sizeModeValue},
        {"min balanced", [](CViewArea* a) { a->setMinWidthBalanced(); }, cellMinWidth, 95.0f, sizeModeValue},
        {"min value -3", [](CViewArea* a) { a->setMinWidthValue(-3); }, cellMinWidth, 0.0f, sizeModeValue},
        {"compact width -1", [](CViewArea* a) { a->setCompactWidth(-1); }, cellCompactWidth, 0.0f, sizeModeValue},
        {"height full", [](CViewArea* a) { a->setHeightFull(1); }, cellHeight, 53.0f, sizeModeValue},
        {"height compact", [](CViewArea* a) { a->setHeightCompact(); }, cellHeight, 33.0f, sizeModeValue},
        {"height balanced", [](CViewArea* a) { a->setHeightBalanced(); }, cellHeight, 53.0f, sizeModeValue},
        {"min height full", [](CViewArea* a) { a->setMinHeightFull(0.5); }, cellMinHeight, 23.0f, sizeModeValue},
        {"min height compact", [](CViewArea* a) { a->setMinHeightCompact(); }, cellMinHeight, 33.0f, sizeModeValue},
        {"min height balanced", [](CViewArea* a) { a->setMinHeightBalanced(); }, cellMinHeight, 53.0f, sizeModeValue},
        {"min height value", [](CViewArea* a) { a->setMinHeightValue(8); }, cellMinHeight, 8.0f, sizeModeValue},
        {"height value", [](CViewArea* a) { a->setHeightValue(7.5); }, cellHeight, 8.0f, sizeModeValue},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree(100, 60);
        Node& child = tree.add(tree.root);
        child.area->setPlacement(placementLeft);
        // A starting width of 10 in value mode differs from the width results in the table, so a
        // setter without effect would be noticed.
        child.area->setWidthValue(10);
        child.area->setHeightValue(10);
        child.area->setOuterBorderLeft(2);
        child.area->setOuterBorderRight(3);
        child.area->setOuterBorderTop(2);
        child.area->setOuterBorderBottom(5);
        child.area->setInnerBorderLeft(4);
        child.area->setInnerBorderRight(5);
        child.area->setInnerBorderTop(6);
        child.area->setInnerBorderBottom(7);
        child.area->setCompactWidth(40);
        child.area->setCompactHeight(20);
        // The pass connects the child to the root's band, which full and balanced sizes are
        // computed from. The setter under test runs after it and its cell is read without another
        // pass.
        ASSERT_EQ(tree.pass(), "");
        c.set(child.area);
        EXPECT_FLOAT_EQ(cell(child, c.cell), c.expected);
        if (c.cell == cellWidth)
            EXPECT_EQ(child.area->getWidthMode(), c.widthMode);
        else
            EXPECT_EQ(child.area->getWidthMode(), sizeModeValue);  // minimums and heights leave it
    }
}

TEST(CViewArea, FullSizesAreNotRounded)
{
    Tree tree(100.5, 60);
    Node& child = tree.add(tree.root);
    child.area->setPlacement(placementTop);
    child.area->setOuterBorderLeft(2);
    child.area->setOuterBorderRight(3);
    child.area->setWidthFull(1);
    ASSERT_EQ(tree.pass(), "");
    // The root's own width is a rounded value: 100.5 gives 101.
    EXPECT_FLOAT_EQ(cell(child, cellWidth), 96.0f);
    // 0.5 * 101 - 5 = 45.5 is kept, where setWidthValue(45.5) would store 46.
    child.area->setWidthFull(0.5);
    EXPECT_FLOAT_EQ(cell(child, cellWidth), 45.5f);
}

TEST(CViewArea, BalancedSizesShareTheBandAmongTheFlowChildren)
{
    // The band of 120 is divided by the number of flow children: 120, 60 or 40 each. There are no
    // borders to take off here.
    const struct {
        int children;
        float width;
    } cases[] = {{1, 120}, {2, 60}, {3, 40}};
    for (const auto& c : cases) {
        Tree tree(120, 50);
        std::vector<Node*> kids;
        for (int i = 0; i < c.children; ++i) {
            Node& k = tree.add(tree.root);
            k.area->setPlacement(placementLeft);
            k.area->setWidthBalanced();
            k.area->setHeightValue(10);
            kids.push_back(&k);
        }
        ASSERT_EQ(tree.pass(), "");
        for (int i = 0; i < c.children; ++i) {
            EXPECT_EQ(cell(*kids[i], cellWidth), c.width) << c.children;
            // Children docked to the left stand side by side in the order they were added; with
            // three of them, at 0, 40 and 80.
            EXPECT_EQ(cell(*kids[i], cellX), c.width * float(i)) << c.children;
        }
    }
}

TEST(CViewArea, BalancedWithoutFlowChildrenTakesTheWholeBand)
{
    Tree tree(120, 50);
    // An overlay lies outside the flow and is not counted. The count stays 0, and a balanced size
    // must then give the whole band instead of dividing by zero.
    Node& overlay = tree.add(tree.root);
    overlay.area->setPlacement(placementOverlay);
    overlay.area->setWidthBalanced();
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(*tree.root, cellFlowCount), 0.0f);
    EXPECT_EQ(cell(overlay, cellWidth), 120.0f);
    // A root: round(max(0, min-width)), and 0 for a balanced minimum.
    Tree other(50, 50);
    // A root has no parent band to share, so a balanced width comes down to the rounded minimum:
    // 7.4 gives 7.
    other.root->area->setMinWidthValue(7.4);
    other.root->area->setWidthBalanced();
    EXPECT_EQ(cell(*other.root, cellWidth), 7.0f);
    // The balanced width is still in force and follows its minimum: once that becomes 0, the width
    // drops from 7 to 0 without a pass.
    other.root->area->setMinWidthBalanced();
    EXPECT_EQ(cell(*other.root, cellMinWidth), 0.0f);
    EXPECT_EQ(cell(*other.root, cellWidth), 0.0f);
}

TEST(CViewArea, CompactOfAScrollableAreaAddsTheScroller)
{
    Tree tree;
    Node& plain = tree.add(tree.root);
    Node& scrolled = tree.add(tree.root, true);
    // Both areas get the same calls. The plain one ignores the scroller sizes and stays at 50 by
    // 20; the scrollable one adds them to 50 + 12 = 62 and 20 + 9 = 29.
    for (Node* n : {&plain, &scrolled}) {
        n->area->setCompactWidth(50);
        n->area->setCompactHeight(20);
        n->area->setScrollerWidth(12);
        n->area->setScrollerHeight(9);
        n->area->setWidthCompact();
        n->area->setHeightCompact();
    }
    EXPECT_EQ(cell(plain, cellWidth), 50.0f);
    EXPECT_EQ(cell(plain, cellHeight), 20.0f);
    EXPECT_EQ(cell(scrolled, cellWidth), 62.0f);
    EXPECT_EQ(cell(scrolled, cellHeight), 29.0f);
}

TEST(CViewArea, AGivenCompactSizeStaysWhatItWasSet)
{
    Tree tree;
    Node& a = tree.add(tree.root);
    a.area->setPlacement(placementLeft);
    // This child would give an automatic compact size of 30 by 10. The height takes the 10, while
    // the width given next has to stay 40.
    tree.child(a, placementLeft, 30, 10);
    a.area->setCompactWidth(40);
    // The two axes are tracked separately: setting the compact width ends automatic sizing for the
    // width alone.
    EXPECT_FALSE(a.area->getIsCompactWidthAuto());
    EXPECT_TRUE(a.area->getIsCompactHeightAuto());
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(a, cellCompactWidth), 40.0f);
    // A constant cell shows that the pass installed no computed program over the given width.
    EXPECT_TRUE(tree.network().isConstantCell(a.area->getCell(cellCompactWidth)));
    EXPECT_EQ(cell(a, cellCompactHeight), 10.0f);
}

}  // namespace
