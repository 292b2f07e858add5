#include "Audio/Link/CLinkWake.h"

#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Core/CErrorList.h"

#include <windows.h>

namespace zem {

namespace {

// More editor threads than this in one process are served by their ticks
// and idle calls only.
constexpr int kRecordCount = 16;

// Constant-initialised: valid before and after every other static.
CLinkWake records[kRecordCount];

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

CLinkWake* CLinkWake::join(CAudioInterfaceClientConnector* connector, void* window)
{
    const uint32_t self = GetCurrentThreadId();
    CLinkWake* record = find(self);
    for (int i = 0; !record && i < kRecordCount; ++i) {
        uint32_t free = 0;
        if (records[i].thread.compare_exchange_strong(free, self, std::memory_order_acq_rel))
            record = &records[i];
    }
    if (!record)
        return nullptr;
    connector->wakeWindow = window;
    connector->wakeNext = nullptr;
    CAudioInterfaceClientConnector** tail = &record->first;
    while (*tail)
        tail = &(*tail)->wakeNext;
    *tail = connector;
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
    if (!wokenDuring)
        return;
    wokenDuring = false;
    // Cleared after the drains, so that the messages queued meanwhile (the
    // rest of the audio thread's block) post no wake-up of their own; the
    // work they marked gets one posted here.
    outstanding.store(false);
    for (CAudioInterfaceClientConnector* c = first; c; c = c->wakeNext) {
        if (c->hasWorkMarked()) {
            wake();
            break;
        }
    }
}

}  // namespace zem
