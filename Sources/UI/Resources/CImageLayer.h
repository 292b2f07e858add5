#pragma once
// One run-length-encoded pixel plane of an image or glyph, with its colour
// slot, bytes per pixel (1 coverage, 2 level and alpha, 4 blue, green, red,
// alpha) and the scale variant kept for the interface scale in use.
//
// Pixel block: uint16 row count; int32 per row, the offset of its first run
// from the block start (0: an empty row); then the runs. A run header is one
// byte b (bit 2 clear: type b & 3, length b >> 3) or two bytes v = b0 | b1 << 8
// (bit 2 set: type v & 3, length v >> 3). Type 0 is transparent (no bytes),
// 1 translucent (bpp bytes per pixel), 2 opaque (bpp - 1 bytes per pixel).
//
// Layer record: int32 colour slot, int32 bpp, int32 variant count n, n double
// scales (ascending), then per variant int32 nominal width and height,
// double advance, int32 x0, y0, width, height, uint32 block length, block.
//
// Reading validates the kept block (offsets inside it, each row's runs
// covering exactly the width, no type 3) so drawing never leaves the block.
// A layer read from memory (an embedded resource) points into it; that
// memory must outlive the layer. The encoder is plain C++, for the build
// tools as well. User-interface thread only.

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CImageResampler;
class CInputStream;
class COutputStream;

// One scale variant of a layer.
struct CLayerVariant {
    CByteBuffer block;
    int32_t nominalWidth = 0;
    int32_t nominalHeight = 0;
    double advance = 0.0;
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class CImageLayer {
public:
    // Heights above this do not fit the row count.
    static constexpr int32_t kMaxHeight = 65535;
    static constexpr int32_t kMaxRunLength = 8191;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CImageLayer() = default;
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;
    ~CImageLayer();

    // Replaces the kept variant by the stored one nearest the interface
    // scale; a damaged record leaves the layer as it was.
    [[nodiscard]] CErrorList* read(CInputStream& stream);
    // Writes the record with every variant of the variant map.
    [[nodiscard]] CErrorList* write(COutputStream& stream) const;
    // Run-length encodes a top-down source of 32-bit (blue, green, red,
    // alpha) or 24-bit pixels into a variant (keepAsVariant) or the kept
    // variant. Fails for a size, bits or bytes per pixel it cannot store.
    [[nodiscard]] CErrorList* encodePixels(double scale, int32_t slot, const uint8_t* source, int32_t sourceWidth,
                                           int32_t sourceHeight, int32_t sourceBits, int32_t x, int32_t y,
                                           int32_t widthAdjust, int32_t heightAdjust, double advanceValue,
                                           int32_t bpp, bool keepAsVariant);
    // Builds the variants for the scales 0.8, 1.0 and 1.25 (only 1.0 when
    // the source scale is not positive) from a source drawn at sourceScale:
    // each byte plane reduced by the resampler, then encoded as a variant.
    [[nodiscard]] CErrorList* buildVariants(CImageResampler& resampler, double sourceScale, int32_t slot,
                                            const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                            int32_t sourceBits, int32_t x, int32_t y, int32_t widthAdjust,
                                            int32_t heightAdjust, double advanceValue, int32_t bpp);
    // The level of the first drawn pixel of row 0, the layer's flat colour.
    void updateFillLevel();
    // Frees the own block, drops the in-place pointer, zeroes the numbers.
    void clearKeptVariant();

    // The kept block and its length (null and 0 without one).
    const uint8_t* getBlock() const { return inPlaceBlock ? inPlaceBlock : ownBlock.getData(); }
    int32_t getBlockSize() const { return blockSize; }
    bool isInPlace() const { return inPlaceBlock != nullptr; }

    // Checks a pixel block against its size and bytes per pixel.
    [[nodiscard]] static CErrorList* validateBlock(const uint8_t* block, int32_t length, int32_t width,
                                                   int32_t height, int32_t bpp);

    // Fields, in this order.
    int32_t colorSlot = 0;
    CByteBuffer ownBlock;
    const uint8_t* inPlaceBlock = nullptr;
    CMap<double, CLayerVariant> variants;
    int32_t fillLevel = 128;
    int32_t bytesPerPixel = 0;
    int32_t nominalWidth = 0;
    int32_t nominalHeight = 0;
    double advance = 0.0;
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t blockSize = 0;
};

}  // namespace zem
