// knob KNOB.xml OUT.is
//
// The knob's image set: the frames of the dial turning through its travel
// (the default range ""), each of three layers: the body in the view's
// colour (slot 0), the pointer in the indicator colour (slot 1) and the
// value arc in the swatch colour (slot 2); and the backdrop of the scale
// labels (range "LabelBG"). Drawn anew at every interface scale from the
// sizes in the source, which are pixels at scale 1.

#include "Canvas.h"
#include "GfxTool.h"

#include "Core/CString.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"

#include <cmath>

namespace zem {
namespace gfxc {

namespace {

// The numbers of the source, unscaled. FrameDrawer multiplies the lengths by the scale, while
// levels, opacities and the zone's angles go through unchanged. shadowBlur and labelSoftness
// become divisors, so they must stay above 0.
struct KnobParams {
    int frames = 0;
    double width = 0, height = 0, centerX = 0, centerY = 0;
    double zoneStart = 0, zoneSpan = 0;
    double trackRadius = 0, trackWidth = 0, trackLevel = 0;
    double shadowRadius = 0, shadowOffset = 0, shadowBlur = 1, shadowOpacity = 0;
    double bodyRadius = 0, bodyTop = 0, bodyBottom = 0;
    double rimWidth = 0, rimTop = 0, rimBottom = 0;
    double capRadius = 0, capTop = 0, capBottom = 0;
    double pointerFrom = 0, pointerTo = 0, pointerWidth = 0, pointerLevel = 0;
    double arcLevel = 0;
    int labelImage = 0;
    double labelRadius = 0, labelSoftness = 1, labelLevel = 0, labelOpacity = 0;
};

// Fills the parameters from a table, so a new number needs a field and a row here. Each attribute
// is required, and a missing part or a value out of range ends in a ToolError, so the drawing code
// can rely on the limits checked below.
KnobParams readParams(const Source& source)
{
    pugi::xml_node root = source.root("knob-set");
    KnobParams p;
    p.frames = source.integer(root, "frames");
    // Every size and level, by part and attribute ("" is the root).
    const struct {
        const char* part;
        const char* attribute;
        // A pointer to member lets the one loop below fill whichever field a row names.
        double KnobParams::*field;
    } numbers[] = {
        {"", "width", &KnobParams::width},
        {"", "height", &KnobParams::height},
        {"", "center-x", &KnobParams::centerX},
        {"", "center-y", &KnobParams::centerY},
        {"", "zone-start", &KnobParams::zoneStart},
        {"", "zone-span", &KnobParams::zoneSpan},
        {"track", "radius", &KnobParams::trackRadius},
        {"track", "width", &KnobParams::trackWidth},
        {"track", "level", &KnobParams::trackLevel},
        {"shadow", "radius", &KnobParams::shadowRadius},
        {"shadow", "offset-y", &KnobParams::shadowOffset},
        {"shadow", "blur", &KnobParams::shadowBlur},
        {"shadow", "opacity", &KnobParams::shadowOpacity},
        {"body", "radius", &KnobParams::bodyRadius},
        {"body", "top-level", &KnobParams::bodyTop},
        {"body", "bottom-level", &KnobParams::bodyBottom},
        {"rim", "width", &KnobParams::rimWidth},
        {"rim", "top-level", &KnobParams::rimTop},
        {"rim", "bottom-level", &KnobParams::rimBottom},
        {"cap", "radius", &KnobParams::capRadius},
        {"cap", "top-level", &KnobParams::capTop},
        {"cap", "bottom-level", &KnobParams::capBottom},
        {"pointer", "from", &KnobParams::pointerFrom},
        {"pointer", "to", &KnobParams::pointerTo},
        {"pointer", "width", &KnobParams::pointerWidth},
        {"pointer", "level", &KnobParams::pointerLevel},
        {"value-arc", "level", &KnobParams::arcLevel},
        {"label-background", "radius", &KnobParams::labelRadius},
        {"label-background", "softness", &KnobParams::labelSoftness},
        {"label-background", "level", &KnobParams::labelLevel},
        {"label-background", "opacity", &KnobParams::labelOpacity},
    };
    for (const auto& n : numbers) {
        // An empty part name selects the root itself. A missing part is reported at the root, as
        // there is no node of its own to point to.
        pugi::xml_node node = *n.part ? root.child(n.part) : root;
        if (!node)
            source.fail(root, std::string("<knob-set> needs <") + n.part + ">");
        p.*n.field = source.number(node, n.attribute);
    }
    // Two frames are the least because runKnob divides by frames - 1. A width or height of 1 still
    // gives one pixel at the smallest scale, since 0.8 rounds to 1.
    if (p.frames < 2 || p.width < 1 || p.height < 1 || p.shadowBlur <= 0.0 || p.labelSoftness <= 0.0)
        source.fail(root, "a knob needs two frames, a size and blurs above 0");
    pugi::xml_node labels = root.child("label-background");
    p.labelImage = source.integer(labels, "image");
    // Frames and backdrop share one array of images: 85 frames take numbers 0 to 84, so the
    // backdrop may have 85 or above. A gap between them is allowed.
    if (p.labelImage < p.frames || p.labelImage > CImageSet::kMaxImageNumber)
        source.fail(labels, "the label backdrop's image number must follow the frames");
    return p;
}

// A vertical blend from `top` at y0 to `bottom` at y1.
Field vertical(double y0, double y1, double top, double bottom)
{
    // The ends are captured by value because the returned Field is used after this call. The clamp
    // holds the end levels outside y0..y1. From 200 at y 10 to 100 at y 30, y 15 gives t 0.25 and
    // level 175.
    return [=](double, double y) {
        const double t = std::min(1.0, std::max(0.0, (y - y0) / (y1 - y0)));
        return top + (bottom - top) * t;
    };
}

// The parts of one frame at scale s.
struct FrameDrawer {
    // Only a reference is kept, so the parameters must outlive the drawer.
    const KnobParams& p;
    double s;
    // Only the canvas size is rounded (a width of 74 becomes 59 at scale 0.8); the centre below
    // keeps its fraction, so the shapes stay in proportion.
    int w, h;
    double cx, cy;

    FrameDrawer(const KnobParams& params, double scale)
        : p(params), s(scale), w(int(std::lround(params.width * scale))), h(int(std::lround(params.height * scale))),
          cx(params.centerX * scale), cy(params.centerY * scale)
    {
    }

    // Paints from back to front: groove, shadow, rim, face, cap. Nothing here depends on the
    // knob's value, which lets runKnob draw it once for each scale.
    Canvas body() const
    {
        Canvas c(w, h);
        // The groove of the whole travel, under the value arc.
        c.fill(arc(cx, cy, p.trackRadius * s, p.zoneStart, p.zoneSpan, p.trackWidth * s), p.trackLevel);
        // Dividing the circle's field by the blur makes it change more slowly from pixel to pixel,
        // which widens the soft edge. The blur is scaled too, so the softness keeps its proportion
        // to the knob.
        const double blur = p.shadowBlur * s;
        const Field shadow = circle(cx, cy + p.shadowOffset * s, p.shadowRadius * s);
        c.fill([=](double x, double y) { return shadow(x, y) / blur; }, 0.0, p.shadowOpacity);
        const double r = p.bodyRadius * s;
        // The rim: lit from above, a bevel around the face.
        c.fill(circle(cx, cy, r), vertical(cy - r, cy + r, p.rimTop, p.rimBottom));
        // The face is smaller than the rim's disc by the rim's width, so only a ring of the rim
        // remains visible.
        const double face = r - p.rimWidth * s;
        c.fill(circle(cx, cy, face), vertical(cy - face, cy + face, p.bodyTop, p.bodyBottom));
        // A slightly domed cap, darker than the face at the top.
        const double cap = p.capRadius * s;
        c.fill(circle(cx, cy, cap), vertical(cy - cap, cy + cap, p.capTop, p.capBottom));
        return c;
    }

    Canvas pointer(double value) const
    {
        Canvas c(w, h);
        double dx, dy;
        // Value 0 points to the start of the zone and 1 to its end. The pointer is then a capsule
        // between two distances from the centre along that direction.
        turnDirection(p.zoneStart + p.zoneSpan * value, dx, dy);
        c.fill(capsule(cx + dx * p.pointerFrom * s, cy + dy * p.pointerFrom * s, cx + dx * p.pointerTo * s,
                       cy + dy * p.pointerTo * s, p.pointerWidth * s),
               p.pointerLevel);
        return c;
    }

    Canvas valueArc(double value) const
    {
        Canvas c(w, h);
        // At value 0 the canvas stays empty but is still returned, so every frame has its third
        // layer. The arc has the radius and width of the groove in body() and so lies exactly on
        // it.
        if (value > 0.0)
            c.fill(arc(cx, cy, p.trackRadius * s, p.zoneStart, p.zoneSpan * value, p.trackWidth * s), p.arcLevel);
        return c;
    }

    Canvas labelBackground() const
    {
        Canvas c(w, h);
        const double soft = p.labelSoftness * s;
        const Field disc = circle(cx, cy, p.labelRadius * s);
        c.fill([=](double x, double y) { return disc(x, y) / soft; }, p.labelLevel, p.labelOpacity);
        return c;
    }
};

// The order of calls gives the layers their indices, which runKnob later uses to reach them
// through image.layers.
CImageLayer* newLayer(CImage& image)
{
    CImageLayer* layer = new CImageLayer();
    image.layers.append(layer);
    return layer;
}

}  // namespace

// Creates all images and layers first, then goes through the scales, because each layer collects
// one variant for each scale. The file is written last, when everything has been drawn.
int runKnob(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw ToolError("usage: knob KNOB.xml OUT.is");
    Source source;
    loadSource(source, args[0]);
    const KnobParams p = readParams(source);

    CImageSet set;
    // Image numbers are indices, so a backdrop numbered 85 needs 86 entries.
    set.images.resize(p.labelImage + 1);
    for (int i = 0; i < p.frames; ++i) {
        CImage* image = new CImage();
        set.images[i] = image;
        newLayer(*image);
        newLayer(*image);
        newLayer(*image);
    }
    CImage* labels = new CImage();
    set.images[p.labelImage] = labels;
    newLayer(*labels);

    for (double scale : kScales) {
        const FrameDrawer draw(p, scale);
        const Canvas body = draw.body();
        for (int i = 0; i < p.frames; ++i) {
            // The first frame is exactly 0 and the last exactly 1: with 85 frames, frame 42 gives
            // 42 / 84 = 0.5.
            const double value = double(i) / double(p.frames - 1);
            CImage& image = *set.images[i];
            // The number after the scale is the colour slot. It must agree with the order in which
            // the user of the image lists its colours.
            addVariant(*image.layers[0], scale, 0, body);
            addVariant(*image.layers[1], scale, 1, draw.pointer(value));
            addVariant(*image.layers[2], scale, 2, draw.valueArc(value));
        }
        addVariant(*labels->layers[0], scale, 0, draw.labelBackground());
    }
    // Both ends of a range are inclusive, hence frames - 1, and the same number twice for the
    // single backdrop.
    set.ranges.findOrInsert(CString("")) = CImageRange{0, p.frames - 1};
    set.ranges.findOrInsert(CString("LabelBG")) = CImageRange{p.labelImage, p.labelImage};
    writeDataSet(set, args[1]);
    return 0;
}

}  // namespace gfxc
}  // namespace zem
