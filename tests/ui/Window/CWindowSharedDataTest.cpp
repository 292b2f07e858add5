/*
 * Calls the shared window data directly, with no mouse or key messages, and checks hover
 * hand-over, status hints, key focus and the lookup of views at screen points. The fixture builds
 * one plug-in window with a small tree of recording views, which write the calls they receive to a
 * journal. Most tests clear that journal before a step and then compare its exact contents and
 * order. Calls on the shared data return an error chain, which takeChain turns into text, empty on
 * success. Handlers that call back in during a delivery reach the objects through namespace-level
 * pointers.
 */
#include "WindowTestTree.h"

#include "UI/Window/CKeyboardHook.h"

using namespace zem;
using namespace zemtest;

namespace {

using Lines = std::vector<std::string>;

// The tree is main > panel > (button > child, sibling), with the status object directly under
// main. Clip rectangles are in window coordinates, not relative to the parent: child at (22, 22)
// lies inside button, which starts at (20, 20).
class SharedData : public WindowTree {
protected:
    void SetUp() override
    {
        WindowTree::SetUp();
        w = pluginWindow(440, 340, 40, 50);
        main = rootOf(w);
        panel = view(main, "panel", 10, 10, 200, 100);
        button = view(panel, "button", 20, 20, 30, 20);
        sibling = view(panel, "sibling", 60, 20, 30, 20);
        child = view(button, "child", 22, 22, 5, 5);
        status = makeChild(main, "core:object", "window-status");
        // Views made after the window enter its map as a layout result
        // enters them: moved from nowhere to their clip rectangle.
        for (WindowTestView* v : {panel, button, sibling, child})
            w->getSectorMap()->moveView(v, LayoutRect{0, 0, 0, 0}, v->clip);
        // Cleared last, so that a test which compares the journal at once sees only its own calls
        // and none from building the tree.
        journal().clear();
    }

    RecordingWindow* w = nullptr;
    WindowTestView *main = nullptr, *panel = nullptr, *button = nullptr, *sibling = nullptr, *child = nullptr;
    CObject* status = nullptr;
};

// The calls come in a fixed order: exits from the innermost view outwards, enters likewise, then
// "mouse-top-exit" to the ancestors of the new innermost view. From button to sibling, panel and
// main are in both chains, so they get neither an exit nor an enter, only another
// "mouse-top-exit". From button to child nothing is left, so there is no exit at all.
TEST_F(SharedData, HoverHandOver)
{
    struct Step {
        WindowTestView* to;
        Lines calls;
    } steps[] = {
        {button, {"ui.main.panel.button:mouse-enter", "ui.main.panel:mouse-enter", "ui.main:mouse-enter",
                  "ui.main.panel:mouse-top-exit", "ui.main:mouse-top-exit"}},
        {button, {}},
        {sibling, {"ui.main.panel.button:mouse-exit", "ui.main.panel.sibling:mouse-enter",
                   "ui.main.panel:mouse-top-exit", "ui.main:mouse-top-exit"}},
        {nullptr, {"ui.main.panel.sibling:mouse-exit", "ui.main.panel:mouse-exit", "ui.main:mouse-exit"}},
        {nullptr, {}},
        {button, {"ui.main.panel.button:mouse-enter", "ui.main.panel:mouse-enter", "ui.main:mouse-enter",
                  "ui.main.panel:mouse-top-exit", "ui.main:mouse-top-exit"}},
        {child, {"ui.main.panel.button.child:mouse-enter", "ui.main.panel.button:mouse-top-exit",
                 "ui.main.panel:mouse-top-exit", "ui.main:mouse-top-exit"}},
    };
    int n = 0;
    for (const Step& s : steps) {
        journal().clear();
        ASSERT_EQ(takeChain(shared->setHoverView(s.to)), "");
        EXPECT_EQ(journal(), s.calls) << "step " << n++;
        EXPECT_EQ(shared->getHoverView(), s.to);
    }
}

TEST_F(SharedData, ADisabledViewIsHoveredWithoutAnEnter)
{
    // Disabling button holds back the enter of button and also of child inside it, while panel and
    // main get theirs. Exits and "mouse-top-exit" are not held back: both views hear "mouse-exit"
    // below without having been entered.
    button->disabled = true;
    ASSERT_EQ(takeChain(shared->setHoverView(child)), "");
    EXPECT_EQ(journal(), (Lines{"ui.main.panel:mouse-enter", "ui.main:mouse-enter",
                                "ui.main.panel.button:mouse-top-exit", "ui.main.panel:mouse-top-exit",
                                "ui.main:mouse-top-exit"}));
    journal().clear();
    ASSERT_EQ(takeChain(shared->setHoverView(sibling)), "");
    EXPECT_EQ(journal(), (Lines{"ui.main.panel.button.child:mouse-exit", "ui.main.panel.button:mouse-exit",
                                "ui.main.panel.sibling:mouse-enter", "ui.main.panel:mouse-top-exit",
                                "ui.main:mouse-top-exit"}));
}

// Namespace-level because the handler lambda captures nothing and cannot reach the fixture's
// members.
WindowTestView* replayA = nullptr;
WindowTestView* replayB = nullptr;
CWindowSharedData* replayShared = nullptr;

TEST_F(SharedData, AHoverChangeDuringDeliveryIsReplayedLastOneWinning)
{
    replayA = sibling;
    replayB = child;
    replayShared = shared;
    // Both nested calls succeed at once but only leave a request behind. The second request
    // replaces the first, so when the running delivery is over the hover goes straight to child
    // and sibling never hears of it.
    button->onCall = [](WindowTestView*, const char* method) {
        if (std::string(method) == "mouse-enter") {
            EXPECT_EQ(takeChain(replayShared->setHoverView(replayA)), "");
            EXPECT_EQ(takeChain(replayShared->setHoverView(replayB)), "");
        }
    };
    ASSERT_EQ(takeChain(shared->setHoverView(button)), "");
    button->onCall = nullptr;
    EXPECT_EQ(shared->getHoverView(), child);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "ui.main.panel.sibling:mouse-enter"), 0);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "ui.main.panel.button.child:mouse-enter"), 1);
}

TEST_F(SharedData, AFailingHoverHandlerEndsTheHandOver)
{
    button->failOn = "mouse-enter";
    const std::string error = takeChain(shared->setHoverView(button));
    EXPECT_NE(error.find("view refused"), std::string::npos) << error;
    // panel and main come after button in the enter order, so the error keeps their enters from
    // being delivered.
    EXPECT_EQ(journal(), (Lines{"ui.main.panel.button:mouse-enter"}));
    // The chain was replaced all the same, and the next hand-over works.
    EXPECT_EQ(shared->getHoverView(), button);
    button->failOn.clear();
    journal().clear();
    ASSERT_EQ(takeChain(shared->setHoverView(sibling)), "");
    // button gets its exit although its enter failed, because the stored chain already contained
    // it.
    EXPECT_EQ(journal().front(), "ui.main.panel.button:mouse-exit");
}

TEST_F(SharedData, StatusShowsTheNearestHint)
{
    ASSERT_EQ(takeChain(main->setAttribute("window-status-path", "window-status", true)), "");
    panel->hint = "Panel";
    // button has no hint of its own, so the search goes up to panel and shows that one.
    ASSERT_EQ(takeChain(shared->setStatusView(button)), "");
    EXPECT_EQ(str(status->getStringAttrCopy("title", "?")), "Panel");
    button->hint = "Button";
    ASSERT_EQ(takeChain(shared->setStatusView(button)), "");  // the same view: nothing
    EXPECT_EQ(str(status->getStringAttrCopy("title", "?")), "Panel");
    ASSERT_EQ(takeChain(shared->setStatusView(child)), "");
    EXPECT_EQ(str(status->getStringAttrCopy("title", "?")), "Button");
    ASSERT_EQ(takeChain(shared->setStatusView(nullptr)), "");
    EXPECT_EQ(str(status->getStringAttrCopy("title", "?")), "");

    // The status view is null at this point, so setting button below is a real change. The title
    // stays empty because hints are off, not because the view is the same.
    ASSERT_EQ(takeChain(shared->setAttribute("is-show-hints", "false", true)), "");
    ASSERT_EQ(takeChain(shared->setStatusView(button)), "");
    EXPECT_EQ(str(status->getStringAttrCopy("title", "?")), "");
}

TEST_F(SharedData, KeyFocusMovesWithBlurFocusAndTheHook)
{
    button->focusable = true;
    sibling->focusable = true;
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, true)), "");
    // The number in the journal is the third argument of setKeyFocus: true arrives as focus(1),
    // false as focus(0). The keyboard hook goes to the window as soon as one of its views takes
    // the focus.
    EXPECT_EQ(journal(), (Lines{"ui.main.panel.button:focus(1)"}));
    EXPECT_EQ(shared->getKeyFocusView(), button);
    EXPECT_EQ(CKeyboardHook::get().getHookedWindow(), w->getHandle());

    journal().clear();
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");  // the same view
    EXPECT_TRUE(journal().empty());

    ASSERT_EQ(takeChain(shared->setKeyFocus(w, sibling, false)), "");
    EXPECT_EQ(journal(), (Lines{"ui.main.panel.button:blur", "ui.main.panel.sibling:focus(0)"}));

    // A view that takes no focus: the old one is blurred, none holds it.
    journal().clear();
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, panel, false)), "");
    EXPECT_EQ(journal(), (Lines{"ui.main.panel.sibling:blur"}));
    EXPECT_EQ(shared->getKeyFocusView(), nullptr);
    EXPECT_FALSE(CKeyboardHook::get().isActive());
}

CWindowSharedData* nestedShared = nullptr;
WindowTestView* nestedTarget = nullptr;

// The request made from inside the blur returns no error yet has no effect: child gets no "focus"
// call, and the outer call still ends with sibling focused. Unlike a nested hover change, it is
// not replayed later.
TEST_F(SharedData, AKeyFocusChangeFromABlurIsIgnored)
{
    button->focusable = true;
    sibling->focusable = true;
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, button, false)), "");
    nestedShared = shared;
    nestedTarget = child;
    child->focusable = true;
    button->onCall = [](WindowTestView*, const char* method) {
        if (std::string(method) == "blur") {
            EXPECT_EQ(takeChain(nestedShared->setKeyFocus(nullptr, nestedTarget, false)), "");
        }
    };
    journal().clear();
    ASSERT_EQ(takeChain(shared->setKeyFocus(w, sibling, false)), "");
    button->onCall = nullptr;
    EXPECT_EQ(journal(), (Lines{"ui.main.panel.button:blur", "ui.main.panel.sibling:focus(0)"}));
    EXPECT_EQ(shared->getKeyFocusView(), sibling);
    // The test ends with sibling still focused, and the hook is reached through a global accessor,
    // so it is released here before the next test.
    CKeyboardHook::get().release(w->getHandle());
}

TEST_F(SharedData, ViewsAtScreenPoints)
{
    ShowWindow(hosts[0], SW_SHOW);
    pumpMessages();
    // The window lies at (40, 50) on the screen, so each point is that offset plus a window
    // position. (45, 35) is in button but outside child, which covers 22 to 27 each way. With
    // forHint set, a view counts only if it or an ancestor has a hint, so (25, 25) finds nothing
    // until panel gets one.
    struct Case {
        double x, y;
        bool forHint;
        CWindowView* expected;
    } cases[] = {
        {40 + 45, 50 + 35, false, button}, {40 + 23.4, 50 + 23, false, child}, {40 + 100, 50 + 80, false, panel},
        {40 + 300, 50 + 300, false, main}, {40 + 25, 50 + 25, true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shared->findViewAtScreenPoint(c.x, c.y, c.forHint), c.expected) << c.x << "," << c.y;
    panel->hint = "Panel";
    EXPECT_EQ(shared->findViewAtScreenPoint(65, 75, true), panel);
    // Over the host's own window, outside the editor: nothing.
    EXPECT_EQ(shared->findViewAtScreenPoint(40 + 500, 50 + 400, false), nullptr);
}

}  // namespace
