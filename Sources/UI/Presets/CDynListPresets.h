#pragma once
// "ui:dynlist-presets": the dynamic list of presets that the quick preset
// selector shows. With "is-show-banks" (the product's setting) list 0 holds
// "Session Bank", "Factory ROM" and the shared banks; item i opens list
// i + 1: list 1 the Session Bank's programs (active item: the current
// program), list 2 the Factory ROM presets, list 3 + n the presets of shared
// bank n. Without it, list 0 holds the presets of shared bank 0. Presets are
// shown by their display names (the full name after the first ':').
//
// The method "activate-preset" ("list-id", "index") activates the chosen
// preset through the engine link. The shared banks are read from the list
// store named by "store-name" (CSharedBankStore) and re-read whenever any
// holder of the process writes it ("shared-banks-update", posted by the
// bridge).
//
// User-interface thread only; the bridge's update may run on the writer's
// thread and only posts. The client is not owned.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Core/CApplicationData.h"
#include "UI/Params/CDynList.h"
#include "UI/Presets/CSharedBankStore.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CDynListPresets;

// Posts "shared-banks-update" to its owner after every write of the entry.
class CDynListPresetsListBridge : public CApplicationDataBridge<CDynListPresets> {
public:
    void update(const CBridgeNotice* notice) override;
};

class CDynListPresets : public CDynListObject, public CAudioInterfaceRegistryListener {
public:
    CDynListPresets() = default;
    ~CDynListPresets() override = default;

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    // Registers for "param-registry", attaches the bridge to "store-name"
    // and reads the store from its files.
    [[nodiscard]] CErrorList* initChilds() override;
    void deinit() override;

    [[nodiscard]] virtual CErrorList* onActivatePreset(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onSharedBanksUpdate();

    int32_t getActiveIndex(int32_t listId) override;
    int32_t getChildListId(int32_t listId, int32_t index) override;
    void getItems(int32_t listId, CStringArray& items) override;

    void registryConnected() override {}
    void updateRegistryState(bool factoryList, const CString& registryCode, const CStringArray& names,
                             int32_t currentIndex) override;

    // Re-reads the list store; a damaged store keeps the banks held.
    [[nodiscard]] CErrorList* loadSharedBanks(bool fresh);

    int32_t registryHandle = -1;
    int32_t currentProgram = -1;
    CStringArray romPresetNames;
    CAudioInterfaceClient* interfaceClient = nullptr;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    bool isShowBanks = true;
    CStringArray programNames;
    CSharedBankStore sharedBanks;
    CDynListPresetsListBridge listBridge;

private:
    void appendPresetNames(int32_t listId, int32_t bank, CStringArray& items);
    CString storeName;  // the bridge's channel: kept while attached
};

// The text a list shows for a full preset name: what follows the first ':',
// or the whole name.
CString presetDisplayName(const CString& fullName);

}  // namespace zem
