/*
 * Encodes a picture of 32-bit pixels as a PNG in memory and can write it to a file. encodePng
 * repacks the rows, lets zlib compress them and then appends the signature and the chunks, each
 * framed by putChunk with its length and checksum. writePng adds the error text and the file
 * output on top.
 */
#include "PngFile.h"

#include "WavFile.h"

#include <zlib.h>

namespace zem {
namespace host {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // PNG stores integers with the most significant byte first; shifting gives that order whatever
    // the byte order of the machine.
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    put32(out, uint32_t(data.size()));
    // Kept as an offset rather than a pointer, since the inserts below may reallocate `out`.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32Of(out.data() + start, out.size() - start));
}

}  // namespace

uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc)
{
    static uint32_t table[256];
    static bool built = false;
    // The table is filled on the first call and kept for later ones; entry n is the byte n carried
    // through eight shift steps.
    if (!built) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        built = true;
    }
    // Inverting on entry and on return lets sums be chained: an earlier result passed as `crc` has
    // its final inversion undone here and continues over the new bytes.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool encodePng(int width, int height, const uint8_t* pixels, size_t stride, std::vector<uint8_t>& out)
{
    out.clear();
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || !pixels)
        return false;
    // Each row: filter type 0, then red, green, blue per pixel.
    const size_t rowBytes = 1 + 3 * size_t(width);
    // A picture 2 pixels wide takes 1 + 3 * 2 = 7 bytes a row, with no padding between rows,
    // whatever `stride` is.
    std::vector<uint8_t> raw(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &raw[rowBytes * size_t(y)];
        const uint8_t* from = pixels + stride * size_t(y);
        row[0] = 0;
        for (int x = 0; x < width; ++x) {
            // Offsets 2, 1 and 0 turn blue, green, red into red, green, blue; the fourth byte is
            // dropped.
            row[1 + 3 * x] = from[4 * x + 2];
            row[2 + 3 * x] = from[4 * x + 1];
            row[3 + 3 * x] = from[4 * x];
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    // compress2 has lowered packedSize from the upper bound to the real length. Without the cut,
    // the IDAT chunk would carry unused bytes after the stream.
    packed.resize(packedSize);

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(signature, signature + 8);
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.push_back(8);  // bits per sample
    header.push_back(2);  // colour type: RGB
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filters
    header.push_back(0);  // not interlaced
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return true;
}

bool writePng(const std::string& path, int width, int height, const uint8_t* pixels, size_t stride,
              std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!encodePng(width, height, pixels, stride, bytes)) {
        error = "cannot encode a " + std::to_string(width) + " x " + std::to_string(height) + " picture as PNG";
        return false;
    }
    return writeFileBytes(path, bytes, error);
}

}  // namespace host
}  // namespace zem
