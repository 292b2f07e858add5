#pragma once
// The host-independent core of one plug-in instance. A host-specific effect
// derives from it, constructs it, runs init (its override calls this one
// first), configures itself, runs connect as its last set-up step, forwards
// the host's calls and finally deletes it.
//
// The wrapper owns the instance's object tree ("plugin" from the run-time
// template) and the two top processes ("plugin.modMain" feeding
// "plugin.modOutput"), binds the host parameters to itself and keeps the
// host-related state: channel counts and sample layouts, tempo, recording
// and offline state, the window size and the host's channel labels.
//
// Threads: construction, init, connect and destruction on the host's
// creating thread, before and after every other call. prepare, suspend and
// the host-state setters on the host's resume/suspend/audio threads;
// processBlock on the audio thread only. Channel counts, the reconfigure flag
// and the prepared flag change under the audio environment's lock;
// channelLabels under the wrapper's own lock (rank 16, WrapperLabels, Core/
// CLock.h: a leaf, taken under a parameter's lock). After prepare, processBlock
// allocates nothing. The destruction of the process's last instance gives
// the data stores' pending writes their last try, logging what stays
// unwritten (CApplicationData::finishPending).

#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Link/CAudioInterfaceHost.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParamLockContext.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zem {

class CAudioEnv;
class CAudioInterfaceBase;
class CAudioInterfaceBaseConnector;
class CAudioVizCollector;
class CAudioExtParamList;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamLockContext;
class CAudioParamRegistry;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CDCDAWContextObject;
class CDCDAWEngine;
class CModOutput;
class CObject;
struct CAudioFeedView;

class CAudioWrapper : public CAudioExtParamHostBridge, public CAudioInterfaceHost, public CCheckedObject {
public:
    class CGlobalParam;
    static constexpr int32_t kSliceFrames = 512;
    static constexpr int32_t kMaxChannels = 32;

    CAudioWrapper();
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // ---- Host-facing operations (the host-specific effect implements) -----
    // automate is CAudioExtParamHostBridge's; each does nothing before connect.
    // They are called with engine locks held: the effect reaches the host
    // only once those are left (the VST effect posts them, CCallOut.h).
    [[nodiscard]] virtual CErrorList* init();
    virtual bool updateDisplay() = 0;
    virtual bool beginEdit(int32_t extIndex) = 0;
    virtual bool endEdit(int32_t extIndex) = 0;
    virtual int sizeWindow(int32_t width, int32_t height) { return 0; }

    // Recomputes the editor size from the size parameters: 0 when resizing
    // is off or a size parameter has no layout of numbers or no value, 1
    // when unchanged, else sizeWindow's answer. That tells only that the
    // request was made: inside an entry the host is asked later (posted) and
    // the answer is 1; only outside every entry is it the host's. Sizes are
    // kept within 1 to 32767 pixels. Takes the width's lock, then the
    // height's, and calls sizeWindow once both are left.
    int updateWindowSize();

    [[nodiscard]] CErrorList* parseVersion();
    [[nodiscard]] CErrorList* acquirePluginCode();
    // Binds the registries, prepares once and leaves the instance suspended.
    void connect();

    // ---- Preparation and host state ----------------------------------------
    // Prepares the graph once (no-op while prepared): the host-input queue
    // when reconfigured, then one zero frame through the graph, which
    // publishes the latency in the environment.
    void prepare();
    // Runs the output process's cycles, delivering nothing.
    void drainOutput();
    void suspend();
    void resume() {}
    void setSampleRate(double rate);
    void setOffline(bool offline);
    void setTempo(double bpm);
    void setRecording(bool recording);
    void processMidiEvent(int status, int channel, int data1, int data2, double time) {}
    void onLatencyReported();
    void onLatencyChanged();
    // ---- What the engine-side interface asks of the wrapper -------------------
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    // The host's channel labels into "io-params.in-channel-names" as one
    // undo step "Channel label import"; nothing when there are none or they
    // equal the parameter's texts, or when the parameter holds no single
    // strings. Takes the parameter's lock, then the wrapper's; the step is
    // recorded after both are left.
    void importChannelLabels() override;
    int32_t getInternalChannelCount() override { return internalChannelCount; }
    int32_t getGroupCount() override { return groupCount; }
    void getChannelCounts(int32_t& inputs, int32_t& outputs, int32_t& sideChain) override;
    double getSampleRate() override;

    // ---- Operations no host call of this build reaches ---------------------------
    // Drops the visualisation collector's pending data and sends message 34
    // (clear) to every editor client. Not on the audio thread (it frees the
    // dropped records).
    void clearVisuals();
    // The engine-side interface's connector (null before init found it).
    CAudioInterfaceBaseConnector* getBaseConnector() const;
    // Sets Bypass to 1.0 and freezes it (read-only: every later change is
    // dropped) under its lock; releaseBypass unfreezes it and sets 0.0.
    void forceBypass();
    void releaseBypass();
    // The host parameter `index` to a normalised value (limited to 0..1)
    // through its first converter, at the engine time of the next commit
    // plus timeOffset seconds; listeners and the host are told after the
    // lock. Ignored: an index out of range, a value or offset that is not
    // finite, a parameter without a valid info or one that holds no doubles.
    // Any thread, the audio thread included: it queues one event, as host
    // automation does.
    void setExtParamNormalized(int32_t index, double normalized, double timeOffset);

    // ---- Host buffers (audio side) -------------------------------------------
    void setHostInputFormat(int32_t count, bool isDouble, bool interleaved, bool sideDouble, bool sideInterleaved);
    void setHostOutputFormat(int32_t count, bool isDouble, bool interleaved);
    // Commits pending parameter changes, runs the graph over `frames` host
    // frames in slices of at most kSliceFrames and advances the environment
    // time. inputs/outputs hold inputChannels/outputChannels host channels in
    // the layout the format flags give (float or double); null arrays or
    // channel pointers read as silence and receive nothing; frames <= 0 runs
    // no slice.
    void processBlock(void* const* inputs, void* const* outputs, int32_t frames);
    // The output pass of one slice.
    void renderOutput(void* const* outputs, int32_t frames, int32_t offset);
    // Audio thread, for a block that may not run the graph (a set-up runs on
    // another thread): its input, internalChannelCount host channels of
    // `frames`, is kept (up to kSkipFrames frames in all, silence past that)
    // and goes through the graph ahead of the next processBlock, its output
    // dropped. The delay lines' timeline stays whole: only the skipped block
    // itself is silent. Touches nothing a set-up changes and allocates
    // nothing (the room is made by connect). A second thread skipping at
    // the same time keeps nothing of its block; suspend drops what was kept.
    void skipBlock(const void* const* inputs, int32_t frames, bool isDouble);
    static constexpr int32_t kSkipFrames = 8192;

    // ---- Host state chunk -----------------------------------------------------
    // 16 zero bytes (with header), then one compressed chunk 'aprs' (the
    // current program) or 'abnk' (the Session Bank).
    [[nodiscard]] CErrorList* getState(CByteBuffer* out, bool program, bool header);
    // Reads such a chunk and applies it as one undo step; an error changes
    // nothing. With the header, 16 bytes or less are accepted unchanged.
    [[nodiscard]] CErrorList* setState(const void* data, int32_t size, bool program, bool header);

    // The engine's latency as last published (frames).
    int32_t getLatency() const;
    CAudioEnv* getAudioEnv() const { return audioEnv; }
    CAudioParamCollector* getCollector() const { return collector; }
    int getGlobalParamCount() const { return globalParams.getCount(); }
    CGlobalParam* getGlobalParam(int index) const { return globalParams[index]; }

    // ---- Fields the host-specific side reads or writes ---------------------------
    bool connected = false;
    CObject* root = nullptr;
    CObject* project = nullptr;
    CObject* plugin = nullptr;
    CAudioExtParamList* extParams = nullptr;
    CAudioParamRegistry* registry = nullptr;
    uint32_t uniqueId = 0;
    int32_t internalChannelCount = 0;
    int32_t groupCount = 0;
    int32_t versionMajor = 0, versionMinor = 0, versionBuild = 0;
    bool force2ch = false;
    bool ioChangePending = true;
    bool sidechain = false;
    int32_t inputChannels = 1;
    int32_t outputChannels = 1;
    int32_t sideChainChannels = 0;
    bool reconfigure = true;
    CStringArray channelLabels;
    CCriticalSection lock{LockRank::WrapperLabels, "wrapper channel labels"};
    CString appName, appVendor;
    bool inputIsDouble = false, inputInterleaved = false;
    bool outputIsDouble = false, outputInterleaved = false;
    bool sideChainIsDouble = false, sideChainInterleaved = false;
    bool useHostBpm = false, useHostRecording = false;
    int32_t windowWidth = 100, windowHeight = 100;

protected:
    // The audio environment's lock and the engine's empty-pool report.
    void logPoolEmptyOnce();

    CDCDAWEngine* engine = nullptr;
    CAudioEnv* audioEnv = nullptr;
    CDCDAWContextObject* contextObject = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioInterfaceBase* interfaceBase = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioProcessDefBase* mainDef = nullptr;
    CAudioProcessDefBase* outputDef = nullptr;
    CAudioProcessContext processContext;
    CString mainName{"plugin.modMain"};
    CString outputName{"plugin.modOutput"};
    CAudioProcessBase* mainProcess = nullptr;
    CAudioProcessBase* outputProcess = nullptr;
    CModOutput* outputModule = nullptr;
    CAudioFeedView* hostInput = nullptr;
    CMap<CAudioParam*, CMap<int32_t, int32_t>> extParamIndex;
    bool latencyReported = false;
    bool poolEmptyLogged = false;
    int32_t oversamplingLevel = 1;
    int32_t hostOversamplingMode = 0;
    double hostTempo = 0.0;
    bool hostRecording = false;
    bool hostOffline = false;
    CAudioParam* paramOversamplingMode = nullptr;
    CAudioParam* paramOffline = nullptr;
    CAudioParam* paramLatencyChange = nullptr;
    CAudioParam* paramBypass = nullptr;
    CAudioParam* paramBpm = nullptr;
    CAudioParam* paramRecording = nullptr;
    CArray<CGlobalParam*, 8> globalParams;  // owned
    bool useWindowResizing = false;
    double uiScale = 1.0;
    CAudioParam* paramWinWidth = nullptr;
    CAudioParam* paramWinHeight = nullptr;
    // Skipped blocks: kSkipFrames doubles per channel, a pointer to each
    // channel's, the frames kept and skipped since the last processBlock.
    // skipBusy is held (exchanged) around every use; skipPending mirrors
    // skipTotal for processBlock's quick look.
    std::unique_ptr<double[]> skipStore;
    void* skipInputs[kMaxChannels] = {};
    int32_t skipKept = 0;
    int64_t skipTotal = 0;
    std::atomic<bool> skipBusy{false};
    std::atomic<bool> skipPending{false};

    // The registry's program changes made by anyone but the wrapper ask the
    // host to refresh its display; the size parameters' changes recompute
    // the editor size once the changed parameter's lock is left (a
    // deferred call of its lock context): the other size parameter's lock
    // and the host's call are not taken under it.
    class CProgramChangeBridge : public COwnedBridge<CAudioWrapper> {
    public:
        void update(const CBridgeNotice* notice) override;
    };
    class CWinSizeParamListener : public COwnedBridge<CAudioWrapper>, public CAudioParamDeferredReceiver {
    public:
        void update(const CBridgeNotice* notice) override;
        void runDeferred(int32_t, double) override;
    };
    CProgramChangeBridge programChangeBridge;
    CWinSizeParamListener winSizeListeners[2];

    // The text of a shared-store setting ('dstr'), or `fallback` when the
    // entry is absent or empty; a read error is returned with what was read.
    [[nodiscard]] static CErrorList* readStoreSetting(const char* entry, const char* fallback, CString& text);

private:
    // A host-state parameter's change, timed at the environment's clock.
    void setHostParam(CAudioParam* param, double value);
    // A new host-input queue for the current rate and input channels.
    void startHostInputQueue();
    // One double into element `element` of group `group` from `sender`,
    // under the lock `held` holds, when the parameter has a valid info
    // holding one double per element; any other layout is left alone.
    void applyValue(CAudioParam* param, CAudioParamLockContext& held, int32_t group, int32_t element, double value,
                    const void* sender, const CAudioParamChangeOptions& options);
    void runSlice(void* const* inputs, void* const* outputs, int32_t frames, int32_t offset, bool deliver);
    // The skipped blocks' frames through the graph (processBlock's start,
    // when some are kept).
    void runSkipped();
    // Engine buffers of a slice for the audio thread, taken on the preparing one.
    void reserveSliceBuffers();
};

}  // namespace zem
