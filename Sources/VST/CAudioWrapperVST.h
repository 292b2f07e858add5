#pragma once
// The product's VST 2.4 effect: one plug-in instance, joining the VST effect
// base to the host-independent wrapper. createEffect makes and initialises
// one for a host; the host's close request deletes it.
//
// Threads: creation, init and destruction on the host's creating thread;
// suspend, resume, precision, arrangements, programs and chunks through the
// guarded dispatcher; the process calls on the audio thread. With a
// serialising lock (WaveLab, or the "vst-func-sync" setting) suspend, resume
// and the process calls exclude one another; that lock is the first of the
// order (rank 1, VstSerial, Core/CLock.h), taken with no other held but the
// effect's set-up lock of the same rank (CVstEffect.h), always taken before. The
// process calls allocate nothing once resumed. The rate, block size,
// arrangements and precision are stored for resume to apply; a block
// skipped while a set-up runs hands its input to the wrapper, which puts it
// through the graph ahead of the next block (CAudioWrapper::skipBlock). A
// process call before the first resume runs the graph connect prepared.
// A chunk asked on two threads
// at once is made apart on each and handed over under a leaf lock
// (EffectChunk): the one handed out before stays valid for one more call.

#include "Audio/Wrapper/CAudioWrapper.h"
#include "VST/CVstEditor.h"
#include "VST/CVstEffect.h"

namespace zem {
class CAudioExtParam;
class CWindow;
}

class CAudioWrapperVST : public zem::CVstEffect, public zem::CAudioWrapper {
public:
    explicit CAudioWrapperVST(zem::vst::HostCallback host);
    ~CAudioWrapperVST() override;

    // A new initialised instance's record, or null (version 0, or an init
    // failure, shown once through the error window).
    static zem::vst::AEffect* createEffect(zem::vst::HostCallback host);

    [[nodiscard]] zem::CErrorList* init() override;
    void refreshChannelLabels();
    // The host's close: an editor still open closes first, so that the ends
    // of the gestures it holds reach the host before the close returns.
    void close() override;

    // ---- Audio ---------------------------------------------------------------
    void suspend() override;
    // Outside the entry: asks the host's process level itself.
    void resume() override;
    // Asks the host's process level for a resume before its set-up turn.
    zem::vst::VstIntPtr beforeSetUp(zem::vst::VstInt32 opcode, zem::vst::VstIntPtr value) override;
    // A resume in its turn applies the process level its own call asked.
    zem::vst::VstIntPtr setUp(zem::vst::VstInt32 opcode, zem::vst::VstInt32 index, zem::vst::VstIntPtr value,
                              void* ptr, float opt, zem::vst::VstIntPtr asked) override;
    void processReplacing(float** inputs, float** outputs, zem::vst::VstInt32 frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, zem::vst::VstInt32 frames) override;
    // The latency protocol's first tell: a host that processes before it
    // resumes learns of the latency once.
    void blockBeforeResume() override;
    // connect ran the graph once: ready while no change waits for a resume
    // to make the host-input queue again.
    bool readyBeforeResume() override;
    // The skipped block's input goes into the graph ahead of the next block.
    void blockSkipped(void* const* inputs, zem::vst::VstInt32 frames, bool isDouble) override;
    bool setSpeakerArrangement(zem::vst::VstSpeakerArrangement* input,
                               zem::vst::VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(zem::vst::VstSpeakerArrangement** input,
                               zem::vst::VstSpeakerArrangement** output) override;
    bool setProcessPrecision(zem::vst::VstInt32 precision) override;
    zem::vst::VstInt32 processEvents(zem::vst::VstEvents* events) override;

    // ---- Parameters, programs, chunks, queries ------------------------------------
    void setParameter(zem::vst::VstInt32 index, float value) override;
    float getParameter(zem::vst::VstInt32 index) override;
    zem::vst::VstInt32 getProgram() override;
    void setProgram(zem::vst::VstInt32 program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(zem::vst::VstInt32 index, char* label) override;
    void getParameterDisplay(zem::vst::VstInt32 index, char* text) override;
    void getParameterName(zem::vst::VstInt32 index, char* text) override;
    zem::vst::VstInt32 getChunk(void** data, bool isProgram) override;
    zem::vst::VstInt32 setChunk(const void* data, zem::vst::VstInt32 bytes, bool isProgram) override;
    bool getProgramNameIndexed(zem::vst::VstInt32 category, zem::vst::VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    zem::vst::VstInt32 getVendorVersion() override;
    zem::vst::VstIntPtr vendorSpecific(zem::vst::VstInt32 index, zem::vst::VstIntPtr value, void* ptr,
                                       float opt) override;
    zem::vst::VstInt32 canDo(const char* text) override;
    zem::vst::VstInt32 getPlugCategory() override;

    // ---- The wrapper's host operations ------------------------------------------------
    void automate(int32_t extIndex, double value) override;
    bool updateDisplay() override;
    bool beginEdit(int32_t extIndex) override;
    bool endEdit(int32_t extIndex) override;
    int sizeWindow(int32_t width, int32_t height) override;

    bool isDoublePrecision() const { return doublePrecision; }
    bool hasSerialisingLock() const { return serialLock != nullptr; }
    const zem::CString& getHostProduct() const { return hostProduct; }
    const zem::CString& getHostVendor() const { return hostVendor; }

private:
    // Both process entries: the sample layout follows the entry point.
    void processHost(void* const* inputs, void* const* outputs, zem::vst::VstInt32 frames, bool isDouble);
    // Outputs from `from` up to the declared count: silence.
    void silenceOutputs(void* const* outputs, int32_t from, zem::vst::VstInt32 frames, bool isDouble);
    // The host's process level, asked before the serialising lock.
    void checkOffline(zem::vst::VstInt32 processLevel);
    void resumeAt(zem::vst::VstInt32 processLevel);
    zem::CAudioExtParam* hostParam(zem::vst::VstInt32 index) const;

    zem::CCriticalSection* serialLock = nullptr;
    // The chunk handed to the host last, and the one before it.
    zem::CByteBuffer chunkBuffer, chunkBefore;
    zem::CCriticalSection* chunkLock;
    zem::vst::VstSpeakerArrangement* inputArrangement = nullptr;
    zem::vst::VstSpeakerArrangement* outputArrangement = nullptr;
    bool doublePrecision = false;
    zem::CString hostProduct, hostVendor;
    bool offline = false;
    int32_t declaredInputs = 0, declaredOutputs = 0;
};

// The product's editor. Opening builds the interface tree from the embedded
// "UserInterface.xml" into a fresh root whose main window is created as a
// child of the host's window ("ParentWindow"); closing releases the tree and
// with it the windows. Opened and closed any number of times; each open
// builds a new tree. Host's user-interface thread only. Owns the interface
// root while open; the effect owns the editor.
class CAudioWrapperVSTEditor : public zem::CVstEditor {
public:
    CAudioWrapperVSTEditor(CAudioWrapperVST* effect, int32_t width, int32_t height);
    ~CAudioWrapperVSTEditor() override;

    void setSize(int32_t width, int32_t height);

    // False while open (the open interface stays), when the tree cannot be
    // built (shown in the error window) or has no main window (silently).
    bool open(void* parent) override;
    void close() override;
    // Renders the main window when it has something to draw.
    void idle() override;
    // Only the sign of the distance counts; false without a main window.
    bool onWheel(float distance) override;
    bool isOpen() const override { return interfaceRoot != nullptr; }

    zem::CObject* getInterfaceRoot() const { return interfaceRoot; }
    zem::CWindow* getMainWindow() const { return mainWindow; }

private:
    // The wrapper's instance root; the interface finds the engine through the
    // address of this field ("PluginRootPtrVar").
    zem::CObject* instanceRoot;
    zem::CObject* interfaceRoot = nullptr;
    zem::CWindow* mainWindow = nullptr;  // in the interface tree, while open
};
