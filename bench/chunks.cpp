// Compressed chunk throughput against zlib's own one-shot calls.
//
// Writes and reads a 1 MiB payload of serialized-looking records through
// writeCompressedData / readCompressedData and through compress2 / uncompress
// at the same level, in the same run, and prints MB/s and the time ratio.
// The chunk path must stay within 1.3x of raw zlib. Exits 1 when a round
// trip fails; --smoke makes one round of 64 KiB and gives no timing verdict.

#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zem;

namespace {

using Clock = std::chrono::steady_clock;

// Not constants, because --smoke lowers both. The payload, the buffers and the MB/s figures are
// all sized from payloadBytes, so it has to settle before any of them is made.
int payloadBytes = 1 << 20;
int rounds = 7;
constexpr double kLimit = 1.3;

// Preset-like records: a parameter name, an index, a value, a display text.
std::vector<uint8_t> makePayload()
{
    // A fixed seed gives the same payload on every run, so sizes and times from separate runs can
    // be compared.
    std::mt19937 rng(20240601);
    static const char* const names[] = {"gain", "cutoff", "resonance", "drive", "mix", "attack",
                                        "decay", "sustain", "release", "width", "rate", "depth"};
    CMemoryWriteBuffer w;
    int64_t size = 0;
    // getSize refreshes size after each record, so the loop ends with the first record that
    // reaches or passes payloadBytes.
    while (size < payloadBytes) {
        const char* name = names[rng() % 12];
        const int index = int(rng() % 128);
        const double value = double(rng() % 100000) / 1000.0;
        char text[64];
        snprintf(text, sizeof text, "%s-%d %.3f dB", name, index, value);
        // The caller owns the pointer each of these calls returns and frees it at once; deleting
        // null does nothing.
        delete w.writeString(CString(text));
        delete w.writeInt32(index);
        delete w.writeDouble(value);
        delete w.getSize(size);
    }
    CByteBuffer flat;
    w.moveTo(flat, true);
    // Cuts off what the last record wrote past payloadBytes. That record may end midway, which is
    // harmless since the payload is only compared as bytes.
    return std::vector<uint8_t>(flat.getData(), flat.getData() + payloadBytes);
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Takes ownership of err: null means success, anything else is printed and deleted here, so
// callers must not touch it afterwards.
bool check(CErrorList* err, const char* what)
{
    if (!err)
        return true;
    std::printf("%s failed:\n", what);
    for (int i = 0; i < err->getLineCount(); ++i) {
        const CString& line = err->getLine(i);
        std::string text;
        // Keeps the low byte of each character for printf, so text outside that range prints
        // wrongly.
        for (int k = 0; k < line.getLength(); ++k)
            text += char(line.charAt(k) & 0xFF);
        std::printf("  %s\n", text.c_str());
    }
    delete err;
    return false;
}

// Takes seconds per pass, and a ratio above 1 means the chunk path is slower. For 1 MiB, 0.0125 s
// against 0.010 s prints 80 and 100 MB/s, ratio 1.250, PASS. The verdict is only printed and
// leaves the exit code alone.
void report(const char* direction, double ours, double zlib)
{
    const double mb = double(payloadBytes) / (1024.0 * 1024.0);
    const double ratio = ours / zlib;
    std::printf("%-10s chunk %8.1f MB/s   zlib %8.1f MB/s   ratio %.3f   %s (limit %.1fx)\n", direction,
                mb / ours, mb / zlib, ratio, ratio <= kLimit ? "PASS" : "FAIL", kLimit);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    if (smoke) {
        payloadBytes = 1 << 16;
        rounds = 1;
    }
    const std::vector<uint8_t> payload = makePayload();
    CByteBuffer data;
    data.allocate(payloadBytes);
    memcpy(data.getData(), payload.data(), payload.size());

    // compressBound gives the worst-case size, so compress2 cannot run out of room even if the
    // data does not shrink.
    std::vector<uint8_t> zlibOut(compressBound(payloadBytes));
    std::vector<uint8_t> zlibBack(payloadBytes);
    std::vector<uint8_t> chunk;

    double bestOurWrite = 1e30, bestOurRead = 1e30, bestZlibWrite = 1e30, bestZlibRead = 1e30;
    uLongf zlibSize = 0;
    for (int round = 0; round < rounds; ++round) {
        // Chunk path, write.
        auto t0 = Clock::now();
        CMemoryWriteBuffer out;
        if (!check(out.writeCompressedData(data, kChunkIdBank), "writeCompressedData"))
            return 1;
        CByteBuffer flat;
        // Moving the result into one flat buffer counts as part of the write time; the copy into
        // chunk comes after t1 and does not.
        out.moveTo(flat, true);
        auto t1 = Clock::now();
        bestOurWrite = std::min(bestOurWrite, seconds(t1 - t0));
        chunk.assign(flat.getData(), flat.getData() + flat.getSize());

        // Chunk path, read.
        t0 = Clock::now();
        CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
        CByteBuffer back;
        if (!check(reader.readCompressedData(back, kChunkIdBank), "readCompressedData"))
            return 1;
        t1 = Clock::now();
        bestOurRead = std::min(bestOurRead, seconds(t1 - t0));
        // The size is tested first, so memcmp never reads past a short result.
        if (back.getSize() != payloadBytes || memcmp(back.getData(), payload.data(), payloadBytes) != 0) {
            std::printf("chunk round trip differs\n");
            return 1;
        }

        // Raw zlib at the chunk writer's level.
        t0 = Clock::now();
        // compress2 reads this as the room available and overwrites it with the compressed length,
        // so it must be set again each round.
        zlibSize = uLongf(zlibOut.size());
        const int c = compress2(zlibOut.data(), &zlibSize, payload.data(), payloadBytes, kChunkCompressionLevel);
        t1 = Clock::now();
        bestZlibWrite = std::min(bestZlibWrite, seconds(t1 - t0));

        t0 = Clock::now();
        // Likewise the capacity going in and the restored length coming out, which is checked
        // below once the clock has stopped.
        uLongf backSize = payloadBytes;
        const int u = uncompress(zlibBack.data(), &backSize, zlibOut.data(), zlibSize);
        t1 = Clock::now();
        bestZlibRead = std::min(bestZlibRead, seconds(t1 - t0));
        if (c != Z_OK || u != Z_OK || backSize != uLongf(payloadBytes)) {
            std::printf("zlib failed (%d, %d)\n", c, u);
            return 1;
        }
    }

    // The compression figure comes from zlib's output, not the chunk's; both sizes are those of
    // the last round.
    std::printf("payload %d bytes, chunk %zu bytes, zlib %lu bytes (compression %.2f:1), best of %d rounds\n",
                payloadBytes, chunk.size(), static_cast<unsigned long>(zlibSize),
                double(payloadBytes) / double(zlibSize), rounds);
    // Any failed round has already returned 1, so reaching this point means the round trip held.
    if (smoke) {
        std::printf("smoke: round trips whole\n");
        return 0;
    }
    report("write", bestOurWrite, bestZlibWrite);
    report("read", bestOurRead, bestZlibRead);
    return 0;
}
