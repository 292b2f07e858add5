#pragma once
// The integer rectangle of the bitmap primitives: the top-left pixel and a
// size in pixels.

#include <cstdint>

namespace zem {

struct CIntRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The part inside the other rectangle; empty rectangles come out with
    // zero width or height.
    CIntRect intersect(const CIntRect& other) const;
};

static_assert(sizeof(CIntRect) == 16, "x, y, width, height");

// A point of the polyline primitives, in bitmap pixel coordinates: the pixel
// (i, j) covers the square from (i, j) to (i + 1, j + 1).
struct CPointD {
    double x;
    double y;
};

}  // namespace zem
