// A window of views built from a compiled definition (fixtures/PlacementTree.xml)
// and laid out: every view lands where its placement attributes put it.

#include "PlacementTestSupport.h"

#include "Core/CResource.h"

using namespace zem;
using namespace zemtest;

namespace {

class PlacementTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initResourceMap(); }

    void SetUp() override
    {
        registerTestView();
        tree = newRoot();
        CErrorList* err = tree->loadFromResource("PlacementTree.xml", true);
        ASSERT_EQ(err, nullptr) << takeChain(err);
        window = find("holder.window");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(takeChain(window->updateLayout()), "");
    }

    void TearDown() override
    {
        if (tree)
            tree->release();
    }

    TestView* find(const char* path) { return dynamic_cast<TestView*>(tree->findObject(path)); }

    std::string total(const char* name) { return rectOf(find(name), false); }
    std::string clip(const char* name) { return rectOf(find(name), true); }

    SharedRootScope shared;
    LogCapture log;
    CObject* tree = nullptr;
    TestView* window = nullptr;
};

TEST_F(PlacementTree, EveryViewIsReportedWhereItsAttributesPutIt)
{
    struct Case {
        const char* view;
        const char* total;
        const char* clip;
    };
    const Case cases[] = {
        {"holder.window", "0 0 300 200", "0 0 300 200"},
        // Docked: the header's bottom border pushes the rest down by 2.
        {"holder.window.header", "0 0 300 20", "0 0 300 20"},
        {"holder.window.header.logo", "260 10 40 10", "260 10 40 10"},
        {"holder.window.footer", "0 190 300 10", "0 190 300 10"},
        // Balanced: the footer's band shared by its two flow children.
        {"holder.window.footer.f1", "0 190 150 10", "0 190 150 10"},
        {"holder.window.footer.f2", "150 190 150 10", "150 190 150 10"},
        {"holder.window.side", "0 22 50 168", "0 22 50 168"},
        // Inline rows inside the side's inner border of 4.
        {"holder.window.side.i1", "4 26 20 10", "4 26 20 10"},
        {"holder.window.side.i2", "24 26 20 10", "24 26 20 10"},
        {"holder.window.side.i3", "4 36 20 10", "4 36 20 10"},
        // Full in what is left, scrolled: half of its 158 visible, a quarter down.
        {"holder.window.body", "50 -57 240 316", "50 22 240 158"},
        {"holder.window.body.content", "50 -57 240 100", "50 22 240 21"},
        // Scroll bars on the body's own box, in its strips.
        {"holder.window.body.vbar", "290 22 10 158", "290 22 10 158"},
        {"holder.window.body.hbar", "50 180 240 10", "50 180 240 10"},
        {"holder.window.body.corner", "290 180 10 10", "290 180 10 10"},
        {"holder.window.hidden", "0 0 0 0", "0 0 0 0"},
        // Free placements.
        // The spread widens what the badge paints in, not its place.
        {"holder.window.badge", "3 3 34 16", "3 3 34 16"},
        {"holder.window.shadow", "0 0 300 20", "0 0 300 20"},
        {"holder.window.popup", "10 20 140 80", "10 20 140 80"},
        // Compact: the row of 10 + 15 by 8, plus the inner border of 2.
        {"holder.window.chip", "0 0 29 12", "0 0 29 12"},
        // c1 is centred in the row 8 high.
        {"holder.window.chip.c1", "2 3 10 6", "2 3 10 6"},
        {"holder.window.chip.c2", "12 2 15 8", "12 2 15 8"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(find(c.view), nullptr) << c.view;
        EXPECT_EQ(total(c.view), c.total) << c.view;
        EXPECT_EQ(clip(c.view), c.clip) << c.view;
    }
}

TEST_F(PlacementTree, StateAttributesOfTheDefinition)
{
    EXPECT_DOUBLE_EQ(find("holder.window.side")->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(find("holder.window.side.i2")->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(find("holder.window.popup")->getEffectiveDrawOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(find("holder.window.header")->getEffectiveOpacity(), 1.0);
    EXPECT_TRUE(find("holder.window.body.content")->isDisabledRecursive());
    EXPECT_FALSE(find("holder.window.body.content")->getIsDisabled());
    EXPECT_FALSE(find("holder.window.side.i1")->isDisabledRecursive());
    EXPECT_FALSE(find("holder.window.hidden")->getArea()->getIsVisibleEffective());
    // Children of the root: n + 1000 + n * 100000; below them n + 1000.
    EXPECT_EQ(find("holder.window.side")->getZIndex(), 4 + 1000 + 400000);
    EXPECT_EQ(find("holder.window.side.i2")->getZIndex(), 4 + 1000 + 400000 + 2 + 1000);
}

TEST_F(PlacementTree, ChangesMoveOnlyWhatDependsOnThem)
{
    TestView* header = find("holder.window.header");
    TestView* footer = find("holder.window.footer");
    TestView* content = find("holder.window.body.content");
    const int footerReports = footer->reports;
    delete window->getArea()->getNetwork()->takeDirtyAreas();

    // A taller header moves everything below it, and its match follows.
    ASSERT_EQ(takeMessage(header->setAttribute("height", "30", true)), "");
    ASSERT_EQ(takeChain(window->updateLayout()), "");
    EXPECT_EQ(total("holder.window.header"), "0 0 300 30");
    EXPECT_EQ(total("holder.window.shadow"), "0 0 300 30");
    EXPECT_EQ(total("holder.window.header.logo"), "260 20 40 10");
    EXPECT_EQ(total("holder.window.side"), "0 32 50 158");
    EXPECT_EQ(total("holder.window.side.i3"), "4 46 20 10");
    EXPECT_EQ(footer->reports, footerReports);

    // Scrolling moves the content only.
    const int sideReports = find("holder.window.side")->reports;
    ASSERT_EQ(takeMessage(find("holder.window.body")->setAttribute("offset-y", "0", true)), "");
    ASSERT_EQ(takeChain(window->updateLayout()), "");
    EXPECT_EQ(total("holder.window.body.content"), "50 32 240 100");
    EXPECT_EQ(clip("holder.window.body.content"), "50 32 240 100");
    EXPECT_EQ(find("holder.window.side")->reports, sideReports);

    // Showing the hidden view docks it under the header.
    ASSERT_EQ(takeMessage(find("holder.window.hidden")->setAttribute("is-visible", "true", true)), "");
    EXPECT_EQ(total("holder.window.hidden"), "0 32 300 30");
    EXPECT_EQ(total("holder.window.side"), "0 62 50 128");
    EXPECT_EQ(total("holder.window.body.content"), "50 62 240 100");

    // Reports queue the views for repaint.
    CViewAreaList* dirty = window->getArea()->getNetwork()->takeDirtyAreas();
    ASSERT_NE(dirty, nullptr);
    EXPECT_TRUE(dirty->contains(content->getArea()));
    EXPECT_FALSE(dirty->contains(footer->getArea()));
    delete dirty;
}

TEST_F(PlacementTree, MatchOutlivingItsMatchedViewLetsGoOfIt)
{
    TestView* shadow = find("holder.window.shadow");
    ASSERT_EQ(shadow->getArea()->getMatchArea(), find("holder.window.header")->getArea());
    find("holder.window.header")->release();
    EXPECT_EQ(shadow->getArea()->getMatchArea(), nullptr);
    ASSERT_EQ(takeChain(window->updateLayout()), "");
    // The rest closes up under the window's top.
    EXPECT_EQ(total("holder.window.side"), "0 0 50 190");
}

}  // namespace
