#pragma once
// "audio:interface-client": the editor's one handle on the engine. Every
// request becomes one engine-link command sent through the client connector
// named by "client-connector"; the registrations it keeps (parameter and
// registry listeners, visualisation requests) let the engine's messages find
// their listener again. It caches the engine state the editor shows (counts,
// sample rate, undo history, group names) and announces each change as an
// event on itself: "undo-history-changed", "update-internal-channel-count",
// "update-group-count", "update-io-channel-counts", "update-sample-rate",
// "clear".
//
// Ids: (client index << 16) + counter + 1, one counter per kind. After 65535
// ids of a kind the counter wraps within the client's range, passing over
// ids still registered, so an id never carries another client's index.
//
// Threads: the user-interface thread only (the drain that calls the
// handlers runs there too); the connector's lock is taken only while the
// client attaches and detaches. A command runs to its end inside the call;
// answers made on this thread arrive before the call returns.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClientConnector;
class CAudioPreset;
class CEngineLinkWriter;

class CAudioInterfaceClient : public CObject {
public:
    CAudioInterfaceClient();
    ~CAudioInterfaceClient() override;

    static void initClassInfo(CClassInfo* info);

    // Finds the connector, attaches to it, sets the defaults, asks for the
    // counts, the sample rate and the undo history, and listens to the
    // group-names parameter.
    [[nodiscard]] CErrorList* init() override;
    // Withdraws every registration at the engine, then detaches.
    void deinit() override;
    // Command 29; also the method "import-channel-labels".
    [[nodiscard]] virtual CErrorList* importChannelLabels();

    // ---- Operations: one command each -------------------------------------
    int32_t beginEdit(const CString& label, bool merge, int32_t mergeId);
    void cancelEdit(int32_t transaction);
    void endEdit(int32_t transaction, const CString& label);
    void requestUndoHistory();
    void setUndoPosition(int32_t position);
    int32_t addParamListener(const CString& name, CAudioInterfaceParamListener* listener);
    void removeParamListener(int32_t id);
    void setParamValues(int32_t id, const CAudioParamChange& change, int32_t transaction);
    void resetParamToDefault(int32_t id, int32_t group, int32_t element, int32_t transaction, bool firstDefault);
    void addRegistryListener(const CString& name, CAudioInterfaceRegistryListener* listener, int32_t& id);
    void removeRegistryListener(int32_t id);
    void setCurrentProgram(int32_t registryId, int32_t index);
    void renameProgram(int32_t registryId, int32_t index, const CString& name);
    void activateRomPreset(int32_t registryId, int32_t index);
    // True when the engine side applied the preset without error.
    bool activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group);
    void applyPresetData(int32_t registryId, const CAudioPreset& preset);
    void requestPreset(int32_t registryId, int32_t cookie, bool fromRom, int32_t index, int32_t group);
    void requestBank(int32_t registryId, int32_t cookie, bool fromRom);
    void resetMaster(int32_t registryId);
    void switchAB(int32_t registryId);
    void copyAB(int32_t registryId);
    int32_t addVizRequest(int32_t sourceSlot, const CString& name);
    void removeVizRequest(int32_t id);
    void requestVizData();
    void requestExportSlotNames();
    void requestInternalChannelCount();
    void requestGroupCount();
    void requestChannelCounts();
    void requestSampleRate();

    // ---- Messages, called by the connector's drain ------------------------
    void onUndoHistory(CInputStream& in);
    void onParamInfo(int32_t id, CInputStream& in);
    void onParamValues(int32_t id, CInputStream& in);
    void onRegistryState(int32_t id, CInputStream& in);
    void onClear();
    void onInternalChannelCount(int32_t count);
    void onGroupCount(int32_t count);
    void onChannelCounts(int32_t inputs, int32_t outputs, int32_t sideChain);
    void onSampleRate(double rate);
    // Reads the preset (isPreset) or bank that follows and hands it to the
    // registry listener of the id.
    void onPresetData(int32_t registryId, int32_t cookie, bool isPreset, CInputStream& in);

    // The display name of a channel group: the group-names parameter's text,
    // or index + 1 while its info has not arrived.
    CString getGroupName(int32_t index) const;

    CAudioInterfaceVizProcessor* getVizProcessor() const { return vizProcessor; }
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { vizProcessor = processor; }
    int32_t getClientIndex() const { return clientIndex; }
    CAudioInterfaceClientConnector* getConnector() const { return connector; }

    struct CParamEntry {
        CString name;
        CAudioInterfaceParamListener* listener = nullptr;
    };
    struct CRegistryEntry {
        CString name;
        CAudioInterfaceRegistryListener* listener = nullptr;
    };
    struct CVizEntry {
        int32_t slot = -1;
        CString name;
    };

    // Keeps the group-names info and values current.
    class CGroupNamesParamListener : public CAudioInterfaceParamListener {
    public:
        [[nodiscard]] CErrorList* updateParamInfo(CInputStream& in) override;
        void updateParamValues(const CAudioParamChange& change) override;
        CAudioInterfaceClient* owner = nullptr;
    };

    // Fields, in this order.
    int32_t clientIndex = 0;
    CAudioInterfaceClientConnector* connector = nullptr;
    CStringArray undoLabels;
    int32_t undoPosition = 0;
    int32_t transactionCounter = 0;
    int32_t paramListenerCounter = 0;
    CMap<int32_t, CParamEntry> paramListeners;
    int32_t registryListenerCounter = 0;
    CMap<int32_t, CRegistryEntry> registryListeners;
    int32_t vizRequestCounter = 0;
    CMap<int32_t, CVizEntry> vizRequests;
    CAudioInterfaceVizProcessor* vizProcessor = nullptr;
    int32_t internalChannelCount = 2;
    int32_t groupCount = 2;
    int32_t inputChannelCount = 2;
    int32_t outputChannelCount = 2;
    int32_t sideChainChannelCount = 0;
    double sampleRate = 44100.0;
    CAudioParamInfo groupNamesInfo;
    CAudioParamStorage groupNamesValues;
    CGroupNamesParamListener groupNamesListener;

private:
    // A new id of one kind; `inUse` tells the ids still registered.
    template <typename Map>
    int32_t nextId(int32_t& counter, const Map* inUse);
    // Hands the command to the connector; true when it ran without error.
    bool send(CEngineLinkWriter& command);
    bool send(CEngineLinkWriter&& command) { return send(command); }
    void fire(const char* event);
};

}  // namespace zem
