/*
 * Records parameter edits as steps and replays them backwards or forwards. addRecord cuts the redo
 * steps, then merges the new step or appends it, leaving the position at the end of the list;
 * setPosition walks step by step to the wanted position, handing each record the collector. Both
 * work under the undo lock, whereas the handover methods take none and rely on the caller.
 */
#include "Audio/Params/CAudioParamUndo.h"

namespace zem {

// ---- The history -------------------------------------------------------------

CAudioParamUndoHistory::~CAudioParamUndoHistory()
{
    truncate(0);
}

// The count drops with each record deleted, so the list does not keep a freed one. The position is
// left alone: the caller has to keep it within the new count.
void CAudioParamUndoHistory::truncate(int32_t count)
{
    for (int32_t i = entries.getCount() - 1; i >= count && i >= 0; --i) {
        delete entries[i];
        entries.setCount(i);
    }
}

CAudioParamUndoHistory* CAudioParamUndoHistory::clone() const
{
    CAudioParamUndoHistory* copy = new CAudioParamUndoHistory();
    copy->position = position;
    for (const CAudioParamUndoRecord* record : entries)
        copy->entries.append(record->clone());
    return copy;
}

// ---- The undo object ---------------------------------------------------------

CAudioParamUndo::~CAudioParamUndo()
{
    delete history;
}

CErrorList* CAudioParamUndo::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    const int limit = getIntAttr("undo-count-max", 0);
    stepLimit = limit > kMinStepLimit ? limit : kMinStepLimit;
    return nullptr;
}

void CAudioParamUndo::addRecord(CAudioParamUndoRecord* record, bool lockHeld)
{
    CLock held(lockHeld ? nullptr : &undoLock);
    if (!record)
        return;
    if (record->isEmpty()) {
        delete record;
        return;
    }
    if (!history)
        history = new CAudioParamUndoHistory();
    CAudioParamUndoHistory& h = *history;

    // The redo steps go first, so that a merge never leaves a redo step
    // that was recorded on top of the values it replaces.
    const bool cut = h.getCount() > h.position;
    h.truncate(h.position);

    if (h.position > 0) {
        CAudioParamUndoRecord* last = h.entries[h.position - 1];
        if (record->getMergeFlag() && last->getMergeFlag() && record->getMergeId() == last->getMergeId() &&
            last->merge(*record)) {
            delete record;
            // The merge leaves count and position as they were; here the cut has shortened the
            // list.
            if (cut)
                onHistoryChanged();
            return;
        }
    }
    const int32_t limit = stepLimit > kMinStepLimit ? stepLimit : kMinStepLimit;
    // At a limit of 4, a fifth step deletes entry 0 and the position ends at 4 again.
    if (h.getCount() >= limit) {
        delete h.entries[0];
        h.entries.removeAt(0);
    } else {
        ++h.position;
    }
    h.entries.append(record);
    h.position = h.getCount();
    onHistoryChanged();
}

void CAudioParamUndo::setPosition(int32_t newPosition, bool notify)
{
    CLock outer(outerLock);
    CLock held(undoLock);
    if (!history || newPosition < 0 || newPosition > history->getCount() || newPosition == history->position)
        return;
    CAudioParamUndoHistory& h = *history;
    // The position drops first because the newest applied step sits just below it: from 5 to 3,
    // steps 4 and 3 are undone in that order.
    while (h.position > newPosition) {
        --h.position;
        h.entries[h.position]->undo(collector);
    }
    while (h.position < newPosition) {
        h.entries[h.position]->redo(collector);
        ++h.position;
    }
    if (notify)
        onHistoryChanged();
}

void CAudioParamUndo::writeHistory(CStringArray& labels, int32_t& position)
{
    labels.clear();
    // This extra entry makes the position an index into the labels: 0 is the start, 2 the second
    // step.
    labels.appendText("Undo history start");
    CLock held(undoLock);
    position = 0;
    if (!history)
        return;
    for (const CAudioParamUndoRecord* record : history->entries)
        labels.append(record->getLabel());
    position = history->position;
}

CAudioParamUndoHistory* CAudioParamUndo::takeHistory()
{
    CAudioParamUndoHistory* taken = history;
    history = nullptr;
    return taken;
}

void CAudioParamUndo::installHistory(CAudioParamUndoHistory* newHistory)
{
    // Without this, reinstalling the current history would delete it.
    if (newHistory == history)
        return;
    delete history;
    history = newHistory;
}

CAudioParamUndoHistory* CAudioParamUndo::copyHistory() const
{
    return history ? history->clone() : nullptr;
}

}  // namespace zem
