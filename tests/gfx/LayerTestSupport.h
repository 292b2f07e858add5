#pragma once
// Image layers for the tests: random source pictures and the drawing rule
// applied pixel by pixel to the source (not to the encoded block).

#include "UI/Resources/CImageLayer.h"

#include "GfxTestSupport.h"

#include <cmath>
#include <random>

namespace zemtest {

// A w x h picture of 32-bit pixels whose alpha bytes hit the type thresholds.
inline Bytes randomPicture(int w, int h, std::mt19937& rng, bool grey = false)
{
    static const uint8_t alphas[] = {0, 3, 4, 100, 248, 249, 255, 255, 0, 0};
    Bytes px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = uint8_t(rng());
        px[i + 1] = grey ? px[i] : uint8_t(rng());
        px[i + 2] = grey ? px[i] : uint8_t(rng());
        // Runs: repeat the previous alpha most of the time.
        px[i + 3] = i >= 4 && rng() % 4 ? px[i - 1] : alphas[rng() % 10];
    }
    return px;
}

// Draws the source picture at (left, top) as the layer decoder must.
inline void referenceDraw(zem::CLinearBitmap& b, const Bytes& px, int w, int h, int bpp, int left, int top,
                          const zem::CIntRect& clip, const zem::CColor& color, double opacity)
{
    double weight = std::floor(color.opacity * opacity * 32768.0);
    const uint32_t t = weight >= 32768 ? 32768 : (weight > 0 ? uint32_t(weight) : 0);
    const bool opaque = t >= 32640;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = left + x, by = top + y;
            if (bx < clip.x || bx >= clip.x + clip.width || by < clip.y || by >= clip.y + clip.height)
                continue;
            const uint8_t* s = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const uint8_t a = s[3];
            const int type = a <= 3 ? 0 : (a <= 248 ? 1 : 2);
            if (type == 0)
                continue;
            const int level = bpp == 1 ? 255 : s[0];
            const uint32_t c[3] = {bpp == 4 ? s[0] : color.blue[level], bpp == 4 ? s[1] : color.green[level],
                                   bpp == 4 ? s[2] : color.red[level]};
            uint8_t* d = b.pixelAt(bx, by);
            for (int k = 0; k < 3; ++k) {
                const int64_t dv = d[k], cv = c[k];
                if (type == 1)
                    d[k] = uint8_t(opaque ? (dv * 256 + (cv - dv) * a) >> 8
                                          : (dv * 8388608 + (cv - dv) * int64_t(a) * t) >> 23);
                else
                    d[k] = uint8_t(opaque ? cv : (dv * 32768 + (cv - dv) * t) >> 15);
            }
        }
}

}  // namespace zemtest
