#include "WindowTestTree.h"

#include "UI/CFileDialog.h"
#include "UI/Window/CKeyboardHook.h"

#include <functional>

using namespace zem;
using namespace zemtest;

namespace {

using Lines = std::vector<std::string>;

// The input events of the journal: what the views were sent, without the
// hover and focus hand-overs that run beside them.
Lines inputLines()
{
    Lines out;
    for (const std::string& line : journal()) {
        const std::string event = line.substr(line.find(':') + 1);
        if (event.rfind("mouse-enter", 0) == 0 || event.rfind("mouse-exit", 0) == 0 ||
            event.rfind("mouse-top-exit", 0) == 0 || event.rfind("focus", 0) == 0 || event.rfind("blur", 0) == 0)
            continue;
        out.push_back(line);
    }
    journal().clear();
    return out;
}

// A main plug-in window whose window object is the real one (routing its
// own input), inside a host window at (40, 50):
//   panel 10,10 200x100 > button 20,20 30x20 > child 40,30 5x5
//   panel > sibling 60,20 30x20, panel > through 100,20 30x20 (click-through)
class Input : public WindowTree {
protected:
    void SetUp() override
    {
        WindowTree::SetUp();
        registerTestClass("test:input-window", objectFactory<CWindow>, CWindow::initClassInfo);
        ASSERT_EQ(takeChain(root->setPointerAttr("ParentWindow", host(40, 50, 600, 500), true)), "");
        main = static_cast<WindowTestView*>(makeChild(ui, "test:window-view", "main",
                                                      {{"is-root-view", "true"},
                                                       {"window-alignment", "bottom"},
                                                       {"unique-name", "app-main-window"},
                                                       {"auto-click-timeout", "0.1"}}));
        main->setClip(0, 0, 440, 340);
        w = inputWindow(main, {{"is-main-window", "true"}, {"is-plugin-vst", "true"}},
                        {"render-timer", "auto-click-timer"});
        ASSERT_EQ(takeChain(w->callMethod("content-ready")), "");
        panel = place(main, "panel", 10, 10, 200, 100);
        button = place(panel, "button", 20, 20, 30, 20, {{"is-focusable", "true"}});
        child = place(button, "child", 40, 30, 5, 5);
        sibling = place(panel, "sibling", 60, 20, 30, 20, {{"is-focusable", "true"}});
        through = place(panel, "through", 100, 20, 30, 20, {{"is-click-through", "true"}});
        ASSERT_EQ(takeChain(w->updateActualPosition()), "");
        ox = w->getActualX();
        oy = w->getActualY();
        journal().clear();
    }
    void TearDown() override
    {
        ignoreNextMouseMove = false;
        WindowTree::TearDown();
    }

    CWindow* inputWindow(CObject* rootView, Attrs attrs, std::vector<const char*> timers)
    {
        CObject* made = nullptr;
        EXPECT_EQ(takeChain(rootView->addChild(made, "test:input-window", "window", false)), "");
        for (const auto& a : attrs)
            EXPECT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        EXPECT_EQ(takeChain(made->init()), "");
        EXPECT_EQ(takeChain(made->initAttributes()), "");
        for (const char* timer : timers)
            makeChild(made, "core:timer", timer);
        EXPECT_EQ(takeChain(made->initChilds()), "");
        return static_cast<CWindow*>(made);
    }

    // A view entered in its window's sector map as a layout result enters it.
    WindowTestView* place(CObject* parent, const char* name, double x, double y, double width, double height,
                          Attrs attrs = {})
    {
        WindowTestView* v = view(parent, name, x, y, width, height, attrs);
        static_cast<WindowTestView*>(v->getRootView())
            ->getSectorMap()
            ->moveView(v, LayoutRect{0, 0, 0, 0}, v->clip);
        return v;
    }

    // Window pixels of the main window to screen pixels.
    void mouseParams(CEventParams& p, double x, double y)
    {
        p.param("x").setDouble(ox + x);
        p.param("y").setDouble(oy + y);
    }
    std::string mouseButton(int which, bool down, double x, double y, bool doubleClick = false)
    {
        CEventParams p;
        mouseParams(p, x, y);
        p.param("button").setInt(which);
        p.param("is-button-down").setInt(down ? 1 : 0);
        p.param("is-double-click").setInt(doubleClick ? 1 : 0);
        p.param("is-button-l").setInt(down && which == 'L' ? 1 : 0);
        return takeChain(w->callMethodWithParams("mouse-button", p));
    }
    std::string move(double x, double y, const char* delta = nullptr)
    {
        CEventParams p;
        mouseParams(p, x, y);
        if (delta)
            p.param("delta").setCString(delta);
        return takeChain(w->callMethodWithParams(delta ? "mouse-wheel" : "mouse-move", p));
    }
    std::string key(CWindow* target, int code, bool ctrl, bool shift, bool press = true)
    {
        CEventParams p;
        p.param("keycode").setInt(code);
        p.param("is-ctrl").setInt(ctrl ? 1 : 0);
        p.param("is-shift").setInt(shift ? 1 : 0);
        p.param("is-alt").setInt(0);
        return takeChain(target->callMethodWithParams(press ? "key-press" : "key-release", p));
    }

    CWindow* w = nullptr;
    WindowTestView *main = nullptr, *panel = nullptr, *button = nullptr, *child = nullptr, *sibling = nullptr,
                   *through = nullptr;
    double ox = 0, oy = 0;
};

// ---- Buttons ---------------------------------------------------------------------

TEST_F(Input, CaptureCancelAndRelease)
{
    enum Kind { Press, Release };
    struct Step {
        Kind kind;
        int button;
        double x, y;
        Lines expected;
        int capturedAfter;
    } steps[] = {
        {Press, 'L', 25, 25, {"ui.main.panel.button:mouse-press(5,5)"}, 'L'},
        // Another button while the left one holds the capture: nothing.
        {Press, 'R', 65, 25, {}, 'L'},
        {Release, 'R', 65, 25, {}, 'L'},
        // Released over another view: the pressed view is cancelled only.
        {Release, 'L', 65, 25, {"ui.main.panel.button:mouse-cancel"}, '?'},
        // Released over a child of the pressed view: cancel, then release.
        {Press, 'L', 25, 25, {"ui.main.panel.button:mouse-press(5,5)"}, 'L'},
        {Release, 'L', 41, 31, {"ui.main.panel.button:mouse-cancel", "ui.main.panel.button:mouse-release(21,11)"},
         '?'},
        // A click-through view passes the press to its parent.
        {Press, 'L', 105, 25, {"ui.main.panel:mouse-press(95,15)"}, 'L'},
        {Release, 'L', 105, 25, {"ui.main.panel:mouse-release(95,15)"}, '?'},
        // A release with nothing captured is ignored.
        {Release, 'L', 25, 25, {}, '?'},
        // The middle and right buttons use the "-r" events.
        {Press, 'M', 25, 25, {"ui.main.panel.button:mouse-press-r(5,5)"}, 'M'},
        {Release, 'M', 65, 25, {"ui.main.panel.button:mouse-cancel-r"}, '?'},
        // A press of the captured button again (its release was lost)
        // captures anew and is delivered.
        {Press, 'L', 25, 25, {"ui.main.panel.button:mouse-press(5,5)"}, 'L'},
        {Press, 'L', 65, 25, {"ui.main.panel.sibling:mouse-press(5,5)"}, 'L'},
        {Release, 'L', 65, 25, {"ui.main.panel.sibling:mouse-release(5,5)"}, '?'},
        // A press where there is no view captures all the same.
        {Press, 'L', -30, -40, {}, 'L'},
        {Release, 'L', -30, -40, {}, '?'},
    };
    int n = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(mouseButton(s.button, s.kind == Press, s.x, s.y), "") << "step " << n;
        EXPECT_EQ(inputLines(), s.expected) << "step " << n;
        EXPECT_EQ(shared->getCapturedButton(), s.capturedAfter) << "step " << n;
        ++n;
    }
}

TEST_F(Input, APressMovesTheKeyFocusAndRunsTheViewsLayout)
{
    struct Case {
        int button;
        bool textView;
        bool moves;
    } cases[] = {{'L', false, true}, {'R', false, true}, {'R', true, false}, {'M', false, false}, {'L', true, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(takeChain(shared->setKeyFocus(w, sibling, false)), "");
        button->textView = c.textView;
        const int passes = button->viewLayoutPasses;
        ASSERT_EQ(mouseButton(c.button, true, 25, 25), "");
        ASSERT_EQ(mouseButton(c.button, false, 25, 25), "");
        EXPECT_EQ(shared->getKeyFocusView(), c.moves ? button : sibling) << char(c.button) << c.textView;
        EXPECT_EQ(button->viewLayoutPasses, passes + 2);
    }
    EXPECT_EQ(shared->getLastClickedWindow(), w);
}

TEST_F(Input, ADisabledViewIsPressedAndHoveredButHearsNothing)
{
    button->disabled = true;
    ASSERT_EQ(move(25, 25), "");
    EXPECT_EQ(shared->getHoverView(), button);
    ASSERT_EQ(mouseButton('L', true, 25, 25), "");
    EXPECT_EQ(shared->getPressedView(), button);
    ASSERT_EQ(mouseButton('L', false, 65, 25), "");
    EXPECT_EQ(inputLines(), Lines{});
    EXPECT_EQ(shared->getPressedView(), nullptr);
}

TEST_F(Input, AFailingPressHandlerEndsTheRoutingWithTheWindowsTrace)
{
    button->failOn = "mouse-press";
    ASSERT_EQ(takeChain(shared->setHoverView(sibling)), "");
    const std::string err = mouseButton('L', true, 25, 25);
    EXPECT_NE(err.find("view refused"), std::string::npos) << err;
    EXPECT_NE(err.find("ui.main.window"), std::string::npos) << err;
    EXPECT_EQ(button->viewLayoutPasses, 0);
    EXPECT_EQ(shared->getHoverView(), sibling);
}

// ---- Blocking --------------------------------------------------------------------

TEST_F(Input, ABlockedWindowTakesTheCaptureButRoutesNothing)
{
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
    ASSERT_EQ(takeChain(w->callMethod("block-window")), "");
    ASSERT_EQ(mouseButton('L', true, 25, 25), "");
    EXPECT_EQ(shared->getCapturedButton(), 'L');
    ASSERT_EQ(move(65, 25), "");
    ASSERT_EQ(mouseButton('L', false, 25, 25), "");
    EXPECT_EQ(shared->getCapturedButton(), '?');
    ASSERT_EQ(key(w, 'a', false, true), "");
    EXPECT_TRUE(shared->getHIDInfo().isShift);
    EXPECT_EQ(inputLines(), Lines{});
}

TEST_F(Input, EveryBlockMustBeUndoneBeforeInputFlowsAgain)
{
    // Two modal windows over one owner: closing the first leaves the owner
    // blocked while the second is still open.
    struct Step {
        const char* method;
        bool blocked;
    } steps[] = {{"block-window", true},    {"block-window", true},    {"unblock-window", true},
                 {"unblock-window", false}, {"unblock-window", false}, {"block-window", true}};
    for (const Step& s : steps) {
        ASSERT_EQ(takeChain(w->callMethod(s.method)), "");
        EXPECT_EQ(w->getIsBlocked(), s.blocked) << s.method << " to " << w->getBlockCount();
    }
}

// ---- Moves and wheel ---------------------------------------------------------------

TEST_F(Input, MovesAndWheelTurns)
{
    struct Case {
        double x, y;
        const char* delta;
        Lines expected;
    } cases[] = {
        {25, 25, nullptr, {"ui.main.panel.button:mouse-move(5,5)"}},
        {65, 30, "120", {"ui.main.panel.sibling:mouse-wheel(5,10,1)"}},
        {65, 30, "-3", {"ui.main.panel.sibling:mouse-wheel(5,10,-1)"}},
        {65, 30, "0", {"ui.main.panel.sibling:mouse-move(5,10)"}},
        {65, 30, "many", {"ui.main.panel.sibling:mouse-move(5,10)"}},
        {300, 300, nullptr, {"ui.main:mouse-move(300,300)"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(move(c.x, c.y, c.delta), "");
        EXPECT_EQ(inputLines(), c.expected) << c.x << "," << c.y << " " << (c.delta ? c.delta : "-");
    }
    EXPECT_EQ(shared->getHoverView(), main);
}

TEST_F(Input, TheMoveAfterAProgramWarpIsIgnored)
{
    ASSERT_EQ(move(25, 25), "");
    inputLines();
    ignoreNextMouseMove = true;
    ASSERT_EQ(move(65, 25), "");
    EXPECT_EQ(inputLines(), Lines{});
    EXPECT_FALSE(ignoreNextMouseMove);
    EXPECT_EQ(shared->getHIDInfo().position.x, ox + 25);
    EXPECT_EQ(shared->getHoverView(), button);
    ASSERT_EQ(move(65, 25), "");
    EXPECT_EQ(inputLines(), Lines{"ui.main.panel.sibling:mouse-move(5,5)"});
}

TEST_F(Input, DecorativeViewsPassMovesToTheirParent)
{
    WindowTestView* veil = place(main, "veil", 200, 200, 40, 40, {{"z-index", "5"}});
    veil->decorative = true;
    ASSERT_EQ(move(210, 210), "");
    EXPECT_EQ(inputLines(), Lines{"ui.main:mouse-move(210,210)"});
}

TEST_F(Input, AnInterceptingViewTakesEveryEventUntilTheRelease)
{
    place(main, "grab", 250, 20, 40, 40, {{"is-intercepting", "true"}});
    WindowTestView* open = place(main, "open", 250, 120, 40, 40,
                                 {{"is-intercepting", "true"}, {"is-intercepting-allow-childs", "true"}});
    WindowTestView* inner = place(open, "inner", 260, 130, 10, 10);
    struct Step {
        char kind;  // p press, r release, m move
        double x, y;
        Lines expected;
    } steps[] = {
        {'p', 255, 25, {"ui.main.grab:mouse-press(5,5)"}},
        {'m', 25, 25, {"ui.main.grab:mouse-move(-225,5)"}},
        // Outside every window, too.
        {'m', -30, -40, {"ui.main.grab:mouse-move(-280,-60)"}},
        {'r', 25, 25, {"ui.main.grab:mouse-release(-225,5)"}},
        {'m', 25, 25, {"ui.main.panel.button:mouse-move(5,5)"}},
        // Allowing children: its descendants get their own events.
        {'p', 255, 125, {"ui.main.open:mouse-press(5,5)"}},
        {'m', 262, 132, {"ui.main.open.inner:mouse-move(2,2)"}},
        {'m', 25, 25, {"ui.main.open:mouse-move(-225,-95)"}},
        {'m', -30, -40, {}},
        {'r', 255, 125, {"ui.main.open:mouse-release(5,5)"}},
    };
    int n = 0;
    for (const Step& s : steps) {
        const std::string err = s.kind == 'm' ? move(s.x, s.y) : mouseButton('L', s.kind == 'p', s.x, s.y);
        ASSERT_EQ(err, "") << "step " << n;
        EXPECT_EQ(inputLines(), s.expected) << "step " << n;
        ++n;
    }
    EXPECT_EQ(shared->getInterceptingView(), nullptr);
    (void)inner;
}

// While a button holds the capture its moves and wheel turns go to the view
// it pressed, wherever the pointer is: a drag across other views neither
// selects their text nor lights them. After the release moves go to the
// view under the pointer again.
TEST_F(Input, AHeldButtonsMovesGoToThePressedView)
{
    struct Step {
        char kind;  // p press, r release, m move, w wheel
        double x, y;
        Lines expected;
        WindowTestView* hover;
    } steps[] = {
        {'m', 25, 25, {"ui.main.panel.button:mouse-move(5,5)"}, button},
        {'p', 25, 25, {"ui.main.panel.button:mouse-press(5,5)"}, button},
        {'m', 65, 25, {"ui.main.panel.button:mouse-move(45,5)"}, button},
        {'w', 300, 300, {"ui.main.panel.button:mouse-wheel(280,280,1)"}, button},
        {'m', -30, -40, {"ui.main.panel.button:mouse-move(-50,-60)"}, button},
        {'r', 65, 25, {"ui.main.panel.button:mouse-cancel"}, button},
        {'m', 65, 25, {"ui.main.panel.sibling:mouse-move(5,5)"}, sibling},
        // A press on no view presses nothing: moves find their views.
        {'p', -30, -40, {}, sibling},
        {'m', 25, 25, {"ui.main.panel.button:mouse-move(5,5)"}, button},
        {'r', -30, -40, {}, button},
    };
    int n = 0;
    for (const Step& s : steps) {
        const std::string err = s.kind == 'm'   ? move(s.x, s.y)
                                : s.kind == 'w' ? move(s.x, s.y, "120")
                                                : mouseButton('L', s.kind == 'p', s.x, s.y);
        ASSERT_EQ(err, "") << "step " << n;
        EXPECT_EQ(inputLines(), s.expected) << "step " << n;
        EXPECT_EQ(shared->getHoverView(), s.hover) << "step " << n;
        ++n;
    }
}

TEST_F(Input, LeavingEveryWindowDropsTheHover)
{
    ASSERT_EQ(move(25, 25), "");
    ASSERT_EQ(move(-30, -40), "");
    EXPECT_EQ(shared->getHoverView(), nullptr);
    ASSERT_EQ(move(25, 25), "");
    ASSERT_EQ(takeChain(w->callMethod("block-window")), "");
    ASSERT_EQ(takeChain(w->callMethod("mouse-exit")), "");
    EXPECT_EQ(shared->getHoverView(), button);
}

// ---- Popups ----------------------------------------------------------------------

// A popup window that opens takes the key focus away from the view that
// had it, except a helper popup (an on-screen keyboard opened for the
// focused text view, which must keep typing into it); the helper losing
// the system focus (the user typing on the real keyboard in the host's
// window) keeps it too.
TEST_F(Input, AnOpeningPopupDropsTheKeyFocusUnlessItIsAHelper)
{
    struct Case {
        const char* helper;
        bool keeps;
    } cases[] = {{"false", false}, {"true", true}};
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
        const std::string name = "popup" + std::to_string(n++);
        RecordingWindow* popup = window(main, name.c_str(), 100, 60,
                                        {{"is-popup-window", "true"}, {"is-helper-window", c.helper},
                                         {"window-alignment", "bottom"}, {"window-x", "300"}, {"window-y", "300"},
                                         {"constrain-y", "-1"}},
                                        {{"popup-deactivated", "false"}}, {"render-timer", "deactivate-timer"});
        ASSERT_EQ(takeChain(popup->callMethod("content-ready")), "");
        EXPECT_EQ(shared->getKeyFocusView(), c.keeps ? button : nullptr) << c.helper;
        // The window's own handler: the recording window's method only
        // records the call.
        ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
        interfaceTime += 1.0;
        ASSERT_EQ(takeChain(popup->onFocusLost()), "");
        EXPECT_EQ(shared->getKeyFocusView(), c.keeps ? button : nullptr) << c.helper;
        ASSERT_EQ(takeChain(popup->callMethod("close-window")), "");
        pumpMessages();
    }
    CKeyboardHook::get().release(w->getHandle());
}

class InputPopup : public Input {
protected:
    void SetUp() override
    {
        Input::SetUp();
        opener = place(main, "opener", 20, 150, 60, 20);
        popup = window(opener, "popup", 200, 100,
                       {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}, {"window-alignment", "bottom"},
                        {"window-x", "300"}, {"window-y", "300"}, {"constrain-y", "-1"}},
                       {{"popup-deactivated", "false"}}, {"render-timer", "deactivate-timer"});
        ASSERT_EQ(takeChain(popup->callMethod("content-ready")), "");
        popupRoot = rootOf(popup);
        item = place(popupRoot, "item", 10, 10, 50, 20);
        ASSERT_EQ(takeChain(popup->updateActualPosition()), "");
        ASSERT_EQ(shared->getPopupWindow(), popup);
        ASSERT_EQ(shared->findViewAtScreenPoint(popup->getActualX() + 15, popup->getActualY() + 15, false), item)
            << popup->getActualX() << "," << popup->getActualY() << " visible " << IsWindowVisible(popup->getHandle());
        journal().clear();
    }
    // A further popup window under `under`, opened by `openerPath`, shown.
    RecordingWindow* openPopup(CObject* under, const char* name, const char* openerPath, const char* helper = "false")
    {
        RecordingWindow* made = window(under, name, 80, 40,
                                       {{"is-popup-window", "true"}, {"is-helper-window", helper},
                                        {"opener", openerPath}, {"window-alignment", "bottom"},
                                        {"window-x", "320"}, {"window-y", "320"}, {"constrain-y", "-1"}},
                                       {{"popup-deactivated", "false"}}, {"render-timer", "deactivate-timer"});
        EXPECT_EQ(takeChain(made->callMethod("content-ready")), "");
        return made;
    }
    // The popup's window pixels in the main window's.
    double px(double x) { return popup->getActualX() - ox + x; }
    double py(double y) { return popup->getActualY() - oy + y; }

    WindowTestView *opener = nullptr, *popupRoot = nullptr, *item = nullptr;
    RecordingWindow* popup = nullptr;
};

TEST_F(InputPopup, PressesAroundAnOpenPopup)
{
    struct Case {
        const char* name;
        bool dropDownDisabled;
        double pressX, pressY, releaseX, releaseY;
        Lines expected;
    } cases[] = {
        {"outside", false, 25, 25, 25, 25,
         {"ui.main.opener.popup:close-window", "ui.main.panel.button:mouse-press(5,5)",
          "ui.main.panel.button:mouse-release(5,5)"}},
        {"on no view", false, -30, -40, -30, -40, {"ui.main.opener.popup:close-window"}},
        // The opener's press closes the open popup (it toggles), its
        // release is dropped.
        {"opener click", false, 25, 155, 25, 155,
         {"ui.main.opener.popup:close-window", "ui.main.opener:mouse-press(5,5)"}},
        {"opener click, drop-down off", true, 25, 155, 25, 155,
         {"ui.main.opener.popup:close-window", "ui.main.opener:mouse-press(5,5)",
          "ui.main.opener:mouse-release(5,5)"}},
        {"drag into the popup", false, 25, 155, -1, -1,
         {"ui.main.opener.popup:close-window", "ui.main.opener:mouse-press(5,5)",
          "ui.main.opener.popup.item:mouse-release(5,5)"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(takeChain(opener->setAttribute("is-drop-down-behavior-disabled",
                                                 c.dropDownDisabled ? "true" : "false", true)),
                  "");
        const double rx = c.releaseX < 0 ? px(15) : c.releaseX;
        const double ry = c.releaseY < 0 ? py(15) : c.releaseY;
        ASSERT_EQ(mouseButton('L', true, c.pressX, c.pressY), "") << c.name;
        ASSERT_EQ(mouseButton('L', false, rx, ry), "") << c.name;
        EXPECT_EQ(inputLines(), c.expected) << c.name;
    }
}

// The popup really gone after the press (its record cleared, as the window's
// close does, so the rule above cannot drop the release): neither the press
// nor the release reaches the opener, whose toggle would open the popup
// again; the next click is an ordinary one.
TEST_F(InputPopup, ASecondClickOnTheOpenerJustClosesThePopup)
{
    static CWindowSharedData* closing = nullptr;
    closing = shared;
    popupRoot->onCall = [](WindowTestView*, const char* method) {
        if (std::string(method) == "close-window")
            closing->setPopup(nullptr, nullptr);
    };
    for (const char button : {'L', 'R'}) {
        shared->setPopup(opener, popup);
        journal().clear();
        ASSERT_EQ(mouseButton(button, true, 25, 155), "");
        ASSERT_EQ(shared->getPopupOpener(), nullptr);
        ASSERT_EQ(mouseButton(button, false, 25, 155), "");
        EXPECT_EQ(inputLines(), Lines{"ui.main.opener.popup:close-window"}) << button;
    }
    journal().clear();
    ASSERT_EQ(mouseButton('L', true, 25, 155), "");
    ASSERT_EQ(mouseButton('L', false, 25, 155), "");
    EXPECT_EQ(inputLines(), (Lines{"ui.main.opener:mouse-press(5,5)", "ui.main.opener:mouse-release(5,5)"}));
}

TEST_F(InputPopup, DeactivationClosesThePopupAtTheNextTickUnlessReactivated)
{
    const HWND handle = popup->getHandle();
    ASSERT_EQ(takeChain(popup->onDeactivateWindow()), "");
    EXPECT_TRUE(popup->getBoolAttr("popup-deactivated", false));
    // The main window's deactivation concerns no popup.
    ASSERT_EQ(takeChain(w->onDeactivateWindow()), "");
    ASSERT_EQ(takeChain(popup->onActivateWindow()), "");
    EXPECT_FALSE(popup->getBoolAttr("popup-deactivated", true));
    ASSERT_EQ(takeChain(popup->callMethod("deactivate-timer")), "");
    EXPECT_TRUE(IsWindow(handle));
    ASSERT_EQ(takeChain(popup->onDeactivateWindow()), "");
    // Activating a window outside the popup changes nothing.
    ASSERT_EQ(takeChain(w->onActivateWindow()), "");
    ASSERT_EQ(takeChain(popup->callMethod("deactivate-timer")), "");
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
}

TEST_F(InputPopup, ThePopupRecordAndItsCloseRequest)
{
    CEventParams none;
    none.param("opener").setCString("ui.main.opener");
    none.param("popup").setCString("");
    ASSERT_EQ(takeChain(w->callMethodWithParams("popup-changed", none)), "");
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
    ASSERT_EQ(mouseButton('L', true, 25, 25), "");
    ASSERT_EQ(mouseButton('L', false, 25, 25), "");
    EXPECT_EQ(inputLines(), (Lines{"ui.main.panel.button:mouse-press(5,5)", "ui.main.panel.button:mouse-release(5,5)"}));

    CEventParams back;
    back.param("opener").setCString("ui.main.opener");
    back.param("popup").setCString("ui.main.opener.popup");
    ASSERT_EQ(takeChain(w->callMethodWithParams("popup-changed", back)), "");
    EXPECT_EQ(shared->getPopupWindow(), popup);
    EXPECT_EQ(shared->getPopupOpener(), opener);
    const HWND handle = popup->getHandle();
    ASSERT_EQ(takeChain(w->callMethod("popup-close")), "");
    EXPECT_FALSE(IsWindow(handle));
    ASSERT_EQ(takeChain(w->callMethod("popup-close")), "");  // none left: nothing
}

// The views' lines of the journal: without the windows' own activation,
// which closing a native window brings as the system decides.
Lines viewLines()
{
    Lines out;
    for (const std::string& line : inputLines())
        if (line.rfind("window:", 0) != 0)
            out.push_back(line);
    return out;
}

// A popup that lies over a view of the window under it takes every press,
// move and wheel turn there: the covered view hears none, is not hovered,
// and does not take the key focus, so no key reaches it either.
TEST_F(InputPopup, APopupOverAViewTakesItsInput)
{
    WindowTestView* covered = place(main, "covered", px(0), py(0), 100, 50, {{"is-focusable", "true"}});
    ASSERT_EQ(shared->findViewAtScreenPoint(ox + px(15), oy + py(15), false), item);
    item->focusable = true;
    journal().clear();
    ASSERT_EQ(move(px(15), py(15)), "");
    EXPECT_EQ(shared->getHoverView(), item);
    ASSERT_EQ(move(px(15), py(15), "1"), "");
    ASSERT_EQ(mouseButton('L', true, px(15), py(15)), "");
    ASSERT_EQ(mouseButton('L', false, px(15), py(15)), "");
    EXPECT_EQ(shared->getKeyFocusView(), item);
    ASSERT_EQ(key(w, 'a', false, false), "");
    const Lines lines = inputLines();
    EXPECT_EQ(lines, (Lines{"ui.main.opener.popup.item:mouse-move(5,5)", "ui.main.opener.popup.item:mouse-wheel(5,5,1)",
                            "ui.main.opener.popup.item:mouse-press(5,5)",
                            "ui.main.opener.popup.item:mouse-release(5,5)",
                            "ui.main.opener.popup.item:key-press(97,0,0)"}));
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind(str(covered->getFullName()), 0), std::string::npos) << line;
    CKeyboardHook::get().release(popup->getHandle());
    CKeyboardHook::get().release(w->getHandle());
}

// A modal window (a confirmation) that blocks the popup it was opened from
// (the preset manager) shuts every other window of the interface out too:
// a click on the main window acts on nothing and leaves the modal window
// open. The modal window and the windows opened inside it take input; once
// it is closed the main window does again.
TEST_F(InputPopup, AModalWindowShutsOutEveryOtherWindow)
{
    RecordingWindow* modal = openPopup(item, "modal", "ui.main.opener.popup.item");
    WindowTestView* answer = place(rootOf(modal), "answer", 10, 10, 30, 20);
    ASSERT_EQ(takeChain(modal->updateActualPosition()), "");
    CEventParams by;
    by.param("blocked-by").setCString(str(modal->getFullName()).c_str());
    ASSERT_EQ(takeChain(popup->callMethodWithParams("block-window", by)), "");
    const double mx = modal->getActualX() - ox, my = modal->getActualY() - oy;
    const HWND modalHandle = modal->getHandle();

    struct Step {
        const char* what;
        double x, y;
        Lines expected;
    };
    auto click = [&](const Step& s) {
        journal().clear();
        ASSERT_EQ(mouseButton('L', true, s.x, s.y), "") << s.what;
        ASSERT_EQ(mouseButton('L', false, s.x, s.y), "") << s.what;
        ASSERT_EQ(move(s.x, s.y), "") << s.what;
        ASSERT_EQ(move(s.x, s.y, "-1"), "") << s.what;
        EXPECT_EQ(viewLines(), s.expected) << s.what;
    };
    const Step shutOut[] = {
        {"the main window's button", 25, 25, {}},
        {"the blocked popup's item", px(15), py(15), {}},
    };
    for (const Step& s : shutOut) {
        click(s);
        EXPECT_TRUE(IsWindow(modalHandle)) << s.what;
        EXPECT_EQ(shared->getPopupWindow(), modal) << s.what;
    }
    click({"the modal window's button",
           mx + 15,
           my + 15,
           {"ui.main.opener.popup.item.modal.answer:mouse-press(5,5)",
            "ui.main.opener.popup.item.modal.answer:mouse-release(5,5)",
            "ui.main.opener.popup.item.modal.answer:mouse-move(5,5)",
            "ui.main.opener.popup.item.modal.answer:mouse-wheel(5,5,-1)"}});
    // A window opened inside the modal one (over it) is not shut out.
    RecordingWindow* inner = openPopup(answer, "inner", "ui.main.opener.popup.item.modal.answer");
    place(rootOf(inner), "choice", 10, 10, 30, 20);
    ASSERT_EQ(takeChain(inner->updateActualPosition()), "");
    click({"a window inside the modal one",
           inner->getActualX() - ox + 15,
           inner->getActualY() - oy + 15,
           {"ui.main.opener.popup.item.modal.answer.inner.choice:mouse-press(5,5)",
            "ui.main.opener.popup.item.modal.answer.inner.choice:mouse-release(5,5)",
            "ui.main.opener.popup.item.modal.answer.inner.choice:mouse-move(5,5)",
            "ui.main.opener.popup.item.modal.answer.inner.choice:mouse-wheel(5,5,-1)"}});
    ASSERT_EQ(takeChain(inner->callMethod("close-window")), "");
    ASSERT_EQ(takeChain(modal->callMethod("close-window")), "");
    ASSERT_EQ(takeChain(popup->callMethod("unblock-window")), "");
    pumpMessages();
    shared->setPopup(nullptr, nullptr);
    click({"the main window's button, the modal window closed",
           25,
           25,
           {"ui.main.panel.button:mouse-press(5,5)", "ui.main.panel.button:mouse-release(5,5)",
            "ui.main.panel.button:mouse-move(5,5)", "ui.main.panel.button:mouse-wheel(5,5,-1)"}});
}


// A key no view takes answers the open popup, whichever of the interface's
// windows it reaches: Escape closes it as a press beside it does, Enter
// clicks the root's "default-button" (a confirmation's OK). A focused view
// takes every key first, so an edit's Escape leaves the popup open.
TEST_F(InputPopup, KeysNoViewTakesAnswerThePopup)
{
    constexpr int kEscape = 0x7F01, kEnter = 0x7F06;
    struct Case {
        const char* name;
        int code;
        bool focused;          // a view of the main window holds the key focus
        const char* defaults;  // the popup root's "default-button" (null: never set)
        bool disabled;         // the default button is disabled
        bool closes;
        Lines expected;
    } cases[] = {
        {"Enter, no default button", kEnter, false, nullptr, false, false, {}},
        {"Enter, an empty default button", kEnter, false, "", false, false, {}},
        {"Escape with a focused view", kEscape, true, "", false, false,
         {"ui.main.panel.button:key-press(32513,0,0)"}},
        {"Enter", kEnter, false, "item", false, false,
         {"ui.main.opener.popup.item:mouse-press(25,10)", "ui.main.opener.popup.item:mouse-release(25,10)"}},
        {"Enter with a focused view", kEnter, true, "item", false, false,
         {"ui.main.panel.button:key-press(32518,0,0)"}},
        {"Enter, a default button that is not there", kEnter, false, "gone", false, false, {}},
        {"Enter, the default button disabled", kEnter, false, "item", true, false, {}},
        {"another key", 'a', false, "item", false, false, {}},
        {"Escape", kEscape, false, "", false, true, {"ui.main.opener:popup-closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.defaults) {
            ASSERT_EQ(takeChain(popupRoot->setAttribute("default-button", c.defaults, true)), "");
        }
        item->disabled = c.disabled;
        ASSERT_EQ(takeChain(shared->setKeyFocus(c.focused ? w : nullptr, c.focused ? button : nullptr, false)), "");
        const HWND handle = popup->getHandle();
        journal().clear();
        ASSERT_EQ(key(w, c.code, false, false), "");
        EXPECT_EQ(viewLines(), c.expected);
        EXPECT_EQ(IsWindow(handle) != 0, !c.closes);
        EXPECT_EQ(shared->getPopupWindow(), c.closes ? nullptr : popup);
    }
    CKeyboardHook::get().release(w->getHandle());
}

// What runs while the fake file dialog below is open.
std::function<void()> whileDialogOpen;

BOOL WINAPI runWhileOpen(OPENFILENAMEW*)
{
    whileDialogOpen();
    return FALSE;  // cancelled
}
PIDLIST_ABSOLUTE WINAPI noFolder(BROWSEINFOW*)
{
    return nullptr;
}
BOOL WINAPI noPath(PCIDLIST_ABSOLUTE, LPWSTR)
{
    return FALSE;
}
void tellNobody(HWND, const CString&) {}
const CFileDialogSystem dialogThatRuns = {runWhileOpen, runWhileOpen, noFolder, noPath, tellNobody};

// Keys reaching the main window (where the user clicked last) while a modal
// window over the popup shuts it out, or while a file dialog of its tree is
// open: a key reaches no view, not even the one holding the key focus, and
// answers nothing, but Escape clicks the modal window's Cancel. A file
// dialog takes its own Escape: the window under it does nothing with one.
TEST_F(InputPopup, AShutOutWindowTakesNoKeyButEscape)
{
    constexpr int kEscape = 0x7F01, kDelete = 0x7F03, kEnter = 0x7F06, kLeft = 0x7F0B;
    const int keys[] = {'5', 'a', kDelete, kLeft, kEnter, kEscape};
    RecordingWindow* modal = openPopup(item, "modal", "ui.main.opener.popup.item");
    place(rootOf(modal), "ok", 10, 10, 30, 20);
    place(rootOf(modal), "cancel", 50, 10, 30, 20);
    ASSERT_EQ(takeChain(rootOf(modal)->setAttribute("default-button", "ok", true)), "");
    ASSERT_EQ(takeChain(rootOf(modal)->setAttribute("cancel-button", "cancel", true)), "");
    ASSERT_EQ(takeChain(modal->updateActualPosition()), "");
    const Lines cancelClicked = {"ui.main.opener.popup.item.modal.cancel:mouse-press(15,10)",
                                 "ui.main.opener.popup.item.modal.cancel:mouse-release(15,10)"};

    // Each key, the main window's button holding the key focus or not.
    auto pressKeys = [&](const char* under, const Lines& escape) {
        for (bool focused : {true, false})
            for (int code : keys) {
                SCOPED_TRACE(std::string(under) + (focused ? ", focused, key " : ", key ") + std::to_string(code));
                ASSERT_EQ(takeChain(shared->setKeyFocus(w, focused ? button : nullptr, false)), "");
                journal().clear();
                ASSERT_EQ(key(w, code, false, false), "");
                ASSERT_EQ(key(w, code, false, false, false), "");
                EXPECT_EQ(viewLines(), code == kEscape ? escape : Lines{});
            }
    };

    CEventParams by;
    by.param("blocked-by").setCString(str(modal->getFullName()).c_str());
    ASSERT_EQ(takeChain(popup->callMethodWithParams("block-window", by)), "");
    pressKeys("a modal window", cancelClicked);
    ASSERT_EQ(takeChain(modal->callMethod("close-window")), "");
    ASSERT_EQ(takeChain(popup->callMethod("unblock-window")), "");
    pumpMessages();

    if (!CFileDialog::get().isRegistered()) {
        ASSERT_EQ(takeChain(CFileDialog::get().init("TidewellTestRun")), "");
    }
    CFileDialog::setSystem(&dialogThatRuns);
    bool ran = false;
    whileDialogOpen = [&] {
        ran = true;
        pressKeys("a file dialog", {});
    };
    ASSERT_EQ(takeChain(CFileDialog::get().createDialog(w->getHandle(), item, "on-file", kFileDialogSave, ".", "x",
                                                         "cpf", "Presets", false)),
              "");
    pumpMessages();
    CFileDialog::setSystem(nullptr);
    whileDialogOpen = nullptr;
    EXPECT_TRUE(ran);
    // The dialog closed: the focused button takes keys again.
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
    journal().clear();
    ASSERT_EQ(key(w, 'a', false, false), "");
    EXPECT_EQ(viewLines(), Lines{"ui.main.panel.button:key-press(97,0,0)"});
    ASSERT_EQ(takeChain(shared->setKeyFocus(nullptr, nullptr, false)), "");
    CKeyboardHook::get().release(w->getHandle());
}

// A popup opened from inside another (a confirmation over the preset
// manager) gives the record back to that one when it closes, so that the
// outer popup still closes by a press beside it or by Escape (a helper
// excepted); closing the outer one then tells its own opener.
TEST_F(InputPopup, APopupOpenedFromAPopupGivesTheRecordBack)
{
    // A helper popup (an on-screen keyboard) gives nothing back: the press
    // that closes it may be on the outer popup's opener, whose toggle then
    // closes that one.
    RecordingWindow* keyboard = openPopup(item, "keyboard", "ui.main.opener.popup.item", "true");
    ASSERT_EQ(shared->getPopupWindow(), keyboard);
    ASSERT_EQ(takeChain(keyboard->callMethod("close-window")), "");
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
    shared->setPopup(opener, popup);

    RecordingWindow* inner = openPopup(item, "inner", "ui.main.opener.popup.item");
    ASSERT_EQ(shared->getPopupWindow(), inner);
    journal().clear();
    ASSERT_EQ(key(w, 0x7F01, false, false), "");
    EXPECT_EQ(viewLines(), Lines{"ui.main.opener.popup.item:popup-closed"});
    EXPECT_EQ(shared->getPopupWindow(), popup);
    EXPECT_EQ(shared->getPopupOpener(), opener);
    ASSERT_EQ(key(w, 0x7F01, false, false), "");
    EXPECT_EQ(viewLines(), Lines{"ui.main.opener:popup-closed"});
    EXPECT_EQ(shared->getPopupWindow(), nullptr);

    // An outer popup closed while the record names another still tells its
    // own opener, and leaves the record alone.
    RecordingWindow* second = openPopup(opener, "second", "ui.main.opener");
    shared->setPopup(sibling, nullptr);
    journal().clear();
    ASSERT_EQ(takeChain(second->callMethod("close-window")), "");
    EXPECT_EQ(viewLines(), Lines{"ui.main.opener:popup-closed"});
    EXPECT_EQ(shared->getPopupOpener(), sibling);
    pumpMessages();
}

// ---- Auto-click and the host's wheel ---------------------------------------------------

TEST_F(Input, AutoClickRepeatsWhileTheCursorRests)
{
    ASSERT_EQ(move(25, 25), "");
    inputLines();
    struct Tick {
        double time;
        bool reset;
        Lines expected;
    } ticks[] = {
        {10.00, false, {}},  // arms only
        {10.05, false, {}},
        {10.11, false, {"ui.main.panel.button:auto-click(5,5)"}},
        {10.15, false, {}},
        {10.22, false, {"ui.main.panel.button:auto-click(5,5)"}},
        {10.25, true, {}},  // next one at 10.35
        {10.33, false, {}},
        {10.36, false, {"ui.main.panel.button:auto-click(5,5)"}},
    };
    for (const Tick& t : ticks) {
        interfaceTime = t.time;
        ASSERT_EQ(takeChain(w->callMethod(t.reset ? "reset-auto-click" : "auto-click-timer")), "");
        EXPECT_EQ(inputLines(), t.expected) << t.time;
    }
    // A disabled view under the cursor gets none.
    button->disabled = true;
    interfaceTime = 11.0;
    ASSERT_EQ(takeChain(w->callMethod("auto-click-timer")), "");
    EXPECT_EQ(inputLines(), Lines{});
}

TEST_F(Input, TheHostsWheelTurnsAtTheLastMousePosition)
{
    ASSERT_EQ(move(65, 30), "");
    inputLines();
    EXPECT_EQ(w->onEditorWheel(true), 1);
    EXPECT_EQ(w->onEditorWheel(false), 1);
    EXPECT_EQ(inputLines(), (Lines{"ui.main.panel.sibling:mouse-wheel(5,10,-1)",
                                   "ui.main.panel.sibling:mouse-wheel(5,10,1)"}));
}

// ---- Keys and focus ----------------------------------------------------------------

TEST_F(Input, KeysReachTheKeyFocusViewWithTheEditingCodes)
{
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
    struct Case {
        int code;
        bool ctrl, shift;
        int expected;  // 0: no view hears it
    } cases[] = {
        {'c', true, false, 0x7F16},    {'C', true, false, 0x7F16},    {0x7F02, true, false, 0x7F16},
        {0x7F02, false, true, 0x7F17}, {'z', true, true, 0x7F19},     {0x7F02, true, true, 0x7F16},
        {'a', true, false, 0x7F14},    {'x', true, false, 0x7F15},    {'v', true, false, 0x7F17},
        {'Z', true, false, 0x7F18},    {'y', true, false, 0x7F19},    {'b', true, false, 0},
        {0x7F06, true, false, 0},      {0x7F0B, true, false, 0},      {0x7F0F, false, false, 0},
        {0x7F10, false, false, 0},     {0, false, false, 0},          {'a', false, false, 'a'},
        {0x7F02, false, false, 0x7F02}, {'A', false, true, 'A'},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(key(w, c.code, c.ctrl, c.shift), "");
        Lines expected;
        if (c.expected)
            expected.push_back("ui.main.panel.button:key-press(" + std::to_string(c.expected) + "," +
                               std::to_string(c.ctrl) + "," + std::to_string(c.shift) + ")");
        EXPECT_EQ(inputLines(), expected) << std::hex << c.code << " " << c.ctrl << c.shift;
    }
    // The release goes to wherever the focus is by then.
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, sibling, false)), "");
    ASSERT_EQ(key(w, 'q', false, false, false), "");
    EXPECT_EQ(inputLines(), Lines{"ui.main.panel.sibling:key-release(113,0,0)"});
    // A disabled focus view hears nothing.
    panel->disabled = true;
    ASSERT_EQ(key(w, 'q', false, false), "");
    EXPECT_EQ(inputLines(), Lines{});
}

TEST_F(Input, ChangeKeyFocus)
{
    struct Case {
        const char* path;
        WindowTestView* expected;
    } cases[] = {
        {"ui.main.panel.sibling", sibling},
        {"", nullptr},
        {"ui.main.panel.button", button},
        {"ui.global-settings", nullptr},
        {"ui.main.panel.button", button},
        {"ui.main.no-such-view", nullptr},
    };
    for (const Case& c : cases) {
        CEventParams p;
        p.param("key-focus-view").setCString(c.path);
        p.param("is-tab").setInt(1);
        ASSERT_EQ(takeChain(w->callMethodWithParams("change-key-focus", p)), "");
        EXPECT_EQ(shared->getKeyFocusView(), c.expected) << c.path;
    }
}

TEST_F(Input, LosingTheSystemFocusKeepsTheKeyFocusOnlyWithinTheHold)
{
    struct Case {
        double lostAfter;
        bool kept;
    } cases[] = {{0.1, true}, {0.19, true}, {0.3, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
        interfaceTime = 50.0;
        w->setKeyFocusHoldUntil(interfaceTime + 0.2);
        interfaceTime += c.lostAfter;
        ASSERT_EQ(takeChain(w->callMethod("focus-lost")), "");
        EXPECT_EQ(shared->getKeyFocusView() == button, c.kept) << c.lostAfter;
    }
    CKeyboardHook::get().release(w->getHandle());
}

}  // namespace
