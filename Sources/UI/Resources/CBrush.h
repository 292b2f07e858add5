#pragma once
// A round stroke tip as precomputed coverage masks: for each of 2^b x 2^b
// sub-pixel offsets (fx, fy), an s x s square of 8-bit coverage of an
// anti-aliased disc; mask number fx + fy x 2^b, rows top to bottom. A brush
// is stored at several interface scales and reading keeps only the variant
// nearest the interface scale.
//
// Brush record: double width, int32 b, int32 variant count v, v double
// scales (ascending), then per variant int32 s, double centre, uint32 byte
// count (s x s x 4^b) and the masks.
//
// Plain data on the user-interface thread; the writer is plain C++ over the
// foundation's streams, for the build tools as well.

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

// One scale variant as a generator or an authoring tool builds it.
struct CBrushVariant {
    CByteBuffer masks;
    int32_t size = 0;
    double centre = 0.0;
};

class CBrush {
public:
    // Bounds of a record the reader accepts: sub-pixel bits and mask side.
    static constexpr int32_t kMaxSubPixelBits = 4;
    static constexpr int32_t kMaxMaskSize = 64;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CBrush() = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    // Reads one brush record, keeping the variant nearest the interface
    // scale; the masks stay in the stream's memory when it has them there.
    // Mask byte counts other than s x s x 4^b and sub-pixel bits outside
    // 0..kMaxSubPixelBits are refused.
    [[nodiscard]] CErrorList* read(CInputStream& stream);
    // Writes the record from the variants map (a brush that was read has
    // none, so it is written with a variant count of 0).
    [[nodiscard]] CErrorList* write(COutputStream& stream) const;
    // Frees the own masks; the kept variant's numbers become 0.
    void clear();
    // Renders the variants for the scales 0.8, 1.0 and 1.25 into the
    // variants map: for each sub-pixel offset a disc of diameter
    // width x scale drawn supersampled by `factor` and reduced by the
    // resampler. Prints "Creating brush N" per mask row to the standard output.
    void generate(CImageResampler& resampler, double width, int32_t factor, int32_t bits);

    // The kept variant's masks: in the resource when read in place, else
    // the own copy; null when there are none.
    const uint8_t* getMasks() const;

    // Fields, in this order.
    CByteBuffer ownMasks;
    const uint8_t* resourceMasks = nullptr;
    int32_t size = 0;
    double centre = 0.0;
    CMap<double, CBrushVariant> variants;
    double width = 0.0;
    int32_t subPixelBits = 0;
};

}  // namespace zem
