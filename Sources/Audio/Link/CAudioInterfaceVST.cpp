#include "Audio/Link/CAudioInterfaceVST.h"

#include "Core/CMemoryReader.h"

#include <cstring>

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
    CLock hold(clientLock);
    if (clientIndex != -1) {
        auto entry = clients.find(clientIndex);
        if (entry)
            entry.value()->postBaseData(blob);
        return;
    }
    int32_t left = clients.getCount();
    for (auto& e : clients) {
        if (--left == 0) {
            e.value()->postBaseData(blob);
        } else {
            CByteBuffer copy;
            copy.allocate(blob->getSize());
            if (blob->getSize())
                memcpy(copy.getData(), blob->getData(), size_t(blob->getSize()));
            e.value()->postBaseData(&copy);
        }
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
    CObject::detach();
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
