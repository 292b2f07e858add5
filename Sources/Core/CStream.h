#pragma once
// The stream interfaces every serialised byte of the system moves through.
// Every fallible operation returns an error chain, null on success. Counts are
// signed 32-bit; positions and sizes of the positionable forms 64-bit.
// Streams are not shared between threads; none of them locks.

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CString;

// Stream objects live on the stack or on the small-object allocator.
class CStreamBase : public CCheckedObject {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }
};

class CInputStream : public CStreamBase {
public:
    ~CInputStream() override = default;
    // The unread bytes when they lie in memory, else null.
    virtual const uint8_t* getDataPointer() { return nullptr; }
    // How many unread bytes getDataPointer shows (0 when it is null).
    virtual int32_t getDataAvailable() { return 0; }
    [[nodiscard]] virtual CErrorList* consume(int32_t count) = 0;
    // Reads exactly count bytes.
    [[nodiscard]] virtual CErrorList* read(void* buffer, int32_t count) = 0;
    // Reads up to count bytes; fewer only at the end, and count is set to what came.
    [[nodiscard]] virtual CErrorList* readStreamed(void* buffer, int32_t& count) { return read(buffer, count); }

    [[nodiscard]] CErrorList* readInt32(int32_t& value);
    // 8 bytes, little-endian IEEE 754.
    [[nodiscard]] CErrorList* readDouble(double& value);
    // A uint32 length and that many bytes into `out`, replacing its content
    // (empty on failure). The length is bounded by the bytes the stream has
    // left, so a damaged length fails without a large allocation.
    [[nodiscard]] CErrorList* readBlock(CByteBuffer& out);
    // A uint32 length and that many bytes consumed.
    [[nodiscard]] CErrorList* skipBlock();
    // A block's uint32 length word, refused when it exceeds the bytes left.
    [[nodiscard]] CErrorList* readBlockLength(int32_t& length);
    // The bytes left when the stream can tell (a positionable stream), else -1.
    int64_t getBytesLeft();
    // A 32-bit byte count (at most 61440) and that many bytes of UTF-8.
    [[nodiscard]] CErrorList* readString(CString& out);
    // A fixed-size field of 8-bit text, cut at its first NUL.
    [[nodiscard]] CErrorList* readText(int32_t count, CString& out);
    // One compressed chunk with the given id into `out`; `out` is left as it
    // was on any failure. The chunk must be the last item of this stream: the
    // zlib reader reads ahead past it.
    [[nodiscard]] CErrorList* readCompressedData(CByteBuffer& out, int32_t expectedId);
};

class CPosInputStream : public CInputStream {
public:
    [[nodiscard]] virtual CErrorList* getPosition(int64_t& position) = 0;
    [[nodiscard]] virtual CErrorList* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CErrorList* getSize(int64_t& size) = 0;
};

class COutputStream : public CStreamBase {
public:
    ~COutputStream() override = default;
    [[nodiscard]] virtual CErrorList* write(const void* data, int32_t count) = 0;

    [[nodiscard]] CErrorList* writeInt32(int32_t value);
    [[nodiscard]] CErrorList* writeDouble(double value);
    [[nodiscard]] CErrorList* writeString(const CString& s);
    [[nodiscard]] CErrorList* writeUTF8(const CString& s);
    [[nodiscard]] CErrorList* writeASCIIString(const CString& s);
    // `data` as one compressed chunk with the given id.
    [[nodiscard]] CErrorList* writeCompressedData(const CByteBuffer& data, int32_t id);
};

class CPosOutputStream : public COutputStream {
public:
    [[nodiscard]] virtual CErrorList* getPosition(int64_t& position) = 0;
    [[nodiscard]] virtual CErrorList* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CErrorList* getSize(int64_t& size) = 0;
};

// Longest string a reader accepts, in UTF-8 bytes.
constexpr int32_t kMaxStreamStringBytes = 61440;

}  // namespace zem
