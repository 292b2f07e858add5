#pragma once
// The VST 2.4 effect base: one plug-in instance as a host sees it. It fills
// the AEffect record the host is handed, turns the record's entry points and
// dispatcher opcodes into virtual operations, and offers the host callback's
// requests as plain calls. A product effect derives from it and overrides what
// it answers; every operation not overridden gives the neutral answer.
//
// Entries. The record's entry points are static functions that find the
// effect through AEffect::object. Each runs under the floating-point guard
// and guardEntry: no exception reaches the host, which gets the neutral
// answer instead (0, or silence from the process calls). The record is
// published (object, then magic) only when the instance is whole, by its
// first getAeffect, and made dead at the close before any part of the
// instance goes; the close opcode runs close() and then deletes the effect,
// outside the guard, as hosts expect the record to be gone after it. The
// record itself outlives the effect, marked dead (EffectRecords.h): a host
// that calls it after the close gets the neutral answer, and nothing of the
// deleted effect is touched to find that out; a new instance takes it only
// thousands of closes later, so no live one answers for it, and a host
// still calling it then finds nothing until that instance is whole. From
// the start of the close no posted call of the instance to the host begins
// on another thread; one the host has there already may still run when the
// close returns, but touches nothing of the instance after it (CCallOut.h).
// The close waits, a while, for another thread running our own code of such
// a call. The calls close() made run at its end, and what is left is
// dropped: nothing reaches the host for it after the close returns.
//
// Hosts call from several threads and some get the order wrong: an entry
// may run on another thread while the instance closes. Every entry counts
// its thread in the record (CRecordUse.h) before it looks for the instance,
// and one that finds the close begun on another thread answers neutrally.
// The close waits, a while (one bound for all of its waits), for the
// entries of other threads running our own code of the instance when it
// began, never for one inside the host nor for one that began after (it
// finds the close begun); an instance another thread is still in when its
// close ends, or a close whose wait gave up (logged), is kept, and the
// module loaded, until the last such thread has left it (or ended: a thread
// that ended inside the host is not waited for, and keeps nothing); the
// instance is deleted at the next close or new instance after that, on the
// host's thread that makes them.
//
// Set-up against audio: the set-up opcodes (open, sample rate, block size,
// suspend and resume, the speaker arrangement, the precision) run one at a
// time, under the set-up lock (the first of the order, rank 1 with the
// wrapper's serialising lock, which is taken under it and never the other
// way; taken inside the guard and left before the calls the set-up posted
// reach the host; nothing is asked of the host under it: beforeSetUp asks
// first, and its answer goes down with the call to setUp). One whose turn
// comes after the close began is not run. The rate, block size,
// arrangement and precision are only stored for resume to apply, and a
// chunk or a program reaches the audio through the effect's own path (no
// turn), so none of those stops a block. Open, suspend and
// resume change what a process call uses: while one runs, a process call
// outputs silence and hands its input to blockSkipped. Having its turn,
// such a set-up waits, a while, only for the entries of other threads
// running our code then (a block, a chunk read), never for one that enters
// after, and never on the thread that processes but for another thread's
// block; a thread waiting for its turn counts as running none of our code.
// A process call that finds another thread's process call running the
// instance outputs silence at once: the engine runs on one thread at a
// time. A process call before the first resume runs when the effect's
// storage is ready (readyBeforeResume), else it outputs silence.
//
// A crash (a hardware fault caught by the guard) in any entry leaves the
// instance broken: the frames it skipped may have left it half-changed, so
// no entry touches it again; the locks of ours they held are left by the
// guard (CEntryGuard.h). The process entries give silence, the
// dispatcher and getParameter 0, setParameter nothing; close is answered 0
// and the instance is leaked, as its destructor cannot be trusted.
//
// Threads: the host's user-interface thread calls the dispatcher; its audio
// thread calls the process entries and, with most hosts, setParameter and
// getParameter. The base keeps no state that two threads write: the record's
// counts and flags are set during creation, initialDelay by the audio side
// (see setInitialDelay). The process entries allocate nothing.
//
// Calls to the host: callHost calls at once, for a question whose answer is
// needed now, and must be made with no lock of ours held; tellHost posts a
// notification (CCallOut.h), made once the thread's outermost entry has
// returned, with no lock of ours held, so a host that calls back in from it,
// or that serialises its calls with a mutex its callbacks take, finds the
// plug-in idle.
//
// Ownership: the effect owns its editor (setEditor) and deletes it in its
// destructor; the host owns the buffers and records it passes in.

#include "Core/CCallOut.h"
#include "Core/CMemPool.h"
#include "VST/CRecordUse.h"
#include "VST/VstAbi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zem {

class CCriticalSection;
class CVstEditor;

class CVstEffect : public CCallOutTarget {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The record starts with `programs` programs and `params` parameters,
    // one input and one output, no flags.
    CVstEffect(vst::HostCallback host, vst::VstInt32 programs, vst::VstInt32 params);
    virtual ~CVstEffect();
    CVstEffect(const CVstEffect&) = delete;
    CVstEffect& operator=(const CVstEffect&) = delete;

    // The record handed to the host, published by the first call: from then
    // on its entries reach this instance, so it is asked for only once the
    // instance is whole (built and initialised).
    vst::AEffect* getAeffect();
    // The effect behind a record this class made; null for any other.
    static CVstEffect* fromAeffect(vst::AEffect* record);

    // ---- Dispatcher opcodes, in opcode order -----------------------------------
    virtual vst::VstIntPtr dispatcher(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                      float opt);
    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(vst::VstInt32 program) { currentProgram = program; }
    virtual vst::VstInt32 getProgram() { return currentProgram; }
    virtual void setProgramName(const char* name) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(vst::VstInt32 index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(vst::VstInt32 index, char* text) { text[0] = 0; }
    virtual void getParameterName(vst::VstInt32 index, char* text) { text[0] = 0; }
    // Stored only, read by resume: a block that runs meanwhile is not changed.
    virtual void setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
    virtual void setBlockSize(vst::VstInt32 frames) { blockSize.store(frames, std::memory_order_relaxed); }
    virtual void suspend() {}
    virtual void resume() {}
    // Returns the byte count; *data stays valid until the next call.
    virtual vst::VstInt32 getChunk(void** data, bool isProgram) { return 0; }
    virtual vst::VstInt32 setChunk(const void* data, vst::VstInt32 bytes, bool isProgram) { return 0; }
    virtual vst::VstInt32 processEvents(vst::VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(vst::VstInt32 index) { return true; }
    virtual bool string2parameter(vst::VstInt32 index, char* text) { return false; }
    virtual bool getProgramNameIndexed(vst::VstInt32 category, vst::VstInt32 index, char* text) { return false; }
    virtual bool getInputProperties(vst::VstInt32 index, vst::VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(vst::VstInt32 index, vst::VstPinProperties* properties) { return false; }
    virtual vst::VstInt32 getPlugCategory() { return vst::kPlugCategoryEffect; }
    virtual bool setSpeakerArrangement(vst::VstSpeakerArrangement* input, vst::VstSpeakerArrangement* output)
    {
        return false;
    }
    virtual bool setBypass(bool on) { return false; }
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual vst::VstInt32 getVendorVersion() { return 0; }
    // The wheel request goes to the editor's onWheel (1 when it took it);
    // every other request answers 0.
    virtual vst::VstIntPtr vendorSpecific(vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt);
    // 1 yes, -1 no, 0 unknown.
    virtual vst::VstInt32 canDo(const char* text) { return 0; }
    virtual vst::VstInt32 getTailSize() { return 0; }
    virtual bool getSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output)
    {
        return false;
    }
    virtual vst::VstInt32 startProcess() { return 0; }
    virtual vst::VstInt32 stopProcess() { return 0; }
    virtual bool setProcessPrecision(vst::VstInt32 precision) { return false; }

    // ---- Parameters and audio (audio thread) --------------------------------------
    virtual void setParameter(vst::VstInt32 index, float value) {}
    virtual float getParameter(vst::VstInt32 index) { return 0.0f; }
    // Inputs and outputs hold numInputs and numOutputs channels of `frames`.
    virtual void processReplacing(float** inputs, float** outputs, vst::VstInt32 frames) {}
    virtual void processDoubleReplacing(double** inputs, double** outputs, vst::VstInt32 frames) {}
    // A process call before the first resume runs the process operation
    // when this answers true (the instance's storage is ready); else it is
    // silenced and blockBeforeResume runs in its place, to tell the host
    // what it must still be told. No set-up runs meanwhile.
    virtual bool readyBeforeResume() { return false; }
    virtual void blockBeforeResume() {}
    // A process call that began while a set-up ran on another thread, in
    // place of the process operation: its outputs are silenced; the effect
    // may keep its input (numInputs channels of `frames`, doubles when
    // isDouble) but must touch nothing a set-up changes.
    virtual void blockSkipped(void* const* inputs, vst::VstInt32 frames, bool isDouble) {}
    // Before a set-up opcode takes its turn (the set-up lock), on its thread:
    // what it will ask the host is asked here, as nothing is asked of the
    // host under that lock. The answer is that call's own: it goes down to
    // its setUp, never through the instance, where another thread's set-up
    // waiting for its turn could take it.
    virtual vst::VstIntPtr beforeSetUp(vst::VstInt32 opcode, vst::VstIntPtr value) { return 0; }
    // A set-up opcode in its turn, with what its beforeSetUp asked.
    virtual vst::VstIntPtr setUp(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                 float opt, vst::VstIntPtr asked)
    {
        return dispatcher(opcode, index, value, ptr, opt);
    }

    // ---- The record's fields (creation, or the side named) ----------------------------
    void setUniqueID(vst::VstInt32 id) { effect.uniqueID = id; }
    void setVersion(vst::VstInt32 version) { effect.version = version; }
    void setNumInputs(vst::VstInt32 n) { effect.numInputs = n; }
    void setNumOutputs(vst::VstInt32 n) { effect.numOutputs = n; }
    void setNumPrograms(vst::VstInt32 n) { effect.numPrograms = n; }
    void setNumParams(vst::VstInt32 n) { effect.numParams = n; }
    void programsAreChunks(bool on) { setFlag(vst::kEffectFlagProgramChunks, on); }
    void canProcessReplacing(bool on) { setFlag(vst::kEffectFlagCanReplacing, on); }
    void canDoubleReplacing(bool on) { setFlag(vst::kEffectFlagCanDoubleReplacing, on); }
    // Audio side (or resume): hosts read it after resume and after ioChanged.
    void setInitialDelay(vst::VstInt32 frames) { effect.initialDelay = frames; }
    // Takes the editor (deleting any previous one) and raises the has-editor
    // flag; null drops it.
    void setEditor(CVstEditor* editor);
    CVstEditor* getEditor() const { return editor; }

    // ---- Requests to the host (0 when it has no callback) -------------------------------
    vst::VstIntPtr callHost(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f);
    // A notification without a pointer, posted (see above); the host's
    // answer when it was made at once (outside every entry), 0 when refused
    // (the instance is closing on another thread, or closed), else 1.
    vst::VstIntPtr tellHost(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, float opt,
                            CCallOut::Kind kind);
    // Makes a posted call; an automate carries getParameter's value as it
    // is when the call runs, and is sent again with the newer value when
    // the parameter moved during the call, unless the instance's close began
    // meanwhile. An automate of CCallOut::kEveryIndex goes out for every
    // parameter in turn.
    intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) override;
    // The host's VST version; 1 when it answers 0 (a VST 1 host).
    vst::VstInt32 getMasterVersion();
    // The host's text into `text` (at least kVendorStringSize + 1 bytes):
    // zeroed first and always terminated, whatever the host writes. False when
    // the host has none.
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    vst::VstInt32 getHostVendorVersion();
    // The host's time record for the fields in `wanted`, or null.
    vst::VstTimeInfo* getTimeInfo(vst::VstInt32 wanted);
    vst::VstInt32 getCurrentProcessLevel();
    // 1 yes, -1 no, 0 unknown.
    vst::VstInt32 canHostDo(const char* text);

    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    vst::VstInt32 getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }
    // Audio thread, inside a process call: a set-up opcode began on another
    // thread since the block began (it waits for the block): what the block
    // asked the host may be of the old set-up, so it outputs silence.
    bool setUpBegan() const { return setUps.load(std::memory_order_acquire) > 0; }

    // ---- Speaker arrangements -----------------------------------------------------------
    // A copy of a host record, up to kMaxArrangementChannels speakers, names
    // terminated; null for a null record or a channel count outside
    // 0..kMaxArrangementChannels. Released with deallocateArrangement.
    static vst::VstSpeakerArrangement* copyArrangement(const vst::VstSpeakerArrangement* from);
    static void deallocateArrangement(vst::VstSpeakerArrangement*& arrangement);

private:
    class EntryHold;
    // What a process call counted in its record does: run, stand in before
    // the first resume, be skipped (a set-up runs), or give silence at once
    // (no instance, or a broken one). A set-up
    // counts itself first and then waits for the threads counted in the
    // record; a block counts itself in first and then looks for a set-up,
    // so either sees the other (CRecordUse.h).
    enum class Block { runs, beforeResume, skipped, silent };
    Block beginBlock();
    // With the set-up lock held: waits, a while, for the entries of other
    // threads running our code when it is called (`place`: the calling
    // thread's in the record); on the thread that
    // processes only while another thread's process call runs (never for a
    // block of its own).
    void waitForEntriesInside(CRecordUse& use, int place);
    // The close's part of the dispatcher entry.
    // `place` is the closing thread's in the record (CRecordUse::enter).
    static vst::VstIntPtr closeEntry(CVstEffect* self, int place, vst::VstInt32 index, vst::VstIntPtr value,
                                     void* ptr, float opt);
    void setFlag(vst::VstInt32 flag, bool on);
    // A posted call into the host; false when nothing of the instance may be
    // touched any more (its close began on another thread, or during the call).
    bool handToHost(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, float opt,
                    vst::VstIntPtr& answer);
    // One parameter's automate, as runCallOut makes it; false as handToHost.
    bool automate(vst::VstInt32 index, vst::VstIntPtr value, vst::VstIntPtr& answer);
    // Whether the close's wait for another thread's code of the instance
    // saw it end (`whole`); logged once when it did not.
    void closeWaited(bool whole);
    // The record is dead: no entry finds this instance any more.
    void unpublish();
    // Deletes a closed instance under the guard.
    static void destroy(CVstEffect* effect);
    // A closed instance a thread the close gave up on still runs in waits
    // for it to leave; freeLeftInstances deletes those it has left (on the
    // host's thread that closes instances, never the thread that left).
    static void keepUntilLeft(CVstEffect* effect);

public:
    // Deletes the closed instances their late threads have left: at every
    // close, and at every new instance (createEffect).
    static void freeLeftInstances();

private:
    // The output count of a record this class made, its effect alive or
    // closed; 0 for any other.
    static vst::VstInt32 outputsOf(vst::AEffect* record);
    static vst::VstIntPtr ZEM_VST_CALL dispatchEntry(vst::AEffect* record, vst::VstInt32 opcode, vst::VstInt32 index,
                                                     vst::VstIntPtr value, void* ptr, float opt);
    static void ZEM_VST_CALL processEntry(vst::AEffect* record, float** inputs, float** outputs,
                                          vst::VstInt32 frames);
    static void ZEM_VST_CALL processReplacingEntry(vst::AEffect* record, float** inputs, float** outputs,
                                                   vst::VstInt32 frames);
    static void ZEM_VST_CALL processDoubleEntry(vst::AEffect* record, double** inputs, double** outputs,
                                                vst::VstInt32 frames);
    static void ZEM_VST_CALL setParameterEntry(vst::AEffect* record, vst::VstInt32 index, float value);
    static float ZEM_VST_CALL getParameterEntry(vst::AEffect* record, vst::VstInt32 index);

    vst::AEffect& effect;  // outlives the effect (EffectRecords.h)
    vst::HostCallback host;
    CVstEditor* editor = nullptr;
    vst::VstInt32 currentProgram = 0;
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<vst::VstInt32> blockSize{1024};
    // Set by the entry that crashed, read by every entry on any thread.
    std::atomic<bool> broken{false};
    // A close gave up waiting for another thread's code of the instance.
    std::atomic<bool> keptForLateThread{false};
    CVstEffect* nextKept = nullptr;  // among the kept instances
    CRecordUse::Late late{};         // the threads still in it when kept
    std::atomic<int32_t> setUps{0};  // open, suspend or resume running
    CCriticalSection* setUpLock = nullptr;  // one set-up at a time (see Set-up against audio)
    std::atomic<bool> resumed{false};  // once: process calls before ask readyBeforeResume
    std::atomic<unsigned long> audioThread{0};  // the last to run a process call
    std::atomic<bool> setUpGaveUp{false};       // logged once
};

}  // namespace zem
