// Random trees, changed and changed back: the incremental layout must come
// back to the rectangles it started from. Catches programs or dependants
// left stale by a rearrangement, a hidden child or a freed cell.

#include "UI/Layout/CViewArea.h"

#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace zem;
using layouttest::Node;
using layouttest::Report;
using layouttest::Tree;

namespace {

// A tree of the root and 60 areas that depends on the seed alone, so a failing seed can be run
// again. Each value comes from the next number of one generator, which means that adding, removing
// or reordering a pick() call changes every tree after that point.
struct RandomTree {
    explicit RandomTree(unsigned seed) : tree(640, 480), rng(seed)
    {
        nodes.push_back(tree.root);
        // Inline stands three times in the table and so comes up in three of ten draws. The draw
        // below uses the fixed number 10, which must stay equal to the number of entries.
        static const int kPlacements[] = {placementInline, placementInline, placementInline, placementTop, placementBottom,
                                          placementLeft, placementRight, placementFull, placementOverlay,
                                          placementWindowOverlay};
        for (int i = 0; i < 60; ++i) {
            // Any area made so far can be the parent, the root included, so both deep and wide
            // trees arise.
            Node& parent = *nodes[pick(int(nodes.size()))];
            Node& n = tree.add(&parent);
            CViewArea* a = n.area;
            a->setPlacement(kPlacements[pick(10)]);
            // Sizes from numbers or from the children only: no cycles.
            if (pick(3) == 0)
                a->setWidthCompact();
            else
                a->setWidthValue(10 + pick(60));
            if (pick(3) == 0)
                a->setHeightCompact();
            else
                a->setHeightValue(8 + pick(40));
            a->setOuterBorderLeft(pick(4));
            a->setOuterBorderTop(pick(4));
            a->setInnerBorderRight(pick(3));
            a->setAlignmentH(pick(3) - 1);
            a->setAlignmentV(pick(3) - 1);
            a->setNewInlineRow(pick(4) == 0);
            a->setInlineVertical(pick(5) == 0);
            a->setInlineAlignH(pick(3) - 1);
            nodes.push_back(&n);
        }
    }
    // Gives 0 to n - 1; n must be above zero. The plain remainder keeps the numbers the same with
    // every standard library, which its distribution classes do not promise.
    int pick(int n) { return int(rng() % unsigned(n)); }

    // The rectangles of every area; an invisible area's clip rectangle keeps
    // whatever it had last, so it counts as empty here.
    std::vector<Report> snapshot() const
    {
        // The entries follow the order of the nodes, which never changes after construction, so
        // equal indexes in two snapshots mean the same area.
        std::vector<Report> r;
        for (const Node* n : nodes)
            r.push_back({n->area->getTotalRect(), n->area->getIsVisibleEffective() ? n->area->getClipRect() : LayoutRect()});
        return r;
    }

    Tree tree;
    std::mt19937 rng;
    // Pointers into the tree, in order of creation with the root at index 0. They rely on the tree
    // keeping its nodes in place while others are added.
    std::vector<Node*> nodes;
};

void expectSame(const std::vector<Report>& a, const std::vector<Report>& b)
{
    // Unequal lengths must end the comparison here, as the loop indexes both lists by the first
    // one's size. The tolerance of 0.001 allows for rounding but not for an area that has really
    // moved.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a[i].total.x, b[i].total.x, 0.001);
        EXPECT_NEAR(a[i].total.y, b[i].total.y, 0.001);
        EXPECT_NEAR(a[i].total.width, b[i].total.width, 0.001);
        EXPECT_NEAR(a[i].total.height, b[i].total.height, 0.001);
        EXPECT_NEAR(a[i].clip.x, b[i].clip.x, 0.001);
        EXPECT_NEAR(a[i].clip.width, b[i].clip.width, 0.001);
    }
}

// Each undo stores the value found just before its change, so only the reverse order leads back.
// If a border goes from 2 to 9 to 16, the undos hold 2 and 9: run backwards they end at 2, run
// forwards they would end at 9.
TEST(CViewAreaRandom, ChangesUndoneGiveTheFirstLayoutBack)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        RandomTree t(seed);
        ASSERT_EQ(t.tree.pass(), "");
        const std::vector<Report> first = t.snapshot();

        // A batch of changes, each paired with its undo, run in reverse.
        std::vector<std::function<void()>> undo;
        for (int step = 0; step < 16; ++step) {
            // Index 0 is left out, so the root is never changed.
            Node& n = *t.nodes[1 + t.pick(int(t.nodes.size()) - 1)];
            CViewArea* a = n.area;
            switch (t.pick(8)) {
            case 0:
                a->setVisible(!a->getIsVisible());
                undo.push_back([a] { a->setVisible(!a->getIsVisible()); });
                break;
            case 1: {
                // The old value is read from the cell, which is current even when no pass has run
                // since the last change.
                const float border = a->getCellValue(cellOuterLeft);
                a->setOuterBorderLeft(border + 7);
                undo.push_back([a, border] { a->setOuterBorderLeft(border); });
                break;
            }
            case 2: {
                const int align = a->getAlignH();
                // Steps through -1, 0, 1 and back to -1, so the new alignment always differs from
                // the old one.
                a->setAlignmentH(align == 1 ? -1 : align + 1);
                undo.push_back([a, align] { a->setAlignmentH(align); });
                break;
            }
            case 3: {
                const int align = a->getInlineAlignH();
                a->setInlineAlignH(align == 1 ? -1 : align + 1);
                undo.push_back([a, align] { a->setInlineAlignH(align); });
                break;
            }
            case 4:
                a->setNewInlineRow(!a->getIsNewInlineRow());
                undo.push_back([a] { a->setNewInlineRow(!a->getIsNewInlineRow()); });
                break;
            case 5:
                a->setInlineVertical(!a->getIsInlineVertical());
                undo.push_back([a] { a->setInlineVertical(!a->getIsInlineVertical()); });
                break;
            case 6:
                // Only a width given as a number can be put back as a number. For a compact width
                // the step does nothing and adds no undo.
                if (a->getWidthMode() == sizeModeValue) {
                    const float width = a->getCellValue(cellWidth);
                    a->setWidthValue(width + 13);
                    undo.push_back([a, width] { a->setWidthValue(width); });
                }
                break;
            default: {
                // Inline areas become docked and all others inline, which moves the area between
                // the rows and the docked children and forces its parent to rearrange.
                const int placement = a->getPlacement();
                a->setPlacement(placement == placementInline ? placementLeft : placementInline);
                undo.push_back([a, placement] { a->setPlacement(placement); });
                break;
            }
            }
            // A pass after about a third of the steps: some changes are laid out alone, others
            // pile up and are handled together. The way back draws its passes anew and so groups
            // the steps differently.
            if (t.pick(3) == 0) {
                ASSERT_EQ(t.tree.pass(), "");
            }
        }
        ASSERT_EQ(t.tree.pass(), "");
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            (*it)();
            if (t.pick(3) == 0) {
                ASSERT_EQ(t.tree.pass(), "");
            }
        }
        // Rectangles are brought up to date by a pass only, so this one must come before the last
        // snapshot.
        ASSERT_EQ(t.tree.pass(), "");
        expectSame(t.snapshot(), first);
    }
}

}  // namespace
