#pragma once
// Terminal processes: leaf processes whose work is done by modules. The
// terminal keeps one module instance per channel, per channel group
// ("is-grouped") or one for all ("is-terminal-whole"), ties the modules to
// the process's parameter slots, runs them once per cycle and, with
// "is-smooth-update", switches an instance to a fresh module and cross-fades
// the two over "xfade-length" seconds when its parameters change.
//
// Threads: the thread that drives the graph. The steady cycle allocates
// nothing but engine buffers: modules, instances, fade states and update
// requests are pooled. A rebuild (new instances or inputs) gives a smoothly
// updating process one spare module per instance and room in the lists a
// switch fills, so that switches and fades allocate nothing either.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Modules/CAudioModule.h"

namespace zem {

struct CAudioProcessTerminalInstance {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioProcessTerminalInstance();
    void releaseFadeStates();

    CAudioModule* module = nullptr;    // owned
    CAudioModule* previous = nullptr;  // owned; the module fading out
    uint8_t fading = 0;
    uint8_t fadeDone = 0;
    uint8_t switchAgain = 0;
    CDCDAWEngine* engine = nullptr;
    // 24-byte xfade states, one per channel, kept from fade to fade.
    CArray<int32_t, 3> fadeStates;
};

struct CAudioModuleParam {
    int32_t key;
    int32_t changeMask;
    CAudioParamStorage* storage;
    // The slot that owned `storage` at init: the per-block lookups skip the
    // slot map while the storage is still that slot's.
    const CAudioProcessParamSlot* slot = nullptr;
};

struct CAudioModuleUpdateRequest {
    uint8_t fired;
    uint8_t* flag;
    CAudioModule* module;
    CAudioModuleUpdateRequest* next;
};

class CAudioProcessTerminalBase : public CAudioProcessBase {
public:
    static constexpr int kRequestBlockSize = 16;

    ~CAudioProcessTerminalBase() override;

    [[nodiscard]] CErrorList* init() override;
    void flush() override;
    void prepare() override;
    void process() override;

    // Stores the storage of parameter `key` into *storage; logs
    // "regModuleParam error %i %s" for a key without an entry.
    virtual void regModuleParam(int32_t key, CAudioParamStorage** storage);
    // At `time` sets *flag and marks the module for an update; a pending
    // request for the same flag is cancelled.
    virtual void scheduleModuleUpdate(CAudioModule* module, uint8_t* flag, double when);
    // The matching channel entries of an input port (see the cpp).
    virtual void findInputChannels(CAudioBlockNode*** out, CAudioBlockNode** const* match, int32_t count,
                                   int32_t portIndex);

    // A new module of the process's type.
    virtual CAudioModule* newModule() = 0;
    // The module type's part of a flush, run after pending signals and
    // requests are voided and before the fades end. Nothing by default.
    virtual void flushModules() {}
    // Called at the start of every cycle, before the modules run. Nothing by
    // default.
    virtual void cycleStarted() {}

    int getInstanceCount() const { return instances.getCount(); }
    CAudioProcessTerminalInstance* getInstance(int i) const { return instances[i]; }
    int getSpareCount() const { return spares.getCount(); }
    int getFadingCount() const { return fading.getCount(); }
    int32_t getFadeSamples() const { return fadeSamples; }
    double getFadeLength() const { return fadeLength; }
    const CArray<CAudioModuleParam, 3>& getModuleParams() const { return moduleParams; }
    // The slot owning `storage`, or null.
    const CAudioProcessParamSlot* slotOf(const CAudioParamStorage* storage) const;

protected:
    void setupInstance(CAudioProcessTerminalInstance* instance, int32_t group, int32_t channelId);
    void rebuildInstances();
    void removeInstance(int i);
    void makeChannels(CAudioModule* module);
    bool switchModule(CAudioProcessTerminalInstance* instance);
    void finishFade(CAudioProcessTerminalInstance* instance);
    void stopAllFades();
    void publishOutputs();
    void setOutputRate(double rate);
    void rebuildRunList();
    void rebuildOutputList();
    CAudioModule* takeModule();
    CAudioModule* makeModule();
    // At a rebuild, with no fade running: the spares, capacities and fade
    // states that let every instance switch without allocating.
    void prepareSwitches();
    void releaseRequests();

    uint8_t outputsChanged = 0;
    CAudioModuleChannel* outputList[kMaxOutputs] = {};
    int32_t outputListCount = 0;
    uint8_t outputsDirty = 0;
    uint8_t runListDirty = 0;
    CArray<CAudioProcessTerminalInstance*, 8> instances;
    CArray<CAudioModule*, 8> runList;
    CArray<CAudioModule*, 8> spares;
    CArray<CAudioProcessTerminalInstance*, 8> fading;
    int32_t fadeSamples = 0;
    double fadeLength = 0.015;
    CArray<CAudioModuleParam, 3> moduleParams;
    CArray<CAudioModuleUpdateRequest*, 8> requestBlocks;
    CAudioModuleUpdateRequest* freeRequests = nullptr;
    CAudioModuleUpdateRequest* activeRequests = nullptr;
};

// The terminal process of module type T.
template <class T>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    CAudioModule* newModule() override { return new T; }
};

}  // namespace zem
