/*
 * Walks the chunks of a PNG held in memory, gathers the image data, inflates it in one go and
 * undoes the row filters to give packed colours. Header fields set the row layout, so the pixels
 * are decoded after the whole chunk list has been read and accepted. Errors come back as text, and
 * the image may then be partly filled.
 */
#pragma once
// Reads back the PNG files the host writes, for the tests: 8-bit RGB or
// RGBA, not interlaced, every filter type. Each chunk's CRC is checked with
// zlib's own sum, so a writer's CRC is held against an independent one.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zemtest {

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top-down rows
    std::vector<std::string> chunks;  // chunk types in file order

    // No bounds check: x and y must lie inside the image.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

namespace detail {

inline uint32_t be32(const uint8_t* p)
{
    // The casts come before the shifts because a byte promotes to signed int, which a top byte of
    // 0x80 or more would overflow when shifted by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Ties go to a, then b, then c, an order the PNG format fixes. With a=10, b=20, c=15, p is 15
    // and the distances are 5, 5 and 0, so c is chosen.
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace detail

// "" and `image` filled, or what is wrong with the bytes.
inline std::string readPng(const std::vector<uint8_t>& bytes, PngImage& image)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin()))
        return "no PNG signature";
    image = PngImage();
    std::vector<uint8_t> packed;
    int channels = 0;
    bool ended = false;
    size_t at = 8;
    while (at + 12 <= bytes.size() && !ended) {
        const uint32_t length = detail::be32(&bytes[at]);
        // The loop condition leaves at least 12 bytes here, so the subtraction cannot wrap.
        if (length > bytes.size() - at - 12)
            return "a chunk runs past the end";
        const uint8_t* type = &bytes[at + 4];
        const uint8_t* data = type + 4;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        const uint32_t stored = detail::be32(data + length);
        // The sum covers the type and the data, but not the length field.
        if (uint32_t(crc32(0, type, uInt(length + 4))) != stored)
            return "bad CRC in chunk " + name;
        image.chunks.push_back(name);
        if (name == "IHDR") {
            if (length != 13)
                return "IHDR of " + std::to_string(length) + " bytes";
            image.width = int(detail::be32(data));
            image.height = int(detail::be32(data + 4));
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] || data[11] || data[12])
                return "not 8-bit RGB(A), plain deflate, not interlaced";
            channels = data[9] == 2 ? 3 : 4;
        } else if (name == "IDAT") {
            // Several IDAT chunks carry one zlib stream, so they are joined before inflating.
            packed.insert(packed.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended)
        return "no IEND";
    // An IEND was seen, so the chunk list is not empty and front() is valid.
    if (image.chunks.front() != "IHDR" || image.width <= 0 || image.height <= 0)
        return "no IHDR first";
    if (at != bytes.size())
        return "bytes after IEND";
    // A filter byte leads each row: 2 RGB pixels take 1 + 2 * 3 = 7 bytes.
    const size_t rowBytes = 1 + size_t(image.width) * size_t(channels);
    std::vector<uint8_t> raw(rowBytes * size_t(image.height));
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK || rawSize != raw.size())
        return "the image data does not inflate to " + std::to_string(raw.size()) + " bytes";
    const size_t stride = rowBytes - 1;
    // The row above the first counts as zeros.
    std::vector<uint8_t> previous(stride, 0), row(stride);
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* line = &raw[rowBytes * size_t(y)];
        const int filter = line[0];
        if (filter > 4)
            return "filter type " + std::to_string(filter);
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= size_t(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= size_t(channels) ? previous[i - channels] : 0;
            const int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : detail::paeth(a, b, c);
            // The sum wraps modulo 256: 200 + 100 gives 44.
            row[i] = uint8_t(line[1 + i] + predicted);
        }
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &row[size_t(x) * size_t(channels)];
            // Alpha, the fourth byte of RGBA, is dropped.
            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        previous = row;
    }
    return "";
}

}  // namespace zemtest
