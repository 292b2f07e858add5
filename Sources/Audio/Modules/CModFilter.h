#pragma once
// "audio:modFilter": runs its channel through a cascade of filters taken
// from a generator array ("gen-array"). Key 0 "count" sets the number of
// stages (1 while unset), key 1 "index" per stage the array item (element
// e0 + stage), keys 2 and up are extra values handed to the generators.
// Without "use-gain-always" the kernel gains of consecutive serial kernels
// are gathered and applied once. A chain without any active stage passes
// its input through with the input latency.
//
// Threads: the thread that drives the graph. configure and update may
// allocate (stages, plans); processBlock takes only pooled queue nodes and
// engine buffers.

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Modules/CAudioProcessTerminal.h"
#include "Audio/Modules/CModFilterStage.h"

namespace zem {

class CAudioFilterGenArray;

class CModFilterModule : public CAudioModule {
public:
    enum Key { kCount, kIndex, kFirstExtra };

    ~CModFilterModule() override;
    void bindParams() override;
    void configure() override;
    void update() override;
    void processBlock() override;
    // True when "count", a stage's "index" or an extra value, to the
    // nearest integer where the cascade rounds, differs from the stages
    // built.
    bool settingsDiffer() const override;

    // Restarts every kernel of the active chain (flush, rebuild).
    void resetStates();
    int32_t getStageCount() const { return stages.getCount(); }
    const CModFilterStage* getStage(int i) const { return stages[i]; }
    const CModFilterStage* getChain() const { return chain; }
    CAudioFilterGenArray* getGenArray() const { return genArray; }
    int32_t getDroppedBlocks() const { return droppedBlocks; }

    CAudioParamStorage* countStorage = nullptr;
    CAudioParamStorage* indexStorage = nullptr;
    uint8_t countChanged = 0;
    uint8_t indexChanged = 0;
    bool needsInit = true;
    bool useGainAlways = false;
    CArray<CAudioParamStorage*, 8> extras;
    uint8_t extraChanged = 0;
    bool firstBuild = false;
    int32_t wantedCount = 1;

private:
    void rebuildStages();
    // A stage beyond the count releases what it holds (queued blocks, slot
    // states, convolutions) and waits, like a new one, for takeStage: a
    // later rise of the count then allocates nothing.
    void retireStage(CModFilterStage* stage);
    CModFilterStage* takeStage();
    bool extrasKnown() const;
    int32_t countValue() const;
    int32_t stageIndex(int i) const;
    void lookUp(CModFilterStage* stage);
    void buildStage(CModFilterStage* stage);
    void alignBranches(CModFilterStage* stage);
    void resetStage(CModFilterStage* stage);
    void destroySlot(CModFilterSlot& slot);
    void emptyQueue(CModFilterStage* stage, int q);
    void append(CModFilterStage* stage, int q, int32_t id, int32_t frames);
    void handOn(CModFilterStage* stage, int32_t id, int32_t frames);
    int32_t coefficients(const CAudioFilterKernelDesc* d, bool& owned);
    void runKernel(int32_t op, int32_t frames, double constant, int32_t a0, int32_t a1, int32_t a2);
    void processSerialStage(CModFilterStage* stage, double& gain);
    void processParallelStage(CModFilterStage* stage, double& gain);

    CAudioFilterGenArray* genArray = nullptr;
    CModFilterSum sum;
    CArray<CModFilterStage*, 8> stages;
    CArray<CModFilterStage*, 8> retired;  // owned; taken last first
    CModFilterStage* chain = nullptr;
    CModFilterNodePool pool;
    int32_t droppedBlocks = 0;
    int32_t outputFill = 0;  // frames of the output written this cycle
};

class CModFilter : public CAudioProcessTerminal<CModFilterModule> {
public:
    // The terminal's init, with the module parameters bound for every
    // element: stage i reads element e0 + i.
    [[nodiscard]] CErrorList* init() override;
    void flushModules() override;
};

class CModFilterDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModFilter; }
};

}  // namespace zem
