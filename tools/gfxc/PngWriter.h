#pragma once
// Writes a bitmap's blue, green and red bytes as an RGB PNG file.

#include <string>

namespace zem {

class CLinearBitmap;

namespace gfxc {

void writePng(const CLinearBitmap& bitmap, const std::string& path);

}  // namespace gfxc
}  // namespace zem
