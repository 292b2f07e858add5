#include "Audio/Link/CLinkWake.h"

#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/LinkStaticOrder.h"
#include "Core/CEntryGuard.h"
#include "Core/CErrorList.h"
#include "Core/CThread.h"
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

// The timer that stands in for the wake-up while messages keep coming: a
// timer message is retrieved only when no posted or input message waits.
constexpr UINT kLinkWakeDelayMs = 10;

void CALLBACK wakeTimer(HWND window, UINT, UINT_PTR id, DWORD)
{
    CFloatingPointGuard fpGuard;
    guardEntry("the engine link's wake-up timer", 0, [&] {
        KillTimer(window, id);
        CLinkWake::serveThread(true);
        return 0;
    });
}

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
    record->chooseWindow();
    record->serve(woken);
}

void CLinkWake::serve(bool woken)
{
    // A serve nested in a handler (one that pumps messages) leaves the
    // connectors to the running one, which answers its wake-up too.
    wokenDuring = wokenDuring || woken;
    if (serving)
        return;
    // Inside a command (a host that pumps messages or idles its editors from
    // a call we made there): the connectors wait for a serve once it has
    // returned, the timer's or a tick's.
    if (CAudioInterfaceBaseConnector::anyCommandHere()) {
        void* target = window.load(std::memory_order_acquire);
        if (target)
            SetTimer(static_cast<HWND>(target), kLinkWakeTimer, kLinkWakeDelayMs, &wakeTimer);
        return;
    }
    serving = true;
    // A drain's handlers may close editors: `leave` moves the cursor past a
    // connector that goes.
    cursor = first;
    while (cursor) {
        CAudioInterfaceClientConnector* connector = cursor;
        cursor = connector->wakeNext;
        if (connector->hasWorkMarked())
            logError(connector->onProcessBaseData());
    }
    serving = false;
    if (isOwn && !first) {
        dropOwn();
        return;
    }
    if (!wokenDuring)
        return;
    wokenDuring = false;
    // Still outstanding: the messages queued during the drains (the rest of
    // the audio thread's block) posted no wake-up of their own.
    if (!hasWorkMarked()) {
        outstanding.store(false);
        // A message that came between the look and the clearing found the
        // wake-up outstanding: it is served as one that came during the
        // drains, unless a sender posted one since.
        if (!hasWorkMarked() || outstanding.exchange(true))
            return;
    }
    // Work came while this serve ran: the next serve waits for a timer, so
    // that the thread's input and timers come first however fast messages
    // come; the wake-up stays outstanding meanwhile. Without the timer, a
    // posted wake-up.
    void* target = window.load(std::memory_order_acquire);
    if (target && SetTimer(static_cast<HWND>(target), kLinkWakeTimer, kLinkWakeDelayMs, &wakeTimer))
        return;
    outstanding.store(false);
    wake();
}

bool CLinkWake::hasWorkMarked() const
{
    for (CAudioInterfaceClientConnector* c = first; c; c = c->wakeNext)
        if (c->hasWorkMarked())
            return true;
    return false;
}

}  // namespace zem
