#pragma once
// "ui:preset-manager": the view through which the user browses and manages
// banks and presets. Two text views fed by their value lists: the bank list
// ("Session Bank", "Factory ROM", then the shared banks) and the preset list
// of the selected bank. Bank rows: 0 the Session Bank, 1 the Factory ROM,
// k >= 2 shared bank k - 2, -1 none; without a bank list the manager works
// on shared bank 0.
//
// The engine banks are known from the registry states of the engine link;
// their presets are fetched with preset and bank requests kept in
// `requests` until the engine's reply completes them (a preset put into a
// shared bank, a file written, the default preset stored). A request keeps
// its target as it was when the command ran; a reply whose target has gone
// is dropped.
//
// The shared banks live in the list store (CSharedBankStore); every write
// makes every holder of the process re-read it ("shared-banks-update",
// posted by the bridge). A store write that fails runs "error-bank-save":
// the user must not believe the change was kept; so does a default preset
// that cannot be stored ("error-default-save"). A damaged list store is
// shown once with the place of its copy ("error-banks-damaged"); banks
// beyond what one list may hold with that limit ("error-banks-limit").
//
// File commands queue a dialog with the file dialog service; its result
// event runs the perform command. User-chosen files are read as files only
// and written whole through a temporary; a failure runs the error event
// ("error-preset-load", "error-preset-save", "error-preset-type",
// "error-bank-load", "error-bank-save"), whose view commands show it.
//
// Every command ends the renames of both lists (CTextView::endEditBox): a
// click on a selected row that still waits for the double-click time opens
// no name box after it. So does a confirmation opening ("end-renames", run
// by the buttons that ask first): the box would open under it. No rename
// starts while a modal loop of ours (a file dialog, a message box:
// CCallOutLoop) runs on the thread. The name box an Add opens on what it
// added waits while a window of ours blocks the manager (the message of a
// save that met a damaged store): it opens once the last one has closed.
//
// Every rebuild writes the selected rows' names into the attributes
// "selected-bank-name" and "selected-preset-name" (empty when none), which
// the definition's confirmations link to.
//
// User-interface thread only; no lock. The bridge's update may run on the
// writer's thread and only posts. Views, buttons, the client and the group
// selector are not owned.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Core/CApplicationData.h"
#include "Core/CStringArray.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Presets/CPresetRequests.h"
#include "UI/Presets/CSharedBankStore.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CClassInfo;
class CParamGroupSelector;
class CPresetManager;
class CTextView;

// Posts "shared-banks-update" to its owner after every write of the entry.
class CPresetManagerListBridge : public CApplicationDataBridge<CPresetManager> {
public:
    void update(const CBridgeNotice* notice) override;
};

class CPresetManager : public CWinDrag, public CAudioInterfaceRegistryListener {
public:
    CPresetManager() = default;
    ~CPresetManager() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    // Finds the lists and buttons, registers for the registry, attaches the
    // bridge, reads the list store and builds the lists.
    [[nodiscard]] CErrorList* initChilds() override;
    void deinit() override;

    // ---- Commands (methods of the same names) ----------------------------------
    [[nodiscard]] virtual CErrorList* onBankAdd(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onBankCanRename();
    [[nodiscard]] virtual CErrorList* onBankDelete();
    [[nodiscard]] virtual CErrorList* onBankLoad();
    [[nodiscard]] virtual CErrorList* onBankRename();
    [[nodiscard]] virtual CErrorList* onBankSave();
    // Run by the buttons that ask first, as their confirmation opens.
    [[nodiscard]] virtual CErrorList* onEndRenames();
    [[nodiscard]] virtual CErrorList* onPerformBankLoad(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onPerformBankSave(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onPerformPresetLoad(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onPerformPresetSave(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onPresetActivate();
    [[nodiscard]] virtual CErrorList* onPresetAdd(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onPresetCanRename();
    [[nodiscard]] virtual CErrorList* onPresetDelete();
    [[nodiscard]] virtual CErrorList* onPresetLoad();
    [[nodiscard]] virtual CErrorList* onPresetRename();
    [[nodiscard]] virtual CErrorList* onPresetReplace();
    [[nodiscard]] virtual CErrorList* onPresetSave();
    [[nodiscard]] virtual CErrorList* onPresetSetDefault();
    // Rebuilds both lists and the buttons from the data held.
    [[nodiscard]] virtual CErrorList* onPresetUpdate();
    [[nodiscard]] virtual CErrorList* onSharedBanksUpdate();
    // The last window that blocked the manager has gone: a name box the
    // rebuild held back opens (a rebuild is posted).
    [[nodiscard]] CErrorList* onUnblockWindow() override;

    // ---- Registry listener ---------------------------------------------------------
    void registryConnected() override {}
    void updateRegistryState(bool factoryList, const CString& registryCode, const CStringArray& names,
                             int32_t currentIndex) override;
    void presetReceived(int32_t cookie, const CAudioPreset& preset) override;
    void bankReceived(int32_t cookie, const CAudioPresetBank& bank) override;

    // Re-reads the list store; a missing entry changes nothing, a damaged
    // one keeps the banks held and returns its error.
    [[nodiscard]] CErrorList* loadSharedBanks(bool fresh);
    // Writes the banks to the list store.
    [[nodiscard]] CErrorList* saveSharedBanks();
    void appendBankPresetNames(int32_t bank, CStringArray& names);
    void updateButtons();
    // "selected-bank-name" and "selected-preset-name": the rows as shown, so
    // that a confirmation can name what it acts on.
    void publishSelection(const CStringArray& presetNames);

    // The selected bank row (-1 none; 2 without a bank list: shared bank 0)
    // and preset row.
    int32_t selectedBank() const;
    int32_t selectedPreset() const;
    // Preset row p of bank row b when b is a shared bank, else null.
    CAudioPreset* sharedPreset(int32_t b, int32_t p) const;

    CPresetRequests requests;
    CTextView* bankList = nullptr;
    CView* bankAddButton = nullptr;
    CView* bankDeleteButton = nullptr;
    CView* bankLoadButton = nullptr;
    CView* bankSaveButton = nullptr;
    CView* presetAddButton = nullptr;
    CView* presetDeleteButton = nullptr;
    CView* presetReplaceButton = nullptr;
    CView* presetLoadButton = nullptr;
    CView* presetSaveButton = nullptr;
    CView* presetActivateButton = nullptr;
    CView* presetSetDefaultButton = nullptr;
    int32_t registryHandle = -1;
    int32_t currentProgram = -1;
    CStringArray romPresetNames;
    CString filenamePrefix;
    CAudioInterfaceClient* interfaceClient = nullptr;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    bool renameBankOnUpdate = false;
    bool renamePresetOnUpdate = false;
    CParamGroupSelector* groupSelector = nullptr;
    CTextView* presetList = nullptr;
    CStringArray programNames;
    CSharedBankStore sharedBanks;
    CPresetManagerListBridge listBridge;
    CString registryId;

private:
    // The shared bank the commands work on: row - 2, or 0 without a bank
    // list; -1 when an engine bank or nothing is selected.
    int32_t sharedBankIndex() const;
    int32_t groupIndex() const;
    // Writes the banks; a failure is shown ("error-bank-save", or the limit
    // notice) and logged.
    void storeSharedBanks();
    // Stores the preset as the default; a failure is logged and shown
    // ("error-default-save").
    void storeDefaultPreset(const CAudioPreset& preset);
    // Ends the renames of both lists; a command runs this first.
    void endRenames();
    // Selects the row of the shared bank of that identity (a save that met
    // a damaged store may have put banks before it); nothing when it is gone.
    void selectSharedBank(uint64_t id);
    // Runs the view commands of an error event; their own error is returned.
    [[nodiscard]] CErrorList* showError(const char* event);
    // Tells the user, once, where the copy of a damaged list store file is
    // ("error-banks-damaged", the text set as its parameters' "message-text").
    void tellBankDamage();
    // Shows the text in a shared banks' message window: the event's view
    // commands take it as their parameters' "message-text". Nothing for an
    // empty text.
    void tellSharedBanks(const char* event, const CString& text);
    // Sends the engine request for a pending request and records it.
    void requestFromEngine(const CPresetRequest& request, bool isBank, bool fromRom, int32_t preset,
                           int32_t group);
    [[nodiscard]] CErrorList* requestFile(const char* event, int32_t mode, const CString& name, const char* extension,
                                          const char* filter);
    // Whether every preset's prefix is this registry's id.
    bool isOwnPreset(const CAudioPreset& preset) const;
    CString storeName;  // the bridge's channel: kept while attached
};

}  // namespace zem
