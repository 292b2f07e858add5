// The WAV reader and writer: round trips per format, refusals of malformed
// headers, every truncation and random damage refused or read without a crash.

#include "FileTestFolder.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace zem::host;

namespace {

// Builds a signal that stays in [-1, 255/256], so no format clips it: in channel 0, frame 0 is (0
// - 256) / 256 = -1.0 and frame 1 is (37 - 256) / 256 = -219/256. The offset of 101 per channel
// makes the channels differ, so swapped ones fail the comparisons.
WavContent content(SampleFormat format, int channels, size_t frames, double rate = 48000.0)
{
    WavContent c;
    c.format = format;
    c.audio.sampleRate = rate;
    c.audio.channels.assign(size_t(channels), std::vector<double>(frames));
    for (int ch = 0; ch < channels; ++ch)
        for (size_t f = 0; f < frames; ++f)
            // Steps of 1/256 are exact in every format.
            c.audio.channels[size_t(ch)][f] = double(int(f * 37 + size_t(ch) * 101) % 512 - 256) / 256.0;
    return c;
}

std::vector<uint8_t> encoded(const WavContent& c)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(encodeWav(c, bytes, error)) << error;
    return bytes;
}

// Returns the decoder's message, or a fixed marker when the bytes decode, so one string comparison
// covers both outcomes. A refusal with an empty message fails the test on its own.
std::string decodeError(const std::vector<uint8_t>& bytes)
{
    WavContent out;
    std::string error;
    if (decodeWav(bytes.data(), bytes.size(), out, error))
        return "<accepted>";
    EXPECT_FALSE(error.empty());
    return error;
}

// Writes v low byte first, as RIFF fields are stored: 1000 becomes E8 03 00 00. There is no range
// check, so at + 3 must lie inside b.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Byte offsets in the files encodeWav writes.
constexpr size_t kRiffSize = 4, kFmtTag = 20, kChannels = 22, kRate = 24, kAlign = 32, kBits = 34;

}  // namespace

// The odd frame count matters for Pcm24: 301 frames of 1 or 5 channels take 903 or 4515 bytes,
// both odd, so the padding is exercised too. Exact equality works because content uses only
// multiples of 1/256.
TEST(WavFile, RoundTripsEveryFormat)
{
    for (SampleFormat format : {SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Float32}) {
        for (int channels : {1, 2, 5}) {
            SCOPED_TRACE(std::string(sampleFormatName(format)) + " x" + std::to_string(channels));
            const WavContent in = content(format, channels, 301);
            const std::vector<uint8_t> bytes = encoded(in);
            WavContent out;
            std::string error;
            ASSERT_TRUE(decodeWav(bytes.data(), bytes.size(), out, error)) << error;
            EXPECT_EQ(out.format, format);
            EXPECT_EQ(out.audio.sampleRate, 48000.0);
            EXPECT_EQ(out.audio.channels, in.audio.channels);
        }
    }
}

TEST(WavFile, PcmClipsRoundsAndPadsOddData)
{
    WavContent in = content(SampleFormat::Pcm24, 1, 3);
    // A 24-bit step is 1/8388608. 2.0 and -3.0 lie outside the range and must stop at its ends,
    // while the third value is 0.4 of a step above 0.5 and must round back to it.
    in.audio.channels[0] = {2.0, -3.0, 0.5 + 0.4 / 8388608.0};
    const std::vector<uint8_t> bytes = encoded(in);
    // 9 data bytes are padded to an even chunk.
    EXPECT_EQ(bytes.size() % 2, 0u);
    WavContent out;
    std::string error;
    ASSERT_TRUE(decodeWav(bytes.data(), bytes.size(), out, error)) << error;
    EXPECT_EQ(out.audio.channels[0][0], 8388607.0 / 8388608.0);
    EXPECT_EQ(out.audio.channels[0][1], -1.0);
    EXPECT_EQ(out.audio.channels[0][2], 0.5);

    // In 16 bits 1.0 would be 32768, one more than the largest sample, so it comes back as
    // 32767/32768; -1.0 is -32768 and survives exactly.
    WavContent in16 = content(SampleFormat::Pcm16, 1, 2);
    in16.audio.channels[0] = {1.0, -1.0};
    const std::vector<uint8_t> b16 = encoded(in16);
    ASSERT_TRUE(decodeWav(b16.data(), b16.size(), out, error)) << error;
    EXPECT_EQ(out.audio.channels[0][0], 32767.0 / 32768.0);
    EXPECT_EQ(out.audio.channels[0][1], -1.0);
}

TEST(WavFile, ReadsExtensibleHeadersAndSkipsOtherChunks)
{
    // An extensible 24-bit header with a LIST chunk before the data.
    const WavContent in = content(SampleFormat::Pcm24, 2, 10);
    const std::vector<uint8_t> plain = encoded(in);
    std::vector<uint8_t> bytes(plain.begin(), plain.begin() + 12);
    const uint8_t fmt[] = {'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 6, 0, 24, 0,
                           22, 0, 24, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    bytes.insert(bytes.end(), fmt, fmt + sizeof fmt);
    // The chunk size is 3, but the body takes 4 bytes with its pad byte. A reader that moved on by
    // 3 would look for the next chunk one byte early and miss the data.
    const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    bytes.insert(bytes.end(), list, list + sizeof list);
    // In the plain file the format chunk fills bytes 12 to 35, so the data chunk starts at 36 and
    // is taken over unchanged.
    bytes.insert(bytes.end(), plain.begin() + 36, plain.end());
    put32(bytes, kRiffSize, uint32_t(bytes.size() - 8));
    WavContent out;
    std::string error;
    ASSERT_TRUE(decodeWav(bytes.data(), bytes.size(), out, error)) << error;
    EXPECT_EQ(out.format, SampleFormat::Pcm24);
    EXPECT_EQ(out.audio.channels, in.audio.channels);
}

TEST(WavFile, RefusesMalformedHeaders)
{
    // Two 16-bit channels make 4-byte frames, so the 8 frames give 32 data bytes after 44 bytes of
    // headers, 76 in all. The cases rely on this layout: the format chunk's size is at 16, the
    // data chunk's id at 36 and its size at 40. A data size of 30 is no multiple of 4, and a RIFF
    // size of 76 instead of 68 claims 8 bytes too many.
    const std::vector<uint8_t> good = encoded(content(SampleFormat::Pcm16, 2, 8));
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    };
    const Case cases[] = {
        {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a RIFF/WAVE file"},
        {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'A'; }, "not a RIFF/WAVE file"},
        {"RIFF size past the end", [](std::vector<uint8_t>& b) { put32(b, kRiffSize, uint32_t(b.size())); },
         "truncated"},
        {"8-bit PCM", [](std::vector<uint8_t>& b) { put16(b, kBits, 8); }, "unsupported sample format"},
        {"32-bit PCM", [](std::vector<uint8_t>& b) { put16(b, kBits, 32); }, "unsupported sample format"},
        {"format tag 2", [](std::vector<uint8_t>& b) { put16(b, kFmtTag, 2); }, "unsupported sample format"},
        {"no channels", [](std::vector<uint8_t>& b) { put16(b, kChannels, 0); }, "channel count 0"},
        {"zero rate", [](std::vector<uint8_t>& b) { put32(b, kRate, 0); }, "invalid sample rate"},
        {"wrong alignment", [](std::vector<uint8_t>& b) { put16(b, kAlign, 3); }, "block alignment"},
        {"short format chunk", [](std::vector<uint8_t>& b) { put32(b, 16, 12); }, "format chunk is shorter"},
        {"no format chunk", [](std::vector<uint8_t>& b) { std::memcpy(&b[12], "junk", 4); }, "no format chunk"},
        {"no data chunk", [](std::vector<uint8_t>& b) { std::memcpy(&b[36], "junk", 4); }, "no data chunk"},
        {"data past the end", [](std::vector<uint8_t>& b) { put32(b, 40, 1000); }, "runs past the end"},
        {"data inside a frame", [](std::vector<uint8_t>& b) { put32(b, 40, 30); }, "ends inside a frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        EXPECT_NE(decodeError(bytes).find(c.reason), std::string::npos) << decodeError(bytes);
    }
    // A second format chunk.
    std::vector<uint8_t> twice(good.begin(), good.begin() + 36);
    twice.insert(twice.end(), good.begin() + 12, good.begin() + 36);
    twice.insert(twice.end(), good.begin() + 36, good.end());
    // With the old size the file's end would be declared 24 bytes too early, and a refusal might
    // then have another cause.
    put32(twice, kRiffSize, uint32_t(twice.size() - 8));
    EXPECT_EQ(decodeError(twice), "two format chunks");
}

TEST(WavFile, EveryTruncationIsAnError)
{
    const std::vector<uint8_t> good = encoded(content(SampleFormat::Float32, 3, 17));
    // The cuts run from an empty file to one lacking only its last byte. Where the RIFF size
    // survives the cut it still gives the full length, so the file is shorter than it claims.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_NE(decodeError(cut), "<accepted>");
    }
    EXPECT_EQ(decodeError(good), "<accepted>");
}

TEST(WavFile, DamagedFilesNeverCrash)
{
    const std::vector<uint8_t> good = encoded(content(SampleFormat::Pcm24, 2, 40));
    // The fixed seed gives the same 3000 damaged files in every run, so a failure can be repeated.
    std::mt19937 random(16);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            // Damage falls mostly on the headers, where it matters.
            bytes[random() % (round % 2 ? bytes.size() : 48)] = uint8_t(random());
        WavContent out;
        std::string error;
        if (decodeWav(bytes.data(), bytes.size(), out, error)) {
            ++accepted;
            ASSERT_FALSE(out.audio.channels.empty());
            for (const auto& channel : out.audio.channels)
                ASSERT_EQ(channel.size(), out.audio.frames());
            // Each sample takes at least two bytes in the three formats, so more samples than file
            // bytes would mean that a damaged count was believed.
            ASSERT_LE(out.audio.frames() * out.audio.channels.size(), bytes.size());
        } else {
            ASSERT_FALSE(error.empty());
        }
    }
    // Damage to the samples alone leaves a readable file.
    EXPECT_GT(accepted, 0);
}

TEST(WavFile, EncoderRefusesWhatNoFileCanHold)
{
    std::vector<uint8_t> bytes;
    std::string error;
    WavContent none;
    EXPECT_FALSE(encodeWav(none, bytes, error));
    EXPECT_NE(error.find("0 channels"), std::string::npos) << error;
    WavContent uneven = content(SampleFormat::Pcm16, 2, 4);
    // Channel 1 now has 3 frames against 4 in channel 0, so the last frame could not be
    // interleaved.
    uneven.audio.channels[1].pop_back();
    EXPECT_FALSE(encodeWav(uneven, bytes, error));
    EXPECT_EQ(error, "channels of unequal length");
    // The header keeps the rate as a whole number, so 44100.5 is refused rather than rounded.
    WavContent fractional = content(SampleFormat::Pcm16, 1, 4, 44100.5);
    EXPECT_FALSE(encodeWav(fractional, bytes, error));
    EXPECT_NE(error.find("whole sample rate"), std::string::npos) << error;
}

TEST(WavFile, FilesRoundTripAndMissingFilesAreNamed)
{
    zemtest::FileTestFolder folder;
    std::string path;
    // The WAV functions take a std::string, so the path is copied one character at a time, each
    // narrowed to char.
    for (int i = 0; i < folder.path("x.wav").getLength(); ++i)
        path += char(folder.path("x.wav").charAt(i));
    const WavContent in = content(SampleFormat::Pcm16, 2, 100);
    std::string error;
    ASSERT_TRUE(writeWavFile(path, in, error)) << error;
    WavContent out;
    ASSERT_TRUE(readWavFile(path, out, error)) << error;
    EXPECT_EQ(out.audio.channels, in.audio.channels);
    EXPECT_FALSE(readWavFile(path + ".missing", out, error));
    EXPECT_NE(error.find("cannot open '" + path + ".missing'"), std::string::npos) << error;
}
