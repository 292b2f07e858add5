/*
 * Holds one layer's run-length coded pixels in two forms: a map of variants by scale, filled when
 * authoring, and a single kept variant for display. Authoring goes from source pixels through
 * resampling and encoding into the map, which write stores. Reading offers the stored scales to a
 * chooser, checks the chosen block and either points into the stream's memory or copies the bytes.
 * The encoder and the checker must agree on the row table and run headers.
 */
#include "UI/Resources/CImageLayer.h"

#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CStream.h"
#include "Core/CString.h"
#include "UI/Resources/CImageResampler.h"
#include "UI/Resources/CScaleChoice.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zem {

CImageLayer::~CImageLayer()
{
    clearKeptVariant();
}

void CImageLayer::clearKeptVariant()
{
    // Colour slot, pixel size, fill level and the variants map are left alone; read sets the first
    // three itself afterwards.
    ownBlock.release();
    inPlaceBlock = nullptr;
    blockSize = 0;
    nominalWidth = nominalHeight = 0;
    advance = 0.0;
    x0 = y0 = width = height = 0;
}

namespace {

bool validBytesPerPixel(int32_t bpp)
{
    return bpp == 1 || bpp == 2 || bpp == 4;
}

CErrorList* blockError(const char* what, int32_t row)
{
    return ZEM_ERROR(nullptr, emptyString, "@zemstr_CImageLayer_read_BadBlock Damaged pixel block (%1, row %2).",
                     CString(what), CString::fromInt(row));
}

// The variant record's numbers.
struct VariantHeader {
    int32_t nominalWidth, nominalHeight;
    double advance;
    int32_t x0, y0, width, height;
};

CErrorList* readVariantHeader(CInputStream& stream, VariantHeader& h)
{
    CErrorList* err = stream.readInt32(h.nominalWidth);
    if (!err)
        err = stream.readInt32(h.nominalHeight);
    if (!err)
        err = stream.readDouble(h.advance);
    if (!err)
        err = stream.readInt32(h.x0);
    if (!err)
        err = stream.readInt32(h.y0);
    if (!err)
        err = stream.readInt32(h.width);
    if (!err)
        err = stream.readInt32(h.height);
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace

// Walks each row's runs so that later decoding can rely on them staying inside the block and
// covering exactly w pixels. A block is a 16-bit row count, one 32-bit offset per row, then the
// runs, with the low byte first throughout. Any mismatch returns an error naming the row.
CErrorList* CImageLayer::validateBlock(const uint8_t* block, int32_t length, int32_t w, int32_t h, int32_t bpp)
{
    if (w < 0 || h < 0 || h > kMaxHeight || !validBytesPerPixel(bpp))
        return blockError("size", 0);
    if (length < 2 || (block[0] | block[1] << 8) != h)
        return blockError("row count", 0);
    // Three rows give a table end of 2 + 4 * 3 = 14, the lowest offset a row's runs may have.
    const int64_t table = 2 + 4 * int64_t(h);
    if (length < table)
        return blockError("row table", 0);
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* entry = block + 2 + 4 * row;
        // The cast makes an offset with its top bit set negative, so the range test below rejects
        // it.
        const int64_t offset =
            int32_t(uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24);
        // Offset 0 marks a fully transparent row. It can't clash with a real row, since the row
        // count occupies that position.
        if (offset == 0)
            continue;
        if (offset < table || offset >= length)
            return blockError("row offset", row);
        int64_t p = offset;
        int32_t covered = 0;
        // A run of length 0 covers nothing but still moves p forward, so the loop ends at the
        // block's end at the latest.
        while (covered < w) {
            if (p >= length)
                return blockError("row end", row);
            uint32_t v = block[p];
            // Bit 2 says that a second header byte follows; it carries the upper bits of the run
            // length.
            if (v & 4) {
                if (p + 1 >= length)
                    return blockError("row end", row);
                v |= uint32_t(block[p + 1]) << 8;
                p += 2;
            } else {
                p += 1;
            }
            const int32_t type = int32_t(v & 3), run = int32_t(v >> 3);
            if (type == 3)
                return blockError("run type", row);
            // Comparing with the pixels left, rather than adding first, keeps covered from passing
            // w.
            if (run > w - covered)
                return blockError("run length", row);
            // Transparent runs store no pixels, type 1 stores bpp bytes each including alpha, and
            // type 2 leaves alpha out. Five type 2 pixels at 4 bytes per pixel take 15 bytes; at 1
            // byte per pixel they take none.
            const int64_t bytes = type == 0 ? 0 : int64_t(run) * (type == 1 ? bpp : bpp - 1);
            if (bytes > length - p)
                return blockError("run bytes", row);
            p += bytes;
            covered += run;
        }
    }
    return nullptr;
}

CErrorList* CImageLayer::read(CInputStream& stream)
{
    int32_t slot = 0, bpp = 0, count = 0;
    CErrorList* err = stream.readInt32(slot);
    if (!err)
        err = stream.readInt32(bpp);
    if (!err)
        err = stream.readInt32(count);
    if (err)
        return ZEM_ERROR(err);
    if (!validBytesPerPixel(bpp) || count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CImageLayer_read_BadRecord Invalid layer record (%1 bytes per pixel, %2 "
                         "variants).",
                         CString::fromInt(bpp), CString::fromInt(count));
    // The scales precede the variant records, so the choice is settled before the first block and
    // the others can be skipped without decoding.
    CScaleChoice choice(getInterfaceScale());
    for (int32_t i = 0; i < count; ++i) {
        double scale = 0;
        if ((err = stream.readDouble(scale)) != nullptr)
            return ZEM_ERROR(err);
        choice.offer(scale);
    }
    // The chosen variant is gathered in locals, so an error anywhere in the record, even after the
    // chosen block, leaves the layer as it was.
    VariantHeader kept{};
    CByteBuffer copied;
    const uint8_t* inPlace = nullptr;
    int32_t keptLength = 0;
    for (int32_t i = 0; i < count; ++i) {
        VariantHeader h{};
        if ((err = readVariantHeader(stream, h)) != nullptr)
            return ZEM_ERROR(err);
        if (i != choice.getChosen()) {
            // The skip is needed to bring the stream to the next variant's header.
            if ((err = stream.skipBlock()) != nullptr)
                return ZEM_ERROR(err);
            continue;
        }
        kept = h;
        // A stream that can expose its memory lets the layer use the block without copying. The
        // pointer is taken before the length is read, so the pixels start 4 bytes further on. That
        // memory must outlive the layer's use of it.
        const uint8_t* memory = stream.getDataPointer();
        if (memory) {
            // A length of 0 or less consumes nothing and then fails validation, which wants at
            // least the two bytes of the row count.
            if ((err = stream.readBlockLength(keptLength)) == nullptr && keptLength > 0)
                err = stream.consume(keptLength);
            inPlace = memory + 4;
        } else {
            err = stream.readBlock(copied);
            keptLength = copied.getSize();
        }
        if (err)
            return ZEM_ERROR(err);
        const uint8_t* block = inPlace ? inPlace : copied.getData();
        if ((err = validateBlock(block, keptLength, h.width, h.height, bpp)) != nullptr)
            return ZEM_ERROR(err);
        if (!std::isfinite(h.advance))
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_CImageLayer_read_BadAdvance Invalid glyph advance.");
    }
    // The record is sound: it replaces the kept variant.
    clearKeptVariant();
    colorSlot = slot;
    bytesPerPixel = bpp;
    // When no variant was chosen, the layer ends up empty but still takes the slot and pixel size.
    if (choice.getChosen() >= 0) {
        nominalWidth = kept.nominalWidth;
        nominalHeight = kept.nominalHeight;
        advance = kept.advance;
        x0 = kept.x0;
        y0 = kept.y0;
        width = kept.width;
        height = kept.height;
        blockSize = keptLength;
        if (inPlace) {
            inPlaceBlock = inPlace;
        } else {
            ownBlock.allocate(keptLength);
            if (keptLength > 0)
                memcpy(ownBlock.getData(), copied.getData(), size_t(keptLength));
        }
    }
    updateFillLevel();
    return nullptr;
}

// Stores the variants map and not the kept variant. The scales come first and the records follow
// in the same map order, because read pairs them by position.
CErrorList* CImageLayer::write(COutputStream& stream) const
{
    CErrorList* err = stream.writeInt32(colorSlot);
    if (!err)
        err = stream.writeInt32(bytesPerPixel);
    if (!err)
        err = stream.writeInt32(variants.getCount());
    for (auto it = variants.begin(); !err && it != variants.end(); ++it)
        err = stream.writeDouble(it.key());
    for (auto it = variants.begin(); !err && it != variants.end(); ++it) {
        const CLayerVariant& v = it.value();
        err = stream.writeInt32(v.nominalWidth);
        if (!err)
            err = stream.writeInt32(v.nominalHeight);
        if (!err)
            err = stream.writeDouble(v.advance);
        if (!err)
            err = stream.writeInt32(v.x0);
        if (!err)
            err = stream.writeInt32(v.y0);
        if (!err)
            err = stream.writeInt32(v.width);
        if (!err)
            err = stream.writeInt32(v.height);
        // The length goes out ahead of the bytes, as read expects, and an empty block is just a
        // length of 0.
        if (!err)
            err = stream.writeInt32(v.block.getSize());
        if (!err && v.block.getSize() > 0)
            err = stream.write(v.block.getData(), v.block.getSize());
    }
    return err ? ZEM_ERROR(err) : nullptr;
}

void CImageLayer::updateFillLevel()
{
    const uint8_t* block = getBlock();
    // A layer without pixel rows counts as full.
    if (!block || blockSize < 2 || (block[0] | block[1] << 8) == 0) {
        fillLevel = 255;
        return;
    }
    int64_t p = 0;
    if (blockSize >= 6)
        p = int32_t(uint32_t(block[2]) | uint32_t(block[3]) << 8 | uint32_t(block[4]) << 16 |
                    uint32_t(block[5]) << 24);
    fillLevel = 128;
    // The condition keeps the read at p + 2 inside the block, and a negative offset ends the loop
    // at once. If no probe finds a visible run, 128 stays.
    for (int i = 0; i < 10 && p >= 0 && p + 2 < blockSize; ++i, p += 2) {
        const int type = block[p] & 3;
        if (type == 1 || type == 2) {
            fillLevel = block[p + 2];
            return;
        }
    }
}

namespace {

// Appends a run: its header, then the pixel bytes collected for it.
uint8_t* putRun(uint8_t* out, int type, int32_t length, const uint8_t* bytes, int32_t byteCount)
{
    // The type takes bits 0 and 1, the two-byte flag bit 2 and the length the bits from 3 up.
    // Length 5 of type 2 is the single byte 42; length 100 of type 1 is 805, stored as 37 and 3.
    // The length must not exceed 8191, or the header outgrows two bytes.
    const uint32_t v = uint32_t(length) << 3 | uint32_t(type);
    if (length < 32) {
        *out++ = uint8_t(v);
    } else {
        *out++ = uint8_t(v | 4);
        *out++ = uint8_t((v | 4) >> 8);
    }
    memcpy(out, bytes, size_t(byteCount));
    return out + byteCount;
}

int pixelType(int32_t bits, const uint8_t* px)
{
    if (bits == 24)
        return 2;
    const uint8_t a = px[3];
    // Nearly clear and nearly solid pixels are rounded to the cheaper types: alpha up to 3 is
    // dropped, 4 to 248 is stored, and from 249 on the pixel counts as opaque. Without an alpha
    // byte a pixel is opaque.
    return a <= 3 ? 0 : (a <= 248 ? 1 : 2);
}

}  // namespace

// Encodes top-down pixels in one pass, writing row offsets into the table as the runs are appended
// behind it. The result goes into the variants map under its scale or replaces the kept variant.
CErrorList* CImageLayer::encodePixels(double scale, int32_t slot, const uint8_t* source, int32_t w, int32_t h,
                                      int32_t bits, int32_t x, int32_t y, int32_t widthAdjust,
                                      int32_t heightAdjust, double advanceValue, int32_t bpp, bool keepAsVariant)
{
    // The size limit keeps the 32-bit buffer bound below from overflowing; the height must also
    // fit the block's 16-bit row count.
    if (w < 0 || h < 0 || h > kMaxHeight || (bits != 24 && bits != 32) || !validBytesPerPixel(bpp) ||
        (int64_t(w) * h > 0 && !source) || int64_t(w) * h * (1 + bpp) > INT32_MAX / 2)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CImageLayer_encodePixels_Unsupported Cannot encode %1 x %2 pixels of %3 bits as "
                         "%4 bytes per pixel.",
                         CString::fromInt(w), CString::fromInt(h), CString::fromInt(bits), CString::fromInt(bpp));
    const int32_t step = bits / 8;
    // Bound: the row table, then at worst a one-byte header and bpp bytes
    // per pixel.
    const int32_t bound = 2 + 4 * h + h * w * (1 + bpp);
    CByteBuffer encoded;
    encoded.allocate(bound);
    uint8_t* const start = encoded.getData();
    start[0] = uint8_t(h);
    start[1] = uint8_t(h >> 8);
    uint8_t* out = start + 2 + 4 * h;
    CByteBuffer scratch;
    scratch.allocate(bpp * kMaxRunLength);
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* line = source + size_t(row) * size_t(w) * size_t(step);
        uint8_t* entry = start + 2 + 4 * row;
        bool empty = true;
        // A row is scanned first because a wholly transparent one gets offset 0 and no runs.
        for (int32_t i = 0; i < w && empty; ++i)
            empty = pixelType(bits, line + i * step) == 0;
        const uint32_t offset = empty ? 0 : uint32_t(out - start);
        for (int k = 0; k < 4; ++k)
            entry[k] = uint8_t(offset >> (8 * k));
        if (empty)
            continue;
        int32_t i = 0;
        while (i < w) {
            const int type = pixelType(bits, line + i * step);
            int32_t run = 0, bytes = 0;
            uint8_t* collect = scratch.getData();
            // A run ends when the type changes, the row ends or the length limit is reached; a
            // longer stretch simply continues as another run of the same type.
            while (i < w && run < kMaxRunLength && pixelType(bits, line + i * step) == type) {
                const uint8_t* px = line + i * step;
                const uint8_t alpha = bits == 24 ? 255 : px[3];
                if (type == 1) {
                    // One byte per pixel keeps alpha only, two keep the first colour byte and
                    // alpha, and four keep the three colour bytes and alpha.
                    if (bpp >= 2)
                        collect[bytes++] = px[0];
                    if (bpp == 4) {
                        collect[bytes++] = px[1];
                        collect[bytes++] = px[2];
                    }
                    collect[bytes++] = alpha;
                } else if (type == 2) {
                    if (bpp >= 2)
                        collect[bytes++] = px[0];
                    if (bpp == 4) {
                        collect[bytes++] = px[1];
                        collect[bytes++] = px[2];
                    }
                }
                ++run;
                ++i;
            }
            out = putRun(out, type, run, collect, bytes);
        }
    }
    const int32_t length = int32_t(out - start);
    CByteBuffer* target = keepAsVariant ? nullptr : &ownBlock;
    CLayerVariant* variant = nullptr;
    if (keepAsVariant) {
        // Encoding the same scale again overwrites that entry instead of adding one.
        variant = &variants.findOrInsert(scale);
        target = &variant->block;
    }
    target->allocate(length);
    if (length > 0)
        memcpy(target->getData(), start, size_t(length));
    const int32_t nominalW = widthAdjust + w, nominalH = heightAdjust + h;
    const double rounded = roundHalfAway(advanceValue);
    if (variant) {
        variant->nominalWidth = nominalW;
        variant->nominalHeight = nominalH;
        variant->advance = rounded;
        variant->x0 = x;
        variant->y0 = y;
        variant->width = w;
        variant->height = h;
    } else {
        // The new bytes lie in ownBlock, so a pointer into stream memory left by an earlier read
        // must go.
        inPlaceBlock = nullptr;
        blockSize = length;
        nominalWidth = nominalW;
        nominalHeight = nominalH;
        advance = rounded;
        x0 = x;
        y0 = y;
        width = w;
        height = h;
    }
    // Slot and pixel size belong to the whole layer, so the variants of one layer must be encoded
    // with the same values.
    colorSlot = slot;
    bytesPerPixel = bpp;
    return nullptr;
}

// Resamples the source once per target scale and encodes each result into the map. Variants
// finished before an error remain there, so a caller must treat a failed layer as incomplete.
CErrorList* CImageLayer::buildVariants(CImageResampler& resampler, double s0, int32_t slot, const uint8_t* source,
                                       int32_t w, int32_t h, int32_t bits, int32_t x, int32_t y, int32_t ew,
                                       int32_t eh, double advanceValue, int32_t bpp)
{
    if (w < 0 || h < 0 || (bits != 24 && bits != 32) || (int64_t(w) * h > 0 && !source) ||
        int64_t(w) * h > (int64_t(1) << 26))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CImageLayer_encodePixels_Unsupported Cannot encode %1 x %2 pixels of %3 bits as "
                         "%4 bytes per pixel.",
                         CString::fromInt(w), CString::fromInt(h), CString::fromInt(bits), CString::fromInt(bpp));
    // A source scale of 0 gives no factor: the source counts as drawn at 1.
    const double base = s0 > 0.0 ? s0 : (s0 < 0.0 ? -s0 : 1.0);
    const double standard[3] = {0.8, 1.0, 1.25};
    const double only[1] = {1.0};
    // A positive source scale yields three variants; zero or a negative one yields only the
    // variant at 1.
    const double* scales = s0 > 0.0 ? standard : only;
    const int count = s0 > 0.0 ? 3 : 1;
    const size_t n = size_t(w) * size_t(h);
    const int step = bits / 8;
    std::vector<uint8_t> planes[4];
    // The channels are split because the resampler works on one plane at a time. A 24-bit source
    // gets an alpha plane of 255, so the steps after this handle four channels regardless of the
    // source.
    for (int k = 0; k < 4; ++k) {
        planes[k].resize(n);
        for (size_t i = 0; i < n; ++i)
            planes[k][i] = k < step ? source[i * size_t(step) + size_t(k)] : 255;
    }
    for (int v = 0; v < count; ++v) {
        const double s = scales[v];
        const double f = s / base;
        // Variants beyond 2^26 pixels or reduction factors past the
        // resampler's range are refused.
        const double widthF = (w + 1.0) * f + 1.0, heightF = (h + 1.0) * f + 1.0;
        // The negated comparisons also refuse a factor that is not a number, and the limit of 1e9
        // keeps the placement within 32 bits.
        if (!(f >= 1.0 / 4096.0) || !(f <= 4096.0) || widthF * heightF > double(int64_t(1) << 26) ||
            std::fabs(x * f) > 1e9 || std::fabs(y * f) > 1e9)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CImageLayer_buildVariants_Scale Cannot build the variant of scale %1 from "
                             "source scale %2.",
                             CString::fromDouble(s, 3), CString::fromDouble(s0, 3));
        // The origin is rounded down to a whole target pixel and qx, qy hold the resulting shift
        // in source pixels. With f = 0.4 and x = 3, 1.2 becomes 1, and qx is 1 / 0.4 - 3 = -0.5.
        const int32_t vx = int32_t(std::floor(x * f)), vy = int32_t(std::floor(y * f));
        const double qx = vx / f - x, qy = vy / f - y;
        // Adding 0.9999 rounds up but forgives tiny excesses: w = 10 with that shift gives 10.5 *
        // 0.4 = 4.2 and so 5 pixels, while 4.00005 would stay 4.
        const int32_t vw = int32_t(std::floor((w - qx) * f + 0.9999));
        const int32_t vh = int32_t(std::floor((h - qy) * f + 0.9999));
        std::vector<uint8_t> pixels(size_t(vw) * size_t(vh) * 4);
        CByteBuffer reduced;
        for (int k = 0; k < 4; ++k) {
            resampler.resample(planes[k].data(), w, h, vw, vh, 1.0 / f, reduced, qx, qy);
            for (size_t i = 0; i < size_t(vw) * size_t(vh); ++i)
                pixels[i * 4 + size_t(k)] = reduced.getData()[i];
        }
        // Run types are decided from the resampled alpha, so softened edges become blended pixels.
        // The size adjustments are scaled and floored, with 0.0001 added so a product just under a
        // whole number isn't lowered by one.
        if (CErrorList* err = encodePixels(s, slot, pixels.data(), vw, vh, 32, vx, vy,
                                           int32_t(std::floor(ew * f + 0.0001)), int32_t(std::floor(eh * f + 0.0001)),
                                           advanceValue * f, bpp, true))
            return ZEM_ERROR(err);
    }
    return nullptr;
}

}  // namespace zem
