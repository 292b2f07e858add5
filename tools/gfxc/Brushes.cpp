// brushes BRUSHES.xml OUT.bs
//
// The brush set: each brush rendered by CBrush::generate (a disc drawn
// supersampled and reduced by the image resampler) at the standard scales.

#include "GfxTool.h"

#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CImageResampler.h"

#include <cstdio>

namespace zem {
namespace gfxc {

int runBrushes(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw ToolError("usage: brushes BRUSHES.xml OUT.bs");
    Source source;
    loadSource(source, args[0]);
    pugi::xml_node root = source.root("brush-set");
    const int factor = source.integer(root, "supersampling");
    const int bits = source.integer(root, "sub-pixel-bits");
    if (bits < 0 || bits > CBrush::kMaxSubPixelBits || factor < 1 || factor % (1 << bits) != 0)
        source.fail(root, "the supersampling must be a positive multiple of 2^sub-pixel-bits");
    CImageResampler resampler;
    CBrushSet set;
    for (pugi::xml_node node : root.children("brush")) {
        const double width = source.number(node, "width");
        if (!(width >= 0.0) || width * 1.25 + 2.0 > CBrush::kMaxMaskSize)
            source.fail(node, "a width from 0 to the largest mask");
        CBrush* brush = new CBrush();
        set.brushes.append(brush);
        brush->generate(resampler, width, factor, bits);
    }
    std::fflush(stdout);
    writeDataSet(set, args[1]);
    return 0;
}

}  // namespace gfxc
}  // namespace zem
