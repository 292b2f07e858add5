// The size attributes: "width", "height", their minimums and the compact
// sizes, each read as text and installed as a program or constant of the
// view's area; the values are read back from the cells after a layout pass.

#include "PlacementTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

// Checks the numbers that size texts end up as. Attributes are set as text, a layout pass
// evaluates them, and cell() reads back the result before it is turned into rectangles. Sizes may
// depend on the parent's band, borders, scroller sizes and minimums, so the trees use round
// numbers such as a band of 100, where a percentage and its result read alike.
class PlacementSizes : public PlacementTest {
protected:
    // The child's width cell after a pass, the child docked at the top of a
    // root 100 by 100 (its band is 100 wide).
    float widthOf(const Attrs& attrs, TestView** made = nullptr)
    {
        TestView* root = rootView({{"width", "100"}, {"height", "100"}});
        Attrs all = {{"placement", "top"}, {"height", "10"}};
        // The case's attributes go behind the defaults, which leave the width open.
        all.insert(all.end(), attrs.begin(), attrs.end());
        TestView* v = view(root, "v", all);
        // A value that no case expects, so a view that could not be made fails the comparison
        // instead of passing as a width of 0.
        if (!v)
            return -1000.0f;
        EXPECT_EQ(layout(root), "");
        // Lets the caller look at the area or at other cells after the pass, beyond the width that
        // is returned.
        if (made)
            *made = v;
        return cell(v, cellWidth);
    }
};

TEST_F(PlacementSizes, WidthForms)
{
    // The size text under test must be the first attribute, because the failure messages print
    // attrs[0] to tell the cases apart.
    struct Case {
        Attrs attrs;
        float width;
        int mode;
    };
    // Percentages are held between 0 and 100 and count as full, less the outer border: 100 - 2 - 3
    // = 95. Plain numbers are rounded, 12.5 to 13, with a comma accepted as decimal point; text
    // that is no number gives 0. Compact adds the inner border, 40 + 3 + 4 = 47, and the scroller
    // width only when the view is scrollable, 40 + 12 = 52. The minimum is applied last and may
    // exceed the band, as 120 does.
    const Case cases[] = {
        {{{"width", "full"}}, 100, sizeModeFull},
        {{{"width", "50%"}}, 50, sizeModeFull},
        {{{"width", "150%"}}, 100, sizeModeFull},
        {{{"width", "-20%"}}, 0, sizeModeFull},
        {{{"width", "full"}, {"outer-border", "L2 R3"}}, 95, sizeModeFull},
        {{{"width", "full"}, {"min-width", "120"}}, 120, sizeModeFull},
        {{{"width", "12.4"}}, 12, sizeModeValue},
        {{{"width", "12.5"}}, 13, sizeModeValue},
        {{{"width", "12,5"}}, 13, sizeModeValue},
        {{{"width", "-5"}}, 0, sizeModeValue},
        {{{"width", "12px"}}, 0, sizeModeValue},
        {{{"width", "12px"}, {"min-width", "20"}}, 20, sizeModeValue},
        {{{"width", "Full"}}, 0, sizeModeValue},
        {{{"width", "compact"}, {"compact-width", "40"}}, 40, sizeModeCompact},
        {{{"width", "compact"}, {"compact-width", "40"}, {"inner-border", "L3 R4"}}, 47, sizeModeCompact},
        {{{"width", "compact"}, {"compact-width", "40"}, {"scroller-width", "12"}}, 40, sizeModeCompact},
        {{{"width", "compact"}, {"compact-width", "40"}, {"scroller-width", "12"}, {"is-scrollable", "true"}},
         52,
         sizeModeCompact},
        {{{"width", "10"}, {"min-width", "full"}}, 10, sizeModeValue},
        {{{"width", "10"}, {"min-width", "-3"}}, 10, sizeModeValue},
        {{{"width", "10"}, {"min-width", "30%"}}, 30, sizeModeValue},
        {{{"width", "10"}, {"min-width", "compact"}, {"compact-width", "25"}}, 25, sizeModeValue},
        // A top child alone in its parent: the whole band.
        {{{"width", "balanced"}}, 100, sizeModeBalanced},
    };
    for (const Case& c : cases) {
        TestView* v = nullptr;
        EXPECT_FLOAT_EQ(widthOf(c.attrs, &v), c.width) << c.attrs[0].second << " " << c.attrs.size();
        // The mode is checked apart from the width because different modes can give the same
        // number: "full" and "balanced" both come to 100 here.
        if (v) {
            EXPECT_EQ(v->getArea()->getWidthMode(), c.mode) << c.attrs[0].second;
        }
    }
}

TEST_F(PlacementSizes, MinimumsAreStoredAsGiven)
{
    struct Case {
        Attrs attrs;
        float minimum;
    };
    // Unlike a width, a minimum is not rounded: 7.5 stays. "full" counts as 0, a percentage takes
    // off the outer border, 50 - 30 - 30 = -10, and compact adds the inner one, 33 + 1 + 1 = 35.
    const Case cases[] = {
        {{{"min-width", "-3"}}, 0},
        {{{"min-width", "full"}}, 0},
        {{{"min-width", "7.5"}}, 7.5},
        {{{"min-width", "50%"}}, 50},
        // Outer borders beyond half the band: a negative minimum.
        {{{"min-width", "50%"}, {"outer-border", "L30 R30"}}, -10},
        {{{"min-width", "balanced"}}, 100},
        {{{"min-width", "compact"}, {"compact-width", "33"}, {"inner-border", "L1 R1"}}, 35},
    };
    for (const Case& c : cases) {
        TestView* v = nullptr;
        // The returned width is ignored; the call is made for its layout pass and for the view it
        // hands back.
        widthOf(c.attrs, &v);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(cell(v, cellMinWidth), c.minimum) << c.attrs[0].second << " " << c.attrs.size();
    }
}

TEST_F(PlacementSizes, FullWidthIsNotRounded)
{
    // A box half of 201 wide offers its child a band of 100.5.
    TestView* root = rootView({{"width", "201"}, {"height", "100"}});
    TestView* box = view(root, "box", {{"placement", "left"}, {"width", "50%"}, {"height", "full"}});
    TestView* v = view(box, "v", {{"placement", "top"}, {"width", "full"}, {"height", "10"}, {"outer-border", "L2 R3"}});
    ASSERT_TRUE(box && v);
    ASSERT_EQ(layout(root), "");
    EXPECT_FLOAT_EQ(cell(box, cellWidth), 100.5f);
    // 100.5 - 2 - 3 = 95.5 keeps its fraction, whereas a plain number such as "12.5" would be
    // rounded. A view that fills its band thus leaves no gap.
    EXPECT_FLOAT_EQ(cell(v, cellWidth), 95.5f);
}

TEST_F(PlacementSizes, BalancedSharesTheBandAmongTheFlowChildren)
{
    TestView* root = rootView({{"width", "100"}, {"height", "60"}});
    TestView* a = view(root, "a", {{"placement", "left"}, {"width", "balanced"}, {"height", "full"}});
    TestView* b = view(root, "b", {{"placement", "left"}, {"width", "balanced"}, {"height", "full"}});
    // An overlay is no flow child.
    TestView* o = view(root, "o", {{"placement", "overlay"}, {"width", "10"}, {"height", "10"}});
    ASSERT_TRUE(a && b && o);
    ASSERT_EQ(layout(root), "");
    // Only the two docked children count, so each gets 100 / 2 = 50. Were the overlay counted,
    // they would get a third each.
    EXPECT_FLOAT_EQ(cell(root, cellFlowCount), 2);
    EXPECT_EQ(rect(a->lastTotal), "0 0 50 60");
    EXPECT_EQ(rect(b->lastTotal), "50 0 50 60");

    // Hiding one gives the other the whole band.
    EXPECT_EQ(set(b, "is-hidden", "true"), "");
    // No layout() call is needed in between: a change of "is-hidden" runs the layout itself.
    EXPECT_EQ(rect(a->lastTotal), "0 0 100 60");
}

TEST_F(PlacementSizes, BalancedWithoutFlowSiblingsOrWithoutParent)
{
    // An overlay's parent counts no flow children: the whole band.
    TestView* root = rootView({{"width", "100"}, {"height", "60"}, {"min-width", "30"}});
    TestView* o = view(root, "o", {{"placement", "overlay"}, {"width", "balanced"}, {"height", "10"}});
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(layout(root), "");
    EXPECT_FLOAT_EQ(cell(root, cellFlowCount), 0);
    // The flow count is 0 here, so it cannot serve as the divisor; the width falls back to the
    // undivided band.
    EXPECT_FLOAT_EQ(cell(o, cellWidth), 100);

    // The root view's area has no parent: round(max(0, min-width)), and a
    // balanced minimum is 0.
    EXPECT_EQ(set(root, "width", "balanced"), "");
    // The minimum of 30 from the definition decides the width while there is no band to share.
    // Once the minimum itself becomes balanced, and so 0, nothing holds the width up.
    EXPECT_FLOAT_EQ(cell(root, cellWidth), 30);
    EXPECT_EQ(set(root, "min-width", "balanced"), "");
    EXPECT_FLOAT_EQ(cell(root, cellMinWidth), 0);
    EXPECT_FLOAT_EQ(cell(root, cellWidth), 0);
}

TEST_F(PlacementSizes, CompactSizeNumberStaysThroughAuto)
{
    TestView* root = rootView();
    TestView* v = view(root, "v", {{"compact-width", "auto"}, {"compact-height", "auto"}});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->getArea()->getIsCompactWidthAuto());
    EXPECT_TRUE(v->getArea()->getIsCompactHeightAuto());
    // A number ends the automatic state for that direction. A negative one does so too and is
    // stored as 0.
    EXPECT_EQ(set(v, "compact-width", "40"), "");
    EXPECT_EQ(set(v, "compact-height", "-4"), "");
    EXPECT_FALSE(v->getArea()->getIsCompactWidthAuto());
    EXPECT_FALSE(v->getArea()->getIsCompactHeightAuto());
    EXPECT_FLOAT_EQ(cell(v, cellCompactWidth), 40);
    EXPECT_FLOAT_EQ(cell(v, cellCompactHeight), 0);
    EXPECT_EQ(set(v, "compact-width", "auto"), "");
    // Once a number was given, "auto" no longer turns the automatic state back on, and the cell
    // keeps its 40. The order of the two settings therefore matters.
    EXPECT_FALSE(v->getArea()->getIsCompactWidthAuto());
    EXPECT_FLOAT_EQ(cell(v, cellCompactWidth), 40);
    // Neither text is refused.
    EXPECT_EQ(set(v, "compact-width", "wide"), "");
    EXPECT_FLOAT_EQ(cell(v, cellCompactWidth), 0);
}

TEST_F(PlacementSizes, LengthsAreScaledFractionsAreNot)
{
    // The scale must be in force before the root is made, because the root's own size is scaled as
    // well.
    UIScaleScope scale(1.5);
    struct Case {
        const char* attribute;
        const char* text;
        LayoutCell cell;
        float expected;
    };
    // Lengths are multiplied by 1.5, and width and height are then rounded: 7 gives 10.5 and so
    // 11. Minimums and compact sizes keep fractions, as 3 gives 4.5. Percentages and "full" refer
    // to a band that is already scaled.
    const Case cases[] = {
        {"width", "10", cellWidth, 15},      {"width", "50%", cellWidth, 50},       {"height", "7", cellHeight, 11},
        {"height", "full", cellHeight, 100}, {"min-width", "4", cellMinWidth, 6},   {"min-height", "20%", cellMinHeight, 20},
        {"compact-width", "10", cellCompactWidth, 15}, {"compact-height", "3", cellCompactHeight, 4.5f},
    };
    // 66.6667 * 1.5 is about 100, so the fractions can be checked against a band of 100.
    TestView* root = rootView({{"width", "66.6667"}, {"height", "66.6667"}});
    for (const Case& c : cases) {
        TestView* v = view(root, "v", {{"placement", "overlay"}});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(set(v, c.attribute, c.text), "");
        ASSERT_EQ(layout(root), "");
        EXPECT_FLOAT_EQ(cell(v, c.cell), c.expected) << c.attribute << " " << c.text;
        // The name "v" is used again in the next round, and a leftover view would still carry the
        // attribute of this one.
        v->release();
    }
}

TEST_F(PlacementSizes, HeightTwins)
{
    TestView* root = rootView({{"width", "100"}, {"height", "100"}});
    struct Case {
        Attrs attrs;
        float height;
        int mode;
    };
    // The same rules along y: the top and bottom borders count, 100 - 2 - 3 = 95 and 20 + 1 + 2 =
    // 23, and the scroller height is added to a scrollable compact view, 20 + 5 = 25.
    const Case cases[] = {
        {{{"height", "full"}, {"outer-border", "T2 B3"}}, 95, sizeModeFull},
        {{{"height", "25%"}}, 25, sizeModeFull},
        {{{"height", "12.5"}}, 13, sizeModeValue},
        {{{"height", "1"}, {"min-height", "9"}}, 9, sizeModeValue},
        {{{"height", "compact"}, {"compact-height", "20"}, {"inner-border", "T1 B2"}}, 23, sizeModeCompact},
        {{{"height", "compact"}, {"compact-height", "20"}, {"scroller-height", "5"}, {"is-scrollable", "true"}},
         25,
         sizeModeCompact},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Docked left, the view has the full height of the root, 100, as its band; the fixed width
        // keeps the other direction out of the test.
        Attrs all = {{"placement", "left"}, {"width", "10"}};
        all.insert(all.end(), c.attrs.begin(), c.attrs.end());
        TestView* v = view(root, ("v" + std::to_string(i++)).c_str(), all);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(layout(root), "");
        EXPECT_FLOAT_EQ(cell(v, cellHeight), c.height) << c.attrs[0].second;
        EXPECT_EQ(v->getArea()->getHeightMode(), c.mode) << c.attrs[0].second;
        v->release();
    }
}

}  // namespace
