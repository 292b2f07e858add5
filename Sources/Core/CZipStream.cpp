/*
 * Inflates a zlib stream read from an inner stream and deflates written data into an outer one,
 * each through a z_stream of its own. Reading pulls compressed pieces in through fill and inflates
 * straight into the caller's buffer; checkEnd then confirms that the data stops where the reader
 * did. Writing gathers compressed bytes in a fixed buffer that goes out whenever it is full, and
 * only close sends the rest. The inner or outer pointer also tells whether zlib's state exists, so
 * it is set and cleared in step with the init and end calls.
 */
#include "Core/CZipStream.h"

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <cstring>
#include <limits>

namespace zem {

namespace {

// zlib's memory hooks: the small-object allocator; a request whose byte count
// does not fit 32 bits is refused (zlib reports Z_MEM_ERROR).
voidpf zipAlloc(voidpf, uInt items, uInt size)
{
    // Dividing keeps the test itself from overflowing: for size 65536 the limit is 65535 items, so
    // 65536 items, exactly 2^32 bytes, are refused. A zero size must skip the division.
    if (size != 0 && items > std::numeric_limits<uint32_t>::max() / size)
        return Z_NULL;
    return memAlloc(uint32_t(items) * uint32_t(size));
}

void zipFree(voidpf, voidpf block)
{
    memFree(block);
}

void installHooks(z_stream& zs)
{
    // Zeroing also clears msg, so an error raised before zlib sets a text reports an empty one.
    memset(&zs, 0, sizeof zs);
    zs.zalloc = zipAlloc;
    zs.zfree = zipFree;
    zs.opaque = Z_NULL;
}

CString zipMessage(const z_stream& zs)
{
    return CString(zs.msg);  // null gives the empty string
}

}  // namespace

// ---- CInputZipStream ----

CInputZipStream::CInputZipStream()
{
    installHooks(zs);
    inputBuffer.allocate(kZipBufferSize);
}

CInputZipStream::~CInputZipStream()
{
    // A destructor cannot return the error chain, so it is logged here.
    logError(close());
}

CErrorList* CInputZipStream::open(CInputStream& in)
{
    // The earlier zlib state must be ended first: installHooks wipes the record that holds the
    // only pointer to it.
    if (inner) {
        if (CErrorList* err = close())
            return ZEM_ERROR(err);
    }
    installHooks(zs);
    // Set before fill, which refuses to run without an inner stream. Both failure paths below
    // clear it again, so that close never calls inflateEnd on a state that was not set up.
    inner = &in;
    streamEnded = false;
    if (CErrorList* err = fill()) {
        inner = nullptr;
        return ZEM_ERROR(err);
    }
    const int result = inflateInit(&zs);
    if (result != Z_OK) {
        inner = nullptr;
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).",
                         CString::fromInt(result), zipMessage(zs));
    }
    return nullptr;
}

// Loads the next piece of compressed input, called once the previous one is used up. Success with
// avail_in still 0 means that the source has no more, which read and checkEnd report as a
// premature end.
CErrorList* CInputZipStream::fill()
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_fill_NoStream Input stream not specified.");
    // Inflating in one pass over memory saves the copies and the slow path
    // inflate takes at every piece's end.
    if (const uint8_t* direct = inner->getDataPointer()) {
        const int32_t available = inner->getDataAvailable();
        if (available > 0) {
            // The whole span is taken from the inner stream before zlib has read any of it. Bytes
            // behind the compressed data are therefore not given back, and the memory must stay in
            // place until zlib is through with it.
            if (CErrorList* err = inner->consume(available))
                return ZEM_ERROR(err);
            zs.next_in = const_cast<Bytef*>(direct);
            zs.avail_in = uInt(available);
            return nullptr;
        }
    }
    int32_t count = kZipBufferSize;
    zs.next_in = inputBuffer.getData();
    // Cleared before the read, so a failed one leaves no stale input for zlib.
    zs.avail_in = 0;
    if (CErrorList* err = inner->readStreamed(inputBuffer.getData(), count))
        return ZEM_ERROR(err);
    // A stream that claims more than it was asked for is not believed.
    zs.avail_in = count > 0 && count <= kZipBufferSize ? uInt(count) : 0;
    return nullptr;
}

CErrorList* CInputZipStream::close()
{
    if (!inner)
        return nullptr;
    // Cleared before inflateEnd, so a second close, such as the destructor's, does nothing even
    // when this one fails.
    inner = nullptr;
    const int result = inflateEnd(&zs);
    if (result != Z_OK)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).",
                         CString::fromInt(result), zipMessage(zs));
    return nullptr;
}

CErrorList* CInputZipStream::consume(int32_t)
{
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CInputZipStream_consume_Unsupported Consuming is not supported in zip streams.");
}

// Succeeds only when exactly count bytes were delivered; after an error the buffer may be partly
// filled. For 100 bytes where the first piece yields 40, avail_out drops to 60 and the loop fills
// again for the rest.
CErrorList* CInputZipStream::read(void* buffer, int32_t count)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_read_NoStream Input stream not specified.");
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputZipStream_read_InvalidCount Invalid count %1 while reading zip stream.",
                         CString::fromInt(count));
    if (count == 0)
        return nullptr;
    zs.next_out = static_cast<Bytef*>(buffer);
    zs.avail_out = uInt(count);
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0) {
            if (CErrorList* err = fill())
                return ZEM_ERROR(err);
            if (zs.avail_in == 0)
                return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_read_EOF Premature end of file.");
        }
        const uInt inBefore = zs.avail_in;
        const uInt outBefore = zs.avail_out;
        const int result = inflate(&zs, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
            streamEnded = true;
        // The compressed data ended (possibly with input left behind it), or
        // inflate can make no progress: more calls would produce nothing.
        const bool stalled = result == Z_BUF_ERROR ||
                             (result == Z_OK && zs.avail_in == inBefore && zs.avail_out == outBefore);
        // An end of stream that falls exactly on the last byte wanted leaves avail_out at 0 and
        // counts as success.
        if ((result == Z_STREAM_END || stalled) && zs.avail_out > 0)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_read_EOF Premature end of file.");
        if (result != Z_OK && result != Z_STREAM_END)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                             CString::fromInt(result), zipMessage(zs));
    }
    return nullptr;
}

// A read can get its last byte before inflate has reached the end mark and checksum behind it.
// This runs inflate on to Z_STREAM_END, so a truncated or damaged tail is noticed, as is data
// beyond what was read.
CErrorList* CInputZipStream::checkEnd()
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_checkEnd_NoStream Input stream not specified.");
    // Gives inflate room to write, so surplus data shows up as output instead of a stall.
    uint8_t scratch[16];
    while (!streamEnded) {
        if (zs.avail_in == 0) {
            if (CErrorList* err = fill())
                return ZEM_ERROR(err);
            if (zs.avail_in == 0)
                return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_checkEnd_EOF Premature end of file.");
        }
        zs.next_out = scratch;
        zs.avail_out = uInt(sizeof scratch);
        const uInt inBefore = zs.avail_in;
        const int result = inflate(&zs, Z_SYNC_FLUSH);
        // Tested before the result, since a single surplus byte (avail_out 15) is an error even
        // when the stream ends in the same call.
        if (zs.avail_out != sizeof scratch)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CInputZipStream_checkEnd_TooLong Compressed data longer than expected.");
        if (result == Z_STREAM_END) {
            streamEnded = true;
        } else if (result == Z_BUF_ERROR || (result == Z_OK && zs.avail_in == inBefore)) {
            // Z_OK with input used but no output is progress, for instance a checksum split over
            // two pieces, and goes round again.
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_CInputZipStream_checkEnd_EOF Premature end of file.");
        } else if (result != Z_OK) {
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CInputZipStream_checkEnd_inflate zlib inflate error %1 (%2).",
                             CString::fromInt(result), zipMessage(zs));
        }
    }
    return nullptr;
}

// ---- COutputZipStream ----

void COutputZipStream::dropInput()
{
    // After a failed write zlib must not keep pointing into the caller's
    // data: a later close (the destructor's) could run after it is gone.
    zs.next_in = Z_NULL;
    zs.avail_in = 0;
}

COutputZipStream::COutputZipStream()
{
    installHooks(zs);
    outputBuffer.allocate(kZipBufferSize);
}

COutputZipStream::~COutputZipStream()
{
    // An open stream still writes its remaining data here, so the outer stream must outlive this
    // object or close must be called earlier.
    logError(close());
}

CErrorList* COutputZipStream::open(COutputStream& out, int level)
{
    if (outer) {
        if (CErrorList* err = close())
            return ZEM_ERROR(err);
    }
    installHooks(zs);
    const int result = deflateInit(&zs, level);
    if (result != Z_OK)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                         CString::fromInt(result), zipMessage(zs));
    // Set only once deflateInit has succeeded, so close never finishes a state that does not
    // exist.
    outer = &out;
    zs.next_in = Z_NULL;
    zs.avail_in = 0;
    zs.next_out = outputBuffer.getData();
    zs.avail_out = kZipBufferSize;
    return nullptr;
}

// Returns once zlib has taken all the input. That does not mean it was passed on: the outer stream
// sees only full buffers until close.
CErrorList* COutputZipStream::write(const void* data, int32_t count)
{
    if (!outer)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_COutputZipStream_write_NoStream Output stream not specified.");
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_COutputZipStream_write_InvalidCount Invalid count %1 while writing zip stream.",
                         CString::fromInt(count));
    // Nothing to do; deflate would answer Z_BUF_ERROR for want of input.
    if (count == 0)
        return nullptr;
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zs.avail_in = uInt(count);
    for (;;) {
        const int result = deflate(&zs, Z_NO_FLUSH);
        if (result != Z_OK) {
            dropInput();
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).",
                             CString::fromInt(result), zipMessage(zs));
        }
        // Emptying the buffer as soon as it is full means that every deflate call, in close too,
        // starts with room for output.
        if (zs.avail_out == 0) {
            // The buffer is handed on whole and is empty again afterwards,
            // even when the outer stream fails.
            zs.next_out = outputBuffer.getData();
            zs.avail_out = kZipBufferSize;
            if (CErrorList* err = outer->write(outputBuffer.getData(), kZipBufferSize)) {
                dropInput();
                return ZEM_ERROR(err);
            }
            // Output still pending inside zlib comes out with the next write
            // or at close; calling deflate without input here would fail.
        }
        if (zs.avail_in == 0)
            return nullptr;
    }
}

CErrorList* COutputZipStream::close()
{
    if (!outer)
        return nullptr;
    COutputStream* out = outer;
    // Cleared first, so a close that fails is not repeated by the destructor.
    outer = nullptr;
    CErrorList* err = nullptr;
    for (;;) {
        // Z_FINISH is repeated while zlib answers Z_OK, which means it ran out of output room;
        // Z_STREAM_END says the trailer is in the buffer.
        const int result = deflate(&zs, Z_FINISH);
        if (result == Z_STREAM_END) {
            // With 100 bytes of room left, the last kZipBufferSize - 100 bytes are still to be
            // written. A buffer just handed on gives 0, and the write is skipped.
            const int32_t filled = kZipBufferSize - int32_t(zs.avail_out);
            if (filled > 0 && (err = out->write(outputBuffer.getData(), filled)) != nullptr)
                err = ZEM_ERROR(err);
            break;
        }
        if (result != Z_OK) {
            err = ZEM_ERROR(nullptr, emptyString, "@zemstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                            CString::fromInt(result), zipMessage(zs));
            break;
        }
        if (zs.avail_out == 0) {
            zs.next_out = outputBuffer.getData();
            zs.avail_out = kZipBufferSize;
            if ((err = out->write(outputBuffer.getData(), kZipBufferSize)) != nullptr) {
                err = ZEM_ERROR(err);
                break;
            }
        }
    }
    // zlib's state is freed on every path; a failure above is the one reported.
    const int result = deflateEnd(&zs);
    // Leaving the loop early makes deflateEnd answer Z_DATA_ERROR for the unfinished stream, which
    // would only hide the real cause.
    if (!err && result != Z_OK)
        err = ZEM_ERROR(nullptr, emptyString,
                        "@zemstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                        CString::fromInt(result), zipMessage(zs));
    return err;
}

}  // namespace zem
