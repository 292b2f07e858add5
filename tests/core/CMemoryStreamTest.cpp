/*
 * Tests reading from a fixed memory block, the byte encodings that streams share, and a write
 * buffer that grows in chunks. Stream calls return null on success or an error chain that the
 * caller must delete; takeMessage does so and yields the first line for comparison. The encoding
 * tests write through a CMemoryWriteBuffer or a RecordingStream, which keeps the bytes and the
 * size of each write, and read back through a CMemoryReader. The buffer tests also follow the list
 * of chunks to see how memory is laid out and who holds it after moveTo.
 */
#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"

#include "RecordingStream.h"
#include "StringUnits.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace zem;
using zemtest::unitsOf;
using zemtest::RecordingStream;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the low 8 bits of each unit, so the result is faithful only for units below 256.
std::string toStd(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.getLength(); ++i)
        out += char(s.charAt(i) & 0xFF);
    return out;
}

// The message line of a chain (its first line); deletes the chain.
std::string takeMessage(CErrorList* err)
{
    // Success gets a text of its own, so a test can compare it with an expected message without a
    // separate null check.
    if (!err)
        return "<no error>";
    std::string text = err->getLineCount() > 0 ? toStd(err->getLine(0)) : "<empty chain>";
    delete err;
    return text;
}

// Switches to wide storage before adding units, so the result is wide even when each unit would
// fit in 8 bits.
CString wideString(std::initializer_list<unsigned> units)
{
    CString s;
    s.toWide();
    for (unsigned u : units)
        s.appendWideChar(int(u));
    return s;
}

// Reading can empty the buffer: with false, moveTo keeps the content only if it spans several
// chunks. A buffer with one chunk is at size 0 afterwards, so take the content once and last.
Bytes contentOf(CMemoryWriteBuffer& buffer)
{
    CByteBuffer out;
    buffer.moveTo(out, false);
    return Bytes(out.getData(), out.getData() + out.getSize());
}

// ---- CMemoryReader ----

class MemoryReaderTest : public ::testing::Test {
protected:
    // Must stay declared before reader, which is constructed with a pointer to it.
    const uint8_t data[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    CMemoryReader reader{data, 12};

    int64_t position()
    {
        // Starts at -1 so that a call that leaves the value unset cannot pass for position 0.
        int64_t p = -1;
        EXPECT_EQ(nullptr, reader.getPosition(p));
        return p;
    }
};

TEST_F(MemoryReaderTest, ReadPastEndFailsAndLeavesPosition)
{
    ASSERT_EQ(nullptr, reader.setPosition(10));
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ("Premature end of memory resource while reading (pos 10, count 4, size 12).",
              takeMessage(reader.read(buffer, 4)));
    EXPECT_EQ(10, position());
    EXPECT_EQ(0xEE, buffer[0]);  // nothing copied

    EXPECT_EQ("Premature end of memory resource while consuming (pos 10, count 4, size 12).",
              takeMessage(reader.consume(4)));
    EXPECT_EQ(10, position());

    int32_t count = 4;
    // The count goes in as the number wanted and comes back as the number read. Unlike read, this
    // call delivers what is left, here 2 of 4 bytes, and at the end gives 0 without an error.
    ASSERT_EQ(nullptr, reader.readStreamed(buffer, count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(10, buffer[0]);
    EXPECT_EQ(11, buffer[1]);
    EXPECT_EQ(12, position());
    EXPECT_EQ(nullptr, reader.getDataPointer());

    count = 4;
    ASSERT_EQ(nullptr, reader.readStreamed(buffer, count));
    EXPECT_EQ(0, count);
}

TEST_F(MemoryReaderTest, ReadsConsumesAndPointsIntoTheBlock)
{
    EXPECT_EQ(data, reader.getDataPointer());
    uint8_t buffer[3];
    ASSERT_EQ(nullptr, reader.read(buffer, 3));
    EXPECT_EQ(2, buffer[2]);
    ASSERT_EQ(nullptr, reader.consume(5));
    EXPECT_EQ(data + 8, reader.getDataPointer());
    ASSERT_EQ(nullptr, reader.read(buffer, 0));
    // 3 bytes read and 5 consumed leave exactly 4, so this ends at the size itself, which is still
    // allowed.
    ASSERT_EQ(nullptr, reader.consume(4));
    EXPECT_EQ(12, position());
    int64_t size = 0;
    ASSERT_EQ(nullptr, reader.getSize(size));
    EXPECT_EQ(12, size);
}

// Counts and positions that a 32-bit "position + count <= size" check lets
// through by overflow, or that are negative, are refused without moving.
TEST_F(MemoryReaderTest, RefusesNegativeAndOverflowingCounts)
{
    struct Case {
        int32_t count;
        const char* message;
    };
    const Case cases[] = {
        {-1, "Invalid count while reading memory resource (pos 10, count -1, size 12)."},
        {std::numeric_limits<int32_t>::min(),
         "Invalid count while reading memory resource (pos 10, count -2147483648, size 12)."},
        {std::numeric_limits<int32_t>::max(),
         "Premature end of memory resource while reading (pos 10, count 2147483647, size 12)."},
        {std::numeric_limits<int32_t>::max() - 5,
         "Premature end of memory resource while reading (pos 10, count 2147483642, size 12)."},
    };
    ASSERT_EQ(nullptr, reader.setPosition(10));
    uint8_t buffer[16] = {};
    // From position 10, a count of 2147483642 makes a 32-bit sum of 2147483652, which wraps to a
    // negative number and would pass as below 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(c.message, takeMessage(reader.read(buffer, c.count)));
        CErrorList* consumeErr = reader.consume(c.count);
        EXPECT_NE(nullptr, consumeErr);
        delete consumeErr;
        EXPECT_EQ(10, position());
        int32_t streamed = c.count;
        CErrorList* err = reader.readStreamed(buffer, streamed);
        // readStreamed refuses a negative count but cuts an oversized one to the 2 bytes left.
        // That moves the position to 12, so it is set back for the next case.
        if (c.count < 0) {
            EXPECT_NE(nullptr, err);
            delete err;
        } else {
            EXPECT_EQ(nullptr, err);
            EXPECT_EQ(2, streamed);
            ASSERT_EQ(nullptr, reader.setPosition(10));
        }
        EXPECT_EQ(10, position());
    }
}

TEST_F(MemoryReaderTest, SetPositionAcceptsZeroToSize)
{
    struct Case {
        int64_t position;
        bool ok;
    };
    const Case cases[] = {
        {0, true}, {12, true}, {13, false}, {-1, false},
        // The low 32 bits of this one are 3: it must not wrap into the block.
        {(int64_t(1) << 32) + 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Starting each case at 5 makes a refused move visible, since the position must still be 5
        // afterwards.
        ASSERT_EQ(nullptr, reader.setPosition(5));
        CErrorList* err = reader.setPosition(c.position);
        EXPECT_EQ(c.ok, err == nullptr);
        EXPECT_EQ(c.ok ? c.position : 5, position());
        delete err;
    }
    EXPECT_EQ("Positioning beyond memory resource end (newpos 13, size 12).", takeMessage(reader.setPosition(13)));
}

// ---- Encodings ----

TEST(StreamEncoding, IntegersAndDoublesAreLittleEndian)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(nullptr, buffer.writeInt32(0x12345678));
    ASSERT_EQ(nullptr, buffer.writeInt32(-2));
    ASSERT_EQ(nullptr, buffer.writeDouble(1.0));
    Bytes bytes = contentOf(buffer);
    // 1.0 is 0x3FF0000000000000 as a double, so its last two bytes in the stream are 0xF0 and
    // 0x3F.
    EXPECT_EQ((Bytes{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), bytes);

    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    int32_t v = 0;
    ASSERT_EQ(nullptr, reader.readInt32(v));
    EXPECT_EQ(0x12345678, v);
    ASSERT_EQ(nullptr, reader.readInt32(v));
    EXPECT_EQ(-2, v);
    // Of the 16 bytes written only two remain from here, too few for an integer.
    ASSERT_EQ(nullptr, reader.setPosition(14));
    v = 77;
    CErrorList* err = reader.readInt32(v);
    ASSERT_NE(nullptr, err);
    EXPECT_GE(err->getLineCount(), 3);  // message, the reader's entry, readInt32's entry
    delete err;
    EXPECT_EQ(77, v);  // untouched on failure
}

TEST(StreamEncoding, WriteStringEncodesUTF8WithCount)
{
    struct Case {
        const char* name;
        CString text;
        Bytes bytes;
    };
    // The leading count is in encoded bytes, not characters: one e-acute gives 2. 0x7FF is the
    // last unit with two bytes and 0x800 the first with three, which makes 5. Each surrogate unit
    // is dropped, while 0xFFFF is written as it is.
    const Case cases[] = {
        {"empty", CString(), {0, 0, 0, 0}},
        {"ascii", CString("Ab"), {2, 0, 0, 0, 'A', 'b'}},
        {"8-bit e-acute", CString("\xE9"), {2, 0, 0, 0, 0xC3, 0xA9}},
        {"euro", wideString({0x20AC}), {3, 0, 0, 0, 0xE2, 0x82, 0xAC}},
        {"two-byte limit", wideString({0x7FF, 0x800}), {5, 0, 0, 0, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {"surrogates dropped", wideString({'a', 0xD83D, 0xDE00, 'b', 0xFFFF}), {5, 0, 0, 0, 'a', 'b', 0xEF, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(nullptr, buffer.writeString(c.text));
        EXPECT_EQ(c.bytes, contentOf(buffer));
    }
}

// UTF-8 is staged in 128 bytes: flushed when a one-byte character finds the
// stage full, or when fewer than 4 bytes are free before a longer one.
TEST(StreamEncoding, WriteUTF8StagesIn128Bytes)
{
    RecordingStream ascii;
    ASSERT_EQ(nullptr, ascii.writeUTF8(CString(std::string(300, 'x').c_str())));
    EXPECT_EQ((std::vector<int>{128, 128, 44}), ascii.calls);

    CString mixed(std::string(126, 'x').c_str());
    mixed.appendWideChar(0x20AC);
    RecordingStream multi;
    ASSERT_EQ(nullptr, multi.writeUTF8(mixed));
    // After 126 characters only 2 bytes of the stage are free, so it is flushed before the three
    // bytes of the euro sign go in.
    EXPECT_EQ((std::vector<int>{126, 3}), multi.calls);
    EXPECT_EQ(0xE2, multi.bytes[126]);

    RecordingStream none;
    ASSERT_EQ(nullptr, none.writeUTF8(CString()));
    EXPECT_TRUE(none.calls.empty());
}

TEST(StreamEncoding, ReadStringDecodesBoundedUTF8)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<unsigned> units;
        bool wide;
        int64_t endPosition;
    };
    // The end position is 4 plus the count in each case, even where the text stops early, so that
    // a following field is read from the right place. The four-byte sequence stands for 0x1F600,
    // of which 0xF600 remains.
    const Case cases[] = {
        {"euro", {3, 0, 0, 0, 0xE2, 0x82, 0xAC}, {0x20AC}, true, 7},
        {"8-bit stays 8-bit", {3, 0, 0, 0, 'A', 0xC3, 0xA9}, {'A', 0xE9}, false, 7},
        {"four bytes keep low 16 bits", {4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}, {0xF600}, true, 8},
        {"stray bytes skipped", {4, 0, 0, 0, 0x80, 'a', 0xFF, 'b'}, {'a', 'b'}, false, 8},
        {"cut sequence dropped", {3, 0, 0, 0, 'a', 0xE2, 0x82}, {'a'}, false, 7},
        {"decoded zero ends, bytes consumed", {4, 0, 0, 0, 'a', 0, 'b', 'c'}, {'a'}, false, 8},
        {"overlong zero ends", {3, 0, 0, 0, 0xC0, 0x80, 'z'}, {}, false, 7},
        {"empty", {0, 0, 0, 0}, {}, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader reader(c.bytes.data(), int32_t(c.bytes.size()));
        CString out("previous content");
        ASSERT_EQ(nullptr, reader.readString(out));
        EXPECT_EQ(c.units, unitsOf(out));
        EXPECT_EQ(c.wide, out.isWide());
        int64_t p = 0;
        EXPECT_EQ(reader.getPosition(p), nullptr);
        EXPECT_EQ(c.endPosition, p);
    }
}

TEST(StreamEncoding, ReadStringKeepsAWideTargetWide)
{
    const Bytes bytes = {2, 0, 0, 0, 'h', 'i'};
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    // The target was wide before the call. It must stay so although the text read would fit in 8
    // bits.
    CString out = wideString({0x20AC});
    ASSERT_EQ(nullptr, reader.readString(out));
    EXPECT_TRUE(out.isWide());
    EXPECT_EQ("hi", toStd(out));
}

TEST(StreamEncoding, ReadStringLengthLimit)
{
    for (int32_t count : {61440, 61441}) {
        SCOPED_TRACE(count);
        // 61440 is 0xF000 and 61441 is 0xF001, so the two low bytes hold the whole count and the
        // upper two are zero.
        Bytes bytes = {uint8_t(count), uint8_t(count >> 8), 0, 0};
        bytes.resize(4 + size_t(count), 'q');
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CString out("x");
        CErrorList* err = reader.readString(out);
        if (count == 61440) {
            EXPECT_EQ(nullptr, err);
            EXPECT_EQ(61440, out.getLength());
            EXPECT_EQ(unsigned('q'), out.charAt(61439));
        } else {
            EXPECT_EQ("String length 61441 too long in readString().", takeMessage(err));
            EXPECT_TRUE(out.isEmpty());
        }
    }
}

TEST(StreamEncoding, ReadStringFailuresLeaveTargetEmpty)
{
    const Bytes cases[] = {
        {5, 0, 0, 0, 'a', 'b'},  // count beyond the data
        {5, 0},                  // count itself cut
        {0x00, 0x00, 0x00, 0x7F, 'a'},  // huge positive count
        {0xFF, 0xFF, 0xFF, 0xFF, 'a'},  // a count with the top bit set
        {0x00, 0x00, 0x00, 0x80},
    };
    for (const Bytes& bytes : cases) {
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        // The target starts with text so that a failure which left the old content in place would
        // be noticed.
        CString out("previous");
        CErrorList* err = reader.readString(out);
        EXPECT_NE(nullptr, err);
        delete err;
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(StreamEncoding, ReadStringCountsAreUnsigned)
{
    const Bytes bytes = {0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b'};
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CString out("previous");
    // The bytes give 0xFFFFFFFE, which would be -2 as a signed number. The message shows it as
    // 4294967294, refused by the length limit.
    EXPECT_EQ("String length 4294967294 too long in readString().", takeMessage(reader.readString(out)));
    EXPECT_TRUE(out.isEmpty());
}

TEST(StreamEncoding, StringsRoundTrip)
{
    CString wide = wideString({'x', 0xE9, 0x20AC, 0x7FF, 0xFFFD});
    CString narrow("plain \xE9 text");
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(nullptr, buffer.writeString(wide));
    ASSERT_EQ(nullptr, buffer.writeString(narrow));
    Bytes bytes = contentOf(buffer);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CString a, b;
    ASSERT_EQ(nullptr, reader.readString(a));
    ASSERT_EQ(nullptr, reader.readString(b));
    EXPECT_EQ(unitsOf(wide), unitsOf(a));
    EXPECT_EQ(unitsOf(narrow), unitsOf(b));
    EXPECT_FALSE(b.isWide());
}

TEST(StreamEncoding, ReadTextCutsAtNulAndNarrows)
{
    const Bytes bytes = {'a', 'b', 0, 'c', 'd', 'e', 'f'};
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CString out = wideString({0x20AC});
    // All five bytes are consumed although the text ends at the zero after "ab". The next read
    // therefore starts at 'e', not at 'c'.
    ASSERT_EQ(nullptr, reader.readText(5, out));
    EXPECT_EQ("ab", toStd(out));
    // In contrast to readString, readText turns a wide target back into an 8-bit one.
    EXPECT_FALSE(out.isWide());
    ASSERT_EQ(nullptr, reader.readText(2, out));
    EXPECT_EQ("ef", toStd(out));
    CErrorList* err = reader.readText(1, out);
    EXPECT_NE(nullptr, err);
    delete err;
    EXPECT_TRUE(out.isEmpty());
}

TEST(StreamEncoding, WriteASCIIString)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(nullptr, buffer.writeASCIIString(CString("ab\xE9")));
    // The unit 0xE9 is written as a single raw byte, where writeString would encode it as two.
    EXPECT_EQ((Bytes{3, 0, 0, 0, 'a', 'b', 0xE9}), contentOf(buffer));

    CMemoryWriteBuffer refused;
    CString wide("abc");
    wide.toWide();
    // The refusal depends on the wide storage, not on the characters, which are all plain ASCII
    // here. The size of 0 below shows that not even the count was written.
    EXPECT_EQ("Not an ASCII string 'abc' supplied.", takeMessage(refused.writeASCIIString(wide)));
    int64_t size = -1;
    EXPECT_EQ(refused.getSize(size), nullptr);
    EXPECT_EQ(0, size);
}

// ---- CMemoryWriteBuffer ----

std::vector<std::pair<int32_t, int32_t>> chunkLayout(const CMemoryWriteBuffer& buffer)
{
    std::vector<std::pair<int32_t, int32_t>> layout;
    for (const CMemoryChunk* c = buffer.getFirstChunk(); c; c = c->next)
        layout.push_back({c->start, c->capacity});
    return layout;
}

Bytes pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    // i * 7 alone repeats every 256 bytes. Adding i >> 8 shifts each such run, so data taken from
    // a place 256 bytes away does not match.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + seed + (i >> 8));
    return b;
}

TEST(MemoryWriteBuffer, GrowsInChunks)
{
    CMemoryWriteBuffer big;
    const Bytes data = pattern(5000);
    ASSERT_EQ(nullptr, big.write(data.data(), 5000));
    // A first write larger than the usual chunk gets one chunk of exactly its size. That chunk is
    // then full, and the next byte opens one of 4096.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 5000}}), chunkLayout(big));
    EXPECT_EQ(4096, big.getNextChunkSize());
    ASSERT_EQ(nullptr, big.write(data.data(), 1));
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 5000}, {5000, 4096}}), chunkLayout(big));

    CMemoryWriteBuffer bytes;
    // Single bytes share the first chunk until its 2048 bytes are used up; only the write after
    // that adds a second one.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(nullptr, bytes.write(&data[size_t(i)], 1));
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 2048}}), chunkLayout(bytes));
    EXPECT_EQ(2048, bytes.getNextChunkSize());
    ASSERT_EQ(nullptr, bytes.write(data.data(), 1));
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 2048}, {2048, 2048}}), chunkLayout(bytes));
}

TEST(MemoryWriteBuffer, WritesAcrossChunksAndOverwrites)
{
    const Bytes data = pattern(7000, 3);
    CMemoryWriteBuffer buffer;
    for (size_t at = 0; at < data.size();) {
        // The piece size varies between 1 and 977 bytes, starting 1, 2, 4, so writes meet the
        // chunk boundaries at uneven places.
        const size_t n = std::min<size_t>(data.size() - at, 1 + at % 977);
        ASSERT_EQ(nullptr, buffer.write(&data[at], int32_t(n)));
        at += n;
    }
    // Overwrite a span that straddles the first chunk boundary.
    ASSERT_EQ(nullptr, buffer.setPosition(2040));
    const Bytes patch(20, 0xAB);
    ASSERT_EQ(nullptr, buffer.write(patch.data(), 20));
    int64_t size = 0, position = 0;
    EXPECT_EQ(buffer.getSize(size), nullptr);
    EXPECT_EQ(buffer.getPosition(position), nullptr);
    EXPECT_EQ(7000, size);
    EXPECT_EQ(2060, position);

    Bytes expected = data;
    std::fill(expected.begin() + 2040, expected.begin() + 2060, 0xAB);
    // The checksum must cover the content as it stands now, with the patched bytes, and not the
    // bytes in the order they were written.
    EXPECT_EQ(adler32(adler32(0, Z_NULL, 0), expected.data(), uInt(expected.size())), buffer.getAdler32());

    RecordingStream sink;
    ASSERT_EQ(nullptr, buffer.writeTo(sink));
    EXPECT_EQ(expected, sink.bytes);
    // Each chunk goes out in one write, the last with only its used part: 3 * 2048 + 856 = 7000.
    EXPECT_EQ((std::vector<int>{2048, 2048, 2048, 856}), sink.calls);
}

TEST(MemoryWriteBuffer, GapBeyondSizeReadsAsZero)
{
    CMemoryWriteBuffer buffer;
    const uint8_t one = 0x5A;
    ASSERT_EQ(nullptr, buffer.write(&one, 1));
    // Moving past the size is allowed. The next write extends the buffer to 3001 bytes, and those
    // from 1 to 2999 must read as zero, not as leftover memory.
    ASSERT_EQ(nullptr, buffer.setPosition(3000));
    ASSERT_EQ(nullptr, buffer.write(&one, 1));
    Bytes expected(3001, 0);
    expected[0] = expected[3000] = 0x5A;
    EXPECT_EQ(expected, contentOf(buffer));
}

TEST(MemoryWriteBuffer, RefusesNegativeOrOverflowingWrites)
{
    CMemoryWriteBuffer buffer;
    const uint8_t byte = 1;
    EXPECT_NE("<no error>", takeMessage(buffer.write(&byte, -1)));
    // The buffer accepts any position here and checks it at the write, unlike the reader, which
    // refuses it at once. At INT32_MAX one more byte would overflow the end position.
    ASSERT_EQ(nullptr, buffer.setPosition(-5));
    EXPECT_NE("<no error>", takeMessage(buffer.write(&byte, 1)));
    ASSERT_EQ(nullptr, buffer.setPosition(std::numeric_limits<int32_t>::max()));
    EXPECT_NE("<no error>", takeMessage(buffer.write(&byte, 1)));
    int64_t size = -1;
    EXPECT_EQ(buffer.getSize(size), nullptr);
    EXPECT_EQ(0, size);
    // A refused write must not leave a chunk behind.
    EXPECT_EQ(nullptr, buffer.getFirstChunk());
}

TEST(MemoryWriteBuffer, MoveToHandsOverOrCopies)
{
    struct Case {
        const char* name;
        int size;
        int piece;       // bytes per write
        bool handsOver;  // the byte buffer takes the first chunk's memory
        bool isInline;
    };
    const Case cases[] = {
        {"one chunk, 40 bytes", 40, 40, true, false},
        {"one chunk, 20 bytes", 20, 20, false, true},
        {"5000 bytes over chunks", 5000, 1000, false, false},
    };
    for (bool release : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (release ? " release" : " keep"));
            const Bytes data = pattern(size_t(c.size), 9);
            CMemoryWriteBuffer buffer;
            for (int at = 0; at < c.size; at += c.piece)
                ASSERT_EQ(nullptr, buffer.write(&data[size_t(at)], c.piece));
            // Read before moveTo, which may take the chunk out of the buffer. The pointer is only
            // compared later, to see whether the memory itself was handed over.
            const uint8_t* firstData = buffer.getFirstChunk()->data;
            const bool spread = buffer.getFirstChunk()->next != nullptr;

            CByteBuffer out;
            out.allocate(100);  // replaced, not appended to
            buffer.moveTo(out, release);
            ASSERT_EQ(c.size, out.getSize());
            EXPECT_EQ(data, Bytes(out.getData(), out.getData() + out.getSize()));
            EXPECT_EQ(c.handsOver, out.getData() == firstData);
            EXPECT_EQ(c.isInline, out.isInline());

            int64_t size = -1, position = -1;
            EXPECT_EQ(buffer.getSize(size), nullptr);
            EXPECT_EQ(buffer.getPosition(position), nullptr);
            // A buffer with a single chunk is reset in either mode, even when its 20 bytes were
            // copied into the inline storage. Only content spread over several chunks survives a
            // move without release.
            if (!spread || release) {
                EXPECT_EQ(0, size);
                EXPECT_EQ(0, position);
                // With several chunks and release, the chunks stay in the list although the size
                // is 0; with a single chunk the list is empty.
                EXPECT_EQ(spread, buffer.getFirstChunk() != nullptr);  // copied chunks stay for reuse
                // Still usable afterwards.
                ASSERT_EQ(nullptr, buffer.write(data.data(), 3));
                EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), contentOf(buffer));
            } else {
                EXPECT_EQ(c.size, size);
                EXPECT_EQ(data, contentOf(buffer));
            }
        }
    }
}

TEST(MemoryWriteBuffer, MoveToOfNothingEmptiesTheByteBuffer)
{
    CMemoryWriteBuffer buffer;
    CByteBuffer out;
    out.allocate(50);
    buffer.moveTo(out, true);
    // The 50 bytes allocated before must go, so that an empty source does not leave old data in
    // the target.
    EXPECT_EQ(0, out.getSize());
    EXPECT_EQ(nullptr, out.getData());
}

}  // namespace
