/*
 * Joins audio processes into a graph and feeds them parameter changes. A leaf process gives each
 * destination a feed with its own block queue and pushes buffers into it; a composite keeps a
 * record of its links and has its output sources make them, or passes port 0 through while it has
 * none. Parameter slots are found by key address, and queued change events update their storage up
 * to a time horizon. Call setUp first, because ports and feeds take the engine and start time from
 * it. Signals are taken from a pooled free list and queued in posting order.
 */
#include "Audio/Graph/CAudioProcessBase.h"

#include "Audio/Graph/CAudioInputDelay.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Core/CMath.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/Log.h"

#include <cmath>

namespace zem {

void* CAudioProcessBase::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessBase::operator delete(void* p) { memFree(p); }

CAudioProcessBase::CAudioProcessBase()
{
    for (CAudioBlockNode& record : outputs)
        record = CAudioBlockNode{-1, 0, 0, -1, 0, nullptr};
    delayRecords.append(nullptr);
}

void* CAudioProcessParamSlot::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessParamSlot::operator delete(void* p) { memFree(p); }

CAudioProcessBase::~CAudioProcessBase()
{
    // The head moves on to the next binding before the release, so a binding is not read again
    // once releaseBinding has had it.
    while (CAudioParamBinding* binding = bindings) {
        bindings = binding->nextOfProcess;
        binding->param->releaseBinding(binding);
    }
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    for (int i = namedRefs.getCount() - 1; i >= 0; --i) {
        // The remap is released while the reference object still exists, since releaseRemap takes
        // it by reference; the delete must stay after it.
        if (collector)
            collector->releaseRemap(*namedRefs[i]);
        delete namedRefs[i];
    }
    for (int i = keyBlockCount - 1; i >= 0; --i)
        memFree(keyBlocks[i]);
    for (int i = signalBlockCount - 1; i >= 0; --i)
        memFree(signalBlocks[i]);
    for (int i = ports.getCount() - 1; i >= 0; --i)
        delete ports[i];
}

CErrorList* CAudioProcessBase::init() { return nullptr; }
void CAudioProcessBase::prepare() {}
void CAudioProcessBase::process() {}
void CAudioProcessBase::memberCreated() {}
void CAudioProcessBase::registerOps() {}
void CAudioProcessBase::resolveOps() {}

bool CAudioProcessBase::readsDelayedPort(int) const { return true; }

// Engine and time must be in place before any addInput or connect: addInput copies the engine into
// the feed's view and measures the feed's start against time.
void CAudioProcessBase::setUp(CDCDAWEngine* e, double startTime, int32_t group, int32_t element)
{
    engine = e;
    time = startTime;
    groupIndex = group;
    elementIndex = element;
    sampleRate = 44100.0;
    samplePeriod = 1.0 / 44100.0;
    mainPort = findOrCreatePort(0);
    fixedSchedule = 0;
}

// Searches by the port's own index, not by its position in ports; with ports 0 and 5, index 5 is
// found at position 1. Returns null when there is none.
CAudioProcessPort* CAudioProcessBase::findPort(int32_t index) const
{
    for (CAudioProcessPort* port : ports)
        if (port->index == index)
            return port;
    return nullptr;
}

CAudioProcessPort* CAudioProcessBase::findOrCreatePort(int32_t index)
{
    if (CAudioProcessPort* port = findPort(index))
        return port;
    CAudioProcessPort* port = new CAudioProcessPort(index);
    ports.append(port);
    fixedSchedule = 0;
    return port;
}

// Here i is a position in ports, not a port index, and later ports move down by one. mainPort is
// cleared first so that it cannot point at the deleted port.
void CAudioProcessBase::removePort(int i)
{
    if (ports[i] == mainPort)
        mainPort = nullptr;
    delete ports[i];
    ports.removeAt(i);
}

// Returns the address of the view inside a separately allocated feed, so it stays valid while the
// feeds array grows. Callers keep it as the identity of the feed, which deactivateFeed later
// compares. With time 2.0 and startTime 2.5 the offset is 0.5; a start before time gives a
// negative offset and is counted in lateFeedCount as well.
CAudioFeedView* CAudioProcessBase::addInput(int32_t portIndex, int32_t sourcePort, double startTime)
{
    if (std::fabs(startTime - time) >= kDoubleEpsilon)
        ++lateFeedCount;
    CAudioProcessPort* port = findOrCreatePort(portIndex);
    port->active = 1;
    CAudioProcessFeed* feed = new CAudioProcessFeed;
    feed->startOffset = startTime - time;
    feed->sourcePort = sourcePort;
    feed->view.engine = engine;
    feed->view.portChangeCounter = &port->changeCounter;
    feed->view.appendQueue(44100.0);
    port->feeds.append(feed);
    fixedSchedule = 0;
    return &feed->view;
}

// Returns -1 when the link table is full, the link index for a leaf, and 0 for a composite
// whatever the position of its link. A composite's own record keeps a null view, because the real
// feeds belong to its sources or its pass-through.
int32_t CAudioProcessBase::connect(CAudioProcessBase* destination, int32_t destinationPort, int32_t sourcePort)
{
    if (linkCount >= kMaxLinks) {
        logFormatted(fullName ? *fullName : emptyString, "audio process: link %d refused (%d links)",
                     int(linkCount), int(kMaxLinks));
        return -1;
    }
    links.append(CAudioProcessLink{destination, destinationPort, sourcePort, nullptr});
    linkCount = links.getCount();
    lastLinkIndex = linkCount - 1;
    if (!isLeaf) {
        if (outputSources.getCount() == 0)
            addPassThrough(0, destination, destinationPort);
        else
            for (CAudioProcessBase* source : outputSources)
                source->connect(destination, destinationPort, sourcePort);
        return 0;
    }
    CAudioFeedView* view = destination->addInput(destinationPort, sourcePort, time);
    links[lastLinkIndex].view = view;
    // The queue gets its channels from the outputs as they are now, so outputCount and the output
    // records should be set before connecting; setOutput changes only the record, not queues
    // already made.
    CAudioBlockQueue* queue = view->appendQueue(outputRate);
    for (int i = 0; i < outputCount; ++i)
        queue->addChannel(outputs[i].channelId, outputs[i].group, outputs[i].latency);
    linkQueues[lastLinkIndex] = queue;
    return lastLinkIndex;
}

// Only clears the active flag; the feed and its queues stay with the destination port. The feed is
// matched by the address of its view, so a null view matches nothing.
void CAudioProcessBase::deactivateFeed(CAudioProcessBase* destination, int32_t port, CAudioFeedView* view)
{
    CAudioProcessPort* p = destination->findOrCreatePort(port);
    for (CAudioProcessFeed* feed : p->feeds)
        if (&feed->view == view)
            feed->active = 0;
}

// Takes the same three branches as connect, so it needs outputSources as it stood for the link. It
// must run before removeLinkAt: unlink passes a reference into links, which the removal would
// shift to another entry.
void CAudioProcessBase::undoLink(const CAudioProcessLink& link)
{
    if (isLeaf)
        deactivateFeed(link.destination, link.destinationPort, link.view);
    else if (outputSources.getCount() == 0)
        removePassThrough(0, link.destination, link.destinationPort);
    else
        for (CAudioProcessBase* source : outputSources)
            source->disconnect(link.destination, link.destinationPort, link.sourcePort);
}

void CAudioProcessBase::removeLinkAt(int i)
{
    links.removeAt(i);
    linkCount = links.getCount();
    lastLinkIndex = linkCount - 1;
    // linkQueues moves in step with links, because publishOutput pairs them by index. Removing
    // link 1 of three brings queue 2 down to position 1, and the freed last place becomes null.
    for (int k = i; k < kMaxLinks - 1; ++k)
        linkQueues[k] = linkQueues[k + 1];
    linkQueues[kMaxLinks - 1] = nullptr;
}

// Removes the first match only, so a link made twice needs two calls. No match changes nothing.
void CAudioProcessBase::disconnect(CAudioProcessBase* destination, int32_t destinationPort, int32_t sourcePort)
{
    for (int i = 0; i < links.getCount(); ++i) {
        const CAudioProcessLink link = links[i];
        if (link.destination == destination && link.destinationPort == destinationPort &&
            link.sourcePort == sourcePort) {
            undoLink(link);
            removeLinkAt(i);
            return;
        }
    }
}

void CAudioProcessBase::fillPassThroughQueue(CAudioProcessPort* port, CAudioPassThrough& record)
{
    record.queue = record.view->appendQueue(sampleRate);
    for (int k = 0; k < port->slotCount; ++k) {
        const CAudioBlockNode& slot = port->channelSlots[k];
        record.queue->addChannel(slot.channelId, slot.group, slot.latency);
    }
}

// Returns false when the port has no room for another record. While changeCount is non-zero the
// record is kept with a null queue and the forward list is left alone.
bool CAudioProcessBase::addPassThrough(int32_t portIndex, CAudioProcessBase* destination, int32_t destinationPort)
{
    CAudioProcessPort* port = findOrCreatePort(portIndex);
    if (port->passThroughCount >= kMaxPassThroughs) {
        logFormatted(fullName ? *fullName : emptyString, "audio process: pass-through on port %d refused",
                     int(portIndex));
        return false;
    }
    port->active = 1;
    CAudioPassThrough& record = port->passThroughs[port->passThroughCount++];
    record = CAudioPassThrough{destination, destinationPort, nullptr, nullptr};
    record.view = destination->addInput(destinationPort, 0, time);
    if (changeCount == 0) {
        // The queue must be filled before rebuildForwards, which copies the queue pointer into its
        // entries.
        fillPassThroughQueue(port, record);
        if (fixedSchedule)
            rebuildForwards();
    }
    return true;
}

void CAudioProcessBase::removePassThrough(int32_t portIndex, CAudioProcessBase* destination, int32_t destinationPort)
{
    CAudioProcessPort* port = findPort(portIndex);
    if (!port)
        return;
    for (int i = 0; i < port->passThroughCount; ++i) {
        CAudioPassThrough& record = port->passThroughs[i];
        if (record.destination != destination || record.destinationPort != destinationPort)
            continue;
        deactivateFeed(destination, destinationPort, record.view);
        // Closes the gap and keeps the order: with three records, removing the first moves the
        // second and third down one place. The forward list copied the old queues, so it is
        // rebuilt when in use.
        for (int k = i; k < port->passThroughCount - 1; ++k)
            port->passThroughs[k] = port->passThroughs[k + 1];
        --port->passThroughCount;
        if (changeCount == 0 && fixedSchedule)
            rebuildForwards();
        return;
    }
}

void CAudioProcessBase::addOutputSource(CAudioProcessBase* child)
{
    outputSources.append(child);
    // Until the first source arrives the composite's links are served by pass-throughs from port
    // 0. That source replaces them, so each one is removed before the child connects; later
    // sources just add their own links.
    const bool only = outputSources.getCount() == 1;
    for (int i = 0; i < links.getCount(); ++i) {
        const CAudioProcessLink link = links[i];
        if (only)
            removePassThrough(0, link.destination, link.destinationPort);
        child->connect(link.destination, link.destinationPort, link.sourcePort);
    }
}

void CAudioProcessBase::removeOutputSource(CAudioProcessBase* child)
{
    int at = -1;
    for (int i = 0; i < outputSources.getCount(); ++i)
        if (outputSources[i] == child)
            at = i;
    if (at < 0)
        return;
    // For each link of the composite one equal link of the child is undone, the reverse of
    // addOutputSource. The break leaves further equal links of the child in place for the
    // composite's other links.
    for (const CAudioProcessLink& link : links) {
        for (int k = 0; k < child->links.getCount(); ++k) {
            const CAudioProcessLink own = child->links[k];
            if (own.destination == link.destination && own.destinationPort == link.destinationPort &&
                own.sourcePort == link.sourcePort) {
                child->undoLink(own);
                child->removeLinkAt(k);
                break;
            }
        }
    }
    outputSources.removeAt(at);
    // With the last source gone, the composite's links fall back to pass-throughs, so their
    // destinations keep an input from this process.
    if (outputSources.getCount() == 0)
        for (const CAudioProcessLink& link : links)
            addPassThrough(0, link.destination, link.destinationPort);
}

void CAudioProcessBase::unlink()
{
    // outputSources may be cleared only after this loop, since undoLink reaches a composite's real
    // links through it.
    while (links.getCount() > 0) {
        undoLink(links[0]);
        removeLinkAt(0);
    }
    outputSources.setCount(0);
    // Undoing the links removes pass-throughs of port 0 at most; this sweep also ends those added
    // on other ports.
    for (CAudioProcessPort* port : ports) {
        for (int i = 0; i < port->passThroughCount; ++i) {
            const CAudioPassThrough& record = port->passThroughs[i];
            deactivateFeed(record.destination, record.destinationPort, record.view);
        }
        port->passThroughCount = 0;
    }
}

// Flattens the pass-throughs of all ports into one list closed by an all-null entry; ports with
// two and one give four entries. Entries copy pointers and slotCount, so a later change to these
// needs another rebuild.
void CAudioProcessBase::rebuildForwards()
{
    scheduleForwards.setCount(0);
    for (CAudioProcessPort* port : ports)
        for (int i = 0; i < port->passThroughCount; ++i)
            scheduleForwards.append(
                Forward{port->passThroughs[i].queue, port->channelInputs, port->channelSlots, port->slotCount});
    scheduleForwards.append(Forward{nullptr, nullptr, nullptr, 0});
}

// Adds up the channel's frames over the queues of one feed and returns the largest sum. Feeds
// holding 256 + 128 and 512 frames give 512, or 384 when the second is skipped; a channel without
// a ring counts as 0.
int32_t CAudioProcessBase::maxQueuedFrames(const CAudioProcessPort* port, int32_t channelId,
                                           const CAudioProcessFeed* skip) const
{
    int32_t best = 0;
    for (const CAudioProcessFeed* feed : port->feeds) {
        if (feed == skip)
            continue;
        int32_t sum = 0;
        for (const CAudioBlockQueue* queue : feed->view.queues)
            if (const CAudioBlockRing* ring = queue->ringOf(channelId))
                sum += ring->queuedFrames();
        if (sum > best)
            best = sum;
    }
    return best;
}

CAudioProcessParamSlot* CAudioProcessBase::findSlot(const void* key) const
{
    auto it = paramSlots.find(key);
    return it ? it.value() : nullptr;
}

void CAudioProcessBase::setAllChangeMasks(int32_t value)
{
    for (auto& entry : paramSlots)
        if (entry.value()->changeMask)
            *entry.value()->changeMask = value;
}

// Overwrites whatever the key held, so callers look the key up first or use a fresh one.
CAudioProcessParamSlot* CAudioProcessBase::newSlot(const void* key, bool group0, bool element0, int32_t* changeMask)
{
    CAudioProcessParamSlot* slot = new CAudioProcessParamSlot;
    slot->key = key;
    slot->isGroup0 = group0;
    slot->isElement0 = element0;
    slot->changeMask = changeMask;
    paramSlots.findOrInsert(key) = slot;
    return slot;
}

// Uses context and collector unchecked; callers test both. The binding goes to the head of the
// list that the destructor releases, and a null result is handed back unlisted.
CAudioParamBinding* CAudioProcessBase::addBinding(CAudioParam* param, CAudioParamStorage* storage, int32_t group,
                                                  int32_t element)
{
    CAudioParamBinding* binding =
        context->collector->addBinding(param, &events, storage, &eventsPending, group, element, time);
    if (binding) {
        binding->nextOfProcess = bindings;
        bindings = binding;
    }
    return binding;
}

CAudioParamBinding* CAudioProcessBase::bindParam(const CString& name, CAudioParamStorage* storage, bool allElements,
                                                 bool allGroups)
{
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (!collector)
        return nullptr;
    const bool group0 = def && def->isGroup0;
    const bool element0 = def && def->isElement0;
    // -1 binds every group or element. With groupIndex 3 the binding is for group 3, but for -1 if
    // allGroups or the definition's isGroup0 is set.
    return addBinding(collector->getParamRemapped(name), storage, allGroups || group0 ? -1 : groupIndex,
                      allElements || element0 ? -1 : elementIndex);
}

CAudioProcessParamSlot* CAudioProcessBase::bindSlot(const CString& name, int32_t* changeMask, bool allElements,
                                                   bool allGroups)
{
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (!collector)
        return nullptr;
    CAudioParam* param = collector->getParamRemapped(name);
    // Names that resolve to the same parameter share one slot. The first call decides its change
    // mask and scope; the arguments of later calls are not used.
    if (CAudioProcessParamSlot* existing = findSlot(param))
        return existing;
    CAudioProcessParamSlot* slot = newSlot(param, def && def->isGroup0, def && def->isElement0, changeMask);
    bindParam(name, &slot->storage, allElements, allGroups);
    return slot;
}

void CAudioProcessBase::bindModuleParam(CAudioParamAllocDef* alloc, CAudioParamStorage** out, int32_t* changeMask)
{
    bool group0 = def && def->isGroup0;
    bool element0 = def && def->isElement0;
    // A scope definition overrides the process definition, separately for group and element, and
    // only where it states a value.
    if (const CAudioParamScopeDef* scope = alloc->scopeDef) {
        if (scope->hasGroup0)
            group0 = scope->isGroup0;
        if (scope->hasElement0)
            element0 = scope->isElement0;
    }
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    const CString name = (fullName ? *fullName : emptyString) + "." + *alloc->paramName;
    const CAudioParamInfo* info = alloc->paramDef ? &alloc->paramDef->info : nullptr;
    const bool global = info && (info->isGlobal || info->isStorable || info->isPersistent);
    if (collector && (collector->isRemapped(name) || global)) {
        CAudioParam* param = collector->getParamRemapped(name);
        if (findSlot(param))
            return;
        CAudioProcessParamSlot* slot = newSlot(param, group0, element0, changeMask);
        *out = &slot->storage;
        addBinding(param, &slot->storage, !isGrouped || useAllParamGroups || group0 ? -1 : groupIndex,
                   useAllParamElements || element0 ? -1 : elementIndex);
        return;
    }
    // A local slot: keyed by a cell of the key pool, holding the defaults.
    if (keyCount == kKeyBlockSize * kMaxKeyBlocks) {
        logFormatted(fullName ? *fullName : emptyString, "audio process: local parameter slot %d refused",
                     int(keyCount));
        return;
    }
    // True when every block is full, and at the start, when both counts are 0. The pool grows by
    // blocks rather than by reallocation because cell addresses are map keys and must not move;
    // the cell's content is not used.
    if (keyCount == keyBlockCount * kKeyBlockSize)
        keyBlocks[keyBlockCount++] = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * kKeyBlockSize));
    const int32_t* cell = &keyBlocks[keyCount / kKeyBlockSize][keyCount % kKeyBlockSize];
    ++keyCount;
    CAudioProcessParamSlot* slot = newSlot(cell, group0, element0, changeMask);
    *out = &slot->storage;
    if (info)
        slot->storage.resetFromInfo(*info, groupIndex, elementIndex);
}

void CAudioProcessBase::bindModuleParamByIndex(int32_t index, CAudioParamStorage** out, int32_t* changeMask)
{
    if (!def)
        return;
    auto it = def->allocs.find(index);
    if (it)
        bindModuleParam(it.value(), out, changeMask);
}

// Applies the queued events due before the horizon, in order; an event for
// no slot of this process is dropped. A process without slots keeps its
// events for its own prepare.
void CAudioProcessBase::applyDueEvents()
{
    if (paramSlots.getCount() == 0)
        return;
    while (CAudioParamChangeEvent* event = events.front()) {
        // An event exactly at the horizon waits: with horizon 1.0, one at 0.9 is applied and one
        // at 1.0 stays queued, along with all behind it.
        if (!(event->time < eventHorizon))
            return;
        if (CAudioProcessParamSlot* slot = findSlot(event->param)) {
            slot->storage.applyChange(event->change);
            if (slot->changeMask) {
                // Group 3 sets bit 3, value 8, and a change for all groups sets every bit. A group
                // of 32 or more still updates the storage and paramsChanged but has no bit in the
                // mask.
                const int32_t group = event->change.group;
                if (group == kParamGroupAll)
                    *slot->changeMask = -1;
                else if (group >= 0 && group < 32)
                    *slot->changeMask |= int32_t(1u << group);
            }
            paramsChanged = 1;
        }
        events.popFront();
    }
}

double CAudioProcessBase::paramValue(const CAudioProcessParamSlot* slot, double fallback) const
{
    return storageValue(&slot->storage, slot->isGroup0 ? 0 : groupIndex, slot->isElement0 ? 0 : elementIndex,
                        fallback);
}

bool CAudioProcessBase::setOutput(int i, int32_t channelId, int32_t group, int32_t latency)
{
    if (i < 0 || i >= kMaxOutputs)
        return false;
    outputs[i].channelId = channelId;
    outputs[i].group = group;
    outputs[i].latency = latency;
    return true;
}

// Takes one buffer reference per link before the push, so each queue has its own; without links
// none is taken. It needs a leaf's link queues, as connect fills linkQueues only for leaves.
void CAudioProcessBase::publishOutput(int i, int32_t frames)
{
    const CAudioBlockNode& record = outputs[i];
    for (int k = 0; k < linkCount; ++k) {
        engine->addBufferRef(record.bufferId);
        linkQueues[k]->push(record.channelId, record.bufferId, frames);
    }
}

// Grows by whole blocks and may stop below count once the block limit is reached. Each new block
// is chained in front of the old free list through its last node.
void CAudioProcessBase::reserveSignals(int32_t count)
{
    while (signalCapacity < count && signalBlockCount < kMaxSignalBlocks) {
        CAudioSignalNode* block =
            static_cast<CAudioSignalNode*>(memAlloc(sizeof(CAudioSignalNode) * kSignalBlockSize));
        signalBlocks[signalBlockCount++] = block;
        signalCapacity += kSignalBlockSize;
        for (int i = 0; i < kSignalBlockSize; ++i)
            block[i].next = i + 1 < kSignalBlockSize ? &block[i + 1] : signalFree;
        signalFree = block;
    }
}

// Signals queue in posting order, not by due time. If the pool is empty and cannot grow, the
// signal is counted in droppedSignals and eventsPending is left as it was.
void CAudioProcessBase::postSignal(double due, uint8_t* flag)
{
    if (!signalFree)
        reserveSignals(signalCapacity + 1);
    if (!signalFree) {
        ++droppedSignals;
        return;
    }
    CAudioSignalNode* node = signalFree;
    signalFree = node->next;
    *node = CAudioSignalNode{due, flag, signalGeneration, nullptr};
    if (signalTail)
        signalTail->next = node;
    else
        signalHead = node;
    signalTail = node;
    eventsPending = 1;
}

}  // namespace zem
