#pragma once
// Event delivery of one object tree. Objects send events under their full
// name; any object of the tree listens to a (sender full name, event name)
// pair with one of its methods. A listener whose event bridge belongs to the
// sending thread is called directly before the send returns; any other gets
// the parameters posted through its bridge and runs later on the bridge's
// thread.
//
// Each root made for a plug-in instance or the editor owns one server; the
// shared tree has none. Servers are entered in a process-wide registry by id,
// so that a client that keeps only the id can reach a server that may have
// died meanwhile: such a client holds the server's use count, not the
// registry lock, while it sends, and a server its root releases meanwhile
// leaves the registry at once and is deleted by the last such client.
//
// Locks: eventLock, then an event entry's lock. eventLock is held only while
// the event map is searched or extended. An entry's lock is held for a whole
// delivery, including the direct handlers; the locks are re-entrant, so a
// handler may send, listen, unlisten or release objects on its own thread.
// The registry lock is held only while the registry is searched or changed
// and a use count with it, so a root may be released (its server leaving the
// registry) with any lock held. Ranks (Core/CLock.h): an entry's lock 3
// (EventDelivery), the editor's dispatch, which no engine lock may be held
// for (it nests both ways with an editor connector's drain lock, of the same
// rank, a named exception of the equal-rank check: the drain lock is only
// ever taken on its connector's thread; two entries' locks of the servers
// whose roots were made on one thread nest both ways on that thread, where
// their handlers run: a group of the check, reported on any other thread and
// between servers of two threads); eventLock
// and the id lock 24
// (NotifyIds) and the registry lock 26 (NotifyRegistry), leaves, left before
// an entry's lock is taken.

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CEventParams;
class CObject;

// Told when a watched (sender, event) pair gains its first listener or loses
// its last: what a sender that costs something while heard (a timer) uses to
// run only while it is. Called on the thread that listens or unlistens, with
// no lock of the server held.
class CListenerWatcher {
public:
    virtual void listenersChanged(const CString& event, bool hasListeners) = 0;

protected:
    ~CListenerWatcher() = default;
};

// Carries the parameters of posted calls to the thread that owns a subtree.
class CObjectEventBridge : public CCheckedObject {
public:
    // Any thread. Stores a copy of the parameters (the caller keeps its own)
    // and arranges a later dispatch on the bridge's thread; null on success.
    [[nodiscard]] virtual CErrorList* postEvent(const CEventParams& params) = 0;
    // A window of the bridge's thread that a bare message may be posted to
    // from any thread to wake that thread; null when the bridge has none.
    virtual void* getWakeWindow() { return nullptr; }
};

class CNotifyServer {
public:
    // Takes the next id of the registry and enters the server there.
    CNotifyServer();
    // Leaves the registry first, so that no client that holds only the id
    // reaches the server while it is taken apart. Deleted directly only
    // where no client by id can be sending; a root releases its server.
    ~CNotifyServer();
    // The owner's end: the server leaves the registry at once and is deleted
    // now, or by the last client by id still sending to it. Null: nothing.
    static void release(CNotifyServer* server);
    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    uint32_t getId() const { return id; }

    // The next listener id of the tree; ids are never handed out twice.
    int32_t takeListenerId();

    // Delivers the event of `sender` to its listeners. Once the event name
    // is known to the server, "sender" and "event-name" are written into
    // params. forcePost: every listener is reached through its bridge, also
    // one on the sending thread. A failing post or handler stops the
    // delivery; its chain is returned with a trace entry.
    [[nodiscard]] CErrorList* sendEvent(const CString& sender, const CString& event, CEventParams& params, bool forcePost);

    // Registers (or replaces) the listener's handler for (sender, event).
    void addListener(CObject* listener, const CMethodRecord& record, const CString& methodName,
                     const CString& sender, const CString& event);
    // Drops the registration, and the listener's calls not yet made by every
    // delivery of the event in progress.
    void removeListener(CObject* listener, const CString& sender, const CString& event);

    // Whether (sender, event) has a listener now.
    bool hasListeners(const CString& sender, const CString& event);
    // Tells `watcher` of the pair's changes from now on (one watcher a pair;
    // a later one replaces it); null stops the watch. The watcher must stop
    // its watch before it goes.
    void watchListeners(CListenerWatcher* watcher, const CString& sender, const CString& event);

    // For a client that keeps only a server's id: when the server still
    // exists, sends the event with force post, holding the server's use
    // count (not the registry lock), so the server cannot die during the
    // send. `found` (optional) tells whether it existed; a missing server is
    // no error.
    [[nodiscard]] static CErrorList* sendEventById(uint32_t serverId, const CString& sender, const CString& event,
                                     CEventParams& params, bool* found = nullptr);

    // Whether a server of that id exists now.
    static bool isRegistered(uint32_t serverId);
    // Whether that server exists and (sender, event) has a listener there.
    static bool hasListenersById(uint32_t serverId, const CString& sender, const CString& event);

private:
    struct Registration {
        CMethodRecord record;
        CString methodName;
    };
    using ListenerMap = CMap<CObject*, Registration>;

    struct PendingCall {
        CObject* listener;
        MethodHandlerNoParams noParams;
        MethodHandler withParams;
        uint8_t takesParams;
    };

    struct Delivery {
        static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
        static void operator delete(void* p) { memFree(p); }
        CArray<PendingCall, 16> calls;
        int32_t next = 0;
    };

    struct EventEntry final {
        static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
        static void operator delete(void* p) { memFree(p); }
        CCriticalSection lock{LockRank::EventDelivery, "event delivery"};
        CMap<CString, ListenerMap> senders;
        CArray<Delivery*, 8> deliveries;
        CMap<CString, CListenerWatcher*> watchers;
    };

    // The entry of the event name, or null; inserted when `create` is set.
    // Entries are never removed while the server lives, so the pointer stays
    // valid after eventLock is left.
    EventEntry* findEntry(const CString& event, bool create);
    // Drops the listener's registration for the sender; answers the pair's
    // watcher when that was its last listener.
    CListenerWatcher* removeRegistration(EventEntry* entry, CObject* listener, const CString& sender);
    // Pops and frees the top delivery of the entry.
    static void popDelivery(EventEntry* entry);
    // The server of that id with its use count raised, or null; doneUsing
    // lowers it and deletes a server released meanwhile at the last.
    static CNotifyServer* useById(uint32_t serverId);
    static void doneUsing(CNotifyServer* server);

    // Fields, in this order.
    uint32_t id;
    CCriticalSection idLock{LockRank::NotifyIds, "notify listener ids"};
    int32_t nextListenerId = 0;
    CCriticalSection eventLock{LockRank::NotifyIds, "notify event map"};
    COwningMap<CString, EventEntry> events;
    // Under the registry lock: clients by id sending now, and whether the
    // owner has released the server meanwhile.
    int32_t clientsUsing = 0;
    bool released = false;
#if defined(TIDEWELL_LOCK_ORDER)
    // The thread the server (with its root) was made on.
    unsigned long rootThread = GetCurrentThreadId();
#endif
};

}  // namespace zem
