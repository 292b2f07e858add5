#pragma once
// An instance root with the in-process engine-side connector under
// "plugin", a stand-in for the engine side that records every command it
// runs (as text) and answers the requests, and editor trees with their
// client connector and client, built as the editor builds them.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceCommands.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Audio/Link/CEngineLinkWriter.h"
#include "Audio/Link/EngineLink.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Core/CNotifyServer.h"

#include "EventBridgeTestSupport.h"
#include "LinkTestSupport.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace linktest {

// Registers the link's classes for the tests (once per process).
void registerLinkClasses();

// A child made by the class table with attributes set before its init, as
// the loader does it; fails the test on error.
zem::CObject* addWithAttributes(zem::CObject* parent, const char* tag, const char* name,
                                const std::map<std::string, std::string>& attributes);

// The engine side as seen by the connector: every command appends one line
// to `calls`; the requests answer through the connector.
class FakeEngine : public zem::CAudioInterfaceCommands, public zem::CAudioInterfaceRegistry {
public:
    explicit FakeEngine(zem::CAudioInterfaceBaseConnector* connector) : connector(connector) {}

    void beginEdit(int32_t t, const zem::CString& label, bool merge, int32_t mergeId) override;
    void cancelEdit(int32_t t) override { log("cancelEdit " + std::to_string(t)); }
    void endEdit(int32_t t, const zem::CString& label) override;
    void sendUndoHistory(int32_t clientIndex) override;
    void setUndoPosition(int32_t position) override { log("setUndoPosition " + std::to_string(position)); }
    void addParamListener(const zem::CString& name, int32_t id) override;
    void removeParamListener(int32_t id) override;
    void setParamValues(int32_t id, const zem::CAudioParamChange& change, int32_t t) override;
    void resetParamToDefault(int32_t id, int32_t group, int32_t element, int32_t t, bool firstDefault) override;
    void addRegistryListener(const zem::CString& name, int32_t id) override;
    void removeRegistryListener(int32_t id) override;
    zem::CAudioInterfaceRegistry* findRegistry(int32_t id) override;
    void addVizRequest(int32_t slot, const zem::CString& name, int32_t id) override;
    void removeVizRequest(int32_t id) override { log("removeVizRequest " + std::to_string(id)); }
    zem::CErrorList* writeVizData(zem::COutputStream& out) override;
    void sendExportSlotNames(int32_t clientIndex) override;
    void sendInternalChannelCount(int32_t clientIndex) override;
    void sendGroupCount(int32_t clientIndex) override;
    void sendChannelCounts(int32_t clientIndex) override;
    void sendSampleRate(int32_t clientIndex) override;
    void importChannelLabels() override { log("importChannelLabels"); }
    void sendParamValueStates(int32_t clientIndex) override
    {
        log("sendParamValueStates " + std::to_string(clientIndex));
    }
    void sendParamInfoStates(int32_t clientIndex) override;
    void sendRegistryStates(int32_t clientIndex) override;

    void setCurrentProgram(int32_t index, const void* origin) override;
    void renameProgram(int32_t index, const zem::CString& name, const void* origin) override;
    void activateRomPreset(int32_t index) override { log("activateRomPreset " + std::to_string(index)); }
    zem::CErrorList* activatePreset(zem::CInputStream& in, bool fromHostState, int32_t group) override;
    zem::CErrorList* acquirePreset(bool fromFactory, int32_t index, int32_t group, zem::COutputStream& out,
                                   bool includePersistent) override;
    zem::CErrorList* acquireBank(bool fromFactory, zem::COutputStream& out, bool includePersistent) override;
    void applyPresetData(zem::CInputStream& in) override;
    void resetMaster() override { log("resetMaster"); }
    void switchAB() override { log("switchAB"); }
    void copyAB() override { log("copyAB"); }

    // Message 33 (form 0) of a registry listener, with the current program.
    void sendRegistryState(int32_t id);
    // Sends a message built by the caller to a client (or -1).
    void message(int32_t clientIndex, zem::CEngineLinkWriter& writer);
    void log(const std::string& line) { calls.push_back(line); }

    zem::CAudioInterfaceBaseConnector* connector;
    std::vector<std::string> calls;
    std::map<int32_t, std::string> registries;  // registry listener id -> name
    std::map<int32_t, std::string> params;      // parameter listener id -> name
    // The state the messages carry: the info of every parameter (one int32),
    // the current program of every registry, the undo history's labels (the
    // position at the last).
    int32_t paramInfo = 0;
    int32_t currentProgram = 1;
    std::vector<std::string> undoLabels{"Undo history start"};
    int32_t internalChannels = 8;
    int32_t groups = 4;
    int32_t inputs = 8, outputs = 8, sideChain = 0;
    double sampleRate = 48000.0;
    bool failWriters = false;
    // Set by setParamValues for the change of a listener (doubles only).
    std::vector<double> lastValues;
    // Called by setParamValues first, as the parameter's lock would be taken.
    std::function<void(int32_t id)> onSetParamValues;
};

// One editor tree: root (own notify server, "PluginRootPtrVar") -> ui
// (bridge of this thread) -> "interface-client-connector", "interface-client".
struct Editor {
    zem::CObject* root = nullptr;
    zemtest::BridgeObject* ui = nullptr;
    zem::CAudioInterfaceClientConnectorVST* connector = nullptr;
    zem::CAudioInterfaceClient* client = nullptr;
    zemtest::RecordingBridge bridge;
    ~Editor()
    {
        if (root)
            root->release();
    }
};

// An editor tree whose connector finds the engine side through *instanceVar;
// wake-ups of its thread may go to `wakeWindow`.
std::unique_ptr<Editor> openEditorOn(zem::CObject** instanceVar, const std::string& groupNames, bool posted,
                                     void* wakeWindow = nullptr);

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new editor tree whose client listens to `groupNames` when not empty.
    // posted: the tree belongs to another thread, so messages stay queued
    // (their events go to the editor's recording bridge) until drained.
    std::unique_ptr<Editor> openEditor(const std::string& groupNames = "", bool posted = false,
                                       void* wakeWindow = nullptr);

    zem::CObject* instance = nullptr;
    zem::CObject* instanceVar = nullptr;  // what "PluginRootPtrVar" points at
    zem::CAudioInterfaceBaseConnectorVST* base = nullptr;
    std::unique_ptr<FakeEngine> engine;
};

}  // namespace linktest
