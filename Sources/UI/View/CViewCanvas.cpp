/*
 * Draws one view into one sector: render() stores target, sector position, clip and opacity in
 * fields, then calls the virtual paint(), whose drawing calls read those fields back. A drawing
 * call turns its slot into a sector-local clip through slotClip() and shifts window coordinates by
 * the sector origin. While paint() runs, targetBitmap may be a scratch layer instead of the
 * sector's bitmap, so drawing has to go through that field. Colours come from the drawing record,
 * and a disabled view replaces them.
 */
#include "UI/View/CViewCanvas.h"

#include "Core/CMath.h"
#include "Core/Log.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CViewDrawData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zem {

namespace {

// Thresholds of the render decision.
constexpr double kMinAreaSize = 0.1;
constexpr double kMinOpacity = 0.001;
// From this opacity on, the view is painted straight onto the target, without the copy into
// opacityLayer and the blend back.
constexpr double kOpaque = 0.999;
// A look at or below this weight is not painted: at morph position 0.995 the current look weighs
// 0.005, so its layer keeps just the background.
constexpr double kMinMorphWeight = 0.01;

void logIndex(const char* format, int32_t value)
{
    // snprintf cuts a longer message to 63 characters and the terminator; the format must hold
    // exactly one int conversion.
    char line[64];
    snprintf(line, sizeof line, format, int(value));
    logLine(line);
}

}  // namespace

CViewCanvas::~CViewCanvas()
{
    // The later slots point to slot 0 as their parent, so it is deleted last.
    for (int i = areaSlots.getCount() - 1; i >= 0; --i)
        delete areaSlots[i];
}

void CViewCanvas::paintLook(const Look& look)
{
    // A shared record keeps its state, and so does a look without a colour state: the state
    // selected before then stays in force.
    if (!isDrawDataShared && drawData && look.colorState)
        drawData->selectColorState(*look.colorState);
    paint();
}

void CViewCanvas::render(CLinearBitmap* target, int32_t index, const CIntRect& clip, const RenderInput& in)
{
    if (!target || in.areaWidth <= kMinAreaSize || in.areaHeight <= kMinAreaSize || in.opacity < kMinOpacity)
        return;
    // At least one column, since the index is divided by it: index 7 in 3 columns is column 1, row
    // 2.
    const int32_t columns = std::max(in.columns, 1);
    targetBitmap = target;
    sectorColumn = index % columns;
    sectorRow = index / columns;
    sectorOriginX = sectorColumn * kSectorSize;
    sectorOriginY = sectorRow * kSectorSize;
    sectorClip = clip;
    // This factor goes into the single primitives, while in.opacity is applied once to the
    // finished picture, so that overlapping primitives do not show through each other.
    paintOpacity = in.paintOpacity;
    const bool translucent = in.opacity < kOpaque;
    // The layer starts as a copy of the background, so pixels the view leaves alone blend back to
    // what they were.
    if (translucent && opacityLayer) {
        opacityLayer->copyRect(*target, clip);
        targetBitmap = opacityLayer;
    }
    isDrawnDisabled = in.disabled;
    // Clearing the name matters as much as setting it: the range of an earlier look or sector
    // would otherwise stay, while an empty one lets findImage() fall back on rangeName.
    auto setRange = [this](const Look& look) {
        if (look.rangeName)
            currentRangeName = *look.rangeName;
        else
            currentRangeName.clear();
    };
    // Without both morph layers a running morph shows the current look alone.
    if (!in.morphing || !morphLayer1 || !morphLayer2) {
        setRange(in.current);
        paintLook(in.current);
    } else {
        // Each look is painted over its own copy of what lies under the
        // view, and the two copies are mixed: painting the second over the
        // half-blended first would let the background through mid-fade, a
        // dip in brightness at every hover.
        CLinearBitmap* surface = targetBitmap;
        const double p = in.morphPosition;
        morphLayer1->copyRect(*surface, clip);
        morphLayer2->copyRect(*surface, clip);
        targetBitmap = morphLayer1;
        setRange(in.current);
        if (1.0 - p > kMinMorphWeight)
            paintLook(in.current);
        targetBitmap = morphLayer2;
        setRange(in.target);
        if (p > kMinMorphWeight)
            paintLook(in.target);
        // The surface takes the current look whole, then the target look at weight p: at p = 0.25
        // the mix is 0.75 to 0.25. Where neither look painted, both layers hold the same
        // background.
        surface->copyRect(*morphLayer1, clip);
        surface->blendRect(*morphLayer2, p, clip);
        targetBitmap = surface;
    }
    // Inverted before the opacity blend, so the highlight fades with the view.
    if (isDebugInvertArea)
        highlightAreaSlot(totalSlotIndex);
    // The condition must match the one that redirected targetBitmap above; this step brings the
    // picture to the real target and ends the redirection.
    if (translucent && opacityLayer) {
        target->blendRect(*opacityLayer, in.opacity, clip);
        targetBitmap = target;
    }
}

int32_t CViewCanvas::addAreaSlot()
{
    CViewAreaSlot* slot = new CViewAreaSlot();
    // Slot 0 must be appended first, as it becomes the parent of the others; the canvas owns them
    // all.
    if (areaSlots.getCount() > 0)
        slot->parent = areaSlots[0];
    areaSlots.append(slot);
    return areaSlots.getCount() - 1;
}

void CViewCanvas::resetAreaSlot(int32_t slot)
{
    // Other indices are ignored silently; with totalSlotIndex at 1, the first one accepted is 2.
    if (slot > totalSlotIndex && slot < areaSlots.getCount())
        areaSlots[slot]->setRect(LayoutRect{0, 0, 0, 0});
}

void CViewCanvas::setAreaSlotAbsRect(int32_t slot, const LayoutRect& rect)
{
    if (slot > totalSlotIndex && slot < areaSlots.getCount())
        areaSlots[slot]->setRect(rect);
}

bool CViewCanvas::slotClip(int32_t slot, CIntRect& clip) const
{
    if (sectorClip.width == 0 || sectorClip.height == 0 || slot < 0 || slot >= areaSlots.getCount())
        return false;
    const CIntRect* entry = areaSlots[slot]->sectorEntry(sectorColumn, sectorRow);
    if (!entry)
        return false;
    const int32_t cl = sectorClip.x, ct = sectorClip.y;
    const int32_t cr = cl + sectorClip.width, cb = ct + sectorClip.height;
    // Clamping both edges keeps the size from going negative. With a sector clip from 10 to 30, an
    // entry from 0 to 15 gives 10 to 15, and one from 40 to 50 gives 30 to 30: an empty clip,
    // still reported as true.
    const int32_t left = std::min(std::max(entry->x, cl), cr);
    const int32_t top = std::min(std::max(entry->y, ct), cb);
    const int32_t right = std::min(std::max(entry->x + entry->width, cl), cr);
    const int32_t bottom = std::min(std::max(entry->y + entry->height, ct), cb);
    clip = CIntRect{left, top, right - left, bottom - top};
    return true;
}

CImage* CViewCanvas::findImage(int32_t index, bool relative) const
{
    if (!imageSet)
        return nullptr;
    int64_t offset = 0;
    if (relative) {
        // The look's range name wins over the view's own.
        const CString& name = currentRangeName.isEmpty() ? rangeName : currentRangeName;
        auto range = imageSet->ranges.find(name);
        if (range) {
            offset = range.value().first;
        } else if (!name.isEmpty()) {
            CString line("Range not found <");
            line.append(name.narrowedCopy());
            line.appendText(">");
            logLine(line);
        }
    }
    // Added in 64 bits so that the sum cannot overflow before the range check; index 2 in a range
    // starting at 10 is image 12.
    const int64_t i = int64_t(index) + offset;
    if (i < 0 || i >= imageSet->getImageCount())
        return nullptr;
    CImage* image = imageSet->getImage(int32_t(i));
    // An image without layers counts as none, which lets the callers read layers[0] unchecked.
    return image && image->layers.getCount() > 0 ? image : nullptr;
}

const CColor* CViewCanvas::disabledColor(bool text) const
{
    if (!drawData)
        return nullptr;
    // The colour pointers are read after update(), here as in imageLayerColor().
    drawData->update();
    return text ? drawData->disabledTextColor : drawData->disabledColor;
}

const CColor* CViewCanvas::imageLayerColor(const CImageLayer& layer) const
{
    if (isDrawnDisabled)
        return disabledColor(false);
    if (!drawData)
        return nullptr;
    drawData->update();
    // The colours lie state by state, one per slot name: with 3 names, slot 1 in state 2 is entry
    // 1 + 2 * 3 = 7.
    const int64_t k = int64_t(layer.colorSlot) + int64_t(drawData->state) * drawData->slotNames.getCount();
    if (k >= 0 && k < drawData->slotColors.getCount())
        return drawData->slotColors[int(k)];
    logIndex("WRONG SLOT INDEX %i", layer.colorSlot);
    return drawData->palette ? drawData->palette->getFallback() : nullptr;
}

void CViewCanvas::drawImage(int32_t index, bool relative, int32_t x, int32_t y, int32_t slot, double opacity,
                            bool tileX, bool tileY)
{
    const CImage* image = findImage(index, relative);
    CIntRect clip;
    if (!image || !targetBitmap || !slotClip(slot, clip))
        return;
    const double weight = opacity * paintOpacity;
    if (!tileX && !tileY) {
        // Each layer has its own colour; one without a colour is skipped and the others are still
        // drawn.
        for (const CImageLayer* layer : image->layers)
            if (const CColor* color = imageLayerColor(*layer))
                targetBitmap->drawLayer(*layer, x - sectorOriginX, y - sectorOriginY, clip, *color, weight);
        return;
    }
    // The first layer sets the tile step for all layers; a size of zero would divide by zero
    // below.
    const int32_t w = image->layers[0]->width, h = image->layers[0]->height;
    if (w <= 0 || h <= 0)
        return;
    // The first tile at or before the sector's near edge, and how many tiles
    // reach to its far edge.
    auto span = [](int64_t& pos, int32_t size, int64_t lo, int64_t hi) {
        // Whole tiles before the edge are jumped over: for a sector from 100 to 200 and size 30,
        // position 20 moves to 80, the tile that straddles the edge.
        if (pos < lo)
            pos += size * ((lo - pos) / size);
        const int64_t reached = pos;
        int64_t count = 1;
        if (pos > lo) {
            // A start inside the sector steps back instead, rounded up: position 150 goes back 2
            // tiles to 90. With one more tile after 150 the count is 4, covering 90 to 210.
            const int64_t back = (pos - lo + size - 1) / size;
            pos -= back * size;
            count += back;
        }
        if (reached + size < hi)
            count += (hi - reached - size + size - 1) / size;
        return count;
    };
    int64_t px = x, py = y;
    const int64_t nx = tileX ? span(px, w, sectorOriginX, sectorOriginX + sectorWidth) : 1;
    const int64_t ny = tileY ? span(py, h, sectorOriginY, sectorOriginY + sectorHeight) : 1;
    for (const CImageLayer* layer : image->layers) {
        const CColor* color = imageLayerColor(*layer);
        if (!color)
            continue;
        // A layer covers the whole grid before the next one starts, so later layers lie over all
        // tiles of earlier ones.
        for (int64_t r = 0; r < ny; ++r)
            for (int64_t c = 0; c < nx; ++c)
                targetBitmap->drawLayer(*layer, int32_t(px + c * w - sectorOriginX),
                                        int32_t(py + r * h - sectorOriginY), clip, *color, weight);
    }
}

void CViewCanvas::drawLayer(const CImageLayer* layer, int32_t x, int32_t y, int32_t slot, const CColor* color,
                            double opacity, bool text)
{
    CIntRect clip;
    if (!layer || !targetBitmap || !slotClip(slot, clip))
        return;
    // The disabled colour replaces the caller's, even a null one; if there is none, nothing is
    // drawn.
    if (isDrawnDisabled)
        color = disabledColor(text);
    if (color)
        targetBitmap->drawLayer(*layer, x - sectorOriginX, y - sectorOriginY, clip, *color, opacity * paintOpacity);
}

void CViewCanvas::fillAreaSlot(int32_t slot, const CColor* color, int32_t level)
{
    CIntRect clip;
    if (!targetBitmap || !slotClip(slot, clip))
        return;
    if (isDrawnDisabled)
        color = disabledColor(false);
    // Fills the whole visible part of the slot, so no coordinates need shifting.
    if (color)
        targetBitmap->fillRect(clip, *color, level, paintOpacity);
}

void CViewCanvas::highlightAreaSlot(int32_t slot)
{
    CIntRect clip;
    if (targetBitmap && slotClip(slot, clip))
        targetBitmap->xorRect(clip, 0xFF, 0xFF, 0xFF, 0x40);
}

namespace {

// Cuts a column-ordered run to the columns from visibleLeft to visibleRight;
// false when nothing is left.
bool cutColumns(const CPointD*& points, int32_t& count, int64_t visibleLeft, int64_t visibleRight)
{
    // Reads the first point, so count must be above 0; the column of every other point follows
    // from its position in the run.
    const double first = std::floor(points[0].x);
    // Written as a negation so that a NaN coordinate is rejected too.
    if (!(first < double(visibleRight)))
        return false;
    // The lower bound keeps the cast within int64_t; a run starting that far left is skipped whole
    // anyway.
    const int64_t x0 = int64_t(std::max(first, double(visibleLeft) - double(count) - 1.0));
    int64_t skipped = 0;
    if (x0 < visibleLeft) {
        skipped = visibleLeft - x0;
        if (skipped >= count)
            return false;
    }
    points += skipped;
    // visibleRight is exclusive: 100 points from column 5, cut to 20 and 50, lose the first 15 and
    // keep 30, columns 20 to 49. Only the caller's pointer and count change, not the points.
    count = int32_t(std::min<int64_t>(count - skipped, visibleRight - (x0 + skipped)));
    return count > 0;
}

}  // namespace

void CViewCanvas::drawPolyline(const CPointD* points, int32_t count, double opacity, const CColor* color,
                               int32_t level, bool columnOrdered)
{
    CIntRect clip;
    if (!brush || !points || count <= 0 || !color || !targetBitmap || !slotClip(totalSlotIndex, clip))
        return;
    if (columnOrdered) {
        // Points outside the clip still count when the brush reaches in, so the cut is widened by
        // half its width, rounded up, and a margin. The clip is sector-local and the points are
        // not, hence the added origin.
        const int64_t m = int64_t(std::ceil(0.5 * brush->width));
        const int64_t left = int64_t(clip.x) + sectorOriginX - (m + 1);
        const int64_t right = int64_t(clip.x) + clip.width + sectorOriginX + m + 2;
        if (!cutColumns(points, count, left, right))
            return;
    }
    targetBitmap->drawPolyline(points, count, -sectorOriginX, -sectorOriginY, *brush, clip, *color, level,
                               opacity * paintOpacity);
}

void CViewCanvas::drawHairlines(const CPointD* points, int32_t count, const CColor* color, int32_t level,
                                double opacity, bool columnOrdered)
{
    CIntRect clip;
    if (!points || count <= 0 || !color || !targetBitmap || !slotClip(totalSlotIndex, clip))
        return;
    if (columnOrdered) {
        // One point left of the clip keeps the segment that enters it: the
        // sector's first column is drawn as the whole run draws it.
        const int64_t left = int64_t(clip.x) + sectorOriginX - 1;
        // The bound is exclusive, so the first point right of the clip stays and the segment
        // leaving the sector is drawn.
        const int64_t right = int64_t(clip.x) + clip.width + sectorOriginX + 1;
        if (!cutColumns(points, count, left, right))
            return;
    }
    targetBitmap->drawHairlines(points, count, -sectorOriginX, -sectorOriginY, clip, *color, level,
                                opacity * paintOpacity);
}

void CViewCanvas::drawPlot(double x, double y, double width, double height, CPlotHistory& plot,
                           const CColor* color, int32_t level, const CColor* gridColor, int32_t gridLevel,
                           bool columns, double now)
{
    CIntRect clip;
    // A brush is required here as for polylines; gridColor is passed on unchecked.
    if (!brush || !color || !targetBitmap || !slotClip(totalSlotIndex, clip))
        return;
    targetBitmap->drawPlot(x, y, width, height, plot, -sectorOriginX, -sectorOriginY, clip, *color, level,
                           paintOpacity, gridColor, gridLevel, columns, now, brush);
}

void CViewCanvas::getImageSize(int32_t index, bool relative, double& width, double& height) const
{
    const CImage* image = findImage(index, relative);
    width = image ? image->layers[0]->width : 0.0;
    height = image ? image->layers[0]->height : 0.0;
}

void CViewCanvas::getImageLayer(int32_t index, bool relative, const CColor*& color, int32_t& level) const
{
    // Set before the lookup, so the caller gets defined values on an early return.
    color = nullptr;
    level = 0;
    const CImage* image = findImage(index, relative);
    if (!image)
        return;
    const CImageLayer* layer = image->layers[0];
    level = layer->fillLevel;
    // Goes by the colour slot alone; the disabled colour plays no part, unlike in drawImage().
    if (drawData)
        color = drawData->getColor(layer->colorSlot);
}

void CViewCanvas::getAlignedImageCoords(int32_t index, bool relative, int32_t alignH, int32_t alignV,
                                        int32_t slot, int32_t& x, int32_t& y) const
{
    // Only logged: slot 0 is then aligned like any other.
    if (slot == 0)
        logLine("getAlignedImageCoords CLIP 0");
    const CImage* image = findImage(index, relative);
    if (!image || slot < 0 || slot >= areaSlots.getCount())
        return;
    // The requested rectangle does not depend on the sector, so the image keeps its place in all
    // of them.
    const LayoutRect& r = areaSlots[slot]->requested;
    const double lw = image->layers[0]->width, lh = image->layers[0]->height;
    // For position 10, size 100 and a layer of 30: centre 45, far edge 80, near edge 10. A larger
    // layer overhangs both sides equally when centred.
    auto align = [](double pos, double size, double layerSize, int32_t alignment) {
        return alignment == 0 ? pos + (size - layerSize) * 0.5 : alignment == 1 ? pos + size - layerSize : pos;
    };
    x = roundToInt(align(r.x, r.width, lw, alignH));
    y = roundToInt(align(r.y, r.height, lh, alignV));
}

const CBrush* CViewCanvas::chooseBrush(const CBrushSet* set)
{
    const CBrush* best = nullptr;
    if (!set)
        return best;
    double bestDistance = 99999.0;
    for (const CBrush* candidate : set->brushes) {
        const double d = std::fabs(candidate->width - 1.0);
        // Strictly less keeps the first of equals: widths 3.0, 1.5 and 0.5 give the 1.5 brush.
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

}  // namespace zem
