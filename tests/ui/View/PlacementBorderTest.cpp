// The border syntax and the three attributes written in it, then the ratios,
// offsets, scroller sizes and alignments.

#include "PlacementTestSupport.h"

#include <cmath>

using namespace zem;
using namespace zemtest;

namespace {

// Adds nothing to the shared fixture; TEST_F needs a class of its own to name this group of tests.
class PlacementBorders : public PlacementTest {};

// A bare number sets all four sides, letters choose sides, a later entry replaces an earlier one,
// and a star adds instead of replacing. "3 B4 *LT1 *RB-1" runs 3 3 3 3, then bottom 4, then left
// and top 4, then right 2 and bottom 3.
TEST_F(PlacementBorders, Syntax)
{
    // The sides stand in the order of parseBorder's output arguments: left, top, right, bottom.
    // The scale is in force during the parse, and `logged` tells whether the syntax message is
    // expected.
    struct Case {
        const char* text;
        bool round;
        double scale;
        double left, top, right, bottom;
        bool logged;
    };
    // Order matters: "2 L6" ends with left 6, while "L6 2" ends with 2 on every side. Rounding
    // sends halves away from zero, so 1.5 gives 2 and -2.5 gives -3. A malformed number such as
    // "5-3" or "1..2" counts as 0 without a message, and letters with no number, as in "3 L",
    // change nothing. A character that fits nowhere logs the message and ends the parse: "4 x 6"
    // keeps its 4s.
    const Case cases[] = {
        {"4", true, 1.0, 4, 4, 4, 4, false},
        {"4", true, 1.25, 5, 5, 5, 5, false},
        {"2 L6", true, 1.0, 6, 2, 2, 2, false},
        {"L6 2", true, 1.0, 2, 2, 2, 2, false},
        {"T1 *T2", true, 1.0, 0, 3, 0, 0, false},
        {"1 L2 *3", true, 1.0, 5, 4, 4, 4, false},
        {"3 B4 *LT1 *RB-1", true, 1.0, 4, 4, 2, 3, false},
        {"3 B4 LR4 LR0 LR4", true, 1.0, 4, 3, 4, 4, false},
        {"TL-1 BR1", true, 1.0, -1, -1, 1, 1, false},
        {"L5.4 R5", true, 1.0, 5, 0, 5, 0, false},
        {"L5.4 R5", false, 1.0, 5.4, 0, 5, 0, false},
        {"LR4 TB2", true, 1.0, 4, 2, 4, 2, false},
        {"lr4 tb2", true, 1.0, 4, 2, 4, 2, false},
        {"+5", true, 1.0, 5, 5, 5, 5, false},
        {"3 L+5", true, 1.0, 5, 3, 3, 3, false},
        {"3 L+", true, 1.0, 0, 3, 3, 3, false},
        {"3 L", true, 1.0, 3, 3, 3, 3, false},
        {"1.5", true, 1.0, 2, 2, 2, 2, false},
        {"1.5", false, 1.0, 1.5, 1.5, 1.5, 1.5, false},
        {"-2.5", true, 1.0, -3, -3, -3, -3, false},
        {"5-3", true, 1.0, 0, 0, 0, 0, false},
        {"1..2", true, 1.0, 0, 0, 0, 0, false},
        {"-3", true, 1.0, -3, -3, -3, -3, false},
        {"  2   L3 ", true, 1.0, 3, 2, 2, 2, false},
        {"", true, 1.0, 0, 0, 0, 0, false},
        {"0.4", false, 1.0, 0.4, 0.4, 0.4, 0.4, false},
        {"2", false, 1.5, 3, 3, 3, 3, false},
        {"1,5", true, 1.0, 0, 0, 0, 0, true},
        {"4 x 6", true, 1.0, 4, 4, 4, 4, true},
        {"L4 T2px", true, 1.0, 4, 0, 0, 0, true},
        {"*+L3", true, 1.0, 0, 0, 0, 0, true},
    };
    TestView* root = rootView();
    // The name is part of the expected message, which ends in the view's path "holder.window.v".
    TestView* v = view(root, "v", {});
    ASSERT_NE(v, nullptr);
    for (const Case& c : cases) {
        // The scope ends with each pass, so the 1.25 of one case does not reach the next.
        UIScaleScope scale(c.scale);
        // Without this, messages of earlier cases would be counted for this one.
        log.clear();
        // No case expects -99, so a side that parseBorder left unwritten would show up; sides the
        // text does not name must come back as 0.
        double left = -99, top = -99, right = -99, bottom = -99;
        // The last argument turns scaling on. Rounding follows the scaling: "4" at 1.25 gives 5,
        // and "2" at 1.5 gives 3.
        v->parseBorder(c.text, left, top, right, bottom, c.round, true);
        EXPECT_DOUBLE_EQ(left, c.left) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(top, c.top) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(right, c.right) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(bottom, c.bottom) << '"' << c.text << '"';
        const std::string line = std::string("Invalid border syntax: '") + c.text + "' (2) // holder.window.v";
        EXPECT_EQ(log.count(line), c.logged ? 1 : 0) << '"' << c.text << '"';
    }

    // Scaling off: the picture's crop keeps unscaled numbers.
    UIScaleScope scale(2.0);
    // These need no start values, since parseBorder writes all four sides even when the text names
    // one.
    double left, top, right, bottom;
    // With scaling on, the same text would give 6 at this scale of 2.
    v->parseBorder("L3", left, top, right, bottom, false, false);
    EXPECT_DOUBLE_EQ(left, 3);
}

// Goes through the attribute handlers instead of calling the parser, and reads the results back
// from the view's layout cells.
TEST_F(PlacementBorders, AttributesWriteTheAreaAfterAFailedParseToo)
{
    UIScaleScope scale(1.0);
    TestView* root = rootView();
    // Both borders are rounded to whole numbers: the outer left side of 5.4 is stored as 5.
    TestView* v = view(root, "v", {{"outer-border", "L5.4 R5 T1 B2"}, {"inner-border", "3 B4 *LT1 *RB-1"}});
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(cell(v, cellOuterLeft), 5);
    EXPECT_FLOAT_EQ(cell(v, cellOuterTop), 1);
    EXPECT_FLOAT_EQ(cell(v, cellOuterRight), 5);
    EXPECT_FLOAT_EQ(cell(v, cellOuterBottom), 2);
    EXPECT_FLOAT_EQ(cell(v, cellInnerLeft), 4);
    EXPECT_FLOAT_EQ(cell(v, cellInnerTop), 4);
    EXPECT_FLOAT_EQ(cell(v, cellInnerRight), 2);
    EXPECT_FLOAT_EQ(cell(v, cellInnerBottom), 3);

    // A syntax error is no handler error: the sides before it stay, the rest are 0.
    EXPECT_EQ(set(v, "outer-border", "L7 x R9"), "");
    // L7 was read before the stray x and is kept, R9 comes after it and is never reached. The top
    // falls from its earlier 1 to 0, so a failed parse still replaces the whole border.
    EXPECT_FLOAT_EQ(cell(v, cellOuterLeft), 7);
    EXPECT_FLOAT_EQ(cell(v, cellOuterRight), 0);
    EXPECT_FLOAT_EQ(cell(v, cellOuterTop), 0);
    // LR0 overrides the 3 on the left and right sides, giving 0 3 0 4. Nothing of the former 4 4 2
    // 3 is carried over.
    EXPECT_EQ(set(v, "inner-border", "3 B4 LR0"), "");
    EXPECT_FLOAT_EQ(cell(v, cellInnerLeft), 0);
    EXPECT_FLOAT_EQ(cell(v, cellInnerTop), 3);
    EXPECT_FLOAT_EQ(cell(v, cellInnerRight), 0);
    EXPECT_FLOAT_EQ(cell(v, cellInnerBottom), 4);
}

// Spread widens the rectangle reported to the view without moving its neighbours' cells, so it is
// checked in the area, in the read-back queue and in the reported rectangle.
TEST_F(PlacementBorders, SpreadIsScaledButNotRoundedAndForcesAReadBack)
{
    UIScaleScope scale(1.0);
    TestView* root = rootView();
    TestView* v = view(root, "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layout(root), "");
    // The root is 200 by 100, so a view 10 high and centred vertically starts at (100 - 10) / 2 =
    // 45.
    EXPECT_EQ(rect(v->lastTotal), "0 45 10 10");
    EXPECT_EQ(set(v, "spread", "L5.4 R1 T0.5 B2"), "");
    EXPECT_FLOAT_EQ(v->getArea()->getSpreadLeft(), 5.4f);
    EXPECT_FLOAT_EQ(v->getArea()->getSpreadRight(), 1.0f);
    EXPECT_FLOAT_EQ(v->getArea()->getSpreadTop(), 0.5f);
    EXPECT_FLOAT_EQ(v->getArea()->getSpreadBottom(), 2.0f);
    // Checked before the next layout, which works the queue off.
    EXPECT_TRUE(queued(root->getArea()->getNetwork()->getReadBackAreas(), v));
    ASSERT_EQ(layout(root), "");
    // Each side moves outwards by its own spread: x is 0 - 5.4, y is 45 - 0.5, the width is 10 +
    // 5.4 + 1 = 16.4 and the height is 10 + 0.5 + 2 = 12.5. The tolerance allows for values stored
    // as floats.
    EXPECT_NEAR(v->lastTotal.x, -5.4, 1e-6);
    EXPECT_NEAR(v->lastTotal.y, 44.5, 1e-6);
    EXPECT_NEAR(v->lastTotal.width, 16.4, 1e-6);
    EXPECT_NEAR(v->lastTotal.height, 12.5, 1e-6);

    // An unchanged spread is queued again all the same.
    const int reports = v->reports;
    EXPECT_EQ(set(v, "spread", "L5.4 R1 T0.5 B2"), "");
    EXPECT_TRUE(queued(root->getArea()->getNetwork()->getReadBackAreas(), v));
    ASSERT_EQ(layout(root), "");
    // The area is read back again, but its rectangle is the same, so the view gets no second
    // report.
    EXPECT_EQ(v->reports, reports);
}

// ---- Ratios, offsets, scroller sizes, alignment ------------------------------------

class PlacementScrolling : public PlacementTest {};

// The minimum is itself held between 0.0001 and 1, and a ratio below it is raised to it. A minimum
// of 5 becomes 1 and lifts a ratio of 0.5 to 1, while a ratio of 2 passes, as there is no cap at
// 1.
TEST_F(PlacementScrolling, RatioAndMinimum)
{
    struct Case {
        Attrs attrs;
        float ratioX;
        double minRatioX;
    };
    // Where no ratio is given, or it cannot be read as in "wide", the ratio stays at its start
    // value of 1.
    const Case cases[] = {
        {{{"ratio-x", "2"}}, 2, 0.0001},
        {{{"ratio-x", "0.00001"}}, 0.0001f, 0.0001},
        {{{"min-ratio-x", "0.5"}, {"ratio-x", "0.25"}}, 0.5, 0.5},
        {{{"min-ratio-x", "0"}}, 1, 0.0001},
        {{{"min-ratio-x", "-3"}}, 1, 0.0001},
        {{{"min-ratio-x", "5"}, {"ratio-x", "0.5"}}, 1, 1},
        {{{"ratio-x", "wide"}}, 1, 0.0001},
    };
    TestView* root = rootView();
    int i = 0;
    for (const Case& c : cases) {
        // Ratio cells exist in scrollable areas, so each case starts with this flag.
        Attrs all = {{"is-scrollable", "true"}};
        all.insert(all.end(), c.attrs.begin(), c.attrs.end());
        // The counter gives each view under the shared root a name of its own.
        TestView* v = view(root, ("v" + std::to_string(i++)).c_str(), all);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(cell(v, cellRatioX), c.ratioX) << c.attrs[0].first << " " << c.attrs[0].second;
        EXPECT_DOUBLE_EQ(v->getArea()->getMinRatioX(), c.minRatioX) << c.attrs[0].second;
    }

    // A minimum raised later waits for the next ratio.
    TestView* v = view(root, "late", {{"is-scrollable", "true"}, {"ratio-y", "0.3"}});
    // Raising the minimum leaves the stored 0.3 alone; writing the same 0.3 again applies it and
    // gives 0.6.
    EXPECT_EQ(set(v, "min-ratio-y", "0.6"), "");
    EXPECT_FLOAT_EQ(cell(v, cellRatioY), 0.3f);
    EXPECT_EQ(set(v, "ratio-y", "0.3"), "");
    EXPECT_FLOAT_EQ(cell(v, cellRatioY), 0.6f);
}

// At a scale of 1.5 the scroller sizes 12 and 4 become 18 and 6, while both offsets are stored as
// written, negative ones included.
TEST_F(PlacementScrolling, OffsetsAreNotScaledScrollerSizesAre)
{
    UIScaleScope scale(1.5);
    TestView* root = rootView();
    TestView* v = view(root, "v",
                       {{"is-scrollable", "true"},
                        {"offset-x", "12"},
                        {"offset-y", "-0.25"},
                        {"scroller-width", "12"},
                        {"scroller-height", "4"}});
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(cell(v, cellOffsetX), 12);
    EXPECT_FLOAT_EQ(cell(v, cellOffsetY), -0.25f);
    EXPECT_FLOAT_EQ(cell(v, cellScrollerWidth), 18);
    EXPECT_FLOAT_EQ(cell(v, cellScrollerHeight), 6);
}

// Setting scroll attributes on a view that is not scrollable is no error; the values are dropped.
TEST_F(PlacementScrolling, PlainViewsTakeNoScrollValues)
{
    TestView* root = rootView();
    TestView* v = view(root, "v",
                       {{"ratio-x", "0.5"},
                        {"offset-x", "0.2"},
                        {"scroller-width", "12"},
                        {"min-ratio-x", "0.3"}});
    ASSERT_NE(v, nullptr);
    // The cell is absent, not zero; the helper's 0 in the next checks stands for a missing cell.
    EXPECT_FALSE(v->getArea()->hasCell(cellRatioX));
    EXPECT_FLOAT_EQ(cell(v, cellRatioX), 0);
    EXPECT_FLOAT_EQ(cell(v, cellOffsetX), 0);
    EXPECT_FLOAT_EQ(cell(v, cellScrollerWidth), 0);
    // The minimum is kept by every area.
    EXPECT_DOUBLE_EQ(v->getArea()->getMinRatioX(), 0.3);
}

// Follows the scroll values from the attributes to the rectangles that the view receives.
TEST_F(PlacementScrolling, ScrolledContentMovesThroughTheCells)
{
    TestView* root = rootView();
    TestView* s = view(root, "s",
                       {{"placement", "left"},
                        {"width", "200"},
                        {"height", "100"},
                        {"is-scrollable", "true"},
                        {"scroller-width", "10"},
                        {"ratio-x", "0.5"},
                        {"offset-x", "0.25"}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(layout(root), "");
    // The scroller takes 10 of the 200, leaving 190 visible. A ratio of 0.5 makes the content 190
    // / 0.5 = 380 wide, and an offset of 0.25 shifts it left by a quarter of that, 95.
    EXPECT_EQ(rect(s->lastTotal), "-95 0 380 100");
    EXPECT_EQ(rect(s->lastClip), "0 0 190 100");
    // An offset moves the content and leaves its size alone.
    EXPECT_EQ(set(s, "offset-x", "0"), "");
    ASSERT_EQ(layout(root), "");
    EXPECT_EQ(rect(s->lastTotal), "0 0 380 100");
}

// The alignments of the view in its region and of its inline children.
TEST_F(PlacementScrolling, AlignmentTexts)
{
    // An empty message means the text is accepted. Stored values are -1 for left or top, 0 for
    // center and 1 for right or bottom.
    struct Case {
        const char* attribute;
        const char* text;
        int expected;  // -2: refused
        const char* message;
    };
    // The match is exact in case, and each axis refuses the words of the other.
    const Case cases[] = {
        {"alignment-h", "left", -1, ""},
        {"alignment-h", "right", 1, ""},
        {"alignment-h", "center", 0, ""},
        {"alignment-h", "Left", -2, "Invalid alignment-h 'Left'."},
        {"alignment-h", "middle", -2, "Invalid alignment-h 'middle'."},
        {"alignment-h", "bottom", -2, "Invalid alignment-h 'bottom'."},
        {"alignment-v", "top", -1, ""},
        {"alignment-v", "bottom", 1, ""},
        {"alignment-v", "center", 0, ""},
        {"alignment-v", "right", -2, "Invalid alignment-v 'right'."},
        {"inline-alignment-h", "left", -1, ""},
        {"inline-alignment-h", "right", 1, ""},
        {"inline-alignment-h", "center", 0, ""},
        {"inline-alignment-h", "middle", -2, "Invalid inline-alignment-h 'middle'."},
        {"inline-alignment-h", "Left", -2, "Invalid inline-alignment-h 'Left'."},
        {"inline-alignment-h", "top", -2, "Invalid inline-alignment-h 'top'."},
        {"inline-alignment-v", "top", -1, ""},
        {"inline-alignment-v", "bottom", 1, ""},
        {"inline-alignment-v", "center", 0, ""},
        {"inline-alignment-v", "left", -2, "Invalid inline-alignment-v 'left'."},
        {"inline-alignment-v", "", -2, "Invalid inline-alignment-v ''."},
    };
    TestView* root = rootView();
    TestView* v = view(root, "v", {});
    ASSERT_NE(v, nullptr);
    for (const Case& c : cases) {
        const std::string attribute = c.attribute;
        // The last letter of the attribute's name tells the axis, and so which known value is
        // valid for it.
        const bool horizontal = attribute.back() == 'h';
        // A known value first, so that a refusal shows it kept.
        ASSERT_EQ(set(v, c.attribute, horizontal ? "right" : "bottom"), "");
        EXPECT_EQ(set(v, c.attribute, c.text), c.message);
        const CViewArea* area = v->getArea();
        const int stored = attribute == "alignment-h"          ? area->getAlignH()
                           : attribute == "alignment-v"        ? area->getAlignV()
                           : attribute == "inline-alignment-h" ? area->getInlineAlignH()
                                                               : area->getInlineAlignV();
        // A refused text must leave the 1 that was stored just before.
        EXPECT_EQ(stored, c.expected == -2 ? 1 : c.expected) << c.attribute << " " << c.text;
    }
}

// The parent places its children, so it is the parent's area that needs a new layout when a
// child's alignment changes.
TEST_F(PlacementScrolling, AlignmentQueuesTheParentOnlyOnAChange)
{
    TestView* root = rootView();
    TestView* v = view(root, "v", {{"alignment-h", "left"}});
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layout(root), "");
    const CLayoutNetwork* net = root->getArea()->getNetwork();
    // Writing the value already stored must not cause a layout.
    EXPECT_EQ(set(v, "alignment-h", "left"), "");
    EXPECT_FALSE(queued(net->getPendingAreas(), root));
    EXPECT_EQ(set(v, "alignment-h", "right"), "");
    EXPECT_TRUE(queued(net->getPendingAreas(), root));

    // The root's own alignment is stored and queues nothing.
    ASSERT_EQ(layout(root), "");
    EXPECT_EQ(set(root, "alignment-v", "bottom"), "");
    EXPECT_EQ(root->getArea()->getAlignV(), 1);
    // The list may be null when nothing is pending, which counts as zero.
    EXPECT_EQ(net->getPendingAreas() ? net->getPendingAreas()->getCount() : 0, 0);
}

// The full placement offers the whole 200 by 100 region, and the 40 by 20 view is moved inside it:
// centred at (200 - 40) / 2 = 80 and (100 - 20) / 2 = 40, or at the far corner at 160 and 80.
TEST_F(PlacementScrolling, DockedChildIsAlignedInItsRegion)
{
    struct Case {
        const char* h;
        const char* v;
        const char* expected;
    };
    const Case cases[] = {
        {"left", "top", "0 0 40 20"},
        {"center", "center", "80 40 40 20"},
        {"right", "bottom", "160 80 40 20"},
    };
    for (const Case& c : cases) {
        // Each case has its own root, released at the end of the pass, so no earlier child shares
        // the region.
        TestView* root = rootView();
        TestView* v = view(root, "v",
                           {{"placement", "full"}, {"width", "40"}, {"height", "20"}, {"alignment-h", c.h},
                            {"alignment-v", c.v}});
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(layout(root), "");
        EXPECT_EQ(rect(v->lastTotal), c.expected) << c.h << " " << c.v;
        root->release();
    }
}

}  // namespace
