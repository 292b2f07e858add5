/*
 * Stores written bytes in a linked chain of chunks that together act as one array indexed by
 * buffer offset. A write first makes the chain cover its last byte, zeroes any gap, then copies
 * across chunk borders. The read-out methods walk the chain from the front and stop after size
 * bytes, because the tail of the chain can hold spare capacity with undefined content.
 */
#include "Core/CMemoryWriteBuffer.h"

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <new>

namespace zem {

CMemoryWriteBuffer::~CMemoryWriteBuffer()
{
    freeChunks();
}

// next is read before its chunk is freed. nextChunkSize is not reset, so a buffer filled again
// keeps the growth it had reached.
void CMemoryWriteBuffer::freeChunks()
{
    CMemoryChunk* chunk = firstChunk;
    while (chunk) {
        CMemoryChunk* next = chunk->next;
        memFree(chunk->data);
        memFree(chunk);
        chunk = next;
    }
    firstChunk = nullptr;
    currentChunk = nullptr;
    size = 0;
    position = 0;
}

CMemoryChunk* CMemoryWriteBuffer::chunkAt(int32_t offset)
{
    CMemoryChunk* c = currentChunk;
    // Subtracting the start, rather than adding the capacity to it, keeps the test free of
    // overflow.
    if (c && offset >= c->start && offset - c->start < c->capacity)
        return c;
    CMemoryChunk* last = nullptr;
    for (c = firstChunk; c; c = c->next) {
        if (offset >= c->start && offset - c->start < c->capacity) {
            currentChunk = c;
            return c;
        }
        last = c;
    }
    // Offsets are below INT32_MAX (write checks), so neither sum overflows.
    const int32_t start = last ? last->start + last->capacity : 0;
    // Chunks leave no holes, so a new one must reach from the end of the chain through offset. On
    // an empty buffer, offset 4999 needs 5000 bytes: the chunk gets exactly 5000 and nextChunkSize
    // goes from 2048 to 4096. A smaller need takes nextChunkSize bytes and leaves it unchanged.
    const int32_t needed = offset - start + 1;
    int32_t capacity = nextChunkSize;
    if (needed >= nextChunkSize) {
        capacity = needed;
        nextChunkSize = nextChunkSize <= std::numeric_limits<int32_t>::max() / 2
                            ? nextChunkSize * 2
                            : std::numeric_limits<int32_t>::max();
    }
    c = new (memAlloc(sizeof(CMemoryChunk))) CMemoryChunk{
        static_cast<uint8_t*>(memAlloc(uint32_t(capacity))), start, capacity, nullptr};
    if (last)
        last->next = c;
    else
        firstChunk = c;
    currentChunk = c;
    return c;
}

// Clears from up to but not including to; the chunks must already exist. With two chunks of 2048,
// the range 2000 to 2100 clears 48 bytes in the first and 52 in the second.
void CMemoryWriteBuffer::zeroRange(int32_t from, int32_t to)
{
    for (CMemoryChunk* c = firstChunk; c && from < to; c = c->next) {
        const int32_t end = c->start + c->capacity;
        if (from >= end)
            continue;
        const int32_t stop = to < end ? to : end;
        memset(c->data + (from - c->start), 0, size_t(stop - from));
        from = stop;
    }
}

CErrorList* CMemoryWriteBuffer::write(const void* data, int32_t count)
{
    // The position is known to be non-negative before it is subtracted, so the limit test itself
    // can't overflow.
    if (count < 0 || position < 0 || count > std::numeric_limits<int32_t>::max() - position)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryWriteBuffer_write_Range Invalid write to memory buffer (pos %1, count "
                         "%2, size %3).",
                         CString::fromInt(position), CString::fromInt(count), CString::fromInt(size));
    const int32_t end = position + count;
    if (end > size) {
        // Asking for the last byte first builds the chain for the whole write, so the copy loop
        // below can follow next without a null check.
        chunkAt(end - 1);
        // A position set past the size leaves a gap; it reads as zero, not
        // as whatever the allocator held.
        if (position > size)
            zeroRange(size, position);
        size = end;
    }
    if (count == 0) {
        // Only a chunk that exists can hold the position; an empty write
        // allocates nothing.
        if (position < size)
            chunkAt(position);
        return nullptr;
    }
    CMemoryChunk* c = chunkAt(position);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    int32_t remaining = count;
    for (;;) {
        const int32_t offset = position - c->start;
        const int32_t room = c->capacity - offset;
        // An exact fit ends here too, so the loop doesn't step past the last chunk. For 100 bytes
        // at position 2000 in chunks of 2048, room is 48: 48 bytes go here and 52 into the next
        // chunk.
        if (room >= remaining) {
            memcpy(c->data + offset, src, size_t(remaining));
            position += remaining;
            break;
        }
        memcpy(c->data + offset, src, size_t(room));
        position += room;
        src += room;
        remaining -= room;
        c = c->next;
    }
    currentChunk = c;
    return nullptr;
}

CErrorList* CMemoryWriteBuffer::getPosition(int64_t& p)
{
    p = position;
    return nullptr;
}

CErrorList* CMemoryWriteBuffer::setPosition(int64_t p)
{
    // Nothing is allocated or cleared here; a position past the size takes effect at the next
    // write.
    position = int32_t(uint32_t(uint64_t(p)));
    return nullptr;
}

CErrorList* CMemoryWriteBuffer::getSize(int64_t& s)
{
    s = size;
    return nullptr;
}

uint32_t CMemoryWriteBuffer::getAdler32() const
{
    // This call yields Adler-32's starting value, 1, which is also the result for an empty buffer.
    // Feeding the chunks in order gives the same sum as one contiguous block.
    uLong sum = adler32(0, Z_NULL, 0);
    int32_t remaining = size;
    for (const CMemoryChunk* c = firstChunk; c && remaining > 0; c = c->next) {
        const int32_t n = remaining < c->capacity ? remaining : c->capacity;
        sum = adler32(sum, c->data, uInt(n));
        remaining -= n;
    }
    return uint32_t(sum);
}

CErrorList* CMemoryWriteBuffer::writeTo(COutputStream& stream) const
{
    int32_t remaining = size;
    for (const CMemoryChunk* c = firstChunk; c && remaining > 0; c = c->next) {
        const int32_t n = remaining < c->capacity ? remaining : c->capacity;
        // A failure stops the walk, but chunks already written stay in the stream.
        if (CErrorList* err = stream.write(c->data, n))
            return ZEM_ERROR(err);
        remaining -= n;
    }
    return nullptr;
}

void CMemoryWriteBuffer::moveTo(CByteBuffer& out, bool release)
{
    if (size == 0) {
        out.release();
        return;
    }
    // A non-zero size implies a first chunk. Later chunks may exist as spares from an earlier
    // release; they don't prevent the handover.
    if (firstChunk->capacity >= size) {
        out.release();
        out.adopt(firstChunk->data, size);
        // out holds this memory now, so freeChunks must not find it in the chain.
        firstChunk->data = nullptr;
        // The first chunk has lost its memory: nothing may write here again,
        // so the buffer empties whatever `release` says.
        freeChunks();
        return;
    }
    out.allocate(size);
    uint8_t* dst = out.getData();
    int32_t remaining = size;
    for (const CMemoryChunk* c = firstChunk; c && remaining > 0; c = c->next) {
        const int32_t n = remaining < c->capacity ? remaining : c->capacity;
        memcpy(dst, c->data, size_t(n));
        dst += n;
        remaining -= n;
    }
    if (release) {
        position = 0;
        size = 0;
        // Position 0 lies in the first chunk. Old bytes stay in the kept chunks, but with size 0
        // the read-out methods skip them and a later gap is zeroed again.
        currentChunk = firstChunk;
    }
}

}  // namespace zem
