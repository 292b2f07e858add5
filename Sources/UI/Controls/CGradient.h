#pragma once
// The gradient overlay ("ui:overlay-gradient"): a picture whose image is
// made at run time, one layer 32 pixels wide and as tall as the view (at
// most 512 rows), full level, its opacity rising linearly from nothing at
// the top row to full at the middle row and falling back towards the
// bottom. The layer is tinted with the view's colour like any image; the
// picture's tiling repeats the strip across the view.
//
// The generated set replaces the view's image set ("image-set" has no
// effect here). It is rebuilt at an area update only when the view's
// rounded height moved by 2 pixels or more; the bitmap lives only during
// the rebuild.
//
// User-interface thread only. Owns its image set (with its image and layer).

#include "UI/Controls/CPicture.h"

#include <cstdint>

namespace zem {

class CImageLayer;
class CImageSet;

class CGradient : public CPicture {
public:
    static constexpr int32_t kWidth = 32;
    static constexpr int32_t kMaxHeight = 512;

    CGradient() = default;
    // Deletes the generated set.
    ~CGradient() override;

    // The picture's init, then an empty one-layer set as the view's set.
    [[nodiscard]] CErrorList* init() override;
    // Keeps the generated set.
    [[nodiscard]] CErrorList* attrImageSet() override;
    // The picture's handling, then a rebuild when the height moved.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;

    // The alpha of each of h rows (h from 1 to kMaxHeight): 0 at the top,
    // 255 at row ceil(h / 2), falling back by the same steps below.
    static void rowAlphas(int32_t h, uint8_t* alphas);
    // The pixel height the gradient is built for: rounded half away from
    // zero, within 0 .. kMaxHeight (a negative or not-a-number height is 0).
    static int32_t builtHeightFor(double height);

    int32_t getBuiltHeight() const { return builtHeight; }
    CImageLayer* getGradientLayer() const { return gradientLayer; }
    CImageSet* getGradientImageSet() const { return gradientImageSet; }

protected:
    // Encodes a gradient of h rows into the layer; h 0 empties it.
    [[nodiscard]] CErrorList* rebuild(int32_t h);

    // Fields, in this order.
    CImageLayer* gradientLayer = nullptr;     // owned by the set's image
    CImageSet* gradientImageSet = nullptr;    // owned
    int32_t builtHeight = 0;
};

}  // namespace zem
