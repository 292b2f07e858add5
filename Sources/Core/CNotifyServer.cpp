#include "Core/CNotifyServer.h"

#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/StaticOrder.h"

#include <windows.h>

namespace zem {

namespace {

#if defined(TIDEWELL_LOCK_ORDER)
// The kind of the event entries' locks in the checker's groups.
const char deliveryGroup[] = "event delivery";
#endif

// The process-wide server registry: id -> server, and the last id handed out
// (0 at start, so the first server gets 1). Built before every static that
// may own a server (an ordered static, not a function-local one: see
// CBridge.cpp); every root that owns a server is released before the statics
// are destroyed.
struct ServerRegistry {
    CCriticalSection lock{LockRank::NotifyRegistry, "notify server list"};
    CMap<uint32_t, CNotifyServer*> servers;
    uint32_t lastId = 0;
};

ServerRegistry registryInstance ZEM_STATIC_ORDER(kStaticNotifyServers);

ServerRegistry& registry()
{
    return registryInstance;
}

}  // namespace

CNotifyServer::CNotifyServer()
{
    CLock lock(registry().lock);
    id = ++registry().lastId;
    registry().servers.findOrInsert(id) = this;
}

CNotifyServer::~CNotifyServer()
{
    {
        CLock lock(registry().lock);
        registry().servers.erase(id);
    }
    // A server dies with its root, after every object of the tree has been
    // released: no delivery is in progress any more.
    for (auto& e : events) {
        EventEntry* entry = e.value();
        for (int i = 0; i < entry->deliveries.getCount(); ++i)
            delete entry->deliveries[i];
    }
    events.clear();
}

int32_t CNotifyServer::takeListenerId()
{
    CLock lock(idLock);
    return nextListenerId++;
}

CNotifyServer::EventEntry* CNotifyServer::findEntry(const CString& event, bool create)
{
    CLock lock(eventLock);
    if (!create) {
        auto it = events.find(event);
        return it ? it.value() : nullptr;
    }
    EventEntry*& slot = events.findOrInsert(event);
    if (!slot) {
        slot = new EventEntry();
#if defined(TIDEWELL_LOCK_ORDER)
        // Deliveries of every server whose root was made on one thread nest
        // both ways on that thread only (a render tick serves the link of
        // every editor of its thread). Handlers run on the thread of their
        // tree's bridge, the root's; an object sends and listens on its own
        // tree's server only; a handler reaches another tree only through
        // the link's serve, which drains the connectors of its own thread.
        // On any other thread a delivery lock is taken only to post or to
        // change the listeners, with no other delivery lock under it.
        slot->lock.setGroup(deliveryGroup, rootThread);
#endif
    }
    return slot;
}

void CNotifyServer::popDelivery(EventEntry* entry)
{
    const int top = entry->deliveries.getCount() - 1;
    delete entry->deliveries[top];
    entry->deliveries.removeAt(top);
}

CErrorList* CNotifyServer::sendEvent(const CString& sender, const CString& event, CEventParams& params,
                                     bool forcePost)
{
    EventEntry* entry = findEntry(event, false);
    if (!entry)
        return nullptr;

    params.param("sender").setString(sender);
    params.param("event-name").setString(event);

    CLock lock(entry->lock);
    auto senderIt = entry->senders.find(sender);
    if (!senderIt)
        return nullptr;

    const uint32_t thisThread = GetCurrentThreadId();
    Delivery* delivery = new Delivery();
    entry->deliveries.append(delivery);

    // The walk neither calls handlers nor changes the listener map: direct
    // calls are collected and made afterwards, posts go out at once.
    for (auto& l : senderIt.value()) {
        CObject* listener = l.key();
        const Registration& registration = l.value();
        uint32_t bridgeThread = 0;
        CObjectEventBridge* bridge = nullptr;
        if (!listener->findEventBridge(bridgeThread, bridge))
            continue;
        if (!forcePost && bridgeThread == thisThread) {
            delivery->calls.append(PendingCall{listener, registration.record.noParams, registration.record.withParams,
                                               registration.record.takesParams});
            continue;
        }
        params.param("listener").setString(listener->getFullName());
        params.param("listener-id").setInt(listener->getListenerId());
        params.param("listener-proc").setString(registration.methodName);
        if (CErrorList* err = bridge ? bridge->postEvent(params) : nullptr) {
            popDelivery(entry);
            return ZEM_ERROR(err);
        }
    }

    // Calls are read by index on every step: a handler may send further
    // events (pushing deliveries of its own) or release listeners, whose
    // calls are then taken out of this record.
    while (delivery->next < delivery->calls.getCount()) {
        const PendingCall call = delivery->calls[delivery->next];
        ++delivery->next;
        CErrorList* err = call.takesParams ? call.withParams(call.listener, &params) : call.noParams(call.listener);
        if (err) {
            popDelivery(entry);
            return ZEM_ERROR(err);
        }
    }

    popDelivery(entry);
    return nullptr;
}

void CNotifyServer::addListener(CObject* listener, const CMethodRecord& record, const CString& methodName,
                                const CString& sender, const CString& event)
{
    EventEntry* entry = findEntry(event, true);
    CListenerWatcher* watcher = nullptr;
    {
        CLock lock(entry->lock);
        ListenerMap& listeners = entry->senders.findOrInsert(sender);
        if (listeners.getCount() == 0)
            if (auto it = entry->watchers.find(sender))
                watcher = it.value();
        Registration& registration = listeners.findOrInsert(listener);
        registration.record = record;
        registration.methodName = methodName;
    }
    if (watcher)
        watcher->listenersChanged(event, true);
}

void CNotifyServer::removeListener(CObject* listener, const CString& sender, const CString& event)
{
    EventEntry* entry = findEntry(event, false);
    if (!entry)
        return;
    if (CListenerWatcher* watcher = removeRegistration(entry, listener, sender))
        watcher->listenersChanged(event, false);
}

CListenerWatcher* CNotifyServer::removeRegistration(EventEntry* entry, CObject* listener, const CString& sender)
{
    CLock lock(entry->lock);
    auto senderIt = entry->senders.find(sender);
    if (!senderIt)
        return nullptr;
    ListenerMap& listeners = senderIt.value();
    auto listenerIt = listeners.find(listener);
    if (!listenerIt)
        return nullptr;

    // Calls not yet made by the deliveries in progress; those made stay, so
    // each record's `next` stays valid.
    const CMethodRecord& record = listenerIt.value().record;
    for (int d = 0; d < entry->deliveries.getCount(); ++d) {
        Delivery* delivery = entry->deliveries[d];
        for (int i = delivery->next; i < delivery->calls.getCount();) {
            const PendingCall& call = delivery->calls[i];
            const bool sameHandler = record.takesParams ? call.takesParams && call.withParams == record.withParams
                                                        : !call.takesParams && call.noParams == record.noParams;
            if (call.listener == listener && sameHandler)
                delivery->calls.removeAt(i);
            else
                ++i;
        }
    }

    listeners.erase(listenerIt);
    if (listeners.getCount() > 0)
        return nullptr;
    entry->senders.erase(senderIt);
    auto watcherIt = entry->watchers.find(sender);
    return watcherIt ? watcherIt.value() : nullptr;
}

bool CNotifyServer::hasListeners(const CString& sender, const CString& event)
{
    EventEntry* entry = findEntry(event, false);
    if (!entry)
        return false;
    CLock lock(entry->lock);
    auto it = entry->senders.find(sender);
    return it && it.value().getCount() > 0;
}

void CNotifyServer::watchListeners(CListenerWatcher* watcher, const CString& sender, const CString& event)
{
    EventEntry* entry = findEntry(event, watcher != nullptr);
    if (!entry)
        return;
    CLock lock(entry->lock);
    if (watcher)
        entry->watchers.findOrInsert(sender) = watcher;
    else
        entry->watchers.erase(sender);
}

void CNotifyServer::release(CNotifyServer* server)
{
    if (!server)
        return;
    {
        CLock lock(registry().lock);
        registry().servers.erase(server->id);
        // A client by id still sending deletes it when it is done.
        if (server->clientsUsing > 0) {
            server->released = true;
            return;
        }
    }
    delete server;
}

CNotifyServer* CNotifyServer::useById(uint32_t serverId)
{
    CLock lock(registry().lock);
    auto it = registry().servers.find(serverId);
    if (!it)
        return nullptr;
    ++it.value()->clientsUsing;
    return it.value();
}

void CNotifyServer::doneUsing(CNotifyServer* server)
{
    bool last = false;
    {
        CLock lock(registry().lock);
        last = --server->clientsUsing == 0 && server->released;
    }
    if (last)
        delete server;
}

CErrorList* CNotifyServer::sendEventById(uint32_t serverId, const CString& sender, const CString& event,
                                         CEventParams& params, bool* found)
{
    // The send runs outside the list's lock: that lock stays a leaf.
    CNotifyServer* server = useById(serverId);
    if (found)
        *found = server != nullptr;
    if (!server)
        return nullptr;
    CErrorList* err = server->sendEvent(sender, event, params, true);
    doneUsing(server);
    if (err)
        return ZEM_ERROR(err);
    return nullptr;
}

bool CNotifyServer::hasListenersById(uint32_t serverId, const CString& sender, const CString& event)
{
    CNotifyServer* server = useById(serverId);
    if (!server)
        return false;
    const bool has = server->hasListeners(sender, event);
    doneUsing(server);
    return has;
}

bool CNotifyServer::isRegistered(uint32_t serverId)
{
    CLock lock(registry().lock);
    return bool(registry().servers.find(serverId));
}

}  // namespace zem
