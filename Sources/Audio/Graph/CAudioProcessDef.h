#pragma once
// Process definitions: objects of the shared tree that describe a kind of
// process node and instantiate live processes from it. CAudioProcessDefBase
// reads the attributes every definition has and collects its parameter
// children; CAudioProcessDef ("audio:process-def") describes a composite
// with child definitions and links; the module definitions only supply
// createProcess.
//
// Definitions are read-only once the shared tree is built; instantiate runs
// on the thread that builds or rebuilds the graph and takes no lock of its
// own.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamFilterDef;
class CAudioParamDef;
class CAudioParamRemapDef;
class CAudioProcessBase;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;
class CAudioProcessBypassStateDef;
struct CAudioProcessContext;

// A definition parameter: its definition and its name relative to the
// process (".name", or ".group.name" inside a "core:object" group).
struct CAudioProcessDefParam {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    CAudioParamDef* def;
    CString name;
};

class CAudioProcessDefBase : public CObject {
public:
    static constexpr int32_t kMaxAllocs = 32;

    ~CAudioProcessDefBase() override;
    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;

    // A new process of the definition's class with its defaults.
    virtual CAudioProcessBase* createProcess() = 0;

    // Makes a process named `name` (the caller keeps the string alive) into
    // *out, deleting what *out held. A process whose init fails is deleted
    // and *out left null; the error is returned with a trace entry.
    [[nodiscard]] CErrorList* instantiate(CAudioProcessBase** out, const CString* name, CAudioProcessContext* context,
                                          double time, int32_t groupIndex, int32_t elementIndex, bool asElement,
                                          bool isGrouped, bool asBand);

    // The full name of a path written relative to `base`: "/x" is absolute,
    // each leading "^" goes up one component.
    static CString resolveName(const CString& path, const CString& base);
    // Creates the collector parameters of the global definition parameters
    // for a process of that full name (not those remapped elsewhere).
    void allocParams(const CString& name, CAudioParamCollector* collector, double time);

    const CString* multibandFreqParam = &emptyString;
    const CString* multibandCountParam = &emptyString;
    const CString* stackParam = &emptyString;
    bool isStacked = false;
    bool isSmoothUpdate = false;
    int32_t stackIndexShift = 0;
    bool isMultiband = false;
    bool isWhole = false;
    bool isTerminalWhole = false;
    bool isPerGroup = false;
    bool isPrototype = false;
    bool isOutOfOrder = false;
    bool isGroup0 = false;
    bool isElement0 = false;
    int32_t bypassStateId = -1;
    bool useAllParamGroups = false;
    bool useAllParamElements = false;
    bool useTimeShift = true;
    bool isWeightedInput = false;
    CMap<int32_t, CAudioParamAllocDef*> allocs;
    CArray<CAudioParamRemapDef*, 8> remaps;
    CArray<CAudioProcessDefParam*, 8> params;  // owned
};

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    [[nodiscard]] CErrorList* initChilds() override;
    CAudioProcessBase* createProcess() override;

    bool isAutoLinks = true;
    CArray<CAudioProcessDefBase*, 8> processDefs;
    CArray<CAudioParamFilterDef*, 8> paramFilters;
    // Every link definition, ordered by state id and, within one id, in
    // child order: the groups of links in ascending state id.
    CArray<CAudioProcessLinkDef*, 8> links;
    CArray<CAudioProcessLinkStateDef*, 8> linkStates;
    CArray<CAudioProcessBypassStateDef*, 8> bypassStates;
};

}  // namespace zem
