// button BUTTON.xml OUT.is
//
// The button image set: frames of eight pieces for the button looks (bottom
// edge, left edge, right edge, top edge, bottom-left, bottom-right, top-left
// and top-right corner, the order the frame view takes them) and single
// images (icons, the list arrow, the rule) drawn from shapes, alone or as a
// <group> of icons that make one range (a scroll bar's pieces). An icon made
// of <layer slot="N"> children has one image layer per child, each tinted
// with the view's colour slot N (a palette icon's outline, face and mark).
// "origin-x" and "origin-y" put an icon's anchor inside it (a slider's thumb
// is drawn centred on its point); a <gap count="N"> makes N empty images, so
// that the images after it keep the indexes a view asks for. Sizes are
// pixels at interface scale 1; outlines stay one pixel wide at every scale.

#include "Canvas.h"
#include "GfxTool.h"

#include "Core/CString.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"

#include <cmath>
#include <sstream>

namespace zem {
namespace gfxc {

namespace {

struct FrameLook {
    double fill, outline, top, bottom;
    int topRows, bottomRows;
};

FrameLook readLook(const Source& source, const pugi::xml_node& node)
{
    FrameLook look;
    look.fill = source.number(node, "fill");
    look.outline = source.number(node, "outline");
    look.top = source.number(node, "top");
    look.topRows = source.integer(node, "top-rows");
    look.bottom = source.number(node, "bottom");
    look.bottomRows = source.integer(node, "bottom-rows");
    return look;
}

// The whole frame, (2c + 1) pixels square, c the corner size: an outline
// one pixel wide around a face lit at the top and shaded at the bottom.
Canvas drawFrame(const FrameLook& look, int c, double radius)
{
    const int n = 2 * c + 1;
    Canvas canvas(n, n);
    const double half = n / 2.0;
    canvas.fill(roundedBox(half, half, half, half, radius), look.outline);
    const FrameLook l = look;
    canvas.fill(roundedBox(half, half, half - 1.0, half - 1.0, std::max(0.0, radius - 1.0)),
                [l, n](double, double y) {
                    if (y < 1.0 + l.topRows)
                        return l.top;
                    if (y > n - 1.0 - l.bottomRows)
                        return l.bottom;
                    return l.fill;
                });
    return canvas;
}

// The eight pieces in the frame view's order.
void addFramePieces(CImageSet& set, int first, const Canvas& frame, int c, double scale)
{
    const int pieces[8][4] = {
        {c, c + 1, 1, c},      // bottom edge
        {0, c, c, 1},          // left edge
        {c + 1, c, c, 1},      // right edge
        {c, 0, 1, c},          // top edge
        {0, c + 1, c, c},      // bottom-left
        {c + 1, c + 1, c, c},  // bottom-right
        {0, 0, c, c},          // top-left
        {c + 1, 0, c, c},      // top-right
    };
    for (int i = 0; i < 8; ++i) {
        const int* r = pieces[i];
        addVariant(*set.images[first + i]->layers[0], scale, 0, frame.crop(r[0], r[1], r[2], r[3]));
    }
}

std::vector<double> numbers(const Source& source, const pugi::xml_node& node, const char* name)
{
    std::vector<double> values;
    std::istringstream in(source.attr(node, name));
    for (double v; in >> v;)
        values.push_back(v);
    if (!in.eof())
        source.fail(node, std::string("\"") + name + "\" must be numbers");
    return values;
}

// One shape element at scale s.
Field readShape(const Source& source, const pugi::xml_node& node, double s)
{
    const std::string kind = node.name();
    auto n = [&](const char* name) { return source.number(node, name) * s; };
    if (kind == "circle")
        return circle(n("cx"), n("cy"), n("r"));
    if (kind == "capsule")
        return capsule(n("x1"), n("y1"), n("x2"), n("y2"), n("width"));
    if (kind == "box")
        return roundedBox(n("cx"), n("cy"), n("w") / 2.0, n("h") / 2.0, n("radius"));
    if (kind == "arc")
        return arc(n("cx"), n("cy"), n("r"), source.number(node, "start"), source.number(node, "span"), n("width"));
    if (kind == "polygon") {
        std::vector<double> points = numbers(source, node, "points");
        if (points.size() < 6 || points.size() % 2)
            source.fail(node, "a polygon needs three points at least");
        for (double& v : points)
            v *= s;
        return polygon(points);
    }
    source.fail(node, "unknown shape <" + kind + ">");
}

// The <layer>s of an icon; none for a one-layer icon.
std::vector<pugi::xml_node> iconLayers(const pugi::xml_node& icon)
{
    std::vector<pugi::xml_node> layers;
    for (pugi::xml_node node : icon.children("layer"))
        layers.push_back(node);
    return layers;
}

// An icon's layer (or the icon itself): its shapes in order, each painted
// (or, inside <cut>, erased), on a canvas of the icon's size.
Canvas drawIcon(const Source& source, const pugi::xml_node& icon, const pugi::xml_node& shapes, double s)
{
    Canvas canvas(int(std::lround(source.number(icon, "width") * s)),
                  int(std::lround(source.number(icon, "height") * s)));
    for (pugi::xml_node node : shapes.children()) {
        if (node.type() != pugi::node_element)
            continue;
        if (std::string(node.name()) == "cut") {
            for (pugi::xml_node part : node.children()) {
                if (part.type() == pugi::node_element)
                    canvas.erase(readShape(source, part, s));
            }
            continue;
        }
        canvas.fill(readShape(source, node, s), source.number(node, "level", 255.0),
                    source.number(node, "opacity", 1.0));
    }
    return canvas;
}

}  // namespace

int runButton(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw ToolError("usage: button BUTTON.xml OUT.is");
    Source source;
    loadSource(source, args[0]);
    pugi::xml_node root = source.root("button-set");
    const double corner = source.number(root, "corner");
    const double radius = source.number(root, "radius");

    CImageSet set;
    struct Entry {
        pugi::xml_node node;
        bool frame;
        int first;
        std::vector<pugi::xml_node> icons;  // the images in range order
    };
    std::vector<Entry> entries;
    int next = 0;
    for (pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element)
            continue;
        const std::string kind = node.name();
        if (kind != "frame" && kind != "icon" && kind != "group" && kind != "gap")
            source.fail(node, "expected <frame>, <icon>, <group> or <gap>");
        const bool frame = kind == "frame";
        std::vector<pugi::xml_node> icons;
        if (kind == "icon")
            icons.push_back(node);
        if (kind == "gap")
            for (int i = source.integer(node, "count"); i > 0; --i)
                icons.push_back(node);
        if (kind == "group")
            for (pugi::xml_node icon : node.children()) {
                if (icon.type() != pugi::node_element)
                    continue;
                if (std::string(icon.name()) != "icon")
                    source.fail(icon, "a <group> holds <icon>s only");
                icons.push_back(icon);
            }
        if ((kind == "group" || kind == "gap") && icons.empty())
            source.fail(node, "an empty <" + kind + ">");
        const CString range(source.attr(node, "range").c_str());
        if (set.ranges.find(range))
            source.fail(node, "range \"" + source.attr(node, "range") + "\" given twice");
        const int count = frame ? 8 : int(icons.size());
        set.ranges.findOrInsert(range) = CImageRange{next, next + count - 1};
        for (int i = 0; i < count; ++i) {
            CImage* image = new CImage();
            const size_t layers = frame ? 1 : std::max<size_t>(1, iconLayers(icons[size_t(i)]).size());
            for (size_t k = 0; k < layers; ++k)
                image->layers.append(new CImageLayer());
            set.images.append(image);
        }
        entries.push_back(Entry{node, frame, next, icons});
        next += count;
    }

    for (double scale : kScales) {
        const int c = std::max(2, int(std::lround(corner * scale)));
        for (const Entry& e : entries) {
            if (e.frame)
                addFramePieces(set, e.first, drawFrame(readLook(source, e.node), c, radius * scale), c, scale);
            else
                for (size_t i = 0; i < e.icons.size(); ++i) {
                    CImage& image = *set.images[e.first + int(i)];
                    const pugi::xml_node& icon = e.icons[i];
                    if (std::string(icon.name()) == "gap") {
                        addVariant(*image.layers[0], scale, 0, Canvas(1, 1));
                        continue;
                    }
                    const int x0 = -int(std::lround(source.number(icon, "origin-x", 0.0) * scale));
                    const int y0 = -int(std::lround(source.number(icon, "origin-y", 0.0) * scale));
                    const std::vector<pugi::xml_node> layers = iconLayers(icon);
                    if (layers.empty())
                        addVariant(*image.layers[0], scale, 0, drawIcon(source, icon, icon, scale), x0, y0);
                    for (size_t k = 0; k < layers.size(); ++k)
                        addVariant(*image.layers[int(k)], scale, source.integer(layers[k], "slot"),
                                   drawIcon(source, icon, layers[k], scale), x0, y0);
                }
        }
    }
    writeDataSet(set, args[1]);
    return 0;
}

}  // namespace gfxc
}  // namespace zem
