#pragma once
// The event bridge of the editor tree. Its hidden window lives on the thread
// that made it (the user-interface thread); any thread may post the
// parameters of an event or method call to it, and the call is made later on
// that thread from its message loop.
//
// CUIEventBridge stores each posted parameter set under a sequence number and
// posts message 0x1400 with that number to its hidden window; the bridge
// window procedure takes the set out and hands it to the handler.
// CStdEventBridge ("ui:ui-event-bridge") is the object that owns one and
// holds the editor below it; it finds the listener by full name and calls
// its method, dropping calls whose listener is gone.

#include "Core/CErrorList.h"
#include "Core/CEventParams.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zem {

// The message a bridge posts to its own window; lParam is the number of the
// stored parameter set.
constexpr UINT kBridgeEventMessage = 0x1400;

// Receives the calls a bridge delivers.
class CObjectEventBridgeHandler : public CObject {
public:
    // On the bridge's thread, with the parameters of one posted call.
    [[nodiscard]] virtual CErrorList* dispatch(CEventParams* params) = 0;
};

class CUIEventBridge : public CObjectEventBridge {
public:
    // On the thread that is to receive the calls. Creates the hidden window
    // of the bridge window class; when that fails the window stays null and
    // every post fails.
    explicit CUIEventBridge(CObjectEventBridgeHandler* handler);
    // Destroys the window, then frees the sets never delivered.
    ~CUIEventBridge() override;
    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Any thread. Stores a deep copy under the next number and posts its
    // notification. A post that fails takes its copy out again, so nothing
    // is left that no notification will ever deliver.
    [[nodiscard]] CErrorList* postEvent(const CEventParams& params) override;

    // On the window's thread: takes the set of that number out and
    // dispatches it with the lock released (a handler may post again; the
    // lock is a leaf of the order, rank 23, EventBridge, Core/CLock.h). A
    // number not pending does nothing.
    [[nodiscard]] CErrorList* deliverEvent(int32_t sequence);

    HWND getWindow() const { return window; }
    // The hidden window: a bare kLinkWakeMessage there serves the engine
    // link's wake-ups of this thread.
    void* getWakeWindow() override { return window; }
    // The number of sets stored and not yet delivered.
    int getPendingCount();
    // The lock a post takes (for checks).
    CCriticalSection& getLock() { return lock; }

private:
    // Fields, in this order.
    CObjectEventBridgeHandler* handler;  // not owned
    HWND window = nullptr;
    CCriticalSection lock{LockRank::EventBridge, "UI event bridge"};  // guards nextSequence and pendingEvents
    int32_t nextSequence = 0;
    CMap<int32_t, CEventParams> pendingEvents;
};

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    // Owns a new bridge on the calling thread and stops the bridge search
    // of its subtree here.
    CStdEventBridge();
    // Deletes the bridge (its window and the calls still queued) before the
    // object part goes.
    ~CStdEventBridge() override;

    // Finds "listener" by full name from here; a missing object, or one whose
    // listener id differs from "listener-id" (the listener was released, or
    // another took its name), drops the call. Otherwise calls the method
    // "listener-proc" with all the parameters.
    [[nodiscard]] CErrorList* dispatch(CEventParams* params) override;

    CUIEventBridge* getBridge() const { return bridge; }

private:
    CUIEventBridge* bridge;
};

}  // namespace zem
