#pragma once
// Screenshots of the host tests: reading one back and comparing two within
// a small per-channel tolerance (the editor draws every pixel itself, so its
// images are stable; the tolerance only absorbs rounding).

#include "PngReader.h"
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

}  // namespace hosttest
