#pragma once
// The DSP engine of one plug-in instance: a pool of reference-counted sample
// buffers, the kernel table, a pool of task records and a scheduler.
//
// Threads: buffer and task operations, registerOp and findOp run on the one
// thread that builds and drives the graph, without a lock. With workers
// (W > 0, tests only; the product starts none) runTask hands tasks to the
// scheduler, which takes the engine lock (rank 22, Kernel, Core/CLock.h: a
// leaf); the workers never touch the free lists. No operation here allocates except buffer storage growth (C heap,
// also taken ahead by reserveBuffers) and the first setup of an FFT size.
//
// Exhaustion: the pools are fixed. An acquire from an empty buffer pool or a
// failed storage growth returns -1; a task from an empty pool, or for a
// kernel index of -1, is null; a task with a missing argument is skipped.
// Each of these is logged once per engine and counted; callers that own an
// output write silence instead.

#include "Audio/Kernels/CDCDAWTypes.h"

#include <cstdint>

namespace zem {

class CCriticalSection;
class CDCDAWRdftSetup;
class CDCDAWWorker;
class CErrorList;

// The core kernels in registration order; coreOp() gives their indices.
enum class CDCDAWCoreOp : int32_t {
    copy, addc, addcid, add2, add2i, add3, add4, sub2, max2, max2i, max3, max4, min2, min3, min4,
    mix, mix2, mixb, mixbc, add2mul, add3mul, mulc, mulci, mul2, mul2i, mul2addi, div2, abs, sqrt,
    fill0, fillc, filld, xfadei, xfade,
};

class CDCDAWEngine {
public:
    static constexpr int kSlotCount = 2048;
    static constexpr int kWaitNodeCount = 4096;
    static constexpr int kOpCount = 512;
    static constexpr int kChainCount = 1024;
    static constexpr int kTaskCount = 512;
    static constexpr int kCoreOpCount = 34;
    static constexpr int kFilterKindCount = 24;
    static constexpr int kRdftSetupCount = 15;
    static constexpr int kMaxWorkers = 7;
    // Each task holds at most one node per argument, parked or deferred.
    static_assert(kTaskCount * kDCDAWMaxArgs <= kWaitNodeCount, "wait nodes cannot run out");

    // Scheduler load units.
    static constexpr int32_t kLoadSubmit = 80;
    static constexpr int32_t kLoadPark = 235;
    static constexpr int32_t kLoadDispatch = 310;
    static constexpr int32_t kLoadWake = 5500;
    static constexpr int32_t kLoadComplete = 650;
    static constexpr int32_t kLoadReady = 140;
    static constexpr int32_t kLoadQueueOn = 160;

    // A new engine from the C heap with every kernel of the constructor
    // registered; null when memory runs out.
    static CDCDAWEngine* create();
    // Stops the workers, frees buffer storage and FFT setups, then the engine.
    static void destroy(CDCDAWEngine* engine);

    // ---- Buffers (graph thread, no lock) ---------------------------------
    // A free slot with at least `bytes` of storage (its old content) and one
    // reference; -1 when the pool is empty or the storage cannot grow.
    int32_t acquireBuffer(int32_t bytes);
    // Grows the storage of the first `count` slots of the free list to at
    // least `bytes` and touches it: acquires of at most `bytes` that reach
    // no deeper into the list then take no memory. For the thread that
    // prepares the graph, before the graph runs on another.
    void reserveBuffers(int32_t count, int32_t bytes);
    // Buffers the graph may keep beyond what it held at its peak so far
    // (input kept by reference): callers of reserveBuffers count them in.
    void addHeldDemand(int32_t slots) { heldDemand += slots; }
    int32_t getHeldDemand() const { return heldDemand; }
    // Inline: the graph calls these several times per block and channel.
    void addBufferRef(int32_t id)
    {
        if (id != -1)
            ++slots[id & 0xFFF].refCount;
    }
    // The last reference puts the slot first on the free list; storage stays.
    void releaseBuffer(int32_t id)
    {
        if (id == -1)
            return;
        const int32_t index = id & 0xFFF;
        CDCDAWBufferSlot& s = slots[index];
        if (s.refCount == 1) {
            s.refCount = freeSlotHead;
            freeSlotHead = index;
            --stats.slotsInUse;
        } else {
            --s.refCount;
        }
    }
    // The id's data: the slot's storage plus the id's byte offset.
    double* bufferData(int32_t id) const
    {
        if (id == -1)
            return nullptr;
        return reinterpret_cast<double*>(slots[id & 0xFFF].data + (id >> 12));
    }
    // The id `samples` doubles further into the same slot. The byte offset
    // is a signed 20-bit field: at most 65535 samples either way.
    static int32_t offsetId(int32_t id, int32_t samples) { return id + samples * 8 * 4096; }
    int32_t refCount(int32_t id) const { return slots[id & 0xFFF].refCount; }
    int32_t capacity(int32_t id) const { return slots[id & 0xFFF].capacity; }
    const CDCDAWBufferSlot& slot(int32_t index) const { return slots[index]; }
    int32_t getFreeSlotHead() const { return freeSlotHead; }

    // ---- Tasks (graph thread) --------------------------------------------
    // A task of that kernel; null for an index outside the table or an
    // empty pool. Every call below accepts null and then does nothing.
    CDCDAWTask* newTask(int32_t opIndex, int32_t frames);
    // Holds a reference to the id's slot until the task has run; -1 marks
    // the task as missing an argument.
    void setTaskArg(CDCDAWTask* task, int i, int32_t id);
    // W = 0: runs the kernel now, releases the arguments last to first and
    // frees the record; false when the task was skipped. W > 0: submits it.
    bool runTask(CDCDAWTask* task);
    // A task of `op` over `frames` with `constant` and the ids given, run at
    // once (W = 0) or submitted; false when it could not run.
    bool run(int32_t op, int32_t frames, double constant, const int32_t* ids, int count);
    template <class... Ids>
    bool runOp(int32_t op, int32_t frames, double constant, Ids... ids)
    {
        const int32_t list[] = {int32_t(ids)..., 0};
        return run(op, frames, constant, list, int(sizeof...(Ids)));
    }
    template <class... Ids>
    bool runCore(CDCDAWCoreOp op, int32_t frames, double constant, Ids... ids)
    {
        return runOp(coreOp(op), frames, constant, ids...);
    }

    // ---- Kernel table (graph thread) -------------------------------------
    // The index of the entry; -1 for a full table, argc above 5, or an
    // identifier registered with another kernel, argc or mask.
    int32_t registerOp(const char* identifier, CDCDAWKernel kernel, int32_t argc, int32_t writeMask,
                       int32_t fixedCost, int32_t perSampleCost);
    // The row's name with the prefix.
    int32_t registerOp(const CDCDAWOpDesc& desc);
    int32_t findOp(const char* identifier) const;
    static uint32_t hashIdentifier(const char* identifier);
    int32_t getOpCount() const { return opCount; }
    const CDCDAWOp& getOp(int32_t index) const { return ops[index]; }
    int32_t coreOp(CDCDAWCoreOp op) const { return coreOps[int(op)]; }
    // Kinds 0..23; kind 21 holds -1 everywhere (no kernels).
    const CDCDAWFilterKind& filterKind(int kind) const { return filterKinds[kind]; }

    // ---- FFT setups -------------------------------------------------------
    // The cached setup of size 2^k (k = 1..15), made on first request; null
    // for another k.
    CDCDAWRdftSetup* getRdftSetup(int k);

    // ---- Scheduler --------------------------------------------------------
    // Starts `count` (1..7) workers; fails when workers run already. Tests
    // only: the product runs every task inline.
    [[nodiscard]] CErrorList* startWorkers(int count);
    // Drains every task, then stops and deletes the workers (W = 0 again).
    void stopWorkers();
    int getWorkerCount() const { return workerCount; }
    // The graph thread drains its queue while the workers run, until all
    // work is done. W = 0: returns at once, without the lock.
    void runQueuedTasks();
    // Locked scheduler steps (W > 0); see CDCDAWScheduler.cpp.
    void submitTask(CDCDAWTask* task);
    void queueTaskOn(CDCDAWTask* task, int thread);
    int32_t getLoad(int thread) const { return load[thread]; }

    // ---- Counters ---------------------------------------------------------
    struct Stats {
        int32_t slotsInUse;
        int32_t slotHighWater;
        int32_t tasksInUse;
        int32_t taskHighWater;
        int32_t failedAcquires;
        int32_t failedTasks;
        int32_t skippedTasks;
    };
    const Stats& getStats() const { return stats; }

private:
    friend class CDCDAWWorker;
    CDCDAWEngine();
    ~CDCDAWEngine();
    CDCDAWEngine(const CDCDAWEngine&) = delete;
    CDCDAWEngine& operator=(const CDCDAWEngine&) = delete;

    void registerConstructorKernels();
    void releaseArgs(CDCDAWTask* task);
    void signalDone(CDCDAWBufferSlot& slot);
    bool runNow(int32_t op, int32_t frames, double constant, const int32_t* ids, int count);
    void freeTask(CDCDAWTask* task);
    void logOnce(int which, const char* text);

    // Scheduler internals, called with the lock held.
    void dispatchTask(CDCDAWTask* task, int from, int32_t& wakeMask);
    void completeTask(CDCDAWTask* task, int thread, int32_t& wakeMask);
    void markAssigned(CDCDAWTask* task, int thread);
    bool mustWait(const CDCDAWTask* task) const;
    bool isReady(const CDCDAWTask* task) const;
    void unpark(CDCDAWTask* task);
    CDCDAWWaitNode* takeNode();
    void giveNode(CDCDAWWaitNode* node);
    void wakeWorkers(int32_t wakeMask);
    static void appendTo(CDCDAWTask*& head, CDCDAWTask*& tail, CDCDAWTask* task);

    // Fields, in this order.
    int32_t coreOps[kCoreOpCount];
    CDCDAWFilterKind filterKinds[kFilterKindCount];
    CDCDAWBufferSlot slots[kSlotCount];
    int32_t freeSlotHead;
    CDCDAWWaitNode waitNodes[kWaitNodeCount];
    CDCDAWWaitNode* freeNodes;
    CDCDAWOp ops[kOpCount];
    int32_t opCount;
    int32_t chains[kChainCount];
    CDCDAWTask tasks[kTaskCount];
    CDCDAWTask* freeTasks;
    CCriticalSection* lock;
    CDCDAWWorker* workers[kMaxWorkers];
    int32_t load[kMaxWorkers + 1];
    int32_t workerCount;
    CDCDAWTask* queueHead;
    CDCDAWTask* queueTail;
    CDCDAWWaitNode* deferredReleases;
    CDCDAWTask* deferredTasks;
    uint8_t draining;
    CDCDAWRdftSetup* rdftSetups[kRdftSetupCount];
    Stats stats;
    int32_t heldDemand;
    uint8_t logged[4];
};

}  // namespace zem
