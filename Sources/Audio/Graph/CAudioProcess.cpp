/*
 * Runs a graph of child processes as one process. Child records and states are made up front, but
 * a child's process exists only while some link uses it. Changes that may alter the wiring only
 * raise sequenceDirty; the next cycle then counts the wanted links afresh, connects or disconnects
 * what differs from the last rebuild, and orders the live children so that sources run before
 * their destinations. In the link lists a null source means this process's input and a null
 * destination its output.
 */
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessState.h"
#include "Audio/Graph/CAudioProcessStateDef.h"
#include "Audio/Params/CAudioParamBinding.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CStringArray.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"
#include "Core/Log.h"

namespace zem {

void* CAudioProcessChild::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessChild::operator delete(void* p) { memFree(p); }

CAudioProcessChild::~CAudioProcessChild() { delete process; }

CAudioProcess::CAudioProcess() { isLeaf = 0; }

CAudioProcess::~CAudioProcess()
{
    // runSequence and children only borrow their pointers, so both are emptied before the map
    // frees the records.
    runSequence.setCount(0);
    for (int i = bypassStates.getCount() - 1; i >= 0; --i)
        delete bypassStates[i];
    for (int i = linkStates.getCount() - 1; i >= 0; --i)
        delete linkStates[i];
    for (int i = paramFilters.getCount() - 1; i >= 0; --i)
        delete paramFilters[i];
    children.setCount(0);
    // The map deletes the child records and with them the child processes.
}

// Stops at the first error; what was added before it stays owned by this object and is freed by
// the destructor. Children get records here, not processes.
CErrorList* CAudioProcess::init()
{
    auto* composite = dynamic_cast<CAudioProcessDef*>(def);
    if (!composite)
        return ZEM_ERROR(nullptr, fullName ? *fullName : emptyString,
                         "@zemstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class supplied.");
    for (CAudioProcessDefBase* childDef : composite->processDefs) {
        if (childDef->isPrototype)
            continue;
        const CString name = childDef->getStringAttr("name");
        if (CErrorList* err = addProcess(childDef, name))
            return ZEM_ERROR(err, fullName ? *fullName : emptyString);
    }
    for (CAudioParamFilterDef* filterDef : composite->paramFilters)
        if (CErrorList* err = addParamFilter(filterDef))
            return ZEM_ERROR(err, fullName ? *fullName : emptyString);
    for (CAudioProcessLinkStateDef* stateDef : composite->linkStates)
        addLinkState(stateDef);
    for (CAudioProcessBypassStateDef* stateDef : composite->bypassStates)
        addBypassState(stateDef);
    return nullptr;
}

void CAudioProcess::addLinkState(CAudioProcessLinkStateDef* stateDef)
{
    auto* state = new CAudioProcessLinkState(stateDef, groupIndex);
    // The binding is given the address of the storage inside the state, and key is what prepare
    // compares with each event's parameter. Without a binding the state is still kept.
    if (CAudioParamBinding* binding = bindParam(stateDef->param, &state->slot.storage, false, false))
        state->slot.key = binding->param;
    linkStates.append(state);
    sequenceDirty = true;
}

void CAudioProcess::addBypassState(CAudioProcessBypassStateDef* stateDef)
{
    auto* state = new CAudioProcessBypassState(stateDef, groupIndex);
    const CString& base = fullName ? *fullName : emptyString;
    const bool allElements = !stateDef->isMultiband;
    if (CAudioParamBinding* binding = bindParam(CAudioProcessDefBase::resolveName(stateDef->param, base),
                                                &state->first.storage, allElements, stateDef->isGroup0))
        state->first.key = binding->param;
    if (!stateDef->andParam.isEmpty()) {
        if (CAudioParamBinding* binding = bindParam(CAudioProcessDefBase::resolveName(stateDef->andParam, base),
                                                    &state->second.storage, allElements, stateDef->isAndGroup0))
            state->second.key = binding->param;
    }
    // With a duplicate id the later state replaces the earlier one in the map; both stay in
    // bypassStates, which owns them, but only the later one is asked by isBypassEngaged.
    bypassById.findOrInsert(stateDef->id) = state;
    bypassStates.append(state);
    sequenceDirty = true;
}

bool CAudioProcess::isStateActive(int32_t stateId) const
{
    if (stateId == -1)
        return true;
    for (const CAudioProcessLinkState* state : linkStates)
        if (state->state == stateId)
            return true;
    return false;
}

bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* link) const
{
    for (int i = 0; i < link->bypassStateIds.getCount(); ++i)
        if (isBypassEngaged(link->bypassStateIds[i]))
            return true;
    return false;
}

bool CAudioProcess::isBypassEngaged(int32_t id) const
{
    // An id without a state counts as not engaged, so a child or link naming it stays in use.
    auto it = bypassById.find(id);
    return it && it.value()->isEngaged(elementIndex);
}

CErrorList* CAudioProcess::addParamFilter(CAudioParamFilterDef* filterDef)
{
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (!collector)
        return nullptr;  // no parameters to filter
    const CString& base = fullName ? *fullName : emptyString;
    CStringArray sources, destinations;
    for (int i = 0; i < filterDef->sourceNames.getCount(); ++i)
        sources.append(CAudioProcessDefBase::resolveName(*filterDef->sourceNames[i], base));
    for (int i = 0; i < filterDef->destinationNames.getCount(); ++i)
        destinations.append(CAudioProcessDefBase::resolveName(*filterDef->destinationNames[i], base));
    CAudioParamFilter* filter = filterDef->createFilter();
    // The filter becomes owned by paramFilters only after init and attach, so a failed init must
    // delete it here.
    if (CErrorList* err = filter->init(filterDef, collector, sources, destinations)) {
        delete filter;
        return ZEM_ERROR(err, base);
    }
    filter->attach(time);
    paramFilters.append(filter);
    return nullptr;
}

// Due events go to the states whose parameters they change; a change of a
// state's value rebuilds the links in this cycle.
void CAudioProcess::prepare()
{
    while (CAudioParamChangeEvent* event = events.front()) {
        // Strictly before the horizon: with events at 10 and 20 and a horizon of 20, the first is
        // handled and the second stays in front for a later call.
        if (!(event->time < eventHorizon))
            break;
        const void* key = event->param;
        for (CAudioProcessLinkState* state : linkStates)
            if (state->slot.key == key && state->update(event->change))
                sequenceDirty = true;
        for (CAudioProcessBypassState* state : bypassStates) {
            if (state->first.key == key && state->applyChange(event->change, false))
                sequenceDirty = true;
            // Not an else: one parameter may fill both slots of a state, and then both need the
            // change.
            if (state->second.key == key && state->applyChange(event->change, true))
                sequenceDirty = true;
        }
        events.popFront();
    }
}

CErrorList* CAudioProcess::addProcess(CAudioProcessDefBase* childDef, const CString& name)
{
    // A removed child keeps its name until the next rebuild erases the record; adding the name
    // again before that is refused as a duplicate.
    if (childrenByName.find(name))
        return ZEM_ERROR(nullptr, fullName ? *fullName : emptyString,
                         "@zemstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.", name);
    CAudioProcessChild* child = new CAudioProcessChild;
    child->name = (fullName ? *fullName : emptyString) + "." + name;
    child->isNode = childDef->getTag() == "audio:modNode";
    child->def = childDef;
    childrenByName.findOrInsert(name) = child;
    children.append(child);
    sequenceDirty = true;
    return nullptr;
}

void CAudioProcess::removeProcess(const CString& name)
{
    auto it = childrenByName.find(name);
    if (!it || !it.value()->active)
        return;
    // Only marks the child, whose links and process may still be in use; rebuildSequence takes
    // them down and deletes the record. The active test above makes removalCount rise once per
    // child.
    it.value()->active = false;
    ++removalCount;
    sequenceDirty = true;
}

CAudioProcessChild* CAudioProcess::getChild(const CString& name) const
{
    auto it = childrenByName.find(name);
    return it ? it.value() : nullptr;
}

CAudioProcessChild* CAudioProcess::findActiveChild(const CString& name) const
{
    // Null also for a removed or bypassed child, which makes collectLinks leave out the defined
    // links naming it.
    CAudioProcessChild* child = getChild(name);
    if (!child || !child->active || isBypassEngaged(child->def->bypassStateId))
        return nullptr;
    return child;
}

void CAudioProcess::process()
{
    while (startCycle()) {
        if (sequenceDirty) {
            // Cleared before the rebuild, so a request raised while it runs is kept for the next
            // cycle.
            sequenceDirty = false;
            rebuildSequence();
        }
        advanceClock();
        // The answer is taken before the children run but acted on after them, so they still
        // process the last cycle.
        const bool drained = endCycle();
        for (CAudioProcessBase* child : runSequence)
            child->process();
        if (drained)
            return;
    }
}

void CAudioProcess::flush()
{
    CAudioProcessBase::flush();
    for (CAudioProcessBase* child : runSequence)
        child->flush();
}

void CAudioProcess::unlink()
{
    // The null key, which counts the output's links, and a child left without a process are both
    // skipped.
    for (auto& entry : liveChildren)
        if (entry.key() && entry.key()->process)
            entry.key()->process->unlink();
    CAudioProcessBase::unlink();
}

// ---- Rebuild ------------------------------------------------------------

void CAudioProcess::want(CAudioProcessChild* destination, CAudioProcessChild* source, int32_t sourcePort,
                         int32_t destinationPort)
{
    // An entry left from the last rebuild is reused with its existing count, so applyLinks leaves
    // that connection alone; a new entry starts at existing 0 and gets connected. Asking twice,
    // say by an auto link and a defined one, gives wanted 2 but still one connection.
    CArray<CAudioProcessChildLink, 2>& requests = requestsOf(destination);
    for (CAudioProcessChildLink& r : requests) {
        if (r.source == source && r.sourcePort == sourcePort && r.destinationPort == destinationPort) {
            ++r.wanted;
            return;
        }
    }
    requests.append(CAudioProcessChildLink{source, sourcePort, destinationPort, 1, 0});
}

// Links through a node come from the node's own sources, at source port 0.
// Depth bounds a loop among nodes.
void CAudioProcess::expandNodeSources(CAudioProcessChild* node, CAudioProcessChild* destination, int32_t port,
                                      int depth)
{
    if (depth > children.getCount())
        return;
    // With A and B linked into node N, and N linked to port 1 of C, C gets requests for both A and
    // B at its port 1.
    for (int i = 0; i < node->links.getCount(); ++i) {
        const CAudioProcessChildLink r = node->links[i];
        // Tested before source is followed: applyLinks skips nodes, so their unwanted entries stay
        // in the list and may outlive the record they point to.
        if (r.wanted == 0)
            continue;
        if (r.source && r.source->isNode)
            expandNodeSources(r.source, destination, port, depth + 1);
        else if (!r.source && !destination)
            continue;
        else
            want(destination, r.source, 0, port);
    }
}

void CAudioProcess::collectLinks()
{
    auto* composite = static_cast<CAudioProcessDef*>(def);
    if (composite->isAutoLinks) {
        CArray<CAudioProcessChild*, 8> chain;
        for (CAudioProcessChild* child : children)
            if (child->active && !child->def->isOutOfOrder && !isBypassEngaged(child->def->bypassStateId))
                chain.append(child);
        const int n = chain.getCount();
        if (n > 0) {
            // Node requests come first because expandNodeSources reads them below. For the chain
            // A, N, B with N a node: N wants A, A wants the input, B wants A through N, and the
            // output wants B.
            if (chain[0]->isNode)
                want(chain[0], nullptr, 0, 0);
            for (int i = 1; i < n; ++i)
                if (chain[i]->isNode)
                    want(chain[i], chain[i - 1], 0, 0);
            if (!chain[0]->isNode)
                want(chain[0], nullptr, 0, 0);
            for (int i = 1; i < n; ++i) {
                if (chain[i]->isNode)
                    continue;
                if (!chain[i - 1]->isNode)
                    want(chain[i], chain[i - 1], 0, 0);
                else
                    expandNodeSources(chain[i - 1], chain[i], 0, 0);
            }
            if (!chain[n - 1]->isNode)
                want(nullptr, chain[n - 1], 0, 0);
            else
                expandNodeSources(chain[n - 1], nullptr, 0, 0);
        }
    }
    // Defined links: the always-on group (state id -1) and the groups of the
    // link states' current values; a link naming an engaged bypass state is
    // left out.
    for (int walk = 0; walk < 2; ++walk) {
        // The first walk takes only links into nodes, the second all others. An expansion in the
        // second walk thus sees every source of a node, whatever the order of the link
        // definitions.
        for (CAudioProcessLinkDef* link : composite->links) {
            if (!isStateActive(link->stateId) || isLinkBypassed(link))
                continue;
            const bool fromInput = link->srcProcess == "*";
            const bool toOutput = link->dstProcess == "*";
            CAudioProcessChild* source = fromInput ? nullptr : findActiveChild(link->srcProcess);
            CAudioProcessChild* destination = toOutput ? nullptr : findActiveChild(link->dstProcess);
            if ((!fromInput && !source) || (!toOutput && !destination))
                continue;
            const bool toNode = destination && destination->isNode;
            if (walk == 0) {
                if (toNode)
                    want(destination, source, link->srcPort, link->dstPort);
                continue;
            }
            if (toNode || (fromInput && toOutput))
                continue;
            if (source && source->isNode)
                expandNodeSources(source, destination, link->dstPort, 0);
            else
                want(destination, source, link->srcPort, link->dstPort);
        }
    }
}

// Follows the first port-0 request of each child back to the input; a walk
// longer than the children (a loop) is not fed.
bool CAudioProcess::isFedFromInput(CAudioProcessChild* child) const
{
    CAudioProcessChild* current = child;
    for (int steps = 0; steps <= children.getCount(); ++steps) {
        const CAudioProcessChildLink* first = nullptr;
        for (const CAudioProcessChildLink& r : current->links) {
            if (r.destinationPort == 0 && r.wanted > 0) {
                first = &r;
                break;
            }
        }
        if (!first)
            return false;
        if (!first->source)
            return true;
        current = first->source;
    }
    return false;
}

void CAudioProcess::pruneUnfedChildren()
{
    // Zero counts make applyLinks disconnect the child's inputs. The order of the children does
    // not matter: a child whose walk passes through a pruned one fails the walk either way.
    // Requests naming the child as source are left alone.
    for (CAudioProcessChild* child : children) {
        if (!child->active || isFedFromInput(child))
            continue;
        for (CAudioProcessChildLink& r : child->links)
            r.wanted = 0;
    }
}

void CAudioProcess::acquireChild(CAudioProcessChild* child)
{
    // Each applied link holds one reference on its destination and, unless it comes from the
    // input, one on its source. With A to B and B to the output, B has 2. The first reference
    // creates the process; the null key is counted without one.
    auto it = liveChildren.find(child);
    if (it) {
        ++it.value();
        return;
    }
    liveChildren.findOrInsert(child) = 1;
    if (!child)
        return;
    logError(child->def->instantiate(&child->process, &child->name, context, time, groupIndex, elementIndex, false,
                                     isGrouped, false));
}

void CAudioProcess::releaseChild(CAudioProcessChild* child)
{
    auto it = liveChildren.find(child);
    if (!it)
        return;
    if (--it.value() > 0)
        return;
    // The last reference ends the process, unlinked before it is deleted. The record stays, so a
    // later link can create the process again.
    liveChildren.erase(child);
    if (child && child->process) {
        child->process->unlink();
        delete child->process;
        child->process = nullptr;
    }
}

void CAudioProcess::applyLinks(CAudioProcessChild* destination)
{
    // The first pass drops links no longer wanted and closes the gaps in the list; the second
    // connects the new ones. A destination that loses its last reference in the first pass
    // therefore gets a new process in the second.
    CArray<CAudioProcessChildLink, 2>& requests = requestsOf(destination);
    CAudioProcessBase* target = destination ? destination->process : this;
    int kept = 0;
    for (int i = 0; i < requests.getCount(); ++i) {
        const CAudioProcessChildLink r = requests[i];
        if (r.wanted > 0) {
            requests[kept++] = r;
            continue;
        }
        // Counted in this rebuild and then pruned, so there is no connection to take down.
        if (r.existing == 0)
            continue;
        if (r.source) {
            // Disconnecting must precede releaseChild, which may delete this process.
            if (CAudioProcessBase* from = r.source->process) {
                if (destination) {
                    if (target)
                        from->disconnect(target, r.destinationPort, r.sourcePort);
                } else {
                    removeOutputSource(from);
                }
            }
            releaseChild(r.source);
        } else if (destination && target) {
            removePassThrough(r.sourcePort, target, r.destinationPort);
        }
        releaseChild(destination);
        // The release may have deleted the destination's process, so the pointer is read again.
        target = destination ? destination->process : this;
    }
    requests.setCount(kept);
    for (int i = 0; i < kept; ++i) {
        const CAudioProcessChildLink r = requests[i];
        if (r.existing >= 1)
            continue;
        acquireChild(destination);
        target = destination ? destination->process : this;
        if (r.source) {
            acquireChild(r.source);
            CAudioProcessBase* from = r.source->process;
            // The link stays unconnected when a process is missing, but its references are held
            // until the link is dropped.
            if (!from || !target)
                continue;
            if (destination)
                from->connect(target, r.destinationPort, r.sourcePort);
            else
                addOutputSource(from);
        } else if (destination && target) {
            addPassThrough(r.sourcePort, target, r.destinationPort);
        }
    }
}

void CAudioProcess::orderSequence()
{
    CArray<CAudioProcessChild*, 8> keys;
    for (auto& entry : liveChildren)
        keys.append(entry.key());
    for (CAudioProcessChild* child : children)
        child->sequenceIndex = 0;  // 0 = not done, 1 = done
    bool outputDone = false;
    auto isDone = [&](CAudioProcessChild* key) { return key ? key->sequenceIndex == 1 : outputDone; };
    runSequence.setCount(0);
    // Sweeps the keys until a sweep settles nothing new. With keys B, A and a link from A to B,
    // the first sweep places A, the second B, and the third ends the loop.
    for (bool progress = true; progress;) {
        progress = false;
        for (CAudioProcessChild* key : keys) {
            if (isDone(key))
                continue;
            bool ready = true;
            for (const CAudioProcessChildLink& r : requestsOf(key))
                if (r.source && r.source->sequenceIndex != 1)
                    ready = false;
            if (!ready)
                continue;
            progress = true;
            if (!key) {
                outputDone = true;
                continue;
            }
            key->sequenceIndex = 1;
            if (key->process)
                runSequence.append(key->process);
        }
    }
    // Children in a loop, and those depending on them, are never ready: they stay live but are
    // left out of runSequence.
    for (CAudioProcessChild* key : keys) {
        if (!isDone(key)) {
            logLineText("process seq err");
            return;
        }
    }
}

void CAudioProcess::rebuildSequence()
{
    // Last rebuild's wanted counts describe the connections now in place, so they become existing
    // before counting starts again from 0.
    for (CAudioProcessChild* child : children)
        for (CAudioProcessChildLink& r : child->links) {
            r.existing = r.wanted;
            r.wanted = 0;
        }
    for (CAudioProcessChildLink& r : outputLinks) {
        r.existing = r.wanted;
        r.wanted = 0;
    }
    collectLinks();
    pruneUnfedChildren();
    // Removed children are still in the map, so their links are taken down and their processes
    // released here. Nodes need no connections, as links through them were already expanded.
    for (auto& entry : childrenByName)
        if (!entry.value()->isNode)
            applyLinks(entry.value());
    applyLinks(nullptr);
    // Records go only after applyLinks has let go of them, and children is compacted first because
    // it borrows the pointers the map is about to delete.
    if (removalCount > 0) {
        int kept = 0;
        for (int i = 0; i < children.getCount(); ++i)
            if (children[i]->active)
                children[kept++] = children[i];
        children.setCount(kept);
        // The scan starts over after each erase instead of stepping on through a map that has just
        // changed.
        for (bool erased = true; erased;) {
            erased = false;
            for (auto& entry : childrenByName) {
                if (!entry.value()->active) {
                    childrenByName.erase(entry.key());  // deletes the record
                    erased = true;
                    break;
                }
            }
        }
        removalCount = 0;
    }
    // Must come last: it reads the final links and refills runSequence, which until now may still
    // name deleted processes.
    orderSequence();
}

}  // namespace zem
