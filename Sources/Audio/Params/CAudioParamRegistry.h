#pragma once
// "audio:param-registry": a named group of runtime parameters, those whose
// full name begins with the registry's hierarchy prefix. It stores its
// members into presets and applies presets to them; a master registry also
// holds the instance's programs (the read-only "Factory ROM" from the
// embedded bank named by "file", and the "Session Bank", one program
// current), keeps one undo history per program, follows its preset-name
// parameter so that the current program's name and that parameter agree,
// and keeps the A/B comparison's other side and which side is shown.
// Program names are the id, ":" and the visible name ("p6wd:Default").
//
// Threads: the engine link's commands (the user-interface thread), the
// host's program and chunk calls (any host thread), the collector's offers.
//
// Ranks (Core/CLock.h): the registry lock 5 (Registry), with at most the
// host's serialising lock, the editor's dispatch and the engine-side command
// held, never under the undo lock or a parameter's; the name-map lock 8
// (RegistryNames), the parameters' rank: a selector's change applies its
// enumerated registry's preset under the selector's lock; the pending lock
// 15 (RegistryPending), a leaf.
// Locks, each a re-entrant critical section, always in this order:
// - the registry lock: banks, current program, program histories, A/B;
//   held across every program and preset operation;
// - the name-map lock: the member map;
// - a member parameter's lock, one member at a time.
// The undo lock comes after the registry lock (history exchanges, steps
// added); the undo object takes the registry lock before its own when it
// undoes or redoes (setOuterLock). The collector's lock may come after the
// registry lock (undo makes missing parameters), never before it: the
// collector calls onParamsBound outside its lock. The pending lock guards
// the members not yet in the map; addParam takes it under the collector's
// lock. Nothing here calls the collector while holding a parameter's lock. A change of
// the preset-name parameter by anyone but the registry renames the current
// program after that parameter's lock is left (a deferred call of its lock
// context), so the rename never waits for the registry lock while holding
// a parameter's lock. An engine-link edit (a member's, whose linked names
// turn into "User", or the name's own) runs it once the command has left
// the base (undo) lock and every parameter and link lock it took.

#include "Audio/Params/CAudioParamLockContext.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamUndo;
class CAudioParamUndoHistory;
class CAudioParamUndoRecord;
class CInputStream;
class COutputStream;
class CAudioParamRegistry;

// Follows the preset-name parameter: on a master, a change made by another
// source than the registry renames the current program, once the
// parameter's lock is left.
class CAudioParamRegistryNameBridge : public COwnedBridge<CAudioParamRegistry>, public CAudioParamDeferredReceiver {
public:
    void update(const CBridgeNotice* notice) override;
    void runDeferred(int32_t group, double) override;
};

// Cuts a full name at its first ':' (none: an empty prefix and the whole name).
void splitPresetName(const CString& fullName, CString& prefix, CString& visibleName);

class CAudioParamRegistry : public CObject, public CBridgeBase, public CAudioParamRegistryHooks {
public:
    CAudioParamRegistry() = default;
    ~CAudioParamRegistry() override;

    // Attributes, collector (required), undo object, banks and the stored
    // default preset (master), the preset list (enumerated). The undo
    // object ("param-undo") is found here, so it comes before the registry
    // among its siblings and outlives it.
    [[nodiscard]] CErrorList* init() override;
    // Attaches the name bridge and the registry to the collector.
    [[nodiscard]] CErrorList* initChilds() override;
    void deinit() override;

    // ---- Membership (CAudioParamRegistryHooks) ----------------------------
    const CString& getHierarchyPrefix() const override { return hierarchyPrefix; }
    bool isEnumerated() const override { return enumerated; }
    bool addParam(const CString& name, CAudioParam* param) override;
    // Master: program 0 becomes the members' values and their defaults, and
    // its name the preset-name parameter's text. An
    // entry of a stored default preset whose member found no definition is
    // logged; that member keeps its factory default.
    void onParamsBound() override;
    void onSelectorChanged(const CAudioParamChange& change, const CAudioParamChangeOptions& options) override;
    const CString& getRegistryName() const override { return getFullName(); }
    // Moves the pending members into the map; the caller holds the name-map lock.
    void updateParamMap();

    // ---- Programs (master; others answer 0, empty, -1) ---------------------
    int32_t getProgramCount();
    int32_t getCurrentProgram();
    void getCurrentProgramName(CString& out);
    void getProgramName(CString& out, int32_t index);
    void getProgramList(bool fromRom, CStringArray& names, int32_t& current);
    // Stores the current program, applies the new one and sets the
    // preset-name parameter to its name (no undo step).
    void setCurrentProgram(int32_t index, const void* sender);
    void renameProgram(int32_t index, const CString& visibleName, const void* sender);
    // Names the current program (setProgram, master) and sets the
    // preset-name parameter to the visible name (setParameter), the latter
    // as its own undo step "Program name change" when recordUndo is set and
    // no record is given. Takes the registry lock.
    void setProgramName(const CString& fullName, bool recordUndo, bool setProgram, bool setParameter,
                        const void* sender, CAudioParamUndoRecord* record, int32_t group);
    // Whether an instance with or without M/S pairs and side-chain can load
    // the preset's routing.
    static bool isPresetRoutingSupported(const CAudioPreset& preset, bool msPairs, bool sidechain);

    // ---- Preset operations ----------------------------------------------------
    static constexpr int32_t kModeValues = 0;
    static constexpr int32_t kModeDefaults = 1;
    // Values mode: the entries become the members' values and every other
    // storable member returns to its defaults; defaults mode: the entries
    // become the members' defaults only. Entries whose key names no member
    // are skipped (logged). The changes reach the audio side as one batch,
    // also when an entry fails and ends the operation with its error.
    [[nodiscard]] CErrorList* applyPreset(const CAudioPreset& preset, int32_t mode,
                                          const CAudioParamChangeOptions& options, bool includePersistent,
                                          int32_t group, int32_t element);
    // The members' current values as preset entries (storable members, and
    // persistent ones with includePersistent; one group or all).
    void storeState(CAudioPreset& preset, bool takeName, bool includePersistent, int32_t group = -1);
    [[nodiscard]] CErrorList* acquirePreset(bool fromRom, int32_t index, int32_t group, COutputStream& out,
                                            bool includePersistent);
    [[nodiscard]] CErrorList* acquireBank(bool fromRom, COutputStream& out, bool includePersistent);
    [[nodiscard]] CErrorList* activateBank(CInputStream& in, bool includePersistent);
    [[nodiscard]] CErrorList* activatePreset(CInputStream& in, bool includePersistent, int32_t group);
    void activateRomPreset(int32_t index);
    void applyPresetData(CInputStream& in);
    void resetMaster();
    void switchAB();
    void copyAB();
    void applyAsProgram(const CAudioPreset& preset, CAudioParamUndoRecord* record, bool includePersistent,
                        int32_t group);

    // ---- Read access --------------------------------------------------------------
    bool isMaster() const { return master; }
    const CString& getId() const { return id; }
    const CString& getDefNamePrefix() const { return defNamePrefix; }
    CAudioParamUndo* getUndo() const { return undo; }
    CAudioParam* getPresetNameParam() const { return presetNameParam; }
    const CAudioPresetBank* getFactoryRom() const { return factoryRom; }
    const CAudioPresetBank* getSessionBank() const { return sessionBank; }
    const CAudioPresetBank* getPresetList() const { return presetList; }
    const CAudioPreset* getSparePreset() const { return sparePreset; }
    // Whether the A/B comparison shows side B: each switchAB changes it, so
    // an editor opened later shows the side the values belong to.
    bool isShowingB();
    CCriticalSection& getRegistryLock() { return registryLock; }
    // The member of that key (name without the prefix), or null; takes the
    // name-map lock.
    CAudioParam* findMember(const CString& key);
    int32_t getMemberCount();

private:
    friend class CAudioParamRegistryNameBridge;

    struct PendingMember {
        CAudioParam* param;
        const CString* name;
    };

    // The registry's change notice on channel 0.
    void sendChangeNotice(const void* sender);
    // Loads one entry into a member under the member's lock.
    [[nodiscard]] CErrorList* applyEntry(CAudioParam* member, const CByteBuffer& blob, int32_t mode,
                                         const CAudioParamChangeOptions& options, bool includePersistent,
                                         int32_t group, int32_t element);
    // The full label of an activation: preset-naming + " activate[ (group)]".
    CString activationLabel(int32_t group);
    CAudioParamUndoRecord* newRecord(const CString& label);
    // Reads the 'alst' preset list of an enumerated registry.
    [[nodiscard]] CErrorList* readPresetList();

    CString hierarchyPrefix;
    CString defNamePrefix;
    bool enumerated = false;
    bool elementEnumerated = false;
    bool master = false;
    CString id;
    CAudioParamCollector* collector = nullptr;
    CAudioParamUndo* undo = nullptr;
    CAudioPresetBank* factoryRom = nullptr;
    CCriticalSection registryLock{LockRank::Registry, "registry"};
    CAudioPresetBank* sessionBank = nullptr;
    CAudioPreset* sparePreset = nullptr;
    CAudioParamUndoHistory* spareHistory = nullptr;
    bool showingB = false;
    int32_t currentProgram = 0;
    bool storedDefault = false;  // program 0 is the user's stored default preset
    CAudioParam* presetNameParam = nullptr;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParamRegistryNameBridge nameBridge;
    CCriticalSection nameMapLock{LockRank::RegistryNames, "registry name map"};
    CMap<CString, CAudioParam*> members;
    CArray<CAudioParamUndoHistory*, 8> programHistories;
    CCriticalSection pendingLock{LockRank::RegistryPending, "registry pending members"};
    CArray<PendingMember, 8> pending;
    CAudioPresetBank* presetList = nullptr;
};

}  // namespace zem
