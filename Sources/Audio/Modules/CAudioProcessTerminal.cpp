/*
 * Runs a terminal process through modules, one for each channel or group or one for the whole
 * process. `prepare` comes first: it fits the instances to the main port's slots after a schedule
 * rebuild, applies parameter changes, and settles the run and output lists that `process` then
 * walks in every cycle. With smooth updates a change brings in a fresh module, and the old one
 * keeps running as `previous` until a signal ends the cross-fade. Modules circulate between
 * instances and the spare pool, so each one has to be in exactly one of these places.
 */
#include "Audio/Modules/CAudioProcessTerminal.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"
#include "Core/Log.h"

#include <cmath>

namespace zem {

void* CAudioModule::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioModule::operator delete(void* p) { memFree(p); }

// Falls back when there is no storage or it is not valid. A slot flagged isGroup0 or isElement0
// pins that coordinate to 0, and then elementOffset has no effect: element 2 with offset 1 reads
// element 3, but element 0 when pinned.
double CAudioModule::value(const CAudioParamStorage* storage, double fallback, int32_t elementOffset) const
{
    if (!storage || !storage->valid)
        return fallback;
    const CAudioProcessParamSlot* slot = process->slotOf(storage);
    const int32_t g = slot && slot->isGroup0 ? 0 : group;
    const int32_t e = slot && slot->isElement0 ? 0 : elementIndex + elementOffset;
    return storageValue(storage, g, e, fallback);
}

void* CAudioProcessTerminalInstance::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessTerminalInstance::operator delete(void* p) { memFree(p); }

void CAudioProcessTerminalInstance::releaseFadeStates()
{
    // Entries of -1 hold no buffer. The engine is touched only when there is something to release,
    // so an instance needs its engine set before it gets any fade state.
    for (int32_t& id : fadeStates) {
        if (id != -1)
            engine->releaseBuffer(id);
        id = -1;
    }
    fadeStates.setCount(0);
}

CAudioProcessTerminalInstance::~CAudioProcessTerminalInstance()
{
    releaseFadeStates();
    // Whatever module is still attached dies with the instance; removeInstance detaches both first
    // to save them for the pool.
    delete previous;
    delete module;
}

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    // Requests are carved out of these blocks, so the free and active lists need no walk of their
    // own.
    for (int i = requestBlocks.getCount() - 1; i >= 0; --i)
        memFree(requestBlocks[i]);
    for (int i = spares.getCount() - 1; i >= 0; --i)
        delete spares[i];
    for (int i = instances.getCount() - 1; i >= 0; --i)
        delete instances[i];
}

CErrorList* CAudioProcessTerminalBase::init()
{
    // Keys run 0..count-1, so that the entry of key k is entry k.
    int32_t count = 0;
    // The highest key decides the size, and negative keys are skipped. Keys 0 and 3 give four
    // entries, of which 1 and 2 keep a null storage.
    for (auto& entry : def->allocs)
        if (entry.key() >= 0)
            count = entry.key() + 1 > count ? entry.key() + 1 : count;
    moduleParams.setCount(count);
    for (int32_t k = 0; k < count; ++k)
        moduleParams[k] = CAudioModuleParam{k, 0, nullptr};
    // The addresses of the entries' fields are handed out here, so the array has its final size by
    // now; resizing it later could move them.
    for (auto& entry : def->allocs)
        if (entry.key() >= 0)
            bindModuleParam(entry.value(), &moduleParams[entry.key()].storage, &moduleParams[entry.key()].changeMask);
    for (CAudioModuleParam& p : moduleParams)
        p.slot = slotOf(p.storage);
    runList.setCount(0);
    runListDirty = 0;
    const double length = def->getDoubleAttr("xfade-length", 0.015);
    // The lower bound keeps the fade from being empty or negative, and a NaN length ends up there
    // too.
    fadeLength = length > 0.0001 ? length : 0.0001;
    return nullptr;
}

const CAudioProcessParamSlot* CAudioProcessTerminalBase::slotOf(const CAudioParamStorage* storage) const
{
    if (!storage)
        return nullptr;
    // The slot remembered in the entry is used only while its storage is still the one asked for;
    // otherwise the search goes through all slots of the process.
    for (const CAudioModuleParam& p : moduleParams)
        if (p.storage == storage && p.slot && &p.slot->storage == storage)
            return p.slot;
    // Each slot owns its storage: the first match is the only one.
    for (auto& entry : paramSlots)
        if (&entry.value()->storage == storage)
            return entry.value();
    return nullptr;
}

// Copies the storage pointer of the key to the module, so moduleParams has to be filled before any
// module is made. An unknown key is logged and leaves the module's pointer as it was.
void CAudioProcessTerminalBase::regModuleParam(int32_t key, CAudioParamStorage** storage)
{
    for (const CAudioModuleParam& p : moduleParams) {
        if (p.key == key) {
            *storage = p.storage;
            return;
        }
    }
    logFormatted(emptyString, "regModuleParam error %i %s", int(key), fullName ? fullName->text() : "");
}

// Prefers the pool and makes a new module only when it is empty. A pooled module still carries the
// state of its last use, so the caller has to set its group, channel and inputs and force a full
// configuration.
CAudioModule* CAudioProcessTerminalBase::takeModule()
{
    if (spares.getCount() > 0) {
        CAudioModule* module = spares[spares.getCount() - 1];
        spares.removeAt(spares.getCount() - 1);
        return module;
    }
    return makeModule();
}

CAudioModule* CAudioProcessTerminalBase::makeModule()
{
    CAudioModule* module = newModule();
    // These pointers go in before bindParams, which registers its parameters through `process`.
    module->process = this;
    module->fullName = fullName;
    module->engine = engine;
    module->def = def;
    module->context = context;
    module->elementIndex = elementIndex;
    module->bindParams();
    module->resolveOps();
    return module;
}

void CAudioProcessTerminalBase::prepareSwitches()
{
    if (!def->isSmoothUpdate)
        return;
    // With no fade running, each instance keeps one spare: a switch takes
    // it, and its old module comes back as the spare when the fade ends.
    while (spares.getCount() < instances.getCount())
        spares.append(makeModule());
    // Between fades the pool holds at least n modules, and n more can come back to it. With two
    // instances and two spares that makes room for four, so handing a module back does not have to
    // grow the array.
    const int n = instances.getCount();
    spares.reserve(spares.getCount() + n);  // every module spare at once
    fading.reserve(n);
    reserveSignals(2 * n);  // fade ends, and those a rebuild voided that are still queued
    runList.reserve(2 * n);
    // The fade states too: a fade then takes no buffer on the audio thread.
    for (CAudioProcessTerminalInstance* instance : instances) {
        instance->fadeStates.reserve(instance->module->inputCount);
        // Needs the channel counts of configured modules, which is why `prepare` calls this only
        // after its configuration loop.
        while (instance->fadeStates.getCount() < instance->module->channelCount)
            instance->fadeStates.append(engine->acquireBuffer(24));
    }
}

void CAudioProcessTerminalBase::setupInstance(CAudioProcessTerminalInstance* instance, int32_t g, int32_t channelId)
{
    if (!instance->module)
        instance->module = takeModule();
    instance->module->group = g;
    instance->module->channel = channelId;
    // Makes the next configuration loop in `prepare` remake the channel records, even if a pooled
    // module happens to have fitting counts.
    instance->module->valid = 0;
    instance->fading = 0;
    runListDirty = 1;
}

// Hands both modules to the pool and clears the pointers, since the instance's destructor would
// delete them. The later instances move down by one, so callers walk the list backwards.
void CAudioProcessTerminalBase::removeInstance(int i)
{
    CAudioProcessTerminalInstance* instance = instances[i];
    spares.append(instance->module);
    instance->module = nullptr;
    if (instance->previous) {
        spares.append(instance->previous);
        instance->previous = nullptr;
    }
    for (int k = 0; k < fading.getCount(); ++k)
        if (fading[k] == instance)
            fading.removeAt(k--);
    delete instance;
    instances.removeAt(i);
    runListDirty = 1;
}

// Keeps the instances that still have a counterpart in the main port, drops the others and adds
// the missing ones. Kept instances keep their module and with it its running state. Inputs are not
// assigned here; `prepare` does that afterwards.
void CAudioProcessTerminalBase::rebuildInstances()
{
    CAudioProcessPort* port = mainPort;
    if (def->isTerminalWhole) {
        if (instances.getCount() == 0) {
            CAudioProcessTerminalInstance* instance = new CAudioProcessTerminalInstance;
            instance->engine = engine;
            instances.append(instance);
            setupInstance(instance, 0, -1);
        }
        return;
    }
    if (def->isPerGroup) {
        // One bit for each group in use: slots of groups 0, 0 and 2 give binary 101. An existing
        // instance clears its bit, so the bits left over are the groups that need a new instance,
        // and a second instance of the same group would be removed.
        uint32_t present = 0;
        for (int k = 0; k < port->slotCount; ++k)
            present |= 1u << (port->channelSlots[k].group & 31);
        for (int i = instances.getCount() - 1; i >= 0; --i) {
            const uint32_t bit = 1u << (instances[i]->module->group & 31);
            if (present & bit)
                present &= ~bit;
            else
                removeInstance(i);
        }
        for (int32_t g = 0; g < 32; ++g) {
            if (!(present & (1u << g)))
                continue;
            CAudioProcessTerminalInstance* instance = new CAudioProcessTerminalInstance;
            instance->engine = engine;
            instances.append(instance);
            setupInstance(instance, g, -1);
        }
        return;
    }
    int32_t groupOf[32];
    for (int32_t& g : groupOf)
        g = -1;
    // Maps channel id to group, with -1 for an absent channel. If two slots share an id, the later
    // one decides.
    for (int k = 0; k < port->slotCount; ++k)
        groupOf[port->channelSlots[k].channelId & 31] = port->channelSlots[k].group;
    for (int i = instances.getCount() - 1; i >= 0; --i) {
        CAudioModule* module = instances[i]->module;
        const int32_t c = module->channel & 31;
        if (module->channel < 0 || groupOf[c] < 0) {
            removeInstance(i);
            continue;
        }
        // A channel that moved to another group keeps its module, but it is configured anew
        // because its parameters are read by group.
        if (groupOf[c] != module->group) {
            module->group = groupOf[c];
            module->valid = 0;
            instances[i]->fading = 0;
            runListDirty = 1;
        }
        // Marks the channel as served, so the last loop makes instances only for channels without
        // one.
        groupOf[c] = -1;
    }
    for (int32_t c = 0; c < 32; ++c) {
        if (groupOf[c] < 0)
            continue;
        CAudioProcessTerminalInstance* instance = new CAudioProcessTerminalInstance;
        instance->engine = engine;
        instances.append(instance);
        setupInstance(instance, groupOf[c], c);
    }
}

// Lays out one output for each input, with the id and group of its slot, the input latency and no
// buffer yet. The entries in `inputs` have to point into the main port's channelInputs, as the
// index comes from the pointer difference. Callers run `configure` right after it.
void CAudioProcessTerminalBase::makeChannels(CAudioModule* module)
{
    module->channelCount = module->inputCount;
    for (int i = 0; i < module->inputCount; ++i) {
        // The slot behind the entry: channelInputs[k] pairs with channelSlots[k].
        const int k = int(module->inputs[i] - mainPort->channelInputs);
        const CAudioBlockNode& slot = mainPort->channelSlots[k];
        module->channels[i] = CAudioModuleChannel{slot.channelId, slot.group, module->inputLatency, -1, 0, nullptr};
    }
}

// Recycles every request, fired or not. Signals already posted still hold the address of a
// request's `fired`, so both callers also raise signalGeneration to void them.
void CAudioProcessTerminalBase::releaseRequests()
{
    while (activeRequests) {
        CAudioModuleUpdateRequest* r = activeRequests;
        activeRequests = r->next;
        r->next = freeRequests;
        freeRequests = r;
    }
}

// Brings modules and lists up to date before `process`. The order matters: instances and inputs,
// then configuration, parameter flags and timed requests, then updates or switches, then finished
// fades, and the lists last, because each earlier step can mark them dirty.
void CAudioProcessTerminalBase::prepare()
{
    bool applied = false;
    bool paramsHit = false;
    if (scheduleRebuilt) {
        // Fades end first, so that no instance still holds a previous module laid out for the old
        // slots.
        stopAllFades();
        rebuildInstances();
        CAudioProcessPort* port = mainPort;
        int32_t former[64];
        const int n = instances.getCount() < 64 ? instances.getCount() : 64;
        for (int i = 0; i < n; ++i) {
            CAudioModule* m = instances[i]->module;
            // The former count is remembered before the inputs are gathered again; an invalid
            // module counts as having had none.
            former[i] = m->valid ? m->inputCount : 0;
            m->inputCount = 0;
        }
        for (int i = 0; i < n; ++i) {
            CAudioModule* m = instances[i]->module;
            for (int k = 0; k < port->slotCount; ++k) {
                const CAudioBlockNode& slot = port->channelSlots[k];
                // A whole-process module takes every slot, a group module those of its group, a
                // channel module its own channel, up to kMaxChannels inputs.
                const bool take = def->isTerminalWhole ? true
                                  : def->isPerGroup    ? slot.group == m->group
                                                       : slot.channelId == m->channel;
                if (take && m->inputCount < CAudioModule::kMaxChannels)
                    m->inputs[m->inputCount++] = &port->channelInputs[k];
            }
        }
        for (int i = 0; i < n; ++i) {
            CAudioModule* m = instances[i]->module;
            // Only a module that is new, regrouped or changed in input count, rate or latency is
            // configured again. The others keep their channel records.
            if (m->inputCount != former[i] || !m->valid || m->channelRate != sampleRate ||
                m->inputLatency != inputLatency) {
                m->channelRate = sampleRate;
                m->inputLatency = inputLatency;
                makeChannels(m);
                m->processingRate = sampleRate;
                m->valid = 1;
                m->configure();
            }
        }
        prepareSwitches();
        outputsChanged = 1;
        releaseRequests();
        ++signalGeneration;
        // Rounded to the nearest sample: 0.015 s at 48000 Hz gives 720. It is set here because
        // switchModule needs it for the fade and its end time.
        fadeSamples = int32_t(std::floor(fadeLength * sampleRate + 0.5));
        // After a rebuild every parameter counts as changed, so `update` recomputes everything.
        for (CAudioProcessTerminalInstance* instance : instances) {
            CAudioModule* m = instance->module;
            for (uint8_t* flag : m->changed)
                if (flag)
                    *flag = 1;
            m->needsUpdate = 1;
            m->needsRebuild = 1;
        }
        applied = true;
        paramsHit = true;
    } else {
        for (const CAudioModuleParam& p : moduleParams) {
            if (p.changeMask == 0)
                continue;
            const CAudioProcessParamSlot* slot = slotOf(p.storage);
            // Bit g of the mask stands for group g: a mask of 4 reaches only modules of group 2.
            // The mask is bypassed when the value is shared through group 0 or all groups are in
            // use, since every module then reads the changed value.
            const bool all = (slot && slot->isGroup0) || (def->isGroup0 && (p.changeMask & 1)) || useAllParamGroups;
            for (CAudioProcessTerminalInstance* instance : instances) {
                CAudioModule* m = instance->module;
                if (!all && !(uint32_t(p.changeMask) & (1u << (m->group & 31))))
                    continue;
                // A module that does not use the key has no flag for it, but is still asked to
                // update.
                if (p.key < CAudioModule::kMaxKeys && m->changed[p.key])
                    *m->changed[p.key] = 1;
                m->needsUpdate = 1;
                applied = true;
                paramsHit = true;
            }
        }
    }
    if (CAudioModuleUpdateRequest* r = activeRequests) {
        CAudioModuleUpdateRequest* previous = nullptr;
        // Takes the first fired request only; any others stay in the list for later calls.
        while (r && !r->fired) {
            previous = r;
            r = r->next;
        }
        if (r) {
            // A null flag means that a later request replaced this one. Its node is then recycled
            // without an update.
            if (r->flag) {
                *r->flag = 1;
                r->module->needsUpdate = 1;
                applied = true;
            }
            (previous ? previous->next : activeRequests) = r->next;
            r->next = freeRequests;
            freeRequests = r;
        }
    }
    if (applied) {
        // After a rebuild the fades are gone and the signal may differ anyway, so modules are
        // updated in place even with smooth updates.
        if (scheduleRebuilt || !def->isSmoothUpdate) {
            for (CAudioProcessTerminalInstance* instance : instances) {
                CAudioModule* m = instance->module;
                if (!m->needsUpdate)
                    continue;
                m->update();
                m->needsUpdate = 0;
                m->needsRebuild = 0;
            }
        } else {
            for (CAudioProcessTerminalInstance* instance : instances) {
                if (!instance->module->needsUpdate)
                    continue;
                // A running fade is not interrupted. Further changes are only noted, and however
                // many come, one more switch at its end picks up the values of that time.
                if (instance->fading) {
                    instance->switchAgain = 1;
                    instance->module->needsUpdate = 0;
                } else if (!instance->module->settingsDiffer()) {
                    instance->module->needsUpdate = 0;
                } else if (switchModule(instance)) {
                    fading.append(instance);
                }
            }
        }
        // Skipped when only a timed request was served; the flags are then left to the module.
        if (paramsHit)
            for (CAudioProcessTerminalInstance* instance : instances)
                for (uint8_t* flag : instance->module->changed)
                    if (flag)
                        *flag = 0;
    }
    for (int i = 0; i < fading.getCount(); ++i) {
        CAudioProcessTerminalInstance* instance = fading[i];
        if (!instance->fadeDone)
            continue;
        finishFade(instance);
        bool stays = false;
        // Changes noted during the fade are compared with the current values, so a parameter that
        // went back to its old value causes no switch. If a new fade starts, the instance stays in
        // the list.
        if (instance->switchAgain) {
            instance->switchAgain = 0;
            stays = instance->module->settingsDiffer() && switchModule(instance);
        }
        if (!stays)
            fading.removeAt(i--);
    }
    // Publishing fills outputList as well, so the smaller refresh below is no longer needed.
    if (outputsChanged) {
        outputsChanged = 0;
        outputsDirty = 0;
        publishOutputs();
    }
    if (outputsDirty) {
        outputsDirty = 0;
        rebuildOutputList();
    }
    // Comes last because switches and finished fades both change which modules have to run.
    if (runListDirty) {
        runListDirty = 0;
        rebuildRunList();
    }
}

// Replaces the instance's module by a configured and updated one. Returns true when a fade was
// started and the caller has to keep the instance in `fading`, false when the new module took over
// at once.
bool CAudioProcessTerminalBase::switchModule(CAudioProcessTerminalInstance* instance)
{
    if (instance->previous)
        spares.append(instance->previous);
    CAudioModule* old = instance->module;
    instance->previous = old;
    CAudioModule* fresh = takeModule();
    instance->module = fresh;
    // outputList holds the addresses of channel records inside the old module, so it has to be
    // filled again. The published queues can stay unless a latency changes.
    outputsDirty = 1;
    runListDirty = 1;
    fresh->group = old->group;
    fresh->channel = old->channel;
    fresh->channelRate = old->channelRate;
    fresh->inputLatency = old->inputLatency;
    fresh->inputCount = old->inputCount;
    for (int i = 0; i < old->inputCount; ++i)
        fresh->inputs[i] = old->inputs[i];
    makeChannels(fresh);
    fresh->processingRate = sampleRate;
    fresh->valid = 1;
    fresh->configure();
    // A module from the pool may hold settings of an earlier use, so all its parameters are marked
    // changed for a full rebuild.
    for (uint8_t* flag : fresh->changed)
        if (flag)
            *flag = 1;
    fresh->needsRebuild = 1;
    fresh->update();
    fresh->needsUpdate = 0;
    fresh->needsRebuild = 0;
    for (uint8_t* flag : fresh->changed)
        if (flag)
            *flag = 0;
    old->needsUpdate = 0;
    // The fade mixes channel j of one module with channel j of the other, so it needs the same ids
    // and groups in the same order. A differing latency does not prevent the fade but makes
    // `prepare` publish the outputs again.
    bool immediate = fresh->channelCount != old->channelCount;
    for (int j = 0; !immediate && j < fresh->channelCount; ++j) {
        if (fresh->channels[j].channelId != old->channels[j].channelId ||
            fresh->channels[j].group != old->channels[j].group)
            immediate = true;
        else if (fresh->channels[j].latency != old->channels[j].latency)
            outputsChanged = 1;
    }
    // A fade between two identical signals would only add rounding.
    if (!immediate && fresh->sameOutputAs(old))
        immediate = true;
    // Without a fade the old module is free at once and returns to the pool.
    if (immediate) {
        spares.append(instance->previous);
        instance->previous = nullptr;
        instance->fading = 0;
        return false;
    }
    instance->fading = 1;
    instance->fadeDone = 0;
    instance->switchAgain = 0;
    // The states stay with the instance from one fade to the next.
    for (int j = 0; j < fresh->channelCount; ++j) {
        // Takes a buffer only if the new module has more channels than there are states from
        // before; each state is started afresh for fadeSamples.
        if (j == instance->fadeStates.getCount())
            instance->fadeStates.append(engine->acquireBuffer(24));
        engine->runCore(CDCDAWCoreOp::xfadei, fadeSamples, 0.0, instance->fadeStates[j]);
    }
    // The signal raises fadeDone when the fade has run out, 0.015 s from now for 720 samples at
    // 48000 Hz; the next `prepare` then finishes it.
    postSignal(time + double(fadeSamples) / sampleRate, &instance->fadeDone);
    return true;
}

// Returns the old module to the pool. It leaves the `fading` list alone, so that stopAllFades can
// call it while walking that list; callers remove the entry themselves.
void CAudioProcessTerminalBase::finishFade(CAudioProcessTerminalInstance* instance)
{
    instance->fading = 0;
    if (instance->previous) {
        spares.append(instance->previous);
        instance->previous = nullptr;
    }
    runListDirty = 1;
}

void CAudioProcessTerminalBase::stopAllFades()
{
    for (CAudioProcessTerminalInstance* instance : fading)
        finishFade(instance);
    fading.setCount(0);
}

// Starts a new queue at this rate on every link and restarts the output count, so the channels
// have to be declared again afterwards.
void CAudioProcessTerminalBase::setOutputRate(double rate)
{
    outputRate = rate;
    outputCount = 0;
    for (int k = 0; k < linkCount; ++k)
        linkQueues[k] = links[k].view->appendQueue(rate);
}

// Declares the outputs to the process and to each link's new queue, in the same order as
// outputList. The first instance's module gives the rate for all. Without instances the queues get
// the sample rate and no channels.
void CAudioProcessTerminalBase::publishOutputs()
{
    outputListCount = 0;
    if (instances.getCount() == 0) {
        setOutputRate(sampleRate);
        return;
    }
    setOutputRate(instances[0]->module->processingRate);
    for (CAudioProcessTerminalInstance* instance : instances) {
        CAudioModule* m = instance->module;
        for (int j = 0; j < m->channelCount; ++j) {
            if (outputCount == kMaxOutputs)
                break;  // 32 output records at most
            CAudioModuleChannel& record = m->channels[j];
            setOutput(outputCount++, record.channelId, record.group, record.latency);
            for (int k = 0; k < linkCount; ++k)
                linkQueues[k]->addChannel(record.channelId, record.group, record.latency);
            outputList[outputListCount++] = &record;
        }
    }
}

// Follows the order used in publishOutputs but opens no new queues, for switches that only moved
// the records to another module.
void CAudioProcessTerminalBase::rebuildOutputList()
{
    outputListCount = 0;
    for (CAudioProcessTerminalInstance* instance : instances)
        for (int j = 0; j < instance->module->channelCount && outputListCount < kMaxOutputs; ++j)
            outputList[outputListCount++] = &instance->module->channels[j];
}

void CAudioProcessTerminalBase::rebuildRunList()
{
    runList.setCount(0);
    for (CAudioProcessTerminalInstance* instance : instances) {
        runList.append(instance->module);
        // Both modules of a fading instance have to run, as the fade needs a block from each.
        if (instance->fading && instance->previous)
            runList.append(instance->previous);
    }
}

// Each cycle runs the modules, mixes fading pairs, passes the buffers on and frees what is left. A
// buffer id of -1 in a record means that its buffer has already been handled.
void CAudioProcessTerminalBase::process()
{
    while (startCycle()) {
        cycleStarted();
        for (CAudioModule* m : runList) {
            m->frames = cycleFrames;
            m->processBlock();
        }
        for (CAudioProcessTerminalInstance* instance : fading) {
            CAudioModule* m = instance->module;
            CAudioModule* old = instance->previous;
            if (!old)
                continue;
            for (int j = 0; j < m->channelCount && j < instance->fadeStates.getCount(); ++j) {
                // Eight bytes for each frame, so 64 frames take 512 bytes. The mix replaces the
                // new module's buffer, so the output loop below needs to know nothing of fades.
                const int32_t out = engine->acquireBuffer(cycleFrames * 8);
                engine->runCore(CDCDAWCoreOp::xfade, cycleFrames, 0.0, out, instance->fadeStates[j],
                                m->channels[j].bufferId, old->channels[j].bufferId);
                engine->releaseBuffer(m->channels[j].bufferId);
                engine->releaseBuffer(old->channels[j].bufferId);
                old->channels[j].bufferId = -1;
                m->channels[j].bufferId = out;
            }
        }
        for (int i = 0; i < outputListCount; ++i) {
            CAudioModuleChannel* record = outputList[i];
            const int32_t id = record->bufferId;
            // Ownership leaves the record here; otherwise the clean-up loop below would release
            // the buffer a second time.
            record->bufferId = -1;
            if (linkCount == 0) {
                engine->releaseBuffer(id);
                continue;
            }
            // The buffer comes with one reference, which serves the first link. Each further link
            // needs its own, so three links add two.
            for (int k = 1; k < linkCount; ++k)
                engine->addBufferRef(id);
            for (int k = 0; k < linkCount; ++k)
                linkQueues[k]->push(record->channelId, id, cycleFrames);
        }
        // Previous modules' outputs not faded (a fade that just ended).
        for (CAudioModule* m : runList)
            for (int j = 0; j < m->channelCount; ++j)
                if (m->channels[j].bufferId != -1) {
                    // Channels that kMaxOutputs kept out of outputList are freed here as well.
                    engine->releaseBuffer(m->channels[j].bufferId);
                    m->channels[j].bufferId = -1;
                }
        advanceClock();
        if (endCycle())
            return;
    }
}

void CAudioProcessTerminalBase::flush()
{
    CAudioProcessBase::flush();
    releaseRequests();
    ++signalGeneration;
    flushModules();
    stopAllFades();
    // Done at once instead of in the next `prepare`, because the ended fades have put modules into
    // the pool that the run list would still run.
    if (runListDirty) {
        runListDirty = 0;
        rebuildRunList();
    }
}

// Asks for `flag` to be raised and the module updated at time `when`. At most one request for a
// flag is in force: a later call replaces the earlier one, whatever its time.
void CAudioProcessTerminalBase::scheduleModuleUpdate(CAudioModule* module, uint8_t* flag, double when)
{
    for (CAudioModuleUpdateRequest* r = activeRequests; r; r = r->next) {
        if (r->flag == flag) {
            // The old request cannot be recycled yet, as its signal still points to its `fired`.
            // It stays listed without a flag until `prepare` takes it out.
            r->flag = nullptr;
            break;
        }
    }
    if (!freeRequests) {
        // Requests come in blocks that are kept until the process is destroyed, so their addresses
        // stay valid for posted signals and only an empty free list costs an allocation.
        auto* block =
            static_cast<CAudioModuleUpdateRequest*>(memAlloc(sizeof(CAudioModuleUpdateRequest) * kRequestBlockSize));
        for (int i = 0; i < kRequestBlockSize; ++i)
            block[i].next = i + 1 < kRequestBlockSize ? &block[i + 1] : nullptr;
        requestBlocks.append(block);
        freeRequests = block;
    }
    CAudioModuleUpdateRequest* r = freeRequests;
    freeRequests = r->next;
    *r = CAudioModuleUpdateRequest{0, flag, module, activeRequests};
    activeRequests = r;
    postSignal(when, &r->fired);
}

// Finds for each main-port input in `match` its counterpart on another port, or null if there is
// none or no such port. The entries in `match` have to point into the main port's channelInputs.
void CAudioProcessTerminalBase::findInputChannels(CAudioBlockNode*** out, CAudioBlockNode** const* match,
                                                  int32_t count, int32_t portIndex)
{
    CAudioProcessPort* port = findPort(portIndex);
    for (int i = 0; i < count; ++i)
        out[i] = nullptr;
    if (!port)
        return;
    auto slotBehind = [&](CAudioBlockNode** entry) -> const CAudioBlockNode& {
        return mainPort->channelSlots[entry - mainPort->channelInputs];
    };
    // A single input settles for the last channel of its group if its own id is absent: channel 5
    // of group 0 gets channel 1 where the port offers only 0 and 1 in that group.
    if (count == 1) {
        const CAudioBlockNode& want = slotBehind(match[0]);
        int lastOfGroup = -1;
        for (int k = 0; k < port->slotCount; ++k) {
            const CAudioBlockNode& slot = port->channelSlots[k];
            if (slot.group != want.group)
                continue;
            if (slot.channelId == want.channelId) {
                out[0] = &port->channelInputs[k];
                return;
            }
            lastOfGroup = k;
        }
        if (lastOfGroup >= 0)
            out[0] = &port->channelInputs[lastOfGroup];
        return;
    }
    // With several inputs only an exact match of id and group counts, so one channel cannot stand
    // in for several; the rest stay null.
    for (int i = 0; i < count; ++i) {
        const CAudioBlockNode& want = slotBehind(match[i]);
        for (int k = 0; k < port->slotCount; ++k)
            if (port->channelSlots[k].channelId == want.channelId && port->channelSlots[k].group == want.group) {
                out[i] = &port->channelInputs[k];
                break;
            }
    }
}

}  // namespace zem
