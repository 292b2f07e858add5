// Raster primitives against the plain memory operations on the same bytes:
// fill, blend and copy of a 1000 x 600 bitmap next to memset and memcpy,
// 1000 glyphs, a 200-point anti-aliased polyline, and a knob-sized run-length
// layer, each in ns per pixel; then a full 1000 x 600 repaint made of layers.
// Targets: opaque fills and copies within 1.5x of memset / memcpy, the full
// repaint of layers within 5 ms. --smoke: a tiny run that checks the results
// against the drawing rules and exits non-zero when one is wrong.

#include "Core/CErrorList.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLinearBitmap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace zem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1000, kHeight = 600;

// The fastest of `rounds` runs, in seconds.
double best(int rounds, const std::function<void()>& work)
{
    double fastest = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return fastest;
}

CColor rampColor()
{
    CColor c;
    c.buildRamp(200, 140, 60, 0.5, 1.0, 0.0);
    return c;
}

// A w x h picture of a ring with soft edges: 32-bit, grey levels.
std::vector<uint8_t> ring(int w, int h, double thickness)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0 - thickness;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r);
            const double a = std::clamp(thickness - d, 0.0, 1.0);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = uint8_t(40 + (x * 200) / w);
            p[3] = uint8_t(a * 255);
        }
    return px;
}

bool encodeLayer(CImageLayer& layer, int w, int h, double thickness, int bpp)
{
    const std::vector<uint8_t> px = ring(w, h, thickness);
    CErrorList* err = layer.encodePixels(1.0, 0, px.data(), w, h, 32, 0, 0, 0, 0, w + 1.0, bpp, false);
    delete err;
    layer.updateFillLevel();
    return err == nullptr;
}

void discBrush(CBrush& brush, double width)
{
    const double centre = width / 2 + 0.5, r = width / 2;
    brush.width = width;
    brush.subPixelBits = 4;
    brush.size = int32_t(std::ceil(width + 2));
    brush.centre = centre;
    const int s = brush.size;
    brush.ownMasks.allocate(s * s * 256);
    uint8_t* m = brush.ownMasks.getData();
    for (int fy = 0; fy < 16; ++fy)
        for (int fx = 0; fx < 16; ++fx)
            for (int y = 0; y < s; ++y)
                for (int x = 0; x < s; ++x) {
                    int inside = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            const double px = x + (sx + 0.5) / 4 - centre - fx / 16.0;
                            const double py = y + (sy + 0.5) / 4 - centre - fy / 16.0;
                            inside += px * px + py * py <= r * r;
                        }
                    *m++ = uint8_t(inside * 255 / 16);
                }
}

std::vector<CPointD> wave(int count)
{
    std::vector<CPointD> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back({5.0 + i * 990.0 / (count - 1), 300.0 + 250.0 * std::sin(i * 0.21)});
    return pts;
}

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("WRONG: %s\n", what);
        ++failures;
    }
}

// The smoke run: each measured primitive once on a small bitmap, checked.
int smoke()
{
    const CColor c = rampColor();
    CLinearBitmap a, b;
    delete a.resize(64, 48);
    delete b.resize(64, 48);
    memset(a.getPixels(), 7, size_t(a.getStride()) * 48);
    a.fillRect(a.bounds(), c, 200, 1.0);
    check(a.pixelAt(63, 47)[0] == c.blue[200] && a.pixelAt(0, 0)[2] == c.red[200] && a.pixelAt(5, 5)[3] == 7,
          "opaque fill");
    a.fillRect(a.bounds(), c, 10, 0.5);
    const int half = (c.red[200] * 256 + 128 * (c.red[10] - c.red[200])) >> 8;
    check(a.pixelAt(9, 9)[2] == half, "translucent fill");
    memset(b.getPixels(), 0, size_t(b.getStride()) * 48);
    b.blendBitmap(a, 1.0);
    check(memcmp(a.getPixels(), b.getPixels(), size_t(a.getStride()) * 48) == 0, "blend at opacity 1");
    b.copyFrom(a);
    check(memcmp(a.getPixels(), b.getPixels(), size_t(a.getStride()) * 48) == 0, "copy");

    CImageLayer glyph;
    check(encodeLayer(glyph, 9, 13, 1.5, 1), "glyph encoding");
    memset(b.getPixels(), 0, size_t(b.getStride()) * 48);
    b.drawLayer(glyph, 3, 3, b.bounds(), c, 1.0);
    // The ring's left edge at mid-height is fully covered: level 255.
    check(b.pixelAt(3 + 1, 3 + 6)[2] == c.red[255], "glyph pixel");
    check(b.pixelAt(3 + 4, 3 + 6)[2] == 0, "glyph hole");

    CBrush brush;
    discBrush(brush, 2.96);
    const CPointD line[2] = {{4.0, 20.5}, {60.0, 20.5}};
    memset(b.getPixels(), 0, size_t(b.getStride()) * 48);
    b.drawPolyline(line, 2, 0, 0, brush, b.bounds(), c, 255, 1.0);
    check(b.pixelAt(30, 20)[2] == (255 * c.red[255]) >> 8, "polyline centre");
    check(b.pixelAt(30, 10)[2] == 0, "polyline outside");
    std::printf(failures ? "gfx smoke run: %d wrong\n" : "gfx smoke run: results correct\n", failures);
    return failures ? 1 : 0;
}

// One figure: ns per pixel and the time against the plain memory operation
// on the same bytes; a limit above 0 gives a verdict.
void row(const char* name, double seconds, double pixels, const char* plain, double plainSeconds, double limit)
{
    const double ratio = seconds / plainSeconds;
    std::printf("%-38s %8.3f ns/px  %7.2fx %s", name, seconds * 1e9 / pixels, ratio, plain);
    if (limit > 0)
        std::printf("  %s (limit %.1fx)", ratio <= limit ? "PASS" : "FAIL", limit);
    std::printf("\n");
}

// memcpy of the bytes of that many pixels, the fastest of `rounds`.
double memcpyPixels(double pixels, int rounds)
{
    const size_t bytes = size_t(pixels) * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    return best(rounds, [&] { memcpy(to.data(), from.data(), bytes); });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        return smoke();

    const CColor c = rampColor();
    CLinearBitmap target, source;
    delete target.resize(kWidth, kHeight);
    delete source.resize(kWidth, kHeight);
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    const double pixels = double(kWidth) * kHeight;
    std::vector<uint8_t> raw(bytes), rawSource(bytes, 3);
    memset(source.getPixels(), 90, bytes);
    const int rounds = 40;

    std::printf("1000 x 600 bitmap, fastest of %d runs\n", rounds);
    const double tMemset = best(rounds, [&] { memset(raw.data(), 0x5A, bytes); });
    const double tMemcpy = best(rounds, [&] { memcpy(raw.data(), rawSource.data(), bytes); });
    std::printf("%-38s %8.3f ns/px\n", "memset", tMemset * 1e9 / pixels);
    std::printf("%-38s %8.3f ns/px\n", "memcpy", tMemcpy * 1e9 / pixels);
    row("fillRect opaque", best(rounds, [&] { target.fillRect(target.bounds(), c, 128, 1.0); }), pixels, "memset",
        tMemset, 1.5);
    row("copyFrom", best(rounds, [&] { target.copyFrom(source); }), pixels, "memcpy", tMemcpy, 1.5);
    row("copyRect (whole bitmap)", best(rounds, [&] { target.copyRect(source, target.bounds()); }), pixels, "memcpy",
        tMemcpy, 1.5);
    row("fillRect translucent", best(rounds, [&] { target.fillRect(target.bounds(), c, 128, 0.5); }), pixels,
        "memset", tMemset, 0);
    row("blendRect", best(rounds, [&] { target.blendRect(source, 0.3, target.bounds()); }), pixels, "memcpy",
        tMemcpy, 0);

    // 1000 glyphs of 9 x 13 pixels, 10 per row over the bitmap.
    CImageLayer glyph;
    encodeLayer(glyph, 9, 13, 1.5, 1);
    const double tGlyphs = best(rounds, [&] {
        for (int i = 0; i < 1000; ++i)
            target.drawLayer(glyph, (i % 100) * 10, (i / 100) * 50, target.bounds(), c, 1.0);
    });
    row("1000 glyphs (9 x 13)", tGlyphs, 1000.0 * 9 * 13, "memcpy", memcpyPixels(1000.0 * 9 * 13, rounds), 0);

    // A 200-point polyline with the 2.96-pixel brush.
    CBrush brush;
    discBrush(brush, 2.96);
    const std::vector<CPointD> pts = wave(200);
    const double tLine = best(rounds, [&] {
        target.drawPolyline(pts.data(), int32_t(pts.size()), 0, 0, brush, target.bounds(), c, 220, 0.8);
    });
    row("200-point polyline (per bitmap px)", tLine, pixels, "memcpy", tMemcpy, 0);

    // A knob-sized layer (64 x 64, bpp 2, soft edges), drawn opaque and at 0.5.
    CImageLayer knob;
    encodeLayer(knob, 64, 64, 6.0, 2);
    for (double opacity : {1.0, 0.5}) {
        const double t = best(rounds, [&] {
            for (int i = 0; i < 100; ++i)
                target.drawLayer(knob, (i % 15) * 64, (i / 15) * 64, target.bounds(), c, opacity);
        });
        row(opacity == 1.0 ? "knob layer 64 x 64, x100" : "knob layer 64 x 64, x100, opacity 0.5", t,
            100.0 * 64 * 64, "memcpy", memcpyPixels(100.0 * 64 * 64, rounds), 0);
    }

    // A full repaint: an opaque background layer over the whole bitmap and
    // knob layers tiled across it.
    std::vector<uint8_t> panelPx(bytes);
    for (size_t i = 0; i < bytes; i += 4) {
        panelPx[i] = panelPx[i + 1] = panelPx[i + 2] = uint8_t(60 + (i / 4000) % 100);
        panelPx[i + 3] = 255;
    }
    CImageLayer panel;
    delete panel.encodePixels(1.0, 0, panelPx.data(), kWidth, kHeight, 32, 0, 0, 0, 0, 0, 2, false);
    const double tRepaint = best(rounds, [&] {
        target.drawLayer(panel, 0, 0, target.bounds(), c, 1.0);
        for (int y = 0; y + 64 <= kHeight; y += 64)
            for (int x = 0; x + 64 <= kWidth; x += 64)
                target.drawLayer(knob, x, y, target.bounds(), c, 1.0);
    });
    std::printf("%-38s %8.3f ms     %s (limit 5 ms)\n", "full repaint of layers", tRepaint * 1e3,
                tRepaint <= 0.005 ? "PASS" : "FAIL");
    return 0;
}
