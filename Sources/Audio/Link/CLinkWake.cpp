#include "Audio/Link/CLinkWake.h"

#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/LinkStaticOrder.h"
#include "Core/CErrorList.h"
#include "Core/CThreadSlot.h"

#include <windows.h>

namespace zem {

namespace {

// More editor threads than this in one process are served by their ticks
// and idle calls only.
constexpr int kRecordCount = 16;

// Constant-initialised: valid before and after every other static.
CLinkWake records[kRecordCount];

// A thread past the table: its own record, on the heap, for its ticks and
// idle calls to serve its connectors.
CThreadSlot ownRecords ZEM_STATIC_ORDER(kStaticLinkWakeOwnRecords);

}  // namespace

CLinkWake* CLinkWake::find(uint32_t id)
{
    for (CLinkWake& record : records)
        if (record.thread.load(std::memory_order_acquire) == id)
            return &record;
    return nullptr;
}

CLinkWake* CLinkWake::ofThisThread()
{
    return find(GetCurrentThreadId());
}

CLinkWake* CLinkWake::ownOfThisThread()
{
    return reinterpret_cast<CLinkWake*>(ownRecords.get());
}

void CLinkWake::dropOwn()
{
    // Only its thread can clear its slot; on another it stays there, for
    // that thread's next connector.
    if (thread.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return;
    ownRecords.set(0);
    delete this;
}

CLinkWake* CLinkWake::join(CAudioInterfaceClientConnector* connector, void* window)
{
    const uint32_t self = GetCurrentThreadId();
    CLinkWake* record = find(self);
    // A thread that went past the table stays off it: one record serves it.
    CLinkWake* own = ownOfThisThread();
    for (int i = 0; !record && !own && i < kRecordCount; ++i) {
        uint32_t free = 0;
        if (records[i].thread.compare_exchange_strong(free, self, std::memory_order_acq_rel))
            record = &records[i];
    }
    // Without a TLS index of its own the slot is shared: no record then.
    if (!record && !own && ownRecords.hasIndex()) {
        own = new CLinkWake();
        own->thread.store(self, std::memory_order_relaxed);
        own->isOwn = true;
        ownRecords.set(reinterpret_cast<intptr_t>(own));
    }
    CLinkWake* joined = record ? record : own;
    if (!joined)
        return nullptr;
    connector->wakeWindow = window;
    connector->wakeNext = nullptr;
    CAudioInterfaceClientConnector** tail = &joined->first;
    while (*tail)
        tail = &(*tail)->wakeNext;
    *tail = connector;
    if (!record) {
        connector->wakeOwn = own;
        return nullptr;
    }
    record->chooseWindow();
    return record;
}

void CLinkWake::leave(CAudioInterfaceClientConnector* connector)
{
    for (CAudioInterfaceClientConnector** link = &first; *link; link = &(*link)->wakeNext) {
        if (*link != connector)
            continue;
        if (cursor == connector)
            cursor = connector->wakeNext;
        *link = connector->wakeNext;
        connector->wakeNext = nullptr;
        break;
    }
    if (first) {
        chooseWindow();
        return;
    }
    if (isOwn) {
        // A serve running on it drops it when it ends.
        if (!serving)
            dropOwn();
        return;
    }
    window.store(nullptr, std::memory_order_release);
    outstanding.store(false, std::memory_order_release);
    thread.store(0, std::memory_order_release);
}

void CLinkWake::chooseWindow()
{
    // A window already destroyed (its editor is on its way out) is passed.
    void* chosen = nullptr;
    for (CAudioInterfaceClientConnector* c = first; c && !chosen; c = c->wakeNext)
        if (c->wakeWindow && IsWindow(static_cast<HWND>(c->wakeWindow)))
            chosen = c->wakeWindow;
    if (window.exchange(chosen, std::memory_order_acq_rel) != chosen)
        outstanding.store(false, std::memory_order_release);
}

bool CLinkWake::wake()
{
    // Sequentially consistent with the marks: a sender that finds a wake-up
    // outstanding marked its work before the serve that clears it reads it.
    if (outstanding.exchange(true))
        return true;
    void* target = window.load(std::memory_order_acquire);
    if (target && PostMessageW(static_cast<HWND>(target), kLinkWakeMessage, 0, 0)) {
        posts.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    outstanding.store(false, std::memory_order_release);
    return false;
}

void CLinkWake::serveThread(bool woken)
{
    CLinkWake* record = ofThisThread();
    if (!record)
        record = ownOfThisThread();
    if (!record)
        return;
    // Cleared before the drains: what is queued during them posts again.
    if (woken)
        record->outstanding.store(false);
    record->chooseWindow();
    record->serve();
}

void CLinkWake::serve()
{
    if (serving) {
        again = true;
        return;
    }
    serving = true;
    do {
        again = false;
        // A drain's handlers may close editors: `leave` moves the cursor past
        // a connector that goes.
        cursor = first;
        while (cursor) {
            CAudioInterfaceClientConnector* connector = cursor;
            cursor = connector->wakeNext;
            if (connector->hasWorkMarked())
                logError(connector->onProcessBaseData());
        }
    } while (again);
    serving = false;
    if (isOwn && !first)
        dropOwn();
}

}  // namespace zem
