/*
 * Presents presets as numbered lists: a root list, the session programs, the ROM presets and one
 * list per shared bank, or just the first shared bank when banks are not shown. Program and ROM
 * names arrive through updateRegistryState, shared banks through loadSharedBanks, and both then
 * announce updated lists. getItems builds the texts from that state, and onActivatePreset turns a
 * chosen list and index back into a call on the interface client. init has to find that client
 * before initChilds registers with it.
 */
#include "UI/Presets/CDynListPresets.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"

namespace zem {

CString presetDisplayName(const CString& fullName)
{
    CString prefix;
    CString visible;
    splitPresetName(fullName, prefix, visible);
    return visible;
}

// Reloads nothing itself: it passes the notice on under the method name that initClassInfo ties to
// onSharedBanksUpdate, so the two strings must stay equal.
void CDynListPresetsListBridge::update(const CBridgeNotice*)
{
    if (!owner)
        return;
    CEventParams params;
    owner->postMethodCall(emptyString, "shared-banks-update", params);
}

void CDynListPresets::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandler("activate-preset", methodHandler<CDynListPresets, &CDynListPresets::onActivatePreset>);
    info->addMethodHandlerNoParams("shared-banks-update",
                                   methodHandlerNoParams<CDynListPresets, &CDynListPresets::onSharedBanksUpdate>);
}

CErrorList* CDynListPresets::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    isCheckRoutingCompatibility = getBoolAttr("is-check-routing-compatibility", false);
    isMidSide = getBoolAttr("is-mid-side", false);
    isSidechain = getBoolAttr("is-sidechain", false);
    isGlobalData = getBoolAttr("is-global-data", false);
    isShowBanks = getBoolAttr("is-show-banks", true);
    if (CErrorList* err = findObjectByAttr(interfaceClient, "interface-client", true))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CDynListPresets::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    const CString registry = getStringAttr("param-registry");
    if (!registry.isEmpty())
        interfaceClient->addRegistryListener(registry, this, registryHandle);
    storeName = getStringAttr("store-name");
    // The entry is set before its store is attached and loaded. Attaching comes before the first
    // load, since a change made between the two would otherwise go unnoticed.
    sharedBanks.setEntry(storeName, isGlobalData);
    if (!storeName.isEmpty()) {
        listBridge.setOwner(this);
        listBridge.attach(&sharedBanks.getStore(), entryChannel(storeName));
    }
    // A failed load is only logged, so the session and ROM lists still work without shared banks.
    logError(loadSharedBanks(true));
    return nullptr;
}

void CDynListPresets::deinit()
{
    listBridge.attach(nullptr, 0);
    // A handle of -1 means no registry was registered, as when "param-registry" is empty.
    if (registryHandle != -1 && interfaceClient)
        interfaceClient->removeRegistryListener(registryHandle);
    CObject::deinit();
}

CErrorList* CDynListPresets::loadSharedBanks(bool fresh)
{
    bool changed = false;
    if (CErrorList* err = sharedBanks.load(fresh, changed))
        return ZEM_ERROR(err, getFullName());
    // Listeners are told only when the load changed the banks.
    if (!changed)
        return nullptr;
    if (CErrorList* err = notifyListsUpdated())
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CDynListPresets::onSharedBanksUpdate()
{
    logError(loadSharedBanks(false));
    return nullptr;
}

// Only the session bank, list 1, has an active entry; other lists get -1.
int32_t CDynListPresets::getActiveIndex(int32_t listId)
{
    return isShowBanks && listId == 1 ? currentProgram : -1;
}

// Root entry i opens list i + 1: 0 the session bank, 1 the ROM presets, 2 the first shared bank as
// list 3. Presets open nothing, and without banks neither does the root.
int32_t CDynListPresets::getChildListId(int32_t listId, int32_t index)
{
    if (listId == -1)
        return 0;
    return isShowBanks && listId == 0 ? index + 1 : -1;
}

void CDynListPresets::appendPresetNames(int32_t listId, int32_t bank, CStringArray& items)
{
    if (bank < 0 || bank >= sharedBanks.getCount())
        return;
    const CAudioPresetBank* presets = sharedBanks.getBank(bank);
    CMap<int32_t, ItemState>& states = itemStates.findOrInsert(listId);
    for (int32_t i = 0; i < presets->getCount(); ++i) {
        const CAudioPreset& preset = *presets->getPreset(i);
        CString text = presetDisplayName(preset.name);
        if (isCheckRoutingCompatibility &&
            !CAudioParamRegistry::isPresetRoutingSupported(preset, isMidSide, isSidechain)) {
            // States are keyed by position in items, so the flag is set before the append, while
            // the count is still this item's index. The preset stays listed, with "(n/a) " in
            // front.
            states.findOrInsert(items.getCount()).unavailable = true;
            CString marked("(n/a) ");
            marked.append(text);
            text = marked;
        }
        items.append(text);
    }
}

void CDynListPresets::getItems(int32_t listId, CStringArray& items)
{
    if (!isShowBanks) {
        if (listId == 0)
            appendPresetNames(listId, 0, items);
        return;
    }
    if (listId == 0) {
        items.appendText("Session Bank");
        items.appendText("Factory ROM");
        for (int32_t i = 0; i < sharedBanks.getCount(); ++i)
            items.append(sharedBanks.getBank(i)->name);
        return;
    }
    if (listId == 1 || listId == 2) {
        if (registryHandle == -1)
            return;
        CStringArray& names = listId == 1 ? programNames : romPresetNames;
        for (int i = 0; i < names.getCount(); ++i)
            items.append(presetDisplayName(names.get(i)));
        return;
    }
    // Shared banks start at list 3, so list 4 is bank 1. Any other identifier yields a single
    // unavailable item carrying the message.
    const int32_t bank = listId - 3;
    if (listId < 3 || bank >= sharedBanks.getCount()) {
        items.clear();
        CString text("Invalid list identifier ");
        text.append(CString::fromInt(listId));
        items.append(text);
        itemStates.findOrInsert(listId).findOrInsert(0).unavailable = true;
        return;
    }
    appendPresetNames(listId, bank, items);
}

CErrorList* CDynListPresets::onActivatePreset(CEventParams* params)
{
    if (registryHandle == -1)
        return nullptr;
    // Shifted down by one: list-id 1 is the session bank, 2 the ROM presets, 3 the first shared
    // bank. A missing list-id gives -1, then bank -3, and is ignored. Without banks, -1 skips both
    // program branches and bank 0 is used.
    const int32_t list = isShowBanks ? params->getInt("list-id", 0) - 1 : -1;
    const int32_t index = params->getInt("index", 0);
    if (list == 0) {
        interfaceClient->setCurrentProgram(registryHandle, index);
        return nullptr;
    }
    if (list == 1) {
        interfaceClient->activateRomPreset(registryHandle, index);
        return nullptr;
    }
    const int32_t bank = isShowBanks ? list - 2 : 0;
    if (bank < 0 || bank >= sharedBanks.getCount())
        return nullptr;
    const CAudioPresetBank* presets = sharedBanks.getBank(bank);
    // Tested against the banks as they are loaded now; an index past the end does nothing.
    if (index < 0 || index >= presets->getCount())
        return nullptr;
    interfaceClient->activatePreset(registryHandle, *presets->getPreset(index), -1);
    return nullptr;
}

// Replaces one of the two name lists whole. Full names are kept, and getItems shortens them for
// display. A factory list leaves currentProgram alone, because the active entry belongs to the
// session bank.
void CDynListPresets::updateRegistryState(bool factoryList, const CString&, const CStringArray& names,
                                          int32_t currentIndex)
{
    CStringArray& target = factoryList ? romPresetNames : programNames;
    target.clear();
    for (int i = 0; i < names.getCount(); ++i)
        target.append(names.get(i));
    if (!factoryList)
        currentProgram = currentIndex;
    logError(notifyListsUpdated());
}

}  // namespace zem
