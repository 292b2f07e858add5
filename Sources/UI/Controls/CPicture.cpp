/*
 * Places and draws a single image inside a view. init reads the attributes and picks the area slot
 * to draw in, each area update works out the image position inside that slot, and paint draws from
 * the stored slot and position without working anything out again.
 */
#include "UI/Controls/CPicture.h"

#include <cstring>

using namespace zem;

int32_t CPicture::alignmentOf(const CString& text, const char* farEdge)
{
    if (text == "center")
        return 0;
    if (text == farEdge)
        return 1;
    return -1;
}

CErrorList* CPicture::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    picAlignH = alignmentOf(getStringAttr("pic-alignment-h"), "right");
    picAlignV = alignmentOf(getStringAttr("pic-alignment-v"), "bottom");
    // Just the exact text "0" means no crop; other texts, even "0 0 0 0", count as cropped and
    // take a slot of their own.
    const CString crop = getStringAttrCopy("crop", "0");
    isCropped = !(crop == "0");
    isTilingX = getBoolAttr("is-tiling-x", false);
    isTilingY = getBoolAttr("is-tiling-y", false);
    if (isCropped) {
        parseBorder(crop, cropLeft, cropTop, cropRight, cropBottom, false, true);
        drawSlot = addAreaSlot();
    } else {
        drawSlot = totalSlotIndex;
    }
    return nullptr;
}

CErrorList* CPicture::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    // Insets larger than the view give a negative size: the slot is then
    // empty and nothing is drawn.
    if (isCropped)
        setAreaSlotRect(drawSlot, LayoutRect{cropLeft, cropTop, total.width - cropLeft - cropRight,
                                             total.height - cropTop - cropBottom});
    // The image is aligned inside drawSlot, so a cropped slot must have its new rectangle before
    // this call.
    getAlignedImageCoords(0, true, picAlignH, picAlignV, drawSlot, imagePos.x, imagePos.y);
    return nullptr;
}

CErrorList* CPicture::updateCompactSize()
{
    // The image size is in pixels, while the attributes hold layout units, hence unscaleUI.
    double width = 0.0, height = 0.0;
    getImageSize(0, true, width, height);
    if (CErrorList* err = setDoubleAttr("compact-width", unscaleUI(width), true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setDoubleAttr("compact-height", unscaleUI(height), true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CPicture::paint()
{
    drawImage(0, true, imagePos.x, imagePos.y, drawSlot, 1.0, isTilingX, isTilingY);
}
