/*
 * Joins the audio engine to a VST 2 host: calls from the host become engine calls, and engine
 * events go back through tellHost. createEffect builds the effect, and init fills in programs,
 * parameters, channels and latency before the host gets its record. A resume passes rate and
 * formats to the engine; each block first asks the host for its process level and time, then takes
 * the serialising lock and runs. Texts are cut to the host's buffer sizes. The editor builds a
 * separate object tree from the interface definition on open and releases it on close.
 */
#include "VST/CAudioWrapperVST.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowProc.h"

#include <cstdio>
#include <cstring>

using namespace zem;
using namespace zem::vst;

namespace {

// Host text buffers: up to `maxChars` characters, NUL-padded, NUL at maxChars.
void copyText(char* to, const CString& text, int maxChars)
{
    const CString narrow = text.narrowedCopy();
    const int n = narrow.getLength() < maxChars ? narrow.getLength() : maxChars;
    std::memcpy(to, narrow.text(), size_t(n));
    // Writes maxChars + 1 bytes in all, so the buffer must have that room. With maxChars 7, "Gain"
    // becomes four characters and four NULs, and a nine-character text is cut to seven characters
    // and one NUL.
    std::memset(to + n, 0, size_t(maxChars - n + 1));
}

constexpr VstInt32 kVendorTextToValue = 27;
constexpr VstInt32 kVendorValueToText = 7;
constexpr VstIntPtr kCockosDone = 0xBEEF;
constexpr size_t kValueTextBytes = 9;  // "%f" of a value in [0, 1] and its NUL

// A name's position is the number getPlugCategory returns, so the order must not change:
// "kPlugCategSynth" is 2.
const char* const categoryNames[] = {
    "kPlugCategUnknown",     "kPlugCategEffect",    "kPlugCategSynth",        "kPlugCategAnalysis",
    "kPlugCategMastering",   "kPlugCategSpacializer", "kPlugCategRoomFx",     "kPlugSurroundFx",
    "kPlugCategRestoration", "kPlugCategOfflineProcess", "kPlugCategShell",   "kPlugCategGenerator",
};

// The interface's main window: the window object of the main window's root
// view, when the definition has one.
CWindow* findMainWindow(CObject* tree)
{
    return dynamic_cast<CWindow*>(tree->findObject("ui.main-window.window-renderer"));
}

}  // namespace

CAudioWrapperVSTEditor::CAudioWrapperVSTEditor(CAudioWrapperVST* effect, int32_t width, int32_t height)
    : CVstEditor(effect), instanceRoot(effect->root)
{
    setSize(width, height);
}

CAudioWrapperVSTEditor::~CAudioWrapperVSTEditor()
{
    // The interface was given the address of instanceRoot, a member of this editor, so its tree is
    // released before the editor is gone.
    close();
}

void CAudioWrapperVSTEditor::setSize(int32_t width, int32_t height)
{
    rect.top = 0;
    rect.left = 0;
    rect.bottom = VstInt16(height);
    rect.right = VstInt16(width);
}

bool CAudioWrapperVSTEditor::open(void* parent)
{
    if (interfaceRoot)
        return false;
    systemWindow = parent;
    CObject* made = nullptr;
    if (CErrorList* err = CApplication::initRootObject(made, CString())) {
        CSystem::showError(err);
        return false;
    }
    // Stored before the load, so that close can release the tree if a later step fails.
    interfaceRoot = made;
    // The interface works without these only in part: each failure is
    // logged, none stops the open.
    CErrorList* const failures[] = {
        interfaceRoot->setPointerAttr("PluginRootPtrVar", &instanceRoot, true),
        interfaceRoot->setPointerAttr("ParentWindow", parent, true),
        interfaceRoot->setAttribute("plugin-tech", "VST PlugIn Technology by Steinberg", true),
    };
    for (CErrorList* err : failures)
        if (err)
            logError(ZEM_ERROR(err, interfaceRoot->getFullName()));
    // The attributes above are set first, so they are in place while the definition loads. On
    // failure the tree, perhaps half loaded, is released and a later open can start afresh.
    if (CErrorList* loadErr = interfaceRoot->loadFromResource("UserInterface.xml", true)) {
        CSystem::showError(loadErr);
        close();
        return false;
    }
    mainWindow = findMainWindow(interfaceRoot);
    if (!mainWindow) {
        close();
        return false;
    }
    return true;
}

void CAudioWrapperVSTEditor::close()
{
    // Both members are cleared before the release, so an idle, wheel or close call that arrives
    // while the tree is coming down finds nothing to act on. For the same reason a second close
    // does nothing, as when the host closes the editor before the effect goes.
    mainWindow = nullptr;
    CObject* tree = interfaceRoot;
    interfaceRoot = nullptr;
    if (tree)
        tree->release();
}

void CAudioWrapperVSTEditor::idle()
{
    if (mainWindow)
        mainWindow->onEditorIdle();
}

bool CAudioWrapperVSTEditor::onWheel(float distance)
{
    // Only the direction counts.
    return mainWindow && mainWindow->onEditorWheel(distance < 0.0f) != 0;
}

CAudioWrapperVST::CAudioWrapperVST(HostCallback host)
    : CVstEffect(host, 1, 1), chunkLock(new CCriticalSection(LockRank::EffectChunk, "effect chunk"))
{
}

CAudioWrapperVST::~CAudioWrapperVST()
{
    // runCallOut reads the engine half, which goes before the effect base.
    CCallOut::forget(this);
    // The editor's interface refers to the engine's root object, so it is closed while the engine
    // half is still whole.
    if (CVstEditor* editor = getEditor())
        editor->close();
    deallocateArrangement(inputArrangement);
    deallocateArrangement(outputArrangement);
    delete serialLock;
    serialLock = nullptr;
    delete chunkLock;
}

AEffect* CAudioWrapperVST::createEffect(HostCallback host)
{
    if (!host || host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    freeLeftInstances();
    CFloatingPointGuard guard;
    CAudioWrapperVST* effect = new CAudioWrapperVST(host);
    // Set-up that can fail is kept out of the constructor, which could not return an error. A
    // failed effect is deleted here, and the host gets null.
    if (CErrorList* err = effect->init()) {
        CSystem::showError(err);
        delete effect;
        return nullptr;
    }
    // Whole: the record reaches it from here.
    return effect->getAeffect();
}

CErrorList* CAudioWrapperVST::init()
{
    if (CErrorList* err = CAudioWrapper::init())
        return ZEM_ERROR(err);
    const VstInt32 hostVersion = getMasterVersion();
    char text[kVendorStringSize + 1];
    if (getHostProductString(text)) {
        hostProduct = text;
        if (getHostVendorString(text))
            hostVendor = text;
    }
    doublePrecision = false;
    // A host that reports 2200 gets two channels; one that reports 2400 gets them only through
    // force2ch or its product name.
    const bool twoChannels = hostVersion < 2300 || force2ch || hostProduct == "Sony ACID Pro";

    CString sync;
    logError(readStoreSetting("vst-func-sync", "0", sync));
    const bool syncOn = sync == "1" || sync == "true";
    // The lock that suspend, resumeAt and processHost take is made here, for hosts whose product
    // name matches or when the stored setting is "1" or "true".
    if (hostProduct.matchWildcard("*WaveLab*") || syncOn) {
        delete serialLock;
        serialLock = new CCriticalSection(LockRank::VstSerial, "VST serial");
    }
    // Steinberg's hosts keep the keyboard focus for their own shortcuts.
    focusOnClick = hostVendor != "Steinberg";

    setUniqueID(VstInt32(uniqueId));
    setNumPrograms(registry->getProgramCount());
    setNumParams(extParams->getCount());
    programsAreChunks(true);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    // Must come before the counts below: both declared counts take this value, and
    // setSpeakerArrangement accepts no more channels than they say.
    if (twoChannels)
        internalChannelCount = 2;
    declaredInputs = declaredOutputs = internalChannelCount;
    setNumInputs(declaredInputs);
    setNumOutputs(declaredOutputs);
    setEditor(new CAudioWrapperVSTEditor(this, windowWidth, windowHeight));
    refreshChannelLabels();
    connect();
    // connect ran the graph once: a host that asks before resuming gets the
    // real latency, not 0.
    setInitialDelay(getLatency());
    return nullptr;
}

void CAudioWrapperVST::close()
{
    if (CVstEditor* editor = getEditor())
        editor->close();
}

// Rebuilds the input labels as a whole under the lock, so no other holder of it meets a
// half-filled list. Two inputs without an arrangement become "IN1" and "IN2"; an arrangement
// brings its own speaker names.
void CAudioWrapperVST::refreshChannelLabels()
{
    CLock guard(lock);
    const int n = inputArrangement ? inputArrangement->numChannels : declaredInputs;
    channelLabels.resize(n);
    for (int i = 0; i < n; ++i) {
        if (inputArrangement)
            channelLabels.get(i) = inputArrangement->speakers[i].name;
        else
            channelLabels.get(i) = CString("IN").concat(CString::fromInt(i + 1).text());
    }
}

// ---- Audio ------------------------------------------------------------------------------

void CAudioWrapperVST::checkOffline(VstInt32 processLevel)
{
    const bool now = processLevel == kProcessLevelOffline;
    // Runs with each processed block, so the engine is told only when the state changes.
    if (now != offline) {
        offline = now;
        setOffline(now);
    }
}

void CAudioWrapperVST::suspend()
{
    CLock guard(serialLock);
    CAudioWrapper::suspend();
}

// The level is needed only for switching on. It is asked here, ahead of the locks, and comes back
// to setUp as its last argument.
VstIntPtr CAudioWrapperVST::beforeSetUp(VstInt32 opcode, VstIntPtr value)
{
    return opcode == kEffectMainsChanged && value != 0 ? getCurrentProcessLevel() : 0;
}

VstIntPtr CAudioWrapperVST::setUp(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt,
                                  VstIntPtr asked)
{
    // Switching on is taken over from the base class so that the level already fetched is used;
    // resume would ask the host again, now under the locks. Switching off and the other opcodes
    // take the base path.
    if (opcode != kEffectMainsChanged || value == 0)
        return CVstEffect::setUp(opcode, index, value, ptr, opt, asked);
    resumeAt(VstInt32(asked));
    return 0;
}

void CAudioWrapperVST::resume() { resumeAt(getCurrentProcessLevel()); }

void CAudioWrapperVST::resumeAt(VstInt32 processLevel)
{
    // The host was asked before the set-up lock and the serialising lock.
    CLock guard(serialLock);
    CAudioEnv* env = getAudioEnv();
    env->blockSize = getBlockSize();
    CAudioWrapper::setSampleRate(double(CVstEffect::getSampleRate()));
    checkOffline(processLevel);
    // The arrangement the host chose wins over the declared count: with 8 declared and an
    // arrangement of 2, the engine is set up for 2.
    const int32_t inputs = inputArrangement ? inputArrangement->numChannels : declaredInputs;
    const int32_t outputs = outputArrangement ? outputArrangement->numChannels : declaredOutputs;
    setHostInputFormat(inputs, doublePrecision, false, false, false);
    setHostOutputFormat(outputs, doublePrecision, false);
    CAudioWrapper::resume();
    prepare();
    // Read only after prepare, so the host gets the latency that goes with the formats just set.
    setInitialDelay(env->latency);
    onLatencyReported();
}

void CAudioWrapperVST::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    processHost(reinterpret_cast<void* const*>(inputs), reinterpret_cast<void* const*>(outputs), frames, false);
}

void CAudioWrapperVST::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames)
{
    processHost(reinterpret_cast<void* const*>(inputs), reinterpret_cast<void* const*>(outputs), frames, true);
}

void CAudioWrapperVST::blockBeforeResume()
{
    if (ioChangePending) {
        ioChangePending = false;
        tellHost(kHostIOChanged, 0, 0, 0.0f, CCallOut::Kind::Refresh);
    }
}

bool CAudioWrapperVST::readyBeforeResume() { return connected && !reconfigure; }

void CAudioWrapperVST::blockSkipped(void* const* inputs, VstInt32 frames, bool isDouble)
{
    skipBlock(inputs, frames, isDouble);
}

void CAudioWrapperVST::processHost(void* const* inputs, void* const* outputs, VstInt32 frames, bool isDouble)
{
    // The host is asked before the serialising lock is taken.
    const VstInt32 processLevel = getCurrentProcessLevel();
    const VstInt32 filter =
        (useHostBpm ? kTimeTempoValid : 0) |
        (useHostRecording ? kTimeTransportPlaying | kTimeTransportCycleActive | kTimeTransportRecording : 0);
    const VstTimeInfo* time = filter != 0 ? getTimeInfo(filter) : nullptr;
    // Set-up began on another thread while the host had the block: it waits
    // for this block, which must not run into what it changes; its input
    // still goes in with the next block.
    if (setUpBegan()) {
        skipBlock(inputs, frames, isDouble);
        silenceOutputs(outputs, 0, frames, isDouble);
        return;
    }
    CLock guard(serialLock);
    checkOffline(processLevel);
    // The host may give no time record, and its tempo counts only when marked valid. With
    // useHostRecording on, recording follows the flag at each block, so a cleared flag also ends
    // it.
    if (time) {
        if (time->flags & kTimeTempoValid)
            setTempo(time->tempo);
        if (useHostRecording)
            setRecording((time->flags & kTimeTransportRecording) != 0);
    }
    // The buffers' layout is the entry point's, whatever precision was set.
    inputIsDouble = isDouble;
    outputIsDouble = isDouble;
    CAudioEnv* env = getAudioEnv();
    const int32_t latency = env->latency;
    processBlock(inputs, outputs, frames > 0 ? frames : 0);
    // The host passes on every declared output: those beyond a narrower
    // arrangement would otherwise carry whatever their buffers held.
    silenceOutputs(outputs, outputChannels > 0 ? outputChannels : 0, frames, isDouble);
    if (env->latency != latency)
        onLatencyChanged();
    if (ioChangePending) {
        ioChangePending = false;
        tellHost(kHostIOChanged, 0, 0, 0.0f, CCallOut::Kind::Refresh);
    }
}

void CAudioWrapperVST::silenceOutputs(void* const* outputs, int32_t from, VstInt32 frames, bool isDouble)
{
    if (!outputs || frames <= 0)
        return;
    const size_t bytes = size_t(frames) * (isDouble ? sizeof(double) : sizeof(float));
    // With 8 declared outputs and 2 in use, from is 2 and the channels at index 2 to 7 are zeroed.
    // A null channel pointer is passed over.
    for (int32_t c = from; c < declaredOutputs; ++c)
        if (outputs[c])
            std::memset(outputs[c], 0, bytes);
}

bool CAudioWrapperVST::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    if (!input || !output || input->numChannels < 0 || output->numChannels < 0 ||
        input->numChannels > declaredInputs || output->numChannels > declaredOutputs)
        return false;
    // Copies are kept because the records passed in are the host's. Both are made before the old
    // pair is freed, so a failed copy leaves the current arrangements in force.
    VstSpeakerArrangement* in = copyArrangement(input);
    VstSpeakerArrangement* out = copyArrangement(output);
    if (!in || !out) {
        deallocateArrangement(in);
        deallocateArrangement(out);
        return false;
    }
    deallocateArrangement(inputArrangement);
    deallocateArrangement(outputArrangement);
    inputArrangement = in;
    outputArrangement = out;
    refreshChannelLabels();
    return true;
}

bool CAudioWrapperVST::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    if (!input || !output)
        return false;
    // The host gets the wrapper's own records, not copies; they last until the next accepted
    // setSpeakerArrangement or the end of the effect.
    if (inputArrangement && outputArrangement) {
        *input = inputArrangement;
        *output = outputArrangement;
        return true;
    }
    *input = nullptr;
    *output = nullptr;
    return false;
}

bool CAudioWrapperVST::setProcessPrecision(VstInt32 precision)
{
    if (precision != 0 && precision != 1)
        return false;
    // Applied by resume; each process call's buffers follow its entry point.
    doublePrecision = precision == 1;
    return true;
}

VstInt32 CAudioWrapperVST::processEvents(VstEvents* events)
{
    const float rate = CVstEffect::getSampleRate();
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (!event || event->type != kEventMidi)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // The cast keeps the byte from being read as negative where char is signed. Status 0x93
        // then splits into message 9 on channel 3, and an event 441 frames in, at a rate of 44100,
        // is passed on as 0.01 seconds.
        const int status = uint8_t(midi->midiData[0]);
        processMidiEvent(status >> 4, status & 0x0F, midi->midiData[1] & 0x7F, midi->midiData[2] & 0x7F,
                         rate > 0.0f ? double(midi->deltaFrames) / double(rate) : 0.0);
    }
    return 1;
}

// ---- Parameters, programs, chunks, queries ---------------------------------------------------

CAudioExtParam* CAudioWrapperVST::hostParam(VstInt32 index) const { return extParams->getParam(index); }

void CAudioWrapperVST::setParameter(VstInt32 index, float value)
{
    if (CAudioExtParam* param = hostParam(index))
        param->setNormalized(double(value));
}

float CAudioWrapperVST::getParameter(VstInt32 index)
{
    CAudioExtParam* param = hostParam(index);
    return param ? float(param->getCachedValue()) : 0.0f;
}

VstInt32 CAudioWrapperVST::getProgram() { return registry->getCurrentProgram(); }

void CAudioWrapperVST::setProgram(VstInt32 program)
{
    CVstEffect::setProgram(program);
    // Sent as the effect's, not the wrapper's: the host is asked to refresh
    // its display after its own change too (posted, with no lock held).
    registry->setCurrentProgram(program, static_cast<CVstEffect*>(this));
}

void CAudioWrapperVST::setProgramName(const char* name)
{
    // The registry is given id and name joined with a colon: id "user" and name "Lead" make
    // "user:Lead".
    CString full = registry->getStringAttrCopy("id", emptyString);
    full += ":";
    full += name;
    CLock guard(registry->getRegistryLock());
    // Group 0: the preset-name parameter has one group; -1 would set nothing.
    registry->setProgramName(full, true, true, true, static_cast<CVstEffect*>(this), nullptr, 0);
}

void CAudioWrapperVST::getProgramName(char* name)
{
    CString full, prefix, visible;
    registry->getCurrentProgramName(full);
    splitPresetName(full, prefix, visible);
    copyText(name, visible, 23);
}

bool CAudioWrapperVST::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
{
    CString full, prefix, visible;
    registry->getProgramName(full, index);
    splitPresetName(full, prefix, visible);
    copyText(text, visible, 23);
    return true;
}

// An index without a parameter gives an empty text rather than leaving the host's buffer as it
// was. This method and the next two write eight bytes each.
void CAudioWrapperVST::getParameterLabel(VstInt32 index, char* label)
{
    CString text;
    if (CAudioExtParam* param = hostParam(index))
        param->getLabel(text);
    copyText(label, text, 7);
}

void CAudioWrapperVST::getParameterDisplay(VstInt32 index, char* out)
{
    CString text;
    if (CAudioExtParam* param = hostParam(index))
        param->getDisplay(text);
    copyText(out, text, 7);
}

void CAudioWrapperVST::getParameterName(VstInt32 index, char* out)
{
    CAudioExtParam* param = hostParam(index);
    copyText(out, param ? param->getExtName() : emptyString, 7);
}

VstInt32 CAudioWrapperVST::getChunk(void** data, bool isProgram)
{
    // Made apart and handed over under the lock: a host that asks on two
    // threads at once (some do) never has the buffer it reads changed under
    // it, and the one handed out before stays for one more call.
    CByteBuffer made;
    // The host has no way to receive the error object, so it is freed and the host gets a null
    // pointer and zero bytes.
    if (CErrorList* err = getState(&made, isProgram, true)) {
        delete err;
        *data = nullptr;
        return 0;
    }
    // Declared outside the lock's block, so the oldest buffer is freed after the lock is let go.
    CByteBuffer gone;
    VstInt32 bytes;
    {
        CLock hold(*chunkLock);
        // The order matters: each buffer must move on before its place is taken. After three calls
        // that made A, B and C, chunkBefore holds B, chunkBuffer holds C, and A is freed with
        // gone.
        gone.moveFrom(chunkBefore);
        chunkBefore.moveFrom(chunkBuffer);
        chunkBuffer.moveFrom(made);
        *data = chunkBuffer.getData();
        bytes = VstInt32(chunkBuffer.getSize());
    }
    return bytes;
}

VstInt32 CAudioWrapperVST::setChunk(const void* data, VstInt32 bytes, bool isProgram)
{
    if (CErrorList* err = setState(data, bytes, isProgram, true)) {
        delete err;
        return 0;
    }
    return 1;
}

bool CAudioWrapperVST::getEffectName(char* name)
{
    copyText(name, appName, 31);
    return true;
}

bool CAudioWrapperVST::getVendorString(char* text)
{
    copyText(text, appVendor, 63);
    return true;
}

bool CAudioWrapperVST::getProductString(char* text)
{
    CString product = appVendor;
    product += " ";
    product += appName;
    copyText(text, product, 63);
    return true;
}

// Version 1.2.3 becomes 0x010203. Minor and build must each stay below 256, or they run into the
// field above.
VstInt32 CAudioWrapperVST::getVendorVersion() { return (versionMajor << 16) | (versionMinor << 8) | versionBuild; }

VstIntPtr CAudioWrapperVST::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (index) {
    case kVendorWheelIndex:
        return CVstEffect::vendorSpecific(index, value, ptr, opt);
    // The same buffer carries the text in and the normalised value out, with the parameter index
    // in value. An index without a parameter yields an empty text but still counts as handled.
    case kVendorTextToValue: {
        if (!text)
            return 0;
        CAudioExtParam* param = hostParam(VstInt32(value));
        if (!param) {
            text[0] = 0;
            return kCockosDone;
        }
        double normalized = param->textToNormalized(CString(text));
        // Clamped, so the "%f" text always fits in its nine bytes.
        normalized = normalized < 0.0 ? 0.0 : (normalized > 1.0 ? 1.0 : normalized);
        // A NaN passes the clamp, since both comparisons are false for it, and is caught here
        // because it is not equal to itself. In range, 0.5 prints as "0.500000", eight characters
        // and the NUL.
        if (!(normalized == normalized))
            normalized = 0.0;
        std::snprintf(text, kValueTextBytes, "%f", normalized);
        return kCockosDone;
    }
    case kVendorValueToText: {
        if (!text)
            return 0;
        CAudioExtParam* param = hostParam(VstInt32(value));
        CString shown;
        if (param)
            param->normalizedToText(shown, double(opt));
        copyText(text, shown, 7);
        return kCockosDone;
    }
    default:
        return 0;
    }
}

VstInt32 CAudioWrapperVST::canDo(const char* text)
{
    // This query is answered with a mark of its own instead of the usual 1.
    if (std::strcmp(text, "hasCockosExtensions") == 0)
        return VstInt32(0xBEEF0000);
    if (std::strcmp(text, "receiveVstMidiEvent") == 0 || std::strcmp(text, "receiveVstTimeInfo") == 0)
        return 1;
    return 0;
}

VstInt32 CAudioWrapperVST::getPlugCategory()
{
    const CString& name = project->getStringAttr("plugin-category-vst");
    // A name that is not in the table gives 0, the same as its first entry.
    for (VstInt32 i = 0; i < VstInt32(sizeof categoryNames / sizeof categoryNames[0]); ++i)
        if (name == categoryNames[i])
            return i;
    return 0;
}

// ---- The wrapper's host operations ----------------------------------------------------------

// Each is found out under the engine's locks: posted, it reaches the host
// once the thread's outermost entry has returned (CVstEffect::tellHost).

void CAudioWrapperVST::automate(int32_t extIndex, double value)
{
    // While connected is false, parameter changes are not passed to the host.
    if (connected)
        tellHost(kHostAutomate, extIndex, 0, float(value), CCallOut::Kind::Automation);
}

bool CAudioWrapperVST::updateDisplay()
{
    return connected && tellHost(kHostUpdateDisplay, 0, 0, 0.0f, CCallOut::Kind::Refresh) != 0;
}

bool CAudioWrapperVST::beginEdit(int32_t extIndex)
{
    return connected && tellHost(kHostBeginEdit, extIndex, 0, 0.0f, CCallOut::Kind::BeginEdit) != 0;
}

bool CAudioWrapperVST::endEdit(int32_t extIndex)
{
    return connected && tellHost(kHostEndEdit, extIndex, 0, 0.0f, CCallOut::Kind::EndEdit) != 0;
}

int CAudioWrapperVST::sizeWindow(int32_t width, int32_t height)
{
    auto* editor = static_cast<CAudioWrapperVSTEditor*>(getEditor());
    // Without an editor there is nothing to resize, and the result is the same 1 as for a request
    // the host took.
    if (!editor)
        return 1;
    // The new size is stored first, so a host that asks for the editor's rectangle while handling
    // the request can get the new one.
    editor->setSize(width, height);
    return tellHost(kHostSizeWindow, width, height, 0.0f, CCallOut::Kind::Refresh) != 0 ? 1 : 0;
}
