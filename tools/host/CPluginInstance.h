#pragma once
// One plug-in instance as tidewell-host drives it: the effect record, its
// dispatcher calls wrapped with the interface's argument conventions, bounded
// text reads, chunks, precision and the two process calls.
//
// The instance owns its effect: the destructor suspends it when resumed and
// sends the close request, after which the effect is gone. Its host callback
// and module must outlive it. One host thread, and an audio thread for the
// process calls, setParameter and program changes; every call into the
// plug-in holds the host's lock when the host kind serialises, and is noted
// for the watchdog (RunWatchdog.h).

#include "CHostCallback.h"
#include "CPluginModule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zem {
namespace host {

// Largest chunk the host accepts from a plug-in.
constexpr int64_t kMaxChunkBytes = int64_t(256) << 20;
// Largest channel, parameter or program counts believed.
constexpr int kMaxPluginChannels = 256;
constexpr int kMaxPluginCount = 1 << 16;
// Steps over a parameter's range when its displays are looked through:
// fine enough for every state of a switch or a list of names.
constexpr int kDisplaySteps = 1000;

class CPluginInstance {
public:
    // Starts one instance through the module's entry point and opens it.
    // Null with `error` set when the entry answers null or something that is
    // not an effect record.
    static std::unique_ptr<CPluginInstance> create(const CPluginModule& module, CHostCallback& host,
                                                   std::string& error);
    // The same with an entry point at hand; `entryName` names it in errors.
    static std::unique_ptr<CPluginInstance> create(vst::PluginEntry entry, const char* entryName,
                                                   CHostCallback& host, std::string& error);
    CPluginInstance(const CPluginInstance&) = delete;
    CPluginInstance& operator=(const CPluginInstance&) = delete;
    ~CPluginInstance();

    vst::AEffect* effect() const { return effect_; }
    CHostCallback& host() const { return host_; }
    vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f);

    int numParams() const { return effect_->numParams; }
    int numPrograms() const { return effect_->numPrograms; }
    int numInputs() const { return effect_->numInputs; }
    int numOutputs() const { return effect_->numOutputs; }
    int initialDelay() const { return effect_->initialDelay; }
    bool hasFlag(vst::VstInt32 flag) const { return (effect_->flags & flag) != 0; }

    // Texts, read in buffers of the interface's sizes. A plug-in that writes
    // past that size or leaves the text unterminated is noted in warnings().
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string paramName(int index);
    std::string paramLabel(int index);
    std::string paramDisplay(int index);
    std::string programName();
    std::string programNameIndexed(int index);

    vst::VstIntPtr canDo(const char* text);
    // The editor's size from editGetRect; false when there is no rectangle.
    bool editorSize(int& width, int& height);
    float getParameter(int index);
    void setParameter(int index, float value);

    // The parameter whose reported name is `name`; failing that, the one
    // whose name is `name` cut to the interface's name length (names are
    // reported in at most 7 characters), when only one matches; "#N" is
    // parameter N. -1 when none.
    int findParameter(const std::string& name);
    // A text turned into a normalised value by the plug-in: through the text
    // extension (vendor-specific 27) when canDo "hasCockosExtensions" offers
    // it, else through string2Parameter, which sets the parameter itself.
    // `useExtension` false skips the extension. With the extension a text
    // the parameter shows ("On") gives the value shown so, whatever the
    // plug-in reads it as. `how` names the path taken.
    bool textToNormalized(int index, const std::string& text, double& value, std::string& error,
                          bool useExtension = true, const char** how = nullptr);
    // The extension's display of a normalised value; false without it.
    bool displayOf(int index, double normalized, std::string& text);
    // The value whose display is `text`, over the range in steps of 1/1000:
    // an end of the range when the text is shown there, else the middle of
    // the first run of steps showing it. False when none shows it or
    // without the extension.
    bool findDisplayed(int index, const std::string& text, double& value);
    // The displays at 0, 1/1000, ..., 1: through the extension, else each
    // value set and its getParamDisplay read, the parameter's value set
    // back after.
    std::vector<std::string> sweepDisplays(int index);

    void setSampleRate(double rate);
    void setBlockSize(int frames);
    // kPrecision64 needs the can-double-replacing flag; false when refused.
    bool setDoublePrecision(bool on, std::string& error);
    bool doublePrecision() const { return double_; }
    // An arrangement of `channels` speakers for inputs and outputs alike.
    bool setSpeakerArrangement(int channels);
    void resume();
    void suspend();
    bool resumed() const { return resumed_; }

    // index 0 bank, 1 program: the bytes are copied out at once.
    bool getChunk(bool program, std::vector<uint8_t>& out, std::string& error);
    bool setChunk(bool program, const std::vector<uint8_t>& bytes, std::string& error);

    // The process calls with the host's pointer arrays (numInputs and
    // numOutputs entries).
    void process(float** inputs, float** outputs, int frames);
    void processDouble(double** inputs, double** outputs, int frames);

    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    CPluginInstance(vst::AEffect* effect, CHostCallback& host) : effect_(effect), host_(host) {}
    std::string readText(vst::VstInt32 opcode, vst::VstInt32 index, int size, const char* what);

    vst::AEffect* effect_;
    CHostCallback& host_;
    bool resumed_ = false;
    bool double_ = false;
    std::vector<std::string> warnings_;
};

}  // namespace host
}  // namespace zem
