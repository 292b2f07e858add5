#pragma once
// A small PNG writer for the editor's screenshots: 8-bit RGB, one IDAT
// chunk, rows unfiltered (zlib takes care of the size), the chunk CRCs
// computed here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zem {
namespace host {

// The CRC-32 of PNG chunks (and zlib, gzip): polynomial 0xEDB88320,
// starting from `crc` (0 for a fresh sum).
uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc = 0);

// The PNG of a top-down picture of 32-bit pixels in memory order blue,
// green, red, unused (as GDI gives them); `stride` is the distance between
// rows in bytes. False (and `out` empty) for an empty picture or one whose
// sides exceed 65535, or when compression fails.
bool encodePng(int width, int height, const uint8_t* pixels, size_t stride, std::vector<uint8_t>& out);

// encodePng into a file; false with `error` set when it cannot be written.
bool writePng(const std::string& path, int width, int height, const uint8_t* pixels, size_t stride,
              std::string& error);

}  // namespace host
}  // namespace zem
