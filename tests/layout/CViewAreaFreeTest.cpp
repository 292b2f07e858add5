/*
 * Checks the sizes a box derives from its children and the placements that stay out of the docking
 * flow: overlays, scroll bars and match children. The compact tests fill a box in different ways
 * and compare the cells that hold its content size with the width and height made from them. The
 * other tests check which rectangle a child is laid on, by what it is clipped, and how an area and
 * its matchers let go of each other when either is destroyed. Many values are read straight after
 * a setter, without a pass, to show that the cells carry the change on their own.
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

// One way to fill a box and the compact size expected from it, without the box's own inner border.
// The function gets the tree and the box, and may change the box as well as add children.
struct CompactCase {
    const char* what;
    std::function<void(Tree&, Node&)> build;
    float width;
    float height;
};

// The compact size of a box from its children.
TEST(CViewAreaCompact, TheCompactSizeHoldsTheDockedChildrenAndTheRows)
{
    const std::vector<CompactCase> cases = {
        {"no children", [](Tree&, Node&) {}, 0, 0},
        {"a left child and a row", [](Tree& t, Node& b) {
             // The row lies beside the left child: 30 + 50 = 80 wide and max(10, 12) = 12 high.
             t.child(b, placementLeft, 30, 10);
             t.child(b, placementInline, 50, 12);
         }, 80, 12},
        {"a numeric top child before the last docked left child", [](Tree& t, Node& b) {
             // The left child lies below the top one: the width is max(100, 30) = 100 and the
             // height 10 + 40 = 50.
             t.child(b, placementTop, 100, 10);
             t.child(b, placementLeft, 30, 40);
         }, 100, 50},
        {"the top child last docked", [](Tree& t, Node& b) {
             // The same two children in the other order give another size: the top child now gets
             // only what lies beside the left one, so the widths add to 130 and the height is
             // max(40, 10) = 40.
             t.child(b, placementLeft, 30, 40);
             t.child(b, placementTop, 100, 10);
         }, 130, 40},
        {"a full-width top child does not count", [](Tree& t, Node& b) {
             // A width taken from the box cannot also determine the box, so only the left child's
             // 30 counts across. The height is a number and still adds: 10 + 40 = 50.
             Node& top = t.add(&b);
             top.area->setPlacement(placementTop);
             top.area->setWidthFull(1);
             top.area->setHeightValue(10);
             t.child(b, placementLeft, 30, 40);
         }, 30, 50},
        {"a balanced-width top child does not count", [](Tree& t, Node& b) {
             Node& top = t.add(&b);
             top.area->setPlacement(placementTop);
             top.area->setWidthBalanced();
             top.area->setHeightValue(10);
             t.child(b, placementLeft, 30, 40);
         }, 30, 50},
        {"left and right side by side, borders counted", [](Tree& t, Node& b) {
             // The left child counts with its borders, 2 + 30 + 3 = 35, and the right one adds 20
             // to make 55; the height is the larger one, 60.
             Node& l = t.child(b, placementLeft, 30, 40);
             l.area->setOuterBorderLeft(2);
             l.area->setOuterBorderRight(3);
             t.child(b, placementRight, 20, 60);
         }, 55, 60},
        {"top and bottom stacked", [](Tree& t, Node& b) {
             t.child(b, placementTop, 40, 10);
             t.child(b, placementBottom, 50, 20);
         }, 50, 30},
        {"a full child adds along both axes", [](Tree& t, Node& b) {
             t.child(b, placementFull, 40, 10);
         }, 40, 10},
        {"hidden children do not count", [](Tree& t, Node& b) {
             t.child(b, placementLeft, 30, 40).area->setVisible(false);
             t.child(b, placementInline, 50, 12);
         }, 50, 12},
        {"overlays do not count", [](Tree& t, Node& b) {
             t.child(b, placementOverlay, 300, 300);
             t.child(b, placementInline, 50, 12);
         }, 50, 12},
        {"two rows", [](Tree& t, Node& b) {
             // The first row is 50 x 12. The second holds 30 + 40 = 70 by max(8, 9) = 9, so the
             // box needs max(50, 70) = 70 by 12 + 9 = 21.
             t.child(b, placementInline, 50, 12);
             t.child(b, placementInline, 30, 8).area->setNewInlineRow(true);
             t.child(b, placementInline, 40, 9);
         }, 70, 21},
        {"two columns", [](Tree& t, Node& b) {
             // With vertical rows the axes swap: the columns are 50 and max(30, 40) = 40 wide,
             // together 90, and the second is 8 + 9 = 17 high, more than the first one's 12.
             b.area->setInlineVertical(true);
             t.child(b, placementInline, 50, 12);
             t.child(b, placementInline, 30, 8).area->setNewInlineRow(true);
             t.child(b, placementInline, 40, 9);
         }, 90, 17},
    };
    for (const CompactCase& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree(500, 500);
        Node& box = tree.add(tree.root);
        box.area->setPlacement(placementOverlay);
        box.area->setWidthCompact();
        box.area->setHeightCompact();
        // One border per axis, with different values, so that a mix-up of width and height would
        // show.
        box.area->setInnerBorderLeft(1);
        box.area->setInnerBorderBottom(2);
        c.build(tree, box);
        ASSERT_EQ(tree.pass(), "");
        EXPECT_EQ(cell(box, cellCompactWidth), c.width);
        EXPECT_EQ(cell(box, cellCompactHeight), c.height);
        // The compact size mode adds the inner border.
        EXPECT_EQ(cell(box, cellWidth), c.width + 1.0f);
        EXPECT_EQ(cell(box, cellHeight), c.height + 2.0f);
    }
}

TEST(CViewAreaCompact, ACompactBoxFollowsItsChildrenThroughTheNetwork)
{
    Tree tree(500, 500);
    Node& box = tree.add(tree.root);
    box.area->setPlacement(placementLeft);
    box.area->setWidthCompact();
    box.area->setHeightValue(50);
    Node& a = tree.child(box, placementInline, 30, 10);
    tree.child(box, placementInline, 40, 10);
    Node& after = tree.child(*tree.root, placementLeft, 10, 10);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(box, cellWidth), 70.0f);
    EXPECT_EQ(cell(after, cellX), 70.0f);
    // Without a pass, the new width travels from the child to the box, 60 + 40 = 100, and on to
    // the position of the box's next sibling.
    a.area->setWidthValue(60);
    EXPECT_EQ(cell(box, cellWidth), 100.0f);
    EXPECT_EQ(cell(after, cellX), 100.0f);
}

TEST(CViewAreaFree, AnOverlayLiesOnItsParentsBoxUnrounded)
{
    Tree tree(200, 100);
    // The box stands at x 10 and, centred, at y (100 - 60) / 2 = 20. The overlay adds its own
    // borders to that corner, 10.25 and 21.5, and its band is the whole box of 80 x 60.
    Node& box = tree.child(*tree.root, placementLeft, 80, 60);
    box.area->setOuterBorderLeft(10);
    box.area->setInnerBorderLeft(5);
    Node& overlay = tree.child(box, placementOverlay, 20, 20);
    overlay.area->setOuterBorderLeft(0.25);
    overlay.area->setOuterBorderTop(1.5);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_FLOAT_EQ(cell(overlay, cellX), 10.25f);  // the inner border is not deducted
    EXPECT_FLOAT_EQ(cell(overlay, cellY), 21.5f);
    EXPECT_EQ(cell(overlay, cellBandWidth), 80.0f);
    EXPECT_EQ(cell(overlay, cellBandHeight), 60.0f);
}

TEST(CViewAreaFree, AWindowOverlayCoversTheRootBox)
{
    Tree tree(200, 100);
    // The parent is docked at the right and covers only x 120 to 200, so a full-size overlay that
    // starts at 0 cannot have been laid on it.
    Node& box = tree.child(*tree.root, placementRight, 80, 60);
    Node& overlay = tree.add(&box);
    overlay.area->setPlacement(placementWindowOverlay);
    overlay.area->setWidthFull(1);
    overlay.area->setHeightFull(1);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(overlay, cellX), 0.0f);
    EXPECT_EQ(cell(overlay, cellY), 0.0f);
    EXPECT_EQ(cell(overlay, cellWidth), 200.0f);
    EXPECT_EQ(cell(overlay, cellHeight), 100.0f);
    const layouttest::Report& r = overlay.handler.reports.back();
    EXPECT_DOUBLE_EQ(r.clip.width, 200.0);  // clipped by the window alone
    EXPECT_DOUBLE_EQ(r.clip.height, 100.0);
}

TEST(CViewAreaFree, ScrollBarsLieInTheStripsOfTheirArea)
{
    Tree tree(300, 200);
    Node& scrolled = tree.child(*tree.root, placementOverlay, 200, 100, true);
    // Both strips are 12 wide, which leaves 200 - 12 = 188 by 100 - 12 = 88. The bars stretch
    // along that length and the corner piece fills the 12 x 12 where the strips meet.
    scrolled.area->setScrollerWidth(12);
    scrolled.area->setScrollerHeight(12);
    // The content is scrolled on purpose: the vertical bar must still stand at y 0, since bars
    // belong to the area and not to its content.
    scrolled.area->setOffsetY(0.5);
    scrolled.area->setRatioY(0.5);
    Node& h = tree.add(&scrolled);
    h.area->setPlacement(placementScrollerH);
    h.area->setWidthFull(1);
    h.area->setHeightValue(12);
    Node& v = tree.add(&scrolled);
    v.area->setPlacement(placementScrollerV);
    v.area->setWidthValue(12);
    v.area->setHeightFull(1);
    Node& corner = tree.child(scrolled, placementScrollerP, 12, 12);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(h, cellRegionWidth), 188.0f);
    EXPECT_EQ(cell(h, cellWidth), 188.0f);
    EXPECT_EQ(cell(h, cellX), 0.0f);
    EXPECT_EQ(cell(h, cellY), 88.0f);
    EXPECT_EQ(cell(v, cellHeight), 88.0f);
    EXPECT_EQ(cell(v, cellX), 188.0f);
    EXPECT_EQ(cell(v, cellY), 0.0f);
    EXPECT_EQ(cell(corner, cellX), 188.0f);
    EXPECT_EQ(cell(corner, cellY), 88.0f);
    // The bars reach into the strips the area keeps free for them.
    const layouttest::Report& r = v.handler.reports.back();
    EXPECT_DOUBLE_EQ(r.clip.x, 188.0);
    EXPECT_DOUBLE_EQ(r.clip.width, 12.0);
    EXPECT_DOUBLE_EQ(r.clip.height, 88.0);
}

TEST(CViewAreaFree, AMatchChildFollowsTheMatchedArea)
{
    Tree tree(300, 200);
    Node& target = tree.child(*tree.root, placementLeft, 40, 30);
    Node& holder = tree.child(*tree.root, placementRight, 100, 100);
    // The match child belongs to the holder at the right, yet takes position and size from the
    // target at the left. When the target grows to a height of 50 it is centred anew, from y 85 to
    // 75, and the match child moves along without a pass.
    Node& match = tree.add(&holder);
    match.area->setMatchArea(target.area);
    match.area->setPlacement(placementMatch);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(target.area->getMatcherCount(), 1);
    EXPECT_EQ(cell(match, cellX), cell(target, cellX));
    EXPECT_EQ(cell(match, cellY), cell(target, cellY));
    EXPECT_EQ(cell(match, cellWidth), 40.0f);
    EXPECT_EQ(cell(match, cellHeight), 30.0f);
    target.area->setWidthValue(70);
    target.area->setHeightValue(50);
    EXPECT_EQ(tree.network().getPendingAreas(), nullptr);
    EXPECT_EQ(cell(match, cellWidth), 70.0f);
    EXPECT_EQ(cell(match, cellY), cell(target, cellY));
    ASSERT_EQ(tree.pass(), "");
    EXPECT_DOUBLE_EQ(match.handler.reports.back().total.width, 70.0);
}

// The matched area tells its matchers when it goes: they drop it and their
// parents lay them out again, so no match child keeps a destroyed area.
TEST(CViewAreaFree, DestroyingAMatchedAreaReleasesItsMatchers)
{
    Tree tree(300, 200);
    Node& holder = tree.child(*tree.root, placementRight, 100, 100);
    Node& target = tree.child(*tree.root, placementLeft, 40, 30);
    Node& match = tree.add(&holder);
    match.area->setMatchArea(target.area);
    match.area->setPlacement(placementMatch);
    ASSERT_EQ(tree.pass(), "");
    // The taken list belongs to the caller. The queue is emptied so that the holder, when found in
    // it below, can only have been put there by the destruction.
    delete tree.network().takePendingAreas();
    tree.destroy(target);
    EXPECT_EQ(match.area->getMatchArea(), nullptr);
    const CViewAreaList* pending = tree.network().getPendingAreas();
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->contains(holder.area));
    ASSERT_EQ(tree.pass(), "");
    // It keeps the last rectangle it copied.
    EXPECT_EQ(cell(match, cellWidth), 40.0f);
    EXPECT_EQ(cell(match, cellHeight), 30.0f);
    // A fresh area in the freed cells does not reach the old matcher.
    Node& fresh = tree.child(*tree.root, placementLeft, 90, 90);
    ASSERT_EQ(tree.pass(), "");
    EXPECT_EQ(cell(fresh, cellWidth), 90.0f);
    EXPECT_EQ(cell(match, cellWidth), 40.0f);
}

TEST(CViewAreaFree, AMatcherThatGoesFirstLeavesTheMatchedArea)
{
    Tree tree(300, 200);
    Node& target = tree.child(*tree.root, placementLeft, 40, 30);
    Node& match = tree.add(tree.root);
    match.area->setMatchArea(target.area);
    match.area->setPlacement(placementMatch);
    // The matcher is registered by the setter itself, before any pass, and its destruction must
    // take it off the count again.
    EXPECT_EQ(target.area->getMatcherCount(), 1);
    tree.destroy(match);
    EXPECT_EQ(target.area->getMatcherCount(), 0);
    ASSERT_EQ(tree.pass(), "");
}

TEST(CViewAreaFree, AMatchChildMayCopyItsParent)
{
    Tree tree(300, 200);
    Node& parent = tree.child(*tree.root, placementRight, 120, 80);
    Node& match = tree.add(&parent);
    match.area->setMatchArea(parent.area);
    match.area->setPlacement(placementMatch);
    ASSERT_EQ(tree.pass(), "");
    for (LayoutCell c : {cellX, cellY, cellWidth, cellHeight})
        EXPECT_EQ(cell(match, c), cell(parent, c)) << c;
    // The fixed value, 300 - 120 = 180, rules out that the cells agree merely because both are
    // still zero.
    EXPECT_EQ(cell(match, cellX), 180.0f);
}

TEST(CViewAreaFree, AnAreaOfAnotherWindowIsNoMatch)
{
    zemtest::CLineRecorder log;
    Tree window(300, 200);
    // Each tree is a window of its own. A refused match must leave no trace on either side: no
    // match area here, no matcher counted there, and one log line.
    Tree other(100, 100);
    Node& match = window.add(window.root);
    match.area->setMatchArea(other.root->area);
    EXPECT_EQ(match.area->getMatchArea(), nullptr);
    EXPECT_EQ(other.root->area->getMatcherCount(), 0);
    EXPECT_EQ(log.taken(), std::vector<std::string>{"Match area refused: it belongs to another window"});
}

}  // namespace
