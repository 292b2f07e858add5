#pragma once
// The base of every node of the audio process graph: input ports with their
// feeds and queues, outgoing links, output channel records, the process
// clock, input time-shift delays, signals and the fixed schedule, and the
// virtual operations through which the graph drives a node.
//
// Ownership: ports (and through them feeds, queues and delay records) belong
// to the process; a link's queue belongs to the destination's feed; output
// sources are borrowed. Threads: one thread at a time, the one that drives
// the graph; no lock. The per-cycle path allocates only engine buffers (for
// mixing) and pool growth (signals); nothing else.

#include "Audio/Graph/CAudioProcessPort.h"
#include "Audio/Params/CAudioParamBinding.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CMap.h"

#include <cstdint>

namespace zem {

class CAudioEnv;
class CAudioParam;
class CAudioParamAllocDef;
class CAudioProcessDefBase;
class CDCDAWEngine;
class CErrorList;
struct CAudioProcessContext;
class CString;
struct CAudioInputDelay;

struct CAudioProcessLink {
    CAudioProcessBase* destination;
    int32_t destinationPort;
    int32_t sourcePort;
    CAudioFeedView* view;
};

// A request to set a byte when the process clock passes a time.
struct CAudioSignalNode {
    double due;
    uint8_t* flag;
    int32_t generation;
    CAudioSignalNode* next;
};

// A process's copy of one parameter (keyed by the parameter, or by a cell of
// the key pool for a local slot).
struct CAudioProcessParamSlot final {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    CAudioParamStorage storage;
    const void* key = nullptr;
    uint8_t isGroup0 = 0;
    uint8_t isElement0 = 0;
    int32_t* changeMask = nullptr;  // owned by the caller
};

#if defined(__i386__)
static_assert(sizeof(CAudioProcessLink) == 16, "destination, ports, feed view");
#endif

class CAudioProcessBase {
public:
    static constexpr int kMaxLinks = 16;
    static constexpr int kMaxOutputs = 32;
    static constexpr int kMaxPassThroughs = kAudioMaxSlots;
    static constexpr int kSignalBlockSize = 16;
    static constexpr int kMaxSignalBlocks = 16;
    static constexpr int32_t kNoCycle = 99999999;
    static constexpr int kKeyBlockSize = 16;
    static constexpr int kMaxKeyBlocks = 16;
    // The smallest host block the event queue's reserve allows for: a
    // change of every bound parameter in every such block waits timeShift
    // without growing the queue, and the block committed brings as many
    // changes of each as its delivered-events queue is reserved for
    // (CAudioParamCollector::kReservedParamEvents).
    static constexpr int32_t kEventReserveFrames = 32;

    CAudioProcessBase();
    virtual ~CAudioProcessBase();
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // ---- Virtual operations --------------------------------------------
    [[nodiscard]] virtual CErrorList* init();
    // Drops every queued input block and resets the input delay lines.
    virtual void flush();
    virtual void prepare();
    virtual void process();
    // Removes every link, output source and pass-through.
    virtual void unlink();
    virtual void memberCreated();
    virtual void registerOps();
    virtual void resolveOps();
    // Whether this cycle reads the time-shifted channels of a port, asked
    // after the cycle's events are applied and before the input delays run,
    // once a port and cycle; a port not read only keeps its delay lines in
    // step. Yes by default.
    virtual bool readsDelayedPort(int port) const;

    // Sets what an instantiation gives every process and makes port 0.
    void setUp(CDCDAWEngine* engine, double startTime, int32_t group, int32_t element);

    // ---- Ports, feeds and links ----------------------------------------
    CAudioProcessPort* findOrCreatePort(int32_t index);
    CAudioProcessPort* findPort(int32_t index) const;
    void removePort(int i);
    CAudioFeedView* addInput(int32_t portIndex, int32_t sourcePort, double startTime);
    // A leaf returns the new link's index; a container 0. -1 when the
    // process has 16 links already (logged, nothing made).
    int32_t connect(CAudioProcessBase* destination, int32_t destinationPort, int32_t sourcePort);
    void disconnect(CAudioProcessBase* destination, int32_t destinationPort, int32_t sourcePort);
    // false (logged) when the port has 32 pass-throughs already.
    bool addPassThrough(int32_t portIndex, CAudioProcessBase* destination, int32_t destinationPort);
    void removePassThrough(int32_t portIndex, CAudioProcessBase* destination, int32_t destinationPort);
    void addOutputSource(CAudioProcessBase* child);
    void removeOutputSource(CAudioProcessBase* child);
    void rebuildForwards();
    // Marks the feed of `view` on the destination's port inactive.
    static void deactivateFeed(CAudioProcessBase* destination, int32_t port, CAudioFeedView* view);
    int32_t maxQueuedFrames(const CAudioProcessPort* port, int32_t channelId, const CAudioProcessFeed* skip) const;

    // ---- Parameter slots -------------------------------------------------
    // Binds the collector's parameter of that name (remaps followed) to a
    // storage the caller owns; the binding is released at teardown. Null
    // without a collector or when the parameter's binding pool is full.
    CAudioParamBinding* bindParam(const CString& name, CAudioParamStorage* storage, bool allElements, bool allGroups);
    // A slot of its own for the collector's parameter of that name, bound
    // for this process's group and element (or all); null without a
    // collector.
    CAudioProcessParamSlot* bindSlot(const CString& name, int32_t* changeMask, bool allElements, bool allGroups);
    // Gives a module parameter a slot and returns its storage through *out
    // (left unchanged when the parameter already has one, or when the 256
    // local slots are taken). A parameter that is neither remapped nor
    // global gets a local slot with the definition's defaults for this
    // group and element; the others are bound to the collector.
    void bindModuleParam(CAudioParamAllocDef* alloc, CAudioParamStorage** out, int32_t* changeMask);
    // bindModuleParam for the definition's allocation of that index, if any.
    void bindModuleParamByIndex(int32_t index, CAudioParamStorage** out, int32_t* changeMask);
    // The value of a slot for this process's group and element.
    double paramValue(const CAudioProcessParamSlot* slot, double fallback) const;
    CAudioProcessParamSlot* findSlot(const void* key) const;
    // Sets every slot's change mask (a rebuild) or clears them.
    void setAllChangeMasks(int32_t value);

    // ---- Output records --------------------------------------------------
    // Sets record i's channel; false beyond 32 records.
    bool setOutput(int i, int32_t channelId, int32_t group, int32_t latency);
    void setOutputCount(int32_t n) { outputCount = n; }
    // Pushes record i's buffer (one more reference each) into every link.
    void publishOutput(int i, int32_t frames);

    // ---- Cycle -----------------------------------------------------------
    bool startCycle() { return fixedSchedule ? fixedStart() : runCycle(); }
    bool endCycle() { return fixedSchedule ? fixedFinish() : finishCycle(); }
    void advanceClock() { time += double(cycleFrames) / sampleRate; }
    bool runCycle();
    bool fixedStart();
    // Schedule changes, due events or signals, or input delays to run.
    bool hasCycleWork() const { return changeCount > 0 || eventsPending || delayRecords[0]; }
    bool prepareCycle();
    void advanceTime();
    bool finishCycle();
    bool fixedFinish();
    void postSignal(double due, uint8_t* flag);
    // Grows the signal pool to `count` signals (up to its block limit), so
    // that later posts up to that many pending allocate nothing.
    void reserveSignals(int32_t count);

    // ---- Fields (read by subclasses, drivers and tests) ----------------
    CDCDAWEngine* engine = nullptr;
    uint8_t isLeaf = 1;
    uint8_t useAllParamGroups = 0;
    uint8_t isGrouped = 0;
    uint8_t useAllParamElements = 0;
    uint8_t useTimeShift = 1;
    uint8_t isWeightedInput = 0;
    const CString* fullName = nullptr;
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessContext* context = nullptr;
    CAudioEnv* env = nullptr;
    int32_t groupIndex = 0;
    uint8_t isStackMember = 0;
    int32_t elementIndex = 0;

    CArray<CAudioProcessPort*, 8> ports;
    CAudioProcessPort* mainPort = nullptr;
    int32_t cycleFrames = kNoCycle;
    double time = 0.0;
    double eventHorizon = 0.0;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    int32_t inputLatency = 0;
    double timeShift = 0.0;
    uint8_t scheduleRebuilt = 0;
    int32_t signalGeneration = 0;
    uint8_t fixedSchedule = 0;
    CArray<CAudioProcessBase*, 8> outputSources;
    CAudioBlockQueue* linkQueues[kMaxLinks] = {};
    CArray<CAudioProcessLink, 2> links;
    int32_t linkCount = 0;
    int32_t lastLinkIndex = -1;
    double outputRate = 44100.0;
    CAudioBlockNode outputs[kMaxOutputs];
    int32_t outputCount = 0;
    int32_t lateFeedCount = 0;
    int32_t changeCount = 0;

    // The fixed schedule, each list ended by a null entry.
    struct HeadCopy {
        CAudioBlockNode** source;
        CAudioBlockNode** input;
    };
    struct Forward {
        CAudioBlockQueue* queue;
        CAudioBlockNode** inputs;
        const CAudioBlockNode* slots;  // the queue's channel ids
        int32_t count;
    };
    CArray<CAudioProcessFeed*, 8> scheduleFeeds;
    CArray<CAudioFeedView*, 8> scheduleViews;
    CArray<HeadCopy, 4> scheduleHeads;
    CArray<Forward, 3> scheduleForwards;
    CArray<CAudioInputDelay*, 8> delayRecords;

    CMap<const void*, CAudioProcessParamSlot*, CMapOwnedRule<CAudioProcessParamSlot>> paramSlots;
    int32_t keyCount = 0;
    int32_t keyBlockCount = 0;
    int32_t* keyBlocks[kMaxKeyBlocks] = {};

    // Parameter change events queued by the collector, applied at their time.
    CAudioParamChangeQueue events;
    CAudioParamBinding* bindings = nullptr;  // linked by nextOfProcess
    // Remap entries this process holds one use of (full names; owned).
    CArray<CString*, 8> namedRefs;

    uint8_t paramsChanged = 0;
    bool eventsPending = false;
    // Set by a mix whose buffer could not be taken; the slot reads silence.
    int32_t failedMixes = 0;

    int32_t signalCapacity = 0;
    int32_t signalBlockCount = 0;
    CAudioSignalNode* signalBlocks[kMaxSignalBlocks] = {};
    CAudioSignalNode* signalFree = nullptr;
    CAudioSignalNode* signalHead = nullptr;
    CAudioSignalNode* signalTail = nullptr;
    int32_t droppedSignals = 0;

protected:
    // Called by advanceTime before prepare: applies the due events to the
    // parameter slots.
    void applyDueEvents();

private:
    bool checkFeed(CAudioProcessFeed* feed);
    void takeSlotInputs();
    void afterAvailability();
    void mixSlot(CAudioProcessPort* port, int slot, CAudioBlockNode** const* sources);
    bool consumeFeed(CAudioFeedView* view, int32_t frames);
    void alignLateFeeds();
    void buildInputDelays(bool reset);
    void undoLink(const CAudioProcessLink& link);
    void removeLinkAt(int i);
    CAudioProcessParamSlot* newSlot(const void* key, bool group0, bool element0, int32_t* changeMask);
    CAudioParamBinding* addBinding(CAudioParam* param, CAudioParamStorage* storage, int32_t group, int32_t element);
    void fillPassThroughQueue(CAudioProcessPort* port, CAudioPassThrough& record);
};

}  // namespace zem
