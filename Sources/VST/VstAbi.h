#pragma once
// Our declarations of the VST 2.4 binary interface: the records a host and a
// plug-in exchange, the opcode numbers of both directions, flags and limits.
//
// Plain C++ on <cstdint>; no Windows header. Records use the compiler's
// natural alignment (8-byte packing on Windows), so every layout below holds
// on both builds; the static_asserts at the end pin the sizes and the offsets
// hosts depend on, for i686 and x86_64. Every function pointer of the
// interface uses the C calling convention on both.

#include <cstddef>
#include <cstdint>

// The C calling convention; x86_64 Windows has only one, i686 has several.
#if defined(_WIN32)
#define ZEM_VST_CALL __cdecl
#else
#define ZEM_VST_CALL
#endif

namespace zem {
namespace vst {

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

struct AEffect;

// Plug-in to host: (effect, opcode, index, value, ptr, opt). The effect is
// null while the entry point runs, before the record exists.
using HostCallback = VstIntPtr(ZEM_VST_CALL*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                VstIntPtr value, void* ptr, float opt);
// The DLL's exports "VSTPluginMain" and "main": a new instance or null.
using PluginEntry = AEffect*(ZEM_VST_CALL*)(HostCallback host);

using DispatcherProc = VstIntPtr(ZEM_VST_CALL*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                 VstIntPtr value, void* ptr, float opt);
using ProcessProc = void(ZEM_VST_CALL*)(AEffect* effect, float** inputs, float** outputs,
                                         VstInt32 frames);
using ProcessDoubleProc = void(ZEM_VST_CALL*)(AEffect* effect, double** inputs, double** outputs,
                                               VstInt32 frames);
using SetParameterProc = void(ZEM_VST_CALL*)(AEffect* effect, VstInt32 index, float value);
using GetParameterProc = float(ZEM_VST_CALL*)(AEffect* effect, VstInt32 index);

// Four characters packed big-endian, first character highest: the unique id
// and the vendor-specific selectors ('VstP', 'stCA', 'Whee').
constexpr VstInt32 makeFourCC(char a, char b, char c, char d)
{
    return VstInt32(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 |
                    uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d)));
}

constexpr VstInt32 kEffectMagic = makeFourCC('V', 's', 't', 'P');
static_assert(kEffectMagic == 0x56737450, "'VstP' packs first character highest");
constexpr VstInt32 kVstVersion = 2400;

// The effect record. The plug-in owns it; the host reads the counts, flags
// and initialDelay and calls through the function pointers.
struct AEffect {
    VstInt32 magic;  // kEffectMagic
    DispatcherProc dispatcher;
    ProcessProc process;  // deprecated accumulating call; must still be safe
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;  // EffectFlags
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;  // latency in frames; hosts read it after resume or ioChanged
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;  // the plug-in's own
    void* user;    // the host's own
    VstInt32 uniqueID;
    VstInt32 version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

enum EffectFlags : VstInt32 {
    kEffectFlagHasEditor = 1 << 0,
    kEffectFlagCanReplacing = 1 << 4,
    kEffectFlagProgramChunks = 1 << 5,
    kEffectFlagIsSynth = 1 << 8,
    kEffectFlagNoSoundInStop = 1 << 9,
    kEffectFlagCanDoubleReplacing = 1 << 12,
};

// Host to plug-in: the dispatcher's opcodes.
enum EffectOpcode : VstInt32 {
    kEffectOpen = 0,
    kEffectClose = 1,
    kEffectSetProgram = 2,          // value = program
    kEffectGetProgram = 3,          // returns the program
    kEffectSetProgramName = 4,      // ptr = text
    kEffectGetProgramName = 5,      // ptr = char[kProgramNameSize]
    kEffectGetParamLabel = 6,       // index, ptr = char[kParamTextSize]
    kEffectGetParamDisplay = 7,     // index, ptr = char[kParamTextSize]
    kEffectGetParamName = 8,        // index, ptr = char[kParamTextSize]
    kEffectSetSampleRate = 10,      // opt = rate
    kEffectSetBlockSize = 11,       // value = frames
    kEffectMainsChanged = 12,       // value 0 suspend, 1 resume
    kEffectEditGetRect = 13,        // ptr = ERect**
    kEffectEditOpen = 14,           // ptr = parent window
    kEffectEditClose = 15,
    kEffectEditIdle = 19,
    kEffectGetChunk = 23,           // index 0 bank, 1 program; ptr = void**; returns bytes
    kEffectSetChunk = 24,           // index 0 bank, 1 program; value = bytes; ptr = data
    kEffectProcessEvents = 25,      // ptr = VstEvents*
    kEffectCanBeAutomated = 26,     // index
    kEffectString2Parameter = 27,   // index, ptr = text
    kEffectGetProgramNameIndexed = 29,  // index = program, value = category, ptr = char[kProgramNameSize]
    kEffectGetInputProperties = 33,     // index, ptr = VstPinProperties*
    kEffectGetOutputProperties = 34,
    kEffectGetPlugCategory = 35,
    kEffectSetSpeakerArrangement = 42,  // value = input VstSpeakerArrangement*, ptr = output one
    kEffectSetBypass = 44,              // value
    kEffectGetEffectName = 45,          // ptr = char[kEffectNameSize]
    kEffectGetVendorString = 47,        // ptr = char[kVendorStringSize]
    kEffectGetProductString = 48,       // ptr = char[kVendorStringSize]
    kEffectGetVendorVersion = 49,
    kEffectVendorSpecific = 50,         // index, value, ptr, opt
    kEffectCanDo = 51,                  // ptr = text; 1 yes, -1 no, 0 unknown
    kEffectGetTailSize = 52,
    kEffectGetParameterProperties = 56,
    kEffectGetVstVersion = 58,          // kVstVersion
    kEffectEditKeyDown = 59,
    kEffectEditKeyUp = 60,
    kEffectSetEditKnobMode = 61,
    kEffectBeginSetProgram = 67,
    kEffectEndSetProgram = 68,
    kEffectGetSpeakerArrangement = 69,  // value = VstSpeakerArrangement** input, ptr = ** output
    kEffectStartProcess = 71,
    kEffectStopProcess = 72,
    kEffectBeginLoadBank = 75,
    kEffectBeginLoadProgram = 76,
    kEffectSetProcessPrecision = 77,    // value kPrecision32 or kPrecision64
};

// Plug-in to host: the callback's opcodes.
enum HostOpcode : VstInt32 {
    kHostAutomate = 0,                // index = parameter, opt = value
    kHostVersion = 1,                 // kVstVersion; 0 from a host that has none
    kHostCurrentId = 2,
    kHostIdle = 3,
    kHostGetTime = 7,                 // value = TimeInfoFlags wanted; returns VstTimeInfo* or 0
    kHostProcessEvents = 8,
    kHostIOChanged = 13,              // counts or initialDelay changed
    kHostSizeWindow = 15,             // index = width, value = height
    kHostGetSampleRate = 16,
    kHostGetBlockSize = 17,
    kHostGetInputLatency = 18,
    kHostGetOutputLatency = 19,
    kHostGetCurrentProcessLevel = 23, // ProcessLevel
    kHostGetAutomationState = 24,
    kHostGetVendorString = 32,        // ptr = char[kVendorStringSize]
    kHostGetProductString = 33,       // ptr = char[kVendorStringSize]
    kHostGetVendorVersion = 34,
    kHostVendorSpecific = 35,
    kHostCanDo = 37,                  // ptr = text
    kHostGetLanguage = 38,
    kHostGetDirectory = 41,
    kHostUpdateDisplay = 42,
    kHostBeginEdit = 43,              // index = parameter
    kHostEndEdit = 44,                // index = parameter
    kHostOpenFileSelector = 45,
    kHostCloseFileSelector = 46,
};

enum ProcessLevel : VstInt32 {
    kProcessLevelUnknown = 0,
    kProcessLevelUser = 1,
    kProcessLevelRealtime = 2,
    kProcessLevelPrefetch = 3,
    kProcessLevelOffline = 4,
};

enum ProcessPrecision : VstInt32 {
    kPrecision32 = 0,
    kPrecision64 = 1,
};

enum PlugCategory : VstInt32 {
    kPlugCategoryUnknown = 0,
    kPlugCategoryEffect = 1,
    kPlugCategorySynth = 2,
    kPlugCategoryAnalysis = 3,
    kPlugCategoryMastering = 4,
    kPlugCategorySpatializer = 5,
    kPlugCategoryRoomEffect = 6,
    kPlugCategorySurroundEffect = 7,
    kPlugCategoryRestoration = 8,
    kPlugCategoryOfflineProcess = 9,
    kPlugCategoryShell = 10,
    kPlugCategoryGenerator = 11,
};

// Buffer sizes of the text calls, NUL included. A side writes no further than
// these unless the other has said it gives more.
constexpr int kProgramNameSize = 24;
constexpr int kParamTextSize = 8;  // parameter label, display and name
constexpr int kEffectNameSize = 32;
constexpr int kVendorStringSize = 64;  // vendor and product, both directions
constexpr int kSpeakerNameSize = 64;
constexpr int kPinLabelSize = 64;
constexpr int kPinShortLabelSize = 8;

// Vendor-specific extensions: index 'stCA' with value 'Whee' is a mouse wheel
// over the editor (opt = distance); after canDo "hasCockosExtensions" answers
// kCockosExtensionsAnswer, index kEffectString2Parameter turns a text into a
// normalised value written back as text and index kEffectGetParamDisplay turns
// opt into a text; both answer kCockosAnswer.
constexpr VstInt32 kVendorWheelIndex = makeFourCC('s', 't', 'C', 'A');
constexpr VstIntPtr kVendorWheelValue = makeFourCC('W', 'h', 'e', 'e');
constexpr VstIntPtr kCockosAnswer = 0xBEEF;
constexpr VstIntPtr kCockosExtensionsAnswer = VstIntPtr(0xBEEF0000);
static_assert(kVendorWheelIndex == 0x73744341 && kVendorWheelValue == 0x57686565,
              "vendor selectors pack first character highest");

struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;  // TimeInfoFlags
};

enum TimeInfoFlags : VstInt32 {
    kTimeTransportChanged = 1,
    kTimeTransportPlaying = 1 << 1,
    kTimeTransportCycleActive = 1 << 2,
    kTimeTransportRecording = 1 << 3,
    kTimeAutomationWriting = 1 << 6,
    kTimeAutomationReading = 1 << 7,
    kTimeNanosValid = 1 << 8,
    kTimePpqPosValid = 1 << 9,
    kTimeTempoValid = 1 << 10,
    kTimeBarsValid = 1 << 11,
    kTimeCyclePosValid = 1 << 12,
    kTimeTimeSigValid = 1 << 13,
    kTimeSmpteValid = 1 << 14,
    kTimeClockValid = 1 << 15,
};

enum EventType : VstInt32 {
    kEventMidi = 1,
    kEventSysEx = 6,
};

// Common head of every event; byteSize counts the bytes after it.
struct VstEvent {
    VstInt32 type;  // EventType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

struct VstMidiEvent {
    VstInt32 type;  // kEventMidi
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A variable-length list: numEvents pointers follow, the declaration shows two.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kSpeakerNameSize];  // not terminated when the host fills all of it
    VstInt32 type;
    char future[28];
};

// Variable length: numChannels speakers follow, the declaration shows eight;
// hosts allocate more for wider arrangements. numChannels comes from the host
// and is not to be trusted.
struct VstSpeakerArrangement {
    VstInt32 type;  // SpeakerArrangementType
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

constexpr int kMaxArrangementChannels = 32;

// Bytes of an arrangement record holding `channels` speakers (at least the
// declared eight, as hosts allocate it).
constexpr size_t speakerArrangementSize(int channels)
{
    return offsetof(VstSpeakerArrangement, speakers) +
           sizeof(VstSpeakerProperties) * size_t(channels > 8 ? channels : 8);
}

enum SpeakerArrangementType : VstInt32 {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr60Cine = 16,
    kSpeakerArr60Music = 17,
    kSpeakerArr61Cine = 18,
    kSpeakerArr61Music = 19,
    kSpeakerArr70Cine = 20,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Cine = 22,
    kSpeakerArr71Music = 23,
    kSpeakerArr80Cine = 24,
    kSpeakerArr80Music = 25,
    kSpeakerArr81Cine = 26,
    kSpeakerArr81Music = 27,
    kSpeakerArr102 = 28,
};

struct VstPinProperties {
    char label[kPinLabelSize];
    VstInt32 flags;  // PinFlags
    VstInt32 arrangementType;
    char shortLabel[kPinShortLabelSize];
    char future[48];
};

enum PinFlags : VstInt32 {
    kPinIsActive = 1,
    kPinIsStereo = 2,
    kPinUseSpeaker = 4,
};

// Layouts hosts depend on. The first block holds on both builds; then the
// pointer-sized fields move everything after them.
static_assert(sizeof(ERect) == 8, "ERect");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo");
static_assert(offsetof(VstTimeInfo, tempo) == 32, "VstTimeInfo.tempo");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo.timeSigNumerator");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo.flags");
static_assert(sizeof(VstEvent) == 32, "VstEvent");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent.midiData");
static_assert(offsetof(VstMidiEvent, detune) == 28, "VstMidiEvent.detune");
static_assert(sizeof(VstSpeakerProperties) == 112, "VstSpeakerProperties");
static_assert(offsetof(VstSpeakerProperties, name) == 16, "VstSpeakerProperties.name");
static_assert(offsetof(VstSpeakerProperties, type) == 80, "VstSpeakerProperties.type");
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8, "VstSpeakerArrangement.speakers");
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112, "VstSpeakerArrangement");
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties");
static_assert(offsetof(VstPinProperties, flags) == 64, "VstPinProperties.flags");
static_assert(offsetof(VstPinProperties, shortLabel) == 72, "VstPinProperties.shortLabel");

#if defined(__i386__)
static_assert(sizeof(void*) == 4, "i686 build");
static_assert(sizeof(AEffect) == 144, "AEffect");
static_assert(offsetof(AEffect, dispatcher) == 4, "AEffect.dispatcher");
static_assert(offsetof(AEffect, setParameter) == 12, "AEffect.setParameter");
static_assert(offsetof(AEffect, numPrograms) == 20, "AEffect.numPrograms");
static_assert(offsetof(AEffect, numInputs) == 28, "AEffect.numInputs");
static_assert(offsetof(AEffect, flags) == 36, "AEffect.flags");
static_assert(offsetof(AEffect, resvd1) == 40, "AEffect.resvd1");
static_assert(offsetof(AEffect, initialDelay) == 48, "AEffect.initialDelay");
static_assert(offsetof(AEffect, ioRatio) == 60, "AEffect.ioRatio");
static_assert(offsetof(AEffect, object) == 64, "AEffect.object");
static_assert(offsetof(AEffect, uniqueID) == 72, "AEffect.uniqueID");
static_assert(offsetof(AEffect, version) == 76, "AEffect.version");
static_assert(offsetof(AEffect, processReplacing) == 80, "AEffect.processReplacing");
static_assert(offsetof(AEffect, processDoubleReplacing) == 84, "AEffect.processDoubleReplacing");
static_assert(offsetof(AEffect, future) == 88, "AEffect.future");
static_assert(sizeof(VstEvents) == 16, "VstEvents");
static_assert(offsetof(VstEvents, events) == 8, "VstEvents.events");
#elif defined(__x86_64__)
static_assert(sizeof(void*) == 8, "x86_64 build");
static_assert(sizeof(AEffect) == 192, "AEffect");
static_assert(offsetof(AEffect, dispatcher) == 8, "AEffect.dispatcher");
static_assert(offsetof(AEffect, setParameter) == 24, "AEffect.setParameter");
static_assert(offsetof(AEffect, numPrograms) == 40, "AEffect.numPrograms");
static_assert(offsetof(AEffect, numInputs) == 48, "AEffect.numInputs");
static_assert(offsetof(AEffect, flags) == 56, "AEffect.flags");
static_assert(offsetof(AEffect, resvd1) == 64, "AEffect.resvd1");
static_assert(offsetof(AEffect, initialDelay) == 80, "AEffect.initialDelay");
static_assert(offsetof(AEffect, ioRatio) == 92, "AEffect.ioRatio");
static_assert(offsetof(AEffect, object) == 96, "AEffect.object");
static_assert(offsetof(AEffect, uniqueID) == 112, "AEffect.uniqueID");
static_assert(offsetof(AEffect, version) == 116, "AEffect.version");
static_assert(offsetof(AEffect, processReplacing) == 120, "AEffect.processReplacing");
static_assert(offsetof(AEffect, processDoubleReplacing) == 128, "AEffect.processDoubleReplacing");
static_assert(offsetof(AEffect, future) == 136, "AEffect.future");
static_assert(sizeof(VstEvents) == 32, "VstEvents");
static_assert(offsetof(VstEvents, events) == 16, "VstEvents.events");
#endif

}  // namespace vst
}  // namespace zem
