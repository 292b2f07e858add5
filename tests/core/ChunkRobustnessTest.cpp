// Damaged and random input for the chunk reader and the memory reader: every
// attempt ends in an error (leaving the target as it was) or in a result that
// is right, never in a crash or a hang. Deterministic seeds.

#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace zem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes contentOf(const CByteBuffer& b)
{
    return b.getSize() ? Bytes(b.getData(), b.getData() + b.getSize()) : Bytes();
}

Bytes flatten(CMemoryWriteBuffer& buffer)
{
    CByteBuffer flat;
    buffer.moveTo(flat, true);
    return contentOf(flat);
}

Bytes writeChunk(const Bytes& payload, int32_t id)
{
    CByteBuffer data;
    data.allocate(int(payload.size()));
    if (!payload.empty())
        memcpy(data.getData(), payload.data(), payload.size());
    CMemoryWriteBuffer out;
    CErrorList* err = out.writeCompressedData(data, id);
    EXPECT_EQ(nullptr, err);
    delete err;
    return flatten(out);
}

// Serialized-looking records: names, counts and doubles.
Bytes recordPayload(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    CMemoryWriteBuffer w;
    int64_t size = 0;
    while (size < int64_t(n)) {
        std::string name = "param-" + std::to_string(rng() % 64);
        delete w.writeString(CString(name.c_str()));
        delete w.writeInt32(int32_t(rng() % 1000));
        delete w.writeDouble(double(rng() % 10000) / 100.0);
        EXPECT_EQ(w.getSize(size), nullptr);
    }
    Bytes b = flatten(w);
    b.resize(n);
    return b;
}

Bytes randomBytes(size_t n, std::mt19937& rng)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Reads a chunk from `input` into a buffer holding a sentinel.
struct ChunkAttempt {
    CErrorList* err = nullptr;
    CByteBuffer out;
    bool untouched = false;

    ChunkAttempt(const Bytes& input, int32_t id)
    {
        out.allocate(40);
        memset(out.getData(), 0xA5, 40);
        CMemoryReader reader(input.data(), int32_t(input.size()));
        err = reader.readCompressedData(out, id);
        untouched = contentOf(out) == Bytes(40, 0xA5);
    }
    ~ChunkAttempt() { delete err; }
};

// A result the reader accepted reads back the same after writing it again.
void expectRoundTrip(const CByteBuffer& result, int32_t id)
{
    const Bytes payload = contentOf(result);
    ChunkAttempt again(writeChunk(payload, id), id);
    ASSERT_EQ(nullptr, again.err);
    EXPECT_EQ(payload, contentOf(again.out));
}

struct Source {
    const char* name;
    Bytes payload;
    Bytes chunk;
};

std::vector<Source> sources()
{
    std::mt19937 rng(2024);
    std::vector<Source> s = {
        {"empty", {}, {}},
        {"small", recordPayload(20, 1), {}},
        {"records", recordPayload(3000, 2), {}},
        // Compressed form larger than the zip buffer: refills while reading.
        {"noise", randomBytes(40000, rng), {}},
    };
    for (Source& src : s)
        src.chunk = writeChunk(src.payload, kChunkIdPreset);
    return s;
}

TEST(ChunkRobustness, TruncatedChunks)
{
    for (const Source& src : sources()) {
        SCOPED_TRACE(src.name);
        const size_t n = src.chunk.size();
        // Every cut near the ends, a stride through the middle.
        for (size_t len = 0; len < n; len += (len < 64 || len + 64 > n) ? 1 : 97) {
            SCOPED_TRACE(len);
            ChunkAttempt a(Bytes(src.chunk.begin(), src.chunk.begin() + ptrdiff_t(len)), kChunkIdPreset);
            // The trailer is checked, so no cut of a chunk reads as complete.
            ASSERT_NE(nullptr, a.err);
            EXPECT_TRUE(a.untouched);
        }
        ChunkAttempt whole(src.chunk, kChunkIdPreset);
        ASSERT_EQ(nullptr, whole.err);
        EXPECT_EQ(src.payload, contentOf(whole.out));
    }
}

TEST(ChunkRobustness, BitFlippedChunks)
{
    std::mt19937 rng(77);
    const std::vector<Source> srcs = sources();
    int refused = 0, accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        const Source& src = srcs[size_t(i) % srcs.size()];
        Bytes bad = src.chunk;
        const int flips = 1 + int(rng() % 3);
        size_t first = bad.size();
        for (int f = 0; f < flips; ++f) {
            const size_t at = rng() % bad.size();
            first = std::min(first, at);
            bad[at] ^= uint8_t(1u << (rng() % 8));
        }
        if (bad == src.chunk)
            continue;  // two flips undid each other
        SCOPED_TRACE(std::string(src.name) + " case " + std::to_string(i));
        ChunkAttempt a(bad, kChunkIdPreset);
        if (a.err) {
            ++refused;
            EXPECT_TRUE(a.untouched);
            EXPECT_GE(a.err->getLineCount(), 2);
            continue;
        }
        ++accepted;
        // Damage to the header is always refused; damage after it may only
        // go unnoticed where it changes nothing that decodes.
        EXPECT_GE(first, size_t(kChunkHeaderSize));
        EXPECT_EQ(src.payload, contentOf(a.out));
        expectRoundTrip(a.out, kChunkIdPreset);
    }
    EXPECT_GT(refused, 2500);
    RecordProperty("accepted", accepted);
}

TEST(ChunkRobustness, RandomInput)
{
    std::mt19937 rng(4242);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        Bytes input = randomBytes(rng() % 300, rng);
        const int shape = i % 3;
        if (shape > 0 && input.size() >= 14) {
            // A valid header so the zlib reader is reached; a declared size
            // small or large, and for some a plausible zlib header too.
            const uint8_t id[4] = {'a', 'p', 'r', 's'};
            memcpy(&input[0], id, 4);
            const uint32_t size = (rng() % 4 == 0) ? rng() : rng() % 2000;
            const uint8_t s[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
            memcpy(&input[4], s, 4);
            const uint32_t check = uint32_t(adler32(adler32(0, Z_NULL, 0), s, 4));
            const uint8_t c[4] = {uint8_t(check), uint8_t(check >> 8), uint8_t(check >> 16), uint8_t(check >> 24)};
            memcpy(&input[8], c, 4);
            if (shape == 2) {
                input[12] = 0x78;
                input[13] = 0x9C;
            }
        }
        ChunkAttempt a(input, kChunkIdPreset);
        if (a.err) {
            EXPECT_TRUE(a.untouched);
            continue;
        }
        ++accepted;
        // Only a chunk whose header is intact can be accepted, and the
        // result has the declared size.
        ASSERT_GE(input.size(), size_t(kChunkHeaderSize));
        int32_t declared = 0;
        memcpy(&declared, &input[4], 4);
        EXPECT_EQ(declared, a.out.getSize());
        expectRoundTrip(a.out, kChunkIdPreset);
    }
    RecordProperty("accepted", accepted);
}

// Random sequences of reader operations against a model of the position.
TEST(ChunkRobustness, MemoryReaderOperations)
{
    std::mt19937 rng(99);
    const Bytes data = randomBytes(64, rng);
    const int32_t counts[] = {0, 1, 3, 4, 17, 63, 64, 65, -1, -64, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::max() - 30, std::numeric_limits<int32_t>::min()};
    for (int run = 0; run < 300; ++run) {
        const int32_t size = int32_t(rng() % 65);
        CMemoryReader reader(data.data(), size);
        int32_t model = 0;
        for (int step = 0; step < 20; ++step) {
            const int32_t count = counts[rng() % (sizeof counts / sizeof counts[0])];
            uint8_t buffer[80];
            memset(buffer, 0xCC, sizeof buffer);
            const bool fits = count >= 0 && count <= size - model;
            CErrorList* err = nullptr;
            switch (rng() % 4) {
            case 0:
                err = reader.read(buffer, count);
                EXPECT_EQ(fits, err == nullptr);
                if (fits) {
                    EXPECT_EQ(0, memcmp(buffer, data.data() + model, size_t(count)));
                    model += count;
                } else {
                    EXPECT_EQ(0xCC, buffer[0]);
                }
                break;
            case 1:
                err = reader.consume(count);
                EXPECT_EQ(fits, err == nullptr);
                if (fits)
                    model += count;
                break;
            case 2: {
                int32_t n = count;
                err = reader.readStreamed(buffer, n);
                EXPECT_EQ(count >= 0, err == nullptr);
                if (count >= 0) {
                    EXPECT_EQ(std::min(count, size - model), n);
                    EXPECT_EQ(0, memcmp(buffer, data.data() + model, size_t(n)));
                    model += n;
                }
                break;
            }
            default: {
                const int64_t target = int64_t(count) + (rng() % 2 ? (int64_t(1) << 32) : 0);
                err = reader.setPosition(target);
                const bool ok = target >= 0 && target <= size;
                EXPECT_EQ(ok, err == nullptr);
                if (ok)
                    model = int32_t(target);
                break;
            }
            }
            delete err;
            int64_t p = -1;
            EXPECT_EQ(reader.getPosition(p), nullptr);
            ASSERT_EQ(model, p);
            EXPECT_EQ(model < size ? data.data() + model : nullptr, reader.getDataPointer());
        }
    }
}

// Random bytes as strings: an error with an empty target, or a string that
// writes and reads back the same.
TEST(ChunkRobustness, ReadStringOnRandomInput)
{
    std::mt19937 rng(5150);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        Bytes input = randomBytes(rng() % 80, rng);
        if (input.size() >= 4 && i % 2 == 0) {
            // A count that mostly fits what follows.
            const uint32_t count = rng() % (uint32_t(input.size()) + 4);
            memcpy(&input[0], &count, 4);
        }
        CMemoryReader reader(input.data(), int32_t(input.size()));
        CString out("previous");
        CErrorList* err = reader.readString(out);
        int64_t position = -1;
        EXPECT_EQ(reader.getPosition(position), nullptr);
        if (err) {
            delete err;
            EXPECT_TRUE(out.isEmpty());
            continue;
        }
        ++accepted;
        int32_t count = 0;
        memcpy(&count, input.data(), 4);
        EXPECT_EQ(count < 0 ? 4 : 4 + int64_t(count), position);
        EXPECT_LE(out.getLength(), std::max(count, 0));

        CMemoryWriteBuffer w;
        ASSERT_EQ(nullptr, w.writeString(out));
        const Bytes encoded = flatten(w);
        CMemoryReader back(encoded.data(), int32_t(encoded.size()));
        CString again;
        ASSERT_EQ(nullptr, back.readString(again));
        // The writer drops surrogate units and stops at a zero unit (a
        // four-byte sequence can decode to either through its low 16 bits).
        CString expected;
        if (out.isWide())
            expected.toWide();
        for (int u = 0; u < out.getLength(); ++u) {
            const unsigned unit = out.charAt(u);
            if (unit == 0)
                break;
            if (unit < 0xD800 || unit > 0xDFFF)
                expected.appendWideChar(int(unit));
        }
        EXPECT_TRUE(expected == again);
    }
    EXPECT_GT(accepted, 500);
}

}  // namespace
