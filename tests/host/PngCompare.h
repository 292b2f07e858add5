#pragma once
// Screenshots of the host tests: reading one back and comparing two within
// a small per-channel tolerance (the editor draws every pixel itself, so its
// images are stable; the tolerance only absorbs rounding).

#include "PngReader.h"
#include "PngFile.h"
#include "WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace hosttest {

constexpr int kTolerance = 4;  // per colour channel

inline std::string loadPng(const std::string& path, zemtest::PngImage& image)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zem::host::readFileBytes(path, bytes, error))
        return error;
    return zemtest::readPng(bytes, image);
}

// "" when the two images have one size and every channel of every pixel is
// within the tolerance, else the first difference and how many pixels differ.
inline std::string difference(const zemtest::PngImage& shot, const zemtest::PngImage& reference)
{
    if (shot.width != reference.width || shot.height != reference.height)
        return "size " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t a = shot.at(x, y), b = reference.at(x, y);
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            if (worst > kTolerance && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %06x, not %06x", x, y, unsigned(a), unsigned(b));
                first = text;
            }
        }
    return wrong ? first + " (" + std::to_string(wrong) + " pixels differ)" : "";
}

// The rectangle of an image (clipped to it), for references that hold only
// the region a test looks at.
inline zemtest::PngImage crop(const zemtest::PngImage& image, int x, int y, int width, int height)
{
    zemtest::PngImage part;
    const int x1 = std::min(x + width, image.width), y1 = std::min(y + height, image.height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x1 <= x || y1 <= y)
        return part;
    part.width = x1 - x;
    part.height = y1 - y;
    for (int row = y; row < y1; ++row)
        for (int column = x; column < x1; ++column)
            part.pixels.push_back(image.at(column, row));
    return part;
}

// A rectangle of a shot.
struct Rect {
    int x, y, width, height;
};

// How many pixels inside `r` differ by more than the tolerance.
inline int changedPixels(const zemtest::PngImage& a, const zemtest::PngImage& b, const Rect& r)
{
    if (a.width != b.width || a.height != b.height)
        return r.width * r.height;
    int changed = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > kTolerance) {
                    ++changed;
                    break;
                }
        }
    return changed;
}

// Writes an image as the host's screenshots are written; "" or the error.
inline std::string savePng(const zemtest::PngImage& image, const std::string& path)
{
    std::vector<uint8_t> bytes;
    for (uint32_t p : image.pixels)
        for (int shift : {0, 8, 16, 24})
            bytes.push_back(shift == 24 ? 0 : uint8_t(p >> shift));
    std::string error;
    zem::host::writePng(path, image.width, image.height, bytes.data(), size_t(image.width) * 4, error);
    return error;
}

}  // namespace hosttest
