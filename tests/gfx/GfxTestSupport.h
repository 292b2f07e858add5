#pragma once
// Helpers of the graphics tests: record builders, streams with and without
// a pointer into memory, colours with known shades, bitmaps filled with a
// pattern, and the interface scale for one test.

#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CObject.h"
#include "Core/CStream.h"
#include "FileTestFolder.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CLinearBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zemtest {

using Bytes = std::vector<uint8_t>;

// Little-endian record builder.
struct ByteWriter {
    Bytes bytes;
    ByteWriter& i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    ByteWriter& u16(uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    ByteWriter& f64(double v)
    {
        uint64_t u;
        memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(u >> (8 * i)));
        return *this;
    }
    ByteWriter& str(const std::string& s)
    {
        i32(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    ByteWriter& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
};

// What a writer produced (write(stream) of any record), "" on error.
template <class T>
Bytes bytesOf(T& object, std::string* error = nullptr)
{
    zem::CMemoryWriteBuffer buffer;
    std::string text = takeChain(object.write(buffer));
    if (error)
        *error = text;
    zem::CByteBuffer flat;
    buffer.moveTo(flat, true);
    return Bytes(flat.getData(), flat.getData() + flat.getSize());
}

// An input stream over bytes that cannot hand out a pointer into them (as
// a file or a decompressing stream) and cannot tell its size.
class CopyingReader : public zem::CInputStream {
public:
    explicit CopyingReader(const Bytes& b) : bytes(b) {}
    zem::CErrorList* consume(int32_t count) override
    {
        if (count < 0 || size_t(count) > bytes.size() - position)
            return ZEM_ERROR(nullptr, zem::emptyString, "@zemstr_Test_consume_End End of test stream.");
        position += size_t(count);
        return nullptr;
    }
    zem::CErrorList* read(void* buffer, int32_t count) override
    {
        if (count < 0 || size_t(count) > bytes.size() - position)
            return ZEM_ERROR(nullptr, zem::emptyString, "@zemstr_Test_read_End End of test stream.");
        memcpy(buffer, bytes.data() + position, size_t(count));
        position += size_t(count);
        return nullptr;
    }
    size_t position = 0;

private:
    const Bytes& bytes;
};

// Sets the interface scale for one test.
class ScaleScope {
public:
    explicit ScaleScope(double scale) : previous(zem::uiScale) { zem::uiScale = scale; }
    ~ScaleScope() { zem::uiScale = previous; }

private:
    double previous;
};

// A colour whose shade k is (red k, green 255 - k, blue k / 2 + 7).
inline zem::CColor testColor(double opacity = 1.0)
{
    zem::CColor c;
    c.opacity = opacity;
    for (int k = 0; k < 256; ++k) {
        c.red[k] = uint8_t(k);
        c.green[k] = uint8_t(255 - k);
        c.blue[k] = uint8_t(k / 2 + 7);
    }
    return c;
}

// Fills every byte of the bitmap with a pattern of the position.
inline void fillPattern(zem::CLinearBitmap& b, uint32_t seed = 1)
{
    uint8_t* p = b.getPixels();
    const size_t n = size_t(b.getStride()) * size_t(b.getHeight());
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = uint8_t(x >> 16);
    }
}

inline Bytes pixelsOf(const zem::CLinearBitmap& b)
{
    const uint8_t* p = b.getPixels();
    return Bytes(p, p + size_t(b.getStride()) * size_t(b.getHeight()));
}

}  // namespace zemtest
