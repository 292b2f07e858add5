#include "Audio/Link/CAudioInterfaceVST.h"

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
    // A drain due on this thread runs after the client lock is left: its
    // handlers may take parameter locks, and a host thread that changes a
    // parameter holds that parameter's lock when it sends here. Wake-ups of
    // other threads are posted after it too; their records outlive every
    // client.
    CArray<int32_t, 8> drainHere;
    CLinkWake* toWake[4] = {};
    int wakeCount = 0;
    bool taken = false;
    {
        CLock hold(clientLock);
        auto deliver = [&](int32_t index, CAudioInterfaceClientConnectorVST* client, bool copy) {
            bool raise = false;
            if (blob) {
                taken = taken || !copy;
                raise = client->queueBaseData(blob, copy);
            } else {
                raise = client->queueBaseBytes(data, size);
            }
            if (!raise)
                return;
            if (client->onOwnThread()) {
                drainHere.append(index);
                return;
            }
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
                deliver(clientIndex, entry.value(), false);
        } else {
            int32_t left = clients.getCount();
            for (auto& e : clients)
                deliver(e.key(), e.value(), --left != 0);
        }
    }
    if (taken)
        blob->release();
    for (int i = 0; i < wakeCount; ++i)
        toWake[i]->wake();
    // Only this thread releases its clients, so one found here stays until
    // its drain has run; a drain may release a later one.
    for (int32_t index : drainHere) {
        CAudioInterfaceClientConnectorVST* client = nullptr;
        {
            CLock hold(clientLock);
            if (auto entry = clients.find(index))
                client = entry.value();
        }
        if (client)
            client->raiseDrain();
    }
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
