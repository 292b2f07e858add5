/*
 * Converts between WAV bytes and planar double samples, and moves whole files to and from disk.
 * Reading goes from readFileBytes to decodeWav, which walks the chunks, has decodeFmt check the
 * format and then splits the interleaved frames into channels. Writing runs the other way:
 * encodeWav checks the content and lays out header and samples, then writeFileBytes stores them.
 * The codec and the file helpers know nothing of each other; readWavFile and writeWavFile join
 * them and add the path to codec errors. Failures come back as false with a reason, and the read
 * side assigns its output only once everything has succeeded.
 */
#include "WavFile.h"

#include "TextUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zem {
namespace host {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Files are read whole; a larger one is refused rather than half-read.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

uint16_t read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Each byte is widened to unsigned before its shift, since a high byte shifted by 24 as a signed
// int could overflow. Assembling by bytes also needs no alignment of p.
uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends the low 16 bits, low byte first; higher bits of v are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The tag must have at least four characters; its terminator is not written.
void putTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

int bytesPerSample(SampleFormat format)
{
    return format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Pcm24 ? 3 : 4;
}

struct FmtChunk {
    SampleFormat format;
    int channels;
    uint32_t rate;
    int blockAlign;
};

// Checks a format chunk of `size` bytes at p and fills fmt. The format is stored before the later
// checks run, so fmt is usable only after true is returned. Success guarantees 1 to
// kWavMaxChannels channels, a non-zero rate and a non-zero blockAlign, which decodeWav relies on
// when it divides and indexes.
bool decodeFmt(const uint8_t* p, uint32_t size, FmtChunk& fmt, std::string& error)
{
    if (size < 16) {
        error = "the format chunk is shorter than 16 bytes";
        return false;
    }
    uint16_t tag = read16(p);
    const int channels = read16(p + 2);
    const uint32_t rate = read32(p + 4);
    const int blockAlign = read16(p + 12);
    const int bits = read16(p + 14);
    if (tag == kFormatExtensible) {
        // 16 basic bytes, a 2-byte extension size and 22 bytes of extension make 40, so the read
        // at offset 24 below stays inside the chunk.
        if (size < 40 || read16(p + 16) < 22) {
            error = "the extensible format chunk is too short";
            return false;
        }
        // The sub-format GUID starts with the plain format tag.
        tag = read16(p + 24);
    }
    if (tag == kFormatPcm && bits == 16)
        fmt.format = SampleFormat::Pcm16;
    else if (tag == kFormatPcm && bits == 24)
        fmt.format = SampleFormat::Pcm24;
    else if (tag == kFormatFloat && bits == 32)
        fmt.format = SampleFormat::Float32;
    else {
        error = "unsupported sample format (tag " + std::to_string(tag) + ", " + std::to_string(bits) +
                " bits); 16/24-bit PCM and 32-bit float are read";
        return false;
    }
    if (channels < 1 || channels > kWavMaxChannels) {
        error = "unsupported channel count " + std::to_string(channels);
        return false;
    }
    if (rate == 0 || rate > 10000000) {
        error = "invalid sample rate " + std::to_string(rate);
        return false;
    }
    // Frames must be packed without gaps, because decodeWav finds channel c at c * bytesPerSample:
    // two channels of 24 bits need exactly 6. This also rules out a blockAlign of 0.
    if (blockAlign != channels * bytesPerSample(fmt.format)) {
        error = "the block alignment " + std::to_string(blockAlign) + " does not match " +
                counted(channels, "channel") + " of " + std::to_string(bits) + " bits";
        return false;
    }
    fmt.channels = channels;
    fmt.rate = rate;
    fmt.blockAlign = blockAlign;
    return true;
}

double decodeSample(const uint8_t* p, SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16:
        // The detour through int16_t restores the sign: 0xFFFF is -1, not 65535. Dividing by 32768
        // maps the range to -1 up to just under 1.
        return double(int16_t(read16(p))) / 32768.0;
    case SampleFormat::Pcm24: {
        // The three bytes go into the top of the word so that the shift back by 8 copies the sign
        // down: FF FF FF becomes 0xFFFFFF00, then -1.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return double(v) / 8388608.0;
    }
    case SampleFormat::Float32: {
        const uint32_t bits = read32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    }
    return 0.0;
}

// Scales and rounds to an integer within lo..hi. NaN becomes 0, as it would slip through both
// comparisons into the cast. Clamping happens while the value is still a double, so infinities and
// huge values never reach the cast either. At 16 bits, 1.0 scales to 32768 and is clipped to
// 32767, while -1.0 fits exactly.
int32_t quantise(double v, double scale, int32_t lo, int32_t hi)
{
    if (!(v == v))
        return 0;
    const double s = std::nearbyint(v * scale);
    return s <= lo ? lo : s >= hi ? hi : int32_t(s);
}

void encodeSample(std::vector<uint8_t>& out, double v, SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16:
        put16(out, uint32_t(quantise(v, 32768.0, -32768, 32767)) & 0xFFFF);
        break;
    case SampleFormat::Pcm24: {
        const uint32_t s = uint32_t(quantise(v, 8388608.0, -8388608, 8388607));
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(s >> 8));
        out.push_back(uint8_t(s >> 16));
        break;
    }
    case SampleFormat::Float32: {
        const float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(out, bits);
        break;
    }
    }
}

// Lets unique_ptr close the file on every early return; it does not call the deleter for a null
// pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

const char* sampleFormatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Pcm16:
        return "pcm16";
    case SampleFormat::Pcm24:
        return "pcm24";
    case SampleFormat::Float32:
        return "float";
    }
    return "?";
}

// Matches exactly, case included, against the names sampleFormatName gives, so both directions
// share one spelling. A new format has to be added to this list too.
bool parseSampleFormat(const std::string& name, SampleFormat& format)
{
    for (SampleFormat f : {SampleFormat::Pcm16, SampleFormat::Pcm24, SampleFormat::Float32}) {
        if (name == sampleFormatName(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

bool decodeWav(const uint8_t* data, size_t size, WavContent& out, std::string& error)
{
    // The size test comes first so that the comparisons never touch a buffer that is too short or
    // empty.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    // The RIFF size field leaves out its own 8-byte header. Bytes after riffEnd are ignored; the
    // 64-bit sum cannot wrap for sizes near 4 GiB.
    const uint64_t riffEnd = uint64_t(read32(data + 4)) + 8;
    if (riffEnd > size) {
        error = "truncated: the RIFF header announces " + std::to_string(riffEnd) + " bytes, the file has " +
                std::to_string(size);
        return false;
    }
    FmtChunk fmt{};
    bool haveFmt = false;
    const uint8_t* samples = nullptr;
    uint32_t sampleBytes = 0;
    uint64_t pos = 12;
    // Chunks may come in any order and unknown ones are skipped, so samples are only located here
    // and decoded after the loop, once the format is known. With 64-bit positions, a huge chunk
    // size cannot wrap past the bounds check.
    while (pos + 8 <= riffEnd) {
        const uint8_t* head = data + pos;
        const uint32_t chunkSize = read32(head + 4);
        if (pos + 8 + chunkSize > riffEnd) {
            error = "truncated: the chunk '" + std::string(reinterpret_cast<const char*>(head), 4) +
                    "' runs past the end of the file";
            return false;
        }
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (haveFmt) {
                error = "two format chunks";
                return false;
            }
            if (!decodeFmt(head + 8, chunkSize, fmt, error))
                return false;
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (samples) {
                error = "two data chunks";
                return false;
            }
            samples = head + 8;
            sampleBytes = chunkSize;
        }
        // Chunks are padded to an even size.
        pos += 8 + uint64_t(chunkSize) + (chunkSize & 1);
    }
    if (!haveFmt) {
        error = "no format chunk";
        return false;
    }
    if (!samples) {
        error = "no data chunk";
        return false;
    }
    if (sampleBytes % uint32_t(fmt.blockAlign) != 0) {
        error = "the data chunk ends inside a frame";
        return false;
    }
    const size_t frames = sampleBytes / uint32_t(fmt.blockAlign);
    const int step = bytesPerSample(fmt.format);
    // Built in a local and moved out at the end, so `out` changes only on success.
    WavContent content;
    content.format = fmt.format;
    content.audio.sampleRate = double(fmt.rate);
    content.audio.channels.assign(size_t(fmt.channels), std::vector<double>(frames));
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = samples + f * size_t(fmt.blockAlign);
        for (int c = 0; c < fmt.channels; ++c)
            content.audio.channels[size_t(c)][f] = decodeSample(frame + c * step, fmt.format);
    }
    out = std::move(content);
    return true;
}

// Lays out a header and the interleaved samples in `out`. The content is checked in full before
// `out` is cleared, so a refusal leaves it as it was.
bool encodeWav(const WavContent& content, std::vector<uint8_t>& out, std::string& error)
{
    const AudioData& audio = content.audio;
    const size_t channels = audio.channels.size();
    if (channels < 1 || channels > size_t(kWavMaxChannels)) {
        error = "cannot write " + std::to_string(channels) + " channels";
        return false;
    }
    // Taken from the first channel; the loop below makes it hold for the others, which the
    // interleaving later indexes by the same f.
    const size_t frames = audio.frames();
    for (const auto& channel : audio.channels) {
        if (channel.size() != frames) {
            error = "channels of unequal length";
            return false;
        }
    }
    const double rate = audio.sampleRate;
    // Written as a negated range so that NaN is refused as well.
    if (!(rate >= 1.0 && rate <= 10000000.0) || rate != std::floor(rate)) {
        error = "a WAV file needs a whole sample rate, not " + formatNumber(rate);
        return false;
    }
    const int step = bytesPerSample(content.format);
    const uint64_t blockAlign = uint64_t(step) * channels;
    const uint64_t dataBytes = blockAlign * frames;
    const bool isFloat = content.format == SampleFormat::Float32;
    const uint32_t fmtSize = isFloat ? 18 : 16;
    // "WAVE", the format chunk, the data header, the samples and a pad byte if their count is odd.
    // 100 stereo 16-bit frames give 4 + 8 + 16 + 8 + 400 = 436, and a file of 444 bytes.
    const uint64_t riffSize = 4 + 8 + fmtSize + 8 + dataBytes + (dataBytes & 1);
    if (riffSize > 0xFFFFFFF0u) {
        error = "the output is too large for a WAV file";
        return false;
    }
    out.clear();
    out.reserve(size_t(riffSize + 8));
    putTag(out, "RIFF");
    put32(out, uint32_t(riffSize));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, fmtSize);
    put16(out, isFloat ? kFormatFloat : kFormatPcm);
    put16(out, uint32_t(channels));
    put32(out, uint32_t(rate));
    // Bytes per second. With at most 64 channels of 4 bytes and a rate up to 10000000 this peaks
    // at 2560000000, which fits 32 bits.
    put32(out, uint32_t(rate * double(blockAlign)));
    put16(out, uint32_t(blockAlign));
    put16(out, uint32_t(step * 8));
    // The size of the format extension, here empty; these are the 2 bytes that make fmtSize 18
    // rather than 16.
    if (isFloat)
        put16(out, 0);
    putTag(out, "data");
    put32(out, uint32_t(dataBytes));
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            encodeSample(out, audio.channels[c][f], content.format);
    // The pad byte is counted in riffSize but not in the data chunk's own size.
    if (dataBytes & 1)
        out.push_back(0);
    return true;
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    std::unique_ptr<FILE, FileCloser> file(_wfopen(widen(path).c_str(), L"rb"));
    if (!file) {
        error = "cannot open '" + path + "' for reading";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        if (n == 0)
            break;
        // Checked before appending, so memory use stays bounded without asking for the file's size
        // first; exactly 1 GiB still passes.
        if (bytes.size() + n > kMaxFileBytes) {
            error = "'" + path + "' is larger than 1 GiB";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // fread returns 0 both at the end and on an error; only ferror tells a complete file from a
    // broken read.
    if (std::ferror(file.get())) {
        error = "cannot read '" + path + "'";
        return false;
    }
    out = std::move(bytes);
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::unique_ptr<FILE, FileCloser> file(_wfopen(widen(path).c_str(), L"wb"));
    if (!file) {
        error = "cannot open '" + path + "' for writing";
        return false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = "cannot write '" + path + "'";
        return false;
    }
    // Closing flushes buffered data, so a full disk may show up only here. release() hands the
    // file over, otherwise the deleter would close it a second time.
    if (std::fclose(file.release()) != 0) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool readWavFile(const std::string& path, WavContent& out, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!readFileBytes(path, bytes, error))
        return false;
    std::string reason;
    if (!decodeWav(bytes.data(), bytes.size(), out, reason)) {
        error = "'" + path + "': " + reason;
        return false;
    }
    return true;
}

bool writeWavFile(const std::string& path, const WavContent& content, std::string& error)
{
    std::vector<uint8_t> bytes;
    std::string reason;
    // Encoding comes before the file is opened, so refused content does not truncate an existing
    // file.
    if (!encodeWav(content, bytes, reason)) {
        error = "'" + path + "': " + reason;
        return false;
    }
    return writeFileBytes(path, bytes, error);
}

}  // namespace host
}  // namespace zem
