// The preset operations of CAudioParamRegistry: store, apply, acquire,
// activate, the master reset and the A/B comparison.

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CStream.h"

namespace zem {

namespace {

// Moves parameter state between the live members and presets held in the Session Bank, the Factory
// ROM, a stream or the A/B comparison's other side. Capturing walks the member map and writes one
// entry for each member that takes part; applying looks each entry up by key, loads it under the
// member's lock and gathers the changes into one batch. Activation, program loading and A/B
// switching build on that pair, setting the program name only after the values. Callers take the
// registry lock first, then the name-map lock or the undo lock, and last a single member's lock.
bool takesPart(const CAudioParamInfo& info, bool includePersistent)
{
    return info.isStorable || (includePersistent && info.isPersistent);
}

}  // namespace

// ---- Store and apply ---------------------------------------------------------------

CErrorList* CAudioParamRegistry::applyEntry(CAudioParam* member, const CByteBuffer& blob, int32_t mode,
                                            const CAudioParamChangeOptions& options, bool includePersistent,
                                            int32_t group, int32_t element)
{
    // The context holds the member's lock for the test and the load alike. A member whose info is
    // not valid yet is not filtered out here: its entry still goes to loadPresetEntry, which gets
    // the mode as a flag that is true for defaults only.
    CAudioParamLockContext context(member->lock, nullptr);
    if (member->info.isValid && !takesPart(member->info, includePersistent))
        return nullptr;
    return member->loadPresetEntry(blob, &context, mode == kModeDefaults, options, group, element, defNamePrefix);
}

// Works in two passes: the preset's entries first, then, in values mode, the members the preset
// did not mention. An error stops the work where it is, so members already changed keep their new
// values and the second pass is skipped or cut short.
CErrorList* CAudioParamRegistry::applyPreset(const CAudioPreset& preset, int32_t mode,
                                             const CAudioParamChangeOptions& options, bool includePersistent,
                                             int32_t group, int32_t element)
{
    CLock held(nameMapLock);
    updateParamMap();
    CAudioParamChangeOptions copy = options;
    CAudioParamChangeQueue* batch = nullptr;
    // A private batch is made only when the caller neither brought a queue nor asked for immediate
    // delivery. A caller's own queue is filled but not merged here, which lets the caller add
    // further changes before merging.
    if (!copy.queue && !copy.deliverNow) {
        batch = new CAudioParamChangeQueue();
        copy.queue = batch;
    }
    // Starts as the full member set and loses each member that an entry names; what is left after
    // the first pass has to go back to its defaults. In defaults mode it stays empty, since values
    // must not move.
    CMap<CAudioParam*, int32_t> untouched;
    if (mode == kModeValues)
        for (auto& entry : members)
            untouched.findOrInsert(entry.value()) = 1;

    CErrorList* err = nullptr;
    for (const auto& entry : preset.entries) {
        auto it = members.find(entry.key());
        if (!it) {
            // Skipped without a word: creating it would let crafted chunks
            // grow the instance, and the Factory ROM's own "Default" preset
            // names such a key, so it is no fault.
            continue;
        }
        CAudioParam* member = it.value();
        // Struck off before the load, so a member that applyEntry passes over is not reset by the
        // second pass either.
        untouched.erase(member);
        if ((err = applyEntry(member, entry.value(), mode, copy, includePersistent, group, element)) != nullptr)
            break;
    }
    if (!err && mode == kModeValues) {
        for (auto& entry : untouched) {
            CAudioParam* member = entry.key();
            CAudioParamLockContext context(member->lock, nullptr);
            if (!member->info.isValid || !member->info.isStorable)
                continue;
            // Oversampling is not reset just because its own key is absent. The value is taken
            // from the entry "io-params.oversampling" if the preset has one; otherwise the member
            // keeps what it has.
            if (member->getName().compare("plugin.modMain.oversampling") == 0) {
                const CByteBuffer* blob = preset.findEntry("io-params.oversampling");
                if (blob && (err = member->loadPresetEntry(*blob, &context, false, copy, group, element,
                                                           defNamePrefix)) != nullptr)
                    break;
                continue;
            }
            member->restoreDefaults(group, element, &context, copy);
        }
    }
    // The values changed so far reach the audio side also after a failure.
    if (batch) {
        // The member locks taken in the loops have been left by now, as the collector must not be
        // called while one is held.
        collector->mergeBatch(batch);
        delete batch;
    }
    // Takes in members that were queued as pending while the preset was being applied.
    updateParamMap();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// Rebuilds the preset from the live members, replacing its former entries. A group of -1 stores
// all groups. The name is taken from the current program, and only on a master, because other
// registries have no programs.
void CAudioParamRegistry::storeState(CAudioPreset& preset, bool takeName, bool includePersistent, int32_t group)
{
    CLock held(registryLock);
    preset.clear();
    if (takeName && master)
        preset.name = sessionBank->getPreset(currentProgram)->name;
    CLock names(nameMapLock);
    updateParamMap();
    const int32_t prefixLength = defNamePrefix.getLength();
    for (auto& entry : members) {
        CAudioParam* member = entry.value();
        CAudioParamLockContext context(member->lock, nullptr);
        if (!member->info.isValid || !takesPart(member->info, includePersistent))
            continue;
        // With one group asked for, a member lacking that group, or having no elements in it, is
        // left out entirely. For example, group 2 skips a member with two groups, whose indices
        // end at 1.
        if (group != -1) {
            const CAudioParamStorage& s = member->controlStorage;
            if (!s.valid || group >= s.getGroupCount() || s.getElementCount(group) == 0)
                continue;
        }
        // The entry is created only here, after every test, so a skipped member leaves no empty
        // entry behind.
        member->savePresetEntry(preset.setEntry(entry.key()), &context, group, prefixLength);
    }
}

// ---- Acquire ---------------------------------------------------------------------------

CErrorList* CAudioParamRegistry::acquirePreset(bool fromRom, int32_t index, int32_t group, COutputStream& out,
                                               bool includePersistent)
{
    const auto indexError = [this](int32_t i) {
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 "
                         "specified.",
                         CString::fromInt(i));
    };
    // A registry that is not the master has no banks, so fromRom and index are ignored and the
    // live values are captured into a temporary preset. This is also the only path on which group
    // counts; a master writes whole programs.
    if (!master) {
        CLock held(registryLock);
        CAudioPreset scratch;
        storeState(scratch, true, includePersistent, group);
        if (CErrorList* err = scratch.save(out))
            return ZEM_ERROR(err, getFullName());
        return nullptr;
    }
    if (fromRom) {
        if (index < 0 || index >= factoryRom->getCount())
            return indexError(index);
        if (CErrorList* err = factoryRom->getPreset(index)->save(out))
            return ZEM_ERROR(err, getFullName());
        return nullptr;
    }
    CLock held(registryLock);
    // -1 stands for the current program. It is resolved before the range test, so other negative
    // values are still refused.
    if (index == -1)
        index = currentProgram;
    if (index < 0 || index >= sessionBank->getCount())
        return indexError(index);
    // The bank slot of the current program lags behind the live parameters, so it is refreshed
    // before saving. Other slots are written as they stand.
    if (index == currentProgram)
        storeState(*sessionBank->getPreset(index), true, includePersistent);
    if (CErrorList* err = sessionBank->getPreset(index)->save(out))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CAudioParamRegistry::acquireBank(bool fromRom, COutputStream& out, bool includePersistent)
{
    if (!master)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamRegistry_acquirePreset_NonMasterRegistry Acquiring bank in a "
                         "non-master registry is an error.");
    if (fromRom) {
        if (CErrorList* err = factoryRom->save(out))
            return ZEM_ERROR(err, getFullName());
        return nullptr;
    }
    CLock held(registryLock);
    // Only the current program can differ from its slot, since setCurrentProgram stores the old
    // program when it leaves it.
    storeState(*sessionBank->getPreset(currentProgram), true, includePersistent);
    if (CErrorList* err = sessionBank->save(out))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

// ---- Activate ----------------------------------------------------------------------------

CErrorList* CAudioParamRegistry::activateBank(CInputStream& in, bool includePersistent)
{
    CAudioPresetBank scratch;
    if (CErrorList* err = scratch.load(in))
        return ZEM_ERROR(err, getFullName());
    if (!master)
        return nullptr;
    CLock held(registryLock);
    // The shorter bank sets the count: loading 8 presets into a bank of 32 replaces programs 0 to
    // 7 and leaves 8 to 31 alone.
    const int32_t n = scratch.getCount() < sessionBank->getCount() ? scratch.getCount() : sessionBank->getCount();
    // Every prefix is checked before anything is copied, so an incompatible bank leaves the
    // session untouched.
    for (int32_t i = 0; i < n; ++i) {
        CString prefix, visible;
        splitPresetName(scratch.getPreset(i)->name, prefix, visible);
        if (prefix.compare(id) != 0)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
    }
    for (int32_t i = 0; i < n; ++i) {
        sessionBank->getPreset(i)->copyFrom(*scratch.getPreset(i));
        // A program's undo steps belong to the contents just replaced, so its history goes with
        // them.
        delete programHistories[i];
        programHistories[i] = nullptr;
    }
    // If the current program was replaced, its live undo history is dropped and the new values are
    // applied. Otherwise the sounding values stay and only the change notice is needed. With 8
    // presets loaded, program 3 is reapplied and program 12 is not.
    if (currentProgram < n) {
        if (undo) {
            CLock undoHeld(undo->getUndoLock());
            undo->installHistory(nullptr);
            undo->onHistoryChanged();
        }
        // Applied from a copy, because setProgramName writes the name into the bank slot that
        // would otherwise be read at the same time.
        CAudioPreset program;
        program.copyFrom(*sessionBank->getPreset(currentProgram));
        // A failure here is logged and not returned: the bank has already been replaced by this
        // point.
        logError(applyPreset(program, kModeValues, CAudioParamChangeOptions(), includePersistent, -1, -1));
        setProgramName(program.name, false, true, true, this, nullptr, 0);
    } else {
        sendChangeNotice(this);
    }
    return nullptr;
}

// Builds the undo step's text. Without a group-names parameter the zero-based group is shown
// counting from one, so group 2 ends in "activate (3)".
CString CAudioParamRegistry::activationLabel(int32_t group)
{
    const CString& naming = getStringAttr("preset-naming");
    if (group == -1)
        return naming + " activate";
    CString groupName;
    if (groupNamesParam) {
        CAudioParamLockContext context(groupNamesParam->lock, nullptr);
        groupName = groupNamesParam->getStringValue(0, group);
    } else {
        groupName = CString::fromInt(group + 1);
    }
    return naming + " activate (" + groupName + ")";
}

CErrorList* CAudioParamRegistry::activatePreset(CInputStream& in, bool includePersistent, int32_t group)
{
    CAudioPreset scratch;
    if (CErrorList* err = scratch.load(in))
        return ZEM_ERROR(err, getFullName());
    CString prefix, visible;
    splitPresetName(scratch.name, prefix, visible);
    if (prefix.compare(id) != 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");
    // The record is filled while the preset is applied and handed to the undo object afterwards,
    // so values and name are undone as one step.
    CAudioParamUndoRecord* record = undo ? newRecord(activationLabel(group)) : nullptr;
    {
        CLock held(registryLock);
        applyAsProgram(scratch, record, includePersistent, group);
    }
    if (record)
        undo->addRecord(record);
    return nullptr;
}

// The caller holds the registry lock and keeps the record, which may be null. The name joins the
// same record, hence recordUndo is false. Naming needs a real group, so -1 becomes group 0.
void CAudioParamRegistry::applyAsProgram(const CAudioPreset& preset, CAudioParamUndoRecord* record,
                                         bool includePersistent, int32_t group)
{
    CAudioParamChangeOptions options;
    options.undo = record;
    logError(applyPreset(preset, kModeValues, options, includePersistent, group, -1));
    setProgramName(preset.name, false, true, true, this, record, group < 0 ? 0 : group);
}

// An index out of range is ignored without an error. Persistent members are left out, so a ROM
// preset does not overwrite them.
void CAudioParamRegistry::activateRomPreset(int32_t index)
{
    if (!master)
        return;
    CLock held(registryLock);
    if (index < 0 || index >= factoryRom->getCount())
        return;
    CAudioParamUndoRecord* record = newRecord("ROM preset activate");
    applyAsProgram(*factoryRom->getPreset(index), record, false, -1);
    if (record)
        undo->addRecord(record);
}

// Changes what the members fall back to and leaves their present values alone. It makes no undo
// step.
void CAudioParamRegistry::applyPresetData(CInputStream& in)
{
    if (!master)
        return;
    CAudioPreset scratch;
    if (CErrorList* err = scratch.load(in)) {
        // An unreadable preset is dropped silently, so the error list has to be freed here.
        delete err;
        return;
    }
    CLock held(registryLock);
    logError(applyPreset(scratch, kModeDefaults, CAudioParamChangeOptions(), false, -1, -1));
}

// ---- Reset and A/B -----------------------------------------------------------------------

void CAudioParamRegistry::resetMaster()
{
    if (!master)
        return;
    // The registry lock first: resetting the preset-name parameter renames
    // the program under it.
    CLock held(registryLock);
    // One record and one queue serve both the members and the preset-name parameter, making the
    // reset a single undo step and a single batch.
    CAudioParamUndoRecord* record = newRecord("Master reset");
    CAudioParamChangeQueue* batch = new CAudioParamChangeQueue();
    CAudioParamChangeOptions options;
    options.undo = record;
    options.queue = batch;
    {
        // Left before the step goes to the history: the undo lock comes first.
        CLock names(nameMapLock);
        for (auto& entry : members) {
            CAudioParam* member = entry.value();
            CAudioParamLockContext context(member->lock, nullptr);
            if (member->info.isValid && member->info.isStorable)
                member->resetToDefault(-1, -1, &context, options, false);
        }
    }
    // Reset after the name-map lock is left and with no lock context passed, unlike the members
    // above.
    if (presetNameParam)
        presetNameParam->resetToDefault(-1, -1, nullptr, options, false);
    collector->mergeBatch(batch);
    delete batch;
    if (record)
        undo->addRecord(record);
}

// Swaps the live state with the hidden side. On first use the hidden side is made from the live
// state, so both start equal. If B is then edited from X to Y, the next switch saves Y as the
// hidden side and brings X back.
void CAudioParamRegistry::switchAB()
{
    CLock held(registryLock);
    if (!sparePreset) {
        sparePreset = new CAudioPreset();
        storeState(*sparePreset, true, false);
        if (undo) {
            CLock undoHeld(undo->getUndoLock());
            delete spareHistory;
            spareHistory = undo->copyHistory();
        }
    }
    // Captured before the hidden side is applied, which overwrites the live values. It becomes the
    // new hidden side at the end.
    CAudioPreset* current = new CAudioPreset();
    storeState(*current, true, false);
    logError(applyPreset(*sparePreset, kModeValues, CAudioParamChangeOptions(), false, -1, -1));
    // Before the rename: its change notice tells the editors the new side.
    showingB = !showingB;
    setProgramName(sparePreset->name, false, true, true, this, nullptr, 0);
    if (undo) {
        CLock undoHeld(undo->getUndoLock());
        // The histories change places along with the values, so undo on either side steps through
        // that side's own edits. The registry owns whichever one is hidden.
        CAudioParamUndoHistory* mine = undo->takeHistory();
        undo->installHistory(spareHistory);
        spareHistory = mine;
        undo->onHistoryChanged();
    }
    // Freed only now, because both its entries and its name were read above.
    delete sparePreset;
    sparePreset = current;
}

bool CAudioParamRegistry::isShowingB()
{
    CLock held(registryLock);
    return showingB;
}

// Makes the hidden side equal to the shown one without changing which side is shown, so a switch
// right afterwards brings the same values. The undo history is copied too, replacing the hidden
// side's old one.
void CAudioParamRegistry::copyAB()
{
    CLock held(registryLock);
    if (!sparePreset)
        sparePreset = new CAudioPreset();
    storeState(*sparePreset, true, false);
    if (undo) {
        CLock undoHeld(undo->getUndoLock());
        delete spareHistory;
        spareHistory = undo->copyHistory();
    }
}

}  // namespace zem
