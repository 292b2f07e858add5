// "placement" and "placement-match", the inline alignments, the flow
// direction and new rows: what the handlers store and queue, and how the
// layout places the views by them.

#include "PlacementTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

// Checks what the placement handlers store in a view's area and which areas they queue. Most tests
// build a small tree, change an attribute through set(), which gives back the error text or "" on
// success, and then read the area. Text errors, path errors and unsupported parents are kept apart
// because they end differently: a refusal, a refusal that depends on another attribute, and a
// logged fallback.
class PlacementModes : public PlacementTest {};

TEST_F(PlacementModes, ModeNamesGiveTheirNumbers)
{
    // The order is the expected numbering: a name's index plus one is its mode number, so "inline"
    // is 1 and "scroller-v", at index 10, is 11. Moving an entry breaks the check below.
    static const char* const names[] = {"inline",  "full",           "top",   "bottom",     "left",       "right",
                                        "overlay", "window-overlay", "match", "scroller-h", "scroller-v", "scroller-p"};
    TestView* root = rootView();
    // The box must be scrollable, since a scroller mode under a plain parent is stored as inline
    // and the last three names would then give 1.
    TestView* box = view(root, "box", {{"is-scrollable", "true"}});
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "c" + std::to_string(i);
        // "match" is refused unless "placement-match" leads to a view, so each child carries a
        // path. "^" names the parent, here the box.
        TestView* v = view(box, name.c_str(), {{"placement", names[i]}, {"placement-match", "^"}});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getArea()->getPlacement(), i + 1) << names[i];
    }
    // Child 8 is the one made with "match"; this relies on children being kept in the order they
    // were made.
    EXPECT_EQ(box->getArea()->getChild(8)->getMatchArea(), box->getArea());
}

TEST_F(PlacementModes, UnknownTextsAreRefusedAndChangeNothing)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Names are compared exactly: a capital letter, a trailing space or a mere prefix of a real
    // name is refused, and so is the empty text. The message quotes the text as given, the space
    // included.
    const Case cases[] = {
        {"Inline", "Invalid placement 'Inline'."},
        {"", "Invalid placement ''."},
        {"left ", "Invalid placement 'left '."},
        {"scroller", "Invalid placement 'scroller'."},
    };
    TestView* root = rootView();
    // The view starts docked left, so a refused text that still reset or replaced the mode would
    // show up in the loop.
    TestView* v = view(root, "v", {{"placement", "left"}});
    ASSERT_NE(v, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(set(v, "placement", c.text), c.message);
        EXPECT_EQ(v->getArea()->getPlacement(), int(placementLeft)) << c.text;
    }
}

TEST_F(PlacementModes, MatchNeedsAViewAtThePath)
{
    TestView* root = rootView();
    TestView* v = view(root, "v", {{"placement", "top"}});
    ASSERT_NE(v, nullptr);
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"", "Invalid match ''."},
        {"^nothing", "Invalid match '^nothing'."},
        // The holder above the root view is an object, not a view.
        {"^^", "Invalid match '^^'."},
    };
    for (const Case& c : cases) {
        // A bad path is accepted here without complaint. It is resolved when "placement" is set to
        // "match", and that is where the error appears.
        ASSERT_EQ(set(v, "placement-match", c.path), "");
        EXPECT_EQ(set(v, "placement", "match"), c.message);
        // The refusal comes before anything is stored: the old mode stays and no match area is
        // left behind, so the view is never half switched to match.
        EXPECT_EQ(v->getArea()->getPlacement(), int(placementTop)) << c.path;
        EXPECT_EQ(v->getArea()->getMatchArea(), nullptr);
    }
    TestView* other = view(root, "other", {});
    // "^other" goes up to the parent and down to its child "other", so a sibling can be matched as
    // well as an ancestor.
    ASSERT_EQ(set(v, "placement-match", "^other"), "");
    EXPECT_EQ(set(v, "placement", "match"), "");
    EXPECT_EQ(v->getArea()->getPlacement(), int(placementMatch));
    EXPECT_EQ(v->getArea()->getMatchArea(), other->getArea());
}

TEST_F(PlacementModes, RootViewIgnoresPlacement)
{
    // Even a name that would be refused on another view does not stop the root from being made:
    // the root skips the attribute before its text is checked.
    TestView* root = rootView({{"placement", "nonsense"}});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getArea()->getPlacement(), int(placementFull));
    EXPECT_EQ(set(root, "placement", "left"), "");
    EXPECT_EQ(root->getArea()->getPlacement(), int(placementFull));
}

TEST_F(PlacementModes, ScrollerUnderAPlainParentBecomesInline)
{
    TestView* root = rootView();
    TestView* v = view(root, "v", {{"placement", "scroller-v"}});
    ASSERT_NE(v, nullptr);
    // The fallback is not an error: the view is made, its mode becomes inline, and yet the area
    // still reports being in a scroller. The only complaint is the line in the log.
    EXPECT_EQ(v->getArea()->getPlacement(), int(placementInline));
    EXPECT_TRUE(v->getArea()->getIsInScroller());
    bool logged = false;
    // The flag gathers over the whole log, so other lines before or after the message do not
    // matter. The 11 in it is the number of "scroller-v".
    for (const std::string& line : log.lines())
        logged |= line.find("Invalid placement 11, parent view does not support scrolling") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(PlacementModes, SettersQueueEvenWhenTheValueIsUnchanged)
{
    TestView* root = rootView();
    TestView* v = view(root, "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layout(root), "");
    const CLayoutNetwork* net = root->getArea()->getNetwork();
    // The layout pass has emptied the queue of the root, so its presence after the next set() can
    // come only from that call.
    ASSERT_FALSE(queued(net->getPendingAreas(), root));
    EXPECT_EQ(set(v, "placement", "left"), "");
    EXPECT_TRUE(queued(net->getPendingAreas(), root));
    // Placement concerns how the parent arranges the view, so the parent is queued. Setting it
    // again finds the parent already waiting, and the count stays at 1.
    EXPECT_EQ(net->getPendingAreas()->getCount(), 1);
    EXPECT_EQ(set(v, "placement", "left"), "");
    EXPECT_EQ(net->getPendingAreas()->getCount(), 1);

    // Each pass clears the queue before the next attribute is tried; without it an earlier entry
    // would satisfy the later checks.
    ASSERT_EQ(layout(root), "");
    EXPECT_EQ(set(v, "is-new-inline-row", "false"), "");
    EXPECT_TRUE(queued(net->getPendingAreas(), root));
    ASSERT_EQ(layout(root), "");
    EXPECT_EQ(set(v, "inline-alignment-h", "center"), "");
    // The row flag above queued the parent, but the inline alignment and the flow direction govern
    // the view's own children, so here the view itself is queued.
    EXPECT_TRUE(queued(net->getPendingAreas(), v));
    ASSERT_EQ(layout(root), "");
    EXPECT_EQ(set(v, "is-inline-vertical", "false"), "");
    EXPECT_TRUE(queued(net->getPendingAreas(), v));
}

TEST_F(PlacementModes, FlowFlagsAreStored)
{
    TestView* root = rootView();
    // Both flags start as true, so the later false values prove a change and not just a default.
    // "0" is read as false just like "false".
    TestView* v = view(root, "v", {{"is-inline-vertical", "true"}, {"is-new-inline-row", "true"}});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->getArea()->getIsInlineVertical());
    EXPECT_TRUE(v->getArea()->getIsNewInlineRow());
    EXPECT_EQ(set(v, "is-inline-vertical", "false"), "");
    EXPECT_EQ(set(v, "is-new-inline-row", "0"), "");
    EXPECT_FALSE(v->getArea()->getIsInlineVertical());
    EXPECT_FALSE(v->getArea()->getIsNewInlineRow());
}

// ---- Laid out -------------------------------------------------------------------

class InlineFlow : public PlacementTest {
protected:
    // A 100 by 100 box at (0, 0) holding inline children of the given sizes.
    TestView* box(const Attrs& attrs, const std::vector<Attrs>& children)
    {
        TestView* root = rootView({{"width", "100"}, {"height", "100"}});
        Attrs all = {{"placement", "full"}, {"width", "full"}, {"height", "full"}};
        // The case's attributes are added behind the defaults that make the box fill the root.
        all.insert(all.end(), attrs.begin(), attrs.end());
        TestView* b = view(root, "box", all);
        int i = 0;
        for (const Attrs& c : children) {
            Attrs child = {{"placement", "inline"}};
            child.insert(child.end(), c.begin(), c.end());
            view(b, ("c" + std::to_string(i++)).c_str(), child);
        }
        // A fatal ASSERT needs a function returning void, so a helper that returns the box can use
        // only EXPECT. Callers check the pointer themselves.
        EXPECT_EQ(layout(root), "");
        return b;
    }
    // The cast is unchecked and holds because the children of the box are made by view(), which
    // yields TestView objects.
    static TestView* child(TestView* b, int i) { return static_cast<TestView*>(b->getChild(i)); }
};

TEST_F(InlineFlow, RowAlignmentAlongX)
{
    struct Case {
        const char* align;
        int x0, x1, x2;
    };
    // The children are 10 + 20 + 30 = 60 wide, which leaves 40 of 100. Left starts at 0, center at
    // 40 / 2 = 20 and right at 40; the next two children follow 10 and 30 further on.
    const Case cases[] = {{"left", 0, 10, 30}, {"center", 20, 30, 50}, {"right", 40, 50, 70}};
    for (const Case& c : cases) {
        TestView* b = box({{"inline-alignment-h", c.align}, {"inline-alignment-v", "top"}},
                          {{{"width", "10"}, {"height", "10"}},
                           {{"width", "20"}, {"height", "10"}},
                           {{"width", "30"}, {"height", "10"}}});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(child(b, 0)->lastTotal.x, c.x0) << c.align;
        EXPECT_EQ(child(b, 1)->lastTotal.x, c.x1) << c.align;
        EXPECT_EQ(child(b, 2)->lastTotal.x, c.x2) << c.align;
        EXPECT_EQ(child(b, 2)->lastTotal.y, 0) << c.align;
        // Releases the root, not just the box, before the next round builds another tree. The box
        // must not be used after this.
        b->getParent()->release();
    }
}

TEST_F(InlineFlow, RowsStackAlongYAndChildrenAlignInTheirRow)
{
    // Only the second child asks for a new row; the last two continue it. Row one is thus 15 high
    // and row two 25, the height of its tallest child.
    TestView* b = box({{"inline-alignment-h", "left"}, {"inline-alignment-v", "center"}},
                      {{{"width", "10"}, {"height", "15"}},
                       {{"width", "10"}, {"height", "25"}, {"is-new-inline-row", "true"}},
                       {{"width", "10"}, {"height", "5"}, {"alignment-v", "bottom"}},
                       {{"width", "10"}, {"height", "5"}, {"alignment-v", "top"}}});
    ASSERT_NE(b, nullptr);
    // Leftover 100 - 15 - 25 = 60, halved: the rows start at 30 and 45.
    EXPECT_EQ(rect(child(b, 0)->lastTotal), "0 30 10 15");
    EXPECT_EQ(rect(child(b, 1)->lastTotal), "0 45 10 25");
    // Row two runs from 45 to 70. The bottom child, 5 high, lands at 70 - 5 = 65 and the top one
    // at 45, while x keeps advancing by 10.
    EXPECT_EQ(rect(child(b, 2)->lastTotal), "10 65 10 5");
    EXPECT_EQ(rect(child(b, 3)->lastTotal), "20 45 10 5");
}

TEST_F(InlineFlow, HiddenChildStillStartsANewRow)
{
    TestView* b = box({{"inline-alignment-h", "left"}, {"inline-alignment-v", "top"}},
                      {{{"width", "10"}, {"height", "10"}},
                       {{"width", "10"}, {"height", "10"}, {"is-new-inline-row", "true"}, {"is-hidden", "true"}},
                       {{"width", "10"}, {"height", "10"}}});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rect(child(b, 0)->lastTotal), "0 0 10 10");
    // The hidden child still breaks the row, so the third child goes to y 10, but it takes no
    // width there and the third child starts at x 0.
    EXPECT_EQ(rect(child(b, 2)->lastTotal), "0 10 10 10");
    EXPECT_EQ(rect(child(b, 1)->lastTotal), "0 0 0 0");
}

TEST_F(InlineFlow, VerticalFlowMakesColumns)
{
    TestView* b = box({{"inline-alignment-h", "left"}, {"inline-alignment-v", "top"}, {"is-inline-vertical", "true"}},
                      {{{"width", "10"}, {"height", "10"}},
                       {{"width", "20"}, {"height", "10"}},
                       {{"width", "10"}, {"height", "10"}, {"is-new-inline-row", "true"}}});
    ASSERT_NE(b, nullptr);
    // The first column is 20 thick; the narrower child is centred in it.
    EXPECT_EQ(rect(child(b, 0)->lastTotal), "5 0 10 10");
    EXPECT_EQ(rect(child(b, 1)->lastTotal), "0 10 20 10");
    // In vertical flow "is-new-inline-row" begins a new column, which starts where the 20 thick
    // first one ends and again from the top.
    EXPECT_EQ(rect(child(b, 2)->lastTotal), "20 0 10 10");
}

TEST_F(InlineFlow, MatchCopiesTheMatchedRectangleAndIgnoresItsWidth)
{
    TestView* root = rootView();
    TestView* panel = view(root, "panel", {{"placement", "left"}, {"width", "60"}, {"height", "40"}});
    TestView* m = view(panel, "m",
                       {{"placement", "match"}, {"placement-match", "^"}, {"width", "5"}, {"height", "5"}});
    ASSERT_TRUE(panel && m);
    ASSERT_EQ(layout(root), "");
    // The panel is docked left and centred along y: (100 - 40) / 2 = 30.
    EXPECT_EQ(rect(panel->lastTotal), "0 30 60 40");
    EXPECT_EQ(rect(m->lastTotal), rect(panel->lastTotal));
    // The width "5" from the definition never became a size mode, which shows it was ignored and
    // not merely overridden by the match.
    EXPECT_EQ(m->getArea()->getWidthMode(), int(sizeModeUnset));
    // A later width is ignored too; the match follows the panel.
    EXPECT_EQ(set(m, "width", "7"), "");
    EXPECT_EQ(set(panel, "width", "80"), "");
    ASSERT_EQ(layout(root), "");
    EXPECT_EQ(rect(m->lastTotal), "0 30 80 40");
}

}  // namespace
