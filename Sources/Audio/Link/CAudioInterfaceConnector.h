#pragma once
// The two ends of the engine link's transport. The engine-side connector
// decodes each command blob and runs it against the engine side under its
// lock; the editor-side connector queues message blobs from any thread and
// drains them on the user-interface thread, handing each to its client. How
// blobs travel between them is a subclass pair's (the in-process pair of
// CAudioInterfaceVST.h).
//
// Locks: engine-side `lock` for a whole command (re-entrant: a message
// handler may send a command from inside a drain); editor-side `lock` for a
// whole drain and while the client attaches, `queueLock` only while a blob
// is appended or the queue is taken. Order: client connector lock, engine
// connector lock; the transport's client lock, then a queue lock. Ranks
// (LockRank, Core/CLock.h): the drain lock is 3 (EditorDrain), taken on the
// connector's own thread only (the one it is attached on now; the test
// build reports another), with at
// most the host's serialising lock and event deliveries held (it and an
// event's delivery lock nest both ways on that thread, a named exception of
// the equal-rank check: no other thread takes the drain lock); the command lock is 4 (EngineCommand), taken with
// at most those and a drain held, never under a registry's, the undo or a
// parameter's lock; the queue lock is 14 (LinkQueue), a leaf.
//
// Threads: messages arrive on any thread; one from the connector's own
// (user-interface) thread is drained before its post returns. Others go into
// storage reserved when the editor connects (CLinkMessageSlots.h), so that
// the host's audio thread queues a message without a heap call. Such a
// message only marks the connector's work queued and wakes the editor's
// thread through the record its connectors share (CLinkWake.h): no event, no
// bridge, no lock the user-interface thread holds while handlers run; that
// thread drains every marked connector on the wake-up, its render ticks and
// the host's idle calls. When that storage has no room, the message from
// another thread is dropped (a parameter value that finds no slot, whatever
// its size, or another message once the room for records is full); only its
// kind is recorded, and the drain then asks the engine side for the state
// of each kind dropped whole (CAudioInterfaceBaseConnector::resendStates).
//
// Allocation: the list beside the storage holds only messages from the
// connector's own thread; that thread allocates for it, outside the queue
// lock (and the transport's), and the drain (same thread) frees it. No other
// thread allocates here.
//
// Drains: the outer drain takes what is queued once, when it begins, and
// hands it out in arrival order; what other threads queue while it runs
// waits for the next wake-up, tick or idle call. A parameter value goes out
// only when it is the newest, by arrival, of its listener's elements (group,
// first element, count, truncate flag) among those taken and those already
// handed out; older ones are skipped. A drain nested in it (a handler's
// command answered on this thread) hands out only this thread's messages, so
// the answer still arrives before the command returns; the rest, and the
// dropped kinds, stay for the outer drain, which skips the values the answer
// made older. While the resend for dropped messages runs (under the engine
// side's locks), its answers only queue; the outer drain hands them out
// after it, with those locks left.

#include "Audio/Link/CAudioInterfaceCommands.h"
#include "Audio/Link/CLinkMessageSlots.h"
#include "Audio/Link/CLinkWake.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace zem {

class CAudioInterfaceClient;
class CInputStream;

// Message blobs in arrival order; owns them. `sequences` holds the arrival
// number of each blob while it waits beside the connector's storage.
class CBlobList : public CArray<CByteBuffer*, 8> {
public:
    CBlobList() = default;
    // Deletes every buffer, last first.
    ~CBlobList();
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CArray<uint32_t, 8> sequences;
};

class CAudioInterfaceBaseConnector : public CObject {
public:
    CAudioInterfaceBaseConnector() = default;

    // Delivers a message blob to one client, or to every client for -1; the
    // blob's content is taken over. Any thread.
    virtual void send(int32_t clientIndex, CByteBuffer* blob) = 0;
    // The same for bytes the caller keeps (a writer's stack scratch): each
    // client copies them, into its reserved storage from another thread, so
    // the host's audio thread sends without a heap or pool call.
    virtual void sendBytes(int32_t clientIndex, const uint8_t* data, int32_t size) = 0;
    // Decodes and runs one command, holding `lock` throughout. Every error
    // carries the connector's trace entry.
    [[nodiscard]] virtual CErrorList* processClientData(CInputStream* in);

    // Attaches (or with null detaches) the engine side, under `lock`.
    void setBase(CAudioInterfaceCommands* newBase);
    CAudioInterfaceCommands* getBase() const { return base; }
    // What a drain asks for after dropping messages (`kinds`: their
    // messageKindBit), under `lock` like a command: that client gets the
    // state of each kind whole. Values: every parameter listener's values;
    // parameter info: every parameter listener's info, then its values;
    // registry state: every registry listener's states; undo history,
    // counts, sample rate, export slot names: as their requests answer.
    // Clear, preset and visualisation data have no state to send.
    void resendStates(int32_t clientIndex, uint32_t kinds);
    // Whether the calling thread runs a command or a resend here: the engine
    // may hold a parameter's lock, so messages for an editor of this thread
    // wait until it has returned.
    bool inCommandHere() const;
    // Whether the calling thread runs a command or a resend of any
    // connector: a serve or drain that finds it so leaves its work for the
    // next serve (a host that pumps messages or idles its editors from
    // inside a call would otherwise run it under the engine's locks). The
    // count is the thread's CEntryCount: a crash inside a command leaves it
    // raised only until the guarded entry around it ends.
    static bool anyCommandHere();
    // The registry of a registry listener id; "No param registry object '%1'
    // found." when there is none.
    [[nodiscard]] CErrorList* getRegistry(int32_t id, CAudioInterfaceRegistry*& registry);
    // Reads the id, then getRegistry.
    [[nodiscard]] CErrorList* readRegistry(CInputStream& in, CAudioInterfaceRegistry*& registry);
    CCriticalSection& getLock() { return lock; }

private:
    [[nodiscard]] CErrorList* runCommand(int32_t code, CInputStream& in);

    // Marks the calling thread as running a command or a resend while it
    // holds `lock`.
    class InCommand {
    public:
        explicit InCommand(CAudioInterfaceBaseConnector& connector);
        ~InCommand();

    private:
        CAudioInterfaceBaseConnector& connector;
    };

    CCriticalSection lock{LockRank::EngineCommand, "engine connector command"};
    CAudioInterfaceCommands* base = nullptr;
    // Under `lock`: how deep the holder's commands nest, and its thread
    // (read without the lock by inCommandHere).
    int32_t commandDepth = 0;
    std::atomic<uint32_t> commandThread{0};
};

class CAudioInterfaceClientConnector : public CObject {
public:
    CAudioInterfaceClientConnector() = default;
    ~CAudioInterfaceClientConnector() override;

    static void initClassInfo(CClassInfo* info);

    // Listens to its own "process-base-data-proxy" with "process-base-data",
    // reserves the storage for messages from other threads and joins the
    // wake record of its thread.
    [[nodiscard]] CErrorList* init() override;
    // Leaves the wake record (or its thread's own), then the parent. The
    // record's thread.
    void detach() override;
    // The drain: hands what was queued when it began to the client, in
    // order, each value only when it is the newest of its elements (a nested
    // drain only this thread's); also the method "process-base-data".
    // User-interface thread.
    [[nodiscard]] virtual CErrorList* onProcessBaseData();
    // Delivers a command blob to the engine side; true when it ran without
    // error.
    virtual bool send(CByteBuffer* blob) = 0;

    // Any thread: queues the blob's content (the blob is left empty) and
    // raises the drain: "process-base-data-proxy" at once on the connector's
    // thread; from another, the work is marked and the wake record posts a
    // wake-up when none is outstanding.
    void postBaseData(CByteBuffer* blob);
    // postBaseData in two steps, for a transport that raises the drain
    // outside its own lock: queues the blob (moved, or copied with `copy`)
    // and tells whether raiseDrain has anything to do (always on the
    // connector's thread; from another, when the record has no wake-up
    // outstanding); then raises it. From another thread raiseDrain is
    // getWake()->wake(): no lock, no heap or pool call, nothing logged.
    bool queueBaseData(CByteBuffer* blob, bool copy);
    // queueBaseData for bytes the caller keeps: always copied (allocating
    // only on the connector's own thread).
    bool queueBaseBytes(const uint8_t* data, int32_t size);
    void raiseDrain();
    // The connector's thread, for messages the engine side sent it while not
    // running an editor's command (a host's call on this thread, which may
    // hold the engine's locks): marks the work queued and wakes the thread,
    // so that the drain runs from its message loop with no lock held.
    void raiseDrainLater();
    // The connector's thread: messages of that thread wait for a drain.
    bool hasOwnQueued() const { return queue && queue->getCount() > 0; }
    // The wake record of the connector's thread, from init to detach; null
    // when it has none.
    CLinkWake* getWake() const { return wake; }
    // Whether the calling thread is the connector's, where a raised drain
    // runs before raiseDrain returns.
    bool onOwnThread();

    // The client attaches and detaches itself under `lock`.
    void setClient(CAudioInterfaceClient* newClient);
    CAudioInterfaceClient* getClient() const { return client; }
    int32_t getClientIndex() const { return clientIndex; }
    // Blobs waiting for a drain (for checks).
    int32_t getQueuedCount();
    // The lock a drain holds while the client handles its messages (for
    // checks).
    CCriticalSection& getLock() { return lock; }

protected:
    // Asks the engine side for the state of each kind in `kinds` whole, for
    // this client (after messages of those kinds were dropped; see
    // resendStates); user-interface thread, inside a drain, whose drains it
    // raises only queue. Nothing here: only a transport reaches the engine
    // side.
    virtual void requestStates(uint32_t kinds) {}

    int32_t clientIndex = 0;

private:
    friend class CLinkWake;

    // The connector's thread, the only one `lock` is taken on: the one it
    // was attached on (init) until it is detached (checked in the test
    // build; 0 when not attached and in the shipped build).
    unsigned long drainThread();
    // Work queued from another thread and not yet taken.
    bool hasWorkMarked() const { return drainPosted.load(); }
    // With `all`, everything queued, in arrival order, and the kinds of the
    // messages dropped; otherwise only this thread's own list.
    CBlobList* takeQueued(bool all, uint32_t& dropped);
    // A message from the connector's own thread, into its list: `taken`'s
    // content moved when given, else the bytes copied.
    void keepOwn(const uint8_t* data, int32_t size, CByteBuffer* taken);
    // A message from another thread into the storage; tells whether the
    // drain needs raising.
    bool queueOther(const uint8_t* data, int32_t size);
    // A message from another thread into the storage, under queueLock; false
    // when it was dropped for want of room.
    bool storeOther(uint32_t sequence, const uint8_t* data, int32_t size);
    // A parameter value's listener and elements; which values replace one
    // another.
    struct ValueKey {
        int32_t listener, group, element, count, truncate;
        bool operator<(const ValueKey& o) const
        {
            return memcmp(this, &o, sizeof(ValueKey)) < 0;
        }
    };
    static bool valueKey(const CByteBuffer& blob, ValueKey& key);
    // Hands what a pass took to the client, each value only when it is the
    // newest of its key; an error drops the rest.
    [[nodiscard]] CErrorList* handOut(const CBlobList& taken);
    // Hands one blob to the client; an error drops the rest of what that
    // pass took.
    [[nodiscard]] CErrorList* dispatch(const CByteBuffer& blob);

    CCriticalSection lock{LockRank::EditorDrain, "editor connector drain"};
#if defined(TIDEWELL_LOCK_ORDER)
    std::atomic<unsigned long> lockThread{0};
#endif
    CAudioInterfaceClient* client = nullptr;
    CCriticalSection queueLock{LockRank::LinkQueue, "editor connector queue"};
    // Messages from the connector's own thread; that thread's only.
    CBlobList* queue = nullptr;
    // Guarded by queueLock: the next arrival number, the storage, work queued
    // from another thread since the last take (read without the lock by the
    // wake record's serve), the kinds of the messages dropped since the last
    // take (a bit each, messageKindBit; set without a heap or pool call).
    uint32_t nextSequence = 0;
    CLinkMessageSlots slots;
    std::atomic<bool> drainPosted{false};
    uint32_t droppedKinds = 0;
    // User-interface thread: a drain is running; the resend is running; the
    // arrival number the last outer take stopped before; the newest arrival
    // number of each value key handed out or taken and not yet handed out.
    bool draining = false;
    bool resending = false;
    uint32_t takenBelow = 0;
    CMap<ValueKey, uint32_t> newestValues;
    // Set on the record's thread by init and detach (a transport reads
    // `wake` under its own lock): the wake record joined, or when the table
    // had none for this thread (`wake` null), the thread's own record off
    // it, which only its ticks and idle calls serve (CLinkWake.h); the
    // window wake-ups may go to, the next connector of the record.
    CLinkWake* wake = nullptr;
    CLinkWake* wakeOwn = nullptr;
    void* wakeWindow = nullptr;
    CAudioInterfaceClientConnector* wakeNext = nullptr;
};

}  // namespace zem
