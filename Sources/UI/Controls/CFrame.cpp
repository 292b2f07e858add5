/*
 * Draws a panel as a fill colour plus, with borders on, eight images around a 3 x 3 grid. An area
 * update only marks the grid dirty; isDrawable then measures the corner images, writes the cell
 * rectangles into the slots reserved by init and aligns the images. paint computes no layout, so a
 * bordered frame takes on a new size only after isDrawable has run.
 */
#include "UI/Controls/CFrame.h"

using namespace zem;

// Columns left to right, rows top to bottom: top-left corner 6, left edge 1,
// bottom-left corner 4, top edge 3, centre, bottom edge 0, top-right corner
// 7, right edge 2, bottom-right corner 5.
const int32_t CFrame::cellImage[kCells] = {6, 1, 4, 3, -1, 0, 7, 2, 5};

namespace {

constexpr int32_t kFillImage = 5;

}  // namespace

CErrorList* CFrame::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    hasBorders = getBoolAttr("has-borders", false);
    isFixedFrame = getBoolAttr("is-fixed-frame", false);
    // Without borders the slots stay 0 and unused, since paint then fills the whole-view slot.
    if (hasBorders)
        for (int32_t& slot : pieceSlots)
            slot = addAreaSlot();
    return nullptr;
}

CErrorList* CFrame::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    isLayoutDirty = true;
    return nullptr;
}

bool CFrame::isDrawable()
{
    const CColor* fill = nullptr;
    int32_t level = 0;
    getImageLayer(kFillImage, true, fill, level);
    if (!hasBorders)
        return fill != nullptr;
    // The sizes must come first: placePieces aligns each image within the slot rectangle that
    // updatePieceSizes sets.
    if (isLayoutDirty) {
        isLayoutDirty = false;
        updatePieceSizes();
        placePieces();
    }
    return isLayoutValid;
}

void CFrame::updatePieceSizes()
{
    // Stays false for a frame under 0.1 in width or height. The slots then keep their former
    // rectangles, and paint draws nothing.
    isLayoutValid = false;
    const LayoutRect& frame = isFixedFrame ? getClipRect() : getTotalRect();
    const double w = frame.width;
    const double h = frame.height;
    if (w < 0.1 || h < 0.1)
        return;
    double tlW, tlH, brW, brH, trW, trH, blW, blH;
    getImageSize(6, true, tlW, tlH);
    getImageSize(5, true, brW, brH);
    getImageSize(7, true, trW, trH);
    getImageSize(4, true, blW, blH);
    double left = tlW > blW ? tlW : blW;
    double right = trW > brW ? trW : brW;
    double top = tlH > trH ? tlH : trH;
    double bottom = blH > brH ? blH : brH;
    // Borders too large for the frame each give up half the excess. With w 10, left 8 and right 6
    // the excess is 4, so they become 6 and 4 and the centre column gets width 0.
    if (left + right > w) {
        const double u = (left + right - w) * 0.5;
        left -= u;
        right -= u;
    }
    if (top + bottom > h) {
        const double v = (top + bottom - h) * 0.5;
        top -= v;
        bottom -= v;
    }
    const double xs[3] = {0.0, left, w - right};
    const double widths[3] = {left, w - left - right, right};
    const double ys[3] = {0.0, top, h - bottom};
    const double heights[3] = {top, h - top - bottom, bottom};
    // A fixed frame follows the visible part of a scrolled view.
    const double dx = isFixedFrame ? getClipRect().x - getTotalRect().x : 0.0;
    const double dy = isFixedFrame ? getClipRect().y - getTotalRect().y : 0.0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            // A cell of 0.1 or less in width or height is stored as an empty rectangle, so its
            // slot keeps nothing from an earlier layout. The top-left cell alone makes the layout
            // valid.
            LayoutRect cell{0.0, 0.0, 0.0, 0.0};
            if (widths[c] > 0.1 && heights[r] > 0.1) {
                cell = LayoutRect{xs[c], ys[r], widths[c], heights[r]};
                if (c == 0 && r == 0)
                    isLayoutValid = true;
            }
            cell.x += dx;
            cell.y += dy;
            setAreaSlotRect(pieceSlots[c * 3 + r], cell);
        }
}

void CFrame::placePieces()
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            const int32_t cell = c * 3 + r;
            if (cell == kCentre)
                continue;
            Position& at = piecePositions[cell];
            getAlignedImageCoords(cellImage[cell], true, c == 2 ? 1 : -1, r == 2 ? 1 : -1, pieceSlots[cell], at.x,
                                  at.y);
        }
}

void CFrame::paint()
{
    const CColor* fill = nullptr;
    int32_t level = 0;
    getImageLayer(kFillImage, true, fill, level);
    const bool hasFill = fill != nullptr;
    if (!hasBorders) {
        if (hasFill)
            fillAreaSlot(totalSlotIndex, fill, level);
        return;
    }
    if (!isLayoutValid)
        return;
    if (hasFill)
        fillAreaSlot(pieceSlots[kCentre], fill, level);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            const int32_t cell = c * 3 + r;
            if (cell == kCentre)
                continue;
            // The last two flags mark the edges: c == 1 for top and bottom, r == 1 for left and
            // right. Corners get neither.
            drawImage(cellImage[cell], true, piecePositions[cell].x, piecePositions[cell].y, pieceSlots[cell], 1.0,
                      c == 1, r == 1);
        }
}
