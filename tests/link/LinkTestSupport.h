#pragma once
// Pieces shared by the engine-link tests: byte records built by hand and
// read back, and blobs as byte vectors.

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "ObjectTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const zem::CMemoryWriteBuffer& buffer)
{
    int64_t size = 0;
    EXPECT_EQ(zemtest::takeChain(const_cast<zem::CMemoryWriteBuffer&>(buffer).getSize(size)), "");
    Bytes out;
    for (const zem::CMemoryChunk* c = buffer.getFirstChunk(); c && int64_t(out.size()) < size; c = c->next)
        for (int32_t i = 0; i < c->capacity && int64_t(out.size()) < size; ++i)
            out.push_back(c->data[i]);
    return out;
}

template <typename F>
Bytes written(F&& save)
{
    zem::CMemoryWriteBuffer buffer;
    EXPECT_EQ(zemtest::takeChain(save(buffer)), "");
    return bytesOf(buffer);
}

inline Bytes bytesOf(const zem::CByteBuffer& blob)
{
    return Bytes(blob.getData(), blob.getData() + blob.getSize());
}

inline void toBlob(const Bytes& bytes, zem::CByteBuffer& blob)
{
    blob.allocate(int(bytes.size()));
    if (!bytes.empty())
        memcpy(blob.getData(), bytes.data(), bytes.size());
}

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

// A little-endian reader over a blob for checking messages.
class BlobReader {
public:
    explicit BlobReader(const Bytes& b) : bytes(b) {}
    int32_t getInt()
    {
        int32_t v = 0;
        if (pos + 4 <= bytes.size())
            memcpy(&v, bytes.data() + pos, 4);
        pos += 4;
        return v;
    }
    double getDouble()
    {
        double v = 0;
        if (pos + 8 <= bytes.size())
            memcpy(&v, bytes.data() + pos, 8);
        pos += 8;
        return v;
    }
    std::string getString()
    {
        const int32_t n = getInt();
        std::string s;
        if (n > 0 && pos + size_t(n) <= bytes.size())
            s.assign(reinterpret_cast<const char*>(bytes.data()) + pos, size_t(n));
        pos += size_t(n > 0 ? n : 0);
        return s;
    }
    size_t left() const { return pos <= bytes.size() ? bytes.size() - pos : 0; }

private:
    const Bytes& bytes;
    size_t pos = 0;
};

}  // namespace linktest
