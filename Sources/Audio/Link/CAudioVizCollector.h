#pragma once
// "audio:viz-collector": the audio side's hub for visualisation data, one per
// instance ("plugin.viz-collector"). It counts the editors' requests per
// data name and keeps the parameter "<name>-enable" at 1.0 while any is
// pending (0.0 otherwise); it queues the records publishers hand it (at most
// 64 per name) for message 40; with "export-slot-param" set it exports the
// data of chosen channel groups through the process-wide slot manager,
// fetches what its own editor asked of other instances' slots, and keeps the
// slots' display names (its provider's channel 0 tells that they changed).
//
// Threads and locks: collect and publish run on the audio thread; the
// request operations and writers on the user-interface thread inside a
// command; the listeners on whatever thread changes their parameter. Locks
// 1 to 5 each guard only the field after them and are never held together;
// work happens on data taken away under a lock. The request counts are the
// audio thread's once init is over. Rank 20 (Viz, Core/CLock.h): leaves,
// taken under a parameter's or a bridge's lock.

#include "Audio/Link/CAudioVizSlotManager.h"
#include "Audio/Params/CAudioParamLockContext.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioParamEnvironment;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizCollector;
class COutputStream;

// The request entry of one data name; its address is stable while the
// collector lives.
struct CAudioVizRequest {
    CAudioVizCollector* owner = nullptr;
    const CString* name = nullptr;
    int32_t total = 0;
    int32_t exported = 0;
    int32_t perSlot[kVizGroupCount] = {};
};

struct CAudioVizDelta {
    CAudioVizRequest* request;
    int32_t delta;
};

struct CAudioVizSlotCount {
    int32_t slot;
    int32_t count;
};

using CAudioVizRecordArray = CArray<CAudioVizData*, 8>;
using CAudioVizRequestMap = CMap<CString, CArray<CAudioVizSlotCount, 4>>;

class CAudioVizCollector : public CObject, public CBridgeBase {
public:
    static constexpr int32_t kMaxQueuedRecords = 64;

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    [[nodiscard]] CErrorList* init() override;
    void deinit() override;

    // Audio thread, once per host process call.
    void collect();
    // Drops the queued records and the data of the held slots (at suspend).
    void dropPendingData();
    // The entry of a data name, created on first use.
    CAudioVizRequest* getRequest(const CString& name);
    void addLocalRequest(CAudioVizRequest* request);
    void removeLocalRequest(CAudioVizRequest* request);
    // Requests of another instance's export slot; slots outside 0..47 are refused.
    void addSlotRequest(int32_t slot, const CString& name);
    void removeSlotRequest(int32_t slot, const CString& name);
    // The payload of message 40.
    [[nodiscard]] CErrorList* writeVizData(COutputStream& out);
    // The payload of message 41.
    [[nodiscard]] CErrorList* writeExportSlotNames(COutputStream& out);
    // Audio thread: takes the record (its group must be 0..7, else it is
    // destroyed unqueued).
    void publish(CAudioVizRequest* request, CAudioVizData* record);

    CAudioVizSlotManager* getSlotManager() const { return slotManager; }
    int32_t getInstanceId() const { return instanceId; }
    int32_t getExportSlot(int32_t group) const { return exportSlots[group]; }
    bool holdsSlot(int32_t group) const { return acquiredSlots[group] != nullptr; }
    int32_t getQueuedCount(CAudioVizRequest* request);

    // The listeners on the export-slot and name parameters.
    // The slot names are recomputed once the changed parameter's lock is
    // left (a deferred call of its lock context): they read the other
    // parameters, whose locks are not taken under the collector's bridge
    // lock that the change's notice holds.
    class CExportSlotParamListener : public CBridge, public CAudioParamDeferredReceiver {
    public:
        void update(const CBridgeNotice* notice) override;
        void runDeferred(int32_t, double) override;
        CAudioVizCollector* owner = nullptr;
    };
    class CNameParamListener : public CBridge, public CAudioParamDeferredReceiver {
    public:
        void update(const CBridgeNotice* notice) override;
        void runDeferred(int32_t, double) override;
        CAudioVizCollector* owner = nullptr;
    };

private:
    void updateExportSlots();
    void updateExportSlotNames();
    // The export slot of every group from the export-slot parameter.
    void readSlotNumbers(int32_t (&numbers)[kVizGroupCount]);
    void adjustRequest(CAudioVizRequest* request, int32_t delta, int32_t group);
    [[nodiscard]] CErrorList* writeRecordBatch(COutputStream& out, const CString& name, CAudioVizRecordArray& records);
    [[nodiscard]] CErrorList* writeSlotItem(COutputStream& out, const CString& name, const CAudioVizData& record);
    [[nodiscard]] CErrorList* writeSlotData(COutputStream& out);
    void changeLocal(CAudioVizRequest* request, int32_t delta);
    void changeSlot(int32_t slot, const CString& name, int32_t delta);
    // The engine time, written by the thread that drives processing; read unlocked.
    double now();
    static void destroyQueue(CMap<CAudioVizRequest*, CAudioVizRecordArray>* queue);

    // Fields, in this order.
    CAudioVizSlotManager* slotManager = nullptr;
    int32_t namesVersionSeen = -1;
    CAudioParamDef* enableDef = nullptr;
    int32_t exportSlots[kVizGroupCount];
    CAudioVizSlot* acquiredSlots[kVizGroupCount] = {};
    int32_t acquiredCount = 0;
    CCriticalSection lock1{LockRank::Viz, "viz collector 1"};
    bool exportSlotsChanged = false;
    int32_t instanceId = 0;
    CAudioParamEnvironment* env = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CCriticalSection lock2{LockRank::Viz, "viz collector 2"};
    CArray<CAudioVizDelta, 4>* pendingLocal = nullptr;
    CCriticalSection lock3{LockRank::Viz, "viz collector 3"};
    CMap<CString, CAudioVizRequest> requests;
    CCriticalSection lock4{LockRank::Viz, "viz collector 4"};
    CMap<CAudioVizRequest*, CAudioVizRecordArray>* queue = nullptr;
    CCriticalSection lock5{LockRank::Viz, "viz collector 5"};
    CAudioVizRequestMap* pendingSlotRequests = nullptr;
    CAudioVizRequestMap slotRequests;
    CExportSlotParamListener* exportSlotListener = nullptr;
    CAudioParam* exportSlotParam = nullptr;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParam* instanceNameParam = nullptr;
    CNameParamListener* groupNamesListener = nullptr;
    CNameParamListener* instanceNameListener = nullptr;
};

}  // namespace zem
