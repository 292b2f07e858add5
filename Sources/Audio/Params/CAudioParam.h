#pragma once
// One live parameter of a plug-in instance, owned by its collector under its
// full dotted name and at a fixed address for the collector's lifetime. It
// is inert until setInfo gives it a description. Every change of its values
// goes through applyChange, which under the parameter's lock, in this
// order, stores the change, captures undo states, queues the change for the
// audio side, tells the registry, notifies the listeners (through the
// collector's bridge provider, channel = this parameter) and runs the
// filters. Reports to the host are deferred through the lock context until
// the outermost parameter lock is left.
//
// Threads: the user-interface thread (engine link: edits, resets, presets,
// undo), the host's threads (automation) and the audio thread (state
// parameters with deliverNow) all change parameters. `lock` guards info,
// controlStorage, defaultStorage, filters and registry; it is re-entrant.
// Lock order: this lock before the environment's lock (queueing) and before
// the collector's bridge lock (listeners), never those two together; a
// filter's source before its destination. Both locks here are rank 8
// (Param, Core/CLock.h): parameters nest among themselves by structure;
// held, they allow no registry, undo, collector or engine-link command lock
// to be taken (what a listener would take waits for the lock context's
// deferred calls). The audio side's fields
// (engineStorage, changeQueue, commitStamp, bindings) are the audio
// thread's and unlocked. The change path allocates nothing of its own but
// the event it queues (a small block, lock-free once warm); contexts,
// notices and temporary changes live on the stack.

#include "Audio/Params/CAudioParamBinding.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamLockContext.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CLock.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CAudioParamCollector;
class CInputStream;
class CAudioParamFilter;
class CAudioParamRegistryHooks;

class CAudioParam {
public:
    CAudioParam() = default;
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // The one way to change values. Refused before any work (nothing stored,
    // queued, announced or filtered): a malformed change (negative or absurd
    // group, element or count), a read-only parameter, and an element past
    // the end of an existing group (or above 0 for another group).
    void applyChange(const CAudioParamChange& change, CAudioParamLockContext* held,
                     const CAudioParamChangeOptions& options);
    // Takes the description and its defaults. The same name, esize and dtype
    // as the valid info held is a no-op; otherwise the revision goes up by
    // one, both storages start from the defaults, and the whole-storage
    // change followed by one truncating change per default group is queued
    // and announced.
    void setInfo(const CAudioParamInfo& newInfo, CAudioParamLockContext* held,
                 const CAudioParamChangeOptions& options);

    // Text of one element of a string parameter ("" otherwise). No lock: a
    // caller that needs a consistent reading holds the lock.
    CString getStringValue(int32_t group, int32_t element);
    // Bytes of one element of a raw parameter (emptied otherwise). No lock.
    void getRawValue(int32_t group, int32_t element, CByteBuffer& out);
    // Set one element of a string (raw) parameter; takes the lock.
    void setStringValue(int32_t group, int32_t element, const CString& text, const void* source,
                        CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue);
    void setRawValue(int32_t group, int32_t element, const CByteBuffer& bytes, const void* source,
                     CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue);

    // ---- Resets and preset entries -----------------------------------------
    // Values back to the default storage's: every group (group < 0; groups
    // beyond the defaults are emptied), one whole group (element -1), or one
    // element (a short group first grows up to it from the control
    // defaults; fromFirstDefault takes default group 0's element 0). Nothing
    // without a valid info or for a group beyond the held ones.
    void resetToDefault(int32_t group, int32_t element, CAudioParamLockContext* held,
                        const CAudioParamChangeOptions& options, bool fromFirstDefault);
    // The shape of a fresh parameter: group 0 holds the default elements,
    // every other group is empty (group < 0), or one group or one element so.
    void restoreDefaults(int32_t group, int32_t element, CAudioParamLockContext* held,
                         const CAudioParamChangeOptions& options);
    // Reads a preset entry (definition name, storage record). A parameter
    // without a valid info first takes its own definition by the
    // collector's definition roots, else the one named (as given, or with
    // `defPrefix` before it) from the shared tree; none found, or an info
    // that is not storable, is success with nothing loaded. toDefaults:
    // the record becomes the default storage, nothing queued or announced.
    // Otherwise every group (group -1) or one group (element -1 = the whole
    // group) takes it as changes of this parameter. A malformed entry is
    // refused and changes nothing: no value, no undo state, no event.
    [[nodiscard]] CErrorList* loadPresetEntry(const CByteBuffer& entry, CAudioParamLockContext* held, bool toDefaults,
                                              const CAudioParamChangeOptions& options, int32_t group,
                                              int32_t element, const CString& defPrefix);
    // Writes the info's name without its first prefixLength code units and
    // the control storage's record (every group, or one) into `out`. Write
    // errors are logged.
    void savePresetEntry(CByteBuffer& out, CAudioParamLockContext* held, int32_t group, int32_t prefixLength);

    // Appends a filter (the filter's attach holds the locks) and applies it
    // at once to every group held, delivered now at `time`.
    void addFilter(CAudioParamFilter* filter, double time);
    // Removes the first occurrence; the caller holds the lock.
    void removeFilter(CAudioParamFilter* filter);

    // Turns the current preset name of the registries that link this
    // parameter into "User", each name parameter under its own lock. The
    // calls those changes defer (a registry's rename of its program, which
    // takes the registry lock) go to `outer`'s outermost context: the
    // caller runs them once its locks, this link lock among them, are left.
    void setLinkedNamesToUser(int32_t group, CAudioParamUndoCapture* undo, CAudioParamLockContext& outer);
    // The registries' list, under linkLock.
    void addLinkedNameParam(CAudioParam* nameParam);
    void removeLinkedNameParam(CAudioParam* nameParam);

    // The audio side: unlinks a binding of this parameter and puts its record
    // on the front of the free list (a process being destroyed).
    void releaseBinding(CAudioParamBinding* binding);

    const CString& getName() const { return *name; }
    CAudioParamCollector* getCollector() const { return collector; }
    CCriticalSection& getLock() { return lock; }

    // Fields, in this order.
    CCriticalSection lock{LockRank::Param, "parameter"};
    CAudioParamCollector* collector = nullptr;
    CAudioParamInfo info;
    const CString* name = &emptyString;  // the collector's key
    bool readOnly = false;
    CAudioParamStorage controlStorage;
    CAudioParamStorage defaultStorage;
    CArray<CAudioParamFilter*, 8> filters;
    CAudioParamBindingPool bindingPool;
    CAudioParamBinding* bindings = nullptr;
    CAudioParamStorage engineStorage;
    CAudioParamChangeQueue changeQueue;
    int32_t commitStamp = 0;
    CAudioParamRegistryHooks* registry = nullptr;
    CCriticalSection linkLock{LockRank::Param, "parameter link"};
    CArray<CAudioParam*, 8> linkedNameParams;

private:
    // Queues a change for the audio side: the caller's batch, else the collector.
    void queueForAudio(const CAudioParamChange& change, const CAudioParamChangeOptions& options);
    void notifyListeners(const CAudioParamChange& change, CAudioParamLockContext& context);
    // What follows the store of a change: the audio side, the registry
    // (when asked), the listeners, the filters.
    void followChange(const CAudioParamChange& change, CAudioParamLockContext& context,
                      const CAudioParamChangeOptions& options, bool tellRegistry);
    // The whole-entry load of loadPresetEntry, under the lock.
    [[nodiscard]] CErrorList* loadAllGroups(CInputStream& in, CAudioParamLockContext& context,
                                            const CAudioParamChangeOptions& options, int32_t oldCount);
    // Applies one element of a string or raw parameter with a temporary dictionary.
    void setItemValue(int32_t dtype, int32_t group, int32_t element, CAudioParamData& items, int32_t id,
                      const void* source, CAudioParamUndoCapture* undo, CAudioParamChangeQueue* queue);
};

// Whether a change may be looked at at all: group 0..kMaxGroups-1 or the
// whole storage, element, count and esize not negative, an end within the
// limits.
bool isSoundChange(const CAudioParamChange& change);

// The display text of element `index` of group 0 (an info and a storage kept
// apart from any parameter): the number index + 1 without a valid info.
CString getParamElementText(const CAudioParamInfo& info, const CAudioParamStorage& storage, int32_t index);

}  // namespace zem
