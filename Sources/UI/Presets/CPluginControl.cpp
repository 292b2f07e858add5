/*
 * Forwards editor commands to the engine client for one registered registry, and keeps a default
 * preset ready to send to it. Two paths lead to the same apply step: the registry connecting, and
 * a write of the stored entry, which the bridge turns into a posted method call that reads the
 * entry again first. The registry handle gates the commands sent to the engine: while it is -1
 * they do nothing and return no error.
 */
#include "UI/Presets/CPluginControl.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Presets/CPresetFile.h"

namespace zem {

void CPluginControlDefPresetBridge::update(const CBridgeNotice*)
{
    if (!owner)
        return;
    CEventParams params;
    owner->postMethodCall(emptyString, "default-preset-update", params);
}

CPluginControl::~CPluginControl()
{
    delete defaultPreset;
}

void CPluginControl::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams("on-ab", methodHandlerNoParams<CPluginControl, &CPluginControl::onAB>);
    info->addMethodHandlerNoParams("on-copy", methodHandlerNoParams<CPluginControl, &CPluginControl::onCopy>);
    info->addMethodHandlerNoParams("on-reset", methodHandlerNoParams<CPluginControl, &CPluginControl::onReset>);
    info->addMethodHandlerNoParams("show-ab-side",
                                   methodHandlerNoParams<CPluginControl, &CPluginControl::onShowABSide>);
    info->addMethodHandlerNoParams("default-preset-update",
                                   methodHandlerNoParams<CPluginControl, &CPluginControl::onDefaultPresetUpdate>);
}

CErrorList* CPluginControl::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(interfaceClient, "interface-client", true)) {
        interfaceClient = nullptr;
        return ZEM_ERROR(err, getFullName());
    }
    delete defaultPreset;
    // The empty preset only fills the pointer; hasDefaultPreset stays false until a stored record
    // has been read, so the empty one is not sent to the engine.
    defaultPreset = new CAudioPreset();
    hasDefaultPreset = false;
    // Read before the registry listener is added below, so a registryConnected call that comes at
    // once already finds the preset.
    loadDefaultPreset();
    const CString registry = getStringAttr("param-registry");
    if (!registry.isEmpty())
        interfaceClient->addRegistryListener(registry, this, registryHandle);
    return nullptr;
}

CErrorList* CPluginControl::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    // The owner is set before attaching because update drops a notice while there is none.
    defaultPresetBridge.setOwner(this);
    defaultPresetBridge.attach(&CLocalData::instance, entryChannel(defaultPresetName));
    return nullptr;
}

void CPluginControl::deinit()
{
    defaultPresetBridge.attach(nullptr, 0);
    if (registryHandle != -1 && interfaceClient)
        interfaceClient->removeRegistryListener(registryHandle);
    CObject::deinit();
}

CErrorList* CPluginControl::onAB()
{
    if (registryHandle != -1)
        interfaceClient->switchAB(registryHandle);
    return nullptr;
}

CErrorList* CPluginControl::onCopy()
{
    if (registryHandle != -1)
        interfaceClient->copyAB(registryHandle);
    return nullptr;
}

CErrorList* CPluginControl::onReset()
{
    if (registryHandle != -1)
        interfaceClient->resetMaster(registryHandle);
    return nullptr;
}

CErrorList* CPluginControl::onShowABSide()
{
    CButtonAB* button = nullptr;
    if (CErrorList* err = findObjectByAttr(button, "ab-button", true))
        return ZEM_ERROR(err, getFullName());
    // The argument is true for side A: while abShowingB is false, showSide gets true.
    if (CErrorList* err = button->showSide(!abShowingB))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CPluginControl::onDefaultPresetUpdate()
{
    loadDefaultPreset();
    applyDefaultPreset();
    return nullptr;
}

void CPluginControl::registryConnected()
{
    applyDefaultPreset();
}

void CPluginControl::applyDefaultPreset()
{
    if (registryHandle != -1 && hasDefaultPreset && defaultPreset && interfaceClient)
        interfaceClient->applyPresetData(registryHandle, *defaultPreset);
}

void CPluginControl::loadDefaultPreset()
{
    // Loading goes into a fresh object, so a record that fails half-way cannot spoil the preset
    // held; only a complete read replaces it and sets the flag.
    CAudioPreset* read = new CAudioPreset();
    if (!CPresetFile::readDefaultPreset(CLocalData::instance, *read)) {
        delete read;
        return;
    }
    delete defaultPreset;
    defaultPreset = read;
    hasDefaultPreset = true;
}

}  // namespace zem
