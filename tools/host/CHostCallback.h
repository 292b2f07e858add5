#pragma once
// The host side of the VST callback: scriptable answers and a record of the
// calls a plug-in makes to report changes.
//
// One CHostCallback serves one plug-in instance; `attach` ties them through
// the effect's `user` field. While an entry point runs the effect does not
// exist yet, so the callback being created is found through `beginCreate`.
// The host's calls come from the thread that runs tidewell-host, and with
// --audio-thread the process calls from a second one, so the plug-in may
// call back from both: the counts are atomic and the record is written
// under a lock held only for the append (and for reading its length, which
// a script's dialog watcher does). Recording the reported calls may
// allocate (this host is not real-time); the frequent queries (time,
// process level) are only counted. The time answer is the audio side's.
//
// The host kind (HostKind.h) says what else the callback does. The
// serialising kinds hold the host's own lock (recursive) around every call
// into the plug-in, which CPluginInstance takes through `Serialised`, and
// around the change callbacks (automate, beginEdit, endEdit, updateDisplay,
// ioChanged, sizeWindow); what the kinds read or idle inside a callback
// goes to the plug-in at once, a few levels of nesting deep at most. The
// querying kind asks its questions under a plain lock of its own, as a
// host that may not be re-entered does: a callback that comes inside its
// question on the same thread would find that lock taken by its own thread
// and deadlock, so it is counted instead (questionsInterrupted).

#include "HostKind.h"
#include "VST/VstAbi.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zem {
namespace host {

// One recorded call: automate, beginEdit, endEdit, ioChanged, sizeWindow or
// updateDisplay.
struct HostCall {
    vst::VstInt32 opcode = 0;
    vst::VstInt32 index = 0;
    vst::VstIntPtr value = 0;
    float opt = 0.0f;
    // For ioChanged: the effect's initialDelay when the call came.
    vst::VstInt32 initialDelay = 0;
};

class CHostCallback {
public:
    CHostCallback();
    CHostCallback(const CHostCallback&) = delete;
    CHostCallback& operator=(const CHostCallback&) = delete;
    ~CHostCallback();

    // Answers, set before the plug-in starts.
    vst::VstInt32 version = vst::kVstVersion;  // 0: a host the plug-in must refuse
    std::string vendor = "Tidewell";
    std::string product = "tidewell-host";
    vst::VstInt32 vendorVersion = 1;
    vst::VstInt32 processLevel = vst::kProcessLevelRealtime;
    bool timeAvailable = true;  // false: getTime answers null
    double tempo = 120.0;
    bool playing = true;
    bool recording = false;
    vst::VstIntPtr sizeWindowAnswer = 1;
    double sampleRate = 44100.0;
    vst::VstInt32 blockSize = 512;
    HostKind kind = HostKind::Plain;

    // The host's own lock, held for a scope when the kind serialises.
    class Serialised {
    public:
        explicit Serialised(CHostCallback& host);
        ~Serialised();
        Serialised(const Serialised&) = delete;
        Serialised& operator=(const Serialised&) = delete;

    private:
        CHostCallback* held_ = nullptr;
    };

    // The transport position, moved on by the host as it processes.
    void setPosition(double samplePos) { samplePos_ = samplePos; }

    // The recorded calls, in order, and how often each opcode came (all of them).
    const std::vector<HostCall>& calls() const { return calls_; }
    int count(vst::VstInt32 opcode) const;
    // How many calls the record holds, read from any thread.
    size_t recorded() const;
    // Heap bytes the record holds.
    int64_t recordBytes() const { return int64_t(calls_.capacity() * sizeof(HostCall)); }
    void clearRecord();
    // The querying kind: the questions it asked inside callbacks, and the
    // callbacks that came inside one of them on its thread, the first named
    // ("automate(3) inside getParameter(3)").
    int questionsAsked() const { return asked_.load(); }
    int questionsInterrupted() const { return interrupted_.load(); }
    std::string firstInterruption() const;

    // The entry-point callback of every instance.
    static vst::VstIntPtr ZEM_VST_CALL callback(vst::AEffect* effect, vst::VstInt32 opcode,
                                                 vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                                 float opt);

    // Calls without an effect, or whose effect has no callback attached yet,
    // reach the callback named here until endCreate.
    void beginCreate();
    void endCreate();
    void attach(vst::AEffect* effect);
    void detach();

    // One call as the plug-in makes it (the static callback ends here).
    vst::VstIntPtr answer(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                          vst::VstIntPtr value, void* ptr, float opt);

private:
    static constexpr int kCountedOpcodes = 64;

    // What the kind does after recording a change callback.
    void respond(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index);
    // The querying kind's questions for one callback, under its plain lock.
    void ask(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index);

    vst::AEffect* effect_ = nullptr;
    double samplePos_ = 0.0;
    vst::VstTimeInfo time_{};
    std::vector<HostCall> calls_;
    std::atomic<int> counts_[kCountedOpcodes] = {};
    mutable CRITICAL_SECTION recordLock_;  // the record, written from either thread
    CRITICAL_SECTION hostLock_;    // the serialising kinds' lock
    SRWLOCK questionLock_ = SRWLOCK_INIT;  // the querying kind's plain lock
    std::atomic<DWORD> questioner_{0};     // the thread holding it, 0: none
    std::string question_;                 // what it asks now (the questioner's)
    std::atomic<int> asked_{0};
    std::atomic<int> interrupted_{0};
    std::string firstInterruption_;        // under recordLock_
    DWORD hostThread_;             // the constructing thread: the host's own, the editor's
};

}  // namespace host
}  // namespace zem
