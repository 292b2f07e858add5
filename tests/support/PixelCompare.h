#pragma once
// Decoded images compared pixel by pixel: the one place where two images
// (or a rectangle of them) are held against each other within a per-channel
// tolerance, with how many pixels differ and where, and an image that shows
// the differing pixels. Pure functions on PngImage; no files.

#include "PngReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zemtest {

// The editor draws every pixel itself, so its images are stable: the
// tolerance only absorbs rounding.
constexpr int kTolerance = 4;  // per colour channel

// A rectangle of an image.
struct Rect {
    int x, y, width, height;
};

// The largest difference of one colour channel between two 0xRRGGBB pixels.
inline int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// What differs between two images inside a rectangle.
struct PixelDifference {
    bool sameSize = true;
    int width = 0, height = 0;                // the first image's size
    int otherWidth = 0, otherHeight = 0;      // the second's
    int count = 0;                            // pixels beyond the tolerance (all of the area when sizes differ)
    Rect box{0, 0, 0, 0};                     // the smallest rectangle holding them
    int firstX = 0, firstY = 0;               // the first of them in reading order
    uint32_t first = 0, otherFirst = 0;       // its colour in each image

    bool none() const { return count == 0; }

    // "" when none differ, else the count, the box and the first pixel.
    std::string text() const
    {
        char line[200];
        if (!sameSize) {
            std::snprintf(line, sizeof line, "size %d x %d, not %d x %d", width, height, otherWidth, otherHeight);
            return line;
        }
        if (count == 0)
            return "";
        std::snprintf(line, sizeof line,
                      "%d %s inside the %d x %d box at (%d, %d); the first, (%d, %d), is %06x, not %06x", count,
                      count == 1 ? "pixel differs" : "pixels differ", box.width, box.height, box.x, box.y, firstX,
                      firstY, unsigned(first), unsigned(otherFirst));
        return line;
    }
};

// The rectangle of an image clipped to it.
inline Rect clipped(const Rect& r, int width, int height)
{
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, width), y1 = std::min(r.y + r.height, height);
    return x1 <= x0 || y1 <= y0 ? Rect{x0, y0, 0, 0} : Rect{x0, y0, x1 - x0, y1 - y0};
}

inline Rect wholeOf(const PngImage& image)
{
    return {0, 0, image.width, image.height};
}

// The pixels inside `area` (clipped to the images) whose colour differs in
// some channel by more than `tolerance`. Images of different sizes differ
// in every pixel of the area.
inline PixelDifference compareImages(const PngImage& a, const PngImage& b, const Rect& area,
                                     int tolerance = kTolerance)
{
    PixelDifference d;
    d.width = a.width;
    d.height = a.height;
    d.otherWidth = b.width;
    d.otherHeight = b.height;
    if (a.width != b.width || a.height != b.height) {
        d.sameSize = false;
        d.count = std::max(area.width, 0) * std::max(area.height, 0);
        d.box = area;
        return d;
    }
    const Rect r = clipped(area, a.width, a.height);
    int x0 = r.x + r.width, y0 = r.y + r.height, x1 = -1, y1 = -1;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            if (channelDistance(p, q) <= tolerance)
                continue;
            if (d.count++ == 0) {
                d.firstX = x;
                d.firstY = y;
                d.first = p;
                d.otherFirst = q;
            }
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    if (d.count)
        d.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return d;
}

inline PixelDifference compareImages(const PngImage& a, const PngImage& b, int tolerance = kTolerance)
{
    return compareImages(a, b, wholeOf(a), tolerance);
}

// The differing pixels of two images of one size shown on the first, faded
// to a third of its brightness: pure red inside `area`, where they differ.
constexpr uint32_t kDiffMark = 0xFF0000;

inline PngImage diffImage(const PngImage& a, const PngImage& b, const Rect& area, int tolerance = kTolerance)
{
    PngImage out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.resize(a.pixels.size());
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const uint32_t p = a.pixels[i];
        out.pixels[i] = ((p >> 16 & 0xFF) / 3) << 16 | ((p >> 8 & 0xFF) / 3) << 8 | (p & 0xFF) / 3;
    }
    if (a.width != b.width || a.height != b.height)
        return out;
    const Rect r = clipped(area, a.width, a.height);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (channelDistance(a.at(x, y), b.at(x, y)) > tolerance)
                out.pixels[size_t(y) * size_t(a.width) + size_t(x)] = kDiffMark;
    return out;
}

// The rectangle of an image (clipped to it).
inline PngImage crop(const PngImage& image, const Rect& area)
{
    PngImage part;
    const Rect r = clipped(area, image.width, image.height);
    if (r.width == 0 || r.height == 0)
        return part;
    part.width = r.width;
    part.height = r.height;
    for (int row = r.y; row < r.y + r.height; ++row)
        for (int column = r.x; column < r.x + r.width; ++column)
            part.pixels.push_back(image.at(column, row));
    return part;
}

}  // namespace zemtest
