/*
 * Turns distance functions into pixels: the builders at the end return closures that hold their
 * parameters by value, so a field can be kept, wrapped by another and sampled later. The two
 * painting methods sample a field at pixel centres and blend in call order, so a later shape
 * covers an earlier one and an erase affects just what is already there. Level and alpha stay
 * unrounded doubles through all of this. Rounding to bytes happens once, when a finished canvas is
 * encoded into a layer.
 */
#include "Canvas.h"

#include "GfxTool.h"

#include "UI/Resources/CImageLayer.h"

#include <algorithm>
#include <cmath>

namespace zem {
namespace gfxc {

namespace {

constexpr double kPi = 3.14159265358979323846;

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width(width), height(height), level(size_t(width * height), 0.0), alpha(size_t(width * height), 0.0)
{
}

void Canvas::fill(const Field& shape, const Field& shade, double opacity)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // A centre 0.2 inside the edge has distance -0.2 and coverage 0.7; from 0.5 outside
            // the edge on, the pixel is left alone.
            const double a = clamp01(0.5 - shape(px, py)) * opacity;
            if (a <= 0.0)
                continue;
            const size_t i = size_t(y * width + x);
            const double l = std::min(255.0, std::max(0.0, shade(px, py)));
            const double out = a + alpha[i] * (1.0 - a);
            // The stored level is not multiplied by alpha, so the blend weights both levels and
            // divides by the new opacity. Level 200 at 0.5 over an opaque 100 gives 150; over an
            // empty pixel it gives 200, so soft edges do not darken.
            level[i] = out > 0.0 ? (l * a + level[i] * alpha[i] * (1.0 - a)) / out : 0.0;
            alpha[i] = out;
        }
    }
}

void Canvas::fill(const Field& shape, double value, double opacity)
{
    fill(shape, [value](double, double) { return value; }, opacity);
}

void Canvas::erase(const Field& shape)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double a = clamp01(0.5 - shape(x + 0.5, y + 0.5));
            // The level stays as it was; erasing the same half-covered pixel twice leaves a
            // quarter of its opacity.
            alpha[size_t(y * width + x)] *= 1.0 - a;
        }
    }
}

void Canvas::set(int x, int y, double value, double opacity)
{
    const size_t i = size_t(y * width + x);
    level[i] = value;
    alpha[i] = opacity;
}

// The rectangle must lie inside the canvas: pixels are found by y * width + x, so an x past the
// right edge would land in the next row.
Canvas Canvas::crop(int x, int y, int w, int h) const
{
    Canvas part(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            part.set(i, j, levelAt(x + i, y + j), alphaAt(x + i, y + j));
    return part;
}

std::vector<uint8_t> Canvas::toBgra() const
{
    std::vector<uint8_t> pixels(size_t(width * height) * 4);
    for (size_t i = 0; i < level.size(); ++i) {
        const uint8_t l = uint8_t(std::lround(std::min(255.0, std::max(0.0, level[i]))));
        pixels[4 * i] = l;
        pixels[4 * i + 1] = l;
        pixels[4 * i + 2] = l;
        pixels[4 * i + 3] = uint8_t(std::lround(clamp01(alpha[i]) * 255.0));
    }
    return pixels;
}

void addVariant(CImageLayer& layer, double scale, int slot, const Canvas& canvas, int x0, int y0)
{
    const std::vector<uint8_t> pixels = canvas.toBgra();
    check(layer.encodePixels(scale, slot, pixels.data(), canvas.getWidth(), canvas.getHeight(), 32, x0, y0, 0, 0,
                             0.0, 2, true),
          "encoding a layer");
}

Field circle(double cx, double cy, double radius)
{
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - radius; };
}

Field capsule(double ax, double ay, double bx, double by, double width)
{
    return [=](double x, double y) {
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        // A segment of no length keeps t at 0 and becomes a disc; otherwise the clamp pins points
        // beyond an end to that end, which rounds it.
        double t = len2 > 0.0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0;
        t = clamp01(t);
        return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) - width / 2.0;
    };
}

Field roundedBox(double cx, double cy, double hw, double hh, double radius)
{
    return [=](double x, double y) {
        // Distances are taken to the box shrunk by the radius, then the radius is subtracted. With
        // half sizes 5 and radius 2, the square corner gives q = (2, 2) and 2.83 - 2 = 0.83,
        // outside; the centre gives -3 - 2 = -5.
        const double qx = std::fabs(x - cx) - hw + radius;
        const double qy = std::fabs(y - cy) - hh + radius;
        const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        return outside + std::min(std::max(qx, qy), 0.0) - radius;
    };
}

Field polygon(std::vector<double> points)
{
    return [points](double x, double y) {
        const size_t n = points.size() / 2;
        double best = 1e30;
        bool inside = false;
        // j trails i and starts at the last point, so the closing edge is included without
        // repeating the first point.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = points[2 * i], yi = points[2 * i + 1];
            const double xj = points[2 * j], yj = points[2 * j + 1];
            const double ex = xj - xi, ey = yj - yi;
            const double len2 = ex * ex + ey * ey;
            const double t = len2 > 0.0 ? clamp01(((x - xi) * ex + (y - yi) * ey) / len2) : 0.0;
            best = std::min(best, std::hypot(x - (xi + t * ex), y - (yi + t * ey)));
            // Counts crossings of a ray to the right. The strict test on both ends counts a vertex
            // level with y once where the outline passes through it, and skips horizontal edges,
            // which would divide by zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside ? -best : best;
    };
}

void turnDirection(double m, double& dx, double& dy)
{
    dx = -std::cos(2.0 * kPi * m);
    dy = -std::sin(2.0 * kPi * m);
}

Field arc(double cx, double cy, double radius, double start, double span, double width)
{
    double sx, sy, ex, ey;
    turnDirection(start, sx, sy);
    turnDirection(start + span, ex, ey);
    return [=](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        const double m = std::atan2(dy, dx) / (2.0 * kPi) + 0.5;
        // Measures from the start and wraps at the left; adding 2 keeps the fmod argument
        // positive. With start 0.875, a point at 0.1 gives 1.225 and so 0.225, within a span of
        // 0.25.
        const double along = std::fmod(m - start + 2.0, 1.0);
        if (along <= span)
            return std::fabs(std::hypot(dx, dy) - radius) - width / 2.0;
        // Outside the sweep the nearer end point decides, which makes the round ends.
        const double d0 = std::hypot(x - (cx + sx * radius), y - (cy + sy * radius));
        const double d1 = std::hypot(x - (cx + ex * radius), y - (cy + ey * radius));
        return std::min(d0, d1) - width / 2.0;
    };
}

Field unite(Field a, Field b)
{
    return [=](double x, double y) { return std::min(a(x, y), b(x, y)); };
}

Field subtract(Field a, Field b)
{
    // Negating b swaps its inside and outside, so what remains is inside a and outside b.
    return [=](double x, double y) { return std::max(a(x, y), -b(x, y)); };
}

Field intersect(Field a, Field b)
{
    return [=](double x, double y) { return std::max(a(x, y), b(x, y)); };
}

Field grow(Field a, double by)
{
    // A positive amount moves the outline outward: with 1, a point 0.5 outside becomes 0.5 inside.
    return [=](double x, double y) { return a(x, y) - by; };
}

}  // namespace gfxc
}  // namespace zem
