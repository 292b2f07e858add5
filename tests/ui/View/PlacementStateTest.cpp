// Visibility, disabled state, opacities, the hint and the repaint queue.

#include "PlacementTestSupport.h"

#include <cmath>

using namespace zem;
using namespace zemtest;

namespace {

// Checks state that changes how views look or whether they take part in the layout, and how much
// gets repainted for it. The tests change something on the small tree and then call paint(), whose
// string shows which views were queued, in what order and whether wholly. Since paint() also
// empties the queue, each call reports only what happened since the one before.
class PlacementState : public PlacementTest {
protected:
    // A root with a child "a" and a grandchild "b", laid out once, with the
    // repaint queue emptied.
    void SetUp() override
    {
        PlacementTest::SetUp();
        root = rootView();
        a = view(root, "a", {{"placement", "left"}, {"width", "50"}, {"height", "50"}});
        b = view(a, "b", {{"placement", "top"}, {"width", "20"}, {"height", "20"}});
        ASSERT_TRUE(root && a && b);
        ASSERT_EQ(layout(root), "");
        // Building and laying out the tree may queue views; taking them here makes the first
        // paint() of a test report that test's changes alone.
        paint();
    }

    CLayoutNetwork* net() const { return root->getArea()->getNetwork(); }

    // What the window's paint does: takes the dirty areas and each view's
    // rectangles; returns the full names of the views taken.
    std::string paint()
    {
        std::string names;
        // The list passes to the caller, who deletes it below. With nothing queued it is null,
        // which gives the empty string.
        CViewAreaList* dirty = net()->takeDirtyAreas();
        if (!dirty)
            return names;
        for (CViewArea* area : *dirty) {
            TestView* v = static_cast<TestView*>(CViewBasePlacement::viewOf(area));
            // The star marks a view that is dirty as a whole. It has to be read before
            // takeDirtyRects, which clears that flag.
            names += str(v->getBaseName()) + (v->getIsWhollyDirty() ? "*" : "") + " ";
            CDirtyRectList rects;
            v->takeDirtyRects(rects);
            // The rectangles are handed over by pointer, so they must be deleted here; the view's
            // own list is empty afterwards.
            for (LayoutRect* r : rects)
                delete r;
            EXPECT_FALSE(v->getIsWhollyDirty());
            EXPECT_EQ(v->getDirtyRects().getCount(), 0);
        }
        delete dirty;
        return names;
    }

    TestView* root = nullptr;
    TestView* a = nullptr;
    TestView* b = nullptr;
};

TEST_F(PlacementState, OpacityTexts)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Values are held between 0 and 1, a percentage is divided by 100 and a comma works as decimal
    // point. Text that cannot be read gives 0, and so does the exponent form "1e-1", which is not
    // taken as 0.1.
    const Case cases[] = {
        {"50%", 0.5}, {"150%", 1.0}, {"-1", 0.0},  {"0,25", 0.25}, {"abc", 0.0}, {"%", 0.0},
        {"1.0", 1.0}, {"12.5%", 0.125}, {"", 0.0}, {"0.75", 0.75},  {"2", 1.0},   {"1e-1", 0.0},
    };
    for (const Case& c : cases) {
        // Starts each case from 0.6, which none of them expects, so a text that left the old value
        // in place would be noticed.
        ASSERT_EQ(set(a, "opacity", "0.6"), "");
        EXPECT_EQ(set(a, "opacity", c.text), "");
        EXPECT_DOUBLE_EQ(a->getOpacity(), c.expected) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(a->getEffectiveOpacity(), c.expected) << '"' << c.text << '"';
        // The child's own opacity is 1, so its product equals the parent's value and must follow
        // each change at once.
        EXPECT_DOUBLE_EQ(b->getEffectiveOpacity(), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(PlacementState, DrawOpacityHasNoPercentForm)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Text that is not a plain number falls back to 1 here, where "opacity" falls back to 0. "50%"
    // counts as such text, so it gives 1.0 and not 0.5.
    const Case cases[] = {{"50%", 1.0}, {"0.3", 0.3}, {"2", 1.0}, {"-1", 0.0}, {"0,5", 0.5}, {"abc", 1.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(set(a, "draw-opacity", "0.6"), "");
        EXPECT_EQ(set(a, "draw-opacity", c.text), "");
        EXPECT_DOUBLE_EQ(a->getDrawOpacity(), c.expected) << c.text;
        EXPECT_DOUBLE_EQ(b->getEffectiveDrawOpacity(), c.expected) << c.text;
        // The parent's value reaches the child through the product alone; the child's own value is
        // not overwritten.
        EXPECT_DOUBLE_EQ(b->getDrawOpacity(), 1.0);
    }
    // A value that is not a number, set by code, reads as 0.
    EXPECT_EQ(takeChain(a->setDoubleAttr("draw-opacity", std::nan(""), true)), "");
    EXPECT_DOUBLE_EQ(a->getDrawOpacity(), 0.0);
}

TEST_F(PlacementState, EffectiveOpacityIsTheProductDownTheTree)
{
    ASSERT_EQ(set(a, "opacity", "0.5"), "");
    ASSERT_EQ(set(b, "opacity", "0.5"), "");
    EXPECT_DOUBLE_EQ(b->getEffectiveOpacity(), 0.25);
    // A view made later takes up the product of its ancestors when it is made, with no need for a
    // further change above it.
    TestView* c = view(b, "c", {});
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->getOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(c->getEffectiveOpacity(), 0.25);

    ASSERT_EQ(set(a, "draw-opacity", "0.2"), "");
    TestView* d = view(c, "d", {{"draw-opacity", "0.5"}});
    // 0.2 from "a", 1 from "b" and "c", and 0.5 of its own give 0.1. This product is separate from
    // that of "opacity".
    EXPECT_DOUBLE_EQ(d->getEffectiveDrawOpacity(), 0.1);

    // A view whose effective opacity is below 0.001 is not drawn, below
    // 0.999 through a layer: what the renderer reads.
    ASSERT_EQ(set(a, "opacity", "0.001"), "");
    ASSERT_EQ(set(b, "opacity", "0.5"), "");
    // 0.001 * 0.5 = 0.0005, which falls below the limit although neither view is below it by
    // itself.
    EXPECT_LT(c->getEffectiveOpacity(), 0.001);
    ASSERT_EQ(set(a, "opacity", "1"), "");
    ASSERT_EQ(set(b, "opacity", "1"), "");
    // Exactly 1 comes back, because the product is formed from the stored values and not from the
    // previous, tiny product.
    EXPECT_DOUBLE_EQ(c->getEffectiveOpacity(), 1.0);
}

TEST_F(PlacementState, OpacityRepaintsOnlyTheChangedView)
{
    EXPECT_EQ(set(a, "opacity", "0.5"), "");
    EXPECT_EQ(paint(), "a* ");
    // The same value again: nothing.
    EXPECT_EQ(set(a, "opacity", "50%"), "");
    EXPECT_EQ(paint(), "");
    // The child's product changed, but it is not queued on its own.
    EXPECT_DOUBLE_EQ(b->getEffectiveOpacity(), 0.5);
    EXPECT_EQ(set(a, "draw-opacity", "0.4"), "");
    EXPECT_EQ(paint(), "a* ");
    EXPECT_EQ(set(a, "draw-opacity", "0.4"), "");
    EXPECT_EQ(paint(), "");
    // setOpacity takes the value unchanged; the ruler clamps itself.
    b->setOpacity(0.3);
    // 0.5 from the parent times the new 0.3 gives 0.15.
    EXPECT_DOUBLE_EQ(b->getEffectiveOpacity(), 0.15);
    EXPECT_EQ(paint(), "b* ");
}

TEST_F(PlacementState, HintIsStoredWithoutRepaint)
{
    EXPECT_EQ(set(a, "hint", "[B]Gain[/B] of the output"), "");
    // The markup is kept as written; storing the hint does not interpret it.
    EXPECT_EQ(str(a->getHint()), "[B]Gain[/B] of the output");
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(set(a, "hint", ""), "");
    EXPECT_EQ(str(a->getHint()), "");
}

TEST_F(PlacementState, DisablingReachesTheDescendantsWithoutCopying)
{
    // Views start enabled, so this changes nothing: neither the mouse exit nor a repaint follows.
    EXPECT_EQ(takeChain(a->setDisabled(false)), "");
    EXPECT_EQ(a->mouseExits, 0);
    EXPECT_EQ(paint(), "");

    EXPECT_EQ(set(a, "is-disabled", "true"), "");
    EXPECT_EQ(a->mouseExits, 1);
    // The mouse exit goes to the view whose flag changed, not to its descendants.
    EXPECT_EQ(b->mouseExits, 0);
    EXPECT_TRUE(a->getIsDisabled());
    // The child's own flag stays false; isDisabledRecursive finds the disabled parent above it.
    // Enabling the parent again thus needs no restoring of flags below.
    EXPECT_FALSE(b->getIsDisabled());
    EXPECT_TRUE(a->isDisabledRecursive());
    EXPECT_TRUE(b->isDisabledRecursive());
    EXPECT_FALSE(root->isDisabledRecursive());
    // The child looks different too, although its flag did not change, so the whole subtree is
    // repainted, parent first.
    EXPECT_EQ(paint(), "a* b* ");

    EXPECT_EQ(set(a, "is-disabled", "true"), "");
    EXPECT_EQ(a->mouseExits, 1);

    EXPECT_EQ(takeChain(a->setDisabled(false)), "");
    // The mouse exit runs on enabling as well as on disabling, but not for the repeated value in
    // between.
    EXPECT_EQ(a->mouseExits, 2);
    EXPECT_FALSE(b->isDisabledRecursive());
    EXPECT_EQ(paint(), "a* b* ");
}

TEST_F(PlacementState, FailingMouseExitKeepsTheFlagAndInvalidatesNothing)
{
    // Makes the test view refuse the mouse exit, so the order of steps shows: the flag is stored
    // first, then the exit runs, and invalidation comes last and is skipped after the error.
    ASSERT_EQ(set(a, "fail-mouse-exit", "true"), "");
    EXPECT_EQ(set(a, "is-disabled", "true"), "mouse-exit refused");
    EXPECT_TRUE(a->getIsDisabled());
    EXPECT_EQ(paint(), "");
}

TEST_F(PlacementState, HidingTakesTheViewOutOfTheLayout)
{
    // Docked left and centred along y: (100 - 50) / 2 = 25.
    EXPECT_EQ(rect(a->lastTotal), "0 25 50 50");
    const int runs = a->layoutRuns;
    EXPECT_EQ(set(a, "is-hidden", "true"), "");
    // The layout runs within the set() call, which is why the rectangles can be read without
    // calling layout().
    EXPECT_EQ(a->layoutRuns, runs + 1);
    EXPECT_FALSE(a->getArea()->getIsVisible());
    EXPECT_FALSE(a->getArea()->getIsVisibleEffective());
    // The child keeps its own visibility; only the effective one, which takes the ancestors into
    // account, turns false.
    EXPECT_TRUE(b->getArea()->getIsVisible());
    EXPECT_FALSE(b->getArea()->getIsVisibleEffective());
    EXPECT_EQ(rect(a->lastTotal), "0 0 0 0");

    // The same value: no layout run.
    EXPECT_EQ(set(a, "is-hidden", "true"), "");
    EXPECT_EQ(a->layoutRuns, runs + 1);

    // A child made under the hidden view starts invisible and shows with it.
    TestView* c = view(a, "c", {});
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->getArea()->getIsVisibleEffective());
    EXPECT_EQ(set(a, "is-hidden", "false"), "");
    EXPECT_TRUE(c->getArea()->getIsVisibleEffective());
    EXPECT_TRUE(b->getArea()->getIsVisibleEffective());
    EXPECT_EQ(rect(a->lastTotal), "0 25 50 50");
}

TEST_F(PlacementState, IsVisibleMirrorsIsHidden)
{
    EXPECT_EQ(set(a, "is-visible", "false"), "");
    // The default of -1 tells an attribute that was never set from one that holds 0.
    EXPECT_EQ(a->getIntAttr("is-hidden", -1), 1);
    EXPECT_FALSE(a->getArea()->getIsVisible());
    EXPECT_EQ(set(a, "is-visible", "true"), "");
    EXPECT_EQ(a->getIntAttr("is-hidden", -1), 0);
    EXPECT_TRUE(a->getArea()->getIsVisible());

    // Set in a definition, "is-visible" (after "is-hidden" in the handler
    // order) wins.
    TestView* v = view(root, "v", {{"is-hidden", "false"}, {"is-visible", "false"}});
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->getArea()->getIsVisible());
}

TEST_F(PlacementState, HidingTheRootRunsTheLayoutButKeepsItsFlags)
{
    const int runs = root->layoutRuns;
    EXPECT_EQ(set(root, "is-hidden", "true"), "");
    // The run counts as for other views, but the root's area stays visible, both by itself and
    // effectively.
    EXPECT_EQ(root->layoutRuns, runs + 1);
    EXPECT_TRUE(root->getArea()->getIsVisible());
    EXPECT_TRUE(root->getArea()->getIsVisibleEffective());
}

TEST_F(PlacementState, InvalidateQueuesTheWholeViewOnce)
{
    // Any frame other than 0 will do; it shows that invalidate() sets it back to 0.
    a->setDrawableFrame(7);
    a->invalidate();
    a->invalidate();
    EXPECT_EQ(a->getDrawableFrame(), 0);
    EXPECT_TRUE(a->getIsWhollyDirty());
    ASSERT_NE(net()->getDirtyAreas(), nullptr);
    // Two calls leave a single entry, so the view is painted once.
    EXPECT_EQ(net()->getDirtyAreas()->getCount(), 1);
    EXPECT_EQ(paint(), "a* ");
}

TEST_F(PlacementState, InvalidateRectQueuesWindowRectangles)
{
    // a's total rectangle is at (0, 25).
    b->setDrawableFrame(3);
    b->invalidateRect(LayoutRect{1, 2, 3, 4});
    EXPECT_EQ(b->getDrawableFrame(), 0);
    EXPECT_FALSE(b->getIsWhollyDirty());
    ASSERT_EQ(b->getDirtyRects().getCount(), 1);
    // The rectangle is given relative to the view and stored relative to the window, so the view's
    // own position is added.
    EXPECT_EQ(rect(*b->getDirtyRects()[0]), rect(LayoutRect{b->lastTotal.x + 1, b->lastTotal.y + 2, 3, 4}));
    a->invalidateRect(LayoutRect{1, 2, 3, 4});
    ASSERT_EQ(a->getDirtyRects().getCount(), 1);
    // (1, 2) within "a" becomes (0 + 1, 25 + 2), and the size stays as given.
    EXPECT_EQ(rect(*a->getDirtyRects()[0]), "1 27 3 4");
    // The order is that of the calls, and there are no stars, since single rectangles do not make
    // a view wholly dirty.
    EXPECT_EQ(paint(), "b a ");

    // Degenerate rectangles queue nothing.
    a->setDrawableFrame(5);
    a->invalidateRect(LayoutRect{1, 2, 0, 4});
    // Not only a side of exactly 0 is dropped but also one that is merely tiny. The frame stays at
    // 5 because the call does nothing at all.
    a->invalidateRect(LayoutRect{1, 2, 4, 0.000009});
    EXPECT_EQ(a->getDirtyRects().getCount(), 0);
    EXPECT_EQ(a->getDrawableFrame(), 5);
    EXPECT_EQ(paint(), "");

    // After invalidate with nothing queued the first rectangle is kept, a
    // second one is dropped; the paint takes the whole view either way.
    a->invalidate();
    a->invalidateRect(LayoutRect{0, 0, 5, 5});
    a->invalidateRect(LayoutRect{5, 5, 5, 5});
    EXPECT_EQ(a->getDirtyRects().getCount(), 1);
    EXPECT_EQ(paint(), "a* ");
}

}  // namespace
