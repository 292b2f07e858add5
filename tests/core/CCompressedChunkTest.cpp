/*
 * Drives the compressed chunk format and the zip streams beneath it through memory, checking both
 * good data and refusals. Payloads come from seeded generators, pass through writeChunk into a
 * flat byte vector, and are read back through a CMemoryReader, with zlib called directly as a
 * second opinion on the stream. Damage is made by editing that vector before the read, and a
 * prefilled buffer shows whether a refused read wrote to its target. Errors come back as
 * CErrorList pointers that the test has to free, which messageOf does while turning them into
 * comparable text.
 */
#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CZipStream.h"

#include "RecordingStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zem;
using zemtest::RecordingStream;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ownership of err and returns its first line; null becomes a fixed text, so one string
// comparison covers success and prints the real message when a call fails unexpectedly.
std::string messageOf(CErrorList* err)
{
    if (!err)
        return "<no error>";
    std::string text;
    const CString& line = err->getLine(0);
    // Keeps the low 8 bits of each character, which is enough for the plain ASCII messages
    // compared here.
    for (int i = 0; i < line.getLength(); ++i)
        text += char(line.charAt(i) & 0xFF);
    // The line is a reference obtained from err, so it is copied into text before err goes.
    delete err;
    return text;
}

// Compressible text-like records with some binary fields.
Bytes mixedPayload(size_t n, uint32_t seed)
{
    // The generator is seeded by the caller, so a given size and seed produce the same bytes on
    // each run and a failure can be repeated.
    std::mt19937 rng(seed);
    static const char* const words[] = {"gain", "cutoff", "resonance", "mix", "attack", "release", "preset"};
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 7];
        b.insert(b.end(), w, w + strlen(w));
        const uint32_t v = rng();
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), 0, 0});
    }
    // The loop appends whole records and can overshoot; the cut makes the size exact. For n = 1 a
    // whole word and its four bytes are added, then one byte is kept.
    b.resize(n);
    return b;
}

// Random bytes do not shrink under deflate, so the compressed size stays near n. Tests use this to
// push the compressed form past the 32768-byte buffer.
Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Returns the chunk as the writer lays it out, header included, so tests can edit single bytes. A
// write error is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value.
Bytes writeChunk(const Bytes& payload, int32_t id)
{
    CByteBuffer data;
    data.allocate(int(payload.size()));
    if (!payload.empty())
        memcpy(data.getData(), payload.data(), payload.size());
    CMemoryWriteBuffer out;
    CErrorList* err = out.writeCompressedData(data, id);
    EXPECT_EQ("<no error>", messageOf(err));
    CByteBuffer flat;
    out.moveTo(flat, true);
    return Bytes(flat.getData(), flat.getData() + flat.getSize());
}

Bytes contentOf(const CByteBuffer& b)
{
    // An empty buffer is answered without touching its data pointer.
    return b.getSize() ? Bytes(b.getData(), b.getData() + b.getSize()) : Bytes();
}

// A byte buffer with recognisable content, to show a failed read left it alone.
struct SentinelBuffer {
    CByteBuffer buffer;
    SentinelBuffer()
    {
        buffer.allocate(48);
        memset(buffer.getData(), 0x5C, 48);
    }
    bool untouched() const { return contentOf(buffer) == Bytes(48, 0x5C); }
};

// ---- Compressed chunks ----

TEST(CompressedChunk, EmptyPayloadLayout)
{
    // The expected bytes are the id, the size 0, a check over the four size bytes, and a zlib
    // stream of nothing. The check is Adler-32: four zero bytes leave the low sum at 1 and raise
    // the high sum to 4, giving 0x00040001, stored low byte first as 1, 0, 4, 0. The stream's own
    // trailer is stored high byte first, hence 0, 0, 0, 1.
    const Bytes chunk = writeChunk({}, kChunkIdString);
    EXPECT_EQ((Bytes{'d', 's', 't', 'r', 0, 0, 0, 0, 1, 0, 4, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}), chunk);

    CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
    CByteBuffer out;
    // The buffer starts with 40 bytes, so a size of 0 afterwards shows that reading an empty chunk
    // replaces what was there.
    out.allocate(40);
    ASSERT_EQ("<no error>", messageOf(reader.readCompressedData(out, kChunkIdString)));
    EXPECT_EQ(0, out.getSize());
}

TEST(CompressedChunk, IdsAndPayloadsRoundTrip)
{
    struct Id {
        int32_t id;
        const char* chars;
    };
    const Id ids[] = {{kChunkIdPreset, "aprs"},
                      {kChunkIdBank, "abnk"},
                      {kChunkIdList, "alst"},
                      {kChunkIdString, "dstr"},
                      {kChunkIdControllerTable, "adat"}};
    // Inline and heap sizes, and compressed forms above the 32768-byte buffer.
    const Bytes payloads[] = {mixedPayload(1, 1), mixedPayload(32, 2), mixedPayload(33, 3),
                              mixedPayload(200000, 4), randomBytes(70000, 5)};
    for (const Id& id : ids) {
        for (const Bytes& payload : payloads) {
            SCOPED_TRACE(std::string(id.chars) + " " + std::to_string(payload.size()));
            const Bytes chunk = writeChunk(payload, id.id);
            // The header comparisons and the offset of 12 below need a complete header, so a
            // shorter chunk ends the test here.
            ASSERT_GE(chunk.size(), 12u);
            EXPECT_EQ(0, memcmp(chunk.data(), id.chars, 4));
            const uint32_t n = uint32_t(payload.size());
            EXPECT_EQ((Bytes{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}),
                      Bytes(chunk.begin() + 4, chunk.begin() + 8));

            // Raw zlib agrees on the stream after the header.
            Bytes raw(payload.size() + 1);
            // Goes in as the capacity and comes out as the decoded length. The capacity is one
            // byte above the payload, so a stream that is one byte too long shows up as a size
            // difference.
            uLongf rawSize = uLongf(raw.size());
            ASSERT_EQ(Z_OK, uncompress(raw.data(), &rawSize, chunk.data() + 12, uLong(chunk.size() - 12)));
            raw.resize(rawSize);
            EXPECT_EQ(payload, raw);

            CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
            CByteBuffer out;
            ASSERT_EQ("<no error>", messageOf(reader.readCompressedData(out, id.id)));
            EXPECT_EQ(payload, contentOf(out));
            // Sizes 32 and 33 stand on either side of this limit: the first must stay inline, the
            // second must not.
            EXPECT_EQ(payload.size() <= 32, out.isInline());
        }
    }
}

TEST(CompressedChunk, HeaderRefusalsLeaveBufferUntouched)
{
    const Bytes good = writeChunk(mixedPayload(500, 7), kChunkIdBank);

    // A header whose size field passes the check but holds the given value.
    auto forged = [&](int32_t size) {
        Bytes b = good;
        const uint8_t s[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(uint32_t(size) >> 24)};
        memcpy(&b[4], s, 4);
        // The inner call returns Adler-32's start value, 1. For size 501 the bytes are 245, 1, 0,
        // 0: the low sum ends at 247 and the high sum at 987, so the check is 0x03DB00F7. With a
        // matching check the read gets past that test and is judged on the size itself.
        const uint32_t check = uint32_t(adler32(adler32(0, Z_NULL, 0), s, 4));
        const uint8_t c[4] = {uint8_t(check), uint8_t(check >> 8), uint8_t(check >> 16), uint8_t(check >> 24)};
        memcpy(&b[8], c, 4);
        return b;
    };
    struct Case {
        const char* name;
        Bytes chunk;
        int32_t expectedId;
        std::string messageStart;
    };
    // The ids in the first message are the four characters read as a little-endian integer: "aprs"
    // is 0x73727061, or 1936879713. The real payload has 500 bytes, so 501 and 499 miss it by one
    // in each direction. The chunk cut to 10 bytes still holds id and size, and fails on the check
    // at position 8.
    std::vector<Case> cases = {
        {"bank where a preset is expected", good, kChunkIdPreset,
         "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257)."},
        {"negative size", forged(-1), kChunkIdBank,
         "Invalid size encountered when reading compressed data (size -1, limit 16777216)."},
        {"size above the cap", forged(kMaxChunkPayload + 1), kChunkIdBank,
         "Invalid size encountered when reading compressed data (size 16777217, limit 16777216)."},
        {"size beyond the data", forged(501), kChunkIdBank, "Premature end of file."},
        {"size short of the data", forged(499), kChunkIdBank, "Compressed data longer than expected."},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 10), kChunkIdBank,
         "Premature end of memory resource while reading (pos 8, count 4, size 10)."},
        {"header only", Bytes(good.begin(), good.begin() + 12), kChunkIdBank, "Premature end of file."},
    };
    // The check is left as it was, so each flip must be caught by it. Flipping byte 7 turns 500
    // into 16777716, above the size limit, yet the check's message is expected: the check has to
    // be tested before the limit.
    for (int i = 4; i < 8; ++i) {
        Bytes b = good;
        b[size_t(i)] ^= 0x01;
        cases.push_back({"changed size byte", b, kChunkIdBank, "Invalid CRC encountered when reading compressed data"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader reader(c.chunk.data(), int32_t(c.chunk.size()));
        SentinelBuffer out;
        const std::string message = messageOf(reader.readCompressedData(out.buffer, c.expectedId));
        // Compares just the given start, since the check message in the table is not spelled out
        // to its end.
        EXPECT_EQ(c.messageStart, message.substr(0, c.messageStart.size()));
        EXPECT_TRUE(out.untouched());
    }
}

TEST(CompressedChunk, DamagedDataIsRefusedNotReturned)
{
    const Bytes payload = mixedPayload(3000, 8);
    const Bytes good = writeChunk(payload, kChunkIdList);
    struct Case {
        const char* name;
        size_t offset;  // of the byte whose bits flip
    };
    // Offset 12 is the first byte after the header. The zlib trailer takes the last four bytes, so
    // size - 5 is the final deflate byte and size - 1 lies in the checksum, where the data itself
    // still decodes.
    const Case cases[] = {
        {"zlib header", 12},
        {"deflate data", 40},
        {"last deflate byte", good.size() - 5},
        {"trailer", good.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.offset] ^= 0xFF;
        CMemoryReader reader(bad.data(), int32_t(bad.size()));
        SentinelBuffer out;
        CErrorList* err = reader.readCompressedData(out.buffer, kChunkIdList);
        EXPECT_NE(nullptr, err);
        // EXPECT_NE does not stop the test, so a null err is counted as 0 lines instead of being
        // dereferenced.
        EXPECT_GE(err ? err->getLineCount() : 0, 3);  // message and the route it took
        delete err;
        EXPECT_TRUE(out.untouched());
    }
}

TEST(CompressedChunk, DataAfterTheChunkIsIgnored)
{
    const Bytes payload = mixedPayload(1000, 9);
    Bytes chunk = writeChunk(payload, kChunkIdPreset);
    const Bytes tail = randomBytes(100, 10);
    chunk.insert(chunk.end(), tail.begin(), tail.end());
    CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
    CByteBuffer out;
    ASSERT_EQ("<no error>", messageOf(reader.readCompressedData(out, kChunkIdPreset)));
    EXPECT_EQ(payload, contentOf(out));
}

// Each step of the writer hands a failure of the target stream upward.
TEST(CompressedChunk, WriteFailuresAreReported)
{
    // Incompressible, so the compressed form exceeds 32768 bytes and the writer needs the target
    // again after one full buffer.
    const Bytes payload = randomBytes(40000, 11);
    CByteBuffer data;
    data.allocate(int(payload.size()));
    memcpy(data.getData(), payload.data(), payload.size());
    // The limits follow the chunk's layout: id at 0, size at 4, check at 8, first full buffer at
    // 12, and the remainder after it.
    for (int failAfter : {0, 4, 8, 12, 12 + 32768}) {
        SCOPED_TRACE(failAfter);
        RecordingStream target(failAfter);
        CErrorList* err = target.writeCompressedData(data, kChunkIdBank);
        ASSERT_NE(nullptr, err);
        EXPECT_EQ("Stream full.", messageOf(err));
    }
}

// ---- Zip streams ----

Bytes zlibCompress(const Bytes& data)
{
    // compressBound gives zlib's worst case, so the call cannot run out of room; n then holds the
    // length really used.
    Bytes out(compressBound(uLong(data.size())));
    uLongf n = uLongf(out.size());
    EXPECT_EQ(Z_OK, compress2(out.data(), &n, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION));
    out.resize(n);
    return out;
}

// Closing a stream that was never opened succeeds, while reading or writing one fails. Consuming
// is refused before and after opening, even for a count of 0.
TEST(ZipStream, UnopenedAndUnsupportedOperationsFail)
{
    CInputZipStream in;
    uint8_t buffer[4];
    EXPECT_EQ("Input stream not specified.", messageOf(in.read(buffer, 4)));
    EXPECT_EQ("Consuming is not supported in zip streams.", messageOf(in.consume(1)));
    EXPECT_EQ(nullptr, in.close());

    COutputZipStream out;
    EXPECT_EQ("Output stream not specified.", messageOf(out.write(buffer, 4)));
    EXPECT_EQ(nullptr, out.close());

    const Bytes compressed = zlibCompress(mixedPayload(10, 1));
    CMemoryReader reader(compressed.data(), int32_t(compressed.size()));
    ASSERT_EQ(nullptr, in.open(reader));
    EXPECT_EQ("Consuming is not supported in zip streams.", messageOf(in.consume(0)));
}

// Compressed output reaches the target in pieces of exactly 32768 bytes while
// writing, and the remainder when the stream is closed.
TEST(ZipStream, OutputMovesInWholeBuffers)
{
    // Three full buffers make 98304 bytes, so 100000 incompressible bytes leave a short rest for
    // close.
    const Bytes payload = randomBytes(100000, 12);
    RecordingStream target;
    COutputZipStream zip;
    ASSERT_EQ(nullptr, zip.open(target, -1));
    for (size_t at = 0; at < payload.size(); at += 10000)
        ASSERT_EQ(nullptr, zip.write(&payload[at], 10000));
    // Without any recorded call the loop below would pass without checking anything.
    ASSERT_FALSE(target.calls.empty());
    for (int n : target.calls)
        EXPECT_EQ(kZipBufferSize, n);
    const size_t duringWrite = target.calls.size();
    ASSERT_EQ(nullptr, zip.close());
    ASSERT_EQ(duringWrite + 1, target.calls.size());
    EXPECT_GT(target.calls.back(), 0);
    EXPECT_LE(target.calls.back(), kZipBufferSize);
    EXPECT_EQ(nullptr, zip.close());  // closing a closed stream succeeds

    Bytes back(payload.size());
    uLongf n = uLongf(back.size());
    // Z_OK requires a complete stream with a matching trailer, so this also proves that close
    // finished it.
    ASSERT_EQ(Z_OK, uncompress(back.data(), &n, target.bytes.data(), uLong(target.bytes.size())));
    EXPECT_EQ(payload, back);
}

// A compressed stream that ends before the requested count, with or without
// bytes behind it, fails instead of looping.
TEST(ZipStream, EarlyEndIsPrematureEndOfFile)
{
    const Bytes payload = mixedPayload(10, 13);
    const Bytes compressed = zlibCompress(payload);
    Bytes withTail = compressed;
    const Bytes tail = randomBytes(64, 14);
    withTail.insert(withTail.end(), tail.begin(), tail.end());
    // Drops the four trailer bytes and the last two of the deflate data, so the input runs out
    // before the stream's end.
    const Bytes cut(compressed.begin(), compressed.end() - 6);

    struct Case {
        const char* name;
        const Bytes* data;
        int32_t firstRead;
        int32_t secondRead;
    };
    // Asking for 20 of 10 bytes crosses the end within one read. The third case takes exactly 10,
    // which must succeed, and then asks for one more. A secondRead of 0 means there is no second
    // read.
    const Case cases[] = {
        {"stream end with input behind it", &withTail, 20, 0},
        {"stream end exactly at the inner end", &compressed, 20, 0},
        {"read after the end", &withTail, 10, 1},
        {"inner stream exhausted", &cut, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader reader(c.data->data(), int32_t(c.data->size()));
        CInputZipStream zip;
        ASSERT_EQ(nullptr, zip.open(reader));
        uint8_t buffer[32];
        CErrorList* err = zip.read(buffer, c.firstRead);
        if (c.secondRead) {
            ASSERT_EQ(nullptr, err);
            EXPECT_EQ(payload, Bytes(buffer, buffer + 10));
            err = zip.read(buffer, c.secondRead);
        }
        EXPECT_EQ("Premature end of file.", messageOf(err));
    }
}

TEST(ZipStream, ReadsInPiecesAcrossRefills)
{
    // The compressed form is longer than two 32768-byte buffers, and reads of 9000 do not line up
    // with that size.
    const Bytes payload = randomBytes(90000, 15);
    const Bytes compressed = zlibCompress(payload);
    CMemoryReader reader(compressed.data(), int32_t(compressed.size()));
    CInputZipStream zip;
    ASSERT_EQ(nullptr, zip.open(reader));
    Bytes back(payload.size());
    for (size_t at = 0; at < back.size(); at += 9000)
        ASSERT_EQ(nullptr, zip.read(&back[at], 9000));
    EXPECT_EQ(payload, back);
    // Asked after the last payload byte and before close, when nothing more than the stream's end
    // may follow.
    EXPECT_EQ(nullptr, zip.checkEnd());
    EXPECT_EQ(nullptr, zip.close());
}

}  // namespace
