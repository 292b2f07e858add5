// CWindow's render pass: collects the views' invalidations into sectors,
// builds each dirty sector's render list, draws it and blits the rendered
// sectors on paint. User-interface thread only.

#include "UI/Window/CWindow.h"

#include "Core/CEventParams.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>

namespace zem {

// The order matters: lists are built from the invalidations just collected, and a sector's output
// is finished before it is invalidated, so the paint that follows only copies pixels.
CErrorList* CWindow::render()
{
    // A new number for each pass, which buildRenderList hands to isDrawableCached, so an answer
    // kept from an earlier pass can be told from this one.
    ++renderFrame;
    if (CErrorList* err = sendEvent("render", false))
        return ZEM_ERROR(err, getFullName());
    interfaceTime = double(interfaceTickSource()) / 1000.0;
    CHIDInfo& hid = sharedData->getHIDInfo();
    hid.dragPosition = hid.position;
    // Returning here keeps the dirty sectors and a pending bounds change for a later pass.
    if (sectorMap->isResizing)
        return nullptr;
    // With rendered sectors still waiting to be invalidated, no new repaints are taken; they stay
    // queued in the views.
    if (sectorMap->renderedSectors.getCount() == 0)
        if (CErrorList* err = collectInvalidations())
            return ZEM_ERROR(err, getFullName());
    for (int32_t index : sectorMap->dirtySectors)
        buildRenderList(index);
    for (int32_t index : sectorMap->dirtySectors)
        renderSector(index);
    // The flag is cleared before the call, so a request raised during setWindowPos would survive
    // for the next pass.
    if (!isChildOfHost && isBoundsPending) {
        isBoundsPending = false;
        setWindowPos(false);
    }
    for (int32_t index : sectorMap->renderedSectors)
        invalidateSector(index);
    sectorMap->renderedSectors.setCount(0);
    sectorMap->dirtySectors.setCount(0);
    return nullptr;
}

CErrorList* CWindow::collectInvalidations()
{
    // Layout runs before the queue is taken, so views it queues are repainted in this same pass.
    if (CErrorList* err = rootView->updateRootLayout())
        return ZEM_ERROR(err, getFullName());
    CArray<CWindowView*, 8> queue;
    rootView->takeRepaintQueue(queue);
    for (CWindowView* view : queue) {
        const LayoutRect* rects = nullptr;
        // A count of 0 means the view named no parts, and its whole clip rectangle is marked.
        const int32_t count = view->getRepaintRects(rects);
        if (count == 0)
            sectorMap->markDirty(view->getClipRect(), view);
        for (int32_t i = 0; i < count; ++i)
            sectorMap->markDirty(rects[i], view);
        view->clearRepaint();
    }
    return nullptr;
}

void CWindow::invalidateSector(int32_t index)
{
    // Without a native window (not yet made, or closed and waiting for its
    // release) there is nothing to invalidate: a null window would mean
    // every window of the desktop.
    if (!handle || sectorMap->columns <= 0)
        return;
    // Sectors are numbered row by row: with 5 columns, index 7 is column 2, row 1.
    const int32_t column = index % sectorMap->columns;
    const int32_t row = index / sectorMap->columns;
    const RECT r{kSectorSize * column, kSectorSize * row, kSectorSize * column + kSectorSize,
                 kSectorSize * row + kSectorSize};
    // FALSE leaves the old pixels unerased until onPaint copies over them, which avoids a flash.
    InvalidateRect(handle, &r, FALSE);
}

// The list keeps the order of viewsByZIndex, and renderSector draws in that order, later views
// over earlier ones.
void CWindow::buildRenderList(int32_t index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSector* sector = sectorMap->getSector(index);
    sector->renderList.setCount(0);
    for (const auto& entry : sector->viewsByZIndex)
        for (CWindowView* view : entry.value())
            if (view->isEffectivelyVisible() && view->isDrawableCached(renderFrame))
                sector->renderList.append(view);
}

// The background holds what lies below the first dynamic view. With static A, dynamic B and static
// C, the first pass draws A, saves it, then draws B and C; while the background stays valid, later
// passes restore it, skip A and draw B and C again.
void CWindow::renderSector(int32_t index)
{
    if (index < 0 || index >= sectorMap->getSectorCount())
        return;
    CSector* sector = sectorMap->getSector(index);
    if (sector->renderList.getCount() == 0)
        return;
    const int32_t column = index % sectorMap->columns;
    const int32_t row = index / sectorMap->columns;
    CIntRect rect{0, 0, kSectorSize, kSectorSize};
    bool skipping = false;
    if (sector->isBackgroundValid) {
        // dirtyRect is in window coordinates; subtracting the sector's origin makes it local to
        // the output.
        const int32_t x0 = int32_t(std::floor(sector->dirtyRect.x)) - kSectorSize * column;
        const int32_t y0 = int32_t(std::floor(sector->dirtyRect.y)) - kSectorSize * row;
        const int32_t w0 = int32_t(std::floor(sector->dirtyRect.width)) + 1;
        const int32_t h0 = int32_t(std::floor(sector->dirtyRect.height)) + 1;
        if (w0 == 0 || h0 == 0) {
            rect = CIntRect{x0, y0, w0, h0};
        } else {
            // Edges are clamped, not the size: x0 = -10 and w0 = 31 give left 0, right 21 and so
            // width 21, in a sector at least that wide.
            auto clamp = [](int32_t v) { return v < 0 ? 0 : v > kSectorSize ? kSectorSize : v; };
            const int32_t left = clamp(x0), top = clamp(y0);
            const int32_t right = clamp(x0 + w0), bottom = clamp(y0 + h0);
            rect = CIntRect{left, top, right - left, bottom - top};
        }
        sector->output.copyRect(sector->background, rect);
        skipping = true;
    }
    for (CWindowView* view : sector->renderList) {
        if (view->isDynamic()) {
            if (!sector->isBackgroundValid) {
                sector->background.copyFrom(sector->output);
                sector->isBackgroundValid = true;
            }
            // From the first dynamic view on, static views are drawn too, because they lie over
            // it.
            skipping = false;
        } else if (skipping) {
            continue;
        }
        view->renderSector(sector, index, rect);
    }
    // No dynamic view was met, so the whole output serves as background.
    if (!sector->isBackgroundValid) {
        sector->background.copyFrom(sector->output);
        sector->isBackgroundValid = true;
    }
    sector->dirtyRect = LayoutRect{0, 0, 0, 0};
    sector->renderList.setCount(0);
    sectorMap->renderedSectors.append(index);
}

CErrorList* CWindow::onPaint(CEventParams* params)
{
    if (sectorMap->isResizing)
        return nullptr;
    const LayoutRect rect{params->getDouble("x", 0.0), params->getDouble("y", 0.0),
                           params->getDouble("width", 0.0), params->getDouble("height", 0.0)};
    int32_t c0, c1, r0, r1;
    sectorMap->getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            if (c < 0 || c >= sectorMap->columns || r < 0 || r >= sectorMap->rows)
                continue;
            // The whole sector is copied even if the rectangle only touches it. paintDC is set
            // only while the "paint" call runs.
            sectorMap->getSector(r * sectorMap->columns + c)->output.blitTo(paintDC, kSectorSize * c, kSectorSize * r);
        }
    return nullptr;
}

}  // namespace zem
