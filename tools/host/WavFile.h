#pragma once
// WAV files of tidewell-host: RIFF/WAVE with 16- or 24-bit integer PCM or
// 32-bit float samples (plain or extensible format headers). Files are
// outside input: every field is checked and a malformed or truncated file is
// refused with a one-line reason; nothing is ever read past the data given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zem {
namespace host {

enum class SampleFormat { Pcm16, Pcm24, Float32 };

// "pcm16", "pcm24", "float".
const char* sampleFormatName(SampleFormat format);
bool parseSampleFormat(const std::string& name, SampleFormat& format);

// Planar samples, nominally -1..1; every channel holds the same frame count.
struct AudioData {
    double sampleRate = 44100.0;
    std::vector<std::vector<double>> channels;

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

struct WavContent {
    SampleFormat format = SampleFormat::Float32;
    AudioData audio;
};

// Largest channel count accepted in a file.
constexpr int kWavMaxChannels = 64;

// Decodes a whole file held in memory. False with `error` set on any fault.
bool decodeWav(const uint8_t* data, size_t size, WavContent& out, std::string& error);
// Encodes; integer formats round to nearest and clip at full scale. False
// (with `error`) when the content cannot be a WAV file (no channels, unequal
// channel lengths, a rate that is not a positive whole number, too large).
bool encodeWav(const WavContent& content, std::vector<uint8_t>& out, std::string& error);

// Paths are UTF-8. Errors name the file.
bool readWavFile(const std::string& path, WavContent& out, std::string& error);
bool writeWavFile(const std::string& path, const WavContent& content, std::string& error);

// Whole-file helpers shared with the chunk file (UTF-8 paths).
bool readFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error);
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace host
}  // namespace zem
