// CWindow's geometry: the window's size and position from its attributes and
// the view tree, the native window's bounds, alignment to its owner and the
// monitor. User-interface thread only.

#include "UI/Window/CWindow.h"

#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>

namespace zem {

namespace {

// Turns the root view's clip size and the x and y attributes into the native window's rectangle.
// applyBounds is the centre: it fits the sector map to the size, settles the position, through
// alignWindow when the root asks for it, and either moves the native window at once or leaves
// isBoundsPending set for applyPendingBounds. updateActualPosition goes the other way and
// overwrites the position with what the system reports.
constexpr UINT kMoveSizeFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;

}  // namespace

void CWindow::getWindowSize(double& width, double& height) const
{
    // Without a root view the size is zero, which applyBounds and alignWindow treat as nothing to
    // do, since both need at least one pixel each way.
    if (!rootView) {
        width = height = 0;
        return;
    }
    const LayoutRect& clip = rootView->getClipRect();
    width = clip.width;
    height = clip.height;
}

CErrorList* CWindow::storeDouble(const char* name, double value)
{
    if (CErrorList* err = setDoubleAttr(name, value, false))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

void CWindow::setWindowPos(bool sizeOnly)
{
    // The size-only form adds SWP_NOMOVE, so the zero position it passes is ignored.
    // SWP_NOCOPYBITS drops the old client pixels instead of shifting them, and SWP_NOACTIVATE
    // keeps a resize from taking the activation.
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (sizeOnly)
        SetWindowPos(handle, nullptr, 0, 0, roundToInt(width), roundToInt(height), kMoveSizeFlags | SWP_NOMOVE);
    else
        SetWindowPos(handle, nullptr, roundToInt(x), roundToInt(y), roundToInt(width), roundToInt(height),
                     kMoveSizeFlags);
}

CErrorList* CWindow::attrXY()
{
    // Whole pixels are read here, and automatic alignment inside applyBounds may still replace
    // them before the window moves.
    x = getIntAttr("x", 0);
    y = getIntAttr("y", 0);
    if (CErrorList* err = applyBounds(true))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onUpdateWindowBounds(CEventParams* params)
{
    if (CErrorList* err = applyBounds(false))
        return ZEM_ERROR(err, getFullName());
    if (!params || !params->getBool("is-winsize", false))
        return nullptr;
    // The size goes out in this call, so the flag applyBounds may just have raised is taken back,
    // or the same bounds would be applied twice.
    isBoundsPending = false;
    setWindowPos(isChildOfHost);
    return nullptr;
}

CErrorList* CWindow::applyBounds(bool applyNow)
{
    if (state < 3)
        return nullptr;
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (width < 1 || height < 1)
        return nullptr;
    if (CErrorList* err = sectorMap->resize(rootView, width, height))
        return ZEM_ERROR(err, getFullName());
    // A child of the host needs only its sector map fitted here: it has no position of its own to
    // settle, and isBoundsPending stays as it was.
    if (isChildOfHost)
        return nullptr;
    // A constrainY of zero or more is the popup's fixed bottom edge. With 600 and a height of 200,
    // y is 400; if the popup grows to 250, y becomes 350 and the bottom stays at 600.
    if (isPopupWindow && constrainY >= 0)
        y = constrainY - height;
    if (rootObject->getBoolAttr("is-window-alignment-auto", false))
        if (CErrorList* err = alignWindow())
            return ZEM_ERROR(err, getFullName());
    // The flag is raised before the wake because pending bounds count as render work.
    isBoundsPending = true;
    wakeRender();
    if (applyNow) {
        isBoundsPending = false;
        setWindowPos(false);
    }
    return nullptr;
}

void CWindow::applyPendingBounds()
{
    if (!isBoundsPending)
        return;
    // Several changes between two calls end in one move, made with the latest size and position.
    isBoundsPending = false;
    setWindowPos(isChildOfHost);
}

CErrorList* CWindow::alignWindow()
{
    // The first call keeps the unaligned position, and later calls start from it again, so
    // repeated alignment does not drift. With x 300, an opener 100 wide and a popup 60 wide, local
    // centring gives 320 each time, not 340 on the second call. Two zero anchors mean that none is
    // kept yet.
    if (std::fabs(anchorX) <= kDoubleEpsilon && std::fabs(anchorY) <= kDoubleEpsilon) {
        anchorX = x;
        anchorY = y;
    }
    double width = 0, height = 0;
    getWindowSize(width, height);
    if (width < 1 || height < 1)
        return nullptr;
    const CString alignment = rootObject->getStringAttr("window-alignment");
    static const char* const modes[] = {"bottom", "bottom-center", "bottom-local-center", "center",
                                        "center-overlay", "left", "right", "cursor"};
    bool known = false;
    for (const char* mode : modes)
        known = known || alignment == mode;
    if (!known)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", alignment);

    // This mode returns at once, so neither the bottom constraint nor the desktop centring below
    // applies to it.
    if (alignment == "cursor") {
        const CHIDInfo& hid = sharedData->getHIDInfo();
        x = hid.position.x + 5;
        y = hid.position.y + 3;
        if (CErrorList* err = storeDouble("x", x))
            return err;
        return storeDouble("y", y);
    }
    // The other modes need an opener view with a root view. When either is missing, x and y stay
    // as they are and the later steps still run.
    if (!(alignment == "bottom")) {
        CWindowView* opener = dynamic_cast<CWindowView*>(findObject(rootObject->getStringAttr("opener")));
        CWindowView* openerRoot = opener ? opener->getRootView() : nullptr;
        if (opener && openerRoot) {
            const LayoutRect& o = opener->getTotalRect();
            const LayoutRect& ro = openerRoot->getTotalRect();
            const LayoutRect& r = rootView->getTotalRect();
            const bool center = alignment == "center";
            if (alignment == "bottom-center" || center) {
                // anchorX counts as the opener's left edge, so subtracting o.x gives its window's
                // left edge. With anchorX 350, o.x 50, an 800 wide window and a 200 wide popup, x
                // is 300 + 300 = 600.
                x = anchorX - o.x + (ro.width - r.width) * 0.5;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (alignment == "bottom-local-center") {
                // Centred on the opener view alone, even where that reaches
                // past the opener's window: the definition sizes its popups
                // to stay inside where they can.
                x = anchorX + (o.width - r.width) * 0.5;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (center) {
                // Here anchorY counts as the opener's bottom edge, hence both o.y and o.height are
                // taken off to reach its window's top.
                y = anchorY - o.y - o.height + (ro.height - r.height) * 0.5;
                if (CErrorList* err = storeDouble("y", y))
                    return err;
            }
            if (alignment == "center-overlay") {
                x = anchorX + (o.width - r.width) * 0.5;
                // In this mode anchorY counts as the opener's top edge: with anchorY 100 and
                // heights 30 and 50, y is 90.
                y = anchorY + (o.height - r.height) * 0.5;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
                if (CErrorList* err = storeDouble("y", y))
                    return err;
            }
            if (alignment == "left") {
                x = anchorX - o.x - r.width;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (alignment == "right") {
                x = anchorX - o.x + ro.width;
                if (CErrorList* err = storeDouble("x", x))
                    return err;
            }
            if (alignment == "left" || alignment == "right") {
                y = anchorY - o.y - o.height;
                if (CErrorList* err = storeDouble("y", y))
                    return err;
            }
        }
    }
    if (isPopupWindow && constrainY >= 0 && (alignment == "bottom" || alignment == "bottom-local-center")) {
        y = constrainY - height;
        if (CErrorList* err = storeDouble("y", y))
            return err;
    }
    // A main window outside the host is centred on the desktop, whatever the mode gave. On 1920 by
    // 1080, a window of 800 by 600 lands at 560, 240.
    if (isMainWindow && !isChildOfHost) {
        RECT desktop{0, 0, 0, 0};
        GetWindowRect(GetDesktopWindow(), &desktop);
        x = (desktop.right - roundToInt(width)) / 2;
        y = (desktop.bottom - roundToInt(height)) / 2;
        if (CErrorList* err = storeDouble("x", x))
            return err;
        if (CErrorList* err = storeDouble("y", y))
            return err;
    }
    return nullptr;
}

CErrorList* CWindow::updateActualPosition()
{
    // Without a native window there is nothing to read: the position stays.
    RECT r{0, 0, 0, 0};
    if (!handle || !GetWindowRect(handle, &r))
        return nullptr;
    // These are screen coordinates, for a child of the host too. Overwriting x and y as well lets
    // the next bounds change start from where the window really is.
    x = actualX = r.left;
    y = actualY = r.top;
    if (CErrorList* err = storeDouble("actual-x", actualX))
        return err;
    if (CErrorList* err = storeDouble("actual-y", actualY))
        return err;
    if (CErrorList* err = storeDouble("x", x))
        return err;
    return storeDouble("y", y);
}

CErrorList* CWindow::onUpdateWindowOrigin()
{
    if (CErrorList* err = updateActualPosition())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CWindow::onConstrainWindow()
{
    if (CErrorList* err = constrainToMonitor())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

}  // namespace zem
