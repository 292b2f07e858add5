#pragma once
// "ui:plugin-control": an invisible object of the editor's tree that runs the
// plug-in level commands on the engine's master registry ("on-ab", "on-copy",
// "on-reset") and applies the default preset: each time it registers as the
// registry's listener (every editor open) and each time the entry
// "default-preset" of this product's data store is written.
// It also keeps the side the registry's A/B shows and, on "show-ab-side"
// (once the editor's window tree is complete), shows it on the A/B button
// named by "ab-button".
//
// User-interface thread only; the bridge's update may run on the writer's
// thread and only posts "default-preset-update". Neither the client nor the
// store is owned; the default preset is.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CApplicationData.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CPluginControl;

// Posts "default-preset-update" to its owner after every write of the entry.
class CPluginControlDefPresetBridge : public CApplicationDataBridge<CPluginControl> {
public:
    void update(const CBridgeNotice* notice) override;
};

class CPluginControl : public CObject, public CAudioInterfaceRegistryListener {
public:
    CPluginControl() = default;
    // Deletes the default preset; the bridge detaches itself.
    ~CPluginControl() override;

    static void initClassInfo(CClassInfo* info);

    // Resolves "interface-client" (required), reads the stored default
    // preset and registers for "param-registry" (none when empty).
    [[nodiscard]] CErrorList* init() override;
    // Attaches the bridge to the entry "default-preset" of CLocalData.
    [[nodiscard]] CErrorList* initChilds() override;
    // Detaches the bridge and unregisters; the handle keeps its value.
    void deinit() override;

    [[nodiscard]] virtual CErrorList* onAB();
    [[nodiscard]] virtual CErrorList* onCopy();
    [[nodiscard]] virtual CErrorList* onReset();
    [[nodiscard]] virtual CErrorList* onShowABSide();
    // Re-reads the stored default preset and applies it.
    [[nodiscard]] virtual CErrorList* onDefaultPresetUpdate();

    // Applies the default preset held, when there is one.
    void registryConnected() override;
    // The side the engine's A/B shows, as last told (A before).
    void updateABSide(bool showingB) override { abShowingB = showingB; }

    // Reads the stored default preset; a missing or unreadable entry keeps
    // the preset held.
    void loadDefaultPreset();

    int32_t registryHandle = -1;
    CAudioInterfaceClient* interfaceClient = nullptr;
    CPluginControlDefPresetBridge defaultPresetBridge;
    CAudioPreset* defaultPreset = nullptr;
    bool hasDefaultPreset = false;

private:
    bool abShowingB = false;
    // The bridge's channel: it must outlive the attachment.
    const CString defaultPresetName{"default-preset"};

    void applyDefaultPreset();
};

}  // namespace zem
