/*
 * Stores a colour's opacity and shade planes, and builds the planes from one base colour. The ramp
 * is made in L*a*b*, where lightness can vary alone: the base goes from sRGB through XYZ to
 * L*a*b*, and each shade comes back the same way to be clamped and rounded. The public conversions
 * share the same helpers but leave their results unclamped.
 */
#include "UI/Resources/CColor.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"

#include <cmath>
#include <cstring>

namespace zem {

namespace {

// D65 reference white.
constexpr double kWhiteX = 95.047;
constexpr double kWhiteY = 100.0;
constexpr double kWhiteZ = 108.883;

// Near black the curve is a straight line: 10 / 255 = 0.039 is divided by 12.92, while 11 / 255 =
// 0.043 takes the power.
double srgbToLinear(double v)
{
    const double c = v / 255.0;
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

// Without the final scaling to 0..255.
double linearToSrgb(double c)
{
    return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
}

// The line near zero gives 16 / 116 at t = 0, which makes L* come out as 0 for black.
double labForward(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double labInverse(double f)
{
    const double cube = f * f * f;
    // The cube is the t that labForward started from, so it is tested against the same threshold.
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

// XYZ to sRGB on 0..1, unclamped.
void xyzToUnitRgb(const double* xyz, double* rgb)
{
    const double x = xyz[0] / 100.0, y = xyz[1] / 100.0, z = xyz[2] / 100.0;
    // A colour outside sRGB gives sums below 0 or above 1. Negative ones take the linear branch of
    // linearToSrgb, so pow never sees them.
    rgb[0] = linearToSrgb(3.2406 * x - 1.5372 * y - 0.4986 * z);
    rgb[1] = linearToSrgb(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    rgb[2] = linearToSrgb(0.0557 * x - 0.2040 * y + 1.0570 * z);
}

}  // namespace

CErrorList* CColor::read(CInputStream& stream)
{
    // One read for the opacity, one for the three planes.
    uint8_t bytes[8];
    CErrorList* err = stream.read(bytes, 8);
    if (!err) {
        memcpy(&opacity, bytes, 8);
        // Runs on from red through green and blue, so the three planes must stay adjacent and in
        // this order.
        err = stream.read(red, 768);
    }
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* CColor::write(COutputStream& stream) const
{
    CErrorList* err = stream.writeDouble(opacity);
    if (!err)
        err = stream.write(red, 768);
    return err ? ZEM_ERROR(err) : nullptr;
}

void CColor::buildRamp(int r, int g, int b, double curve, double newOpacity, double lightness)
{
    opacity = newOpacity;
    const double base[3] = {double(r), double(g), double(b)};
    double lab[3];
    rgbToLab(base, lab);
    // Curve 0.5 gives e = 1 and a linear ramp; curve 0 gives e = 2, exponent 4, so shade 128 has a
    // factor of about 0.06 instead of 0.5.
    const double e = 2.0 - 2.0 * curve;
    for (int i = 0; i < 256; ++i) {
        // pow(0, 0) is 1, so curve 1 keeps every shade at the base colour.
        const double s = std::pow(double(i) / 255.0, e * e);
        const double shade[3] = {s * (lab[0] + lightness), lab[1], lab[2]};
        double xyz[3], rgb[3];
        labToXyz(shade, xyz);
        xyzToUnitRgb(xyz, rgb);
        uint8_t* planes[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c) {
            // Holding a* and b* while the lightness changes can leave the sRGB range, and a value
            // outside 0..255 must not reach the byte cast.
            const double v = rgb[c] < 0.0 ? 0.0 : (rgb[c] > 1.0 ? 1.0 : rgb[c]);
            planes[c][i] = uint8_t(std::floor(v * 255.0 + 0.5));
        }
    }
}

void CColor::xyzToRgb(const double* xyz, double* rgb)
{
    xyzToUnitRgb(xyz, rgb);
    for (int c = 0; c < 3; ++c)
        rgb[c] *= 255.0;
}

void CColor::xyzToLab(const double* xyz, double* lab)
{
    // White gives a ratio of 1 on each axis, hence L* = 100 and a* = b* = 0.
    const double fx = labForward(xyz[0] / kWhiteX);
    const double fy = labForward(xyz[1] / kWhiteY);
    const double fz = labForward(xyz[2] / kWhiteZ);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void CColor::rgbToXyz(const double* rgb, double* xyz)
{
    const double r = srgbToLinear(rgb[0]), g = srgbToLinear(rgb[1]), b = srgbToLinear(rgb[2]);
    // The factors carry the scale of 100: for white the Y row sums to 21.26 + 71.52 + 7.22 = 100.
    xyz[0] = 41.24 * r + 35.76 * g + 18.05 * b;
    xyz[1] = 21.26 * r + 71.52 * g + 7.22 * b;
    xyz[2] = 1.93 * r + 11.92 * g + 95.05 * b;
}

void CColor::rgbToLab(const double* rgb, double* lab)
{
    double xyz[3];
    rgbToXyz(rgb, xyz);
    xyzToLab(xyz, lab);
}

void CColor::labToXyz(const double* lab, double* xyz)
{
    // Undoes xyzToLab: fy follows from L* alone and must come first, as fx and fz are offsets from
    // it.
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    xyz[0] = kWhiteX * labInverse(fx);
    xyz[1] = 100.0 * labInverse(fy);
    xyz[2] = kWhiteZ * labInverse(fz);
}

void CColor::labToRgb(const double* lab, double* rgb)
{
    double xyz[3];
    labToXyz(lab, xyz);
    xyzToRgb(xyz, rgb);
}

}  // namespace zem
