#pragma once
// The wake-up of one editor thread. The editor-side connectors that live on
// one user-interface thread share one record, so that however many editors
// and messages there are, at most one wake-up message is on its way to that
// thread at a time.
//
// A message from another thread (the host's audio thread above all) only
// marks its connector's work queued and calls `wake`: one atomic exchange
// and, when no wake-up is outstanding, one bare post of kLinkWakeMessage to
// a window of that thread, chosen there when the connectors joined. No lock,
// no heap or pool call, no log. A post that cannot be made (no window) or
// fails leaves nothing outstanding; the marks stay, and the thread finds
// them on its next wake-up, render tick or host idle call (`serveThread`).
//
// A serve drains each marked connector once: what a drain took is what was
// queued when it began, and what arrives later waits. The wake-up stays
// outstanding until the serve it called has drained every connector, so
// messages queued meanwhile post none. That serve then clears it, unless
// work was marked meanwhile: then it stays outstanding and a 10-ms timer of
// the window calls the next serve as the wake-up would (a timer message
// comes only when no posted or input message waits, so messages that keep
// coming cannot crowd out the thread's input and timers); without a timer,
// the serve posts the wake-up itself.
//
// Records live in a fixed table for the whole process, so a thread that
// holds one past its connector's departure only posts a wake-up that finds
// nothing to do. A thread that finds every record held keeps one of its own
// off the table, on the heap, freed when its last connector leaves: no
// other thread ever sees it, so it posts nothing, and that thread's render
// ticks and idle calls serve its connectors. Threads: joining, leaving and
// serving on the record's own thread; `wake` on any.

#include <atomic>
#include <cstdint>

namespace zem {

class CAudioInterfaceClientConnector;

// Posted bare (no parameters) to a bridge window of the editor's thread;
// its own number, beside the bridge's events (0x1400), the keyboard hook's
// keys (0x1401, 0x1402) and the file dialog's (0x1403).
constexpr uint32_t kLinkWakeMessage = 0x1404;
// The id of the timer that stands in for the wake-up while messages keep
// coming (on the same window).
constexpr uintptr_t kLinkWakeTimer = 0x4C57;

class CLinkWake {
public:
    constexpr CLinkWake() = default;
    CLinkWake(const CLinkWake&) = delete;
    CLinkWake& operator=(const CLinkWake&) = delete;

    // The calling thread's record, taken when its first connector joins;
    // null when every record is held by another thread. Such a thread's
    // connectors join a record of its own off the table instead (the
    // connector's `wakeOwn`), which never posts: the thread's render ticks
    // and idle calls alone serve them. `window` is where wake-ups for this
    // connector's thread may go (null: none).
    static CLinkWake* join(CAudioInterfaceClientConnector* connector, void* window);
    // The connector leaves its record; the last one frees the record. A
    // wake-up posted to the window of a leaving connector may be lost with
    // it, so the next `wake` posts again.
    void leave(CAudioInterfaceClientConnector* connector);

    // Any thread: posts the wake-up when none is outstanding. False when
    // none could be posted.
    bool wake();

    // The record's thread: drains every connector of the calling thread with
    // work marked, of its record on the table or its own off it, each once.
    // `woken`: called for the wake-up message (or its timer), which is no
    // longer outstanding once the drains are done, unless work was marked
    // meanwhile (then its timer is set). A serve nested in a handler's drain
    // does nothing but pass its wake-up to the running one.
    static void serveThread(bool woken);

    // For checks: whether a wake-up is on its way, and how many were posted
    // (modulo 2^32).
    bool isOutstanding() const { return outstanding.load(); }
    uint32_t getPostCount() const { return posts.load(std::memory_order_relaxed); }
    // The calling thread's record on the table, or null.
    static CLinkWake* ofThisThread();
    // The calling thread's own record off the table, or null.
    static CLinkWake* ownOfThisThread();

private:
    static CLinkWake* find(uint32_t thread);
    // The window of the first connector that has a live one; a change lets
    // the next `wake` post again.
    void chooseWindow();
    void serve(bool woken);
    // Whether a connector of the record has work marked.
    bool hasWorkMarked() const;
    // An own record that no connector holds any more: freed on its thread.
    void dropOwn();

    std::atomic<uint32_t> thread{0};  // 0: the record is free
    std::atomic<void*> window{nullptr};
    std::atomic<bool> outstanding{false};
    std::atomic<uint32_t> posts{0};
    // The record's thread only: the connectors in joining order, the one a
    // serve visits next, whether a serve runs, and whether it (or one nested
    // in it) was called for the wake-up message.
    CAudioInterfaceClientConnector* first = nullptr;
    CAudioInterfaceClientConnector* cursor = nullptr;
    bool serving = false;
    bool wokenDuring = false;
    // A thread's own record off the table, on the heap.
    bool isOwn = false;
};

}  // namespace zem
