#pragma once
// "ui:viz-exchange": the editor's end of the visualisation data path. It
// polls the engine at "viz-fps" (command 23 through the interface client
// named by "interface-client"), receives messages 40 and 41 as the client's
// visualisation processor, holds each record until the engine time it is
// due at, hands it to the listeners subscribed to its data name, tells a
// listener when its data stops flowing (after timeoutTicks ticks without a
// record) or is cleared, and keeps the export slots' names
// ("export-slot-names-changed" when they arrive).
//
// Threads: the user-interface thread only (timer ticks, "clear", drains);
// no lock. Records are delivered without copying and destroyed afterwards.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Link/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;

// What a view implements to receive visualisation data.
class CVizExchangeListener {
public:
    virtual ~CVizExchangeListener() = default;
    // No data flows (or none has yet).
    virtual void onVizDataLost() = 0;
    // The record is the exchange's; a listener copies what it keeps.
    virtual void onVizData(const CString& name, const CAudioVizData& record) = 0;
};

struct CVizSubscription {
    CVizExchangeListener* listener = nullptr;
    int32_t requestId = 0;
    int32_t slot = -1;
    int32_t group = -1;
    int32_t index = -1;
    int32_t idleTicks = 0;
    bool idle = true;
};

struct CVizPendingEntry {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }
    ~CVizPendingEntry() { delete record; }
    CString name;
    CAudioVizData* record = nullptr;  // owned
};

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    CVizExchange() = default;
    ~CVizExchange() override;

    static void initClassInfo(CClassInfo* info);

    // Wires the exchange to the client, then starts the timer and asks for
    // the slot names.
    [[nodiscard]] CErrorList* init() override;
    // Unhooks from the client and withdraws every request.
    void deinit() override;
    // "on-clear": drops the pending records and tells every subscriber.
    [[nodiscard]] virtual CErrorList* onClear();
    // "on-timer": counts idle ticks and polls.
    [[nodiscard]] virtual CErrorList* onTimer();

    [[nodiscard]] CErrorList* processVizData(CInputStream& in) override;
    [[nodiscard]] CErrorList* processExportSlotNames(CInputStream& in) override;
    double getVizFps() override { return vizFps; }

    // Subscribes the listener to records of that name. Subscribing the same
    // listener again under the name withdraws its earlier request first.
    void addListener(CVizExchangeListener* listener, const CString& name, int32_t slot, int32_t group, int32_t index);
    void removeListener(CVizExchangeListener* listener, const CString& name);

    int32_t getTimeoutTicks() const { return timeoutTicks; }
    const CMap<int32_t, CString>& getExportSlotNames() const { return exportSlotNames; }
    int32_t getPendingCount() const;

private:
    void deliver(const CString& name, const CAudioVizData& record);
    void clearPending();

    CAudioInterfaceClient* client = nullptr;
    double vizFps = 1.0;
    CMap<int32_t, CString> exportSlotNames;
    CMap<CString, CMap<CVizExchangeListener*, CVizSubscription>> subscriptions;
    int32_t timeoutTicks = 0;
    CMap<double, CArray<CVizPendingEntry*, 8>> pending;
};

}  // namespace zem
