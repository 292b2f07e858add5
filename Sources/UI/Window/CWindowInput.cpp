// CWindow's mouse input: routes button, move and wheel events to the view
// under the pointer or the one that holds the mouse, keeps hover and the
// auto-click repeat. User-interface thread only.

#include "UI/Window/CWindow.h"

#include "Core/CEventParams.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Window/WindowEventHelpers.h"

#include <initializer_list>

namespace zem {

namespace {

// a is b or one of its descendants.
bool liesInside(CWindowView* a, CObject* b)
{
    // Containment is decided by full name in the object tree, not by rectangles. A null object on
    // either side counts as outside.
    CObject* object = objectOf(a);
    return object && b && object->isSameOrInside(b->getFullName());
}

bool liesInside(CWindowView* a, CWindowView* b)
{
    return liesInside(a, objectOf(b));
}

bool liesStrictlyInside(CWindowView* a, CWindowView* b)
{
    CObject* object = objectOf(a);
    return object && b && object->isInside(objectOf(b)->getFullName());
}

// A bool attribute that is false when the object does not have it.
bool optionalBool(CObject* object, const char* name)
{
    return object->findAttribute(name) && object->getBoolAttr(name, false);
}

}  // namespace

void CWindow::getActualPosition(double& ax, double& ay)
{
    logError(updateActualPosition());
    ax = actualX;
    ay = actualY;
}

CErrorList* CWindow::onMouseButton(CEventParams* params)
{
    // The steps depend on their order: settle the button capture, find the target view, cancel a
    // lost press or close the popup, decide whether the target may have the event, deliver it,
    // then refresh hover and status. The captured button and the pressed view are shared by the
    // windows, so a press in one window can be finished over another.
    CHIDInfo& hid = sharedData->getHIDInfo();
    hid.setFromEventParams(*params);
    const int button = params->getInt("button", 0);
    const bool isPress = params->getBool("is-button-down", false);
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    const double px = params->getDouble("x", 0.0);
    const double py = params->getDouble("y", 0.0);

    // One button holds the capture; a press of that button again means its
    // release was lost.
    if (isPress) {
        // The character '?' stands for no captured button.
        if (sharedData->getCapturedButton() == button) {
            sharedData->setCapturedButton('?');
            ReleaseCapture();
        }
        // While one button is held, a press of another is dropped. With 'L' held, an 'R' press
        // ends here, and its release fails the comparison in the other branch.
        if (sharedData->getCapturedButton() != '?')
            return nullptr;
        isReleaseSwallowed = false;
        sharedData->setCapturedButton(button);
        // The system capture brings the release to this window even when the pointer has left it.
        if (handle)
            SetCapture(handle);
    } else {
        if (sharedData->getCapturedButton() != button) {
            // A stray release with no button captured still ends an interception that was left
            // behind.
            if (sharedData->getCapturedButton() == '?')
                sharedData->setInterceptingView(nullptr);
            return nullptr;
        }
        // The capture is given up before the early returns below, so a release that reaches no
        // view still frees the button.
        sharedData->setCapturedButton('?');
        ReleaseCapture();
        if (isReleaseSwallowed) {
            isReleaseSwallowed = false;
            return nullptr;
        }
    }

    CWindowView* v = sharedData->findViewAtScreenPoint(px, py, false);
    CWindowView* intercepting = sharedData->getInterceptingView();
    CWindowView* pressed = sharedData->getPressedView();
    // Opener and popup are read before a handler runs, so hasPopup describes the state at the
    // start of the event even after close-window has been called.
    CObject* opener = sharedData->getPopupOpener();
    CWindowView* popupRoot = sharedData->getPopupRootView();
    const bool hasPopup = popupRoot && opener;

    if (intercepting) {
        // The intercepting view takes the event unless it lets its children have theirs and the
        // point is inside it or over no view. In the last case v stays null. Click-through views
        // are skipped only when nothing intercepts.
        if (!(intercepting->isInterceptingAllowChilds() && (!v || liesInside(v, intercepting))))
            v = intercepting;
        if (!isPress)
            sharedData->setInterceptingView(nullptr);
    } else {
        while (v && v->isClickThrough())
            v = v->getParentView();
    }
    if (isPress && !v) {
        // A press over no view counts as a press beside the popup and closes it.
        if (popupRoot)
            if (CErrorList* err = objectOf(popupRoot)->callMethod("close-window"))
                return ZEM_ERROR(err, getFullName());
        return nullptr;
    }

    if (!isPress) {
        // A view that got the press but not the release is told with a cancel event. A drag from
        // the opener into its popup is exempt, since that gesture is still going on.
        if (pressed && v != pressed) {
            const bool dragIntoPopup = objectOf(pressed) == opener && popupRoot && liesInside(v, popupRoot);
            if (!pressed->isDisabledRecursive() && !dragIntoPopup)
                if (CErrorList* err = objectOf(pressed)->callMethod(button == 'L' ? "mouse-cancel" : "mouse-cancel-r"))
                    return ZEM_ERROR(err, getFullName());
        }
        // The shared pressed view is cleared before the release is delivered; the checks below
        // work with the local copy.
        sharedData->setPressedView(nullptr);
        // The release of a drop-down gesture on its opener leaves the popup open.
        if (hasPopup && v && objectOf(v) == opener && !optionalBool(opener, "is-drop-down-behavior-disabled"))
            return nullptr;
    }
    if (!v)
        return nullptr;

    if (isPress) {
        // A press on a window a modal window blocks or shuts out leaves the
        // modal window open and acts on nothing.
        if (CWindow* target = sharedData->findWindowOfView(v); target && target->isInputBlocked())
            return nullptr;
        // A press outside the popup closes it and then goes on to the view it hit, so one click
        // does both, except on the opener.
        if (hasPopup && !liesInside(v, popupRoot)) {
            if (CErrorList* err = objectOf(popupRoot)->callMethod("close-window"))
                return ZEM_ERROR(err, getFullName());
            // A click on the opener of the popup it closed only closes it: with
            // the popup gone, the opener's toggle would open it again.
            if (!sharedData->getPopupOpener() && liesInside(v, opener) &&
                !optionalBool(opener, "is-drop-down-behavior-disabled")) {
                isReleaseSwallowed = true;
                return nullptr;
            }
        }
    } else {
        if (!popupRoot && pressed && v != pressed && liesStrictlyInside(v, pressed)) {
            CObject* vRoot = objectOf(v->getRootView());
            CObject* pRoot = objectOf(pressed->getRootView());
            // The window names are compared because a view can lie under the pressed one in the
            // tree and yet be shown in another window. Only in the same window does the pressed
            // view take over the release from its descendant.
            if (vRoot && pRoot && vRoot->getStringAttrCopy("window", CString()) ==
                                      pRoot->getStringAttrCopy("window", CString()))
                v = pressed;
        }
        // A release is delivered to the view that was pressed, or to a popup item when the press
        // began on the opener. The second case lets one drag open a drop-down and choose from it.
        const bool deliver = (pressed && v == pressed) ||
                             (hasPopup && pressed && liesInside(pressed, opener) && liesInside(v, popupRoot));
        if (!deliver)
            return nullptr;
    }

    CWindow* window = sharedData->findWindowOfView(v);
    if (!window || window->isInputBlocked())
        return nullptr;
    double ax = 0, ay = 0;
    // The target's window need not be this one, so its own origin is used. With the pointer at
    // 500, the window at 300 and the view at 50 inside it, the view gets x 150.
    window->getActualPosition(ax, ay);
    CEventParams out;
    out.param("x").setDouble(px - ax - v->getTotalRect().x);
    out.param("y").setDouble(py - ay - v->getTotalRect().y);

    if (isPress) {
        // This comes before the disabled check further down: a disabled view also becomes the
        // pressed view and can take the key focus, and only the event itself is withheld from it.
        sharedData->setPressedView(v);
        // A right press on a text view leaves the key focus and the last clicked window alone. A
        // press in a helper window is recorded as the last click but does not move the focus.
        if (button == 'L' || (button == 'R' && !v->isTextView())) {
            if (!isHelperWindow)
                if (CErrorList* err = sharedData->setKeyFocus(this, v, false))
                    return ZEM_ERROR(err, getFullName());
            sharedData->setLastClickedWindow(this);
        }
        if (v->isIntercepting())
            sharedData->setInterceptingView(v);
        // Modifier and double-click flags travel with presses; a release carries only its
        // position.
        for (const char* name : {"is-alt", "is-ctrl", "is-shift", "is-double-click"})
            out.param(name) = params->param(name);
    }

    const char* event = button == 'L' ? (isPress ? "mouse-press" : "mouse-release")
                                      : (isPress ? "mouse-press-r" : "mouse-release-r");
    if (v->isDisabledRecursive())
        return nullptr;
    if (CErrorList* err = objectOf(v)->callMethodWithParams(event, out))
        return ZEM_ERROR(err, getFullName());
    // The handler may have changed the layout, so it is brought up to date before the views under
    // the pointer are looked up again.
    if (CErrorList* err = v->updateViewLayout())
        return ZEM_ERROR(err, getFullName());
    CWindowView* hover = sharedData->findViewAtScreenPoint(hid.position.x, hid.position.y, false);
    // A modal window the event opened has taken the hover from the window
    // it blocks: the button that opened it is not lit again.
    CWindow* hoverWindow = hover ? sharedData->findWindowOfView(hover) : nullptr;
    if (hover != v && !(hoverWindow && hoverWindow->isInputBlocked()))
        if (CErrorList* err = sharedData->setHoverView(hover))
            return ZEM_ERROR(err, getFullName());
    CWindowView* status = sharedData->findViewAtScreenPoint(px, py, true);
    if (status != v)
        if (CErrorList* err = sharedData->setStatusView(status))
            return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onMouseMove(CEventParams* params)
{
    if (ignoreNextMouseMove) {
        ignoreNextMouseMove = false;
        return nullptr;
    }
    sharedData->getHIDInfo().setFromEventParams(*params);
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    const double px = params->getDouble("x", 0.0);
    const double py = params->getDouble("y", 0.0);

    CWindowView* intercepting = sharedData->getInterceptingView();
    CWindowView* v = sharedData->findViewAtScreenPoint(px, py, false);
    CWindowView* status = sharedData->findViewAtScreenPoint(px, py, true);
    // An intercepting view comes first, and a held button's pressed view is considered only
    // without one. Both replace the status view too, so the status does not follow the pointer
    // during a drag.
    if (intercepting) {
        const bool keep = intercepting->isInterceptingAllowChilds() && (!v || liesInside(v, intercepting));
        if (!keep) {
            v = intercepting;
            status = intercepting;
        }
    } else if (sharedData->getCapturedButton() != '?') {
        // A held button's moves belong to the view it pressed, so a drag
        // neither selects nor lights the views it passes over. A drag from a
        // drop-down's opener into its popup still reaches the popup's items.
        CWindowView* pressed = sharedData->getPressedView();
        CObject* opener = sharedData->getPopupOpener();
        CWindowView* popupRoot = sharedData->getPopupRootView();
        const bool intoPopup = pressed && opener && popupRoot && v && liesInside(pressed, opener) &&
                               liesInside(v, popupRoot);
        if (pressed && !intoPopup) {
            v = pressed;
            status = pressed;
        }
    }
    // With no view under the pointer and none holding the mouse, hover and status are cleared as
    // if the pointer had left.
    if (!v) {
        if (CErrorList* err = onMouseExit())
            return ZEM_ERROR(err, getFullName());
        return nullptr;
    }
    // A decorative view passes the event to its nearest parent that is not decorative. The status
    // view is not changed by this climb.
    while (v->isDecorative()) {
        v = v->getParentView();
        if (!v)
            return nullptr;
    }
    CWindow* window = sharedData->findWindowOfView(v);
    if (!window || window->isInputBlocked())
        return nullptr;

    CWindow* popup = sharedData->getPopupWindow();
    CObject* opener = sharedData->getPopupOpener();
    // With a popup open, a view in another window and outside the opener gets the hover before its
    // event is sent, so its handler runs with the hover already moved. Otherwise the event comes
    // first.
    const bool hoverFirst = popup && opener && popup != window && !liesInside(v, opener);
    if (hoverFirst) {
        if (CErrorList* err = sharedData->setHoverView(v))
            return ZEM_ERROR(err, getFullName());
        if (CErrorList* err = sharedData->setStatusView(status))
            return ZEM_ERROR(err, getFullName());
    }
    // A disabled view gets no event but still takes hover and status.
    if (!v->isDisabledRecursive()) {
        // The refresh at the top was for this window; the view may belong to another one, whose
        // origin is needed below.
        if (CErrorList* err = window->updateActualPosition())
            return ZEM_ERROR(err, getFullName());
        CEventParams out;
        out.param("button").setInt(sharedData->getCapturedButton());
        for (const char* name : {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"})
            out.param(name) = params->param(name);
        out.param("x").setDouble(px - window->actualX - v->getTotalRect().x);
        out.param("y").setDouble(py - window->actualY - v->getTotalRect().y);
        // A nonzero delta turns the move into a wheel event of one step, whatever its size: 120
        // gives 1 and -240 gives -1.
        const int delta = params->getInt("delta", 0);
        const char* event = "mouse-move";
        if (delta != 0) {
            out.param("delta").setInt(delta < 0 ? -1 : 1);
            event = "mouse-wheel";
        }
        if (CErrorList* err = objectOf(v)->callMethodWithParams(event, out))
            return ZEM_ERROR(err, getFullName());
    }
    if (CErrorList* err = sharedData->setHoverView(v))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = sharedData->setStatusView(status))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onMouseWheel(CEventParams* params)
{
    // Moves and wheel turns share one route; the delta parameter tells them apart there.
    return onMouseMove(params);
}

CErrorList* CWindow::onMouseExit()
{
    // Hover and status are shared between the windows, so a blocked window must not clear what may
    // belong to the modal one.
    if (isInputBlocked())
        return nullptr;
    if (CErrorList* err = sharedData->setHoverView(nullptr))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = sharedData->setStatusView(nullptr))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onMouseButtonReset()
{
    return nullptr;
}

CErrorList* CWindow::onAutoClickTimer()
{
    const double timeout = rootObject->getDoubleAttr("auto-click-timeout", 0.0);
    const double now = interfaceNow();
    // A deadline below 1.0 means not armed, and the first tick only arms it. With a timeout of
    // 0.5, a tick at 10.0 sets 10.5, one at 10.3 does nothing, and one at 10.6 clicks and sets
    // 11.1.
    if (autoClickDeadline < 1.0) {
        autoClickDeadline = now + timeout;
        return nullptr;
    }
    if (autoClickDeadline > now)
        return nullptr;
    // The next deadline counts from now, so late ticks are not made up for. It is set before the
    // target is looked up, so a tick that finds no view also waits a full timeout.
    autoClickDeadline = now + timeout;
    const CHIDInfo& hid = sharedData->getHIDInfo();
    CWindowView* v = sharedData->findViewAtScreenPoint(hid.position.x, hid.position.y, false);
    while (v && v->isClickThrough())
        v = v->getParentView();
    // Only a view of this window is clicked, which keeps the timers of several windows from
    // repeating on the same view.
    if (!v || v->isDisabledRecursive() || sharedData->findWindowOfView(v) != this)
        return nullptr;
    double ax = 0, ay = 0;
    getActualPosition(ax, ay);
    CEventParams out;
    out.param("x").setDouble(hid.position.x - ax - v->getTotalRect().x);
    out.param("y").setDouble(hid.position.y - ay - v->getTotalRect().y);
    if (CErrorList* err = objectOf(v)->callMethodWithParams("auto-click", out))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onResetAutoClick()
{
    // Also arms a timer that had no deadline yet, so the first repeat comes a full timeout after
    // this call.
    autoClickDeadline = interfaceNow() + rootObject->getDoubleAttr("auto-click-timeout", 0.0);
    return nullptr;
}

int CWindow::onEditorWheel(bool isNegative)
{
    CHIDInfo& hid = sharedData->getHIDInfo();
    hid.update(false, false);
    // The host passes only a direction, so position, buttons and modifiers come from the shared
    // input state. onMouseMove copies all five flags to the view, hence each is filled in here.
    CEventParams params;
    params.param("delta").setInt(isNegative ? -1 : 1);
    params.param("x").setDouble(hid.position.x);
    params.param("y").setDouble(hid.position.y);
    setFlag(params, "is-button-l", hid.isButtonL);
    setFlag(params, "is-button-r", hid.isButtonR);
    setFlag(params, "is-alt", hid.isAlt);
    setFlag(params, "is-ctrl", hid.isCtrl);
    setFlag(params, "is-shift", hid.isShift);
    logError(callMethodWithParams("mouse-wheel", params));
    return 1;
}

}  // namespace zem
