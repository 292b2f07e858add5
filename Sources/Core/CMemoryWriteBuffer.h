#pragma once
// The growable write buffer every serialiser writes into. It grows by adding
// chunks and never moves a byte it has stored; moveTo hands a single chunk's
// memory to a byte buffer without copying. Not shared between threads.

#include "Core/CStream.h"

namespace zem {

// One piece of a write buffer, on the small-object allocator. Chunks are
// contiguous: each starts where the previous one ends.
struct CMemoryChunk {
    uint8_t* data;        // capacity bytes on the small-object allocator
    int32_t start;        // buffer offset of data[0]
    int32_t capacity;
    CMemoryChunk* next;
};

class CMemoryWriteBuffer : public CPosOutputStream {
public:
    static constexpr int32_t kFirstChunkSize = 2048;

    CMemoryWriteBuffer() = default;
    CMemoryWriteBuffer(const CMemoryWriteBuffer&) = delete;
    CMemoryWriteBuffer& operator=(const CMemoryWriteBuffer&) = delete;
    ~CMemoryWriteBuffer() override;

    // Writes at the position and extends the size; bytes skipped by a
    // position set past the size read as zero. Fails only for a negative
    // count or position, or a buffer that would pass 2 GiB.
    [[nodiscard]] CErrorList* write(const void* data, int32_t count) override;
    [[nodiscard]] CErrorList* getPosition(int64_t& position) override;
    // Stores the low 32 bits; never fails (a bad position fails the next write).
    [[nodiscard]] CErrorList* setPosition(int64_t position) override;
    [[nodiscard]] CErrorList* getSize(int64_t& size) override;

    // Adler-32 of the first size bytes.
    uint32_t getAdler32() const;
    // Writes the first size bytes to another stream, chunk by chunk.
    [[nodiscard]] CErrorList* writeTo(COutputStream& stream) const;
    // Moves the content into `out`. A content held in one chunk hands its
    // memory over and always leaves this buffer empty. A content spread over
    // chunks is copied; with `release` this buffer is then emptied for reuse
    // (its chunks kept), without it it is unchanged.
    void moveTo(CByteBuffer& out, bool release);

    // Inspection.
    const CMemoryChunk* getFirstChunk() const { return firstChunk; }
    int32_t getNextChunkSize() const { return nextChunkSize; }

private:
    // Makes sure a chunk covers byte `offset` (0 <= offset) and makes it current.
    CMemoryChunk* chunkAt(int32_t offset);
    void freeChunks();
    void zeroRange(int32_t from, int32_t to);

    CMemoryChunk* firstChunk = nullptr;
    int32_t size = 0;  // one past the highest byte ever written
    int32_t nextChunkSize = kFirstChunkSize;
    int32_t position = 0;
    CMemoryChunk* currentChunk = nullptr;  // cache: the chunk that held the position last
};

}  // namespace zem
