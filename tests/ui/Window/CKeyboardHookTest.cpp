/*
 * Drives the keyboard hook by calling its hook procedure directly with made-up keys and looks at
 * what two hidden windows receive, then checks the mouse and modifier state kept in CHIDInfo. The
 * window procedure appends key messages to one global list, which the fixture clears before each
 * test and the tests read straight after the call. Most hook tests share the object from
 * CKeyboardHook::get(), so TearDown has to unhook its window or the next test would start with one
 * attached.
 */
#include "ObjectTestSupport.h"

#include "Core/CEventParams.h"
#include "Core/CLockOrder.h"
#include "Core/CSystem.h"
#include "UI/Window/CHIDInfo.h"
#include "UI/Window/CKeyboardHook.h"

#include <windows.h>

#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

struct KeyMessage {
    HWND window;
    UINT message;
    WPARAM key;
    int locksHeld;  // ranked locks held while the window ran (the test build's count)
};

// Global because a window procedure is a plain function with no way to the fixture.
std::vector<KeyMessage> received;

LRESULT CALLBACK keyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Creation and destruction messages reach this procedure too; leaving them out lets the tests
    // count keys by the list's size.
    if (message == kKeyDownMessage || message == kKeyUpMessage) {
#if defined(TIDEWELL_LOCK_ORDER)
        // Counted here, while the hook's call is still on the stack; after hookProc returns, a
        // lock held across the call would no longer show.
        const int held = lockOrderHeldCount();
#else
        const int held = 0;
#endif
        received.push_back({window, message, wParam, held});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class KeyboardHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = keyWindowProc;
        wc.hInstance = CSystem::getOwnModule();
        wc.lpszClassName = L"TidewellHookTestWindow";
        // The class stays registered between tests, so in a shared process later calls fail and
        // the windows use the class already there. The result is therefore not checked.
        RegisterClassW(&wc);
        first = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                nullptr);
        second = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                 nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        received.clear();
    }
    void TearDown() override
    {
        // release() ignores a window that isn't the hooked one, so it is given whichever is
        // current. This comes before the windows are destroyed, so the hook never names a dead
        // one.
        CKeyboardHook::get().release(CKeyboardHook::get().getHookedWindow());
        DestroyWindow(first);
        DestroyWindow(second);
    }

    // The only argument that differs between press and release: 0xC0 at the top sets bits 31 and
    // 30, which Windows sets when a key goes up. The low word is a repeat count of 1.
    static LPARAM keyData(bool up) { return up ? LPARAM(0xC01E0001u) : LPARAM(0x001E0001); }

    HWND first = nullptr;
    HWND second = nullptr;
};

TEST_F(KeyboardHook, KeysGoToTheHookedWindowAndNoFurther)
{
    CKeyboardHook& hook = CKeyboardHook::get();
    hook.attach(first);
    EXPECT_TRUE(hook.isActive());
    EXPECT_NE(hook.getHookHandle(), nullptr);
    EXPECT_EQ(hook.getHookedWindow(), first);
    // A nonzero result keeps the key from going any further.
    EXPECT_EQ(CKeyboardHook::hookProc(HC_ACTION, 'A', keyData(false)), 1);
    EXPECT_EQ(CKeyboardHook::hookProc(HC_ACTION, 'A', keyData(true)), 1);
    // No message loop runs here, so both keys must have arrived before hookProc returned.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].window, first);
    EXPECT_EQ(received[0].message, kKeyDownMessage);
    EXPECT_EQ(received[0].key, WPARAM('A'));
    EXPECT_EQ(received[1].message, kKeyUpMessage);
}

#if defined(TIDEWELL_LOCK_ORDER)
TEST_F(KeyboardHook, AKeyRunsTheWindowWithNoLockHeld)
{
    // The window procedure is an editor's whole input handling: the hook's
    // lock held across it would stand under every lock it takes.
    CKeyboardHook::get().attach(first);
    CKeyboardHook::hookProc(HC_ACTION, 'E', keyData(false));
    CKeyboardHook::hookProc(HC_ACTION, 'E', keyData(true));
    ASSERT_EQ(received.size(), 2u);
    for (const KeyMessage& m : received)
        EXPECT_EQ(m.locksHeld, 0) << (m.message == kKeyDownMessage ? "down" : "up");
}
#endif

TEST_F(KeyboardHook, OnlyKeysTakenFromTheQueueAreSent)
{
    // A peeked key (HC_NOREMOVE) comes again when it is taken: sending it
    // then too would type it twice. Negative codes belong to the chain.
    CKeyboardHook::get().attach(first);
    for (int code : {HC_NOREMOVE, -1}) {
        CKeyboardHook::hookProc(code, 'B', keyData(false));
        EXPECT_TRUE(received.empty()) << code;
    }
    // The same key with HC_ACTION arrives, so the empty list above was due to the codes and not to
    // a dead hook.
    CKeyboardHook::hookProc(HC_ACTION, 'B', keyData(false));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(KeyboardHook, WithoutAHookedWindowKeysPassOn)
{
    EXPECT_FALSE(CKeyboardHook::get().isActive());
    EXPECT_EQ(CKeyboardHook::hookProc(HC_ACTION, 'C', keyData(false)), 0);
    EXPECT_TRUE(received.empty());
}

TEST_F(KeyboardHook, ReleaseAndAttachFollowTheHookedWindow)
{
    CKeyboardHook& hook = CKeyboardHook::get();
    hook.attach(first);
    hook.release(second);  // not the hooked one
    EXPECT_TRUE(hook.isActive());
    EXPECT_EQ(hook.getHookedWindow(), first);

    // Attaching over a hooked window needs no release first: the next key reaches the second
    // window alone.
    hook.attach(second);
    CKeyboardHook::hookProc(HC_ACTION, 'D', keyData(false));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, second);

    hook.release(second);
    EXPECT_FALSE(hook.isActive());
    EXPECT_EQ(hook.getHookedWindow(), nullptr);
}

TEST_F(KeyboardHook, GoingAwayRemovesAnInstalledHook)
{
    // At unload a hook left installed would call into a module that is gone.
    auto* hook = new CKeyboardHook();
    hook->attach(first);
    // Copied out now, since the object is gone when the handle is tested.
    HHOOK handle = hook->getHookHandle();
    ASSERT_NE(handle, nullptr);
    delete hook;
    // Unhooking fails for a handle that is no longer installed, which shows that the destructor
    // removed it.
    EXPECT_FALSE(UnhookWindowsHookEx(handle));
}

// ---- Input state ----------------------------------------------------------------

TEST(HIDInfo, StartsWithTheCursorShownAndNothingPressed)
{
    CHIDInfo hid;
    EXPECT_TRUE(hid.isCursorVisible);
    EXPECT_FALSE(hid.isAlt || hid.isCtrl || hid.isShift || hid.isButtonL || hid.isButtonR);
    EXPECT_EQ(hid.position.x, 0);
    EXPECT_EQ(hid.dragPosition.y, 0);
    EXPECT_EQ(hid.updateHandlers.getCount(), 0);
}

TEST(HIDInfo, UpdateFromTheSystem)
{
    ASSERT_TRUE(SetCursorPos(33, 44));
    struct Case {
        bool readCursor, copyToDrag;
        // The drag position follows only a cursor that was read: {true, true} takes both from 7
        // and 8 to 33, while {false, true} leaves the drag at 8 instead of copying the 7.
        double x, dragX;
    } cases[] = {{false, false, 7, 8}, {true, false, 33, 8}, {true, true, 33, 33}, {false, true, 7, 8}};
    for (const Case& c : cases) {
        CHIDInfo hid;
        hid.position = CHIDPoint{7, 7};
        hid.dragPosition = CHIDPoint{8, 8};
        // All set beforehand, so a flag that update() skipped would stay true.
        hid.isAlt = hid.isCtrl = hid.isShift = hid.isButtonL = hid.isButtonR = true;
        hid.update(c.readCursor, c.copyToDrag);
        EXPECT_EQ(hid.position.x, c.x) << c.readCursor << c.copyToDrag;
        EXPECT_EQ(hid.dragPosition.x, c.dragX) << c.readCursor << c.copyToDrag;
        // No key or button is down: every flag is refreshed.
        EXPECT_FALSE(hid.isAlt || hid.isCtrl || hid.isShift || hid.isButtonL || hid.isButtonR);
    }
}

TEST(HIDInfo, FromTheParametersOfAMouseMessage)
{
    CHIDInfo hid;
    CEventParams params;
    params.param("x").setInt(-40);
    params.param("y").setInt(25);
    params.param("is-button-r").setInt(1);
    params.param("is-shift").setInt(1);
    hid.setFromEventParams(params);
    EXPECT_EQ(hid.position.x, -40);
    EXPECT_EQ(hid.position.y, 25);
    EXPECT_EQ(hid.dragPosition.x, -40);
    EXPECT_EQ(hid.dragPosition.y, 25);
    EXPECT_TRUE(hid.isButtonR);
    EXPECT_FALSE(hid.isButtonL);
    EXPECT_TRUE(hid.isShift);
    EXPECT_FALSE(hid.isAlt || hid.isCtrl);

    CEventParams keys;
    keys.param("is-ctrl").setInt(1);
    // "is-shift" is missing from these parameters and was true before: an absent modifier counts
    // as released.
    hid.setModifiersFromEventParams(keys);
    EXPECT_TRUE(hid.isCtrl);
    EXPECT_FALSE(hid.isShift);
    EXPECT_TRUE(hid.isButtonR);  // buttons untouched
    EXPECT_EQ(hid.position.x, -40);
}

}  // namespace
