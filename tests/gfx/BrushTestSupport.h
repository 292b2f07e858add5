#pragma once
// Brushes for the tests: disc coverage masks computed here by plain
// supersampling, and brush-set records built from them.

#include "UI/Resources/CBrush.h"

#include "GfxTestSupport.h"

#include <cmath>

namespace zemtest {

// The 16 x 16 masks of a disc of diameter width x scale, side
// ceil(width x scale + 2), centre width x scale / 2 + 0.5.
inline void discMasks(double width, double scale, zem::CBrushVariant& v)
{
    const int bits = 4, n = 1 << bits;
    const double d = width * scale, r = d / 2;
    v.size = int32_t(std::ceil(d + 2));
    v.centre = d / 2 + 0.5;
    const int s = v.size;
    v.masks.allocate(s * s * n * n);
    uint8_t* out = v.masks.getData();
    for (int fy = 0; fy < n; ++fy)
        for (int fx = 0; fx < n; ++fx)
            for (int y = 0; y < s; ++y)
                for (int x = 0; x < s; ++x) {
                    int inside = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            const double px = x + (sx + 0.5) / 4 - v.centre - double(fx) / n;
                            const double py = y + (sy + 0.5) / 4 - v.centre - double(fy) / n;
                            inside += px * px + py * py <= r * r;
                        }
                    *out++ = uint8_t(inside * 255 / 16);
                }
}

// A brush with the three standard variants in its variants map.
inline void fillVariants(zem::CBrush& brush, double width)
{
    brush.width = width;
    brush.subPixelBits = 4;
    for (double scale : {0.8, 1.0, 1.25})
        discMasks(width, scale, brush.variants.findOrInsert(scale));
}

// A brush ready to draw: the 1.0 variant kept.
inline void keptBrush(zem::CBrush& brush, double width)
{
    zem::CBrushVariant v;
    discMasks(width, 1.0, v);
    brush.width = width;
    brush.subPixelBits = 4;
    brush.size = v.size;
    brush.centre = v.centre;
    brush.ownMasks.allocate(v.masks.getSize());
    memcpy(brush.ownMasks.getData(), v.masks.getData(), size_t(v.masks.getSize()));
}

}  // namespace zemtest
