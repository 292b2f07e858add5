#pragma once
// The composite process of an "audio:process-def": records its children
// (by name and in order) at init, and at the first runnable cycle after a
// change rebuilds the links among them (automatic chain and link
// definitions), creates the children that links use, destroys those no link
// uses, and orders the run sequence so that every child runs after its
// sources. Children whose definition is an "audio:modNode" are routing
// points only: links through them are made from their sources.
//
// Threads: process, flush and the rebuild (with the creation and deletion of
// children) run on the thread that drives the top process; init on the
// thread that creates it. No lock.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace zem {

class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioProcessBypassState;
class CAudioProcessLinkDef;
class CAudioProcessBypassStateDef;
class CAudioProcessLinkState;
class CAudioProcessLinkStateDef;
struct CAudioProcessChild;

// A link request ending at a child (or at the composite's output).
struct CAudioProcessChildLink {
    CAudioProcessChild* source;  // null: the composite's own input
    int32_t sourcePort;
    int32_t destinationPort;
    int32_t wanted;    // reasons found by this rebuild
    int32_t existing;  // reasons of the previous rebuild; non-zero = made
};

#if defined(__i386__)
static_assert(sizeof(CAudioProcessChildLink) == 20, "five 32-bit fields");
#endif

struct CAudioProcessChild final {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioProcessChild();

    CString name;  // full name of the child process
    bool active = true;
    bool isNode = false;
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessBase* process = nullptr;  // owned; null while not live
    CArray<CAudioProcessChildLink, 2> links;
    int32_t sequenceIndex = 0;
};

class CAudioProcess : public CAudioProcessBase {
public:
    CAudioProcess();
    ~CAudioProcess() override;

    [[nodiscard]] CErrorList* init() override;
    void flush() override;
    void prepare() override;
    void process() override;
    void unlink() override;

    // Creates, initialises and attaches the filter of a filter definition;
    // on failure the filter is deleted and the error returned.
    [[nodiscard]] CErrorList* addParamFilter(CAudioParamFilterDef* filterDef);
    [[nodiscard]] CErrorList* addProcess(CAudioProcessDefBase* childDef, const CString& name);
    void removeProcess(const CString& name);
    // Records a state and binds its parameters (without a collector the
    // state reads no values); the next runnable cycle rebuilds.
    void addLinkState(CAudioProcessLinkStateDef* stateDef);
    void addBypassState(CAudioProcessBypassStateDef* stateDef);
    // The active child of that short name; null for none, and for one whose
    // definition names an engaged bypass state.
    CAudioProcessChild* findActiveChild(const CString& name) const;
    // True when a bypass state of that id exists and is engaged.
    bool isBypassEngaged(int32_t id) const;
    void rebuildSequence();

    const CArray<CAudioProcessBase*, 8>& getRunSequence() const { return runSequence; }
    CAudioProcessChild* getChild(const CString& name) const;
    const CArray<CAudioProcessChildLink, 2>& getOutputLinks() const { return outputLinks; }
    const CArray<CAudioProcessLinkState*, 8>& getLinkStates() const { return linkStates; }
    const CArray<CAudioProcessBypassState*, 8>& getBypassStates() const { return bypassStates; }
    bool isSequenceDirty() const { return sequenceDirty; }

private:
    void want(CAudioProcessChild* destination, CAudioProcessChild* source, int32_t sourcePort, int32_t destinationPort);
    void expandNodeSources(CAudioProcessChild* node, CAudioProcessChild* destination, int32_t port, int depth);
    void collectLinks();
    // -1, or the current value of a link state.
    bool isStateActive(int32_t stateId) const;
    bool isLinkBypassed(const CAudioProcessLinkDef* link) const;
    bool isFedFromInput(CAudioProcessChild* child) const;
    void pruneUnfedChildren();
    void applyLinks(CAudioProcessChild* destination);
    void acquireChild(CAudioProcessChild* child);
    void releaseChild(CAudioProcessChild* child);
    void orderSequence();
    CArray<CAudioProcessChildLink, 2>& requestsOf(CAudioProcessChild* destination)
    {
        return destination ? destination->links : outputLinks;
    }

    CArray<CAudioProcessChildLink, 2> outputLinks;
    CMap<CString, CAudioProcessChild*, CMapOwnedRule<CAudioProcessChild>> childrenByName;
    CArray<CAudioProcessChild*, 8> children;
    CArray<CAudioParamFilter*, 8> paramFilters;  // owned
    CArray<CAudioProcessLinkState*, 8> linkStates;      // owned
    CArray<CAudioProcessBypassState*, 8> bypassStates;  // owned
    CMap<int32_t, CAudioProcessBypassState*> bypassById;
    int32_t removalCount = 0;
    bool sequenceDirty = false;
    CMap<CAudioProcessChild*, int32_t> liveChildren;
    CArray<CAudioProcessBase*, 8> runSequence;
};

}  // namespace zem
