/*
 * Tests a window from its set-up to its close: creation inside a host or alone, alignment,
 * rendering by sectors, painting, closing, and the translation of native messages into method
 * calls. Most tests build a root view with a window object under it and send "content-ready",
 * which creates the native window and runs the first render pass. After that they call methods or
 * send real messages, and compare the journal, the recorded draw calls, the sector map or the
 * native window's rectangle. Fixtures derived from WindowTree prepare the popups, the overlapping
 * views and the message target that groups of tests share.
 */
#include "WindowTestTree.h"

#include "Core/CCallOut.h"
#include "UI/Resources/CLinearBitmapDC.h"
#include "UI/Window/CWindowProc.h"

#include <float.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace zem;
using namespace zemtest;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- Set-up and creation ----------------------------------------------------------

TEST_F(WindowTree, InitRefusesAWindowWithoutItsSurroundings)
{
    // Each case leaves out one requirement, and the error text shows which check refused. The
    // render timer is supplied in the cases before the untimed one, so that its absence cannot be
    // the cause there. The popup has its render timer and lacks only the second one.
    std::string error;
    // Under an object that is not a view.
    windowUnder(ui, {}, {"render-timer"}, &error);
    EXPECT_TRUE(contains(error, "Unable to find root view.")) << error;
    // Under a view that owns no sector map.
    windowUnder(makeChild(ui, "test:window-view", "plain"), {}, {"render-timer"}, &error);
    EXPECT_TRUE(contains(error, "Unable to find sector map.")) << error;
    // Outside the event bridge's subtree.
    window(root, "stray", 100, 100, {}, {}, {"render-timer"}, &error);
    EXPECT_TRUE(contains(error, "Unable to locate a suitable event bridge.")) << error;
    // Without its render timer.
    window(ui, "untimed", 100, 100, {}, {}, {}, &error);
    EXPECT_TRUE(contains(error, "Unable to find object '.render-timer'")) << error;
    // A popup without its deactivate timer.
    window(ui, "popup", 100, 100, {{"is-popup-window", "true"}}, {}, {"render-timer"}, &error);
    EXPECT_TRUE(contains(error, "Unable to find object '.deactivate-timer'")) << error;
}

TEST_F(WindowTree, InitTakesTheRootViewsSettings)
{
    RecordingWindow* w = window(ui, "main", 440, 340,
                                {{"unique-name", "app-main-window"}, {"window-x", "12"}, {"window-y", "34"}},
                                {{"is-main-window", "true"}});
    EXPECT_EQ(str(rootOf(w)->getStringAttrCopy("window", "")), "ui.main.window");
    EXPECT_EQ(str(w->getUniqueName()), "app-main-window");
    EXPECT_EQ(w->getSectorMap(), rootOf(w)->getSectorMap());
    EXPECT_EQ(shared->getMainWindow(), w);
    EXPECT_EQ(shared->findWindowByUniqueName("app-main-window"), w);
    EXPECT_EQ(shared->getWindowCount(), 1);
    // The position comes from the root view's "window-x" and "window-y" during set-up. The native
    // window does not exist yet, hence the null handle below; "content-ready" is what makes it.
    EXPECT_EQ(w->getX(), 12);
    EXPECT_EQ(w->getY(), 34);
    EXPECT_FALSE(w->getIsCreated());
    EXPECT_EQ(w->getHandle(), nullptr);
}

TEST_F(WindowTree, APluginWindowIsAChildOfTheHostsWindow)
{
    RecordingWindow* w = pluginWindow(440, 340, 60, 70);
    HWND h = w->getHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(w->getIsChildOfHost());
    EXPECT_EQ(w->getTopLevelHandle(), hosts[0]);
    EXPECT_EQ(GetParent(h), hosts[0]);
    // The mask includes WS_POPUP, so the comparison also proves that this style is absent: a
    // window inside the host must be a plain child.
    EXPECT_EQ(DWORD(GetWindowLongPtrW(h, GWL_STYLE)) & (WS_CHILD | WS_POPUP | WS_CLIPSIBLINGS),
              DWORD(WS_CHILD | WS_CLIPSIBLINGS));
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(IsWindowVisible(h));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{60, 70, 440, 340}));
    EXPECT_EQ(w->getActualX(), 60);
    // Sectors are 128 pixels square and partly covered ones count: 440 / 128 = 3.4 gives 4 columns
    // and 340 / 128 = 2.7 gives 3 rows. The indexes therefore run from 0 to 11, row by row.
    EXPECT_EQ(w->getSectorMap()->getColumns(), 4);
    EXPECT_EQ(w->getSectorMap()->getRows(), 3);
    EXPECT_EQ(w->getRenderFrame(), 1);  // the first pass came with the content

    // The host closes its editor, not the window system: a close does nothing.
    journal().clear();
    SendMessageW(h, WM_CLOSE, 0, 0);
    // The request is still passed on as "close-app", but the native window survives it.
    EXPECT_EQ(journal(), (std::vector<std::string>{"window:close-app"}));
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(w->getIsCreated());
}

TEST_F(WindowTree, AStandAloneMainWindowIsCentredOnTheDesktop)
{
    // The odd size makes the division by two round down: on a desktop 1920 wide, (1920 - 441) / 2
    // gives 739. The window is centred although its alignment attribute says "bottom".
    RecordingWindow* w = window(ui, "main", 441, 341, {{"window-alignment", "bottom"}},
                                {{"is-main-window", "true"}, {"is-taskbar", "true"}});
    ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
    ASSERT_NE(w->getHandle(), nullptr);
    RECT desk;
    GetWindowRect(GetDesktopWindow(), &desk);
    RECT r;
    GetWindowRect(w->getHandle(), &r);
    EXPECT_EQ(r.left, (desk.right - 441) / 2);
    EXPECT_EQ(r.top, (desk.bottom - 341) / 2);
    EXPECT_FALSE(w->getIsChildOfHost());
    EXPECT_EQ(w->getTopLevelHandle(), w->getHandle());
    EXPECT_EQ(DWORD(GetWindowLongPtrW(w->getHandle(), GWL_STYLE)) & (WS_CHILD | WS_POPUP), DWORD(WS_POPUP));
    // The tool window style keeps a window off the taskbar, so it must be absent when "is-taskbar"
    // is true.
    EXPECT_FALSE(GetWindowLongPtrW(w->getHandle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

TEST_F(WindowTree, OnlyAStandAloneInterfaceEndsTheMessageLoop)
{
    // A plug-in's editor runs in the host's message loop: its main window
    // never posts the quit message, inside the host's window or not.
    struct Case {
        // Only the first case quits. Either being inside a host window or being marked as a
        // plug-in is enough to keep the loop running, as the two cases with just one of them set
        // show.
        bool insideHost, pluginVst, quits;
    } cases[] = {{false, false, true}, {false, true, false}, {true, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        // Takes away any quit message already waiting, so that the check at the end of the pass
        // sees only what this window posted.
        takeQuit();
        // The same root object serves all the cases, so the parent is written each time, null
        // included. It has to be in place before "content-ready", which decides between a child
        // and a top-level window.
        if (c.insideHost)
            ASSERT_EQ(takeChain(root->setPointerAttr("ParentWindow", host(0, 0, 500, 400), true)), "");
        else
            ASSERT_EQ(takeChain(root->setPointerAttr("ParentWindow", nullptr, true)), "");
        RecordingWindow* w =
            window(ui, "main", 200, 100, {{"window-alignment", "bottom"}},
                   {{"is-main-window", "true"}, {"is-plugin-vst", c.pluginVst ? "true" : "false"}});
        ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
        ASSERT_TRUE(w->getIsCreated());
        HWND h = w->getHandle();
        // Releasing the root view takes the window object and its native window with it, and this
        // is the moment when the quit message is or is not posted.
        rootOf(w)->release();
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(shared->getWindowCount(), 0);
        EXPECT_EQ(takeQuit(), c.quits) << c.insideHost << c.pluginVst;
    }
}

TEST_F(WindowTree, ATinyRootViewGetsNoWindowAndKeepsItsPosition)
{
    // A width of 0.5 is less than one pixel, so no native window is made. The render pass runs all
    // the same, which the frame count of 1 shows.
    RecordingWindow* w = window(ui, "tiny", 0.5, 300, {{"window-alignment", "bottom"}});
    ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
    EXPECT_EQ(w->getHandle(), nullptr);
    EXPECT_FALSE(w->getIsCreated());
    EXPECT_EQ(w->getRenderFrame(), 1);
    ASSERT_EQ(takeChain(w->setIntAttr("x", 300, true)), "");
    EXPECT_EQ(w->getX(), 300);
    // Without a native window there is no rectangle to read.
    ASSERT_EQ(takeChain(w->callMethod("update-window-origin")), "");
    EXPECT_EQ(w->getX(), 300);
    // The "actual" position is stored only when a native rectangle has been read, so here the
    // attribute was never created.
    EXPECT_EQ(w->findAttribute("actual-x"), nullptr);
    EXPECT_FALSE(w->getIsBoundsPending());
}

// ---- Geometry --------------------------------------------------------------------

class Alignment : public WindowTree {
protected:
    // A 200 x 100 popup aligned to an opener view at (20, 30), 40 x 10, in a
    // 440 x 340 window; anchor (1020, 540).
    RecordingWindow* popup(const char* alignment, const char* constrainY = "-1")
    {
        // The opener and its window are made on the first call and shared by later popups of the
        // same test. They must exist before the popup, whose "opener" attribute names them by
        // path.
        if (!opener) {
            auto* main = static_cast<WindowTestView*>(
                makeChild(ui, "test:window-view", "main", {{"is-root-view", "true"}}));
            main->setClip(0, 0, 440, 340);
            opener = view(main, "opener", 20, 30, 40, 10);
        }
        // A test may create several popups under the same parent, so they are numbered: popup1,
        // popup2 and so on.
        ++count;
        const std::string name = "popup" + std::to_string(count);
        names.push_back(name);
        // The default "constrain-y" of -1 sets no limit: a "bottom" popup stays at 540, as the
        // mode table shows.
        return window(ui, names.back().c_str(), 200, 100,
                      {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}, {"window-alignment", alignment},
                       {"window-x", "1020"}, {"window-y", "540"}, {"constrain-y", constrainY}},
                      {}, {"render-timer", "deactivate-timer"});
    }
    WindowTestView* opener = nullptr;
    int count = 0;
    std::vector<std::string> names;
};

TEST_F(Alignment, ModesPlaceThePopupAgainstItsOpener)
{
    // The anchor (1020, 540) puts the opener's window at (1000, 500), since the opener starts 20
    // from its left and ends 40 below its top. Centred in that window: 1000 + (440 - 200) / 2 =
    // 1120 and 500 + (340 - 100) / 2 = 620. Centred on the opener: 1020 + (40 - 200) / 2 = 940,
    // and for the overlay 540 + (10 - 100) / 2 = 495. To the left: 1000 - 200 = 800. To the right:
    // 1000 + 440 = 1440.
    struct Case {
        const char* alignment;
        double x, y;
    } cases[] = {
        {"center", 1120, 620},       {"bottom-center", 1120, 540}, {"bottom-local-center", 940, 540},
        {"center-overlay", 940, 495}, {"left", 800, 500},          {"right", 1440, 500},
        {"bottom", 1020, 540},
    };
    for (const Case& c : cases) {
        RecordingWindow* w = popup(c.alignment);
        ASSERT_EQ(takeChain(w->alignWindow()), "") << c.alignment;
        EXPECT_EQ(w->getX(), c.x) << c.alignment;
        EXPECT_EQ(w->getY(), c.y) << c.alignment;
    }
}

// "bottom-local-center" centres the popup on its opener view wherever that
// lies in the opener's window (1000 to 1440 here): past the left edge, past
// the right edge, inside, and one wider than the window.
TEST_F(Alignment, ALocallyCentredPopupIsCentredOnItsOpenerEvenPastItsWindow)
{
    // x is the opener's left edge plus half its width, less half the popup's width: 1020 + 20 -
    // 100 = 940, 1400 + 20 - 100 = 1320, 1200 + 20 - 100 = 1120 and 1020 + 20 - 250 = 790. None of
    // these is clamped to the range 1000 to 1440.
    struct Case {
        double openerX, popupWidth, x;
    } cases[] = {{20, 200, 940}, {400, 200, 1320}, {200, 200, 1120}, {20, 500, 790}};
    for (const Case& c : cases) {
        RecordingWindow* w = popup("bottom-local-center");
        opener->setClip(c.openerX, 30, 40, 10);
        rootOf(w)->setClip(0, 0, c.popupWidth, 100);
        // Before the first alignment "x" serves as the anchor, so it has to be moved along with
        // the opener's clip rectangle.
        ASSERT_EQ(takeChain(w->setDoubleAttr("x", 1000 + c.openerX, true)), "");
        ASSERT_EQ(takeChain(w->alignWindow()), "");
        EXPECT_EQ(w->getX(), c.x) << c.openerX << " " << c.popupWidth;
    }
}

TEST_F(Alignment, CursorModeFollowsTheMouse)
{
    // The popup goes 5 to the right of the mouse and 3 below it: (100, 200) becomes (105, 203).
    // The opener and the anchor play no part in this mode.
    shared->getHIDInfo().position = CHIDPoint{100, 200};
    RecordingWindow* w = popup("cursor", "500");
    ASSERT_EQ(takeChain(w->alignWindow()), "");
    EXPECT_EQ(w->getX(), 105);
    EXPECT_EQ(w->getY(), 203);  // no popup constraint for the cursor
    // The aligned position is written back to the attribute as well, so the getter and the
    // attribute agree.
    EXPECT_EQ(w->getDoubleAttr("x", 0), 105);
}

TEST_F(Alignment, AnUnknownModeIsAnErrorAndMovesNothing)
{
    // The position must still be the anchor after the error, which proves that the mode is checked
    // before anything is stored.
    RecordingWindow* w = popup("middle");
    const std::string error = takeChain(w->alignWindow());
    EXPECT_TRUE(contains(error, "Invalid window alignment 'middle'")) << error;
    EXPECT_EQ(w->getX(), 1020);
    EXPECT_EQ(w->getY(), 540);
}

TEST_F(Alignment, TheConstraintPutsThePopupsBottomEdgeThere)
{
    RecordingWindow* w = popup("bottom", "500");
    // The height is changed from 100 to 120 to show that the root view's current size counts: 500
    // - 120 = 380, where the old height would give 400. The sector map is resized in the same
    // call: 200 / 128 rounds up to 2 columns.
    rootOf(w)->setClip(0, 0, 200, 120);
    ASSERT_EQ(takeChain(w->applyBounds(false)), "");
    EXPECT_EQ(w->getY(), 380);
    EXPECT_TRUE(w->getIsBoundsPending());
    EXPECT_EQ(w->getSectorMap()->getColumns(), 2);
}

TEST_F(Alignment, TheAnchorIsTakenOnce)
{
    // A second alignment that started from the result of the first would give 940 + 20 - 100 = 840
    // + 20 = 860 and creep left with each call.
    RecordingWindow* w = popup("center-overlay");
    ASSERT_EQ(takeChain(w->alignWindow()), "");
    EXPECT_EQ(w->getX(), 940);
    ASSERT_EQ(takeChain(w->alignWindow()), "");  // from the anchor, not from 940
    EXPECT_EQ(w->getX(), 940);
}

// ---- Rendering -------------------------------------------------------------------

TEST_F(WindowTree, TheRenderDriverDependsOnTheWindowAndTheRefreshSetting)
{
    // A window has one render driver. Only the main window of a plug-in with the built-in refresh
    // on is drawn by the host's idle call; change one of the three conditions and the timer draws
    // it instead.
    struct Case {
        bool main, pluginVst, builtinRefresh, timerRenders, idleRenders;
    } cases[] = {
        {true, true, true, false, true},   {true, true, false, true, false}, {false, true, true, true, false},
        {true, false, true, true, false},  {false, false, false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Set before the window is made, so that the window has the setting from its start.
        settings->builtinRefresh = c.builtinRefresh;
        const std::string name = "w" + std::to_string(n++);
        // The width of 0.5 avoids a native window. The frame counter is all that is needed to tell
        // who rendered.
        RecordingWindow* w = window(ui, name.c_str(), 0.5, 10, {},
                                    {{"is-main-window", c.main ? "true" : "false"},
                                     {"is-plugin-vst", c.pluginVst ? "true" : "false"}});
        const int before = w->getRenderFrame();
        ASSERT_EQ(takeChain(w->callMethod("render-timer")), "");
        EXPECT_EQ(w->getRenderFrame(), before + (c.timerRenders ? 1 : 0)) << name;
        // The count is compared again after the idle call, with the timer's share included, so a
        // window that reacted to both drivers would fail here.
        w->onEditorIdle();
        EXPECT_EQ(w->getRenderFrame(), before + (c.timerRenders ? 1 : 0) + (c.idleRenders ? 1 : 0)) << name;
    }
}

// Four 50 x 50 views lie on top of each other in sector 0, in z-order a, b, c, d, over a root view
// of 440 x 340. Only c is dynamic, which splits the sector: main, a and b form the saved
// background, while c and the static d above it are drawn over that. Each view paints its own byte
// value, so one pixel tells which view was drawn last.
class Rendering : public WindowTree {
protected:
    void SetUp() override
    {
        WindowTree::SetUp();
        w = window(ui, "main", 440, 340, {{"window-alignment", "bottom"}},
                   {{"is-main-window", "true"}, {"is-plugin-vst", "true"}});
        // The parent window and the views are set up before "content-ready", because that call
        // creates the native window and runs the pass that the first test examines.
        ASSERT_EQ(takeChain(root->setPointerAttr("ParentWindow", host(0, 0, 600, 500), true)), "");
        main = rootOf(w);
        a = view(main, "a", 0, 0, 50, 50, {{"z-index", "1"}});
        b = view(main, "b", 0, 0, 50, 50, {{"z-index", "2"}});
        c = view(main, "c", 0, 0, 50, 50, {{"z-index", "3"}, {"is-dynamic", "true"}});
        d = view(main, "d", 0, 0, 50, 50, {{"z-index", "4"}});
        a->paint = 0x11;
        b->paint = 0x22;
        c->paint = 0x33;
        d->paint = 0x44;
        main->paint = 0x05;
        ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
        map = w->getSectorMap();
    }

    // Returns the views drawn in one sector, in drawing order and by the last part of their path:
    // "ui.main.a" becomes "a". It reads the draw calls recorded since they were last cleared.
    std::vector<std::string> drawnIn(int index)
    {
        std::vector<std::string> names;
        for (const DrawCall& call : drawCalls())
            if (call.index == index)
                names.push_back(call.view.substr(call.view.rfind('.') + 1));
        return names;
    }

    // Returns the first byte of a pixel in sector coordinates. Rows are 128 pixels of 4 bytes, so
    // (10, 10) is at byte (10 * 128 + 10) * 4 = 5160. With background set it reads the saved copy
    // and not the finished picture.
    uint8_t pixel(int index, int x, int y, bool background = false)
    {
        CLinearBitmap& bitmap = background ? static_cast<CLinearBitmap&>(map->getSector(index)->background)
                                           : map->getSector(index)->output;
        return bitmap.getPixels()[(y * 128 + x) * 4];
    }

    RecordingWindow* w = nullptr;
    WindowTestView* main = nullptr;
    WindowTestView *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    CSectorMap* map = nullptr;
};

TEST_F(Rendering, TheFirstPassDrawsEverySectorWholeAndSavesBackgrounds)
{
    // Sector 11 is column 3 of row 2, far from the small views, so only the root view is drawn
    // there. Draw rectangles are relative to their sector, which is why a whole one is (0, 0, 128,
    // 128) for sector 11 too.
    EXPECT_EQ(drawnIn(0), (std::vector<std::string>{"main", "a", "b", "c", "d"}));
    EXPECT_EQ(drawnIn(11), (std::vector<std::string>{"main"}));
    for (const DrawCall& call : drawCalls())
        EXPECT_EQ((std::vector<int>{call.rect.x, call.rect.y, call.rect.width, call.rect.height}),
                  (std::vector<int>{0, 0, 128, 128}));
    EXPECT_EQ(map->dirtySectors.getCount(), 0);
    EXPECT_EQ(map->renderedSectors.getCount(), 0);
    // The background was saved just before the first dynamic view.
    EXPECT_TRUE(map->getSector(0)->isBackgroundValid);
    // The saved copy shows b, the topmost view below c, while the finished picture shows d on top.
    // At (100, 100), outside the small views, only the root view's value is found.
    EXPECT_EQ(pixel(0, 10, 10, true), 0x22);
    EXPECT_EQ(pixel(0, 10, 10), 0x44);
    EXPECT_EQ(pixel(0, 100, 100, true), 0x05);
    EXPECT_EQ(main->lastFrame, 1);
}

TEST_F(Rendering, AValidBackgroundRedrawsOnlyTheDirtyRectangleFromTheFirstDynamicView)
{
    drawCalls().clear();
    // d is changed but not invalidated. That its new value appears inside the rectangle shows that
    // views above the first dynamic one are redrawn along with it.
    d->paint = 0x55;
    c->invalidate({LayoutRect{10.5, 10, 5, 5}});
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_EQ(drawnIn(0), (std::vector<std::string>{"c", "d"}));
    ASSERT_EQ(drawCalls().size(), 2u);
    const CIntRect& r = drawCalls()[0].rect;
    // The rectangle runs from 10.5 to 15.5 across and from 10 to 15 down, so it touches pixels 10
    // to 15 both ways, 6 each.
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{10, 10, 6, 6}));
    EXPECT_EQ(pixel(0, 12, 12), 0x55);
    EXPECT_EQ(pixel(0, 30, 30), 0x44);  // outside the rectangle: last pass's pixels
    // The pass took the view's queued rectangles with it; left there, they would be drawn again
    // next time.
    EXPECT_EQ(c->repaintRects.size(), 0u);
}

TEST_F(Rendering, InvalidatingABackgroundViewRedrawsTheWholeSector)
{
    drawCalls().clear();
    // a lies below the first dynamic view, so the saved background no longer matches and the
    // sector is rebuilt from the root view up. Sector 1 has no part of a and stays untouched.
    a->invalidate();
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_EQ(drawnIn(0), (std::vector<std::string>{"main", "a", "b", "c", "d"}));
    EXPECT_EQ(drawnIn(1), (std::vector<std::string>{}));
}

TEST_F(Rendering, DrawingRectanglesOfDirtyRectangles)
{
    // Dirty rectangles are in window coordinates and drawing ones in sector coordinates, rounded
    // out to whole pixels and cut at the sector's edges. In sector 1, which starts at 128, 130.4
    // to 140.4 becomes pixels 2 to 12, so 11 wide. In sector 0, 120 to 140 is cut after pixel 127,
    // which leaves 8, and -5 to 5 leaves pixels 0 to 5. The half-pixel rectangle at 250 still gets
    // one pixel, 122.
    struct Case {
        LayoutRect dirty;
        int index;
        CIntRect expected;
    } cases[] = {
        {{130.4, 0, 10, 5}, 1, {2, 0, 11, 6}},
        {{120, 0, 20, 5}, 0, {120, 0, 8, 6}},
        {{-5, -5, 10, 10}, 0, {0, 0, 6, 6}},
        {{250, 2, 0.5, 0.5}, 1, {122, 2, 1, 1}},
    };
    for (const auto& k : cases) {
        drawCalls().clear();
        c->dynamic = true;
        // The meter covers the whole window, so it is drawn whichever sector a case uses. Its
        // z-index of 9 puts it on top, which makes its call the last one recorded.
        WindowTestView* meter = view(main, "meter", 0, 0, 440, 340, {{"z-index", "9"}, {"is-dynamic", "true"}});
        map->addView(k.index, 0, meter);
        map->addView(k.index, 1, meter);
        // The sector's state is written by hand, without going through invalidate, so that the
        // exact rectangle reaches the pass. The background has to be marked valid, or the sector
        // would be redrawn whole.
        map->getSector(k.index)->isBackgroundValid = true;
        map->getSector(k.index)->dirtyRect = k.dirty;
        map->dirtySectors.append(k.index);
        ASSERT_EQ(takeChain(w->render()), "");
        ASSERT_FALSE(drawCalls().empty());
        const CIntRect& r = drawCalls().back().rect;
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
                  (std::vector<int>{k.expected.x, k.expected.y, k.expected.width, k.expected.height}))
            << k.dirty.x << "," << k.dirty.y;
        // The meter goes, and another pass does the work its removal leaves behind, so that the
        // next case starts with nothing queued.
        meter->release();
        ASSERT_EQ(takeChain(w->render()), "");
    }
}

TEST_F(Rendering, ASectorWithNothingToDrawKeepsItsDirtyRectangle)
{
    main->drawable = false;
    drawCalls().clear();
    map->markDirty(LayoutRect{400, 300, 4, 4}, nullptr);  // only the root view covers sector 11
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_TRUE(drawCalls().empty());
    // The sector leaves the queue although nothing was drawn, but its rectangle is kept, so the
    // area is not forgotten when the sector is next marked dirty.
    EXPECT_EQ(map->getSector(11)->dirtyRect.x, 400);
    EXPECT_EQ(map->dirtySectors.getCount(), 0);
}

TEST_F(Rendering, APassWithNothingQueuedStillKeepsTheClock)
{
    shared->getHIDInfo().position = CHIDPoint{7, 9};
    const int frame = w->getRenderFrame();
    drawCalls().clear();
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_EQ(w->getRenderFrame(), frame + 1);
    // The pass copies the mouse position to the drag position even when there is nothing to draw,
    // and it still runs the layout: the count of 2 is the first pass and this one.
    EXPECT_EQ(shared->getHIDInfo().dragPosition.y, 9);
    EXPECT_TRUE(drawCalls().empty());
    EXPECT_EQ(main->layoutPasses, 2);
}

TEST_F(Rendering, NothingIsRenderedWhileTheMapResizes)
{
    // While this flag is set the pass does its clock and mouse work and then stops. The repaint
    // stays in the root view's queue, so a later pass can still pick it up.
    map->isResizing = true;
    shared->getHIDInfo().position = CHIDPoint{3, 4};
    a->invalidate();
    drawCalls().clear();
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_EQ(shared->getHIDInfo().dragPosition.x, 3);
    EXPECT_TRUE(drawCalls().empty());
    EXPECT_EQ(main->queue.size(), 1u);  // not even collected
    map->isResizing = false;
}

TEST_F(Rendering, ALayoutErrorEndsThePassBeforeAnySector)
{
    main->layoutError = true;
    a->invalidate();
    drawCalls().clear();
    // Layout runs before the sectors are drawn, and its error comes back as the result of render,
    // so no half-updated picture is drawn.
    const std::string error = takeChain(w->render());
    EXPECT_TRUE(contains(error, "layout refused")) << error;
    EXPECT_TRUE(drawCalls().empty());
    main->layoutError = false;
}

TEST_F(Rendering, AClosedWindowInvalidatesNoOtherWindow)
{
    // Between its close and its release the window may still render; with
    // no native window left, invalidating "its" sectors must not reach the
    // desktop's other windows.
    ASSERT_EQ(takeChain(w->callMethod("close-window")), "");
    ASSERT_EQ(w->getHandle(), nullptr);
    HWND host = hosts[0];
    // Empties the host's update region first, so that anything found in it below must come from
    // this render pass. InvalidateRect takes a null window to mean all windows, so the pass must
    // not make that call without a handle.
    ValidateRect(host, nullptr);
    drawCalls().clear();
    a->invalidate();
    ASSERT_EQ(takeChain(w->render()), "");
    // The sectors are still drawn into their bitmaps; only the native invalidation is left out.
    EXPECT_FALSE(drawCalls().empty());
    RECT update;
    EXPECT_FALSE(GetUpdateRect(host, &update, FALSE));
}

TEST_F(Rendering, InterfaceTimeKeepsCountingPastTheThirtyTwoBitTickCount)
{
    // Morphs and timeouts compare against this clock: after 49.7 days of
    // uptime a 32-bit tick count would send it back to zero.
    uint64_t (*saved)() = interfaceTickSource;
    // The replaced source returns 2^32 + 5000 = 4294972296 milliseconds, which is 4294972.296
    // seconds. Cut to 32 bits it would read as 5 seconds.
    interfaceTickSource = [] { return (uint64_t(1) << 32) + 5000; };
    ASSERT_EQ(takeChain(w->render()), "");
    // The real source is put back before the next pass, which must follow it even though the time
    // then goes backwards.
    interfaceTickSource = saved;
    EXPECT_DOUBLE_EQ(interfaceTime, 4294972.296);
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_NEAR(interfaceTime, double(GetTickCount64()) / 1000.0, 1.0);
}

// An idle editor must cost no timer messages: the render timer is heard
// only while a pass has work, and every kind of work wakes it.
TEST_F(Rendering, TheRenderTimerSleepsAfterAnIdlePassAndWakesAtNewWork)
{
    CTimer* timer = nullptr;
    ASSERT_EQ(takeChain(w->findObjectChecked(timer, ".render-timer")), "");
    CObject* listener = d;
    auto pass = [&] { ASSERT_EQ(takeChain(w->callMethod("render-timer")), ""); };
    // The fixture's timers have no rate: whether the ticks are heard is what
    // would run a system timer.
    auto awake = [&] { return w->getIsRenderAwake() && timer->isHeard(); };

    ASSERT_TRUE(awake()) << "the first pass after creation comes from the timer";
    pass();
    EXPECT_FALSE(awake()) << "nothing was left to do";
    EXPECT_FALSE(timer->isHeard());

    // Work can reach a pass by two routes, a view's repaint request and a sector marked directly
    // in the map. Each one alone has to wake the timer, without a call to the window itself.
    struct Case {
        const char* what;
        std::function<void()> queueWork;
    } cases[] = {
        {"a repaint", [&] { a->invalidate(); }},
        {"a dirty sector", [&] { map->invalidateBackground(LayoutRect{0, 0, 10, 10}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.queueWork();
        EXPECT_TRUE(awake());
        pass();
        EXPECT_FALSE(awake()) << "the pass did the work";
    }

    // A listener of "render" (a running morph) keeps it awake until it goes;
    // the pass after that finds nothing and sleeps.
    listener->listenObject(w->getFullName(), "render", "popup-closed");
    EXPECT_TRUE(awake());
    // Two passes, because a single one could still be using up work queued earlier. After the
    // second, only the listener can be the reason for staying awake.
    pass();
    pass();
    EXPECT_TRUE(awake());
    listener->unlistenObject(w->getFullName(), "render");
    // Removing the listener does not stop the timer by itself; the next pass that finds nothing to
    // do does that.
    EXPECT_TRUE(awake());
    pass();
    EXPECT_FALSE(awake());

    // Closed, it has no timer to hear even with work queued.
    ASSERT_EQ(takeChain(w->callMethod("close-window")), "");
    a->invalidate();
    EXPECT_FALSE(awake());
}

TEST_F(Rendering, WhileEveryWindowSleepsAStartIsDatedNowNotAtTheLastPass)
{
    // This pass finds no work and puts the window to sleep, which the test needs before it
    // replaces the clock.
    ASSERT_EQ(takeChain(w->callMethod("render-timer")), "");
    ASSERT_FALSE(w->getIsRenderAwake());
    uint64_t (*saved)() = interfaceTickSource;
    // Static because the tick source is a plain function pointer: its lambda cannot capture a
    // local variable.
    static uint64_t ticks = 0;
    interfaceTickSource = [] { return ticks; };
    ticks = 7000;
    ASSERT_EQ(takeChain(w->render()), "");
    ticks = 9500;
    EXPECT_DOUBLE_EQ(interfaceTime, 7.0) << "nothing read the clock since the pass";
    // With the window asleep no pass updates the time, so interfaceNow reads the source itself and
    // stores the result: 9500 ticks give 9.5. Without that, a start would be dated 7.0 and would
    // seem to be 2.5 seconds old.
    EXPECT_DOUBLE_EQ(interfaceNow(), 9.5);
    EXPECT_DOUBLE_EQ(interfaceTime, 9.5);

    // Awake, the passes keep the time: a start sees the last pass's.
    a->invalidate();
    ASSERT_TRUE(w->getIsRenderAwake());
    ASSERT_EQ(takeChain(w->render()), "");
    ticks = 9800;
    // The last pass ran at 9500 ticks. As the window was awake, that time is used and the 9800 on
    // the source is not read, so things started between two passes share one start time.
    EXPECT_DOUBLE_EQ(interfaceNow(), 9.5);
    interfaceTickSource = saved;
}

TEST_F(Rendering, PaintCopiesTheSectorsOfTheUpdateRectangle)
{
    // Sectors are copied whole, not cut to the update rectangle: the 1 x 1 case also fills the
    // point (5, 5). The rectangle from 100 to 149 crosses the border at 128 and so takes sectors 0
    // and 1. The row below starts with sector 4, because the map has four columns.
    struct Case {
        int x, y, width, height;
        std::vector<bool> copied;  // sectors 0, 1, 2 of row 0 and sector 4 of row 1
    } cases[] = {
        {0, 0, 1, 1, {true, false, false, false}},
        {100, 0, 50, 10, {true, true, false, false}},
        {0, 0, 440, 340, {true, true, true, true}},
    };
    // Each sector is filled with a value that is not zero, so a zero at a test point in the target
    // means that the sector there was not copied.
    for (int s : {0, 1, 2, 4})
        for (int i = 0; i < 128 * 128 * 4; ++i)
            map->getSector(s)->output.getPixels()[i] = uint8_t(0x60 + s);
    for (const Case& k : cases) {
        CLinearBitmapDC target;
        ASSERT_EQ(takeChain(target.resize(440, 340)), "");
        // A device context set here is the one the paint method draws to, which lets the test read
        // the result from a bitmap in place of the screen.
        w->paintDC = target.getDC();
        CEventParams params;
        params.param("x").setInt(k.x);
        params.param("y").setInt(k.y);
        params.param("width").setInt(k.width);
        params.param("height").setInt(k.height);
        ASSERT_EQ(takeChain(w->callMethodWithParams("paint", params)), "");
        // GDI may hold drawing calls back in a batch, so it has to be flushed before the bitmap's
        // memory is read directly.
        GdiFlush();
        const int points[][2] = {{5, 5}, {130, 5}, {260, 5}, {5, 130}};
        for (int p = 0; p < 4; ++p) {
            const uint8_t value = target.getPixels()[(points[p][1] * 440 + points[p][0]) * 4];
            EXPECT_EQ(value != 0, k.copied[p]) << k.x << " point " << p;
        }
    }
    // The bitmaps that owned these contexts ended with the loop, so the window must not keep the
    // last one.
    w->paintDC = nullptr;
}

TEST_F(Rendering, WindowPaintMessagesShowTheSectors)
{
    // Through the window procedure: WM_PAINT with a device context given.
    for (int i = 0; i < 128 * 128 * 4; ++i)
        map->getSector(0)->output.getPixels()[i] = 0x7A;
    CLinearBitmapDC target;
    ASSERT_EQ(takeChain(target.resize(440, 340)), "");
    RECT r{0, 0, 20, 20};
    InvalidateRect(w->getHandle(), &r, FALSE);
    // The device context travels in wParam, and the window procedure hands it to the paint method
    // for this one message. The null check below shows that it is not kept afterwards.
    SendMessageW(w->getHandle(), WM_PAINT, reinterpret_cast<WPARAM>(target.getDC()), 0);
    GdiFlush();
    EXPECT_EQ(target.getPixels()[(5 * 440 + 5) * 4], 0x7A);
    EXPECT_EQ(w->paintDC, nullptr);
}

// ---- Closing and pumping -----------------------------------------------------------

RecordingWindow* pumpTarget = nullptr;
// Starts at -1, which is neither of the answers expected from pumpMessages, so a helper message
// that never arrived would show.
int nestedAnswer = -1;

// Runs code from inside the pump loop: the messages posted to this helper are dispatched by
// pumpMessages, so the close and the nested pump happen while that loop is on the stack.
LRESULT CALLBACK pumpHelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1)
        logError(pumpTarget->callMethod("close-window"));
    if (message == WM_APP + 2)
        nestedAnswer = pumpTarget->pumpMessages(10);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WindowTree, ACloseDuringPumpingWaitsForTheLoopToEnd)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = pumpHelperProc;
    wc.lpszClassName = L"TidewellPumpHelper";
    RegisterClassW(&wc);
    HWND helper = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr);
    hosts.push_back(helper);
    pumpTarget = pluginWindow(200, 100);
    HWND h = pumpTarget->getHandle();
    // Handles what creating the windows left in the queue, so that the pumps below deal with the
    // test's own messages.
    pumpMessages();

    PostMessageW(helper, WM_APP + 2, 0, 0);
    // 1 means that the window goes on. The nested call returns the same at once and leaves the
    // messages to the outer loop.
    EXPECT_EQ(pumpTarget->pumpMessages(10), 1);
    EXPECT_EQ(nestedAnswer, 1);  // nested: nothing dispatched

    PostMessageW(helper, WM_APP + 1, 0, 0);
    // The close request turns the answer to 0, but the window is not destroyed under the running
    // loop. Later calls keep answering 0, also with an argument of 0.
    EXPECT_EQ(pumpTarget->pumpMessages(10), 0);
    EXPECT_TRUE(IsWindow(h));  // still open: the close comes later
    EXPECT_EQ(pumpTarget->pumpMessages(10), 0);
    EXPECT_EQ(pumpTarget->pumpMessages(0), 0);
    pumpTarget = nullptr;
}

TEST_F(WindowTree, AClosingPopupTellsItsOpenerFirst)
{
    RecordingWindow* main = pluginWindow(440, 340);
    WindowTestView* opener = view(rootOf(main), "opener", 20, 30, 40, 10);
    // Static because the handler lambda captures nothing. The handler asks the system whether the
    // popup still exists, which records the order of telling and destroying.
    static HWND popupHandle;
    static bool openWhenTold;
    opener->onCall = [](WindowTestView*, const char* method) {
        if (std::string(method) == "popup-closed")
            openWhenTold = IsWindow(popupHandle);
    };
    RecordingWindow* p = window(opener, "popup", 200, 100,
                                {{"is-popup-window", "true"}, {"opener", "ui.main.opener"},
                                 {"window-alignment", "bottom"}, {"window-x", "100"}, {"window-y", "100"}},
                                {}, {"render-timer", "deactivate-timer"});
    // The popup and its opener are registered with the shared data during set-up, before any
    // native window exists.
    EXPECT_EQ(shared->getPopupWindow(), p);
    EXPECT_EQ(shared->getPopupOpener(), opener);
    ASSERT_EQ(takeChain(p->callMethod("content-ready")), "");
    popupHandle = p->getHandle();
    ASSERT_NE(popupHandle, nullptr);
    // The owner is the host's window, the top-level window around the opener's, and not the
    // plug-in's child window.
    EXPECT_EQ(GetWindow(popupHandle, GW_OWNER), hosts[0]);
    openWhenTold = false;
    ASSERT_EQ(takeChain(p->callMethod("close-window")), "");
    EXPECT_TRUE(openWhenTold);
    EXPECT_FALSE(IsWindow(popupHandle));
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
    // The native window is gone right after the close, but the root view's release waits in the
    // message queue. Until the queue is pumped, the popup can still be found by its path.
    pumpMessages();  // the root view's release
    EXPECT_EQ(rootOf(main)->findObject("ui.main.opener.popup"), nullptr);
    EXPECT_EQ(shared->getWindowCount(), 1);
}

// ---- Window messages -----------------------------------------------------------------

class Messages : public WindowTree {
protected:
    // The window lies at (50, 60), so a client position in a mouse message turns into that offset
    // plus the position. The journal is cleared after creation, so that only the test's own
    // messages show up in it.
    void SetUp() override
    {
        WindowTree::SetUp();
        w = pluginWindow(200, 100, 50, 60);
        h = w->getHandle();
        journal().clear();
    }
    // Packs two signed coordinates the way mouse messages carry them, as 16-bit halves, so that
    // positions left of or above the window can be sent.
    static LPARAM point(int x, int y) { return MAKELPARAM(WORD(int16_t(x)), WORD(int16_t(y))); }
    // Gives the parameters of the last call of a method. A method or parameter that was not
    // recorded reads as 0, since the maps create missing entries.
    std::map<std::string, int>& last(const char* method) { return w->lastParams[method]; }
    RecordingWindow* w = nullptr;
    HWND h = nullptr;
};

TEST_F(Messages, MouseButtons)
{
    // button and is-button-down come from the message itself, while the left, right, shift and
    // ctrl flags come from the key mask in wParam. That is why releasing the left button reports
    // 'L' with is-button-l at 0.
    struct Case {
        UINT message;
        WPARAM keys;
        int button, down, doubleClick, left, right, shift, ctrl;
    } cases[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, 'L', 1, 0, 1, 0, 0, 0},
        {WM_LBUTTONUP, 0, 'L', 0, 0, 0, 0, 0, 0},
        {WM_LBUTTONDBLCLK, MK_LBUTTON | MK_SHIFT, 'L', 1, 1, 1, 0, 1, 0},
        {WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, 'R', 1, 0, 0, 1, 0, 1},
        {WM_RBUTTONUP, 0, 'R', 0, 0, 0, 0, 0, 0},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, 'R', 1, 1, 0, 1, 0, 0},
        {WM_MBUTTONDOWN, 0, 'M', 1, 0, 0, 0, 0, 0},
        {WM_MBUTTONUP, 0, 'M', 0, 0, 0, 0, 0, 0},
        {WM_MBUTTONDBLCLK, 0, 'M', 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // (-3, 7) must arrive as (47, 67). The negative x checks the sign: read as unsigned it
        // would be 65533 and arrive as 65583.
        EXPECT_EQ(SendMessageW(h, c.message, c.keys, point(-3, 7)), 0);
        std::map<std::string, int>& p = last("mouse-button");
        EXPECT_EQ((std::vector<int>{p["button"], p["is-button-down"], p["is-double-click"], p["is-button-l"],
                                    p["is-button-r"], p["is-shift"], p["is-ctrl"], p["is-alt"], p["x"], p["y"]}),
                  (std::vector<int>{c.button, c.down, c.doubleClick, c.left, c.right, c.shift, c.ctrl, 0, 47, 67}))
            << std::hex << c.message;
    }
}

TEST_F(Messages, MoveArmsLeaveTrackingAndLeaveEndsIt)
{
    EXPECT_FALSE(w->isTrackingLeave);
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, point(5, 6));
    // Windows reports a leave only once after it was asked to, so a move has to arm the tracking
    // and the leave has to reset the flag. Otherwise the next move would not ask again.
    EXPECT_TRUE(w->isTrackingLeave);
    EXPECT_EQ(last("mouse-move")["x"], 55);
    EXPECT_EQ(last("mouse-move")["y"], 66);
    EXPECT_EQ(last("mouse-move")["is-button-l"], 1);
    SendMessageW(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(w->isTrackingLeave);
    EXPECT_EQ(journal(), (std::vector<std::string>{"window:mouse-move", "window:mouse-exit"}));
}

TEST_F(Messages, WheelDirectionAndScreenPosition)
{
    // Only the sign of the distance counts, and 0 goes with the negative side. Wheel messages
    // carry screen positions, unlike the other mouse messages, so the window's offset of (50, 60)
    // must not be added.
    struct Case {
        int distance, delta, x, y;
    } cases[] = {{120, 1, 300, 200}, {-120, -1, -20, -30}, {0, -1, 5, 5}};
    for (const Case& c : cases) {
        SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, WORD(int16_t(c.distance))), point(c.x, c.y));
        std::map<std::string, int>& p = last("mouse-wheel");
        EXPECT_EQ((std::vector<int>{p["delta"], p["x"], p["y"], p["is-shift"]}),
                  (std::vector<int>{c.delta, c.x, c.y, 1}))
            << c.distance;
    }
}

TEST_F(Messages, ActivationAndClose)
{
    SendMessageW(h, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(h, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
    // The erase message is answered with 0 and makes no method call, so it leaves no entry in the
    // journal.
    EXPECT_EQ(SendMessageW(h, WM_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"window:deactivate-window", "window:activate-window",
                                                   "window:activate-window"}));
}

// A file dialog the editor opened (a system dialog of this thread) takes
// the activation without deactivating the window: a popup under it stays
// open to take the dialog's result. Any other window does deactivate it.
TEST_F(Messages, ADialogOfThisThreadTakingTheActivationIsNoDeactivation)
{
    struct Case {
        const wchar_t* windowClass;  // of the window taking the activation
        bool deactivates;
    } const cases[] = {{WC_DIALOG, false}, {L"STATIC", true}};
    for (const Case& c : cases) {
        HWND other = CreateWindowExW(0, c.windowClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(other, nullptr);
        journal().clear();
        // lParam names the window that takes the activation. Both windows belong to this thread,
        // so only the window class separates the two cases.
        SendMessageW(h, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(other));
        EXPECT_EQ(journal(), c.deactivates ? std::vector<std::string>{"window:deactivate-window"}
                                           : std::vector<std::string>{})
            << c.deactivates;
        DestroyWindow(other);
    }
}

TEST_F(Messages, DeactivatingTheApplicationClosesTheOpenPopup)
{
    SendMessageW(h, WM_ACTIVATEAPP, 0, 0);  // no popup: nothing
    EXPECT_TRUE(journal().empty());
    WindowTestView* opener = view(rootOf(w), "opener", 0, 0, 10, 10);
    RecordingWindow* p = window(opener, "popup", 50, 40,
                                {{"is-popup-window", "true"}, {"opener", "ui.main.opener"},
                                 {"window-alignment", "bottom"}},
                                {}, {"render-timer", "deactivate-timer"});
    ASSERT_EQ(takeChain(p->callMethod("content-ready")), "");
    HWND popupHandle = p->getHandle();
    // wParam is 1 when the application becomes active, and that must leave the popup alone. Only 0
    // closes it.
    SendMessageW(h, WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(IsWindow(popupHandle));
    journal().clear();
    SendMessageW(h, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(IsWindow(popupHandle));
    // Closing the shown popup moves the activation too; the opener hears of
    // the close once.
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "ui.main.opener:popup-closed"), 1);
}

// While a loop of ours runs on the thread (a file dialog a popup's button
// opened, its question, a message box), a click outside every window (the
// application deactivated) and the popup's own deactivation leave the popup
// open: it takes the loop's result. Outside a loop both close it.
TEST_F(Messages, APopupStaysOpenWhileALoopOfOursRuns)
{
    WindowTestView* opener = view(rootOf(w), "opener", 0, 0, 10, 10);
    for (const bool inLoop : {true, false}) {
        SCOPED_TRACE(inLoop ? "inside a loop" : "outside every loop");
        // The two popups have different names because a closed popup's root view stays in the tree
        // until messages are pumped, and no pump runs between the passes.
        RecordingWindow* p = window(opener, inLoop ? "popup-a" : "popup-b", 50, 40,
                                    {{"is-popup-window", "true"}, {"opener", "ui.main.opener"},
                                     {"window-alignment", "bottom"}},
                                    {{"popup-deactivated", "false"}}, {"render-timer", "deactivate-timer"});
        ASSERT_EQ(takeChain(p->callMethod("content-ready")), "");
        const HWND popupHandle = p->getHandle();
        ASSERT_EQ(shared->getPopupWindow(), p);
        // Optional, so that the loop marker exists in the first pass only and can be ended in the
        // middle of the pass.
        std::optional<CCallOutLoop> loop;
        if (inLoop)
            loop.emplace("the test's dialog");
        // The popup's own handler: the recording window only records the
        // message's call.
        ASSERT_EQ(takeChain(p->onDeactivateWindow()), "");
        // The attribute shows whether the popup took its own deactivation into account: inside a
        // loop it stays false.
        EXPECT_EQ(p->getBoolAttr("popup-deactivated", false), !inLoop);
        SendMessageW(h, WM_ACTIVATEAPP, 0, 0);
        EXPECT_EQ(IsWindow(popupHandle) != FALSE, inLoop);
        // The marker must end before the clean-up. In the first pass the popup is still open and
        // is closed by hand; in the second, the message above has already closed it.
        loop.reset();
        if (IsWindow(popupHandle)) {
            ASSERT_EQ(takeChain(p->callMethod("close-window")), "");
        }
        EXPECT_FALSE(IsWindow(popupHandle));
    }
}

TEST_F(Messages, FocusGoingToAHelperWindowIsNoLoss)
{
    WindowTestView* anchor = view(rootOf(w), "anchor", 0, 0, 10, 10);
    RecordingWindow* helper = window(anchor, "helper", 50, 40,
                                     {{"is-helper-window", "true"}, {"window-alignment", "bottom"}});
    ASSERT_EQ(takeChain(helper->callMethod("content-ready")), "");
    ASSERT_NE(helper->getHandle(), nullptr);
    // wParam is the window that receives the focus. When it belongs to a helper window, the editor
    // does not count the focus as lost.
    SendMessageW(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(helper->getTopLevelHandle()), 0);
    EXPECT_TRUE(journal().empty());
    SendMessageW(h, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"window:focus-lost"}));
    journal().clear();
    // The same holds when the system names no new focus window but the last click went to a
    // helper.
    shared->setLastClickedWindow(helper);
    SendMessageW(h, WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(journal().empty());
}

TEST_F(Messages, KeysBecomeKeyCodes)
{
    // The keyboard state decides what a key turns into. Ctrl with A gives 65 again, but Ctrl with
    // H, I, M or [ gives the characters of Backspace, Tab, Enter and Escape, and so the codes of
    // those keys: Ctrl+M and Enter both give 32518. A key without a code, such as F7, makes no
    // call.
    struct Case {
        WPARAM key;
        bool ctrl, shift;
        std::vector<std::string> calls;
    } cases[] = {
        {'A', true, false, {"window:key-press(65)"}},
        {'H', true, false, {"window:key-press(32516)"}},   // 0x7F04
        {'I', true, false, {"window:key-press(32517)"}},   // 0x7F05
        {'M', true, false, {"window:key-press(32518)"}},   // 0x7F06
        {VK_OEM_4, true, false, {"window:key-press(32513)"}},  // Ctrl+[ : 0x7F01
        {'A', false, true, {"window:key-press(65)"}},
        {'A', false, false, {"window:key-press(97)"}},
        {VK_SHIFT, false, true, {"window:key-press(32531)"}},  // 0x7F13
        {VK_LEFT, false, false, {"window:key-press(32523)"}},
        {VK_DOWN, false, false, {"window:key-press(32526)"}},
        {VK_RETURN, false, false, {"window:key-press(32518)"}},
        {VK_ESCAPE, false, false, {"window:key-press(32513)"}},
        {VK_F7, false, false, {}},
    };
    BYTE saved[256];
    GetKeyboardState(saved);
    for (const Case& c : cases) {
        // Starts from all keys up in each case, so that a modifier does not carry over. 0x80 is
        // the bit that marks a key as down, and the general and the left-hand key are set
        // together, as on a real press.
        BYTE state[256] = {};
        if (c.ctrl)
            state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
        if (c.shift)
            state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
        SetKeyboardState(state);
        journal().clear();
        SendMessageW(h, 0x1401, c.key, 0);
        EXPECT_EQ(journal(), c.calls) << c.key;
        if (!c.calls.empty()) {
            EXPECT_EQ(last("key-press")["is-ctrl"], c.ctrl ? 1 : 0);
        }
    }
    BYTE none[256] = {};
    SetKeyboardState(none);
    journal().clear();
    SendMessageW(h, 0x1402, VK_HOME, 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"window:key-release(32519)"}));
    // The state belongs to the thread, so the saved one is put back for the tests that follow.
    SetKeyboardState(saved);
}

TEST_F(Messages, MessagesRunUnderTheSystemsFloatingPointWord)
{
    const unsigned saved = CFloatingPointGuard::current();
    // Changes the rounding mode as a host might. The handler must see the fixed word, and the
    // caller must get its own mode back after the message.
    _controlfp(_RC_CHOP, _MCW_RC);
    SendMessageW(h, WM_MOUSEMOVE, 0, point(1, 1));
    const unsigned after = CFloatingPointGuard::current();
    // Restored before the checks, so that the comparisons and later tests run with the usual
    // rounding.
    _controlfp(saved, CFloatingPointGuard::kMask);
    EXPECT_EQ(w->fpWord, CFloatingPointGuard::kValue);
    EXPECT_EQ(after & _MCW_RC, unsigned(_RC_CHOP));
}

TEST(WindowKeys, TranslationTables)
{
    // With Ctrl held, units 1 to 26 go back to their letters: 1 + 0x40 = 0x41 and 26 + 0x40 =
    // 0x5A. Units 8, 9, 13 and 27 have codes of their own, which take precedence. Without Ctrl
    // unit 1 stays 1, and units outside that range, such as 0, 'a' or 0x20AC, pass through
    // unchanged.
    struct Case {
        uint16_t unit;
        bool ctrl;
        uint16_t code;
    } units[] = {{8, false, 0x7F04}, {9, true, 0x7F05}, {13, false, 0x7F06}, {27, true, 0x7F01},
                 {1, true, 0x41},    {26, true, 0x5A},  {1, false, 1},       {'a', true, 'a'},
                 {0, true, 0},       {0x20AC, false, 0x20AC}};
    for (const Case& c : units)
        EXPECT_EQ(CWindowProc::keyCodeOf(c.unit, c.ctrl), c.code) << c.unit;
    // These are the keys recognised by their virtual key and not by a character. 0 means that the
    // key has no code here, as for F1.
    const std::pair<WPARAM, uint16_t> keys[] = {
        {VK_INSERT, 0x7F02}, {VK_DELETE, 0x7F03}, {VK_HOME, 0x7F07}, {VK_END, 0x7F08},     {VK_PRIOR, 0x7F09},
        {VK_NEXT, 0x7F0A},   {VK_LEFT, 0x7F0B},   {VK_RIGHT, 0x7F0C}, {VK_UP, 0x7F0D},     {VK_DOWN, 0x7F0E},
        {VK_MENU, 0x7F11},   {VK_CONTROL, 0x7F12}, {VK_SHIFT, 0x7F13}, {VK_F1, 0},         {0, 0}};
    for (const auto& k : keys)
        EXPECT_EQ(CWindowProc::translateKey(k.first), k.second) << k.first;
}

}  // namespace

namespace {

TEST_F(WindowTree, AWindowInsideTheHostOnlyChangesSizeOnRequest)
{
    RecordingWindow* w = pluginWindow(440, 340, 60, 70);
    rootOf(w)->setClip(0, 0, 300, 200);
    ASSERT_EQ(takeChain(w->callMethod("update-window-bounds")), "");
    EXPECT_FALSE(w->getIsBoundsPending());
    // The map already has the 3 columns of the new width, 300 / 128 = 2.3 rounded up, while the
    // native window keeps its 440 pixels. The host decides how much room the editor gets.
    EXPECT_EQ(w->getSectorMap()->getColumns(), 3);  // the map follows at once
    ASSERT_EQ(takeChain(w->render()), "");
    RECT r;
    GetWindowRect(w->getHandle(), &r);
    EXPECT_EQ(r.right - r.left, 440);  // the render pass never moves it

    CEventParams params;
    // Marks the update as a change of window size that was asked for, which makes the call resize
    // the native window at once. Its position in the host stays (60, 70).
    params.param("is-winsize").setInt(1);
    ASSERT_EQ(takeChain(w->callMethodWithParams("update-window-bounds", params)), "");
    GetWindowRect(w->getHandle(), &r);
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{60, 70, 300, 200}));
}

// Bounds that arrive while the window is still being made are the ones it
// is created with: nothing is left pending to keep the render timer awake.
TEST_F(WindowTree, BoundsQueuedBeforeThePluginWindowExistsLeaveTheRenderTimerAsleep)
{
    // The function passed in runs before the native window is created, so its update arrives while
    // the window has no handle.
    RecordingWindow* w = pluginWindow(440, 340, 60, 70, [](RecordingWindow* made) {
        ASSERT_EQ(takeChain(made->callMethod("update-window-bounds")), "");
    });
    ASSERT_TRUE(w->getIsChildOfHost());
    EXPECT_FALSE(w->getIsBoundsPending());
    ASSERT_EQ(takeChain(w->callMethod("render-timer")), "");
    EXPECT_FALSE(w->getIsRenderAwake()) << "an idle pass puts the render timer to sleep";
}

TEST_F(WindowTree, ATopLevelWindowTakesNewBoundsInTheNextPass)
{
    RecordingWindow* w = window(ui, "main", 300, 200, {{"window-alignment", "bottom"}},
                                {{"is-main-window", "true"}});
    ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
    ASSERT_EQ(takeChain(w->callMethod("render-timer")), "");
    ASSERT_FALSE(w->getIsRenderAwake()) << "an idle pass puts the render timer to sleep";
    RECT before;
    GetWindowRect(w->getHandle(), &before);
    // Changing the root view's clip does not touch the window. The update call marks the bounds as
    // pending, and the next pass applies them, which is why the width is still 300 in between.
    rootOf(w)->setClip(0, 0, 260, 180);
    ASSERT_EQ(takeChain(w->callMethod("update-window-bounds")), "");
    EXPECT_TRUE(w->getIsBoundsPending());
    EXPECT_TRUE(w->getIsRenderAwake()) << "pending bounds wake it";
    RECT r;
    GetWindowRect(w->getHandle(), &r);
    EXPECT_EQ(r.right - r.left, 300);
    ASSERT_EQ(takeChain(w->render()), "");
    EXPECT_FALSE(w->getIsBoundsPending());
    GetWindowRect(w->getHandle(), &r);
    EXPECT_EQ(r.right - r.left, 260);
    EXPECT_EQ(r.bottom - r.top, 180);

    // A new position written to "x" and "y" applies at once.
    ASSERT_EQ(takeChain(w->setIntAttr("x", 33, true)), "");
    ASSERT_EQ(takeChain(w->setIntAttr("y", 44, true)), "");
    GetWindowRect(w->getHandle(), &r);
    EXPECT_EQ((std::vector<long>{r.left, r.top}), (std::vector<long>{33, 44}));
    // Reads the native rectangle back into the "actual" attributes, which are separate from the
    // requested "x" and "y".
    ASSERT_EQ(takeChain(w->callMethod("update-window-origin")), "");
    EXPECT_EQ(w->getActualX(), 33);
    EXPECT_EQ(w->getDoubleAttr("actual-y", 0), 44);
}

TEST_F(WindowTree, PendingBoundsAreAppliedOnceOnRequest)
{
    RecordingWindow* w = window(ui, "main", 300, 200, {{"window-alignment", "bottom"}},
                                {{"is-main-window", "true"}});
    ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
    // Fixes the position first, so that the later rectangles differ in size only.
    ASSERT_EQ(takeChain(w->setIntAttr("x", 21, true)), "");
    ASSERT_EQ(takeChain(w->setIntAttr("y", 32, true)), "");
    auto bounds = [&] {
        RECT r;
        GetWindowRect(w->getHandle(), &r);
        return std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top};
    };
    // Nothing pending: a new root size is not taken.
    rootOf(w)->setClip(0, 0, 250, 150);
    w->applyPendingBounds();
    EXPECT_EQ(bounds(), (std::vector<long>{21, 32, 300, 200}));
    ASSERT_EQ(takeChain(w->callMethod("update-window-bounds")), "");
    ASSERT_TRUE(w->getIsBoundsPending());
    w->applyPendingBounds();
    EXPECT_FALSE(w->getIsBoundsPending());
    EXPECT_EQ(bounds(), (std::vector<long>{21, 32, 250, 150}));
    // The root size changes once more without an update call. The flag was cleared when the bounds
    // were applied, so this size is not taken.
    rootOf(w)->setClip(0, 0, 240, 140);
    w->applyPendingBounds();
    EXPECT_EQ(bounds(), (std::vector<long>{21, 32, 250, 150})) << "applied once only";
}

TEST_F(WindowTree, AWindowOverhangingItsMonitorIsPulledBack)
{
    RecordingWindow* w = window(ui, "float", 200, 100, {{"window-alignment", "bottom"}, {"is-popup-window", "false"}},
                                {{"is-main-window", "true"}});
    ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
    RECT desk;
    GetWindowRect(GetDesktopWindow(), &desk);
    MONITORINFO info{};
    // Windows fills the structure only if its size field is set first.
    info.cbSize = sizeof(info);
    GetMonitorInfoA(MonitorFromWindow(w->getHandle(), MONITOR_DEFAULTTONEAREST), &info);
    // Too far left or up, the window moves to the work area's near corner. Too far right or down,
    // it moves back until it fits: its left edge at right - 150 leaves 50 of its 200 pixels
    // outside, so it ends at right - 200. A window inside the work area stays put.
    struct Case {
        int x, y, expectedX, expectedY;
    } cases[] = {
        {-50, -20, int(info.rcWork.left), int(info.rcWork.top)},
        {int(info.rcWork.right) - 150, int(info.rcWork.bottom) - 30, int(info.rcWork.right) - 200,
         int(info.rcWork.bottom) - 100},
        {100, 120, 100, 120},
    };
    for (const Case& c : cases) {
        // Writing "x" and "y" moves the native window at once, so the constraint starts from the
        // overhanging position.
        ASSERT_EQ(takeChain(w->setIntAttr("x", c.x, true)), "");
        ASSERT_EQ(takeChain(w->setIntAttr("y", c.y, true)), "");
        ASSERT_EQ(takeChain(w->callMethod("constrain-window")), "");
        RECT r;
        GetWindowRect(w->getHandle(), &r);
        EXPECT_EQ((std::vector<long>{r.left, r.top}), (std::vector<long>{c.expectedX, c.expectedY})) << c.x;
    }
}

}  // namespace

namespace {

TEST_F(WindowTree, SectorsAreInvalidatedOneSquareAtATime)
{
    RecordingWindow* w = pluginWindow(440, 340);
    HWND h = w->getHandle();
    // Empties the update region, so that the rectangle read below is the sector's alone.
    ValidateRect(h, nullptr);
    // Sector 5 is row 1, column 1, because 5 = 1 * 4 + 1, so its square runs from 128 to 256 both
    // ways.
    w->invalidateSector(5);  // column 1, row 1 of four columns
    RECT r;
    ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right, r.bottom}), (std::vector<long>{128, 128, 256, 256}));

    // Returns 1 when there was a window to destroy and 0 when there was none, so a second call
    // does no harm.
    EXPECT_EQ(w->destroyNativeWindow(), 1);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(w->getIsCreated());
    EXPECT_EQ(w->destroyNativeWindow(), 0);
    w->invalidateSector(0);  // no window: nothing, and no other window touched
    // Destroying the child may leave the host with an area to repaint, so that is cleared before
    // the call that must add nothing.
    ValidateRect(hosts[0], nullptr);
    w->invalidateSector(1);
    EXPECT_FALSE(GetUpdateRect(hosts[0], &r, FALSE));
}

}  // namespace
