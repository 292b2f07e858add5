#pragma once
// zlib streams: CInputZipStream inflates what it reads from another input
// stream, COutputZipStream deflates what is written to it into another output
// stream. Both move data through one 32768-byte buffer and give zlib the
// small-object allocator. Closed after construction, open between open and
// close, closed again by the destructor (which logs and deletes an error of
// that close). Not shared between threads.

#include "Core/CByteBuffer.h"
#include "Core/CStream.h"

#include <zlib.h>

namespace zem {

constexpr int32_t kZipBufferSize = 32768;

class CInputZipStream : public CInputStream {
public:
    CInputZipStream();
    CInputZipStream(const CInputZipStream&) = delete;
    CInputZipStream& operator=(const CInputZipStream&) = delete;
    ~CInputZipStream() override;

    // Starts inflating from `inner`, reading ahead up to 32768 bytes at a
    // time, or all of it at once when its unread bytes lie in memory: the
    // inner stream's position afterwards lies somewhere past the compressed
    // data. On failure the stream stays closed.
    [[nodiscard]] CErrorList* open(CInputStream& inner);
    [[nodiscard]] CErrorList* close();
    // Refills zlib's input from the inner stream: in place when the inner
    // stream shows its unread bytes (they must stay put while this stream is
    // open), else through the input buffer.
    [[nodiscard]] CErrorList* fill();

    [[nodiscard]] CErrorList* consume(int32_t count) override;
    // Exactly count inflated bytes; a compressed stream that ends (or stops
    // making progress) before that fails with the premature-end message.
    [[nodiscard]] CErrorList* read(void* buffer, int32_t count) override;
    // Makes sure the compressed data ends where the reads so far stopped:
    // inflates the rest, which must produce nothing, up to and including
    // zlib's Adler-32 trailer, so that damaged data is not taken for good.
    [[nodiscard]] CErrorList* checkEnd();

private:
    CByteBuffer inputBuffer;
    z_stream zs;
    CInputStream* inner = nullptr;
    bool streamEnded = false;  // inflate has reported the end of the compressed data
};

class COutputZipStream : public COutputStream {
public:
    COutputZipStream();
    COutputZipStream(const COutputZipStream&) = delete;
    COutputZipStream& operator=(const COutputZipStream&) = delete;
    ~COutputZipStream() override;

    // Starts deflating into `outer` at `level` (-1 is zlib's default).
    // Compressed bytes reach `outer` in pieces of exactly 32768 bytes, the
    // rest when the stream is closed.
    [[nodiscard]] CErrorList* open(COutputStream& outer, int level);
    [[nodiscard]] CErrorList* write(const void* data, int32_t count) override;
    // Finishes the zlib stream and writes what remains to the outer stream.
    [[nodiscard]] CErrorList* close();

private:
    void dropInput();

    CByteBuffer outputBuffer;
    z_stream zs;
    COutputStream* outer = nullptr;
};

}  // namespace zem
