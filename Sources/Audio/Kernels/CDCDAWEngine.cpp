/*
 * Runs DSP kernels over a fixed pool of reference-counted buffers. A caller acquires buffers and
 * passes their ids to run with a kernel's table index; run calls the kernel at once from a stack
 * record or else builds a pooled task, whose arguments hold references until it has run. Free
 * slots and task records sit on lists threaded through the pools themselves, so taking one needs
 * no search. Failures reach the caller as -1, null or false.
 */
#include "Audio/Kernels/CDCDAWEngine.h"

#include "Audio/Kernels/CDCDAWRdftSetup.h"
#include "Audio/Kernels/CoreKernels.h"
#include "Audio/Kernels/FilterKernels.h"
#include "Core/CLock.h"
#include "Core/Log.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zem {

namespace {

enum LogOnce { kLogSlots, kLogStorage, kLogTasks, kLogSkipped };

}  // namespace

CDCDAWEngine* CDCDAWEngine::create()
{
    // The engine is large (its pools are inline): it comes from the C heap.
    void* block = std::malloc(sizeof(CDCDAWEngine));
    if (!block)
        return nullptr;
    // Built in place in the malloc block, so only destroy may end its life: a plain delete would
    // pair with the wrong allocator.
    return new (block) CDCDAWEngine();
}

void CDCDAWEngine::destroy(CDCDAWEngine* engine)
{
    if (!engine)
        return;
    engine->~CDCDAWEngine();
    std::free(engine);
}

CDCDAWEngine::CDCDAWEngine()
{
    // Only the scheduler takes it; without it no worker can start.
    lock = new (std::nothrow) CCriticalSection(LockRank::Kernel, "DSP engine");
    for (CDCDAWWorker*& w : workers)
        w = nullptr;
    for (int32_t& l : load)
        l = 0;
    workerCount = 0;
    queueHead = queueTail = nullptr;
    deferredReleases = nullptr;
    deferredTasks = nullptr;
    draining = 0;
    std::memset(&stats, 0, sizeof(stats));
    heldDemand = 0;
    std::memset(logged, 0, sizeof(logged));

    for (int i = 0; i < kSlotCount; ++i) {
        CDCDAWBufferSlot& s = slots[i];
        s.data = nullptr;
        s.capacity = 0;
        // While a slot is free, refCount holds the index of the next free slot instead of a count:
        // slot 0 links to 1, and slot 2047 ends the list with -1.
        s.refCount = i + 1 < kSlotCount ? i + 1 : -1;
        s.flags = kSlotThreadMask;
        s.waitHead = s.waitTail = nullptr;
        s.signalA = s.signalB = nullptr;
    }
    freeSlotHead = 0;

    for (int i = 0; i < kWaitNodeCount; ++i) {
        waitNodes[i].task = nullptr;
        waitNodes[i].next = i + 1 < kWaitNodeCount ? &waitNodes[i + 1] : nullptr;
        waitNodes[i].writes = 0;
    }
    freeNodes = &waitNodes[0];

    // -1 marks an empty chain; 0 would be a link to the first kernel.
    for (int32_t& c : chains)
        c = -1;
    opCount = 0;

    for (int i = 0; i < kTaskCount; ++i) {
        std::memset(&tasks[i], 0, sizeof(CDCDAWTask));
        tasks[i].next = i + 1 < kTaskCount ? &tasks[i + 1] : nullptr;
    }
    freeTasks = &tasks[0];

    for (CDCDAWRdftSetup*& s : rdftSetups)
        s = nullptr;

    // Comes last: registerOp needs the chains emptied and opCount at 0.
    registerConstructorKernels();
}

CDCDAWEngine::~CDCDAWEngine()
{
    // Comes first, so that no worker is still running a kernel on the storage, or taking the lock,
    // freed below.
    stopWorkers();
    // The setups release their tables into the slots freed just after.
    for (CDCDAWRdftSetup*& s : rdftSetups) {
        delete s;
        s = nullptr;
    }
    for (CDCDAWBufferSlot& s : slots) {
        std::free(s.data);
        s.data = nullptr;
    }
    delete lock;
}

void CDCDAWEngine::registerConstructorKernels()
{
    // coreOp() indexes coreOps by enum value, so the table's rows must follow the order of
    // CDCDAWCoreOp.
    for (int i = 0; i < kCoreOpCount; ++i)
        coreOps[i] = registerOp(kCoreOpTable[i]);
    for (const CDCDAWOpDesc& row : kFilterOpTable)
        registerOp(row);
    char name[80];
    auto lookup = [&](const char* op) {
        if (!op)
            return int32_t(-1);
        std::strcpy(name, kDCDAWPrefix);
        std::strcat(name, op);
        return findOp(name);
    };
    for (int k = 0; k < kFilterKindCount; ++k) {
        const CDCDAWFilterKindDesc& d = kFilterKindTable[k];
        filterKinds[k] = {lookup(d.init), lookup(d.update), lookup(d.process), lookup(d.gainProcess),
                          d.stateBytes};
    }
}

void CDCDAWEngine::logOnce(int which, const char* text)
{
    if (logged[which])
        return;
    logged[which] = 1;
    logLineText(text);
}

// ---- Buffers ------------------------------------------------------------------

int32_t CDCDAWEngine::acquireBuffer(int32_t bytes)
{
    // The head is the slot released last. It is the only one looked at, even if a later slot
    // already has enough storage.
    const int32_t index = freeSlotHead;
    if (index < 0) {
        ++stats.failedAcquires;
        logOnce(kLogSlots, "DSP engine: all 2048 buffers are in use; the output is silenced");
        return -1;
    }
    CDCDAWBufferSlot& s = slots[index];
    if (s.capacity < bytes) {
        void* grown = std::realloc(s.data, size_t(bytes));
        // A failed realloc leaves the old storage intact, and the slot is still on the free list
        // because the head has not moved yet.
        if (!grown) {
            ++stats.failedAcquires;
            logOnce(kLogStorage, "DSP engine: buffer storage cannot grow; the output is silenced");
            return -1;
        }
        s.data = static_cast<uint8_t*>(grown);
        s.capacity = bytes;
    }
    // Unlinks the slot: its link must be read before the count overwrites it.
    freeSlotHead = s.refCount;
    s.refCount = 1;
    s.waitHead = s.waitTail = nullptr;
    if (++stats.slotsInUse > stats.slotHighWater)
        stats.slotHighWater = stats.slotsInUse;
    return index;
}

void CDCDAWEngine::reserveBuffers(int32_t count, int32_t bytes)
{
    // Walks the free list without unlinking, from the slot acquireBuffer would hand out next. A
    // failed growth ends the walk; slots already grown keep their storage.
    int32_t index = freeSlotHead;
    for (int32_t n = 0; n < count && index >= 0; ++n) {
        CDCDAWBufferSlot& s = slots[index];
        if (s.capacity < bytes) {
            void* grown = std::realloc(s.data, size_t(bytes));
            if (!grown)
                return;
            s.data = static_cast<uint8_t*>(grown);
            s.capacity = bytes;
            // Written once, so that its pages are in the process's set now.
            std::memset(s.data, 0, size_t(bytes));
        }
        index = s.refCount;
    }
}

// ---- Tasks ----------------------------------------------------------------------

CDCDAWTask* CDCDAWEngine::newTask(int32_t opIndex, int32_t frames)
{
    if (opIndex < 0 || opIndex >= opCount) {
        ++stats.failedTasks;
        logOnce(kLogSkipped, "DSP engine: a task of an unregistered kernel was skipped");
        return nullptr;
    }
    CDCDAWTask* t = freeTasks;
    if (!t) {
        ++stats.failedTasks;
        logOnce(kLogTasks, "DSP engine: all 512 task records are in use; a task was skipped");
        return nullptr;
    }
    freeTasks = t->next;
    t->next = nullptr;
    t->op = &ops[opIndex];
    t->frames = frames;
    t->constant = 0.0;
    t->argMask = 0;
    if (++stats.tasksInUse > stats.taskHighWater)
        stats.taskHighWater = stats.tasksInUse;
    return t;
}

void CDCDAWEngine::setTaskArg(CDCDAWTask* task, int i, int32_t id)
{
    if (!task || i < 0 || i >= kDCDAWMaxArgs)
        return;
    const int32_t bit = 1 << i;
    if (task->argMask & bit)
        releaseBuffer(task->ids[i]);
    task->ids[i] = id;
    if (id == -1) {
        task->argMask &= ~bit;
        task->data[i] = nullptr;
        return;
    }
    addBufferRef(id);
    task->argMask |= bit;
    task->data[i] = bufferData(id);
}

// Raises the flags registered on this slot, then drops kSlotSignal so that later tasks on the slot
// raise nothing until it is set again.
void CDCDAWEngine::signalDone(CDCDAWBufferSlot& s)
{
    if (s.flags & kSlotSignal) {
        if (s.signalA)
            *s.signalA = 1;
        if (s.signalB)
            *s.signalB = 1;
        s.flags &= ~kSlotSignal;
    }
}

// Goes from last to first because releaseBuffer pushes onto the head of the free list: if slots 3
// and 7 are arguments 0 and 1 and both fall free, the next acquire gets 3, then 7.
void CDCDAWEngine::releaseArgs(CDCDAWTask* task)
{
    for (int i = kDCDAWMaxArgs - 1; i >= 0; --i) {
        if (!(task->argMask & (1 << i)))
            continue;
        const int32_t id = task->ids[i];
        signalDone(slots[id & 0xFFF]);
        releaseBuffer(id);
    }
    task->argMask = 0;
}

void CDCDAWEngine::freeTask(CDCDAWTask* task)
{
    task->next = freeTasks;
    freeTasks = task;
    --stats.tasksInUse;
}

bool CDCDAWEngine::runTask(CDCDAWTask* task)
{
    if (!task)
        return false;
    // One bit per argument the kernel takes: argc 3 gives 7. A mask of 5 then lacks argument 1 and
    // the task is skipped, while 15 carries a spare argument 3 that is released below.
    const int32_t needed = (1 << task->op->argc) - 1;
    if ((task->argMask & needed) != needed) {
        // An argument without a buffer: the kernel would write through null.
        ++stats.skippedTasks;
        logOnce(kLogSkipped, "DSP engine: a task without all its buffers was skipped");
        for (int i = kDCDAWMaxArgs - 1; i >= 0; --i)
            if (task->argMask & (1 << i))
                releaseBuffer(task->ids[i]);
        task->argMask = 0;
        freeTask(task);
        return false;
    }
    if (task->argMask != needed) {
        // Arguments the kernel does not take hold nothing while it runs.
        for (int i = task->op->argc; i < kDCDAWMaxArgs; ++i)
            if (task->argMask & (1 << i))
                releaseBuffer(task->ids[i]);
        task->argMask = needed;
    }
    if (workerCount > 0) {
        // The record and its references now belong to the scheduler; the kernel may not have run
        // yet when this returns true.
        submitTask(task);
        return true;
    }
    task->op->kernel(task);
    releaseArgs(task);
    freeTask(task);
    return true;
}

bool CDCDAWEngine::run(int32_t op, int32_t frames, double constant, const int32_t* ids, int count)
{
    // Only without workers, since a worker could reach a stack record after runNow had returned.
    // When runNow refuses, it has run nothing, so the pooled path can start afresh.
    if (workerCount == 0 && runNow(op, frames, constant, ids, count))
        return true;
    CDCDAWTask* t = newTask(op, frames);
    if (!t)
        return false;
    t->constant = constant;
    for (int i = 0; i < count; ++i)
        setTaskArg(t, i, ids[i]);
    return runTask(t);
}

// Without workers a task runs at once and holds nothing afterwards, so its
// record lives on the stack and its buffers need no reference of their own:
// the kernel, the pool's count and high-water mark and the slots' done
// signals (last argument first) are as for a pooled task. Anything unusual
// (an unknown kernel, a missing buffer, an empty pool) is left to the pooled
// path, which skips and logs it.
bool CDCDAWEngine::runNow(int32_t op, int32_t frames, double constant, const int32_t* ids, int count)
{
    if (op < 0 || op >= opCount || !freeTasks)
        return false;
    const CDCDAWOp& desc = ops[op];
    if (count < desc.argc)
        return false;
    CDCDAWTask t;
    for (int i = 0; i < desc.argc; ++i) {
        if (ids[i] == -1)
            return false;
        t.ids[i] = ids[i];
        t.data[i] = bufferData(ids[i]);
    }
    t.op = &desc;
    t.frames = frames;
    t.constant = constant;
    t.argMask = (1 << desc.argc) - 1;
    t.next = nullptr;
    if (++stats.tasksInUse > stats.taskHighWater)
        stats.taskHighWater = stats.tasksInUse;
    desc.kernel(&t);
    // Only signals: no reference was taken, so the caller's own must keep each buffer alive
    // through the kernel.
    for (int i = desc.argc - 1; i >= 0; --i)
        signalDone(slots[ids[i] & 0xFFF]);
    --stats.tasksInUse;
    return true;
}

// ---- Kernel table -------------------------------------------------------------

uint32_t CDCDAWEngine::hashIdentifier(const char* identifier)
{
    // The signed cast makes bytes above 127 hash alike whether or not the platform's char is
    // signed. For the identifier "a" the result is 5555 x 33 + 97 = 183412, whose low 10 bits pick
    // chain 116.
    uint32_t h = 5555;
    for (const char* p = identifier; *p; ++p)
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(*p)));
    return h;
}

int32_t CDCDAWEngine::registerOp(const char* identifier, CDCDAWKernel kernel, int32_t argc, int32_t writeMask,
                                 int32_t fixedCost, int32_t perSampleCost)
{
    if (opCount >= kOpCount || argc > kDCDAWMaxArgs || argc < 0 || !identifier)
        return -1;
    // Fills the next row as a candidate. It counts only once opCount moves at the end, so a
    // refusal or a duplicate leaves the row to be overwritten.
    CDCDAWOp& entry = ops[opCount];
    std::strncpy(entry.identifier, identifier, 64);
    entry.identifier[64] = 0;
    const uint32_t chain = hashIdentifier(entry.identifier) & (kChainCount - 1);
    for (int32_t i = chains[chain]; i != -1; i = ops[i].chainNext) {
        const CDCDAWOp& other = ops[i];
        if (std::strcmp(other.identifier, entry.identifier) != 0)
            continue;
        // The same kernel again yields its first index, and the first costs stay. Each FFT setup
        // relies on this when it registers the same five kernels.
        if (other.kernel == kernel && other.argc == argc && other.writeMask == writeMask)
            return i;
        return -1;
    }
    entry.kernel = kernel;
    entry.argc = argc;
    entry.writeMask = writeMask;
    entry.fixedCost = fixedCost;
    entry.perSampleCost = perSampleCost;
    entry.chainNext = chains[chain];
    chains[chain] = opCount;
    return opCount++;
}

int32_t CDCDAWEngine::registerOp(const CDCDAWOpDesc& desc)
{
    char name[80];
    std::strcpy(name, kDCDAWPrefix);
    std::strncat(name, desc.name, sizeof(name) - std::strlen(name) - 1);
    return registerOp(name, desc.kernel, desc.argc, desc.writeMask, desc.fixedCost, desc.perSampleCost);
}

int32_t CDCDAWEngine::findOp(const char* identifier) const
{
    if (!identifier)
        return -1;
    const uint32_t chain = hashIdentifier(identifier) & (kChainCount - 1);
    for (int32_t i = chains[chain]; i != -1; i = ops[i].chainNext)
        if (std::strcmp(ops[i].identifier, identifier) == 0)
            return i;
    return -1;
}

// ---- FFT setups -----------------------------------------------------------------

CDCDAWRdftSetup* CDCDAWEngine::getRdftSetup(int k)
{
    // Size 2^k sits at entry k - 1: k = 10 gives entry 9, for 1024 points. A failed allocation
    // leaves the entry null, so a later request tries again.
    if (k < 1 || k > kRdftSetupCount)
        return nullptr;
    CDCDAWRdftSetup*& s = rdftSetups[k - 1];
    if (!s)
        s = new (std::nothrow) CDCDAWRdftSetup(this, k);
    return s;
}

}  // namespace zem
