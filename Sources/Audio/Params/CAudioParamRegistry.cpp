/*
 * Gathers parameters under a name prefix and applies presets to them. A master keeps a session
 * bank of programs: switching stores the live state into the program left, swaps undo histories,
 * then applies the one entered. An enumerated registry instead applies entries of a stored list
 * when its selector changes. New members wait under pendingLock until a lookup moves them into the
 * name map under nameMapLock; registryLock guards the session bank and current program, and is
 * taken before a parameter's lock. setProgramName writes program and preset-name parameter, while
 * the name bridge carries parameter edits back to the program.
 */
#include "Audio/Params/CAudioParamRegistry.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMath.h"
#include "Core/CMemoryReader.h"
#include "Core/Log.h"

#include <initializer_list>

namespace zem {

// ---- Names -------------------------------------------------------------------

void splitPresetName(const CString& fullName, CString& prefix, CString& visibleName)
{
    // The first colon decides: "A:Warm:2" gives the prefix "A" and the visible name "Warm:2". Both
    // outputs are written while fullName is still being read, so prefix must not be the same
    // string as fullName.
    const int n = fullName.getLength();
    int colon = -1;
    for (int i = 0; i < n && fullName.charAt(i) != 0; ++i) {
        if (fullName.charAt(i) == ':') {
            colon = i;
            break;
        }
    }
    if (colon < 0) {
        prefix = CString();
        visibleName = fullName;
        return;
    }
    prefix = fullName.mid(0, colon);
    visibleName = fullName.mid(colon + 1);
}

// ---- The name bridge ---------------------------------------------------------

void CAudioParamRegistryNameBridge::update(const CBridgeNotice* notice)
{
    const auto* n = static_cast<const CAudioParamChangeNotice*>(notice);
    // setProgramName sets the parameter with the registry as source, so the sender test below
    // drops those changes; without it program and parameter would keep renaming each other.
    CAudioParamRegistry* registry = owner;
    // Only a master has programs to rename: another registry would take its
    // lock for nothing, also inside an undo step (under the undo lock).
    if (!registry || !registry->master || !n || !n->change || !n->lockContext || n->sender == registry ||
        n->change->group != 0 || !registry->presetNameParam)
        return;
    // The rename takes the registry lock: not while the parameter's is held.
    n->lockContext->defer(this, 0, 0.0);
}

// Both arguments are ignored and the text is read afresh. Several changes under one outermost lock
// merge into a single deferred call, which then sees the last name.
void CAudioParamRegistryNameBridge::runDeferred(int32_t, double)
{
    CAudioParamRegistry* registry = owner;
    CAudioParam* param = registry ? registry->presetNameParam : nullptr;
    if (!param)
        return;
    CString text;
    {
        // The inner block ends the parameter's lock before setProgramName takes the registry lock;
        // holding both here would reverse the lock order.
        CAudioParamLockContext context(param->lock, nullptr);
        if (!param->info.isValid)
            return;
        text = param->getStringValue(0, 0);
    }
    // The bank takes the full form, id, colon and text, while setParameter is false because the
    // parameter already holds this text.
    registry->setProgramName(registry->id + ":" + text, false, true, false, registry, nullptr, 0);
}

// ---- Life ----------------------------------------------------------------------

CAudioParamRegistry::~CAudioParamRegistry()
{
    // Detached first, so that no notice arrives while the banks and histories below are being
    // deleted.
    nameBridge.attach(nullptr, 0);
    delete presetList;
    for (int i = programHistories.getCount() - 1; i >= 0; --i)
        delete programHistories[i];
    delete spareHistory;
    delete sparePreset;
    delete sessionBank;
    delete factoryRom;
}

CErrorList* CAudioParamRegistry::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    // The dot is part of the prefix, so with the hierarchy "eq" the parameter "eq.gain" matches
    // and "eqx.gain" does not.
    hierarchyPrefix = getStringAttr("hierarchy") + ".";
    defNamePrefix = getStringAttr("def-name-prefix");
    if (!defNamePrefix.isEmpty())
        defNamePrefix += ".";
    master = getBoolAttr("is-master", false);
    enumerated = getBoolAttr("is-enumerated", false);
    elementEnumerated = getBoolAttr("is-element-enum", false);
    id = getStringAttr("id");
    CAudioParamCollector* found = nullptr;
    if (CErrorList* err = findObjectByAttr(found, "param-collector", true))
        return ZEM_ERROR(err, getFullName());
    collector = found;
    getStringAttr("preset-naming");

    // The collector's lock comes before the registry's: its parameters first.
    const CString& nameParam = getStringAttr("preset-name-param");
    CAudioParam* nameFound = nameParam.isEmpty() ? nullptr : collector->getParam(nameParam);
    const CString& groupNames = getStringAttr("group-names-param");
    CAudioParam* groupsFound = groupNames.isEmpty() ? nullptr : collector->getParam(groupNames);

    CLock held(registryLock);
    currentProgram = 0;
    const CString& undoPath = getStringAttr("param-undo");
    // An object of another type casts to null, which leaves the registry working without undo.
    undo = undoPath.isEmpty() ? nullptr : dynamic_cast<CAudioParamUndo*>(findObject(undoPath));
    presetNameParam = nameFound;
    groupNamesParam = groupsFound;

    if (master) {
        delete factoryRom;
        delete sessionBank;
        factoryRom = new CAudioPresetBank();
        sessionBank = new CAudioPresetBank();
        const CString& file = getStringAttr("file");
        if (!file.isEmpty()) {
            // The session bank is still empty here, so after a failed load copying it over the ROM
            // bank discards whatever was read. A good load goes the other way and the session
            // starts as a copy of the ROM.
            if (CErrorList* err = factoryRom->loadResource(file)) {
                delete err;
                factoryRom->copyFrom(*sessionBank);
            } else {
                sessionBank->copyFrom(*factoryRom);
            }
        }
        factoryRom->name = "Factory ROM";
        sessionBank->name = "Session Bank";
        // Program 0 must exist in the session bank: onParamsBound, setCurrentProgram and
        // getCurrentProgramName fetch a program without testing for an empty bank.
        if (sessionBank->getCount() == 0) {
            sessionBank->setCount(1);
            sessionBank->getPreset(0)->name = id + ":Default";
        }
        // One history slot per program, indexed like the session bank; setCurrentProgram relies on
        // the equal size.
        programHistories.resize(sessionBank->getCount());
        CByteBuffer stored;
        CLocalData::instance.read("default-preset", stored, kChunkIdPreset, false);
        if (stored.getSize() > 0) {
            CMemoryReader reader(stored.getData(), stored.getSize());
            // Read into a separate preset first, so a record that fails to load leaves program 0
            // as it was. The factory bank is not touched by the stored default.
            CAudioPreset preset;
            if (CErrorList* err = preset.load(reader))
                delete err;
            else {
                sessionBank->getPreset(0)->copyFrom(preset);
                storedDefault = true;
            }
        }
        // Undoing a rename renames the program under the registry lock.
        if (undo && presetNameParam)
            undo->setOuterLock(&registryLock);
    } else if (enumerated) {
        if (CErrorList* err = readPresetList())
            return ZEM_ERROR(err, getFullName());
    }
    return nullptr;
}

CErrorList* CAudioParamRegistry::readPresetList()
{
    const CString& storeName = getStringAttr("store-name");
    if (storeName.isEmpty())
        return nullptr;
    CByteBuffer content;
    // A leading slash selects the global store and is cut off: "/list" reads "list" there, while
    // "list" reads from the local store.
    const bool shared = storeName.charAt(0) == '/';
    if (shared)
        CGlobalData::instance.read(storeName.mid(1), content, kChunkIdList, false);
    else
        CLocalData::instance.read(storeName, content, kChunkIdList, false);
    // Having nothing stored is no error: presetList stays as it was, and while it is null
    // onSelectorChanged does nothing.
    if (content.getSize() == 0)
        return nullptr;
    CMemoryReader reader(content.getData(), content.getSize());
    // The count ahead of the bank serves only as a test for an empty list; the bank is then loaded
    // from the position after it.
    int32_t count = 0;
    if (CErrorList* err = reader.readInt32(count))
        return ZEM_ERROR(err);
    if (count <= 0)
        return nullptr;
    delete presetList;
    presetList = new CAudioPresetBank();
    if (CErrorList* err = presetList->load(reader))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CAudioParamRegistry::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    if (presetNameParam) {
        // The owner is set before attaching, since update drops a notice that finds none.
        nameBridge.setOwner(this);
        nameBridge.attach(collector, reinterpret_cast<CBridgeChannel>(presetNameParam));
    }
    collector->attachRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::deinit()
{
    if (presetNameParam) {
        // The same condition under which addParam links the name parameter. Pending members are
        // merged first, because they were linked when added and would otherwise keep a pointer to
        // it.
        if (!enumerated && !master) {
            CLock held(nameMapLock);
            updateParamMap();
            for (auto& entry : members)
                if (entry.value() != presetNameParam)
                    entry.value()->removeLinkedNameParam(presetNameParam);
        }
        nameBridge.attach(nullptr, 0);
    }
    // The undo object was found at init, so it precedes this registry among
    // its siblings and outlives it (children go last first).
    if (undo && master && presetNameParam)
        undo->setOuterLock(nullptr);
    undo = nullptr;
    if (collector)
        collector->detachRegistry(this);
    CObject::deinit();
}

// ---- Membership ----------------------------------------------------------------

bool CAudioParamRegistry::addParam(const CString& name, CAudioParam* param)
{
    // The name must be longer than the prefix, so that the key left after cutting it is never
    // empty: with "eq." the name "eq.gain" is taken and "eq." refused.
    const int n = hierarchyPrefix.getLength();
    if (name.getLength() <= n)
        return false;
    for (int i = 0; i < n; ++i)
        if (name.charAt(i) != hierarchyPrefix.charAt(i))
            return false;
    {
        CLock held(pendingLock);
        // Stores the address of the name, not a copy: the caller's string must stay alive until
        // updateParamMap has read it.
        pending.append(PendingMember{param, &name});
    }
    if (presetNameParam && !enumerated && !master && param != presetNameParam) {
        CLock linked(param->linkLock);
        // Looks for an existing link first, so adding a parameter again does not link it twice.
        bool present = false;
        for (CAudioParam* p : param->linkedNameParams)
            present = present || p == presetNameParam;
        if (!present)
            param->linkedNameParams.append(presetNameParam);
    }
    return true;
}

// The caller must hold nameMapLock, which guards members. Pending entries are copied out under
// pendingLock and inserted after it is left, so addParam waits only for the copying.
void CAudioParamRegistry::updateParamMap()
{
    CArray<PendingMember, 8> taken;
    {
        CLock held(pendingLock);
        for (const PendingMember& m : pending)
            taken.append(m);
        pending.setCount(0);
    }
    const int n = hierarchyPrefix.getLength();
    // Walks backwards and overwrites, so of two pending entries with one name the one added first
    // stays. A name already in the map from an earlier merge is replaced.
    for (int i = taken.getCount() - 1; i >= 0; --i)
        members.findOrInsert(taken[i].name->mid(n)) = taken[i].param;
}

CAudioParam* CAudioParamRegistry::findMember(const CString& key)
{
    // Merging before the search lets a parameter be found as soon as addParam has returned. The
    // key is the name without the prefix, and an unknown key gives null.
    CLock held(nameMapLock);
    updateParamMap();
    auto it = members.find(key);
    return it ? it.value() : nullptr;
}

int32_t CAudioParamRegistry::getMemberCount()
{
    CLock held(nameMapLock);
    updateParamMap();
    return members.getCount();
}

void CAudioParamRegistry::onParamsBound()
{
    if (!master)
        return;
    CLock held(registryLock);
    const CAudioPreset& first = *sessionBank->getPreset(0);
    // Program 0 is applied in both modes here, whereas a later program switch applies kModeValues
    // alone.
    for (int32_t mode : {kModeValues, kModeDefaults})
        logError(applyPreset(first, mode, CAudioParamChangeOptions(), false, -1, -1));
    // The preset-name parameter starts with program 0's name (the stored
    // default's), so that undoing a step on it gives that name back.
    setProgramName(first.name, false, false, true, this, nullptr, 0);
    if (!storedDefault)
        return;
    // A parameter still without its definition took nothing from its entry
    // and keeps the factory default: the user is told in the log.
    CLock names(nameMapLock);
    for (const auto& entry : first.entries) {
        auto it = members.find(entry.key());
        if (!it)
            continue;
        // Taken per entry and left at the end of the pass, nested inside the registry and name map
        // locks.
        CAudioParamLockContext context(it.value()->lock, nullptr);
        if (!it.value()->info.isValid)
            logFormatted(getFullName(), "default preset: entry '%s' names no parameter definition; not applied",
                         logExcerpt(entry.key()).text());
    }
}

// ---- Programs --------------------------------------------------------------------

void CAudioParamRegistry::sendChangeNotice(const void* sender)
{
    // Value-initialised, so param, change and lockContext are null: listeners must test them
    // before use, as the name bridge's update does.
    CAudioParamChangeNotice notice{};
    notice.sender = sender;
    notice.key = 0;
    notify(&notice);
}

int32_t CAudioParamRegistry::getProgramCount()
{
    if (!master)
        return 0;
    // Counts the factory bank, not the session bank. When the ROM is empty, the 1 stands for the
    // default program that init put into the session bank.
    const int32_t n = factoryRom->getCount();
    return n > 0 ? n : 1;
}

int32_t CAudioParamRegistry::getCurrentProgram()
{
    if (!master)
        return currentProgram;
    CLock held(registryLock);
    return currentProgram;
}

void CAudioParamRegistry::getCurrentProgramName(CString& out)
{
    out = CString();
    if (!master)
        return;
    CLock held(registryLock);
    out = sessionBank->getPreset(currentProgram)->name;
}

void CAudioParamRegistry::getProgramName(CString& out, int32_t index)
{
    out = CString();
    if (!master)
        return;
    CLock held(registryLock);
    if (index >= 0 && index < sessionBank->getCount())
        out = sessionBank->getPreset(index)->name;
}

void CAudioParamRegistry::getProgramList(bool fromRom, CStringArray& names, int32_t& current)
{
    // Stays -1 for a ROM list and for a registry that is no master, as neither has a current
    // program to mark.
    current = -1;
    if (!master) {
        names.clear();
        return;
    }
    const auto copyNames = [&names](const CAudioPresetBank& bank) {
        names.resize(bank.getCount());
        for (int32_t i = 0; i < bank.getCount(); ++i)
            names.get(i) = bank.getPreset(i)->name;
    };
    if (fromRom) {
        copyNames(*factoryRom);
        return;
    }
    CLock held(registryLock);
    copyNames(*sessionBank);
    current = currentProgram;
}

void CAudioParamRegistry::setCurrentProgram(int32_t index, const void* sender)
{
    if (!master)
        return;
    CLock held(registryLock);
    // Choosing the current program again does nothing, so it does not reload the program over the
    // user's edits.
    if (index < 0 || index == currentProgram || index >= sessionBank->getCount())
        return;
    // Must come before the switch: it saves the live state into the program being left, which
    // applying the next one would overwrite.
    storeState(*sessionBank->getPreset(currentProgram), false, false);
    if (undo) {
        // The undo lock is taken inside the registry lock. Going from program 0 to 2, slot 0
        // receives the live history, slot 2's history becomes the live one, and slot 2 is then
        // cleared so that the destructor does not delete a history handed over.
        CLock undoHeld(undo->getUndoLock());
        delete programHistories[currentProgram];
        programHistories[currentProgram] = undo->takeHistory();
        undo->installHistory(programHistories[index]);
        programHistories[index] = nullptr;
        undo->onHistoryChanged();
    }
    // Set before applying, because a deferred rename writes to whichever program is current and
    // must not reach the one just left.
    currentProgram = index;
    // A copy keeps the values and name used below unaffected by a rename of the bank's program
    // while it is being applied.
    CAudioPreset program;
    program.copyFrom(*sessionBank->getPreset(index));
    logError(applyPreset(program, kModeValues, CAudioParamChangeOptions(), false, -1, -1));
    // The preset-name parameter follows, so that a later step on it (a
    // reset, an activation) gives this name back on undo.
    setProgramName(program.name, false, false, true, this, nullptr, 0);
    sendChangeNotice(sender);
}

void CAudioParamRegistry::renameProgram(int32_t index, const CString& visibleName, const void* sender)
{
    if (!master)
        return;
    CLock held(registryLock);
    // The current program goes through setProgramName, which also updates the parameter and
    // records an undo step. Another program gets just its bank name changed, without undo, and an
    // index out of range is ignored.
    if (index == currentProgram) {
        setProgramName(id + ":" + visibleName, true, true, true, sender, nullptr, 0);
    } else if (index >= 0 && index < sessionBank->getCount()) {
        sessionBank->getPreset(index)->name = id + ":" + visibleName;
        sendChangeNotice(sender);
    }
}

CAudioParamUndoRecord* CAudioParamRegistry::newRecord(const CString& label)
{
    // Null without an undo object; setProgramName passes that on and the change goes unrecorded.
    return undo ? new CAudioParamUndoRecord(label, false, -1) : nullptr;
}

void CAudioParamRegistry::setProgramName(const CString& fullName, bool recordUndo, bool setProgram, bool setParameter,
                                         const void* sender, CAudioParamUndoRecord* record, int32_t group)
{
    // The host calls this from its own thread: the bank is the registry lock's.
    CLock held(registryLock);
    // The two halves are independent: the bank keeps the full name, such as "A:Warm", and the
    // parameter gets only "Warm".
    if (master && setProgram) {
        sessionBank->getPreset(currentProgram)->name = fullName;
        sendChangeNotice(sender);
    }
    if (!setParameter || !presetNameParam)
        return;
    CString prefix, visible;
    splitPresetName(fullName, prefix, visible);
    // A record made here is added once the parameter has been set with it. A record from the
    // caller is merely passed along, and adding it stays the caller's task.
    if (recordUndo && !record) {
        CAudioParamUndoRecord* own = newRecord("Program name change");
        presetNameParam->setStringValue(group, 0, visible, this, own, nullptr);
        if (own)
            undo->addRecord(own);
        return;
    }
    presetNameParam->setStringValue(group, 0, visible, this, record, nullptr);
}

// ---- Selector and routing ----------------------------------------------------------

void CAudioParamRegistry::onSelectorChanged(const CAudioParamChange& change, const CAudioParamChangeOptions& options)
{
    if (!presetList || change.dtype != kParamDataDouble || !change.values)
        return;
    // Queue, delivery and time carry over from the selector's change, but undo stays null, so the
    // presets' changes are not captured with it.
    CAudioParamChangeOptions applied;
    applied.queue = options.queue;
    applied.deliverNow = options.deliverNow;
    applied.time = options.time;
    const auto pick = [this](double value) -> const CAudioPreset* {
        // True only for NaN, which has no index. Other values are rounded: 2.6 picks preset 3, or
        // nothing when the list holds just three.
        if (value != value)
            return nullptr;
        const int32_t n = roundToInt(value);
        return n >= 0 && n < presetList->getCount() ? presetList->getPreset(n) : nullptr;
    };
    const int32_t esize = change.esize > 0 ? change.esize : 1;
    // Each changed element picks a preset for itself. With esize 2, element 4 and count 3, the
    // values at 0, 2 and 4 choose for elements 4, 5 and 6.
    if (elementEnumerated) {
        for (int32_t i = 0; i < change.count; ++i)
            if (const CAudioPreset* preset = pick(change.values[int64_t(i) * esize]))
                logError(applyPreset(*preset, kModeValues, applied, false, change.group, change.element + i));
        return;
    }
    // Otherwise element 0 alone selects, for its whole group, so changes starting at a later
    // element are ignored.
    if (change.element != 0 || change.count == 0)
        return;
    if (const CAudioPreset* preset = pick(change.values[0]))
        logError(applyPreset(*preset, kModeValues, applied, false, change.group, -1));
}

namespace {

// Mode 1: some element i holds a rounded value other than i; modes 0 and 2:
// some rounded value is not 0.
bool testRoutingEntry(const CByteBuffer& blob, int mode)
{
    CMemoryReader reader(blob.getData(), blob.getSize());
    CString definition;
    CAudioParamStorage storage;
    storage.reset(CAudioParamLayout{1, kParamDataDouble, 0});
    // The definition's name comes before the values in the entry and has to be read to reach them;
    // it is not used further.
    CErrorList* err = reader.readString(definition);
    if (!err)
        err = storage.load(reader);
    // An entry that cannot be read counts as not using the routing, so it does not make the preset
    // unsupported.
    if (err) {
        delete err;
        return false;
    }
    if (storage.getGroupCount() == 0 || storage.getElementCount(0) == 0)
        return false;
    for (int32_t i = 0; i < storage.getElementCount(0); ++i) {
        // One value per element lets i index the values directly. In mode 1 the values 0, 1, 2 are
        // the plain order and give false, while 0, 0, 2 gives true at element 1.
        const int32_t v = roundToInt(storage.getGroupValues(0)[i]);
        if ((mode == 1 && v != i) || ((mode == 0 || mode == 2) && v != 0))
            return true;
    }
    return false;
}

}  // namespace

bool CAudioParamRegistry::isPresetRoutingSupported(const CAudioPreset& preset, bool msPairs, bool sidechain)
{
    const CByteBuffer* ms = preset.findEntry("ms-pairs");
    const CByteBuffer* side = preset.findEntry("sidechain");
    const CByteBuffer* sideMute = preset.findEntry("sidechain-mute");
    // A missing entry means the feature is unused. The preset is turned down only when it uses
    // something the matching flag denies, so one with neither feature passes whatever the flags.
    const bool usesMs = ms && testRoutingEntry(*ms, 0);
    const bool usesSide = (side && testRoutingEntry(*side, 1)) || (sideMute && testRoutingEntry(*sideMute, 2));
    return !(usesMs && !msPairs) && !(usesSide && !sidechain);
}

}  // namespace zem
