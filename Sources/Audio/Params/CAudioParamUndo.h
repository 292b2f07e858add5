#pragma once
// The undo history of one plug-in instance. CAudioParamUndoHistory is the
// list of steps (oldest first) with a position: the steps below it are
// applied, those at and above it can be redone. CAudioParamUndo owns the
// current history and moves the position; it is the base of the
// engine-side interface, which sets the collector, opens and closes edit
// transactions and sends the history list to the editor from
// onHistoryChanged. Registries take histories out and put them back (one
// per program, the A/B side) under the undo lock.
//
// Threads and locks: the undo lock (re-entrant) guards the history, its
// position and every handover; onHistoryChanged runs with it held. Order:
// the undo lock, then a parameter's lock (undo and redo apply changes),
// then the environment's lock (the batch handed over). Rank 6 (Undo, Core/
// CLock.h): taken after the registry lock (the outer lock) and the
// engine-side command, never under a member map's or a parameter's lock. Undo and redo run on
// the thread that calls setPosition.

#include "Audio/Params/CAudioParamUndoRecord.h"
#include "Core/CArray.h"
#include "Core/CLock.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CAudioParamCollector;

class CAudioParamUndoHistory {
public:
    CAudioParamUndoHistory() = default;
    // Deletes the records, newest first.
    ~CAudioParamUndoHistory();
    CAudioParamUndoHistory(const CAudioParamUndoHistory&) = delete;
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The same position and a deep copy of every record.
    CAudioParamUndoHistory* clone() const;
    // Deletes the records at index `count` and above, newest first.
    void truncate(int32_t count);

    int32_t getCount() const { return entries.getCount(); }
    CAudioParamUndoRecord* getRecord(int32_t index) const { return entries[index]; }

    CArray<CAudioParamUndoRecord*, 8> entries;
    int32_t position = 0;
};

class CAudioParamUndo : public CObject {
public:
    CAudioParamUndo() = default;
    // Deletes the history with its records.
    ~CAudioParamUndo() override;

    // Reads "undo-count-max": the step limit is the larger of it and 4 (a
    // missing or unreadable attribute counts as 0).
    [[nodiscard]] CErrorList* init() override;

    // Adds a step; the history owns the record from here on. An empty
    // record is deleted. The redo steps are cut first; a record whose merge
    // flag and id match those of the step below the position is merged into
    // it. At the limit the oldest step goes. `lockHeld`: the caller already
    // holds the undo lock.
    void addRecord(CAudioParamUndoRecord* record, bool lockHeld = false);
    // Undoes (newest first) or redoes (oldest first) steps until the
    // position is `newPosition`; outside 0..count, or equal to the
    // position, nothing happens.
    void setPosition(int32_t newPosition, bool notify);
    // "Undo history start", then every step's label oldest first; the
    // position (0 without a history).
    void writeHistory(CStringArray& labels, int32_t& position);

    // History handover; the caller holds the undo lock (getUndoLock) and
    // calls onHistoryChanged when it is done.
    // The current history, which the undo object no longer has (may be null).
    CAudioParamUndoHistory* takeHistory();
    // Deletes the current history and installs `history` (null allowed).
    void installHistory(CAudioParamUndoHistory* history);
    // A deep copy of the current history, or null without one.
    CAudioParamUndoHistory* copyHistory() const;
    const CAudioParamUndoHistory* getHistory() const { return history; }

    // Called with the undo lock held after a step was added, after the
    // position moved with notify set, and by the registries after a
    // handover. The base does nothing.
    virtual void onHistoryChanged() {}

    CCriticalSection& getUndoLock() { return undoLock; }
    // A lock setPosition takes before the undo lock: the master registry's,
    // since undoing a rename renames its program under that lock, and the
    // registry takes the undo lock under its own.
    void setOuterLock(CCriticalSection* lock) { outerLock = lock; }
    CAudioParamCollector* getCollector() const { return collector; }
    int32_t getStepLimit() const { return stepLimit; }

    static constexpr int32_t kMinStepLimit = 4;

protected:
    // The derived interface sets it from its own attribute.
    void setCollector(CAudioParamCollector* paramCollector) { collector = paramCollector; }

private:
    CCriticalSection undoLock{LockRank::Undo, "undo"};
    CAudioParamCollector* collector = nullptr;
    int32_t stepLimit = 0;
    CAudioParamUndoHistory* history = nullptr;
    CCriticalSection* outerLock = nullptr;
};

}  // namespace zem
