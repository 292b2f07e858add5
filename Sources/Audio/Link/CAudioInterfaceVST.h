#pragma once
// The in-process pair of engine-link connectors: the engine side
// ("audio:interface-base-connector-vst", "plugin.interface-base-connector")
// keeps the editor-side connectors registered with it and delivers each
// message to one of them or to all; an editor-side connector
// ("audio:interface-client-connector-vst") finds the engine side through its
// tree root's pointer "PluginRootPtrVar" when the editor's tree is built, and
// runs every command synchronously inside send.
//
// Locks: the engine side's client lock guards the registrations and every
// delivery (distinct from the command lock); inside it each client of
// another thread takes its queue lock. Rank 13 (LinkClients): a delivery
// may hold any lock up to a bridge's provider lock (a parameter's notice
// sends from inside it); under it only queue locks. A client of the sending thread (the
// editor's) is only looked up under it: the message is queued there, which
// allocates, after the client lock is left. Its drain never runs inside the
// engine, which may hold a parameter's or the registry's lock when it sends:
// a command's messages are drained once the outermost command has returned
// (before send returns); those of any other call on the editor's thread (the
// host's) from the thread's message loop (a wake-up). Client indexes are
// never reused while the engine side lives.
//
// Threads: `send` on any thread; registration, commands and drains on the
// editor's thread. On another thread (the host's audio thread for
// automation) `send` holds the client lock only while each client copies the
// blob into its slots under its queue lock and marks its work queued; the
// editor's thread takes either lock only for a copy or a lookup (and, as an
// editor connects or leaves, for its registration's one small block), never
// while it runs handlers or queues for itself. After the lock is left it wakes each editor thread
// concerned at most once (CLinkWake.h): one atomic exchange and, when no
// wake-up is outstanding, one bare PostMessageW to a window chosen on that
// thread. No event, no bridge, no heap or pool call, no log; a failed post
// leaves the work marked for the editor thread's next tick or idle call.

#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Core/CMap.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClientConnectorVST;

class CAudioInterfaceBaseConnectorVST : public CAudioInterfaceBaseConnector {
public:
    CAudioInterfaceBaseConnectorVST() = default;
    ~CAudioInterfaceBaseConnectorVST() override;

    // Any thread. -1: every client, in index order, the last one taking the
    // caller's blob and the others a copy; otherwise the client of that
    // index, or nobody (the blob stays with the caller). A blob taken is
    // left empty.
    void send(int32_t clientIndex, CByteBuffer* blob) override;
    // As send, every client copying the caller's bytes.
    void sendBytes(int32_t clientIndex, const uint8_t* data, int32_t size) override;
    // Runs the command; then, once no command of any connector runs on this
    // thread, gives the data stores' pending writes a try
    // (CApplicationData::tryPendingWrites), and once none of this one runs,
    // drains the editors of this thread that its messages wait in.
    [[nodiscard]] CErrorList* processClientData(CInputStream* in) override;

    // Registration, under the client lock; the new index.
    int32_t registerClient(CAudioInterfaceClientConnectorVST* client);
    void unregisterClient(int32_t index);
    int32_t getClientCount();
    // The lock every delivery holds (for checks).
    CCriticalSection& getClientLock() { return clientLock; }

private:
    // send and sendBytes: `blob` (null for bytes the caller keeps) or `data`.
    void deliver(int32_t clientIndex, CByteBuffer* blob, const uint8_t* data, int32_t size);
    // The client of that index, or null; a lookup under the client lock.
    CAudioInterfaceClientConnectorVST* findClient(int32_t index);
    // Raises the drain of each editor of this thread with messages waiting.
    void drainWaiting();

    CCriticalSection clientLock{LockRank::LinkClients, "link clients"};
    int32_t lastClientIndex = -1;
    CMap<int32_t, CAudioInterfaceClientConnectorVST*> clients;
};

class CAudioInterfaceClientConnectorVST : public CAudioInterfaceClientConnector {
public:
    CAudioInterfaceClientConnectorVST() = default;

    // Finds the engine side named by "base-connector" from the instance root
    // that "PluginRootPtrVar" of this tree's root points at, and registers.
    [[nodiscard]] CErrorList* init() override;
    // Unregisters, then leaves the parent.
    void detach() override;
    // Runs the command now, on this thread; false when it failed (the error
    // is dropped).
    bool send(CByteBuffer* blob) override;

    CAudioInterfaceBaseConnectorVST* getBaseConnector() const { return baseConnector; }

protected:
    void requestStates(uint32_t kinds) override;

private:
    CAudioInterfaceBaseConnectorVST* baseConnector = nullptr;
};

}  // namespace zem
