/*
 * Drives one effect from its entry point to its close request. Text, chunk and setup methods go
 * through dispatch, while parameter and audio calls use the effect's own function pointers; both
 * routes first take the host's lock, then leave a note for the watchdog. The order is create,
 * rate, block size and precision, resume, process, suspend, then destruction. The text lookups
 * build on one another: textToNormalized uses findDisplayed, which uses sweepDisplays, which uses
 * displayOf. The text, parameter and process calls run plug-in code, so they may call back into
 * the host before they return.
 */
#include "CPluginInstance.h"

#include "ParamValues.h"
#include "TextUtil.h"
#include "RunWatchdog.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace zem {
namespace host {

using namespace vst;

namespace {

// Text buffers handed to the plug-in are this large, whatever the interface
// promises, so a plug-in that writes too far shows up as a warning rather
// than as damage to the host; past the promised size they hold guard bytes.
constexpr size_t kTextBufferSize = 4096;
// Not zero, so that a stray terminator written just past the promised size shows up too.
constexpr unsigned char kGuardByte = 0xA5;
// Longest text the host sends (canDo, parameter texts).
constexpr size_t kMaxSentText = 255;

// Names a call for a warning: index 3 gives "getParamName(3)", while a negative index means the
// call has none and gives the bare name.
std::string describe(const char* what, VstInt32 index)
{
    return index < 0 ? std::string(what) : std::string(what) + "(" + std::to_string(index) + ")";
}

}  // namespace

std::unique_ptr<CPluginInstance> CPluginInstance::create(const CPluginModule& module, CHostCallback& host,
                                                         std::string& error)
{
    return create(module.entry(), module.entryName(), host, error);
}

std::unique_ptr<CPluginInstance> CPluginInstance::create(PluginEntry entry, const char* entryName,
                                                         CHostCallback& host, std::string& error)
{
    // These two calls bracket the entry point alone. endCreate runs before the result is examined,
    // so the early returns below leave no callback named as the one being created.
    host.beginCreate();
    AEffect* effect = entry(&CHostCallback::callback);
    host.endCreate();
    if (!effect) {
        error = "the plug-in refused to start: " + std::string(entryName) + " returned null";
        return nullptr;
    }
    // Not an effect: nothing can be called on it, not even close.
    if (effect->magic != kEffectMagic) {
        error = "the plug-in's " + std::string(entryName) + " returned a record without the 'VstP' magic";
        return nullptr;
    }
    if (!effect->dispatcher) {
        error = "the plug-in's effect record has no dispatcher";
        return nullptr;
    }
    // Attached before the open request, so callbacks made while the plug-in opens find their host
    // through the effect. From the next line on the instance owns the effect, and a failing return
    // runs the destructor, which sends close and detaches.
    host.attach(effect);
    std::unique_ptr<CPluginInstance> instance(new CPluginInstance(effect, host));
    // The counts later bound loops and index checks, such as the one in findParameter. The limits
    // themselves pass: 256 inputs are accepted, 257 are not.
    if (effect->numInputs < 0 || effect->numOutputs < 0 || effect->numInputs > kMaxPluginChannels ||
        effect->numOutputs > kMaxPluginChannels || effect->numParams < 0 || effect->numPrograms < 0 ||
        effect->numParams > kMaxPluginCount || effect->numPrograms > kMaxPluginCount) {
        error = "the plug-in reports impossible counts (" + counted(effect->numInputs, "input") + ", " +
                counted(effect->numOutputs, "output") + ", " + counted(effect->numParams, "parameter") + ", " +
                counted(effect->numPrograms, "program") + ")";
        return nullptr;
    }
    instance->dispatch(kEffectOpen);
    return instance;
}

CPluginInstance::~CPluginInstance()
{
    // The order matters: processing stops before the close request, and the callback is detached
    // last so that calls the plug-in makes while closing still reach it. Nothing may use effect_
    // after the close.
    if (resumed_)
        suspend();
    dispatch(kEffectClose);
    host_.detach();
}

VstIntPtr CPluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // The lock comes before the note, so time spent waiting for another thread is not noted as
    // time inside the plug-in. Both end in reverse order once the dispatcher has returned.
    CHostCallback::Serialised hold(host_);
    ThreadNote note(dispatcherNoteName(opcode), dispatcherNoteArgument(opcode, index, value));
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// Zeroes the promised bytes and leaves guard bytes behind them, then checks both after the call. A
// negative index is sent as 0 and only keeps the number out of the warnings.
std::string CPluginInstance::readText(VstInt32 opcode, VstInt32 index, int size, const char* what)
{
    std::vector<unsigned char> buffer(kTextBufferSize, kGuardByte);
    std::memset(buffer.data(), 0, size_t(size));
    dispatch(opcode, index < 0 ? 0 : index, 0, buffer.data());
    for (size_t i = size_t(size); i < buffer.size(); ++i) {
        if (buffer[i] != kGuardByte) {
            warnings_.push_back(describe(what, index) + " wrote past the " + std::to_string(size) +
                                " bytes of its buffer");
            // One changed byte is enough: there is one overrun warning for a call, however far the
            // plug-in wrote.
            break;
        }
    }
    // The search stops at the promised size, so the text returned is never longer than that, even
    // when the plug-in wrote on into the guard area.
    const void* end = std::memchr(buffer.data(), 0, size_t(size));
    if (!end)
        warnings_.push_back(describe(what, index) + " left its text unterminated");
    const size_t length = end ? size_t(static_cast<const unsigned char*>(end) - buffer.data()) : size_t(size);
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string CPluginInstance::effectName()
{
    return readText(kEffectGetEffectName, -1, kEffectNameSize, "getEffectName");
}

std::string CPluginInstance::vendorString()
{
    return readText(kEffectGetVendorString, -1, kVendorStringSize, "getVendorString");
}

std::string CPluginInstance::productString()
{
    return readText(kEffectGetProductString, -1, kVendorStringSize, "getProductString");
}

std::string CPluginInstance::paramName(int index)
{
    return readText(kEffectGetParamName, index, kParamTextSize, "getParamName");
}

std::string CPluginInstance::paramLabel(int index)
{
    return readText(kEffectGetParamLabel, index, kParamTextSize, "getParamLabel");
}

std::string CPluginInstance::paramDisplay(int index)
{
    return readText(kEffectGetParamDisplay, index, kParamTextSize, "getParamDisplay");
}

std::string CPluginInstance::programName()
{
    return readText(kEffectGetProgramName, -1, kProgramNameSize, "getProgramName");
}

std::string CPluginInstance::programNameIndexed(int index)
{
    return readText(kEffectGetProgramNameIndexed, index, kProgramNameSize, "getProgramNameIndexed");
}

VstIntPtr CPluginInstance::canDo(const char* text)
{
    std::vector<char> buffer(kTextBufferSize, 0);
    // At most 255 characters are copied into a zeroed buffer, so the text is cut if longer and
    // still ends in a zero.
    std::strncpy(buffer.data(), text, kMaxSentText);
    return dispatch(kEffectCanDo, 0, 0, buffer.data());
}

bool CPluginInstance::editorSize(int& width, int& height)
{
    ERect* rect = nullptr;
    // The plug-in stores a pointer to its own rectangle. The pointer decides, not the returned
    // number, and width and height keep their values when it stays null.
    dispatch(kEffectEditGetRect, 0, 0, &rect);
    if (!rect)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

float CPluginInstance::getParameter(int index)
{
    if (!effect_->getParameter)
        return 0.0f;
    CHostCallback::Serialised hold(host_);
    ThreadNote note("getParameter", index);
    return effect_->getParameter(effect_, index);
}

void CPluginInstance::setParameter(int index, float value)
{
    if (!effect_->setParameter)
        return;
    CHostCallback::Serialised hold(host_);
    ThreadNote note("setParameter", index);
    effect_->setParameter(effect_, index, value);
}

int CPluginInstance::findParameter(const std::string& name)
{
    // "#12" is index 12. A number that does not parse or is out of range ends in -1 without trying
    // it as a name; a lone "#" is looked up as a name.
    if (name.size() > 1 && name[0] == '#') {
        int64_t index = 0;
        if (parseInt(name.substr(1), index) && index >= 0 && index < numParams())
            return int(index);
        return -1;
    }
    // "Resonance" is cut to "Resonan". A full match returns at once, even after a cut match,
    // whereas two parameters both reporting "Resonan" are ambiguous and give -1.
    const std::string cut = name.substr(0, size_t(kParamTextSize - 1));
    int cutMatch = -1;
    int cutMatches = 0;
    for (int i = 0; i < numParams(); ++i) {
        const std::string reported = paramName(i);
        if (reported == name)
            return i;
        if (reported == cut) {
            cutMatch = i;
            ++cutMatches;
        }
    }
    return cutMatches == 1 ? cutMatch : -1;
}

bool CPluginInstance::textToNormalized(int index, const std::string& text, double& value, std::string& error,
                                       bool useExtension, const char** how)
{
    if (text.size() > kMaxSentText) {
        error = "the text '" + text + "' is too long";
        return false;
    }
    std::vector<char> buffer(kTextBufferSize, 0);
    // Both sides are reduced to 32 bits, so the comparison holds whether or not the plug-in's
    // answer was sign-extended to pointer width.
    if (useExtension && uint32_t(canDo("hasCockosExtensions")) == uint32_t(kCockosExtensionsAnswer)) {
        std::memcpy(buffer.data(), text.data(), text.size());
        // The extension packs its own opcode into the index argument, which moves the parameter's
        // index to the value argument. The plug-in overwrites the text in the buffer with a
        // number.
        const VstIntPtr answer = dispatch(kEffectVendorSpecific, kEffectString2Parameter, index, buffer.data());
        if (answer == kCockosAnswer) {
            buffer.back() = 0;
            const std::string written(buffer.data());
            double v = 0.0;
            if (!parseDouble(written, v) || v < 0.0 || v > 1.0) {
                error = "the plug-in turned '" + text + "' into '" + written.substr(0, 64) +
                        "', not a normalised value";
                return false;
            }
            // A plug-in that reads numbers only turns a text it shows, such
            // as "On", into some fallback: the value shown as the text wins.
            std::string shown;
            // Suppose "On" comes back as 0, where the parameter shows "Off": the display differs
            // from the text, so the sweep looks for a value that shows "On". When no step shows
            // the text, as with a number typed in another format, the plug-in's own number stands.
            if (!(displayOf(index, v, shown) && shown == text) && findDisplayed(index, text, v)) {
                value = v;
                if (how)
                    *how = "display text";
                return true;
            }
            value = v;
            if (how)
                *how = "text extension";
            return true;
        }
        // The extension is offered but did not convert this text, so the displays are tried before
        // the route that changes the parameter.
        if (findDisplayed(index, text, value)) {
            if (how)
                *how = "display text";
            return true;
        }
        // The plug-in may have written into the buffer during the declined call; leftovers would
        // trail a shorter text.
        std::fill(buffer.begin(), buffer.end(), 0);
    }
    std::memcpy(buffer.data(), text.data(), text.size());
    if (dispatch(kEffectString2Parameter, index, 0, buffer.data()) != 0) {
        // This call sets the parameter itself, so the value is read back from the plug-in and the
        // parameter stays changed.
        value = double(getParameter(index));
        if (how)
            *how = "string2Parameter";
        return true;
    }
    error = "the plug-in does not accept the text '" + text + "' for parameter " + std::to_string(index);
    return false;
}

bool CPluginInstance::displayOf(int index, double normalized, std::string& text)
{
    std::vector<char> buffer(kTextBufferSize, 0);
    // Here too the parameter's index travels as the value argument, and the normalised value goes
    // in `opt` as a float. The parameter itself is not set. `text` is untouched on failure.
    if (dispatch(kEffectVendorSpecific, kEffectGetParamDisplay, index, buffer.data(), float(normalized)) !=
        kCockosAnswer)
        return false;
    buffer.back() = 0;
    text = buffer.data();
    return true;
}

bool CPluginInstance::findDisplayed(int index, const std::string& text, double& value)
{
    std::string shown;
    // The probe at 0 keeps sweepDisplays off its fallback, which would set the parameter a
    // thousand times over for a mere lookup.
    return displayOf(index, 0.0, shown) && ParamValues(sweepDisplays(index)).findText(text, value);
}

std::vector<std::string> CPluginInstance::sweepDisplays(int index)
{
    std::vector<std::string> shown(size_t(kDisplaySteps) + 1);
    // The answer at 0 chooses the route for the whole sweep. Step 250 stands for 0.25, and a later
    // step the extension declines leaves its entry empty.
    if (displayOf(index, 0.0, shown[0])) {
        for (int k = 1; k <= kDisplaySteps; ++k)
            displayOf(index, double(k) / kDisplaySteps, shown[size_t(k)]);
        return shown;
    }
    // Without the extension a display can be read only for the current value, so the parameter
    // really moves through its range, audibly if audio is running, until the saved value is set
    // back.
    const float before = getParameter(index);
    for (int k = 0; k <= kDisplaySteps; ++k) {
        setParameter(index, float(double(k) / kDisplaySteps));
        shown[size_t(k)] = paramDisplay(index);
    }
    setParameter(index, before);
    return shown;
}

void CPluginInstance::setSampleRate(double rate)
{
    // The host's answer changes first, so a plug-in that asks for the rate from inside the call
    // can be told the new one.
    host_.sampleRate = rate;
    dispatch(kEffectSetSampleRate, 0, 0, nullptr, float(rate));
}

void CPluginInstance::setBlockSize(int frames)
{
    host_.blockSize = frames;
    dispatch(kEffectSetBlockSize, 0, frames);
}

bool CPluginInstance::setDoublePrecision(bool on, std::string& error)
{
    // The flag alone is not enough: processDouble calls through the pointer without testing it, so
    // a successful switch to 64-bit is its precondition. A refusal leaves double_ as it was.
    if (on && (!hasFlag(kEffectFlagCanDoubleReplacing) || !effect_->processDoubleReplacing)) {
        error = "the plug-in offers no 64-bit processing";
        return false;
    }
    // A plug-in that does not know the call answers 0; that is fine for 32-bit.
    if (dispatch(kEffectSetProcessPrecision, 0, on ? kPrecision64 : kPrecision32) == 0 && on) {
        error = "the plug-in refused 64-bit processing";
        return false;
    }
    double_ = on;
    return true;
}

bool CPluginInstance::setSpeakerArrangement(int channels)
{
    if (channels < 1 || channels > kMaxArrangementChannels)
        return false;
    // The record's size grows with the channel count, so it is built in raw bytes, zeroed at
    // first. Two channels give the stereo type with speakers "In 1" and "In 2", and "Out 1" and
    // "Out 2" in the second record.
    std::vector<uint8_t> in(speakerArrangementSize(channels)), out(speakerArrangementSize(channels));
    for (std::vector<uint8_t>* record : {&in, &out}) {
        auto* arrangement = reinterpret_cast<VstSpeakerArrangement*>(record->data());
        arrangement->type = channels == 1 ? kSpeakerArrMono : channels == 2 ? kSpeakerArrStereo
                                                                             : kSpeakerArrUserDefined;
        arrangement->numChannels = channels;
        for (int c = 0; c < channels; ++c)
            std::snprintf(arrangement->speakers[c].name, kSpeakerNameSize, "%s%d",
                          record == &in ? "In " : "Out ", c + 1);
    }
    // The input record's address travels as an integer in the value argument, the output record's
    // as the pointer.
    return dispatch(kEffectSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.data()), out.data()) != 0;
}

void CPluginInstance::resume()
{
    // Mains go on before processing starts; suspend undoes the two steps in the opposite order.
    dispatch(kEffectMainsChanged, 0, 1);
    dispatch(kEffectStartProcess);
    resumed_ = true;
}

void CPluginInstance::suspend()
{
    dispatch(kEffectStopProcess);
    dispatch(kEffectMainsChanged, 0, 0);
    resumed_ = false;
}

bool CPluginInstance::getChunk(bool program, std::vector<uint8_t>& out, std::string& error)
{
    if (!hasFlag(kEffectFlagProgramChunks)) {
        error = "the plug-in keeps no chunks (no program-chunks flag)";
        return false;
    }
    void* data = nullptr;
    const VstIntPtr size = dispatch(kEffectGetChunk, program ? 1 : 0, 0, &data);
    const char* kind = program ? "program" : "bank";
    if (size <= 0 || !data) {
        error = std::string("the plug-in gave no ") + kind + " chunk";
        return false;
    }
    // Checked before the copy, so a wild size causes neither a huge allocation nor a read that
    // long. The data remains the plug-in's memory, and `out` changes only on success.
    if (int64_t(size) > kMaxChunkBytes) {
        error = std::string("the plug-in's ") + kind + " chunk claims " + std::to_string(int64_t(size)) + " bytes";
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.assign(bytes, bytes + size);
    return true;
}

bool CPluginInstance::setChunk(bool program, const std::vector<uint8_t>& bytes, std::string& error)
{
    // The dispatcher takes a writable pointer, so the plug-in gets a copy and the caller's bytes
    // cannot change.
    std::vector<uint8_t> copy(bytes);
    if (dispatch(kEffectSetChunk, program ? 1 : 0, VstIntPtr(copy.size()), copy.empty() ? nullptr : copy.data()) == 0) {
        error = std::string("the plug-in refused the ") + (program ? "program" : "bank") + " chunk of " +
                counted(int64_t(copy.size()), "byte");
        return false;
    }
    return true;
}

void CPluginInstance::process(float** inputs, float** outputs, int frames)
{
    // With a serialising kind the lock is held for the whole block, so calls from the other thread
    // wait until it is done.
    CHostCallback::Serialised hold(host_);
    ThreadNote note("process");
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

void CPluginInstance::processDouble(double** inputs, double** outputs, int frames)
{
    CHostCallback::Serialised hold(host_);
    ThreadNote note("processDouble");
    effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

}  // namespace host
}  // namespace zem
