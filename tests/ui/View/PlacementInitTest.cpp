// The placement base's scheme, its init (area, parent and root views, unclip
// level, dynamic flag, stacking key) and the percentage parser.

#include "PlacementTestSupport.h"

#include "Core/CClassInfo.h"

using namespace zem;
using namespace zemtest;

namespace {

// Runs without a fixture, since registering the scheme needs a class info but no view tree.
TEST(PlacementScheme, RegistersTheThirtyHandlersInSlotOrderAfterTheObjectMethod)
{
    // The position in this array is the expected slot, 0 to 29. A handler added in the middle
    // shifts the ones after it, so the list must change with the registration.
    static const char* const names[] = {
        "alignment-h", "alignment-v", "compact-width", "compact-height", "draw-opacity", "hint",
        "inline-alignment-h", "inline-alignment-v", "inner-border", "is-disabled", "is-hidden",
        "is-inline-vertical", "is-new-inline-row", "is-visible", "min-ratio-x", "min-ratio-y", "min-width",
        "min-height", "offset-x", "offset-y", "opacity", "outer-border", "placement", "ratio-x", "ratio-y",
        "scroller-width", "scroller-height", "spread", "width", "height"};
    CClassInfo* info = newClassInfo();
    CViewBasePlacement::registerScheme(info);
    ASSERT_EQ(info->getAttrHandlerCount(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(info->findAttrHandler(names[i]), i) << names[i];
    EXPECT_NE(info->findMethod("release-child-bridged"), nullptr);
    // -1 means that no handler has the name. Views do take "z-index" when they are built, as the
    // stacking tests show, but not through a handler of this scheme.
    EXPECT_EQ(info->findAttrHandler("placement-match"), -1);
    EXPECT_EQ(info->findAttrHandler("z-index"), -1);
}

// The last character is dropped whatever it is, so "7x" gives 0.07. A comma works as a decimal
// point, the result is not limited to 0..1, and a text with a blank, an exponent or a second point
// or sign gives 0, as do "%" and the empty text.
TEST(PlacementParsePercent, ReadsTheTextBeforeTheLastCharacter)
{
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"50%", 0.5}, {"12,5%", 0.125}, {"-20%", -0.2}, {"%", 0.0},     {"1e2%", 0.0},    {"5 %", 0.0},
        {"150%", 1.5}, {"12.5%", 0.125}, {"--5%", 0.0},  {"1.2.3%", 0.0}, {"", 0.0}, {"7x", 0.07},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CViewBasePlacement::parsePercent(c.text), c.expected) << c.text;

    // The same text held as wide characters must parse alike.
    CString wide("25%");
    wide.toWide();
    EXPECT_DOUBLE_EQ(CViewBasePlacement::parsePercent(wide), 0.25);
}

class PlacementInit : public PlacementTest {};

// Scrolling, unclip level, dynamic flag and z-index are ignored on a root view, while the
// decorative and debug flags are still read.
TEST_F(PlacementInit, RootViewMakesItsOwnAreaAndIgnoresTheChildAttributes)
{
    TestView* root = rootView({{"is-scrollable", "true"},
                               {"unclip-level", "3"},
                               {"is-dynamic", "true"},
                               {"z-index", "77"},
                               {"is-decorative", "true"},
                               {"is-debug", "true"}});
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->getArea(), nullptr);
    EXPECT_EQ(root->getArea()->getParent(), nullptr);
    // The area refers to its view through the handler base class, so the view is cast to that type
    // for the comparison.
    EXPECT_EQ(root->getArea()->getOwner(), static_cast<CViewAreaUpdateHandler*>(root));
    EXPECT_EQ(root->getArea()->getPlacement(), int(placementFull));
    EXPECT_EQ(root->getRootView(), root);
    EXPECT_EQ(root->getParentView(), nullptr);
    EXPECT_FALSE(root->getIsScrollable());
    EXPECT_FALSE(root->getArea()->getIsScrollable());
    EXPECT_EQ(root->getArea()->getUnclipLevel(), 0);
    EXPECT_FALSE(root->getIsDynamic());
    EXPECT_EQ(root->getZIndex(), 0);
    EXPECT_TRUE(root->getIsDecorative());
    EXPECT_TRUE(root->isDebug);
    EXPECT_EQ(str(root->debugName), "holder.window");
}

// The tree of areas mirrors the tree of views, and all areas below one root share its layout
// network. Being scrollable is not passed on: b lies inside the scrollable a and is not scrollable
// itself.
TEST_F(PlacementInit, ChildAreaHangsBelowTheParentViewsArea)
{
    TestView* root = rootView();
    TestView* a = view(root, "a", {{"is-scrollable", "true"}});
    TestView* b = view(a, "b", {});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getParentView(), root);
    EXPECT_EQ(b->getParentView(), a);
    EXPECT_EQ(b->getRootView(), root);
    EXPECT_EQ(a->getArea()->getParent(), root->getArea());
    EXPECT_EQ(b->getArea()->getParent(), a->getArea());
    EXPECT_EQ(b->getArea()->getNetwork(), root->getArea()->getNetwork());
    EXPECT_TRUE(a->getIsScrollable());
    EXPECT_TRUE(a->getArea()->getIsScrollable());
    EXPECT_FALSE(b->getArea()->getIsScrollable());
    EXPECT_FALSE(b->isDebug);
    EXPECT_EQ(str(b->debugName), "holder.window.a.b");
}

// Init needs two things in turn: a parent that is a view, then a root view known to that parent.
// If either is missing, it fails without making an area.
TEST_F(PlacementInit, ViewWithoutParentOrRootViewFails)
{
    TestView* v = nullptr;
    EXPECT_EQ(make(v, holder, "loose", {}), "Unable to locate parent view.");
    // The object exists although its init failed, so its state can be examined.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getArea(), nullptr);

    // A parent view that never ran its init has no root view.
    CObject* bare = nullptr;
    // Added but not initialised, so it counts as a parent view but knows no root.
    ASSERT_EQ(takeChain(holder->addChild(bare, "test:view", "bare", false)), "");
    EXPECT_EQ(make(v, bare, "child", {}), "Unable to locate root view.");
    EXPECT_EQ(v->getArea(), nullptr);
    // Its handlers are skipped: there is nothing to place.
    EXPECT_EQ(set(v, "placement", "nonsense"), "");
    // With no area, even a valid width is passed over without an error.
    EXPECT_EQ(set(v, "width", "20"), "");
}

// Builds the view by hand to get the whole error chain, which must hold the message, the source
// file and the object's path. The parts are searched for one by one, which leaves the text between
// them open.
TEST_F(PlacementInit, ErrorsCarryThePlacementTraceAndTheViewsName)
{
    CObject* v = nullptr;
    ASSERT_EQ(takeChain(holder->addChild(v, "test:view", "loose", false)), "");
    const std::string chain = takeChain(v->init());
    EXPECT_NE(chain.find("Unable to locate parent view."), std::string::npos) << chain;
    EXPECT_NE(chain.find("CViewBasePlacement.cpp( "), std::string::npos) << chain;
    EXPECT_NE(chain.find(") // holder.loose"), std::string::npos) << chain;
}

// A level other than 0 on the child wins. With 0 the parent decides: a positive level is passed on
// plus one, so 2 gives 3; -1 is passed on as it is; 0 and -2 give 0.
TEST_F(PlacementInit, UnclipLevelIsOwnOrInheritedFromTheParent)
{
    struct Case {
        const char* parentLevel;
        const char* ownLevel;
        int expected;
    };
    const Case cases[] = {
        {"2", "0", 3}, {"-1", "0", -1}, {"-2", "0", 0}, {"0", "0", 0}, {"1", "0", 2}, {"2", "5", 5}, {"0", "-1", -1},
    };
    TestView* root = rootView();
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(i++);
        TestView* parent = view(root, name.c_str(), {{"unclip-level", c.parentLevel}});
        TestView* child = view(parent, "c", {{"unclip-level", c.ownLevel}});
        ASSERT_TRUE(parent && child);
        EXPECT_EQ(child->getArea()->getUnclipLevel(), c.expected) << c.parentLevel << " " << c.ownLevel;
    }
}

// The two views differ in their unclip level alone, so the forced report and the queued read-back
// must come from it.
TEST_F(PlacementInit, UnclipLevelForcesAReport)
{
    TestView* root = rootView();
    TestView* a = view(root, "a", {{"width", "10"}, {"height", "10"}, {"placement", "left"}});
    TestView* b = view(root, "b", {{"width", "10"}, {"height", "10"}, {"placement", "left"}, {"unclip-level", "1"}});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(b->getArea()->getIsReportForced());
    EXPECT_FALSE(a->getArea()->getIsReportForced());
    EXPECT_TRUE(queued(root->getArea()->getNetwork()->getReadBackAreas(), b));
}

// The force flag is strongest and gives false even under a dynamic parent. Otherwise a dynamic
// parent makes the child dynamic, and the child's own attribute counts when the parent is not.
TEST_F(PlacementInit, DynamicFlagComesFromTheParentElseTheAttribute)
{
    struct Case {
        const char* parentDynamic;
        const char* childDynamic;
        const char* force;
        bool expected;
    };
    const Case cases[] = {
        {"true", "false", "false", true},  {"true", "false", "true", false}, {"false", "true", "false", true},
        {"false", "false", "false", false}, {"false", "true", "true", false},
    };
    TestView* root = rootView();
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(i++);
        TestView* parent = view(root, name.c_str(), {{"is-dynamic", c.parentDynamic}});
        TestView* child = view(parent, "c", {{"is-dynamic", c.childDynamic}, {"is-force-non-dynamic", c.force}});
        ASSERT_TRUE(parent && child);
        EXPECT_EQ(child->getIsDynamic(), c.expected) << c.parentDynamic << c.childDynamic << c.force;
    }

    // A descendant of a dynamic view is dynamic whatever it says, down the tree.
    TestView* dyn = view(root, "dyn", {{"is-dynamic", "true"}});
    TestView* mid = view(dyn, "mid", {});
    TestView* leaf = view(mid, "leaf", {{"is-dynamic", "false"}});
    EXPECT_TRUE(mid->getIsDynamic());
    EXPECT_TRUE(leaf->getIsDynamic());
    // "is-dynamic" of a child of a dynamic parent is not read.
    log.clear();
    // Reading a flag leaves a line with its name and type in the log, so the absence of that line
    // shows that the attribute was not looked up.
    TestView* quiet = view(dyn, "quiet", {{"is-force-non-dynamic", "false"}});
    EXPECT_TRUE(quiet->getIsDynamic());
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("is-dynamic (bool)"), std::string::npos) << line;
}

// An automatic key is the parent's key plus the position n, counted from 1, plus 1000, or 1500 for
// a dynamic view; children of the root get another n * 100000. The first child of the root
// therefore has 101001 and the third 301003.
TEST_F(PlacementInit, StackingKeys)
{
    TestView* root = rootView();
    TestView* first = view(root, "first", {});
    TestView* second = view(root, "second", {});
    TestView* third = view(root, "third", {});
    ASSERT_TRUE(first && second && third);
    // Children of the root: base 0, n + 1000 + n * 100000.
    EXPECT_EQ(first->getZIndex(), 1 + 1000 + 100000);
    EXPECT_EQ(third->getZIndex(), 3 + 1000 + 300000);

    // The expected values below are offsets from this key, so they hold wherever the parent itself
    // lies.
    const int key = third->getZIndex();
    struct Case {
        Attrs attrs;
        int expected;  // relative to the parent's ("third") key, by position among its children
    };
    // Each case is the next child of "third": position i + 1.
    const Case cases[] = {
        {{}, 1 + 1000},
        {{{"z-index", "100000000"}}, 2 + 1000 + 100000000},
        {{{"z-index", "-1 ^"}}, -1},
        {{{"z-index", "-2 ^"}}, -2},
        {{{"z-index", "5 ^^first"}}, first->getZIndex() + 5 - key},
        {{{"z-index", "-1 nothing"}}, 6 + 1000},
        {{{"z-index", "abc"}}, 7 + 1000},
        {{{"is-dynamic", "true"}}, 8 + 1500},
        {{{"is-dynamic", "true"}, {"z-index", "3"}}, 9 + 1500 + 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "c" + std::to_string(i++);
        TestView* v = view(third, name.c_str(), c.attrs);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getZIndex(), key + c.expected) << name;
    }
    // The sixth case names a target that does not exist; it is reported once, with the path of the
    // view that asked.
    EXPECT_EQ(log.count("Z-index target not found: nothing // holder.window.third.c5"), 1);
}

TEST_F(PlacementInit, RelativeKeyOfMinusOneFallsBackToTheAutomaticKey)
{
    TestView* root = rootView();
    // The root's key is 0: "-1 ^" gives exactly -1, which reads as unresolved.
    TestView* v = view(root, "v", {{"z-index", "-1 ^"}});
    ASSERT_NE(v, nullptr);
    // The first child's automatic key, 0 + 1 + 1000 + 100000 = 101001.
    EXPECT_EQ(v->getZIndex(), 1 + 1000 + 100000);
}

// A parent can give its dynamic and its static children separate bases, which take the place of
// its own key in the sum. A base of 0 counts as not set.
TEST_F(PlacementInit, ChildBasesOfTheParentView)
{
    TestView* root = rootView();
    TestView* parent =
        view(root, "parent", {{"z-index-dynamic-childs", "110000000"}, {"z-index-static-childs", "0"}});
    ASSERT_NE(parent, nullptr);
    TestView* d1 = view(parent, "d1", {{"is-dynamic", "true"}});
    TestView* s2 = view(parent, "s2", {});
    TestView* d3 = view(parent, "d3", {{"is-dynamic", "true"}});
    // The base replaces the parent's key: 110000000 + 1 + 1500 = 110001501.
    EXPECT_EQ(d1->getZIndex(), 110000000 + 1 + 1500);
    // The static base is 0, so the parent's 101001 is used, giving 102003. Positions run through
    // both kinds of children: this is the second child, and d3 below is the third.
    EXPECT_EQ(s2->getZIndex(), parent->getZIndex() + 2 + 1000);
    EXPECT_EQ(d3->getZIndex(), 110000000 + 3 + 1500);

    TestView* statics = view(root, "statics", {{"z-index-static-childs", "5000"}});
    TestView* s = view(statics, "s", {});
    // The key is 6001, well below the parent's own 201002, since that key no longer enters the
    // sum.
    EXPECT_EQ(s->getZIndex(), 5000 + 1 + 1000);
}

}  // namespace
