/*
 * Copies blobs to and from byte vectors and reads messages back field by field, in the order they
 * were written. A read past the end gives zero or an empty string instead of failing.
 */
#pragma once
// Pieces shared by the engine-link tests: blobs as byte vectors and a
// reader for checking messages (the byte records are ByteRecords.h's).

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "ByteRecords.h"
#include "ObjectTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace linktest {

using zemtest::Bytes;
using zemtest::bytesOf;
using zemtest::putDouble;
using zemtest::putInt;
using zemtest::putString;
using zemtest::readerOf;
using zemtest::written;

inline Bytes bytesOf(const zem::CByteBuffer& blob)
{
    return Bytes(blob.getData(), blob.getData() + blob.getSize());
}

inline void toBlob(const Bytes& bytes, zem::CByteBuffer& blob)
{
    blob.allocate(int(bytes.size()));
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!bytes.empty())
        memcpy(blob.getData(), bytes.data(), bytes.size());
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
        // Moves on even after a short read: with 6 bytes, a second getInt gives 0, pos becomes 8
        // and left() returns 0.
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
        // A negative length skips nothing beyond its own four bytes.
        pos += size_t(n > 0 ? n : 0);
        return s;
    }
    size_t left() const { return pos <= bytes.size() ? bytes.size() - pos : 0; }

private:
    // Not a copy, so the vector must outlive the reader.
    const Bytes& bytes;
    size_t pos = 0;
};

}  // namespace linktest
