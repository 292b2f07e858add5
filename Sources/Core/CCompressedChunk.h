#pragma once
// The compressed chunk: everything saved or exchanged as a whole (host chunks,
// preset and bank files, the factory bank, data-store items).
//
//   offset 0   id, four characters in file order (first = lowest byte)
//   offset 4   uncompressed size, int32 little-endian
//   offset 8   Adler-32 of the four size bytes
//   offset 12  zlib stream of exactly size bytes, zlib's default level
//
// Written by COutputStream::writeCompressedData and read by
// CInputStream::readCompressedData (CStream.h). The reader checks the whole
// zlib stream, trailer included, and reads ahead past it: a chunk is always
// the last item of its stream.

#include <cstdint>

namespace zem {

constexpr int32_t kChunkHeaderSize = 12;
constexpr int kChunkCompressionLevel = -1;  // Z_DEFAULT_COMPRESSION
// Largest payload a reader accepts (writers refuse larger records): far
// above any bank list a user builds, low enough that a small forged chunk
// cannot make a reader inflate and parse hundreds of megabytes.
constexpr int32_t kMaxChunkPayload = 16 * 1024 * 1024;
// What a reader reserves before the stream has shown it holds more; the
// block then doubles as the data arrives, up to the size the header gives.
constexpr int32_t kChunkFirstBlock = 64 * 1024;

// The id whose file bytes are a, b, c, d in that order.
constexpr int32_t makeChunkId(char a, char b, char c, char d)
{
    return int32_t(uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
                   uint32_t(uint8_t(d)) << 24);
}

constexpr int32_t kChunkIdPreset = makeChunkId('a', 'p', 'r', 's');          // one preset record
constexpr int32_t kChunkIdBank = makeChunkId('a', 'b', 'n', 'k');            // one bank record
constexpr int32_t kChunkIdList = makeChunkId('a', 'l', 's', 't');            // a list record
constexpr int32_t kChunkIdString = makeChunkId('d', 's', 't', 'r');          // one string record
constexpr int32_t kChunkIdControllerTable = makeChunkId('a', 'd', 'a', 't');  // the MIDI controller table

static_assert(kChunkIdPreset == 1936879713, "ids are stored first character lowest");
static_assert(kChunkIdBank == 1802396257, "ids are stored first character lowest");

}  // namespace zem
