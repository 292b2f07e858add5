#pragma once
// What a view draws with, and how: the drawing context of the sector being
// rendered (target bitmap, sector, sector-local clip), the view's area slots,
// its drawing resources (image set, range names, brush, drawing record), and
// the drawing operations a view's paint uses. Kept apart from the object
// tree so that the drawing rules work on a bare bitmap.
//
// render() decides whether and how the view is drawn in one sector: tiny or
// almost transparent views are skipped, translucent ones composite through
// the opacity layer, and a running look morph paints both looks into the two
// morph layers and cross-fades them. Every operation draws only into the part
// of one slot that falls into the current sector and never returns an error:
// problems are logged and drawing goes on.
//
// User-interface thread only. The scratch layers belong to the shared window
// data and are used by one render at a time; the image set, brush and colours
// are borrowed from shared objects that outlive the view. The slots are
// owned and deleted with the canvas; the drawing record is not (the view's
// detach frees it).

#include "Core/CArray.h"
#include "Core/CString.h"
#include "UI/Resources/CIntRect.h"
#include "UI/View/CViewAreaSlot.h"

#include <cstdint>

namespace zem {

class CBrush;
class CBrushSet;
class CColor;
class CImage;
class CImageLayer;
class CImageSet;
class CLinearBitmap;
class CPlotHistory;
class CViewDrawData;

class CViewCanvas {
public:
    static constexpr int32_t kSectorSize = CViewAreaSlot::kSectorSize;

    // A look: the colour state and the range override it draws with.
    struct Look {
        const CString* colorState;
        const CString* rangeName;
    };
    // What render() needs of the view besides the canvas.
    struct RenderInput {
        double areaWidth;
        double areaHeight;
        double opacity;         // effective opacity
        double paintOpacity;    // effective draw opacity
        bool disabled;          // the view or an ancestor is disabled
        int32_t columns;        // columns of the window's sector map
        Look current;
        bool morphing;
        double morphPosition;   // weight of the target look
        Look target;
    };

    CViewCanvas() = default;
    CViewCanvas(const CViewCanvas&) = delete;
    CViewCanvas& operator=(const CViewCanvas&) = delete;
    // Deletes the area slots, last first.
    virtual ~CViewCanvas();

    // Draws the view into `clip` (sector-local) of sector `index` (row x
    // columns + column) of `target`.
    void render(CLinearBitmap* target, int32_t index, const CIntRect& clip, const RenderInput& in);

    // The view's content, drawn with the operations below; nothing here.
    virtual void paint() {}

    // Appends an empty slot; every slot but the first has slot 0 as parent.
    int32_t addAreaSlot();
    // Empties an added slot (index above totalSlotIndex); the clip and total
    // slots are left alone.
    void resetAreaSlot(int32_t slot);
    // Sets an added slot's rectangle in window pixels.
    void setAreaSlotAbsRect(int32_t slot, const LayoutRect& rect);

    // The slot's part of the current sector, inside sectorClip; false when
    // there is nothing to draw.
    bool slotClip(int32_t slot, CIntRect& clip) const;

    // ---- Drawing operations (from paint only) -----------------------------
    void drawImage(int32_t index, bool relative, int32_t x, int32_t y, int32_t slot, double opacity, bool tileX,
                   bool tileY);
    void drawLayer(const CImageLayer* layer, int32_t x, int32_t y, int32_t slot, const CColor* color,
                   double opacity, bool text);
    void fillAreaSlot(int32_t slot, const CColor* color, int32_t level);
    // XORs the slot's part with alpha 0xFF, red 0xFF, green 0xFF, blue 0x40.
    void highlightAreaSlot(int32_t slot);
    // Column-ordered runs hold one point per pixel column from the first
    // point's x; they are cut to the sector's columns first.
    void drawPolyline(const CPointD* points, int32_t count, double opacity, const CColor* color, int32_t level,
                      bool columnOrdered);
    void drawHairlines(const CPointD* points, int32_t count, const CColor* color, int32_t level, double opacity,
                       bool columnOrdered);
    void drawPlot(double x, double y, double width, double height, CPlotHistory& plot, const CColor* color,
                  int32_t level, const CColor* gridColor, int32_t gridLevel, bool columns, double now);

    // ---- Image queries ----------------------------------------------------
    // The image at index (plus the range's first image when relative); null
    // when there is none or it has no layers. A range name the set lacks is
    // logged and counts as offset 0.
    CImage* findImage(int32_t index, bool relative) const;
    // The first layer's size; 0, 0 without an image.
    void getImageSize(int32_t index, bool relative, double& width, double& height) const;
    // The first layer's colour (through the colour slots) and fill level;
    // null and 0 without an image.
    void getImageLayer(int32_t index, bool relative, const CColor*& color, int32_t& level) const;
    // The image aligned in the slot's requested rectangle (0 centre, 1 far
    // edge, else near edge), rounded half away from zero; x and y are left
    // unchanged without an image.
    void getAlignedImageCoords(int32_t index, bool relative, int32_t alignH, int32_t alignV, int32_t slot,
                               int32_t& x, int32_t& y) const;

    // The brush of the set whose radius is nearest 1.0 (the first of equally
    // near ones); null for no set, an empty set or only absurd radii.
    static const CBrush* chooseBrush(const CBrushSet* set);

    // ---- Fields, in this order ----------------------------------------------
    bool isDebugInvertArea = false;
    int32_t totalSlotIndex = 1;
    CBrushSet* brushSet = nullptr;
    CLinearBitmap* targetBitmap = nullptr;
    CArray<CViewAreaSlot*, 8> areaSlots;
    CViewDrawData* drawData = nullptr;
    int32_t sectorColumn = 0;
    int32_t sectorRow = 0;
    int32_t sectorOriginX = 0;
    int32_t sectorOriginY = 0;
    int32_t sectorWidth = 0;
    int32_t sectorHeight = 0;
    CIntRect sectorClip = {0, 0, 0, 0};
    const CBrush* brush = nullptr;
    CImageSet* imageSet = nullptr;
    CString currentRangeName;
    CString rangeName;
    bool isDrawDataShared = false;
    bool isDrawnDisabled = false;
    double paintOpacity = 1.0;  // set by render; multiplies every primitive's opacity
    CLinearBitmap* opacityLayer = nullptr;
    CLinearBitmap* morphLayer1 = nullptr;
    CLinearBitmap* morphLayer2 = nullptr;

private:
    // The colour an image layer is drawn in: "Disabled" for a disabled view,
    // else the layer's image slot in the current state.
    const CColor* imageLayerColor(const CImageLayer& layer) const;
    const CColor* disabledColor(bool text) const;
    void paintLook(const Look& look);
};

}  // namespace zem
