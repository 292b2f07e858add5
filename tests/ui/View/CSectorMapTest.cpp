/*
 * Checks how a sector map divides a window into squares of 128 pixels, lists in each the views
 * that cover it and collects the squares to redraw. Tests build a small view tree, set the clips
 * by hand and call resize, which enters the tree into the sectors; later steps mark, move or
 * remove views and read the lists back. The first resize leaves every sector dirty, so settle()
 * comes before steps whose own marks are to be seen. Sectors are numbered row by row, index = row
 * * columns + column, so a new column count renumbers the sectors that are kept.
 */
#include "WindowTestViews.h"

#include <algorithm>

using namespace zem;
using namespace zemtest;

namespace {

class SectorMap : public ::testing::Test {
protected:
    // The map is taken from the view created with "is-root-view". No sectors are built here: tests
    // call resize once their views exist.
    void SetUp() override
    {
        registerWindowTestView();
        root = newRoot();
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        rootView = view(root, "main", 0, 0, 440, 340, {{"is-root-view", "true"}});
        map = rootView->getSectorMap();
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override { root->release(); }

    // The clip is in window coordinates, not relative to the parent. Neither creating a view nor
    // setClip enters it into the map; that takes a resize or a moveView. The static_cast relies on
    // registerWindowTestView having run in SetUp.
    WindowTestView* view(CObject* parent, const char* name, double x, double y, double w, double h,
                   std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        auto* v = static_cast<WindowTestView*>(makeChild(parent, "test:window-view", name, attrs));
        v->setClip(x, y, w, h);
        return v;
    }

    // The views listed in sector `index`, in drawing order.
    std::vector<std::string> listed(int index)
    {
        std::vector<std::string> names;
        for (const auto& entry : map->getSector(index)->viewsByZIndex)
            for (CWindowView* v : entry.value())
                names.push_back(str(dynamic_cast<CObject*>(v)->getBaseName()));
        return names;
    }

    // Keeps the order in which the sectors were marked, which several tests compare.
    std::vector<int> dirty()
    {
        return std::vector<int>(map->dirtySectors.begin(), map->dirtySectors.end());
    }

    // Puts the map in the state after a finished paint: backgrounds valid, no dirty rectangle, no
    // pending index. All three go together, or a leftover of one would pass for the effect of the
    // next step.
    void settle()
    {
        for (int i = 0; i < map->getSectorCount(); ++i) {
            map->getSector(i)->isBackgroundValid = true;
            map->getSector(i)->dirtyRect = LayoutRect{0, 0, 0, 0};
        }
        map->dirtySectors.setCount(0);
    }

    SharedRootScope shared;
    CObject* root = nullptr;
    WindowTestView* rootView = nullptr;
    CSectorMap* map = nullptr;
};

// The count is the rounded size divided by 128, plus one: 440 / 128 = 3 gives 4 columns, and
// exactly 256 gives 3. 127.4 rounds to 127 and stays at 1, while 127.6 rounds to 128 and gives 2.
// An empty window still has one sector.
TEST_F(SectorMap, GridSizeFollowsTheRoundedWindowSize)
{
    struct Case {
        double width, height;
        int columns, rows;
    } cases[] = {
        {440, 340, 4, 3}, {256, 128, 3, 2}, {0, 0, 1, 1}, {127.4, 127.6, 1, 2}, {255.5, 10, 3, 1},
    };
    for (const Case& c : cases) {
        CSectorMap fresh;
        ASSERT_EQ(takeChain(fresh.resize(rootView, c.width, c.height)), "");
        EXPECT_EQ(fresh.getColumns(), c.columns) << c.width;
        EXPECT_EQ(fresh.getRows(), c.rows) << c.height;
        EXPECT_EQ(fresh.getSectorCount(), c.columns * c.rows);
        EXPECT_FALSE(fresh.isResizing);
        for (int i = 0; i < fresh.getSectorCount(); ++i) {
            EXPECT_EQ(fresh.getSector(i)->output.getWidth(), 128);
            EXPECT_NE(fresh.getSector(i)->output.getDC(), nullptr);
            EXPECT_EQ(fresh.getSector(i)->background.getHeight(), 128);
        }
    }
}

// Expected are the first and last column, then the first and last row. The far edge is exclusive:
// 0 to 128 ends in column 0, but 0.5 to 128.5 reaches column 1. Rectangles outside the grid are
// clamped to its border sectors. One that is practically empty in either direction gives 0 to -1
// for both, so a loop over the range runs zero times.
TEST_F(SectorMap, RangesOfRectangles)
{
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    struct Case {
        LayoutRect rect;
        int c0, c1, r0, r1;
    } cases[] = {
        {{0, 0, 128, 10}, 0, 0, 0, 0},          {{0.5, 0, 128, 10}, 0, 1, 0, 0},
        {{-300, -300, 10, 10}, 0, 0, 0, 0},     {{1000, 1000, 10, 10}, 3, 3, 2, 2},
        {{0, 0, 0.000009, 50}, 0, -1, 0, -1},   {{0, 0, 50, 0.000009}, 0, -1, 0, -1},
        {{100, 120, 300, 200}, 0, 3, 0, 2},     {{127.4, 255.6, 1, 1}, 0, 0, 2, 2}, {{127.4, 250, 1, 10}, 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        int c0, c1, r0, r1;
        map->getSectorRange(c.rect, c0, c1, r0, r1);
        EXPECT_EQ((std::vector<int>{c0, c1, r0, r1}), (std::vector<int>{c.c0, c.c1, c.r0, c.r1}))
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
    }
    // A map that was never resized has no sectors, so it must give the empty range and find no
    // view.
    CSectorMap empty;
    int c0, c1, r0, r1;
    empty.getSectorRange(LayoutRect{0, 0, 10, 10}, c0, c1, r0, r1);
    EXPECT_EQ((std::vector<int>{c0, c1, r0, r1}), (std::vector<int>{0, -1, 0, -1}));
    EXPECT_EQ(empty.getViewAt(5, 5, false), nullptr);
}

TEST_F(SectorMap, FirstResizeEntersTheTreeAndMarksEverySectorDirty)
{
    // "a" spans x 100 to 160 and so crosses the border at 128, while "inner" ends at 110 and stays
    // in sector 0. "unplaced" has a clip over the whole window and still must not be listed.
    WindowTestView* a = view(rootView, "a", 100, 10, 60, 20);
    WindowTestView* inner = view(a, "inner", 100, 12, 10, 10);
    WindowTestView* unplaced = view(rootView, "unplaced", 0, 0, 440, 340);
    unplaced->placed = false;
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    EXPECT_EQ(listed(0), (std::vector<std::string>{"main", "a", "inner"}));
    EXPECT_EQ(listed(1), (std::vector<std::string>{"main", "a"}));
    EXPECT_EQ(listed(2), (std::vector<std::string>{"main"}));
    EXPECT_EQ(dirty(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    (void)inner;
}

TEST_F(SectorMap, ResizeToTheSameCountsTouchesNothing)
{
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    CSector* first = map->getSector(0);
    // 400 / 128 = 3 and 300 / 128 = 2 give 4 x 3 again, so the sector objects, their backgrounds
    // and the empty dirty list must survive.
    ASSERT_EQ(takeChain(map->resize(rootView, 400, 300)), "");
    EXPECT_EQ(map->getSector(0), first);
    EXPECT_TRUE(first->isBackgroundValid);
    EXPECT_TRUE(dirty().empty());
}

TEST_F(SectorMap, GrowingKeepsSectorsAndFollowsTheirPendingIndexes)
{
    rootView->setClip(0, 0, 200, 200);
    ASSERT_EQ(takeChain(map->resize(rootView, 200, 200)), "");  // 2 x 2
    settle();
    CSector* lowerLeft = map->getSector(2);
    // y 140 lies in row 1, so the index is 1 * 2 + 0 = 2 with two columns.
    map->markDirty(LayoutRect{10, 140, 5, 5}, nullptr);
    ASSERT_EQ(dirty(), (std::vector<int>{2}));

    WindowTestView* wide = view(rootView, "wide", 200, 0, 100, 10);
    // The new column begins at x 256, so the root view must grow as well to be listed there.
    rootView->setClip(0, 0, 300, 200);
    ASSERT_EQ(takeChain(map->resize(rootView, 300, 200)), "");  // 3 x 2
    EXPECT_EQ(map->getSector(3), lowerLeft);
    EXPECT_FALSE(lowerLeft->isBackgroundValid);
    // The kept sector's pending index moved with it (2 -> 3); the new
    // column's sectors (2 and 5) follow.
    EXPECT_EQ(dirty(), (std::vector<int>{3, 2, 5}));
    EXPECT_EQ(listed(2), (std::vector<std::string>{"main", "wide"}));
    EXPECT_EQ(listed(0), (std::vector<std::string>{"main"}));
    (void)wide;
}

TEST_F(SectorMap, ShrinkingDropsSectorsAndTheirIndexes)
{
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    map->markDirty(LayoutRect{400, 300, 5, 5}, nullptr);
    map->markDirty(LayoutRect{10, 140, 5, 5}, nullptr);
    // With four columns, (400, 300) is row 2, column 3: 2 * 4 + 3 = 11. (10, 140) is row 1, column
    // 0: 4. In the 2 x 2 grid the first no longer exists, and the second becomes 1 * 2 + 0 = 2.
    ASSERT_EQ(dirty(), (std::vector<int>{11, 4}));
    ASSERT_EQ(takeChain(map->resize(rootView, 200, 200)), "");
    EXPECT_EQ(map->getSectorCount(), 4);
    EXPECT_EQ(dirty(), (std::vector<int>{2}));
}

// The view drawn last wins: the higher z-index, and among equals the later one, as at (30, 30).
// Decorative and invisible views are passed over, so "decor" and "hidden" never hide what lies
// below, but a dynamic view can be hit.
TEST_F(SectorMap, ViewAtPoint)
{
    WindowTestView* low = view(rootView, "low", 0, 0, 100, 100);
    WindowTestView* first = view(rootView, "first", 10, 10, 50, 50, {{"z-index", "5"}});
    WindowTestView* later = view(rootView, "later", 20, 20, 50, 50, {{"z-index", "5"}});
    WindowTestView* decor = view(rootView, "decor", 0, 0, 100, 100, {{"z-index", "9"}, {"is-decorative", "true"}});
    WindowTestView* meter = view(rootView, "meter", 80, 80, 10, 10, {{"z-index", "9"}, {"is-dynamic", "true"}});
    WindowTestView* hidden = view(rootView, "hidden", 0, 0, 5, 5, {{"z-index", "9"}});
    hidden->visible = false;
    WindowTestView* edge = view(rootView, "edge", 0, 200, 127.6, 10);
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");

    // The right edge is exclusive, so x 100 misses "low". 127.4 rounds into column 0 and 127.5
    // into column 1; "edge" ends at 127.6, which rounds to 128 and keeps it in column 0. x 500 is
    // still in column 3, but beyond the root view's 440.
    struct Case {
        double x, y;
        CWindowView* expected;
    } cases[] = {
        {-0.6, 10, nullptr},  {30, 30, later}, {15, 15, first}, {85, 85, meter}, {2, 2, low},
        {95, 95, low},        {99.9, 5, low},  {100, 5, rootView}, {127.4, 205, edge},
        {127.5, 205, rootView},  // looks in column 1, where "edge" is not listed
        {500, 5, nullptr},    {5, 400, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map->getViewAt(c.x, c.y, false), c.expected) << c.x << "," << c.y;
    (void)decor;
}

TEST_F(SectorMap, HintWalkAndRedirect)
{
    WindowTestView* panel = view(rootView, "panel", 0, 0, 200, 200);
    WindowTestView* button = view(panel, "button", 10, 10, 20, 20);
    WindowTestView* label = view(panel, "label", 50, 50, 20, 20);
    WindowTestView* target = view(rootView, "target", 300, 0, 20, 20);
    WindowTestView* further = view(rootView, "further", 330, 0, 20, 20);
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");

    EXPECT_EQ(map->getViewAt(15, 15, true), nullptr);  // a hit, but no hint on the way up
    panel->hint = "Panel hint";
    EXPECT_EQ(map->getViewAt(15, 15, true), panel);
    button->hint = "Button hint";
    EXPECT_EQ(map->getViewAt(15, 15, true), button);
    EXPECT_EQ(map->getViewAt(15, 15, false), button);

    // Without hints the label's redirect is followed once and not on to "further". With hints the
    // search climbs from the label to the panel first; the panel has no redirect, so the label's
    // is not used.
    label->redirect = target;
    target->redirect = further;
    EXPECT_EQ(map->getViewAt(55, 55, false), target);  // one step only
    EXPECT_EQ(map->getViewAt(55, 55, true), panel);    // the hint view's own redirect
}

// A sector's saved background holds the views drawn before its first visible dynamic view. A
// change to one of them drops it; the meter and what lies above it are drawn over it, so it stays
// valid. The invisible dynamic view does not end the background.
TEST_F(SectorMap, BackgroundViewsLoseTheSavedBackground)
{
    WindowTestView* staticBelow = view(rootView, "below", 0, 0, 50, 50, {{"z-index", "1"}});
    WindowTestView* meter = view(rootView, "meter", 0, 0, 50, 50, {{"z-index", "2"}, {"is-dynamic", "true"}});
    WindowTestView* staticAbove = view(rootView, "above", 0, 0, 50, 50, {{"z-index", "3"}});
    WindowTestView* hiddenMeter = view(rootView, "hidden", 0, 0, 50, 50, {{"is-dynamic", "true"}});
    hiddenMeter->visible = false;
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");

    struct Case {
        WindowTestView* view;
        bool keepsBackground;
    } cases[] = {{staticBelow, false}, {rootView, false}, {meter, true}, {staticAbove, true}};
    for (const Case& c : cases) {
        settle();
        EXPECT_EQ(map->isInBackground(0, c.view), !c.keepsBackground);
        map->markDirty(LayoutRect{1, 2, 3, 4}, c.view);
        EXPECT_EQ(map->getSector(0)->isBackgroundValid, c.keepsBackground) << str(c.view->getFullName());
        EXPECT_EQ(dirty(), (std::vector<int>{0}));
        // After settle() the marked rectangle replaces the empty one. Joined with (0, 0) it would
        // span 0 to 4 and be 4 wide, not 3.
        EXPECT_EQ(map->getSector(0)->dirtyRect.width, 3);
    }
    settle();
    map->markDirty(LayoutRect{1, 2, 0.000009, 4}, staticBelow);
    EXPECT_TRUE(dirty().empty());
    EXPECT_TRUE(map->getSector(0)->isBackgroundValid);
}

// The result is the bounding box: x from 10 to 40 and y from 5 to 25, so 30 x 20. The third
// rectangle lies inside it and changes nothing, and the sector is listed only once.
TEST_F(SectorMap, DirtyRectanglesMerge)
{
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    map->markDirty(LayoutRect{10, 20, 5, 5}, nullptr);
    map->markDirty(LayoutRect{30, 5, 10, 2}, nullptr);
    map->markDirty(LayoutRect{12, 22, 1, 1}, nullptr);
    const LayoutRect& r = map->getSector(0)->dirtyRect;
    EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{10, 5, 30, 20}));
    EXPECT_EQ(dirty(), (std::vector<int>{0}));
}

TEST_F(SectorMap, MovingWithinTheSameSectorsMarksOnlyTheOldRectangle)
{
    WindowTestView* knob = view(rootView, "knob", 10, 10, 20, 20);
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    // The old clip is copied before setClip overwrites it, because moveView needs both to tell
    // which sectors are left and which are entered.
    const LayoutRect oldClip = knob->clip;
    knob->setClip(40, 40, 20, 20);
    map->moveView(knob, oldClip, knob->clip);
    EXPECT_EQ(dirty(), (std::vector<int>{0}));
    EXPECT_EQ(map->getSector(0)->dirtyRect.x, 10);
    EXPECT_TRUE(map->getSector(0)->isBackgroundValid);
    EXPECT_EQ(listed(0), (std::vector<std::string>{"main", "knob"}));
}

TEST_F(SectorMap, MovingAcrossABorderEntersAndLeavesSectors)
{
    WindowTestView* knob = view(rootView, "knob", 10, 10, 20, 20);
    WindowTestView* meter = view(rootView, "meter", 200, 10, 20, 20, {{"is-dynamic", "true"}});
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    LayoutRect oldClip = knob->clip;
    knob->setClip(110, 10, 40, 20);  // columns 0 and 1
    map->moveView(knob, oldClip, knob->clip);
    // A view entering a sector goes to the end of its z-index, so the knob now comes after the
    // meter although it was created first.
    EXPECT_EQ(listed(1), (std::vector<std::string>{"main", "meter", "knob"}));
    EXPECT_EQ(dirty(), (std::vector<int>{0}));  // newly covered sectors are not marked

    settle();
    oldClip = knob->clip;
    knob->setClip(300, 10, 20, 20);  // column 2 only
    map->moveView(knob, oldClip, knob->clip);
    EXPECT_EQ(listed(0), (std::vector<std::string>{"main"}));
    EXPECT_EQ(listed(1), (std::vector<std::string>{"main", "meter"}));
    EXPECT_EQ(listed(2), (std::vector<std::string>{"main", "knob"}));
    // Column 0: a background view left, the background goes; column 1: the
    // knob was drawn above the meter there, only its rectangle is dirty.
    EXPECT_FALSE(map->getSector(0)->isBackgroundValid);
    EXPECT_TRUE(map->getSector(1)->isBackgroundValid);
    // The dirty rectangle is the old clip in window coordinates, not cut to the sector: 110 lies
    // left of column 1, which starts at 128.
    EXPECT_EQ(map->getSector(1)->dirtyRect.x, 110);
    EXPECT_EQ(dirty(), (std::vector<int>{0, 1}));
    (void)meter;
}

TEST_F(SectorMap, RemovingAViewTakesItOutOfItsSectors)
{
    WindowTestView* a = view(rootView, "a", 100, 10, 60, 20, {{"z-index", "3"}});
    WindowTestView* b = view(rootView, "b", 100, 10, 60, 20, {{"z-index", "3"}});
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    // Only the map forgets the view, which stays in the tree. "b" shares its z-index and sectors
    // and must remain listed.
    map->removeView(a, a->clip);
    EXPECT_EQ(listed(0), (std::vector<std::string>{"main", "b"}));
    EXPECT_EQ(listed(1), (std::vector<std::string>{"main", "b"}));
    EXPECT_EQ(dirty(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(map->getSector(0)->isBackgroundValid);
    // A view of a z-index the sector does not hold leaves it alone.
    settle();
    // Created after the resize, so it was never entered into a sector.
    WindowTestView* stranger = view(rootView, "stranger", 300, 300, 10, 10, {{"z-index", "77"}});
    map->removeView(stranger, stranger->clip);
    EXPECT_TRUE(dirty().empty());
    (void)b;
}

TEST_F(SectorMap, InvalidatingBackgroundsListsTheSectors)
{
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    settle();
    map->invalidateBackground(LayoutRect{120, 0, 20, 130});
    // x 120 to 140 covers columns 0 and 1, y 0 to 130 rows 0 and 1. Sectors are listed column by
    // column, hence 0, 4, 1, 5.
    EXPECT_EQ(dirty(), (std::vector<int>{0, 4, 1, 5}));
    EXPECT_FALSE(map->getSector(5)->isBackgroundValid);
    EXPECT_TRUE(map->getSector(2)->isBackgroundValid);
}

}  // namespace

namespace {

// How many sector set-ups still succeed before failingSetUp returns an error.
int setUpsLeft = 0;

CErrorList* failingSetUp(CSector* sector)
{
    // With 2 left, the first two calls see 2 and 1 and pass; the third sees 0 and fails, as does
    // any call after it.
    if (setUpsLeft-- <= 0)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_bitmap no bitmap");
    return sector->initBitmaps();
}

// Going from 2 x 2 to 4 x 3 needs eight new sectors, so the failure comes when some are already
// built. The old grid, its lists and its pending index must be unaffected.
TEST_F(SectorMap, AFailingResizeLeavesTheOldGridWhole)
{
    WindowTestView* a = view(rootView, "a", 10, 10, 20, 20);
    ASSERT_EQ(takeChain(map->resize(rootView, 200, 200)), "");  // 2 x 2
    settle();
    CSector* kept = map->getSector(3);
    map->markDirty(LayoutRect{140, 140, 4, 4}, nullptr);

    CErrorList* (*saved)(CSector*) = sectorBitmapSetUp;
    sectorBitmapSetUp = failingSetUp;
    setUpsLeft = 2;  // the third new sector fails
    const std::string error = takeChain(map->resize(rootView, 440, 340));
    // The hook is global, so it is put back before the first check; the resize at the end needs
    // the real set-up.
    sectorBitmapSetUp = saved;

    EXPECT_NE(error.find("no bitmap"), std::string::npos) << error;
    // Rendering and painting go on with the old grid.
    EXPECT_FALSE(map->isResizing);
    EXPECT_EQ(map->getColumns(), 2);
    EXPECT_EQ(map->getRows(), 2);
    EXPECT_EQ(map->getSectorCount(), 4);
    EXPECT_EQ(map->getSector(3), kept);
    EXPECT_EQ(dirty(), (std::vector<int>{3}));
    EXPECT_EQ(map->getViewAt(15, 15, false), a);
    // A later resize builds the grid.
    ASSERT_EQ(takeChain(map->resize(rootView, 440, 340)), "");
    EXPECT_EQ(map->getSectorCount(), 12);
    // The sector at row 1, column 1 had index 1 * 2 + 1 = 3 and now has 1 * 4 + 1 = 5, still the
    // same object.
    EXPECT_EQ(map->getSector(5), kept);
}

}  // namespace
