#pragma once
// The window object ("ui:window-renderer"): one per native window of the
// editor, a child of its root view. It reads its settings from the root view,
// makes the native window once the root view's content is ready (inside the
// host's editor window, "ParentWindow" on the tree's root, or as a popup),
// takes its size from the root view and its position from the alignment,
// renders the dirty sectors of the root view's sector map on its render
// timer or on the host's idle calls, and copies them to the screen on paint.
// The render timer is listened to only while a pass has something to do (a
// queued layout or repaint, a dirty sector, pending bounds, a listener of
// "render" such as a running morph, in the main window a data-store write
// left pending): an idle editor takes no timer messages.
// It wakes at the first such work and sleeps after a pass that left none.
//
// User-interface thread only; no lock. The root view, the sector map, the
// timers, the global settings and the shared window data are borrowed.
// Window messages reach the object from the moment it is stored in the
// native window until the native window is destroyed.

#include "Core/CErrorList.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/Layout/CLayoutNetwork.h"

#include <windows.h>

#include <cstdint>

namespace zem {

class CEventParams;
class CGlobalSettings;
class CSectorMap;
class CTimer;
class CWindowSharedData;
class CWindowView;

// Interface time in seconds: the system's millisecond tick count / 1000,
// written by every render pass of any window.
extern double interfaceTime;
// The interface time for starting something outside a render pass (a morph,
// a deadline): the last pass's time while some window's render timer runs or
// no window is open, else, with every open window asleep, the clock read now
// (written back to interfaceTime), so that a start is never dated to a pass
// long ago.
double interfaceNow();
// The millisecond clock of the interface time (tests replace it). It counts
// in 64 bits, so the interface time never runs backwards after 49.7 days.
extern uint64_t (*interfaceTickSource)();
// Set by a cursor move the program makes; the next "mouse-move" of any
// window clears it and is ignored, since the move itself caused it.
extern bool ignoreNextMouseMove;

class CWindow : public CObject, private CListenerWatcher, private CRenderWorkListener {
public:
    CWindow() = default;
    ~CWindow() override = default;

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initAttributes() override;
    [[nodiscard]] CErrorList* initChilds() override;
    // Stops the render timer and the watches of the render work.
    void deinit() override;
    // Leaves the registry (a stand-alone main window ends the message loop)
    // and destroys the native window when it still exists.
    void detach() override;

    // ---- Set-up and closing ---------------------------------------------
    [[nodiscard]] CErrorList* createWindow();
    // The window that shows the view under which this window's root view is
    // defined; null when there is none.
    CWindow* findParentWindow();
    // Keeps a top-level window inside its monitor's work area.
    [[nodiscard]] CErrorList* constrainToMonitor();
    [[nodiscard]] CErrorList* onContentReady();
    [[nodiscard]] CErrorList* onCloseWindow();
    [[nodiscard]] CErrorList* onCloseApp();
    // Dispatches queued messages of the thread: 0 when a close arrived
    // meanwhile (or before), 1 otherwise; a nested call dispatches nothing.
    int pumpMessages(int limit);
    // The native-window part of closing: the keyboard hook (unless a helper
    // window), DestroyWindow, no handle, not created. 0 when nothing was
    // created, else DestroyWindow's answer (1 without a handle).
    int destroyNativeWindow();

    // ---- Geometry -------------------------------------------------------
    // The root view's clip width and height.
    void getWindowSize(double& width, double& height) const;
    [[nodiscard]] CErrorList* attrXY();
    [[nodiscard]] CErrorList* onUpdateWindowBounds(CEventParams* params);
    [[nodiscard]] CErrorList* applyBounds(bool applyNow);
    // Gives the native window the pending bounds, size only for a child of
    // the host; nothing when no bounds are pending.
    void applyPendingBounds();
    [[nodiscard]] CErrorList* alignWindow();
    // Reads the native window's left and top into x, y, actualX, actualY and
    // their attributes; without a native window nothing changes.
    [[nodiscard]] CErrorList* updateActualPosition();
    [[nodiscard]] CErrorList* onUpdateWindowOrigin();
    [[nodiscard]] CErrorList* onConstrainWindow();

    // ---- Rendering ------------------------------------------------------
    // A render tick; first serves the engine link's messages waiting for
    // this thread (CLinkWake.h), as the idle call does.
    [[nodiscard]] CErrorList* onRenderTimer();
    // The host editor's idle call: serves those messages, then renders the
    // main plug-in window when the built-in refresh is on; errors are logged.
    void onEditorIdle();
    // In the main window, on its render timer and the host's idle calls: the
    // data stores' pending writes get their turn (the stores have no thread
    // of their own), and a write they give up is told as a setting that
    // could not be saved (SaveFailure.h).
    void retryStoreWrites();
    [[nodiscard]] CErrorList* render();
    [[nodiscard]] CErrorList* collectInvalidations();
    void buildRenderList(int32_t index);
    void renderSector(int32_t index);
    // Invalidates the sector's square of the native window, without erasing.
    void invalidateSector(int32_t index);
    [[nodiscard]] CErrorList* onPaint(CEventParams* params);
    // Whether the next pass has anything to do (see the header).
    bool hasRenderWork() const;
    // Whether the render timer drives this window (not the host's idle calls).
    bool rendersOnTimer() const;
    // Listens to the render timer when the window is created and timer
    // driven; nothing when it already does.
    void wakeRender();
    // Stops listening to the render timer.
    void sleepRender();
    bool getIsRenderAwake() const { return isRenderAwake; }

    // ---- Mouse input ----------------------------------------------------------
    // The handlers of the window procedure's mouse events: they route
    // presses, releases, cancels, moves and wheel turns to the view under the
    // cursor (or the pressed or intercepting view) in view-local pixels,
    // across every window of the interface, through the shared data.
    [[nodiscard]] CErrorList* onMouseButton(CEventParams* params);
    [[nodiscard]] CErrorList* onMouseMove(CEventParams* params);
    [[nodiscard]] CErrorList* onMouseWheel(CEventParams* params);
    [[nodiscard]] CErrorList* onMouseExit();
    [[nodiscard]] CErrorList* onMouseButtonReset();
    [[nodiscard]] CErrorList* onAutoClickTimer();
    [[nodiscard]] CErrorList* onResetAutoClick();
    // The host editor's wheel entry: one step at the last known mouse
    // position. Errors are logged; always 1.
    int onEditorWheel(bool isNegative);
    // Refreshes the actual position (an error is logged) and returns it.
    void getActualPosition(double& ax, double& ay);

    // ---- Keyboard, focus, activation, popups, blocking -------------------------
    // A key press goes to the key-focus view; with none (or a disabled
    // one) it answers the open popup: Escape closes it as a press beside it
    // does, Enter clicks the view its root names in "default-button" (a
    // path below the root; absent or empty: nothing). With no popup open,
    // and in a blocked window too, Escape clicks the "cancel-button" of the
    // newest window of the interface whose root names one (a settings
    // window's close button), whichever of the windows the key reached.
    [[nodiscard]] CErrorList* onKeyPress(CEventParams* params);
    [[nodiscard]] CErrorList* onKeyRelease(CEventParams* params);
    // Maps control and shift combinations to the editing codes and sends
    // the key to the key-focus view.
    [[nodiscard]] CErrorList* routeKey(CEventParams* params, bool isPress);
    // The key code a view receives for a key with these modifiers; 0 when
    // the key goes nowhere.
    static int mapKeyCode(int keycode, bool isCtrl, bool isShift);
    [[nodiscard]] CErrorList* onChangeKeyFocus(CEventParams* params);
    [[nodiscard]] CErrorList* onFocusLost();
    // The open popup closes when the application loses the activation (a
    // click outside every window) or on its deactivate timer once it lost
    // its own; neither happens while a modal loop of ours runs on the
    // thread (CCallOutLoop: a file dialog a popup's button opened, its
    // question, a message box): the popup takes the loop's result.
    [[nodiscard]] CErrorList* onActivateWindow();
    [[nodiscard]] CErrorList* onDeactivateWindow();
    [[nodiscard]] CErrorList* onDeactivateTimer();
    [[nodiscard]] CErrorList* onPopupChanged(CEventParams* params);
    [[nodiscard]] CErrorList* onPopupClose();
    // Blocking counts: each modal window that blocks this one must unblock
    // it before input flows again. The window named by "blocked-by" becomes
    // one of the interface's modal windows, which shut every other window
    // out (see isInputBlocked).
    [[nodiscard]] CErrorList* onBlockWindow(CEventParams* params);
    [[nodiscard]] CErrorList* onUnblockWindow();
    bool getIsBlocked() const { return isBlocked; }
    // Blocked, shut out by an open modal window of the interface that is
    // neither this window nor one it lies in, or under an open file dialog
    // of its tree: no view of it takes the mouse or a key.
    bool isInputBlocked();
    // Whether a file dialog asked for by this window's tree is open.
    bool isUnderFileDialog();
    int32_t getBlockCount() const { return blockCount; }
    // Interface time until which a loss of the system focus keeps the key
    // focus (a text view holds it briefly when it takes the focus).
    void setKeyFocusHoldUntil(double time) { keyFocusHoldUntil = time; }
    double getAutoClickDeadline() const { return autoClickDeadline; }

    // ---- Reading ----------------------------------------------------------
    HWND getHandle() const { return handle; }
    HWND getTopLevelHandle() const { return topLevelHandle; }
    bool getIsHelperWindow() const { return isHelperWindow; }
    bool getIsChildOfHost() const { return isChildOfHost; }
    bool getIsMainWindow() const { return isMainWindow; }
    bool getIsPluginVst() const { return isPluginVst; }
    bool getIsPopupWindow() const { return isPopupWindow; }
    bool getIsCreated() const { return isCreated; }
    bool getIsPumping() const { return isPumping; }
    bool getIsBoundsPending() const { return isBoundsPending; }
    int32_t getRenderFrame() const { return renderFrame; }
    const CString& getUniqueName() const { return uniqueName; }
    CWindowView* getRootView() const { return rootView; }
    CObject* getRootObject() const { return rootObject; }
    CSectorMap* getSectorMap() const { return sectorMap; }
    CWindowSharedData* getSharedData() const { return sharedData; }
    double getX() const { return x; }
    double getY() const { return y; }
    double getActualX() const { return actualX; }
    double getActualY() const { return actualY; }

    // Set by the window procedure.
    HDC paintDC = nullptr;
    bool isTrackingLeave = false;

private:
    // Stores a field in the window object's double attribute of that name,
    // deferred.
    [[nodiscard]] CErrorList* storeDouble(const char* name, double value);
    void setWindowPos(bool sizeOnly);
    // The open popup's answer to a mapped key code (see onKeyPress).
    [[nodiscard]] CErrorList* answerPopupKey(int code);
    // Escape with no popup open: see onKeyPress.
    [[nodiscard]] CErrorList* answerEscapeOfWindows();
    // Presses and releases, in its middle, the enabled view that root's
    // attribute `attr` names below it; nothing when there is none.
    [[nodiscard]] CErrorList* clickRootButton(CObject* root, const char* attr);

    // Fields, in this order (after the two above).
    HWND topLevelHandle = nullptr;
    HWND handle = nullptr;
    double autoClickDeadline = 0.0;
    CTimer* autoClickTimer = nullptr;
    double constrainY = 0.0;
    CTimer* deactivateTimer = nullptr;
    CGlobalSettings* globalSettings = nullptr;
    double keyFocusHoldUntil = 0.0;
    bool isBlocked = false;
    int32_t blockCount = 0;
    bool isHelperWindow = false;
    bool isChildOfHost = false;
    bool isMainWindow = false;
    bool isPluginVst = false;
    bool isPopupWindow = false;
    bool isPumping = false;
    bool isStopRequested = false;
    bool isCreated = false;
    bool isBoundsPending = false;
    int32_t renderFrame = 0;
    CTimer* renderTimer = nullptr;
    CWindowView* rootView = nullptr;
    CObject* rootObject = nullptr;  // the root view as an object
    CSectorMap* sectorMap = nullptr;
    CString uniqueName;
    double actualX = 0.0;
    double actualY = 0.0;
    double anchorX = 0.0;
    double anchorY = 0.0;
    double x = 0.0;
    double y = 0.0;
    CWindowSharedData* sharedData = nullptr;
    bool isRenderAwake = false;
    // The press closed the popup of the view it landed on: its release goes
    // nowhere.
    bool isReleaseSwallowed = false;
    CNotifyServer* watchedServer = nullptr;  // watched for listeners of "render"

    // A listener of "render" came (a morph started): wake.
    void listenersChanged(const CString& event, bool hasListeners) override;
    // A layout or repaint was queued, or a sector listed dirty: wake.
    void renderWorkQueued() override;
};

}  // namespace zem
