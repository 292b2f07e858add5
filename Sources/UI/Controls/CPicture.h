#pragma once
// The picture ("ui:picture"): shows image 0 of the view's image-set range,
// aligned inside its area (left, centre or right; top, centre or bottom),
// optionally inside the area shrunk by four insets ("crop"), and optionally
// repeated along x, y or both (tiling) from the aligned position. Its
// compact size is its image's size, so a "compact" picture takes the room
// of its image. The base of the gradient overlay.
//
// Its own attributes ("pic-alignment-h", "pic-alignment-v", "crop",
// "is-tiling-x", "is-tiling-y") are read once, in init. The image position
// is recomputed at every area update; painting draws from it.
//
// User-interface thread only, like every view. Owns nothing beyond CView.

#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CPicture : public CView {
public:
    CPicture() = default;
    ~CPicture() override = default;

    // CView's init, then the five attributes; a cropped picture gets an area
    // slot of its own to draw in.
    [[nodiscard]] CErrorList* init() override;
    // Image 0 of the range at the image position, tiled as asked.
    void paint() override;
    // CView's handling, then the cropped slot and the image position.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    // Publishes the image's size in layout units.
    [[nodiscard]] CErrorList* updateCompactSize() override;

    // "center" 0, "right" (or "bottom") 1, any other text -1; exact and
    // case-sensitive.
    static int32_t alignmentOf(const CString& text, const char* farEdge);

    struct Position {
        int32_t x;
        int32_t y;
    };
    int32_t getAlignH() const { return picAlignH; }
    int32_t getAlignV() const { return picAlignV; }
    const Position& getImagePos() const { return imagePos; }
    bool getIsCropped() const { return isCropped; }
    bool getIsTilingX() const { return isTilingX; }
    bool getIsTilingY() const { return isTilingY; }
    int32_t getDrawSlot() const { return drawSlot; }
    double getCropLeft() const { return cropLeft; }
    double getCropTop() const { return cropTop; }
    double getCropRight() const { return cropRight; }
    double getCropBottom() const { return cropBottom; }

protected:
    // Fields, in this order.
    int32_t picAlignH = 0;
    int32_t picAlignV = 0;
    Position imagePos = {0, 0};  // window pixels
    double cropBottom = 0.0;     // insets in pixels at the interface scale
    double cropLeft = 0.0;
    double cropRight = 0.0;
    double cropTop = 0.0;
    bool isCropped = false;
    bool isTilingX = false;
    bool isTilingY = false;
    int32_t drawSlot = 0;
};

}  // namespace zem
