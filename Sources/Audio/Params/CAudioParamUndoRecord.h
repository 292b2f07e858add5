#pragma once
// One named undo step: for every parameter and group the step touched, the
// group's values before the first change and after the last one. Changes
// fill it through the capture interface while they run under the changed
// parameter's lock; undo and redo write the states back as whole-group
// changes through the collector, all of one step in one batch.
//
// String and raw values of a state are ids of the state's own dictionary,
// so a record stays valid whatever the parameter's storage does later.
//
// No lock of its own: a record being built belongs to the code building it;
// once in a history it changes only under the undo lock.

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamLayout.h"
#include "Audio/Params/CAudioParamUndoCapture.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CAudioParamCollector;
class CAudioParamStorage;

// The values of one group of one parameter around a step.
struct CAudioParamUndoState {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Copies the elements of `storage`'s group into `into`, items into `data`.
    int32_t takeGroup(const CAudioParamStorage& storage, bool empty, CAudioParamValueBuffer& into);
    // An independent copy: the same layout, counts, values and item ids.
    CAudioParamUndoState* clone() const;

    int32_t group = 0;
    int32_t esize = 0;
    int32_t dtype = 0;
    int32_t revision = 0;
    int32_t countBefore = 0;
    int32_t countAfter = 0;
    CAudioParamValueBuffer before;
    CAudioParamValueBuffer after;
    CAudioParamData data;
};

// One parameter's part of a step: its states in the order of their first
// capture, and the host edits the engine link opened for it (key: element
// << 8 | group; the pointers are the engine link's).
struct CAudioParamUndoEntry {
    CAudioParamUndoEntry() = default;
    ~CAudioParamUndoEntry();
    CAudioParamUndoEntry(const CAudioParamUndoEntry&) = delete;
    CAudioParamUndoEntry& operator=(const CAudioParamUndoEntry&) = delete;

    CAudioParamUndoState* findState(int32_t group) const;

    CArray<CAudioParamUndoState*, 8> states;
    CMap<int32_t, void*> editMap;
};

class CAudioParamUndoRecord final : public CAudioParamUndoCapture {
public:
    CAudioParamUndoRecord(const CString& label, bool mergeFlag, int32_t mergeId);
    ~CAudioParamUndoRecord() override = default;
    CAudioParamUndoRecord(const CAudioParamUndoRecord&) = delete;
    CAudioParamUndoRecord& operator=(const CAudioParamUndoRecord&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The first call per (parameter, group) keeps the state; later ones do
    // nothing. `empty` counts the group as having no elements.
    void captureBefore(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                       bool empty) override;
    // Replaces the after values of an existing state, unless the storage's
    // layout differs from the state's; nothing without a state.
    void captureAfter(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                      bool empty) override;
    // The address of every entry's editMap, in name order.
    void getEditMaps(CArray<void*, 8>& out);

    // Writes the before (undo) or after (redo) values back: every parameter
    // by name from the collector (created when missing), each state as one
    // truncating whole-group change with this record as source, nothing
    // recorded, all in one batch handed to the collector. The caller holds
    // no parameter lock.
    void undo(CAudioParamCollector* collector) { restore(collector, false); }
    void redo(CAudioParamCollector* collector) { restore(collector, true); }

    // Takes over a newer record's after values when both touch exactly the
    // same parameters and, state by state, the same group, after count and
    // layout; false, changing nothing, otherwise.
    bool merge(const CAudioParamUndoRecord& newer);
    // A deep copy: label, merge data, every entry with its edit map and a
    // copy of every state.
    CAudioParamUndoRecord* clone() const;

    bool isEmpty() const { return params.getCount() == 0; }
    const CString& getLabel() const { return label; }
    // The engine link's closing label replaces the opening one.
    void setLabel(const CString& text) { label = text; }
    bool getMergeFlag() const { return mergeFlag; }
    int32_t getMergeId() const { return mergeId; }
    // Read access for the engine link and tests.
    const CMap<CString, CAudioParamUndoEntry>& getParams() const { return params; }

private:
    void restore(CAudioParamCollector* collector, bool forward);

    CString label;
    bool mergeFlag;
    int32_t mergeId;
    CMap<CString, CAudioParamUndoEntry> params;
};

}  // namespace zem
