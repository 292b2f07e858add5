/*
 * Fills, replays, merges and copies undo states. captureBefore creates a state and fixes its group
 * and layout; captureAfter and merge then replace only the after side, and restore picks one side
 * and turns it into parameter changes. Values that are not doubles are ids in the state's own
 * dictionary, so takeGroup and merge translate each id they bring in from another dictionary, and
 * ids about to be overwritten are removed first. Each entry owns its states through raw pointers.
 */
#include "Audio/Params/CAudioParamUndoRecord.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CMath.h"

namespace zem {

// ---- States and entries ------------------------------------------------------

int32_t CAudioParamUndoState::takeGroup(const CAudioParamStorage& storage, bool empty, CAudioParamValueBuffer& into)
{
    // The state's group, dtype and esize must be set before this runs, since they decide what is
    // read and how it is counted. An absent group, an invalid storage or a group number past the
    // end gives 0 elements.
    int32_t n = 0;
    if (!empty && storage.valid && group < storage.getGroupCount())
        n = storage.getElementCount(group);
    if (n == 0) {
        into.release();
        return 0;
    }
    // The return value counts elements, the buffer holds values: 3 double elements with esize 2
    // give 6 values and return 3. Other types hold one id per element.
    const int32_t values = dtype == kParamDataDouble ? n * esize : n;
    into.assign(storage.getGroupValues(group), values);
    // The copied ids still belong to the storage's dictionary, so each is replaced in place by the
    // id of its copy in this state's own data.
    if (dtype != kParamDataDouble)
        for (int32_t i = 0; i < values; ++i)
            into.getValues()[i] = data.copyItem(roundToInt(into.getValues()[i]), storage.data);
    return n;
}

CAudioParamUndoState* CAudioParamUndoState::clone() const
{
    CAudioParamUndoState* copy = new CAudioParamUndoState();
    copy->group = group;
    copy->esize = esize;
    copy->dtype = dtype;
    copy->revision = revision;
    copy->countBefore = countBefore;
    copy->countAfter = countAfter;
    copy->before.assign(before.getValues(), before.getCount());
    copy->after.assign(after.getValues(), after.getCount());
    // With the dictionary copied whole, the ids in before and after keep their meaning and need no
    // translation, unlike in takeGroup.
    copy->data.copyFrom(data);
    return copy;
}

CAudioParamUndoEntry::~CAudioParamUndoEntry()
{
    // The entry owns its states but not what editMap points to, so only the states are deleted.
    for (int i = states.getCount() - 1; i >= 0; --i)
        delete states[i];
}

CAudioParamUndoState* CAudioParamUndoEntry::findState(int32_t group) const
{
    for (CAudioParamUndoState* state : states)
        if (state->group == group)
            return state;
    return nullptr;
}

// ---- The record --------------------------------------------------------------

CAudioParamUndoRecord::CAudioParamUndoRecord(const CString& label, bool mergeFlag, int32_t mergeId)
    : label(label), mergeFlag(mergeFlag), mergeId(mergeId)
{
}

void CAudioParamUndoRecord::captureBefore(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                                          bool empty)
{
    CAudioParamUndoEntry& entry = params.findOrInsert(paramName);
    // This test keeps group numbers unique within an entry, so the first match in findState is the
    // only one.
    if (entry.findState(group))
        return;
    CAudioParamUndoState* state = new CAudioParamUndoState();
    // Group and layout go in before takeGroup, which reads them; captureAfter later compares
    // against the same layout.
    state->group = group;
    state->esize = storage.layout.esize;
    state->dtype = storage.layout.dtype;
    state->revision = storage.layout.revision;
    state->countBefore = state->takeGroup(storage, empty, state->before);
    entry.states.append(state);
}

void CAudioParamUndoRecord::captureAfter(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                                         bool empty)
{
    auto it = params.find(paramName);
    if (!it)
        return;
    CAudioParamUndoState* state = it.value().findState(group);
    if (!state)
        return;
    const CAudioParamLayout& layout = storage.layout;
    // One esize, dtype and revision describe both sides of a state, so values of another layout
    // cannot be stored beside the before values. The previous after side and its count then stay.
    if (layout.esize != state->esize || layout.dtype != state->dtype || layout.revision != state->revision)
        return;
    // The old after buffer is the only list of these ids, so they must leave the dictionary before
    // takeGroup overwrites it.
    if (state->dtype != kParamDataDouble)
        for (int32_t i = 0; i < state->after.getCount(); ++i)
            state->data.remove(roundToInt(state->after.getValues()[i]));
    state->countAfter = state->takeGroup(storage, empty, state->after);
}

void CAudioParamUndoRecord::getEditMaps(CArray<void*, 8>& out)
{
    out.setCount(params.getCount());
    int i = 0;
    for (auto& entry : params)
        out[i++] = &entry.value().editMap;
}

void CAudioParamUndoRecord::restore(CAudioParamCollector* collector, bool forward)
{
    if (!collector)
        return;
    CAudioParamChangeQueue* batch = new CAudioParamChangeQueue();
    for (auto& entry : params) {
        CAudioParam* param = collector->getParam(entry.key());
        for (const CAudioParamUndoState* state : entry.value().states) {
            const CAudioParamValueBuffer& values = forward ? state->after : state->before;
            CAudioParamChange change;
            change.group = state->group;
            change.count = forward ? state->countAfter : state->countBefore;
            // The group must end at exactly count elements: going back from 5 to 3 drops the last
            // two, and a count of 0 with null values empties it.
            change.truncate = true;
            change.source = this;
            change.esize = state->esize;
            change.dtype = state->dtype;
            change.revision = state->revision;
            change.values = change.count > 0 ? values.getValues() : nullptr;
            change.data = &state->data;
            CAudioParamChangeOptions options;
            options.queue = batch;
            param->applyChange(change, nullptr, options);
        }
    }
    // The changes reach the collector in one call after the loop; the queue stays owned here and
    // is deleted afterwards.
    collector->mergeBatch(batch);
    delete batch;
}

bool CAudioParamUndoRecord::merge(const CAudioParamUndoRecord& newer)
{
    // The first pass only compares, so a refusal at any point leaves this record untouched. Equal
    // parameter counts plus a match for every name prove that both hold the same set.
    if (params.getCount() != newer.params.getCount())
        return false;
    for (auto& entry : params) {
        auto other = newer.params.find(entry.key());
        if (!other)
            return false;
        const auto& mine = entry.value().states;
        const auto& theirs = other.value().states;
        if (mine.getCount() != theirs.getCount())
            return false;
        // States are paired by position, so the order of first capture matters: groups 0, 1
        // against 1, 0 refuse the merge.
        for (int i = 0; i < mine.getCount(); ++i) {
            const CAudioParamUndoState& a = *mine[i];
            const CAudioParamUndoState& b = *theirs[i];
            if (a.group != b.group || a.countAfter != b.countAfter || a.esize != b.esize || a.dtype != b.dtype ||
                a.revision != b.revision)
                return false;
        }
    }
    for (auto& entry : params) {
        const auto& theirs = newer.params.find(entry.key()).value().states;
        auto& mine = entry.value().states;
        for (int i = 0; i < mine.getCount(); ++i) {
            CAudioParamUndoState& a = *mine[i];
            const CAudioParamUndoState& b = *theirs[i];
            if (a.dtype != kParamDataDouble)
                for (int32_t k = 0; k < a.after.getCount(); ++k)
                    a.data.remove(roundToInt(a.after.getValues()[k]));
            // The before side stays, so the merged step spans both. countAfter needs no update
            // because the first pass found it equal. For ids, the buffer refers to b's dictionary
            // until the loop below translates them.
            a.after.assign(b.after.getValues(), b.after.getCount());
            if (a.dtype != kParamDataDouble)
                for (int32_t k = 0; k < a.after.getCount(); ++k)
                    a.after.getValues()[k] = a.data.copyItem(roundToInt(a.after.getValues()[k]), b.data);
        }
    }
    return true;
}

CAudioParamUndoRecord* CAudioParamUndoRecord::clone() const
{
    CAudioParamUndoRecord* copy = new CAudioParamUndoRecord(label, mergeFlag, mergeId);
    for (const auto& entry : params) {
        CAudioParamUndoEntry& target = copy->params.findOrInsert(entry.key());
        // Only the pointers are copied, so both records then refer to the same host edits.
        for (const auto& edit : entry.value().editMap)
            target.editMap.findOrInsert(edit.key()) = edit.value();
        for (const CAudioParamUndoState* state : entry.value().states)
            target.states.append(state->clone());
    }
    return copy;
}

}  // namespace zem
