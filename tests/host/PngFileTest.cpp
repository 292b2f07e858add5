// The screenshots' PNG writer, read back by the tests' own reader.

#include "PngFile.h"

#include "PixelCompare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace zem::host;

namespace {

// A PNG reader checks each chunk by CRC-32, so the sums are held against known values; AE426082
// ends every PNG, as IEND carries no data.
TEST(PngFile, ChunkSumsAreTheStandardCrc)
{
    struct Case {
        const char* bytes;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"IEND", 0xAE426082u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes);
        EXPECT_EQ(crc32Of(data, std::strlen(c.bytes)), c.crc);
        // A sum carried on over a split gives the same.
        const size_t half = std::strlen(c.bytes) / 2;
        // The third argument is the sum so far: "123456789" goes in as 4 bytes, then 5. The empty
        // string makes both parts empty and the sum stays 0.
        EXPECT_EQ(crc32Of(data + half, std::strlen(c.bytes) - half, crc32Of(data, half)), c.crc);
    }
}

TEST(PngFile, PicturesOfEverySizeReadBackPixelForPixel)
{
    struct Size {
        int width, height;
        size_t padding;  // bytes after each row in memory
    };
    const Size sizes[] = {{1, 1, 0}, {2, 3, 0}, {7, 5, 4}, {64, 1, 0}, {1, 64, 12}, {255, 17, 0}, {440, 300, 0}};
    // The fixed seed gives every run the same bytes, so a failure repeats.
    std::mt19937 random(23);
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        // A 7 pixel row with 4 bytes of padding has a stride of 32, not 28; a writer ignoring the
        // stride would shift every row after the first.
        const size_t stride = size_t(s.width) * 4 + s.padding;
        std::vector<uint8_t> pixels(stride * size_t(s.height));
        for (uint8_t& b : pixels)
            b = uint8_t(random());
        std::vector<uint8_t> png;
        ASSERT_TRUE(encodePng(s.width, s.height, pixels.data(), stride, png));
        zemtest::PngImage image;
        ASSERT_EQ(zemtest::readPng(png, image), "");
        EXPECT_EQ(image.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        zemtest::PngImage expected;
        expected.width = s.width;
        expected.height = s.height;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const uint8_t* p = &pixels[stride * size_t(y) + size_t(x) * 4];
                // Memory holds blue, green, red; the random fourth byte is left out, so it must
                // not reach the picture read back.
                expected.pixels.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
        // Tolerance 0, since the default one would hide small channel errors.
        EXPECT_EQ(zemtest::compareImages(image, expected, 0).text(), "");
    }
}

TEST(PngFile, PicturesThatCannotBeWrittenAreRefused)
{
    std::vector<uint8_t> pixels(16, 0), png;
    // The buffer has only 16 bytes, so the oversized cases must be refused before any pixel is
    // read.
    const int refused[][2] = {{0, 1}, {1, 0}, {-3, 2}, {65536, 1}, {1, 65536}};
    for (const auto& r : refused) {
        EXPECT_FALSE(encodePng(r[0], r[1], pixels.data(), 4, png)) << r[0] << " x " << r[1];
        EXPECT_TRUE(png.empty());
    }
    EXPECT_FALSE(encodePng(1, 1, nullptr, 4, png));
}

}  // namespace
