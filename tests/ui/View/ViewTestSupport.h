#pragma once
// Drawing fixtures of the view tests: flat palettes, solid and marked image
// layers, brushes by width, bitmaps filled with a pattern, and the bitmaps'
// blend rule as a reference.

#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPalette.h"

#include "ByteRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zemtest {

// A palette whose colour i of the list is flat (every shade) blue = green =
// red = value.
inline void loadFlatPalette(zem::CPalette& palette, const std::vector<std::pair<std::string, uint8_t>>& colours)
{
    Bytes b;
    putInt(b, 1);
    putInt(b, int32_t(colours.size()));
    for (const auto& c : colours) {
        putString(b, c.first);
        putDouble(b, 1.0);
        b.insert(b.end(), 768, c.second);
    }
    putInt(b, 0);
    zem::CMemoryReader reader(b.data(), int32_t(b.size()));
    ASSERT_EQ(takeChain(palette.read(reader)), "");
}

// A layer of w x h pixels (one byte per pixel, colour slot `slot`) whose
// pixels are opaque where covered(x, y) is true and transparent elsewhere.
template <typename F>
zem::CImageLayer* makeLayer(int32_t w, int32_t h, int32_t slot, F covered)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (covered(x, y))
                for (int k = 0; k < 4; ++k)
                    px[(size_t(y) * size_t(w) + size_t(x)) * 4 + k] = 255;
    auto* layer = new zem::CImageLayer();
    EXPECT_EQ(takeChain(layer->encodePixels(1.0, slot, px.data(), w, h, 32, 0, 0, 0, 0, 0.0, 1, false)), "");
    layer->updateFillLevel();
    return layer;
}

inline zem::CImageLayer* solidLayer(int32_t w, int32_t h, int32_t slot = 0)
{
    return makeLayer(w, h, slot, [](int32_t, int32_t) { return true; });
}

// Appends an image of the given layers to the set.
inline void addImage(zem::CImageSet& set, std::vector<zem::CImageLayer*> layers)
{
    auto* image = new zem::CImage();
    for (zem::CImageLayer* layer : layers)
        image->layers.append(layer);
    set.images.append(image);
}

// A brush set with brushes of these widths (no masks: enough for choosing).
inline void addBrushes(zem::CBrushSet& set, const std::vector<double>& widths)
{
    for (double w : widths) {
        auto* brush = new zem::CBrush();
        brush->width = w;
        set.brushes.append(brush);
    }
}

// A w x h bitmap whose every byte is a function of its position.
inline void fillPattern(zem::CLinearBitmap& b, int32_t w, int32_t h)
{
    ASSERT_EQ(takeChain(b.resize(w, h)), "");
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
                b.pixelAt(x, y)[k] = uint8_t(x * 7 + y * 13 + k * 61);
}

inline std::vector<uint8_t> pixelsOf(const zem::CLinearBitmap& b)
{
    return std::vector<uint8_t>(b.getPixels(), b.getPixels() + size_t(b.getStride()) * size_t(b.getHeight()));
}

// One byte of a blend by weight (the bitmaps' rule).
inline uint8_t blendByte(uint8_t dst, uint8_t src, double weight)
{
    const int64_t k = int64_t(std::floor(weight * 65536.0 + 0.5));
    return uint8_t((int64_t(dst) * 65536 + (int64_t(src) - dst) * k + 0x8000) >> 16);
}

}  // namespace zemtest

#include "Core/CMemoryWriteBuffer.h"
#include "UI/Resources/CImageResampler.h"

namespace zemtest {

// A brush of that width ready to draw: generated, written and read back so
// that the variant of the interface scale is kept. The brush's masks point
// into `record`, which must outlive it.
inline void readyBrush(zem::CBrush& brush, double width, Bytes& record)
{
    zem::CImageResampler resampler;
    zem::CBrush made;
    made.generate(resampler, width, 4, 2);
    record = written([&](zem::CMemoryWriteBuffer& b) { return made.write(b); });
    zem::CMemoryReader reader(record.data(), int32_t(record.size()));
    ASSERT_EQ(takeChain(brush.read(reader)), "");
}

}  // namespace zemtest
