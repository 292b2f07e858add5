#pragma once
// The command line of tidewell-host (see usageText for the syntax).

#include "HostKind.h"
#include "WavFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zem {
namespace host {

// A parameter value: a text the plug-in converts ("10 ms"), or a normalised
// value 0..1 written with the suffix n ("0.25n").
struct ParamValue {
    bool normalized = false;
    double value = 0.0;
    std::string text;
};

struct ParamSetting {
    std::string name;  // as the plug-in reports it, or "#N"
    ParamValue value;
};

// A linear ramp over the whole run, applied at the start of every block.
struct ParamRamp {
    std::string name;
    ParamValue from;
    ParamValue to;
};

struct HostOptions {
    std::string plugin;
    // Actions; with none of them, info.
    bool info = false;
    bool click = false;
    bool chunkCheck = false;
    bool bench = false;
    bool smoke = false;
    bool editor = false;    // --editor, or --shot
    int frames = 20;        // idle calls before the screenshot and close
    std::string shotPath;   // --shot
    std::string scriptPath;  // --script: a file, or "-" for standard input
    bool secondEditor = false;  // a second instance's editor open beside the first
    int gestures = 0;        // --gestures: generated gestures after the script
    uint32_t seed = 1;
    bool audioThread = false;  // process on a second thread while the editor runs
    bool audioFast = false;    // its blocks back to back instead of in real time
    bool automateAll = false;  // the audio thread sets every parameter every block
    double programHz = 0.0;    // the audio thread's program changes a second
    bool checkResources = false;
    std::string logPath;  // --log: the plug-in's log file, checked for error lines
    std::string outputPath;
    std::string chunkPath;  // --save-chunk
    std::string loadChunkPath;  // --load-chunk: set into each instance before the settings
    // Processing.
    std::string inputPath;
    double seconds = 2.0;
    int channels = 0;  // 0: the plug-in's inputs
    double sampleRate = 0.0;  // 0: the input's rate, 44100 when generated
    int blockSize = 512;
    bool doublePrecision = false;
    bool formatGiven = false;
    SampleFormat format = SampleFormat::Float32;
    int program = -1;
    bool programChunk = false;  // --chunk program
    std::vector<ParamSetting> params;
    std::vector<ParamRamp> ramps;
    std::string benchParam;  // the parameter --bench automates; empty: #0
    std::string benchAgainst;  // --bench-against: a second plug-in timed in turns; empty: none
    // Host answers.
    int hostVersion = 2400;
    std::string hostVendor = "Tidewell";
    std::string hostProduct = "tidewell-host";
    bool offline = false;
    double tempo = 120.0;
    HostKind hostKind = HostKind::Plain;
    double watchdogSeconds = 0.0;  // 0: none
    bool help = false;
};

// Largest accepted block size and generated length.
constexpr int kMaxBlockSize = 1 << 20;
constexpr double kMaxSeconds = 3600.0;
// Most idle calls an editor run makes (ten minutes at 40 a second).
constexpr int kMaxFrames = 24000;
// Most generated gestures of one run.
constexpr int kMaxGestures = 1000000;
// Most program changes a second from the audio thread.
constexpr double kMaxProgramHz = 1000.0;

// False with a one-line `error` on any unknown option, missing or bad value.
bool parseCommandLine(const std::vector<std::string>& args, HostOptions& options, std::string& error);
bool parseParamValue(const std::string& text, ParamValue& value);
const char* usageText();

}  // namespace host
}  // namespace zem
