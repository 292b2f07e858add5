/*
 * Renders round brush tips to coverage masks, stores them, and loads the one variant that suits
 * the interface scale. Two groups of fields stay apart: generate() fills the variants map, which
 * write() serialises, while read() fills size, centre and one of the two mask fields, which
 * getMasks() serves. A generated brush therefore reaches getMasks() only by being written and read
 * back. Width and sub-pixel bits are shared by both paths.
 */
#include "UI/Resources/CBrush.h"

#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CStream.h"
#include "Core/CString.h"
#include "UI/Resources/CImageResampler.h"
#include "UI/Resources/CScaleChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zem {

// Drops resourceMasks without freeing it, since that memory belongs to the stream's source. The
// variants map is left as it is.
void CBrush::clear()
{
    ownMasks.release();
    resourceMasks = nullptr;
    width = 0.0;
    centre = 0.0;
    size = 0;
    subPixelBits = 0;
}

const uint8_t* CBrush::getMasks() const
{
    if (resourceMasks)
        return resourceMasks;
    // The size test makes a variant of size 0 give null rather than a pointer to an empty buffer.
    return ownMasks.getSize() > 0 ? ownMasks.getData() : nullptr;
}

namespace {

CErrorList* readVariantHeader(CInputStream& stream, int32_t bits, int32_t& size, double& centre, int32_t& bytes)
{
    CErrorList* err = stream.readInt32(size);
    if (!err)
        err = stream.readDouble(centre);
    if (!err)
        err = stream.readInt32(bytes);
    if (err)
        return ZEM_ERROR(err);
    // The bounds are tested before the product, so it cannot overflow: 64 x 64 << 8 is 1048576 at
    // most. With size 10 and 2 bits the count must be 100 << 4 = 1600. The caller has to check
    // bits first, as it is used as a shift here.
    if (size < 0 || size > CBrush::kMaxMaskSize || bytes != size * size << (2 * bits))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CBrush_read_MaskSize Brush masks of %1 bytes do not match the size %2 and "
                         "sub-pixel bits %3.",
                         CString::fromInt(bytes), CString::fromInt(size), CString::fromInt(bits));
    return nullptr;
}

}  // namespace

CErrorList* CBrush::read(CInputStream& stream)
{
    // Done before anything is read, so a record that fails early leaves no masks of the previous
    // one behind.
    clear();
    int32_t bits = 0, count = 0;
    CErrorList* err = stream.readDouble(width);
    if (!err)
        err = stream.readInt32(bits);
    if (!err)
        err = stream.readInt32(count);
    if (err)
        return ZEM_ERROR(err);
    if (bits < 0 || bits > kMaxSubPixelBits)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CBrush_read_SubPixelBits Brush sub-pixel bits %1 out of range.",
                         CString::fromInt(bits));
    subPixelBits = bits;
    if (count <= 0)
        return nullptr;
    // All scales precede the variants in the record, so the choice is settled before the first
    // mask byte and only one variant has to be held.
    CScaleChoice choice(getInterfaceScale());
    for (int32_t i = 0; i < count; ++i) {
        double scale = 0;
        if ((err = stream.readDouble(scale)) != nullptr)
            return ZEM_ERROR(err);
        choice.offer(scale);
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t s = 0, bytes = 0;
        double c = 0;
        if ((err = readVariantHeader(stream, bits, s, c, bytes)) != nullptr)
            return ZEM_ERROR(err);
        if (i != choice.getChosen()) {
            // Variants not chosen are still stepped over, also after the chosen one, so that the
            // stream ends exactly behind this record, where a set's next brush begins.
            if (bytes > 0 && (err = stream.consume(bytes)) != nullptr)
                return ZEM_ERROR(err);
            continue;
        }
        size = s;
        centre = c;
        // Taken before consume() moves the stream on. Only the pointer is kept, so the memory
        // behind it must outlive this brush's use of it.
        const uint8_t* inPlace = stream.getDataPointer();
        if (inPlace && bytes > 0) {
            if ((err = stream.consume(bytes)) != nullptr)
                return ZEM_ERROR(err);
            resourceMasks = inPlace;
        } else {
            // Also reached for a variant of 0 bytes, which then reads nothing.
            ownMasks.allocate(bytes);
            if (bytes > 0 && (err = stream.read(ownMasks.getData(), bytes)) != nullptr) {
                ownMasks.release();
                return ZEM_ERROR(err);
            }
        }
    }
    return nullptr;
}

void CBrush::generate(CImageResampler& resampler, double newWidth, int32_t factor, int32_t bits)
{
    width = newWidth;
    subPixelBits = bits;
    // Written as a negated comparison so that a NaN width is refused too.
    if (factor < 1 || bits < 0 || bits > kMaxSubPixelBits || !(newWidth >= 0.0) || newWidth > kMaxMaskSize)
        return;
    const int32_t positions = 1 << bits;
    for (double scale : {0.8, 1.0, 1.25}) {
        // Two spare pixels hold the half-pixel margin and a shift of less than one pixel. Width 10
        // at scale 1 gives m = 12: the disc spans 0.5 to 10.5 and, fully shifted, stays below
        // 11.5.
        const int32_t m = int32_t(std::ceil(newWidth * scale + 2.0));
        const int32_t e = factor * m;
        const double r = factor * newWidth * scale / 2.0;
        const double c = factor / 2.0 + r;
        // One sub-pixel offset in supersampled pixels: factor 4 with 2 bits has 4 positions, so a
        // step of 1, a quarter of a mask pixel.
        const double step = double(factor) / positions;
        CBrushVariant& variant = variants.findOrInsert(scale);
        variant.masks.allocate(m * m * positions * positions);
        variant.size = m;
        // The unshifted centre c in mask pixels, c / factor: 5.5 for width 10 at scale 1.
        variant.centre = newWidth * scale / 2.0 + 0.5;
        std::vector<uint8_t> square(size_t(e) * size_t(e));
        CByteBuffer reduced;
        uint8_t* out = variant.masks.getData();
        // With fy outside and fx inside, out advances through the masks in the order fx + fy x
        // positions that the record prescribes.
        for (int32_t fy = 0; fy < positions; ++fy) {
            std::printf("Creating brush %i\n", int(fy));
            for (int32_t fx = 0; fx < positions; ++fx) {
                // The square is reused for each offset, so the previous disc must be wiped.
                std::fill(square.begin(), square.end(), uint8_t(0));
                for (int32_t y = 0; y < e; ++y) {
                    const double d = y - c - fy * step;
                    // This row lies above or below the disc; the square root below would be of a
                    // negative number.
                    if (r * r - d * d < 0.0)
                        continue;
                    const double h = std::sqrt(r * r - d * d);
                    const double cx = c + fx * step;
                    // The chord's ends are clamped to the square, which keeps the row fill within
                    // its own row.
                    const double from = std::max(0.0, roundHalfAway(cx - h));
                    const double to = std::min(double(e - 1), roundHalfAway(cx + h));
                    for (int32_t x = int32_t(from); x <= int32_t(to); ++x)
                        square[size_t(y) * size_t(e) + size_t(x)] = 255;
                }
                resampler.resample(square.data(), e, e, m, m, double(factor), reduced, 0.0, 0.0);
                memcpy(out, reduced.getData(), size_t(m) * size_t(m));
                out += m * m;
            }
        }
    }
}

CErrorList* CBrush::write(COutputStream& stream) const
{
    CErrorList* err = stream.writeDouble(width);
    if (!err)
        err = stream.writeInt32(subPixelBits);
    if (!err)
        err = stream.writeInt32(variants.getCount());
    // The two passes walk the map in the same order, which ties the n-th scale to the n-th variant
    // for the reader.
    for (auto it = variants.begin(); !err && it != variants.end(); ++it)
        err = stream.writeDouble(it.key());
    for (auto it = variants.begin(); !err && it != variants.end(); ++it) {
        const CBrushVariant& v = it.value();
        err = stream.writeInt32(v.size);
        if (!err)
            err = stream.writeDouble(v.centre);
        if (!err)
            err = stream.writeInt32(v.masks.getSize());
        if (!err && v.masks.getSize() > 0)
            err = stream.write(v.masks.getData(), v.masks.getSize());
    }
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
