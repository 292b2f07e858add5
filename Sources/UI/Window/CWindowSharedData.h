#pragma once
// What the windows of one editor interface share ("ui:window-shared-data",
// at "ui.window-shared-data"): the registry of its windows and the main
// window, the mouse state, the hovered view with the chain of its ancestors,
// the view whose hint the status display shows, the key focus (the keyboard
// hook follows it), the popup record, the modal windows and three scratch
// bitmaps for view drawing.
//
// Windows and views are kept by full name and resolved on every use, so an
// object destroyed meanwhile simply counts as absent. User-interface thread
// only; the hover and key-focus hand-overs guard against re-entry from the
// methods they call (a nested hover change is replayed, the last one
// winning; a nested key-focus change is dropped).

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Window/CHIDInfo.h"

#include <cstdint>

namespace zem {

class CWindow;
class CWindowView;

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;
    // Frees the name lists and the bitmaps.
    ~CWindowSharedData() override;

    static void initClassInfo(CClassInfo* info);

    // "is-show-hints" (missing: logged, false).
    [[nodiscard]] CErrorList* attrIsShowHints();

    // ---- Windows --------------------------------------------------------
    void registerWindow(CWindow* window);
    // Drops the first entry of the window's name. The main window forgets
    // its name; a stand-alone one (neither inside a host's window nor a
    // plug-in's) also ends the thread's message loop.
    void unregisterWindow(CWindow* window);
    void setMainWindow(CWindow* window);
    CWindow* getMainWindow();
    CWindow* findWindowByUniqueName(const CString& text);
    int getWindowCount() const { return windowNames.getCount(); }
    // The registered window of that position, resolved; null when gone.
    CWindow* getWindow(int index);

    // ---- Hover, status and key focus ------------------------------------
    [[nodiscard]] CErrorList* setHoverView(CWindowView* view);
    [[nodiscard]] CErrorList* setStatusView(CWindowView* view);
    [[nodiscard]] CErrorList* setKeyFocus(CWindow* window, CWindowView* view, bool isTab);
    CWindowView* getKeyFocusView();
    CWindowView* getHoverView();
    // The view (or, with forHint, the hint view) under a screen point in
    // the interface's windows; null outside them.
    CWindowView* findViewAtScreenPoint(double x, double y, bool forHint);

    // ---- Records ----------------------------------------------------------
    void setLastClickedWindow(CWindow* window);
    CWindow* getLastClickedWindow();
    // Records the popup and its opener (null, null clears both).
    void setPopup(CObject* opener, CWindow* popup);
    CWindow* getPopupWindow();
    CWindowView* getPopupRootView();
    CObject* getPopupOpener();
    // Counts the popups opened in the interface; their names take the count.
    int32_t nextPopupNumber() { return ++popupCounter; }

    // ---- Modal windows ------------------------------------------------------
    // A window that blocks another (a confirmation, a message, the settings)
    // is modal: while its native window lives, no window of the interface
    // but it and the windows opened inside it takes the mouse, whichever
    // window it blocked. Names whose window is gone are dropped on use.
    void addModalWindow(CWindow* window);
    // Whether a live modal window shuts this window out.
    bool isShutOutByModal(CWindow* window);

    // ---- Mouse routing ------------------------------------------------------
    // The view that took the last press and the intercepting view (null
    // stores no view), and the button that holds the capture ('?' none).
    void setPressedView(CWindowView* view);
    CWindowView* getPressedView();
    void setInterceptingView(CWindowView* view);
    CWindowView* getInterceptingView();
    int32_t getCapturedButton() const { return capturedButton; }
    void setCapturedButton(int32_t button) { capturedButton = button; }
    // The window object named by the "window" attribute of the view's root
    // view; null when there is none.
    CWindow* findWindowOfView(CWindowView* view);

    CHIDInfo& getHIDInfo() { return hidInfo; }
    bool getIsShowHints() const { return isShowHints; }

    // Scratch bitmaps of view drawing.
    CLinearBitmap opacityLayer;
    CLinearBitmap morphLayerA;
    CLinearBitmap morphLayerB;

private:
    CWindow* resolveWindow(const CString& name);
    CWindowView* resolveView(const CString& name);
    static CString fullNameOf(CWindowView* view);
    static CString fullNameOf(CObject* object);
    static void clearNames(CArray<CString*, 8>& names);

    // Fields, in this order.
    CString pressedViewName;
    CString keyFocusViewName;
    CString keyFocusWindowName;
    CHIDInfo hidInfo;
    CString statusViewName;
    CArray<CString*, 8> hoverChain;
    CString interceptingViewName;
    bool isDeliveringHover = false;
    bool isHoverPending = false;
    bool isChangingKeyFocus = false;
    bool isShowHints = true;
    CString statusTargetName;
    int32_t capturedButton = '?';
    CString mainWindowName;
    int32_t popupCounter = 0;
    CString popupOpenerName;
    CString popupWindowName;
    CString pendingHoverName;
    CString lastClickedWindowName;
    CArray<CString*, 8> windowNames;
    CArray<CString*, 8> modalWindowNames;
};

}  // namespace zem
