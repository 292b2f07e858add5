#pragma once
// A picture drawn by the tool before it becomes an image layer: a level
// (0..255, the shade of the layer's tint) and an opacity per pixel. Shapes
// are given as signed distance functions in pixels (negative inside) and
// filled with anti-aliased edges: a pixel's coverage is 0.5 minus the
// distance at its centre, clamped to 0..1.

#include <cstdint>
#include <functional>
#include <vector>

namespace zem {

class CImageLayer;

namespace gfxc {

using Field = std::function<double(double x, double y)>;

class Canvas {
public:
    Canvas(int width, int height);

    // Paints the shape "over" what is there, each pixel at level shade(x, y)
    // and the shape's coverage times `opacity`.
    void fill(const Field& shape, const Field& shade, double opacity = 1.0);
    void fill(const Field& shape, double level, double opacity = 1.0);
    // Takes the shape's coverage away from the opacity.
    void erase(const Field& shape);
    // Sets a pixel outright.
    void set(int x, int y, double level, double opacity);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    double levelAt(int x, int y) const { return level[size_t(y * width + x)]; }
    double alphaAt(int x, int y) const { return alpha[size_t(y * width + x)]; }
    // A part of the canvas as a canvas of its own.
    Canvas crop(int x, int y, int w, int h) const;
    // Blue, green and red the level, alpha the opacity: the source form of
    // a 2-byte-per-pixel layer (the encoder stores the blue byte as level).
    std::vector<uint8_t> toBgra() const;

private:
    int width;
    int height;
    std::vector<double> level;
    std::vector<double> alpha;
};

// Encodes the canvas as the layer's variant for `scale`, its top-left pixel
// at (x0, y0) from the image's origin, 2 bytes per pixel.
void addVariant(CImageLayer& layer, double scale, int slot, const Canvas& canvas, int x0 = 0, int y0 = 0);

// Signed distance fields.
Field circle(double cx, double cy, double radius);
// A segment with round ends, `width` across.
Field capsule(double ax, double ay, double bx, double by, double width);
// A box centred at (cx, cy), half sizes hw, hh, corners rounded by `radius`.
Field roundedBox(double cx, double cy, double hw, double hh, double radius);
// A closed polygon (even-odd), corners sharp.
Field polygon(std::vector<double> points);
// A stroke `width` across along a circle of `radius`, from the turn
// position `start` clockwise through `span` turns, with round ends.
// Turn positions as the knob reads the pointer: 0 left of the centre,
// 0.25 above, 0.5 right, 0.75 below.
Field arc(double cx, double cy, double radius, double start, double span, double width);
Field unite(Field a, Field b);
Field subtract(Field a, Field b);
Field intersect(Field a, Field b);
Field grow(Field a, double by);

// The direction of a turn position: (-cos 2 pi m, -sin 2 pi m).
void turnDirection(double m, double& dx, double& dy);

}  // namespace gfxc
}  // namespace zem
