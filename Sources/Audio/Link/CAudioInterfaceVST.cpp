#include "Audio/Link/CAudioInterfaceVST.h"

#include "Core/CApplicationData.h"
#include "Core/CMemoryReader.h"

namespace zem {

CAudioInterfaceBaseConnectorVST::~CAudioInterfaceBaseConnectorVST()
{
    // Clients that outlive the engine side must not call into it.
    CLock hold(clientLock);
    clients.clear();
}

int32_t CAudioInterfaceBaseConnectorVST::registerClient(CAudioInterfaceClientConnectorVST* client)
{
    CLock hold(clientLock);
    ++lastClientIndex;
    clients.findOrInsert(lastClientIndex) = client;
    return lastClientIndex;
}

void CAudioInterfaceBaseConnectorVST::unregisterClient(int32_t index)
{
    CLock hold(clientLock);
    clients.erase(index);
}

int32_t CAudioInterfaceBaseConnectorVST::getClientCount()
{
    CLock hold(clientLock);
    return clients.getCount();
}

void CAudioInterfaceBaseConnectorVST::send(int32_t clientIndex, CByteBuffer* blob)
{
    deliver(clientIndex, blob, blob->getData(), blob->getSize());
}

void CAudioInterfaceBaseConnectorVST::sendBytes(int32_t clientIndex, const uint8_t* data, int32_t size)
{
    deliver(clientIndex, nullptr, data, size);
}

void CAudioInterfaceBaseConnectorVST::deliver(int32_t clientIndex, CByteBuffer* blob, const uint8_t* data,
                                              int32_t size)
{
    // A client of this thread (the editor's) is queued and drained after the
    // client lock is left: its queue allocates, and the drain's handlers may
    // take parameter locks, while a host thread that changes a parameter
    // holds that parameter's lock when it sends here. Wake-ups of other
    // threads are posted after it too; their records outlive every client.
    CArray<int32_t, 8> drainHere;
    CLinkWake* toWake[4] = {};
    int wakeCount = 0;
    bool delivered = false;
    {
        CLock hold(clientLock);
        auto deliver = [&](int32_t index, CAudioInterfaceClientConnectorVST* client) {
            delivered = true;
            if (client->onOwnThread()) {
                drainHere.append(index);
                return;
            }
            // Copied into the client's reserved storage: no heap call.
            if (!client->queueBaseBytes(data, size))
                return;
            CLinkWake* wake = client->getWake();
            for (int i = 0; i < wakeCount; ++i)
                if (toWake[i] == wake)
                    return;
            if (wakeCount < 4)
                toWake[wakeCount++] = wake;
            else
                wake->wake();
        };
        if (clientIndex != -1) {
            auto entry = clients.find(clientIndex);
            if (entry)
                deliver(clientIndex, entry.value());
        } else {
            for (auto& e : clients)
                deliver(e.key(), e.value());
        }
    }
    for (int i = 0; i < wakeCount; ++i)
        toWake[i]->wake();
    // Only this thread releases its clients, so one found under the lock
    // stays until a drain runs handlers; all are queued before the first
    // drain, which may release a later one. The last takes the caller's blob.
    const int32_t here = drainHere.getCount();
    for (int32_t i = 0; i < here; ++i) {
        CAudioInterfaceClientConnectorVST* client = findClient(drainHere[i]);
        if (!client)
            continue;
        if (blob)
            client->queueBaseData(blob, i + 1 < here);
        else
            client->queueBaseBytes(data, size);
    }
    if (blob && delivered)
        blob->release();
    // Inside a command the engine may hold a parameter's lock, and the drain
    // may call into the engine (the state of a dropped kind): the command's
    // end drains. Any other call on this thread (the host's) may hold them
    // too: the drain runs from the thread's message loop.
    if (here == 0 || inCommandHere())
        return;
    for (int32_t index : drainHere)
        if (CAudioInterfaceClientConnectorVST* client = findClient(index))
            client->raiseDrainLater();
}

CErrorList* CAudioInterfaceBaseConnectorVST::processClientData(CInputStream* in)
{
    CErrorList* err = CAudioInterfaceBaseConnector::processClientData(in);
    // A store write made inside a command was left pending (no file is
    // waited for under the engine's locks): it gets its try once the
    // thread's last command has returned.
    if (!anyCommandHere())
        tryPendingStoreWrites();
    // The command's answers reach the editors of this thread before it
    // returns, with the engine's locks left.
    if (!inCommandHere())
        drainWaiting();
    return err;
}

void CAudioInterfaceBaseConnectorVST::drainWaiting()
{
    CArray<int32_t, 8> waiting;
    {
        CLock hold(clientLock);
        for (auto& e : clients)
            if (e.value()->onOwnThread() && e.value()->hasOwnQueued())
                waiting.append(e.key());
    }
    for (int32_t index : waiting)
        if (CAudioInterfaceClientConnectorVST* client = findClient(index))
            client->raiseDrain();
}

CAudioInterfaceClientConnectorVST* CAudioInterfaceBaseConnectorVST::findClient(int32_t index)
{
    CLock hold(clientLock);
    auto entry = clients.find(index);
    return entry ? entry.value() : nullptr;
}

CErrorList* CAudioInterfaceClientConnectorVST::init()
{
    if (CErrorList* err = CAudioInterfaceClientConnector::init())
        return ZEM_ERROR(err, getFullName());
    void* var = getRoot() ? getRoot()->getPointerAttr("PluginRootPtrVar", nullptr) : nullptr;
    if (!var)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioInterfaceClientConnectorVST_init_NoVar 'PluginRootPtrVar' variable not defined!");
    const CString path = getStringAttr("base-connector");
    CObject* pluginRoot = *static_cast<CObject**>(var);
    CObject* found = pluginRoot && !path.isEmpty() ? pluginRoot->findObject(path) : nullptr;
    auto* connector = dynamic_cast<CAudioInterfaceBaseConnectorVST*>(found);
    if (!connector)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioInterfaceClientConnectorVST_init_InvalidConnector Invalid base connector '%1' specified.",
                         path);
    clientIndex = connector->registerClient(this);
    baseConnector = connector;
    return nullptr;
}

void CAudioInterfaceClientConnectorVST::detach()
{
    if (baseConnector) {
        baseConnector->unregisterClient(clientIndex);
        baseConnector = nullptr;
    }
    CAudioInterfaceClientConnector::detach();
}

void CAudioInterfaceClientConnectorVST::requestStates(uint32_t kinds)
{
    if (baseConnector)
        baseConnector->resendStates(clientIndex, kinds);
}

bool CAudioInterfaceClientConnectorVST::send(CByteBuffer* blob)
{
    if (!baseConnector)
        return false;
    CMemoryReader in(blob->getData(), blob->getSize());
    CErrorList* err = baseConnector->processClientData(&in);
    const bool ran = err == nullptr;
    delete err;
    return ran;
}

}  // namespace zem
