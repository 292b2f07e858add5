// The engine's scheduler for W > 0 workers: hazard tracking per buffer slot,
// load balancing in load units, and the draining loop of the graph thread.
// The product starts no worker; the tests do.

#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CThread.h"

#include <windows.h>

#include <new>

namespace zem {

// One worker thread: runs the tasks assigned to it, completing each under
// the engine lock before it takes the next.
class CDCDAWWorker : public CThread {
public:
    CDCDAWWorker(CDCDAWEngine* owner, int threadIndex) : engine(owner), index(threadIndex) {}

    void wake() { SetEvent(getUpdateEvent()); }

    // Sleeps in waitUpdate, then drains its list until it finds it empty. A finished task is
    // completed in the same lock hold that takes the next one, so three queued tasks cost four
    // lock holds rather than six.
    CErrorList* execute() override
    {
        while (waitUpdate()) {
            CDCDAWTask* last = nullptr;
            for (;;) {
                int32_t wakeMask = 0;
                CDCDAWTask* task;
                {
                    CLock held(*engine->lock);
                    // Completion comes before the pop because it can dispatch a parked task to
                    // this same worker, which must then be found at the head.
                    if (last)
                        engine->completeTask(last, index, wakeMask);
                    task = head;
                    if (task) {
                        head = task->next;
                        if (!head)
                            tail = nullptr;
                        task->next = nullptr;
                    } else {
                        // Set in the lock hold that found the list empty, so a dispatcher either
                        // adds its task before this check or sees an idle worker and wakes it.
                        idle = 1;
                    }
                }
                engine->wakeWorkers(wakeMask);
                if (!task)
                    break;
                // Runs without the lock. The marks set by markAssigned keep conflicting tasks
                // parked until completeTask clears them.
                task->op->kernel(task);
                last = task;
            }
        }
        return nullptr;
    }

    CDCDAWEngine* engine;
    int index;
    // 1 while the worker has no work; written under the engine lock.
    volatile uint8_t idle = 1;
    CDCDAWTask* head = nullptr;
    CDCDAWTask* tail = nullptr;
};

CErrorList* CDCDAWEngine::startWorkers(int count)
{
    bool made = workerCount == 0 && count >= 1 && count <= kMaxWorkers && lock;
    for (int i = 0; made && i < count; ++i) {
        workers[i] = new (std::nothrow) CDCDAWWorker(this, i);
        made = workers[i] != nullptr;
    }
    if (!made) {
        // The workerCount test keeps a refused call from deleting workers that are already
        // running.
        for (int i = 0; workerCount == 0 && i < kMaxWorkers; ++i) {
            delete workers[i];
            workers[i] = nullptr;
        }
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CDCDAWEngine_startWorkers_Count Cannot start %1 workers.",
                         CString::fromInt(count));
    }
    // Set before the first thread runs: completeTask compares thread numbers with it, and
    // stopWorkers would return at once on 0 after a failed start.
    workerCount = count;
    for (int i = 0; i < count; ++i) {
        if (CErrorList* err = workers[i]->runThread(false)) {
            stopWorkers();
            return ZEM_ERROR(err, emptyString);
        }
    }
    return nullptr;
}

void CDCDAWEngine::stopWorkers()
{
    if (workerCount == 0)
        return;
    // Returns once the graph queue is empty and no worker is busy, so no task is left on the list
    // of a worker about to be deleted.
    runQueuedTasks();
    for (int i = 0; i < workerCount; ++i) {
        workers[i]->stop();
        delete workers[i];
        workers[i] = nullptr;
    }
    workerCount = 0;
    for (int32_t& l : load)
        l = 0;
}

void CDCDAWEngine::wakeWorkers(int32_t wakeMask)
{
    for (int i = 0; wakeMask && i < workerCount; ++i)
        if (wakeMask & (1 << i)) {
            workers[i]->wake();
            wakeMask &= ~(1 << i);
        }
}

void CDCDAWEngine::appendTo(CDCDAWTask*& head, CDCDAWTask*& tail, CDCDAWTask* task)
{
    task->next = nullptr;
    if (tail)
        tail->next = task;
    else
        head = task;
    tail = task;
}

CDCDAWWaitNode* CDCDAWEngine::takeNode()
{
    // Cannot run dry: each task record holds at most one node per argument.
    CDCDAWWaitNode* node = freeNodes;
    freeNodes = node->next;
    node->next = nullptr;
    return node;
}

// The free list has no lock of its own; the callers hold the engine lock.
void CDCDAWEngine::giveNode(CDCDAWWaitNode* node)
{
    node->task = nullptr;
    node->next = freeNodes;
    freeNodes = node;
}

// Tells whether a new task conflicts with running or parked ones. A writer waits for any use of
// the buffer, a reader only for writers. Parked writers count too: with one reader running and a
// writer parked, a new reader queues behind the writer, so it sees the data in submission order.
bool CDCDAWEngine::mustWait(const CDCDAWTask* task) const
{
    for (int i = 0; i < task->op->argc; ++i) {
        const CDCDAWBufferSlot& s = *task->slots[i];
        if (s.flags & kSlotWriting)
            return true;
        if (task->op->writeMask & (1 << i)) {
            if ((s.flags & kSlotReading) || s.waitHead)
                return true;
        } else {
            for (const CDCDAWWaitNode* n = s.waitHead; n; n = n->next)
                if (n->writes)
                    return true;
        }
    }
    return false;
}

// The same test for a task that is already parked, looking only at what stands ahead of it. A
// writer must have reached the front of the wait list; a reader may pass other parked readers but
// no writer.
bool CDCDAWEngine::isReady(const CDCDAWTask* task) const
{
    for (int i = 0; i < task->op->argc; ++i) {
        const CDCDAWBufferSlot& s = *task->slots[i];
        if (s.flags & kSlotWriting)
            return false;
        if (task->op->writeMask & (1 << i)) {
            if ((s.flags & kSlotReading) || !s.waitHead || s.waitHead->task != task)
                return false;
        } else {
            // The task's own nodes may stand anywhere before its first one.
            for (const CDCDAWWaitNode* n = s.waitHead; n && n->task != task; n = n->next)
                if (n->writes)
                    return false;
        }
    }
    return true;
}

void CDCDAWEngine::unpark(CDCDAWTask* task)
{
    for (int i = task->op->argc - 1; i >= 0; --i) {
        CDCDAWBufferSlot& s = *task->slots[i];
        CDCDAWWaitNode* previous = nullptr;
        for (CDCDAWWaitNode* n = s.waitHead; n; previous = n, n = n->next) {
            if (n->task != task)
                continue;
            // One node is removed per argument, so a buffer used by two arguments loses two. The
            // loop must stop after giveNode, which reuses the next pointer.
            if (previous)
                previous->next = n->next;
            else
                s.waitHead = n->next;
            if (s.waitTail == n)
                s.waitTail = previous;
            giveNode(n);
            break;
        }
    }
}

void CDCDAWEngine::markAssigned(CDCDAWTask* task, int thread)
{
    for (int i = 0; i < task->op->argc; ++i) {
        CDCDAWBufferSlot& s = *task->slots[i];
        s.flags = (s.flags & ~kSlotThreadMask) | thread;
        // Readers are counted from bit 8 up. Two readers on thread 1 give 1 + 16 + 2 x 256 = 529;
        // completeTask takes 256 off for each and clears the reading bit when the count is 0.
        if (task->op->writeMask & (1 << i))
            s.flags |= kSlotWriting;
        else
            s.flags = (s.flags | kSlotReading) + kSlotReaderStep;
    }
}

void CDCDAWEngine::submitTask(CDCDAWTask* task)
{
    for (int i = task->op->argc - 1; i >= 0; --i)
        task->slots[i] = &slots[task->ids[i] & 0xFFF];
    // With 5 units per sample and 200 fixed, 256 frames cost 256 x 5 + 200 = 1480 units.
    task->cost = task->frames * task->op->perSampleCost + task->op->fixedCost;
    int32_t wakeMask = 0;
    {
        CLock held(*lock);
        load[workerCount] += kLoadSubmit;
        if (!mustWait(task)) {
            dispatchTask(task, workerCount, wakeMask);
        } else {
            load[workerCount] += kLoadPark;
            // A node goes on every argument's buffer, including those that are free now, so that
            // later tasks on any of them line up behind this one.
            for (int i = 0; i < task->op->argc; ++i) {
                CDCDAWWaitNode* node = takeNode();
                node->task = task;
                node->writes = (task->op->writeMask >> i) & 1;
                CDCDAWBufferSlot& s = *task->slots[i];
                if (s.waitTail)
                    s.waitTail->next = node;
                else
                    s.waitHead = node;
                s.waitTail = node;
            }
        }
    }
    // Called after the lock is released, so a woken worker does not run straight into it.
    wakeWorkers(wakeMask);
}

// Picks a thread for a task that has no conflicts left; the caller holds the lock. `from` is the
// thread doing the dispatch and pays for that work and any wake-up, while the chosen thread is
// charged the task's cost.
void CDCDAWEngine::dispatchTask(CDCDAWTask* task, int from, int32_t& wakeMask)
{
    load[from] += kLoadDispatch;
    const int w = workerCount;
    const int32_t cost = task->cost;
    // A worker may be given work without a wake-up only while it is awake;
    // the graph thread only while it drains its queue.
    auto eligible = [&](int i) { return i == w ? draining != 0 : workers[i]->idle == 0; };
    const int last = draining ? w : w - 1;
    int32_t max = load[0], min = load[0], bestLoad = load[0];
    int minIndex = 0;
    int best = eligible(0) ? 0 : -1;
    for (int i = 0; i <= last; ++i) {
        const int32_t l = load[i];
        if (l > max)
            max = l;
        // A later thread replaces the candidate only if it would still be less loaded after taking
        // the task and a wake-up, so near ties stay put.
        if (l + cost + kLoadWake < min) {
            min = l;
            minIndex = i;
        }
        if (eligible(i) && (best < 0 || l + cost + kLoadWake < bestLoad)) {
            best = i;
            bestLoad = l;
        }
    }
    // Leaves the awake threads only when none exists or the gain pays for a wake-up. If cost plus
    // wake-up is 1000, loads of 5000 (awake) and 1000 (idle) wake the second worker; loads of 1500
    // and 1000 keep the task on the first.
    bool byMin = best < 0 || (max > min + cost + kLoadWake && cost + kLoadWake < bestLoad - min);
    const int chosen = byMin ? minIndex : best;
    load[chosen] += cost;
    markAssigned(task, chosen);
    if (chosen == w) {
        appendTo(queueHead, queueTail, task);
        return;
    }
    CDCDAWWorker* worker = workers[chosen];
    appendTo(worker->head, worker->tail, task);
    if (byMin && worker->idle) {
        // Cleared here, not by the worker, so that further dispatches send no second wake-up and
        // runQueuedTasks already counts the worker as busy.
        worker->idle = 0;
        wakeMask |= 1 << chosen;
        load[from] += kLoadWake;
    }
}

// Puts a task on a given thread without balancing; workerCount means the graph thread, whose queue
// runs in runQueuedTasks. mustWait is not asked, so order against other tasks on the same buffers
// is up to the caller. Without workers, or with a thread out of range, the task goes to runTask at
// once.
void CDCDAWEngine::queueTaskOn(CDCDAWTask* task, int thread)
{
    if (workerCount == 0 || thread < 0 || thread > workerCount) {
        runTask(task);
        return;
    }
    for (int i = task->op->argc - 1; i >= 0; --i)
        task->slots[i] = &slots[task->ids[i] & 0xFFF];
    task->cost = task->frames * task->op->perSampleCost + task->op->fixedCost;
    int32_t wakeMask = 0;
    {
        CLock held(*lock);
        load[thread] += task->cost + kLoadQueueOn;
        markAssigned(task, thread);
        if (thread == workerCount) {
            appendTo(queueHead, queueTail, task);
        } else {
            CDCDAWWorker* worker = workers[thread];
            appendTo(worker->head, worker->tail, task);
            if (worker->idle) {
                worker->idle = 0;
                wakeMask |= 1 << thread;
            }
        }
    }
    wakeWorkers(wakeMask);
}

// Clears the task's marks, raises signals, gives up its buffer references and dispatches parked
// tasks that became ready. Runs under the lock. A worker only lists releases and task records; the
// graph thread carries them out in runQueuedTasks.
void CDCDAWEngine::completeTask(CDCDAWTask* task, int thread, int32_t& wakeMask)
{
    load[thread] += kLoadComplete;
    const bool onGraphThread = thread == workerCount;
    const int argc = task->op->argc;
    for (int i = 0; i < argc; ++i) {
        CDCDAWBufferSlot& s = *task->slots[i];
        if (task->op->writeMask & (1 << i)) {
            s.flags &= ~kSlotWriting;
        } else {
            s.flags -= kSlotReaderStep;
            if ((s.flags >> 8) == 0)
                s.flags &= ~kSlotReading;
        }
        if (s.flags & kSlotSignal) {
            if (s.signalA)
                *s.signalA = 1;
            if (s.signalB)
                *s.signalB = 1;
            s.flags &= ~kSlotSignal;
        }
        if (onGraphThread) {
            // Read before the release, because a freed slot reuses refCount as its free-list link.
            // The -1 makes the second loop skip the argument.
            const bool last = s.refCount == 1;
            releaseBuffer(task->ids[i]);
            if (last)
                task->ids[i] = -1;
        } else {
            CDCDAWWaitNode* node = takeNode();
            node->slot = task->ids[i] & 0xFFF;
            node->next = deferredReleases;
            deferredReleases = node;
        }
    }
    // A separate loop, since a parked task may need several of these buffers and isReady fails
    // while one is still marked.
    for (int i = 0; i < argc; ++i) {
        if (task->ids[i] == -1)
            continue;
        CDCDAWBufferSlot& s = *task->slots[i];
        CDCDAWWaitNode* n = s.waitHead;
        while (n) {
            CDCDAWTask* parked = n->task;
            if (!isReady(parked)) {
                n = n->next;
                continue;
            }
            load[thread] += kLoadReady;
            unpark(parked);
            dispatchTask(parked, thread, wakeMask);
            // Starts again from the front because the node was recycled and the dispatch changed
            // the marks. With readers R1, R2, writer W and reader R3 parked, R1 and R2 go out,
            // while W and R3 stay.
            n = s.waitHead;
        }
    }
    task->argMask = 0;
    if (onGraphThread) {
        freeTask(task);
    } else {
        task->next = deferredTasks;
        deferredTasks = task;
    }
}

// Runs the graph thread's share and returns when the workers have finished too. As in a worker,
// the task just run is completed in the next lock hold.
void CDCDAWEngine::runQueuedTasks()
{
    if (workerCount == 0)
        return;
    CDCDAWTask* ran = nullptr;
    CDCDAWWaitNode* handled = nullptr;
    for (;;) {
        int32_t wakeMask = 0;
        CDCDAWTask* popped;
        CDCDAWTask* records;
        bool busy = false;
        {
            CLock held(*lock);
            draining = 1;
            while (handled) {
                CDCDAWWaitNode* next = handled->next;
                giveNode(handled);
                handled = next;
            }
            if (ran)
                completeTask(ran, workerCount, wakeMask);
            // Sampled after the completion, which may have given a worker new work. With no worker
            // busy and the queue empty, nothing is left running that could release a parked task.
            for (int i = 0; i < workerCount; ++i)
                busy = busy || workers[i]->idle == 0;
            popped = queueHead;
            if (popped) {
                queueHead = popped->next;
                if (!queueHead)
                    queueTail = nullptr;
                popped->next = nullptr;
            }
            records = deferredTasks;
            deferredTasks = nullptr;
            handled = deferredReleases;
            deferredReleases = nullptr;
        }
        wakeWorkers(wakeMask);
        while (records) {
            CDCDAWTask* next = records->next;
            freeTask(records);
            records = next;
        }
        // The nodes return to the pool in the next lock hold, since this walk still reads them.
        for (CDCDAWWaitNode* n = handled; n; n = n->next)
            releaseBuffer(n->slot);
        ran = popped;
        if (popped) {
            popped->op->kernel(popped);
        } else if (busy) {
            Sleep(0);
        } else {
            break;
        }
    }
    CLock held(*lock);
    while (handled) {
        CDCDAWWaitNode* next = handled->next;
        giveNode(handled);
        handled = next;
    }
    // The loads only compare threads within one drain, so they start from 0 again.
    for (int i = 0; i <= workerCount; ++i)
        load[i] = 0;
    draining = 0;
}

}  // namespace zem
