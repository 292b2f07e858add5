#pragma once
// "audio:param-collector": owns every runtime parameter of one instance,
// by full dotted name ("plugin.modMain.modBypass.enable"), each created on
// first request and kept at the same address until the collector dies.
// Besides the parameters it keeps the remap table (a module's parameter
// name redirected to another parameter), the definition roots (which
// definition each top process was made from), the attached registries
// ordered by the length of their hierarchy prefix, the bridge provider on which
// parameter listeners attach (channel = the parameter's address), and the
// audio side's pending changes: the batch waiting for the next block, the
// per-block commit and the bindings of parameters to processes.
//
// Threads and locks:
// - Ranks (Core/CLock.h): the collector lock 7 (Collector), after a
//   registry's and the undo lock, before parameters (a new parameter's
//   registries take its link lock under it); the environment's lock and
//   this collector's stand-in for it 17 (Env), a leaf.
// - The collector lock guards the parameter map, the registries and the
//   remap table (reads and writes: the graph may write the table while the
//   user-interface thread walks it). Order: a registry's lock, then the
//   collector lock, then a registry's pending lock, then a parameter's
//   lock; no registry lock is taken under the collector lock.
// - The environment's lock guards the pending batch (queueChange without
//   deliverNow, mergeBatch, the first and last step of the commit); it is
//   taken under a parameter's lock, never the other way round.
// - The commit counter, the pending-parameter list, the delivered-now
//   flag, and each parameter's engine storage, delivered events and
//   bindings belong to the audio thread: commitPendingChanges and
//   queueChange with deliverNow run there, addBinding and releasing
//   bindings while processes are built or torn down, reserveCommitRoom
//   at prepare. After warm-up the commit allocates nothing and frees no
//   batch: the parameters' queues and storages have their room from
//   prepare, queue nodes are recycled, changes delivered now are retired
//   at the next block's commit, batch or not, the emptied batch is kept as
//   a spare for the next one (two are kept), and a spare that a caller's
//   batch made redundant goes back to that caller to delete (mergeBatch).
//   A batch is made with room for kReservedEvents events, so the audio
//   thread's changes fit without growing it. String and raw data reach the
//   engine storages by exchange with the events' engine items, made with
//   the events (CAudioParamChangeQueue.h). Events of queueChange, and those a
//   parameter puts in a caller's batch (undo, presets), come from the
//   collector's event reserve (kReservedEvents made at init) and go back
//   to it on their last release, on any thread; the pending batch
//   makes a new one when the reserve is empty, growing it. So does
//   deliverNow (the audio thread), counted (getEventsBeyondReserve): a
//   change is never dropped, and only a burst of more changes between two
//   commits than the reserve holds costs that thread a pool call, as do
//   more changes of one parameter than kReservedParamEvents. Other
//   events are freed by whichever holder drops the last reference.

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

#include <atomic>
#include <cstdint>

namespace zem {

class CAudioParamEnvironment;
class CAudioParamRegistryHooks;

// One remap entry: the target name and how many processes use it.
struct CAudioParamRemapEntry {
    CString target;
    int32_t useCount = 0;
};

class CAudioParamCollector : public CObject, public CBridgeBase {
public:
    CAudioParamCollector() = default;
    // Pending list, remap table, registries, parameters, then the batches.
    ~CAudioParamCollector() override;

    // Resolves "env" (required) to the audio environment; on success the
    // commit counter, the bound flag and the pending parameters are reset.
    [[nodiscard]] CErrorList* init() override;

    // The parameter of that name, created when new (and offered to the
    // registries once bound). Never null.
    CAudioParam* getParam(const CString& name);
    // Follows the remap table to the final name, then getParam.
    CAudioParam* getParamRemapped(const CString& name);
    // True when the name has a remap entry to another name (one step).
    bool isRemapped(const CString& name);
    // The attached registry whose full name is `name`, or null.
    CAudioParamRegistryHooks* findRegistry(const CString& name);
    // Assigns every parameter to registries, once (later calls do nothing),
    // then calls each registry's onParamsBound outside the collector's lock.
    void bindRegistries();
    void attachRegistry(CAudioParamRegistryHooks* registry);
    // Removes the first occurrence; an unknown registry changes nothing.
    void detachRegistry(CAudioParamRegistryHooks* registry);
    // Adopts a parameter made elsewhere when it has no collector yet; `name`
    // must outlive it. Takes no lock.
    void attachParam(CAudioParam* param, const CString& name);

    // The remap table, written by the process graph. A new entry (or a new
    // target, the last writer winning) with one more use; refused, changing
    // nothing, when the target is the name itself, when following the target
    // leads back to the name, or when the chain grows beyond kMaxRemapDepth.
    [[nodiscard]] CErrorList* addRemap(const CString& orig, const CString& target);
    // One use fewer; the entry goes with its last use.
    void releaseRemap(const CString& orig);
    int32_t getRemapUseCount(const CString& orig);

    // The definition a top process of the instance was made from. The graph
    // names a process's parameters after their definitions, so a parameter
    // under `processName` is defined at the same path under `defName`.
    // Added while the instance is built, before bindRegistries, and never
    // changed after: read without a lock, also under a parameter's lock.
    void addDefinitionRoot(const CString& processName, const CString& defName);
    // The full name, in the shared tree, of the definition that the named
    // parameter's process gives it; empty when no root covers the name.
    CString getDefinitionName(const CString& paramName) const;

    // ---- The audio side ---------------------------------------------------
    // Any thread, under the parameter's lock (from applyChange). deliverNow:
    // to the bindings at once (audio thread only); else into the pending
    // batch, merged while the environment is not prepared.
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool deliverNow, double time);
    // Hands a caller's batch over (its node pool first reserved, outside the
    // lock); afterwards the caller deletes what its pointer holds: its own
    // batch when the events were merged into the pending one, else (its
    // batch became the pending one) a spare batch of the collector's, or
    // null without one.
    void mergeBatch(CAudioParamChangeQueue*& batch);
    // Audio thread, once per host block before the graph runs: brings the
    // engine storages up to date and delivers the pending batch at
    // engineTime. Without a pending batch it commits only after changes
    // delivered now: the engine storages take the events since the last
    // commit; else nothing happens.
    void commitPendingChanges(double engineTime);
    // Before the audio thread runs (at prepare): gives every parameter's
    // delivered-events queue kReservedParamEvents nodes, bound or not, and
    // its engine storage and each binding's slot room for the default
    // elements in every group below `groups` (group 0 alone for a
    // single-group parameter, up to its own group for a binding of one), so
    // that no commit grows them. Takes the collector lock, then each
    // parameter's lock for its description.
    void reserveCommitRoom(int32_t groups);
    // Ties a process to a parameter and sends it the current engine state
    // and the events since the last commit; null (logged) when the
    // parameter's binding pool is full.
    CAudioParamBinding* addBinding(CAudioParam* param, CAudioParamChangeQueue* queue, CAudioParamStorage* slot,
                                   bool* dirtyFlag, int32_t groupScope, int32_t elementScope, double time);

    int32_t getCommitCounter() const { return commitCounter; }
    bool isBound() const { return bound; }
    CAudioParamEnvironment* getEnvironment() const { return env; }
    bool hasPendingBatch();
    int32_t getParamCount();
    // The registries in offer order (longest prefix first).
    const CArray<CAudioParamRegistryHooks*, 8>& getRegistryList() const { return registryList; }

    static constexpr int32_t kMaxRemapDepth = 64;
    // Spare change events made at init, enough for automation of every
    // parameter between two commits.
    static constexpr int32_t kReservedEvents = 256;
    CAudioParamEventReserve& getEventReserve() { return events; }
    // Nodes a parameter's delivered-events queue is given at its first
    // binding and at prepare: changes of it between two commits (an
    // editor's drag with automation) up to that many take none on the audio
    // thread.
    static constexpr int32_t kReservedParamEvents = 32;
    // Changes delivered now that found no spare event.
    int32_t getEventsBeyondReserve() const { return eventsBeyondReserve.load(std::memory_order_relaxed); }

private:
    // Registries take the parameter: the first enumerated one that takes
    // it, else every non-enumerated one. Under the collector lock.
    void offer(const CString& name, CAudioParam* param);
    void rebuildRegistryList();
    void deliver(CAudioParamChangeEvent* event);
    void markPending(CAudioParam* param);
    // A kept batch, or null; with `make` a new one instead, its node pool
    // reserved. Under the environment's lock.
    CAudioParamChangeQueue* takeSpareBatch(bool make);
    CCriticalSection& envLock();
    bool envPrepared();
    // The final name of a remap walk; under the collector lock.
    const CString& remapTarget(const CString& name);

    // Fields, in this order.
    int32_t commitCounter = 0;
    bool bound = false;
    CAudioParamEnvironment* env = nullptr;
    CAudioParamChangeQueue* pendingBatch = nullptr;
    CCriticalSection lock{LockRank::Collector, "collector"};
    CMap<CString, CAudioParam> params;
    CMap<int32_t, CArray<CAudioParamRegistryHooks*, 8>> registriesByLength;
    CArray<CAudioParamRegistryHooks*, 8> registryList;
    CMap<CString, CAudioParamRemapEntry> remaps;
    CMap<CString, CString> definitionRoots;  // process name -> definition name
    CArray<CAudioParam*, 8> pendingParams;
    // A change was delivered now since the last commit (audio thread).
    bool deliveredNow = false;
    // Emptied batches of the last commits, reused as the next pending one.
    // Two: a batch made while a commit holds the other is kept as well.
    CAudioParamChangeQueue* spareBatches[2] = {};
    // Stands in for the environment's lock while none is resolved.
    CCriticalSection ownEnvLock{LockRank::Env, "collector environment stand-in"};
    CAudioParamEventReserve events;
    std::atomic<int32_t> eventsBeyondReserve{0};
};

}  // namespace zem
