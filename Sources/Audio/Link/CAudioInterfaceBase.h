#pragma once
// The engine side of one instance's engine link ("plugin.interface-base"):
// it runs the commands its connector decodes, keeps what the editors
// register (parameter and registry listeners, visualisation requests) and
// the open edit transactions, and sends the messages. It is also the
// instance's undo history (CAudioInterfaceUndoHistory, implemented by the
// class that completes it); every change of the history goes to every
// client as message 30.
//
// Locks, in this order: the engine-side connector's (a whole command), the
// base lock (the undo history's; guards the transactions, the parameter
// listeners and the visualisation requests), a parameter's, the parameter
// collector's provider, then the transport's. The registry listeners have a
// lock of their own, never held while a registry's lock or the base lock is
// taken, and the first registry states go out after the base lock is left:
// a registry switching programs on a host thread takes its own lock and then
// the base lock, so the two must never be waited for the other way round.
// setParamValues' deferred calls (a registry's program rename, the host's
// automation reports) run once the base lock and the parameters' are left.
// Ranks (Core/CLock.h): the base lock is the undo lock, 6; the registry
// listeners' lock is 12 (BaseListeners), taken under a registry's bridge
// lock (its notice) and never held while a bridge attaches or detaches.
// Messages about parameters are sent on whatever thread changes them: host
// automation sends them on the host's audio thread (CParamListener::update,
// inside the change), where they are built on warm small-object blocks and
// queued in storage each editor reserved when it connected. Commands, and
// the states a client that lost messages asks for again (sendParamValueStates,
// sendParamInfoStates, sendRegistryStates), run on the editor's thread.

#include "Audio/Link/CAudioInterfaceCommands.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CBridge.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceBaseConnector;
class CEngineLinkWriter;
class CAudioInterfaceHost;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioParamRegistry;
class CAudioParamUndoRecord;
class CAudioVizCollector;
struct CAudioVizRequest;

class CAudioInterfaceBase : public CAudioParamUndo, public CAudioInterfaceCommands {
public:
    CAudioInterfaceBase() = default;
    ~CAudioInterfaceBase() override;

    // Reads "undo-count-max", resolves "base-connector", "param-collector"
    // and "viz-collector" and listens to the collector's slot names.
    [[nodiscard]] CErrorList* init() override;
    // Detaches every listener, withdraws the visualisation requests and,
    // with a host attached, leaves the connector.
    void deinit() override;

    // The host wrapper attaches itself; commands reach the interface from then on.
    void setHost(CAudioInterfaceHost* newHost);
    // Message 30 to every client, after each change of the history.
    void onHistoryChanged() override { sendUndoHistory(-1); }

    // ---- Commands ---------------------------------------------------------
    void beginEdit(int32_t transaction, const CString& label, bool merge, int32_t mergeId) override;
    void cancelEdit(int32_t transaction) override;
    void endEdit(int32_t transaction, const CString& label) override;
    void sendUndoHistory(int32_t clientIndex) override;
    void setUndoPosition(int32_t position) override { setPosition(position, true); }
    void addParamListener(const CString& name, int32_t listenerId) override;
    void removeParamListener(int32_t listenerId) override;
    void setParamValues(int32_t listenerId, const CAudioParamChange& change, int32_t transaction) override;
    // Group < 0: every group; element -1: the whole group; otherwise the
    // group grows to the element and the element (or, with firstDefault, the
    // first default) is set. Recorded into the transaction, whose host
    // gestures it begins as setParamValues does.
    void resetParamToDefault(int32_t listenerId, int32_t group, int32_t element, int32_t transaction,
                             bool firstDefault) override;
    void addRegistryListener(const CString& name, int32_t listenerId) override;
    void removeRegistryListener(int32_t listenerId) override;
    CAudioInterfaceRegistry* findRegistry(int32_t listenerId) override;
    void addVizRequest(int32_t sourceSlot, const CString& name, int32_t requestId) override;
    void removeVizRequest(int32_t requestId) override;
    [[nodiscard]] CErrorList* writeVizData(COutputStream& out) override;
    void sendExportSlotNames(int32_t clientIndex) override;
    void sendInternalChannelCount(int32_t clientIndex) override;
    void sendGroupCount(int32_t clientIndex) override;
    void sendChannelCounts(int32_t clientIndex) override;
    void sendSampleRate(int32_t clientIndex) override;
    void importChannelLabels() override;
    // On the thread of the asking client's drain, under the connector's lock.
    void sendParamValueStates(int32_t clientIndex) override;
    void sendParamInfoStates(int32_t clientIndex) override;
    // Takes no base lock, as addRegistryListener's first states.
    void sendRegistryStates(int32_t clientIndex) override;

    // ---- Messages ---------------------------------------------------------
    void sendParamInfo(int32_t listenerId, const CAudioParamInfo& info);
    void sendParamValues(int32_t listenerId, const CAudioParamChange& change);
    // Message 33: the programs (form 0) or the factory list (1), then
    // whether A/B shows side B. Takes no base lock: the registry listeners
    // have their own.
    void sendRegistryState(int32_t listenerId, int32_t form);
    // Message 34 to every client (the host wrapper, at suspend and connect).
    void sendClear();

    class CParamListener : public CBridge {
    public:
        void update(const CBridgeNotice* notice) override;
        CAudioInterfaceBase* owner = nullptr;
        CAudioParam* param = nullptr;
        int32_t listenerId = 0;
    };
    // A registry listener; the registry commands of its id run through it.
    class CRegistryListener : public CBridge, public CAudioInterfaceRegistry {
    public:
        void update(const CBridgeNotice* notice) override;
        void setCurrentProgram(int32_t index, const void* origin) override;
        void renameProgram(int32_t index, const CString& name, const void* origin) override;
        void activateRomPreset(int32_t index) override;
        [[nodiscard]] CErrorList* activatePreset(CInputStream& in, bool fromHostState, int32_t group) override;
        [[nodiscard]] CErrorList* acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& out,
                                                bool includePersistent) override;
        [[nodiscard]] CErrorList* acquireBank(bool fromFactory, COutputStream& out, bool includePersistent) override;
        void applyPresetData(CInputStream& in) override;
        void resetMaster() override;
        void switchAB() override;
        void copyAB() override;

        CAudioInterfaceBase* owner = nullptr;
        CAudioParamRegistry* registry = nullptr;
        int32_t listenerId = 0;
    };
    class CExportSlotNameListener : public COwnedBridge<CAudioInterfaceBase> {
    public:
        void update(const CBridgeNotice* notice) override;
    };

    // An open edit transaction: its undo step and, per parameter, the
    // elements whose host gesture it began (key element * 256 + group).
    struct CTransaction {
        static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
        static void operator delete(void* p) { memFree(p); }
        CAudioParamUndoRecord* record = nullptr;
        CMap<CAudioParam*, CMap<int32_t, int32_t>> touched;
    };
    struct CVizRequestEntry {
        int32_t slot = -1;
        CString name;
        CAudioVizRequest* request = nullptr;
    };

    CAudioInterfaceBaseConnector* getConnector() const { return connector; }
    int32_t getParamListenerCount();
    int32_t getTransactionCount();

private:
    // Begins the host gesture of each element not yet touched in the
    // transaction; the caller holds the base lock.
    void beginHostEdits(CTransaction& transaction, CAudioParam* param, int32_t group, int32_t first,
                        int32_t count);
    // Ends the host gestures a transaction began.
    void endHostEdits(CTransaction& transaction);
    // The open transaction taken out of the map, its gestures ended; null
    // when it is not open. The caller holds the base lock.
    CTransaction* takeTransaction(int32_t transaction);
    // Any thread; a message short enough for the writer's scratch is sent
    // without a heap or pool call (the connector copies its bytes).
    void sendTo(int32_t clientIndex, CEngineLinkWriter& message);
    // Message 32 for every group of the parameter, whole; the caller holds
    // the parameter's lock and the parameter's info is valid.
    void sendGroupValues(int32_t listenerId, const CAudioParam& param);
    // Each parameter listener of the client: its info when asked, then its
    // values whole when the info is valid.
    void sendParamStates(int32_t clientIndex, bool withInfo);
    void withdraw(const CVizRequestEntry& entry);

    CAudioInterfaceBaseConnector* connector = nullptr;
    CAudioInterfaceHost* host = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CMap<int32_t, CTransaction*> transactions;
    CAudioVizCollector* vizCollector = nullptr;
    CMap<int32_t, CParamListener*> paramListeners;
    CCriticalSection registryLock{LockRank::BaseListeners, "interface registry listeners"};
    CMap<int32_t, CRegistryListener*> registryListeners;
    CMap<int32_t, CVizRequestEntry> vizRequests;
    CExportSlotNameListener* exportSlotNameListener = nullptr;
};

}  // namespace zem
