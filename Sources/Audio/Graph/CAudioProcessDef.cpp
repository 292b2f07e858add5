/*
 * Turns process definitions in the object tree into live processes. init reads a definition's
 * attributes, and initChilds sorts its children into allocations, remaps and parameters.
 * instantiate picks the kind of process to create, fills in its common fields and, unless the
 * process is a stack element or a band, hands remaps and global parameters to the collector before
 * running the process's own init. The composite definition walks the same children a second time
 * to collect nested definitions, filters, links and state definitions. Parameter names are built
 * by joining dotted paths, which is why each stored entry name begins with a dot.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStateDef.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"

namespace zem {

// Blocks come from memAlloc and must go back through memFree, so the two operators have to be
// changed together.
void* CAudioProcessDefParam::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessDefParam::operator delete(void* p) { memFree(p); }

CAudioProcessDefBase::~CAudioProcessDefBase()
{
    // Only the entries allocated in initChilds are deleted; the parameter definitions they point
    // at are child objects and are left alone.
    for (int i = params.getCount() - 1; i >= 0; --i)
        delete params[i];
}

CErrorList* CAudioProcessDefBase::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    // These three members keep the address of the string that getStringAttr returns, so that
    // string must outlive every use of the definition.
    multibandFreqParam = &getStringAttr("multiband-freq-param");
    multibandCountParam = &getStringAttr("multiband-count-param");
    stackParam = &getStringAttr("stack-param");
    isStacked = getBoolAttr("is-stacked", false);
    isSmoothUpdate = getBoolAttr("is-smooth-update", false);
    stackIndexShift = getIntAttr("stack-index-shift", 0);
    isMultiband = getBoolAttr("is-multiband", false);
    isWhole = getBoolAttr("is-whole", false);
    isTerminalWhole = getBoolAttr("is-terminal-whole", false);
    isPerGroup = getBoolAttr("is-grouped", false);
    isPrototype = getBoolAttr("is-prototype", false);
    isOutOfOrder = getBoolAttr("is-outoforder", false);
    isGroup0 = getBoolAttr("is-group0", false);
    isElement0 = getBoolAttr("is-element0", false);
    bypassStateId = getIntAttr("bypass-state-id", -1);
    useAllParamGroups = getBoolAttr("use-all-param-groups", false);
    useAllParamElements = getBoolAttr("use-all-param-elements", false);
    useTimeShift = getBoolAttr("use-time-shift", true);
    isWeightedInput = getBoolAttr("is-weighted-input", false);
    // The shift is added to each element index in instantiate, and a negative one is refused here
    // before any process can be made with it.
    if (stackIndexShift < 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value '%1' "
                         "specified.",
                         CString::fromInt(stackIndexShift));
    return nullptr;
}

CErrorList* CAudioProcessDefBase::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    // Scopes and parameters may come before or after the allocation they belong to, so this pass
    // only gathers them, and the matching by name waits until all children have been seen.
    CMap<CString, CAudioParamAllocDef*> byName;
    CArray<CAudioParamScopeDef*, 8> scopes;
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            // A second allocation with the same index replaces the first, so the map holds
            // distinct keys only; the range check below depends on that.
            allocs.findOrInsert(alloc->index) = alloc;
            byName.findOrInsert(*alloc->paramName) = alloc;
        } else if (auto* scope = dynamic_cast<CAudioParamScopeDef*>(child)) {
            scopes.append(scope);
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            remaps.append(remap);
        } else if (child->getTag() == "core:object") {
            // Parameters one level down in a group take the group's name as prefix: "gain" inside
            // "env" is stored as ".env.gain". Deeper levels are not searched.
            const CString prefix = "." + child->getStringAttr("name") + ".";
            for (int k = 0; k < child->getChildCount(); ++k) {
                if (auto* param = dynamic_cast<CAudioParamDef*>(child->getChild(k))) {
                    CAudioProcessDefParam* entry = new CAudioProcessDefParam{param, prefix + param->getStringAttr("name")};
                    params.append(entry);
                }
            }
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            params.append(new CAudioProcessDefParam{param, "." + param->getStringAttr("name")});
        }
    }
    // Allocation indices select entries of 32-entry tables of the modules:
    // they must be 0..count-1.
    for (auto& entry : allocs)
        if (entry.key() < 0 || entry.key() >= kMaxAllocs || entry.key() >= allocs.getCount())
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CAudioProcessDefBase_initChilds_InvalidAllocIndex Invalid parameter allocation "
                             "index '%1' specified.",
                             CString::fromInt(entry.key()));
    for (CAudioParamScopeDef* scope : scopes) {
        auto it = byName.find(*scope->paramName);
        if (it)
            it.value()->scopeDef = scope;
    }
    // The lookup uses the plain "name" attribute and not the prefixed entry name, so a grouped
    // parameter also matches an allocation called "gain". When several parameters share a name,
    // the last one wins.
    for (CAudioProcessDefParam* entry : params) {
        auto it = byName.find(entry->def->getStringAttr("name"));
        if (it)
            it.value()->paramDef = entry->def;
    }
    return nullptr;
}

// Leading "^" signs each cut the last dotted component off the base, and the rest is then joined
// on with exactly one dot. With base "a.b.c", the path "^^x" cuts to "a" and gives "a.x", as does
// "^^.x"; "^" alone gives "a.b", and "/x" ignores the base and gives "x".
CString CAudioProcessDefBase::resolveName(const CString& path, const CString& base)
{
    if (!path.isEmpty() && path.charAt(0) == '/')
        return path.mid(1);
    CString result = base;
    int i = 0;
    while (i < path.getLength() && path.charAt(i) == '^') {
        const int dot = result.reverseFind('.');
        // A base with no dot left becomes empty, and further "^" signs leave it empty.
        result = dot < 0 ? CString() : result.mid(0, dot);
        ++i;
    }
    const CString rest = path.mid(i);
    if (rest.isEmpty())
        return result;
    if (rest.charAt(0) == '.')
        return result + rest;
    return result + "." + rest;
}

CErrorList* CAudioProcessDefBase::instantiate(CAudioProcessBase** out, const CString* name,
                                              CAudioProcessContext* context, double time, int32_t groupIndex,
                                              int32_t elementIndex, bool asElement, bool isGrouped, bool asBand)
{
    CAudioProcessBase* process = nullptr;
    bool registerDue = false;
    // A multiband definition first yields the wrapper. Its makeSub calls back here for the same
    // definition with asElement and asBand set, which skips both wrapper cases and reaches
    // createProcess, so the nesting ends.
    if (isMultiband && !asBand) {
        process = new CAudioProcessMB;
    } else if (isStacked && !asElement) {
        process = new CAudioProcessStack;
    } else {
        process = createProcess();
        // Marks the definition on the first process createProcess makes for it in this context, so
        // registerOps runs once per definition. The call itself waits until the fields below are
        // set and memberCreated has run.
        if (!context->registeredDefs.find(this)) {
            context->registeredDefs.findOrInsert(this) = 0;
            registerDue = true;
        }
    }
    process->time = time;
    process->fullName = name;
    process->def = this;
    process->context = context;
    process->groupIndex = groupIndex;
    process->isStackMember = asElement;
    process->elementIndex = elementIndex + stackIndexShift;
    process->useAllParamGroups = useAllParamGroups;
    process->useAllParamElements = useAllParamElements;
    process->useTimeShift = useTimeShift;
    process->isWeightedInput = isWeightedInput;
    process->isGrouped = isGrouped;
    process->env = context->env;
    process->engine = context->engine;
    process->sampleRate = 44100.0;
    process->samplePeriod = 1.0 / 44100.0;
    process->mainPort = process->findOrCreatePort(0);
    CAudioParamCollector* collector = context->collector;
    // Elements and bands skip this step; the wrapper was made under the full name and has already
    // registered the remaps and parameters.
    if (!asElement && !asBand && collector) {
        for (CAudioParamRemapDef* remap : remaps) {
            const CString key = resolveName(*remap->origName, *name);
            const CString target = resolveName(*remap->newName, *name);
            // A remap that fails is logged and does not stop the process from being made; only
            // accepted names are recorded in namedRefs.
            if (CErrorList* err = collector->addRemap(key, target))
                logError(ZEM_ERROR(err, getFullName()));
            else
                process->namedRefs.append(new CString(key));
        }
        // Must follow the remaps, because allocParams asks the collector which names are
        // redirected.
        allocParams(*name, collector, time);
    }
    process->memberCreated();
    if (registerDue)
        process->registerOps();
    process->resolveOps();
    if (*out) {
        // The old process is deleted after the new one is set up but before the new one's init.
        // Clearing *out first keeps it from pointing at an object under destruction.
        CAudioProcessBase* old = *out;
        *out = nullptr;
        delete old;
    }
    *out = process;
    if (CErrorList* err = process->init()) {
        // A process that could not initialise is not run.
        *out = nullptr;
        delete process;
        return ZEM_ERROR(err, getFullName());
    }
    return nullptr;
}

void CAudioProcessDefBase::allocParams(const CString& name, CAudioParamCollector* collector, double time)
{
    for (CAudioProcessDefParam* entry : params) {
        const CAudioParamInfo& info = entry->def->info;
        // One of the three flags is enough; a parameter with none of them gets no entry in the
        // collector from here.
        if (!(info.isGlobal || info.isStorable || info.isPersistent))
            continue;
        // The entry name brings its own dot: process "synth" and entry ".gain" give "synth.gain".
        const CString full = name + entry->name;
        if (collector->isRemapped(full))
            continue;
        CAudioParamChangeOptions options;
        options.time = time;
        collector->getParam(full)->setInfo(info, nullptr, options);
    }
}

CErrorList* CAudioProcessDef::initChilds()
{
    if (CErrorList* err = CAudioProcessDefBase::initChilds())
        return ZEM_ERROR(err, getFullName());
    isAutoLinks = getBoolAttr("is-auto-links", true);
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (auto* def = dynamic_cast<CAudioProcessDefBase*>(child)) {
            processDefs.append(def);
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            paramFilters.append(filter);
        } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) {
            // Stable insertion by state id: the scan stops at an equal id, so links of one state
            // stay in child order. With ids -1, 2, 2 and a new 0, the position found is 1, the two
            // 2s move up and the result is -1, 0, 2, 2.
            int at = links.getCount();
            while (at > 0 && links[at - 1]->stateId > link->stateId)
                --at;
            // Appending only makes room for one more slot; the shift below overwrites it unless
            // the link belongs at the end.
            links.append(link);
            for (int k = links.getCount() - 1; k > at; --k)
                links[k] = links[k - 1];
            links[at] = link;
        } else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child)) {
            linkStates.append(linkState);
        } else if (auto* bypassState = dynamic_cast<CAudioProcessBypassStateDef*>(child)) {
            bypassStates.append(bypassState);
        }
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::createProcess() { return new CAudioProcess; }

}  // namespace zem
