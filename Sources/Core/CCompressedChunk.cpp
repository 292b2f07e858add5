/*
 * Reads and writes one compressed chunk: an id, four size bytes, an Adler-32 check of those four
 * bytes, then the zip stream of the payload. The reader tests id, check and size in that order
 * before it inflates, so a bad header costs no heap block. The writer emits the same fields in the
 * same order, and a change to one side has to be made in the other. Neither side rewinds its
 * stream after a failure.
 */
#include "Core/CCompressedChunk.h"

#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"
#include "Core/CString.h"
#include "Core/CZipStream.h"

#include <zlib.h>

#include <cstring>

namespace zem {

CErrorList* CInputStream::readCompressedData(CByteBuffer& out, int32_t expectedId)
{
    int32_t id = 0;
    if (CErrorList* err = readInt32(id))
        return ZEM_ERROR(err);
    if (id != expectedId)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading "
                         "compressed data (expected %1, read %2).",
                         CString::fromInt(expectedId), CString::fromInt(id));

    // The size is kept as raw bytes because the check runs over the bytes as stored, not over the
    // decoded number.
    uint8_t sizeBytes[4];
    if (CErrorList* err = read(sizeBytes, 4))
        return ZEM_ERROR(err);
    int32_t headCheck = 0;
    if (CErrorList* err = readInt32(headCheck))
        return ZEM_ERROR(err);
    // The inner call with Z_NULL yields Adler-32's starting value, 1, which the outer call
    // continues over the four bytes.
    const int32_t computed = int32_t(uint32_t(adler32(adler32(0, Z_NULL, 0), sizeBytes, 4)));
    if (computed != headCheck)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
                         "compressed data (expected %1, read %2).",
                         CString::fromInt(headCheck), CString::fromInt(computed));

    int32_t size = 0;
    {
        CMemoryReader sizeReader(sizeBytes, 4);
        if (CErrorList* err = sizeReader.readInt32(size))
            return ZEM_ERROR(err);
    }
    // The size passes the header check by construction of a forged chunk as
    // easily as of a real one: refuse what no writer here produces before
    // reserving memory for it.
    if (size < 0 || size > kMaxChunkPayload)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputStream_readCompressedData_InvalidSize Invalid size encountered when "
                         "reading compressed data (size %1, limit %2).",
                         CString::fromInt(size), CString::fromInt(kMaxChunkPayload));

    // Inflate into a block of our own; `out` changes only on success. The
    // block grows with what the stream really gives, so a header promising
    // more than its stream holds reserves no more than the stream yields.
    uint8_t small[32];
    // Payloads of up to 32 bytes inflate on the stack; larger ones go to the heap. Comparing block
    // with small later tells which one is in use.
    uint8_t* block = small;
    int32_t capacity = size <= 32 ? 32 : (size < kChunkFirstBlock ? size : kChunkFirstBlock);
    if (size > 32)
        block = static_cast<uint8_t*>(memAlloc(uint32_t(capacity)));
    CErrorList* err = nullptr;
    {
        CInputZipStream zip;
        if ((err = zip.open(*this)) == nullptr) {
            int32_t filled = 0;
            while (!err && filled < size) {
                // Never true for the stack block: there size is at most 32 and filled stays below
                // size, so memRealloc only sees heap memory.
                if (filled == capacity) {
                    // Doubles, but stops at size; comparing with half of size also keeps the
                    // doubling from overflowing. With size 1000 and capacity 300, the block grows
                    // to 600, then to 1000.
                    capacity = capacity > size / 2 ? size : capacity * 2;
                    block = static_cast<uint8_t*>(memRealloc(block, uint32_t(capacity)));
                }
                // The stack block may be larger than the payload, so the step is bounded by size
                // as well: size 20 in 32 bytes reads 20.
                const int32_t step = (capacity < size ? capacity : size) - filled;
                err = zip.read(block + filled, step);
                filled += step;
            }
            // Runs for an empty payload too, where the loop above reads nothing.
            if (!err)
                err = zip.checkEnd();
            CErrorList* closeErr = zip.close();
            if (!err)
                err = closeErr;
            else
                delete closeErr;  // the read's failure is the one reported
        }
    }
    if (err) {
        if (block != small)
            memFree(block);
        return ZEM_ERROR(err);
    }
    if (block != small) {
        // The heap block passes to out here and must not be freed afterwards.
        out.adopt(block, size);
    } else {
        out.allocate(size);
        if (size > 0)
            memcpy(out.getData(), small, size_t(size));
    }
    return nullptr;
}

CErrorList* COutputStream::writeCompressedData(const CByteBuffer& data, int32_t id)
{
    if (CErrorList* err = writeInt32(id))
        return ZEM_ERROR(err);
    uint32_t check = 0;
    {
        // The size goes through a buffer first so that the check covers exactly the bytes sent to
        // the stream.
        CMemoryWriteBuffer sizeBuffer;
        CErrorList* err = sizeBuffer.writeInt32(data.getSize());
        if (!err)
            err = sizeBuffer.writeTo(*this);
        if (err)
            return ZEM_ERROR(err);
        check = sizeBuffer.getAdler32();
    }
    if (CErrorList* err = writeInt32(int32_t(check)))
        return ZEM_ERROR(err);

    COutputZipStream zip;
    if (CErrorList* err = zip.open(*this, kChunkCompressionLevel))
        return ZEM_ERROR(err);
    if (data.getSize() > 0) {
        if (CErrorList* err = zip.write(data.getData(), data.getSize()))
            return ZEM_ERROR(err);  // the stack stream's destructor closes it
    }
    // Closed explicitly because a failure while finishing the stream has to reach the caller, and
    // a destructor cannot return one.
    if (CErrorList* err = zip.close())
        return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace zem
