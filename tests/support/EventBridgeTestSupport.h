#pragma once
// An object that lends an event bridge to its subtree, owned by the thread
// that made it, and a bridge that keeps what is posted to it: events sent to
// such a subtree from its own thread run at once, from other threads they
// land in the bridge's list.

#include "Core/CErrorList.h"
#include "Core/CEventParams.h"
#include "Core/CLock.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"

#include <memory>
#include <vector>

namespace zemtest {

class RecordingBridge : public zem::CObjectEventBridge {
public:
    zem::CErrorList* postEvent(const zem::CEventParams& params) override
    {
        zem::CLock hold(lock);
        posted.push_back(std::make_unique<zem::CEventParams>(params));
        return nullptr;
    }
    size_t postedCount()
    {
        zem::CLock hold(lock);
        return posted.size();
    }
    void* getWakeWindow() override { return wakeWindow; }
    zem::CCriticalSection lock;
    void* wakeWindow = nullptr;
    std::vector<std::unique_ptr<zem::CEventParams>> posted;
};

class BridgeObject : public zem::CObject {
public:
    BridgeObject()
    {
        inheritBridge = false;
        ownerThreadId = GetCurrentThreadId();
    }
    void setBridge(zem::CObjectEventBridge* bridge) { eventBridge = bridge; }
    // Another owner thread: events from this thread are posted, not run.
    void setOwnerThread(uint32_t threadId) { ownerThreadId = threadId; }
};

}  // namespace zemtest
