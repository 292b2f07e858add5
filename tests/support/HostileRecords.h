#pragma once
// Small compressed chunks whose records declare huge numbers of empty
// presets, entries or banks: the inputs of the tests that bound what a
// reader spends on outside input. A record is given as pieces, each bytes
// repeated a number of times, and deflated as it is produced, so a chunk of
// 64 MB of record costs the test a few kilobytes.

#include "ByteRecords.h"

#include "Core/CCompressedChunk.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace zemtest {

struct RecordPiece {
    Bytes bytes;
    int64_t times = 1;
};

// The chunk of that id around the pieces; `declared` replaces the size in
// the header (the real size when negative).
inline Bytes hostileChunk(int32_t id, const std::vector<RecordPiece>& pieces, int64_t declared = -1)
{
    int64_t size = 0;
    for (const RecordPiece& p : pieces)
        size += int64_t(p.bytes.size()) * p.times;
    Bytes out;
    putInt(out, id);
    Bytes sizeBytes;
    putInt(sizeBytes, int32_t(declared < 0 ? size : declared));
    out.insert(out.end(), sizeBytes.begin(), sizeBytes.end());
    putInt(out, int32_t(adler32(adler32(0, Z_NULL, 0), sizeBytes.data(), 4)));

    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
    uint8_t buffer[65536];
    auto pump = [&](const uint8_t* data, size_t n, int flush) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = uInt(n);
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
    };
    for (const RecordPiece& p : pieces) {
        // Repeats go in runs of about 64 KB.
        Bytes run;
        const int64_t perRun = p.bytes.empty() ? 0 : std::max<int64_t>(1, 65536 / int64_t(p.bytes.size()));
        for (int64_t i = 0; i < perRun && i < p.times; ++i)
            run.insert(run.end(), p.bytes.begin(), p.bytes.end());
        for (int64_t done = 0; done < p.times; done += perRun) {
            const int64_t n = std::min(perRun, p.times - done);
            pump(run.data(), size_t(n) * p.bytes.size(), Z_NO_FLUSH);
        }
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

inline Bytes intBytes(int32_t v)
{
    Bytes b;
    putInt(b, v);
    return b;
}

inline Bytes stringBytes(const std::string& s)
{
    Bytes b;
    putString(b, s);
    return b;
}

inline Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// An empty preset or bank record: an empty name and a count of 0.
inline Bytes emptyItem()
{
    return Bytes(8, 0);
}

// One hostile input: a name for the failure message, the chunk id and its
// record.
struct HostileInput {
    const char* name;
    int32_t id;
    std::vector<RecordPiece> pieces;
    int64_t declared = -1;
};

// The table: records of empty items by the million, counts within each
// level's limit whose product is not, and a header that promises more than
// its stream holds. No reader may accept any of them.
inline std::vector<HostileInput> hostileInputs()
{
    using zem::kChunkIdBank;
    using zem::kChunkIdList;
    using zem::kChunkIdPreset;
    const std::string presetName = "p6wd:X";
    return {
        {"bank of 8,388,000 empty presets", kChunkIdBank, {{joined({stringBytes(""), intBytes(8388000)})}, {emptyItem(), 8388000}}},
        {"bank of 1,000,000 empty presets", kChunkIdBank, {{joined({stringBytes(""), intBytes(1000000)})}, {emptyItem(), 1000000}}},
        {"preset of 1,000,000 empty entries", kChunkIdPreset, {{joined({stringBytes(presetName), intBytes(1000000)})}, {emptyItem(), 1000000}}},
        {"bank of one preset of 1,000,000 empty entries", kChunkIdBank,
         {{joined({stringBytes(""), intBytes(1), stringBytes(presetName), intBytes(1000000)})}, {emptyItem(), 1000000}}},
        {"bank of 1,000 presets of 1,000 empty entries", kChunkIdBank,
         {{joined({stringBytes(""), intBytes(1000)})},
          {joined({stringBytes(presetName), intBytes(1000), Bytes(1000 * 8, 0)}), 1000}}},
        {"header promising 16 MB of a stream of a few bytes", kChunkIdBank,
         {{joined({stringBytes(""), intBytes(0)})}}, zem::kMaxChunkPayload},
        {"list of 8,388,000 empty banks", kChunkIdList, {{intBytes(8388000)}, {emptyItem(), 8388000}}},
        {"list of 1,000,000 empty banks", kChunkIdList, {{intBytes(1000000)}, {emptyItem(), 1000000}}},
        {"list of 200 banks of 1,000 empty presets", kChunkIdList,
         {{intBytes(200)}, {joined({stringBytes("B"), intBytes(1000), Bytes(1000 * 8, 0)}), 200}}},
    };
}

}  // namespace zemtest
