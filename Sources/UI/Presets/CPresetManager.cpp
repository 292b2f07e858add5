/*
 * Runs the preset manager view: a preset list, an optional bank list, their buttons, the shared
 * banks, and the traffic with the engine and with files. Row 0 stands for the session's programs,
 * row 1 for the factory presets and row 2 + n for shared bank n; without a bank list the view
 * works on shared bank 0. Commands on shared banks change them in memory and then save them, while
 * reading a preset or bank out of the engine takes a request whose reply comes back with a cookie.
 * onPresetUpdate fills both lists from the state held.
 */
#include "UI/Presets/CPresetManager.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CCallOut.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "UI/CFileDialog.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Text/CTextView.h"

#include <initializer_list>

namespace zem {

void CPresetManagerListBridge::update(const CBridgeNotice*)
{
    // A notice without an owner is dropped. Otherwise the reload is posted and not run here, so it
    // does not happen inside the store's write.
    if (!owner)
        return;
    CEventParams params;
    owner->postMethodCall(emptyString, "shared-banks-update", params);
}

namespace {

// The method is a template argument, so each command becomes a plain function of the signature the
// class info takes. An error gains the object's full name on its way out.
template <CErrorList* (CPresetManager::*Method)(CEventParams*)>
CErrorList* withParams(CObject* o, CEventParams* params)
{
    auto* self = static_cast<CPresetManager*>(o);
    if (CErrorList* err = (self->*Method)(params))
        return ZEM_ERROR(err, self->getFullName());
    return nullptr;
}

template <CErrorList* (CPresetManager::*Method)()>
CErrorList* noParams(CObject* o)
{
    auto* self = static_cast<CPresetManager*>(o);
    if (CErrorList* err = (self->*Method)())
        return ZEM_ERROR(err, self->getFullName());
    return nullptr;
}

// "path" followed by "filename"; empty when no file name was chosen.
CString chosenFile(CEventParams* params)
{
    // Missing parameters count as no file chosen, and callers then stop without an error.
    const CString name = params ? params->getString("filename") : CString();
    if (name.isEmpty())
        return name;
    // No separator is added, so the path must bring its own: "C:/p/" and "a.cpf" give
    // "C:/p/a.cpf".
    CString full = params->getString("path");
    full.append(name);
    return full;
}

}  // namespace

void CPresetManager::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    using M = CPresetManager;
    // These names are also used as text by the listeners set up in init and initChilds and by the
    // posted calls, so a renamed handler must be changed there too.
    info->addMethodHandler("bank-add", withParams<&M::onBankAdd>);
    info->addMethodHandlerNoParams("bank-can-rename", noParams<&M::onBankCanRename>);
    info->addMethodHandlerNoParams("bank-delete", noParams<&M::onBankDelete>);
    info->addMethodHandlerNoParams("bank-load", noParams<&M::onBankLoad>);
    info->addMethodHandlerNoParams("bank-rename", noParams<&M::onBankRename>);
    info->addMethodHandlerNoParams("bank-save", noParams<&M::onBankSave>);
    info->addMethodHandlerNoParams("end-renames", noParams<&M::onEndRenames>);
    info->addMethodHandler("perform-bank-load", withParams<&M::onPerformBankLoad>);
    info->addMethodHandler("perform-bank-save", withParams<&M::onPerformBankSave>);
    info->addMethodHandler("perform-preset-load", withParams<&M::onPerformPresetLoad>);
    info->addMethodHandler("perform-preset-save", withParams<&M::onPerformPresetSave>);
    info->addMethodHandlerNoParams("preset-activate", noParams<&M::onPresetActivate>);
    info->addMethodHandler("preset-add", withParams<&M::onPresetAdd>);
    info->addMethodHandlerNoParams("preset-can-rename", noParams<&M::onPresetCanRename>);
    info->addMethodHandlerNoParams("preset-delete", noParams<&M::onPresetDelete>);
    info->addMethodHandlerNoParams("preset-load", noParams<&M::onPresetLoad>);
    info->addMethodHandlerNoParams("preset-rename", noParams<&M::onPresetRename>);
    info->addMethodHandlerNoParams("preset-replace", noParams<&M::onPresetReplace>);
    info->addMethodHandlerNoParams("preset-save", noParams<&M::onPresetSave>);
    info->addMethodHandlerNoParams("preset-set-default", noParams<&M::onPresetSetDefault>);
    info->addMethodHandlerNoParams("preset-update", noParams<&M::onPresetUpdate>);
    info->addMethodHandlerNoParams("shared-banks-update", noParams<&M::onSharedBanksUpdate>);
}

// ---- Life ----------------------------------------------------------------------------------

CErrorList* CPresetManager::init()
{
    if (CErrorList* err = CWinDrag::init())
        return ZEM_ERROR(err, fullName);
    isCheckRoutingCompatibility = getBoolAttr("is-check-routing-compatibility", false);
    isMidSide = getBoolAttr("is-mid-side", false);
    isSidechain = getBoolAttr("is-sidechain", false);
    if (CErrorList* err = findObjectByAttr(interfaceClient, "interface-client", true))
        return ZEM_ERROR(err, fullName);
    // The selector is optional: without one the pointer stays null and groupIndex answers -1.
    if (CErrorList* err = findObjectByAttr(groupSelector, "group-selector", false))
        return ZEM_ERROR(err, fullName);
    isGlobalData = getBoolAttr("is-global-data", false);
    filenamePrefix = getStringAttr("filename-prefix");
    // The manager listens to its own events. requestFile hands the file dialog the "on-" name, and
    // the matching "perform-" handler receives the chosen file.
    listenObject(fullName, "on-bank-load", "perform-bank-load");
    listenObject(fullName, "on-bank-save", "perform-bank-save");
    listenObject(fullName, "on-preset-load", "perform-preset-load");
    listenObject(fullName, "on-preset-save", "perform-preset-save");
    return nullptr;
}

CErrorList* CPresetManager::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    // Paths in the attributes are relative to this view: "a.b" is looked up as ".a.b". An empty
    // path gives null, not a search for "." alone.
    auto below = [this](const CString& path) -> CObject* {
        if (path.isEmpty())
            return nullptr;
        CString relative(".");
        relative.append(path);
        return findObject(relative);
    };
    bankList = dynamic_cast<CTextView*>(below(getStringAttr("bank-list-path")));
    presetList = dynamic_cast<CTextView*>(below(getStringAttr("preset-list-path")));
    // The bank list may be absent, but the preset list may not: several commands use it without a
    // null check.
    if (!presetList)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
    if (bankList) {
        // A new bank row needs the preset list filled again, and a new preset row needs the
        // buttons and the published names refreshed, so both selection events run the same
        // rebuild.
        listenObject(bankList->getFullName(), "selected-paragraph-changed", "preset-update");
        listenObject(bankList->getFullName(), "paragraph-text-changed", "bank-rename");
    }
    listenObject(presetList->getFullName(), "paragraph-dbl-clicked", "preset-activate");
    listenObject(presetList->getFullName(), "selected-paragraph-changed", "preset-update");
    listenObject(presetList->getFullName(), "paragraph-text-changed", "preset-rename");

    const CString bankButtons = getStringAttrCopy("bank-buttons-path", CString());
    const CString presetButtons = getStringAttrCopy("preset-buttons-path", CString());
    // A button that is not found gives null, which updateButtons skips, so a layout may leave
    // buttons out.
    auto button = [&](const CString& group, const char* name) -> CView* {
        CString path = group;
        path.appendText(".");
        path.appendText(name);
        return dynamic_cast<CView*>(below(path));
    };
    bankAddButton = button(bankButtons, "add");
    bankDeleteButton = button(bankButtons, "delete");
    bankLoadButton = button(bankButtons, "load");
    bankSaveButton = button(bankButtons, "save");
    presetAddButton = button(presetButtons, "add");
    presetDeleteButton = button(presetButtons, "delete");
    presetReplaceButton = button(presetButtons, "replace");
    presetLoadButton = button(presetButtons, "load");
    presetSaveButton = button(presetButtons, "save");
    presetActivateButton = button(presetButtons, "activate");
    presetSetDefaultButton = button(presetButtons, "set-default");

    const CString registry = getStringAttrCopy("param-registry", CString());
    // Registered only after the lists and buttons are resolved, because updateRegistryState
    // rebuilds the lists and sets the buttons.
    if (!registry.isEmpty())
        interfaceClient->addRegistryListener(registry, this, registryHandle);
    storeName = getStringAttrCopy("store-name", CString());
    sharedBanks.setEntry(storeName, isGlobalData);
    if (!storeName.isEmpty()) {
        // Attached before the first load, so a write that lands in between still posts an update
        // and does not go unseen.
        listBridge.setOwner(this);
        listBridge.attach(&sharedBanks.getStore(), entryChannel(storeName));
    }
    // A store that fails to load is logged only; the manager still opens with whatever banks it
    // has.
    logError(loadSharedBanks(true));
    // Needed even after the load, which rebuilds the lists only when the banks changed.
    if (CErrorList* err = onPresetUpdate())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CPresetManager::deinit()
{
    // The store is detached before the view is torn down, so no later write posts through the
    // bridge.
    listBridge.attach(nullptr, 0);
    if (interfaceClient && registryHandle != -1)
        interfaceClient->removeRegistryListener(registryHandle);
    CView::deinit();
}

// ---- Selection -----------------------------------------------------------------------------

int32_t CPresetManager::selectedBank() const
{
    // Without a bank list the answer is 2, the row of shared bank 0, so the row arithmetic
    // elsewhere still holds.
    return bankList ? bankList->getWrapper()->selectedParagraph : 2;
}

int32_t CPresetManager::selectedPreset() const
{
    return presetList ? presetList->getWrapper()->selectedParagraph : -1;
}

int32_t CPresetManager::sharedBankIndex() const
{
    const int32_t b = selectedBank();
    // Row 4 gives shared bank 2; rows 0 and 1, and no selection, give -1. The result can still lie
    // past the last bank, so callers check it against the count.
    return b < 2 ? -1 : b - 2;
}

int32_t CPresetManager::groupIndex() const
{
    return groupSelector ? groupSelector->groupIndex : -1;
}

// ---- Lists ---------------------------------------------------------------------------------

void CPresetManager::appendBankPresetNames(int32_t bank, CStringArray& names)
{
    // A product without a bank list asks for bank 0 even when no shared bank exists yet; the
    // preset list is then simply empty.
    if (bank < 0 || bank >= sharedBanks.getCount())
        return;
    const CAudioPresetBank* presets = sharedBanks.getBank(bank);
    for (int32_t i = 0; i < presets->getCount(); ++i) {
        const CAudioPreset& preset = *presets->getPreset(i);
        CString text = presetDisplayName(preset.name);
        if (isCheckRoutingCompatibility &&
            !CAudioParamRegistry::isPresetRoutingSupported(preset, isMidSide, isSidechain)) {
            CString marked("[N/A](n/a) ");
            marked.append(text);
            text = marked;
        }
        names.append(text);
    }
}

CErrorList* CPresetManager::onPresetUpdate()
{
    CValueList* presetValues = presetList ? presetList->getTextSourceList() : nullptr;
    if (!presetValues)
        return nullptr;
    // The active mark is cleared before the names change and set again at the end only for the
    // session's programs, so it cannot stay on a row of another bank.
    presetList->getWrapper()->setActiveParagraph(-1);
    CStringArray names;
    bool showArrow = false;
    CValueList* bankValues = bankList ? bankList->getTextSourceList() : nullptr;
    if (bankValues) {
        CStringArray banks;
        // The order of these two rows is fixed: the code elsewhere treats row 0 as the session and
        // row 1 as the factory presets.
        banks.appendText("Session Bank");
        banks.appendText("Factory ROM");
        for (int32_t i = 0; i < sharedBanks.getCount(); ++i)
            banks.append(sharedBanks.getBank(i)->name);
        if (CErrorList* err = bankValues->setValues(banks))
            return ZEM_ERROR(err, fullName);
        // The clamp runs after the new values are set and before the row is read. With one shared
        // bank left the last row is 2, so a selection on row 3 must be corrected first.
        if (CErrorList* err = bankList->clampSelectedParagraph(false))
            return ZEM_ERROR(err, fullName);
        const int32_t b = bankList->getWrapper()->selectedParagraph;
        if (b >= 2) {
            appendBankPresetNames(b - 2, names);
        } else if (registryHandle != -1) {
            // Engine names are listed only while a registry is registered. Row 1 takes the factory
            // names, and the other rows below 2 take the programs.
            const CStringArray& engine = b == 1 ? romPresetNames : programNames;
            for (int32_t i = 0; i < engine.getCount(); ++i)
                names.append(presetDisplayName(engine.get(i)));
            showArrow = b != 1;
        }
    } else {
        appendBankPresetNames(0, names);
    }
    if (CErrorList* err = presetValues->setValues(names))
        return ZEM_ERROR(err, fullName);
    // The preset list may have become shorter as well, and the buttons and the published name
    // below depend on a valid row.
    if (CErrorList* err = presetList->clampSelectedParagraph(false))
        return ZEM_ERROR(err, fullName);
    if (showArrow)
        presetList->getWrapper()->setActiveParagraph(currentProgram);
    updateButtons();
    publishSelection(names);
    // A window of ours over the manager (the message of a save that met a
    // damaged store): the name box opens once it has closed.
    if (getBlockCount() > 0)
        return nullptr;
    if (renameBankOnUpdate) {
        // The flag is cleared before the box opens, so a failure or another rebuild does not open
        // it a second time.
        renameBankOnUpdate = false;
        if (bankList)
            if (CErrorList* err = bankList->requestEditBox(-1, true))
                return ZEM_ERROR(err, fullName);
    }
    if (renamePresetOnUpdate) {
        renamePresetOnUpdate = false;
        if (CErrorList* err = presetList->requestEditBox(-1, true))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

void CPresetManager::updateButtons()
{
    const int32_t b = selectedBank();
    const bool shared = b >= 2;
    const bool rom = bankList && b == 1;
    bool preset = false;
    // A list in its no-items state counts as having no preset, whatever its wrapper holds.
    if (presetList && !presetList->getIsShowingNoItems()) {
        CTextWrapper* w = presetList->getWrapper();
        // The names may have just been replaced, so the layout is brought up to date before its
        // paragraphs are counted.
        w->updateLayout();
        preset = w->getParagraphCount() > 0 && w->selectedParagraph != -1;
    }
    // The second argument means disabled, not enabled: passing !shared greys the button out on the
    // rows of the engine.
    auto enable = [](CView* button, bool disabled) {
        if (button)
            logError(button->setDisabled(disabled));
    };
    enable(bankAddButton, false);
    enable(bankLoadButton, false);
    enable(bankSaveButton, false);
    enable(bankDeleteButton, !shared);
    enable(presetAddButton, !shared);
    enable(presetDeleteButton, !shared || !preset);
    enable(presetReplaceButton, !shared || !preset);
    enable(presetLoadButton, !preset || rom);
    enable(presetSaveButton, !preset);
    enable(presetActivateButton, !preset);
    enable(presetSetDefaultButton, !preset);
}

void CPresetManager::publishSelection(const CStringArray& presetNames)
{
    // Unlike selectedBank, a missing bank list gives -1 here, so the published bank name is empty
    // and not that of shared bank 0.
    const int32_t b = bankList ? selectedBank() : -1;
    CString bank;
    if (b == 0)
        bank = "Session Bank";
    else if (b == 1)
        bank = "Factory ROM";
    else if (b >= 2 && b - 2 < sharedBanks.getCount())
        bank = sharedBanks.getBank(b - 2)->name;
    const int32_t p = selectedPreset();
    // The names passed in are those just put in the list, so the published text matches the row as
    // shown. No selection publishes an empty name.
    const CString preset = p >= 0 && p < presetNames.getCount() ? presetNames.get(p) : CString();
    logError(setAttribute("selected-bank-name", bank, true));
    logError(setAttribute("selected-preset-name", preset, true));
}

void CPresetManager::updateRegistryState(bool factoryList, const CString& registryCode, const CStringArray& names,
                                         int32_t currentIndex)
{
    // Kept for the commands: it begins the name of a preset added from the engine and is what
    // isOwnPreset compares loaded files with.
    registryId = registryCode;
    CStringArray& target = factoryList ? romPresetNames : programNames;
    target.clear();
    for (int32_t i = 0; i < names.getCount(); ++i)
        target.append(names.get(i));
    // The index counts only for the programs; an update of the factory list leaves the current
    // program as it was.
    if (!factoryList)
        currentProgram = currentIndex;
    logError(onPresetUpdate());
}

// ---- List store ----------------------------------------------------------------------------

CErrorList* CPresetManager::loadSharedBanks(bool fresh)
{
    bool changed = false;
    CErrorList* loadErr = sharedBanks.load(fresh, changed);
    // Both notices are handled before the rebuild and before an error is returned, so the user is
    // told even when the load failed.
    tellBankDamage();
    tellSharedBanks("error-banks-limit", sharedBanks.takeLimitNotice());
    // A damaged store still gives banks: they are shown, then the error goes on.
    if (changed)
        if (CErrorList* err = onPresetUpdate()) {
            // Only one error can go out. The failed rebuild is returned, and the load error must
            // be deleted here or it would leak.
            delete loadErr;
            return ZEM_ERROR(err, fullName);
        }
    if (loadErr)
        return ZEM_ERROR(loadErr, fullName);
    return nullptr;
}

CErrorList* CPresetManager::saveSharedBanks()
{
    if (CErrorList* err = sharedBanks.save(this))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CPresetManager::storeSharedBanks()
{
    // Commands call this instead of saveSharedBanks: a failed save ends in a log entry and a
    // message, not in an error of the command, and the change stays in memory.
    CErrorList* err = saveSharedBanks();
    // Checked before the result is looked at, because a save that succeeded may still have met a
    // damaged file.
    tellBankDamage();
    if (!err)
        return;
    logError(err);
    // Beyond what a list may hold: the message says so, not a write error.
    const CString limit = sharedBanks.takeLimitNotice();
    if (!limit.isEmpty())
        tellSharedBanks("error-banks-limit", limit);
    else
        logError(showError("error-bank-save"));
}

void CPresetManager::storeDefaultPreset(const CAudioPreset& preset)
{
    CByteBuffer record;
    CErrorList* err = CPresetFile::presetRecord(preset, record);
    // The entry is written only when the record could be made; a failure of either step ends in
    // the same message.
    if (!err)
        err = CPresetFile::writeDefaultPreset(sharedBanks.getStore(), record, this);
    if (!err)
        return;
    logError(ZEM_ERROR(err, fullName));
    logError(showError("error-default-save"));
}

CErrorList* CPresetManager::onSharedBanksUpdate()
{
    // The call was posted by the bridge, so no command waits for the result and an error is only
    // logged.
    logError(loadSharedBanks(false));
    return nullptr;
}

void CPresetManager::tellBankDamage()
{
    const CString copy = CSharedBankStore::takeDamageNotice();
    if (copy.isEmpty())
        return;
    // The whole path would not fit the message: the name, and the store's
    // folder below the user's application data (the log has the path).
    int nameAt = 0;
    // Moves past each slash in turn: for "a/b/c.bak" the start goes from 0 to 2 and then to 4,
    // which leaves "c.bak". A name without a slash is kept whole.
    for (int at = copy.find('/'); at >= 0; at = copy.find('/', at + 1))
        nameAt = at + 1;
    CString text("The shared banks file was damaged. The banks that could be read are kept, and the file itself as ");
    text.append(copy.mid(nameAt));
    text.appendText(" in ");
    text.append(sharedBanks.getStore().getFolderPath());
    text.appendText(" of your application data.");
    tellSharedBanks("error-banks-damaged", text);
}

void CPresetManager::tellSharedBanks(const char* event, const CString& text)
{
    if (text.isEmpty())
        return;
    // A message window opens over the manager: no name box may wait to open
    // beneath it.
    endRenames();
    // The popup takes its text from the command's parameters object.
    CString params(".");
    params.appendText(event);
    params.appendText(".params");
    // For the event "error-banks-limit" the object is ".error-banks-limit.params". If it does not
    // exist the text is not set, but the commands still run.
    if (CObject* object = findObject(params))
        logError(object->setAttribute("message-text", text, true));
    if (CErrorList* err = runCommands(CString(event), nullptr))
        logError(ZEM_ERROR(err, fullName));
}

CErrorList* CPresetManager::showError(const char* event)
{
    // An open name box is closed first, so that the message does not appear above an edit in
    // progress.
    endRenames();
    if (CErrorList* err = runCommands(CString(event), nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CPresetManager::endRenames()
{
    // Each list may be null here, because the bank list is optional and a command may come before
    // the lists are resolved.
    for (CTextView* list : {bankList, presetList})
        if (list)
            logError(list->endEditBox());
}

CErrorList* CPresetManager::onEndRenames()
{
    endRenames();
    return nullptr;
}

CErrorList* CPresetManager::onUnblockWindow()
{
    if (CErrorList* err = CWinDrag::onUnblockWindow())
        return ZEM_ERROR(err, fullName);
    // Posted: the window that unblocks is still being destroyed.
    if (getBlockCount() == 0 && (renameBankOnUpdate || renamePresetOnUpdate)) {
        CEventParams params;
        // While the window was blocked, onPresetUpdate returned before reaching the rename flags,
        // so they are still set. Another rebuild opens the name box now.
        postMethodCall(emptyString, "preset-update", params);
    }
    return nullptr;
}

void CPresetManager::selectSharedBank(uint64_t id)
{
    // Searching by id and not by index matters after a save, which may have put other banks before
    // this one.
    const int32_t s = sharedBanks.findBank(id);
    if (!bankList || s < 0)
        return;
    // Shared banks start at row 2, so bank 3 is on row 5.
    bankList->getWrapper()->selectParagraph(s + 2);
    bankList->revealSelection();
}

// ---- Engine requests and replies -------------------------------------------------------

void CPresetManager::requestFromEngine(const CPresetRequest& request, bool isBank, bool fromRom, int32_t preset,
                                       int32_t group)
{
    // The request is stored before the engine is called, so even an immediate reply finds it. The
    // id comes back as the cookie. Callers check that the registry handle is valid before they get
    // here.
    const int32_t id = requests.add(request);
    if (isBank)
        interfaceClient->requestBank(registryHandle, id, fromRom);
    else
        interfaceClient->requestPreset(registryHandle, id, fromRom, preset, group);
}

void CPresetManager::presetReceived(int32_t cookie, const CAudioPreset& preset)
{
    CPresetRequest request;
    // A reply whose cookie matches no request is ignored.
    if (!requests.take(cookie, request))
        return;
    if (request.addToBank) {
        // The name starts with the registry id, as in "abc:Init" for the id "abc" and the default
        // name "Init"; without that prefix isOwnPreset would refuse the preset when loaded from a
        // file.
        CString name = registryId;
        name.appendText(":");
        name.append(getStringAttrCopy("defpresetname", CString()));
        const int32_t at = CPresetRequests::storeReceived(request, sharedBanks, selectedPreset(), preset, name);
        // A negative position means that nothing was stored, so there is nothing to save or
        // select.
        if (at < 0)
            return;
        // The id is read before the save, while the index still points at the bank that took the
        // preset.
        const uint64_t target = sharedBanks.getBankId(request.bankIndex);
        storeSharedBanks();
        // The bank shown stays shown: the save may have met a damaged store
        // that put banks before it.
        if (sharedBankIndex() == request.bankIndex)
            selectSharedBank(target);
        presetList->getWrapper()->selectParagraph(at);
        presetList->revealSelection();
        // A preset just added gets a name box at the next rebuild, while a replaced one does not.
        if (!request.replaceSelected)
            renamePresetOnUpdate = true;
        return;
    }
    if (request.savePresetToFile) {
        if (CErrorList* err = CPresetFile::writePreset(request.fileName, preset)) {
            // The user gets the general message; the detailed error is released, not logged.
            delete err;
            logError(showError("error-preset-save"));
        }
        return;
    }
    if (request.setAsDefault)
        storeDefaultPreset(preset);
}

void CPresetManager::bankReceived(int32_t cookie, const CAudioPresetBank& bank)
{
    CPresetRequest request;
    // Only a save to a file asks for a whole bank, so a reply to another kind of request is
    // dropped.
    if (!requests.take(cookie, request) || !request.saveBankToFile)
        return;
    if (CErrorList* err = CPresetFile::writeBank(request.fileName, bank)) {
        delete err;
        logError(showError("error-bank-save"));
    }
}

// ---- Preset commands -----------------------------------------------------------------------

CErrorList* CPresetManager::onPresetAdd(CEventParams* params)
{
    endRenames();
    // The registry id is empty until the engine has reported its state. Adding waits for it, since
    // the new preset's name is built from it.
    if (registryHandle == -1 || (bankList && selectedBank() < 2) || registryId.isEmpty())
        return nullptr;
    // With no shared bank at all, an unnamed one is made so that the preset has a place to go.
    if (sharedBanks.getCount() == 0)
        sharedBanks.insertBank(0, CString());
    const int32_t s = bankList ? selectedBank() - 2 : 0;
    if (s >= sharedBanks.getCount())
        return nullptr;
    const bool insert = params && params->getBool("is-insert", false);
    // Nothing is added here: the bank changes in presetReceived, when the engine's current state
    // arrives. The request records the target bank, as the selection may change before then.
    requestFromEngine(CPresetRequests::forBank(sharedBanks, s, false, -1, insert), false, false, -1, groupIndex());
    return nullptr;
}

CErrorList* CPresetManager::onPresetReplace()
{
    endRenames();
    if (registryHandle == -1 || (bankList && selectedBank() < 2) || registryId.isEmpty())
        return nullptr;
    const int32_t s = bankList ? selectedBank() - 2 : 0;
    const int32_t p = selectedPreset();
    // The row is checked against the bank and not just against the list, so the request only goes
    // out for a preset that exists now.
    if (s >= sharedBanks.getCount() || p < 0 || p >= sharedBanks.getBank(s)->getCount())
        return nullptr;
    // The chosen preset is overwritten only when the reply comes, so a request without a reply
    // leaves it as it was.
    requestFromEngine(CPresetRequests::forBank(sharedBanks, s, true, p, false), false, false, -1, groupIndex());
    return nullptr;
}

CErrorList* CPresetManager::onPresetActivate()
{
    endRenames();
    if (registryHandle == -1)
        return nullptr;
    const int32_t b = selectedBank();
    const int32_t p = selectedPreset();
    // The session and factory rows hold only names here, so the engine gets an index. A shared
    // preset is held here, and its data is sent.
    if (b == 0) {
        interfaceClient->setCurrentProgram(registryHandle, p);
        return nullptr;
    }
    if (b == 1) {
        interfaceClient->activateRomPreset(registryHandle, p);
        return nullptr;
    }
    const int32_t s = sharedBankIndex();
    if (s < 0 || s >= sharedBanks.getCount() || p < 0 || p >= sharedBanks.getBank(s)->getCount())
        return nullptr;
    interfaceClient->activatePreset(registryHandle, *sharedBanks.getBank(s)->getPreset(p), groupIndex());
    return nullptr;
}

CErrorList* CPresetManager::onPresetRename()
{
    const int32_t p = selectedPreset();
    if (p < 0)
        return nullptr;
    const CString text = presetList->getWrapper()->getParagraph(p).text;
    const int32_t b = selectedBank();
    if (b == 0) {
        // The engine owns the session's programs, so their new name goes there and the shared
        // banks are not saved.
        if (registryHandle != -1)
            interfaceClient->renameProgram(registryHandle, p, text);
        return nullptr;
    }
    const int32_t s = sharedBankIndex();
    // The factory row ends here, because its shared index is -1; its names cannot be changed.
    if (s < 0 || s >= sharedBanks.getCount() || p >= sharedBanks.getBank(s)->getCount())
        return nullptr;
    CAudioPreset& preset = *sharedBanks.getBank(s)->getPreset(p);
    CString prefix;
    CString visible;
    // The list shows only the part after the colon, so the hidden prefix is put back: "abc:Lead"
    // renamed to "Pad" becomes "abc:Pad".
    splitPresetName(preset.name, prefix, visible);
    prefix.appendText(":");
    prefix.append(text);
    preset.name = prefix;
    storeSharedBanks();
    return nullptr;
}

CErrorList* CPresetManager::onPresetCanRename()
{
    // Inside a dialog of ours the name box would open under it.
    if (CCallOutLoop::isRunningHere())
        return nullptr;
    // Factory presets have fixed names, so no name box opens on their row.
    if (bankList && selectedBank() == 1)
        return nullptr;
    if (CErrorList* err = presetList->requestEditBox(-1, false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CPresetManager::onPresetDelete()
{
    endRenames();
    const int32_t s = sharedBankIndex();
    const int32_t p = selectedPreset();
    if (s < 0 || s >= sharedBanks.getCount())
        return nullptr;
    CAudioPresetBank& bank = *sharedBanks.getBank(s);
    if (p < 0 || p >= bank.getCount())
        return nullptr;
    // The bank holds plain pointers, so the preset is deleted before its slot is removed.
    delete bank.presets[p];
    bank.presets.removeAt(p);
    storeSharedBanks();
    if (bankList)
        if (CErrorList* err = bankList->clampSelectedParagraph(true))
            return ZEM_ERROR(err, fullName);
    // The clamp raises nothing when the bank row stays: rebuild here.
    if (CErrorList* err = onPresetUpdate())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Bank commands -------------------------------------------------------------------------

CErrorList* CPresetManager::onBankAdd(CEventParams* params)
{
    endRenames();
    if (!bankList)
        return nullptr;
    const CString name = getStringAttrCopy("defbankname", CString());
    const int32_t n = sharedBanks.getCount();
    // Row n + 2 is just past the last bank, so by default the new bank goes to the end. With three
    // banks that is row 5, index 3.
    int32_t row = n + 2;
    if (params && params->getBool("is-insert", false)) {
        // Inserting puts the new bank in the selected row's place: row 3 gives index 1. The
        // engine's rows are raised to 2, which gives index 0.
        row = selectedBank();
        if (row < 2)
            row = 2;
        if (row > n + 2)
            row = n + 2;
    }
    sharedBanks.insertBank(row - 2, name);
    // The id is taken before the save because the index may be out of date afterwards.
    const uint64_t added = sharedBanks.getBankId(row - 2);
    storeSharedBanks();
    selectSharedBank(added);
    renameBankOnUpdate = true;
    return nullptr;
}

CErrorList* CPresetManager::onBankRename()
{
    const int32_t s = bankList ? sharedBankIndex() : -1;
    // Without a bank list there is no row to take a name from, so the index is forced to -1 here.
    if (s < 0 || s >= sharedBanks.getCount())
        return nullptr;
    sharedBanks.getBank(s)->name = bankList->getWrapper()->getParagraph(s + 2).text;
    storeSharedBanks();
    return nullptr;
}

CErrorList* CPresetManager::onBankCanRename()
{
    // Inside a dialog of ours the name box would open under it.
    if (CCallOutLoop::isRunningHere())
        return nullptr;
    // Only shared banks have names of their own to edit; rows 0 and 1 carry fixed texts.
    if (!bankList || selectedBank() < 2)
        return nullptr;
    if (CErrorList* err = bankList->requestEditBox(-1, false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CPresetManager::onBankDelete()
{
    endRenames();
    // Forced to -1 without a bank list, since shared bank 0 would otherwise be deleted although
    // the view offers no choice of bank.
    const int32_t s = bankList ? sharedBankIndex() : -1;
    if (s < 0 || s >= sharedBanks.getCount())
        return nullptr;
    sharedBanks.deleteBank(s);
    storeSharedBanks();
    return nullptr;
}

// ---- Files ---------------------------------------------------------------------------------

CErrorList* CPresetManager::requestFile(const char* event, int32_t mode, const CString& name, const char* extension,
                                        const char* filter)
{
    // The choice does not come back from this call: it arrives later through the named event. The
    // save commands pass mode 1 and the load commands mode 0.
    if (CErrorList* err = CFileDialog::get().createDialog(getWindowHandle(), this, CString(event), mode, CString("."),
                                                          name, CString(extension), CString(filter), false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CPresetManager::onPresetSave()
{
    endRenames();
    CString name = filenamePrefix;
    name.append(presetList->getWrapper()->getParagraph(selectedPreset()).text);
    return requestFile("on-preset-save", 1, name, "cpf", "Compressed preset files");
}

CErrorList* CPresetManager::onPresetLoad()
{
    endRenames();
    return requestFile("on-preset-load", 0, CString(), "cpf", "Compressed preset files");
}

CErrorList* CPresetManager::onBankSave()
{
    endRenames();
    if (!bankList)
        return nullptr;
    CString name = filenamePrefix;
    name.append(bankList->getWrapper()->getParagraph(selectedBank()).text);
    return requestFile("on-bank-save", 1, name, "cbf", "Compressed bank files");
}

CErrorList* CPresetManager::onBankLoad()
{
    endRenames();
    return requestFile("on-bank-load", 0, CString(), "cbf", "Compressed bank files");
}

bool CPresetManager::isOwnPreset(const CAudioPreset& preset) const
{
    CString prefix;
    CString visible;
    splitPresetName(preset.name, prefix, visible);
    // For the registry id "abc", "abc:Lead" is accepted and "xyz:Lead" is not. The comparison is
    // exact.
    return prefix == registryId;
}

CAudioPreset* CPresetManager::sharedPreset(int32_t b, int32_t p) const
{
    // Without a bank list the row is ignored and bank 0 is used. The bank keeps ownership of the
    // preset returned, and a row out of range gives null.
    const int32_t s = bankList ? b - 2 : 0;
    if (s < 0 || s >= sharedBanks.getCount() || p < 0 || p >= sharedBanks.getBank(s)->getCount())
        return nullptr;
    return sharedBanks.getBank(s)->getPreset(p);
}

CErrorList* CPresetManager::onPerformPresetSave(CEventParams* params)
{
    endRenames();
    const CString file = chosenFile(params);
    const int32_t p = selectedPreset();
    if (file.isEmpty() || p < 0)
        return nullptr;
    const int32_t b = selectedBank();
    if (bankList && b < 2) {
        if (registryHandle == -1)
            return nullptr;
        CPresetRequest request;
        request.savePresetToFile = true;
        // The reply carries only the preset, so the file name waits in the request until
        // presetReceived writes the file.
        request.fileName = file;
        requestFromEngine(request, false, b == 1, p, -1);
        return nullptr;
    }
    const CAudioPreset* preset = sharedPreset(b, p);
    if (!preset)
        return nullptr;
    if (CErrorList* err = CPresetFile::writePreset(file, *preset)) {
        delete err;
        logError(showError("error-preset-save"));
    }
    return nullptr;
}

CErrorList* CPresetManager::onPerformBankSave(CEventParams* params)
{
    endRenames();
    const CString file = chosenFile(params);
    if (file.isEmpty())
        return nullptr;
    const int32_t b = selectedBank();
    if (bankList && b < 2) {
        // Without a selected row there is no bank to ask the engine for.
        if (b < 0 || registryHandle == -1)
            return nullptr;
        CPresetRequest request;
        request.saveBankToFile = true;
        request.fileName = file;
        requestFromEngine(request, true, b == 1, -1, -1);
        return nullptr;
    }
    const int32_t s = bankList ? b - 2 : 0;
    // A row below 2 has already been handled above, so the index cannot be negative here, only too
    // large.
    if (s >= sharedBanks.getCount())
        return nullptr;
    if (CErrorList* err = CPresetFile::writeBank(file, *sharedBanks.getBank(s))) {
        delete err;
        logError(showError("error-bank-save"));
    }
    return nullptr;
}

CErrorList* CPresetManager::onPerformPresetLoad(CEventParams* params)
{
    endRenames();
    const CString file = chosenFile(params);
    if (file.isEmpty())
        return nullptr;
    CAudioPreset loaded;
    if (CErrorList* err = CPresetFile::readPreset(file, loaded)) {
        delete err;
        return showError("error-preset-load");
    }
    // A readable file of another registry is refused with the same message as an unreadable one,
    // before any bank is touched.
    if (!isOwnPreset(loaded))
        return showError("error-preset-load");
    CTextWrapper* w = presetList->getWrapper();
    w->updateLayout();
    int32_t at = selectedPreset();
    // With nothing to insert after, -1 makes the position 0, the start of the bank.
    if (at < -1 || presetList->getIsShowingNoItems() || w->getParagraphCount() == 0)
        at = -1;
    const int32_t b = selectedBank();
    if (bankList && b == 0) {
        // On the session row the preset goes straight to the engine and is not kept in any shared
        // bank. A refusal by the engine is shown as a wrong type.
        if (registryHandle != -1 && !interfaceClient->activatePreset(registryHandle, loaded, -1))
            return showError("error-preset-type");
        return nullptr;
    }
    const int32_t s = bankList ? b - 2 : 0;
    if (s < 0 || s >= sharedBanks.getCount())
        return nullptr;
    CAudioPresetBank& bank = *sharedBanks.getBank(s);
    if (at >= bank.getCount())
        return nullptr;
    // The bank keeps pointers, so it needs a heap copy; the loaded preset itself ends with this
    // function.
    auto* made = new CAudioPreset();
    made->copyFrom(loaded);
    bank.presets.append(made);
    // Appending makes room, then the presets after the selection move up by one. With A, B, C and
    // A selected, the list goes through A, B, B, C and ends as A, new, B, C.
    for (int32_t i = bank.getCount() - 1; i > at + 1; --i)
        bank.presets[i] = bank.presets[i - 1];
    bank.presets[at + 1] = made;
    storeSharedBanks();
    w->selectParagraph(at + 1);
    presetList->revealSelection();
    return nullptr;
}

CErrorList* CPresetManager::onPerformBankLoad(CEventParams* params)
{
    endRenames();
    const int32_t n = sharedBanks.getCount();
    int32_t w = bankList ? selectedBank() - 2 : 0;
    // The new bank goes after the selected one, at w + 1: row 3 gives w = 1 and index 2. An engine
    // row gives -1 and so index 0, and a row past the end counts as the last bank.
    if (w < 0)
        w = -1;
    if (w >= n)
        w = n - 1;
    const CString file = chosenFile(params);
    if (file.isEmpty())
        return nullptr;
    CAudioPresetBank loaded;
    if (CErrorList* err = CPresetFile::readBank(file, loaded)) {
        delete err;
        return showError("error-bank-load");
    }
    // Every preset is checked before the bank is inserted, so one foreign preset refuses the whole
    // file and leaves the shared banks as they were.
    for (int32_t i = 0; i < loaded.getCount(); ++i)
        if (!isOwnPreset(*loaded.getPreset(i)))
            return showError("error-bank-load");
    sharedBanks.insertBank(w + 1, loaded.name)->copyFrom(loaded);
    storeSharedBanks();
    if (bankList) {
        bankList->getWrapper()->selectParagraph(w + 3);
        bankList->revealSelection();
    }
    return nullptr;
}

CErrorList* CPresetManager::onPresetSetDefault()
{
    endRenames();
    const int32_t p = selectedPreset();
    if (p < 0)
        return nullptr;
    const int32_t b = selectedBank();
    // An engine preset must first be fetched, and presetReceived stores it when the reply comes. A
    // shared preset is at hand and is stored at once.
    if (bankList && b < 2) {
        if (registryHandle == -1)
            return nullptr;
        CPresetRequest request;
        request.setAsDefault = true;
        requestFromEngine(request, false, b == 1, p, -1);
        return nullptr;
    }
    const CAudioPreset* preset = sharedPreset(b, p);
    if (!preset)
        return nullptr;
    storeDefaultPreset(*preset);
    return nullptr;
}

}  // namespace zem
