#pragma once
// Byte records for stream tests: the bytes a writer produced, a reader over
// a byte vector, and little-endian pieces for building records by hand.

#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "ObjectTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace zemtest {

using Bytes = std::vector<uint8_t>;

// The bytes written into a buffer.
inline Bytes bytesOf(const zem::CMemoryWriteBuffer& buffer)
{
    int64_t size = 0;
    EXPECT_EQ(takeChain(const_cast<zem::CMemoryWriteBuffer&>(buffer).getSize(size)), "");
    Bytes out;
    for (const zem::CMemoryChunk* c = buffer.getFirstChunk(); c && int64_t(out.size()) < size; c = c->next)
        for (int32_t i = 0; i < c->capacity && int64_t(out.size()) < size; ++i)
            out.push_back(c->data[i]);
    return out;
}

// Writes with `save` into a fresh buffer and returns the bytes.
template <typename F>
Bytes written(F&& save)
{
    zem::CMemoryWriteBuffer buffer;
    EXPECT_EQ(takeChain(save(buffer)), "");
    return bytesOf(buffer);
}

// A reader over a byte vector (which must outlive it).
inline zem::CMemoryReader readerOf(const Bytes& bytes)
{
    return zem::CMemoryReader(bytes.data(), int32_t(bytes.size()));
}

inline void putInt(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
inline void putDouble(Bytes& out, double v)
{
    uint8_t b[8];
    memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
}
inline void putString(Bytes& out, const std::string& s)
{
    putInt(out, int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace zemtest
