/*
 * Copies a bitmap into a packed buffer, reversing each pixel's colour bytes, and hands it to
 * libpng's simplified writer, whose failure becomes a ToolError with the path and libpng's
 * message.
 */
#include "PngWriter.h"

#include "GfxTool.h"

#include "UI/Resources/CLinearBitmap.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace zem {
namespace gfxc {

void writePng(const CLinearBitmap& bitmap, const std::string& path)
{
    const int w = bitmap.getWidth(), h = bitmap.getHeight();
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = bitmap.pixelAt(x, y);
            uint8_t* q = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    // The second 0 is the row stride and means rows without padding, as rgb is laid out.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        throw ToolError(path + ": " + image.message);
}

}  // namespace gfxc
}  // namespace zem
