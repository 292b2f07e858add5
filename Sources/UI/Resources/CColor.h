#pragma once
// A colour of the editor's graphics: an opacity and a ramp of 256 shades,
// kept as three separate planes (red, green, blue), shade 0 the darkest.
// Drawing takes a colour and a level k that picks shade k.
//
// Stored form: the opacity's 8 bytes, then the 768 plane bytes (red, green,
// blue, shade 0 first): 776 bytes without tag or version.
//
// Plain data; used on the user-interface thread and by the build tools.

#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CInputStream;
class COutputStream;

class CColor final {
public:
    static constexpr int kRecordBytes = 776;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    [[nodiscard]] CErrorList* read(CInputStream& stream);
    [[nodiscard]] CErrorList* write(COutputStream& stream) const;

    // Fills the opacity and the 256 shades from one base colour (0..255 each):
    // the lightness of shade i is (i / 255)^(e^2) x (L* + lightness) with
    // e = 2 - 2 x curve (0.5 gives a linear ramp), hue kept.
    void buildRamp(int red, int green, int blue, double curve, double opacity, double lightness);

    // Colour-space conversions of triples: sRGB on 0..255, CIE XYZ with
    // white Y = 100 (D65), CIE L*a*b*. The RGB results are neither clamped
    // nor rounded.
    static void xyzToRgb(const double* xyz, double* rgb);
    static void xyzToLab(const double* xyz, double* lab);
    static void rgbToXyz(const double* rgb, double* xyz);
    static void rgbToLab(const double* rgb, double* lab);
    static void labToXyz(const double* lab, double* xyz);
    static void labToRgb(const double* lab, double* rgb);

    // Fields, in the order of the stored form.
    double opacity = 1.0;
    uint8_t red[256] = {};
    uint8_t green[256] = {};
    uint8_t blue[256] = {};
};

static_assert(sizeof(CColor) == CColor::kRecordBytes, "opacity and three planes, no padding");

}  // namespace zem
