// Waking the editor's thread for messages from other threads: one wake-up
// outstanding per editor thread however many editors and messages, no heap
// or pool call and no lock of the editor's thread on the sending thread, and
// work that no wake-up announced drained by the thread's next tick or idle
// call.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Link/CLinkWake.h"
#include "Core/CEntryGuard.h"
#include "Core/CLockOrder.h"

#include "HeapCounter.h"
#include "LinkFixture.h"

#include <functional>
#include <future>
#include <thread>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

LRESULT CALLBACK wakeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLinkWakeMessage) {
        CLinkWake::serveThread(true);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of this thread that serves its wake-ups, as an
// editor's bridge window does.
class WakeWindow {
public:
    WakeWindow()
    {
        static const ATOM atom = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = wakeWindowProc;
            c.hInstance = GetModuleHandleW(nullptr);
            c.lpszClassName = L"TidewellTestLinkWake";
            return RegisterClassW(&c);
        }();
        EXPECT_NE(atom, 0);
        window = CreateWindowExW(0, L"TidewellTestLinkWake", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(window, nullptr);
    }
    ~WakeWindow() { destroy(); }
    WakeWindow(const WakeWindow&) = delete;
    WakeWindow& operator=(const WakeWindow&) = delete;

    void destroy()
    {
        if (window)
            DestroyWindow(window);
        window = nullptr;
    }
    HWND get() const { return window; }

private:
    HWND window = nullptr;
};

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// `count` small messages (group counts) to each editor in turn, sent one by
// one from a thread of their own, the way the host's audio thread sends; the
// blobs are built beforehand, as the engine builds them outside the send.
struct SentCalls {
    int64_t heap = 0;
    int64_t pool = 0;
    int64_t locks = 0;
};
SentCalls sendFromAnotherThread(CAudioInterfaceBaseConnectorVST* base,
                                const std::vector<std::unique_ptr<Editor>>& editors, int count)
{
    std::vector<CByteBuffer> blobs(static_cast<size_t>(count) * editors.size());
    for (CByteBuffer& blob : blobs) {
        CEngineLinkWriter w(kMsgGroupCount);
        w.putInt(2);
        w.finish(blob);
    }
    SentCalls calls;
    std::thread audio([&] {
        HeapWatch watch;
        size_t next = 0;
        for (int i = 0; i < count; ++i)
            for (const auto& editor : editors)
                base->send(editor->connector->getClientIndex(), &blobs[next++]);
        calls = {watch.heapCalls(), watch.poolCalls(), watch.lockEntries()};
    });
    audio.join();
    return calls;
}

// The values one parameter listener was handed.
class ValueRecorder : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream&) override { return nullptr; }
    void updateParamValues(const CAudioParamChange& change) override
    {
        values.push_back(change.count ? change.values[0] : -1.0);
        if (onValues)
            onValues();
    }
    std::vector<double> values;
    std::function<void()> onValues;
};

// A value message of one element, as the engine writes it.
void writeValue(int32_t id, double value, CByteBuffer& blob)
{
    CEngineLinkWriter w(kMsgParamValues);
    w.putInt(id);
    CAudioParamChange change;
    change.count = 1;
    change.esize = 1;
    change.values = &value;
    w.check(change.save(w.stream()));
    w.finish(blob);
}

// Removes the wake-ups from the thread's queue and serves them once, as the
// window does for one of them.
void serveWakeUpOnce(HWND window)
{
    MSG wakeUp;
    while (PeekMessageW(&wakeUp, window, kLinkWakeMessage, kLinkWakeMessage, PM_REMOVE)) {
    }
    CLinkWake::serveThread(true);
}

using LinkWakeTest = LinkFixture;

}  // namespace

// However many editors share the thread, a burst of messages to all of them
// posts one wake-up, which drains them all; the sending thread makes no heap
// or pool call and takes none of the locks the editor's thread holds while
// it runs a command, a drain or a post. Once served, the next burst posts
// one again.
TEST_F(LinkWakeTest, EditorsOfOneThreadShareOneWakeUpAndTheSenderTakesNoPoolBlockOrEditorLock)
{
    for (int editorCount : {1, 8}) {
        SCOPED_TRACE(editorCount);
        WakeWindow window;
        std::vector<std::unique_ptr<Editor>> editors;
        clearWatchedLocks();
        watchLock(base->getLock().get());
        for (int i = 0; i < editorCount; ++i) {
            editors.push_back(openEditor("", true, window.get()));
            ASSERT_EQ(takeChain(editors.back()->connector->onProcessBaseData()), "");
            watchLock(editors.back()->connector->getLock().get());
            watchLock(editors.back()->bridge.lock.get());
        }
        CLinkWake* wake = editors[0]->connector->getWake();
        ASSERT_NE(wake, nullptr);
        for (auto& editor : editors)
            EXPECT_EQ(editor->connector->getWake(), wake);
        pumpMessages();
        for (int burst = 0; burst < 2; ++burst) {
            SCOPED_TRACE(burst);
            const uint32_t postsBefore = wake->getPostCount();
            const SentCalls calls = sendFromAnotherThread(base, editors, 40);
            EXPECT_EQ(calls.heap, 0);
            EXPECT_EQ(calls.pool, 0);
            EXPECT_EQ(calls.locks, 0);
            EXPECT_EQ(wake->getPostCount(), postsBefore + 1u);
            EXPECT_TRUE(wake->isOutstanding());
            for (auto& editor : editors)
                EXPECT_EQ(editor->connector->getQueuedCount(), 40);
            pumpMessages();
            EXPECT_FALSE(wake->isOutstanding());
            for (auto& editor : editors) {
                EXPECT_EQ(editor->connector->getQueuedCount(), 0);
                EXPECT_EQ(editor->bridge.postedCount(), 0u);
            }
        }
        clearWatchedLocks();
    }
}

// A wake-up that cannot be posted (no bridge, a bridge without a window, a
// window gone) counts as not posted: nothing stays outstanding, nothing is
// sent through a bridge, the work stays marked and the thread's next tick or
// idle call drains it, and so again for later messages. A window joining
// later takes the next wake-up.
TEST_F(LinkWakeTest, AWakeUpThatCannotBePostedLeavesTheWorkForTheNextTickOrIdleCall)
{
    enum class Lack { Bridge, Window, WindowGone };
    for (Lack lack : {Lack::Bridge, Lack::Window, Lack::WindowGone}) {
        SCOPED_TRACE(int(lack));
        WakeWindow gone;
        std::vector<std::unique_ptr<Editor>> editors;
        editors.push_back(openEditor("", true, lack == Lack::WindowGone ? gone.get() : nullptr));
        Editor* editor = editors[0].get();
        if (lack == Lack::Bridge)
            editor->ui->setBridge(nullptr);
        CLinkWake* wake = editor->connector->getWake();
        ASSERT_NE(wake, nullptr);
        // The answers to the editor's first requests, then the window goes
        // behind the record's back: the next post fails.
        pumpMessages();
        CLinkWake::serveThread(false);
        ASSERT_EQ(editor->connector->getQueuedCount(), 0);
        gone.destroy();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const uint32_t postsBefore = wake->getPostCount();
            sendFromAnotherThread(base, editors, 3);
            EXPECT_EQ(wake->getPostCount(), postsBefore);
            EXPECT_FALSE(wake->isOutstanding());
            EXPECT_EQ(editor->connector->getQueuedCount(), 3);
            pumpMessages();
            EXPECT_EQ(editor->connector->getQueuedCount(), 3) << "nothing was posted";
            CLinkWake::serveThread(false);
            EXPECT_EQ(editor->connector->getQueuedCount(), 0);
        }
        EXPECT_EQ(editor->bridge.postedCount(), 0u);

        WakeWindow window;
        editors.push_back(openEditor("", true, window.get()));
        Editor* second = editors[1].get();
        ASSERT_EQ(second->connector->getWake(), wake);
        pumpMessages();
        ASSERT_EQ(second->connector->getQueuedCount(), 0);
        const uint32_t postsBefore = wake->getPostCount();
        sendFromAnotherThread(base, editors, 3);
        EXPECT_EQ(wake->getPostCount(), postsBefore + 1u);
        pumpMessages();
        EXPECT_EQ(editor->connector->getQueuedCount(), 0);
        EXPECT_EQ(second->connector->getQueuedCount(), 0);
    }
}

// An editor thread that finds every record of the table held by other
// editor threads gets no wake-up, but its ticks and idle calls serve its
// editors as they serve any others; the record they share off the table
// goes with the last of them.
TEST_F(LinkWakeTest, AnEditorThreadPastTheTableIsServedByItsTicksAndIdleCalls)
{
    // Editor threads holding the table's records until the test ends; they
    // open and close one after another, as the engine's stand-in is not
    // shared between threads.
    struct Holders {
        std::vector<std::thread> threads;
        std::vector<std::promise<void>> opened = std::vector<std::promise<void>>(16);
        std::vector<std::promise<void>> close = std::vector<std::promise<void>>(16);
        ~Holders()
        {
            for (size_t i = 0; i < threads.size(); ++i) {
                close[i].set_value();
                threads[i].join();
            }
        }
    } holders;
    for (size_t i = 0; i < holders.opened.size(); ++i) {
        holders.threads.emplace_back([this, &holders, i] {
            auto editor = openEditor();
            holders.opened[i].set_value();
            holders.close[i].get_future().wait();
        });
        holders.opened[i].get_future().wait();
    }
    std::vector<std::unique_ptr<Editor>> editors;
    for (int i = 0; i < 2; ++i) {
        editors.push_back(openEditor());
        ASSERT_EQ(editors.back()->connector->getWake(), nullptr) << "the table had room";
    }
    ASSERT_NE(CLinkWake::ownOfThisThread(), nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (auto& editor : editors)
            editor->client->groupCount = 0;
        sendFromAnotherThread(base, editors, 3);
        for (auto& editor : editors)
            EXPECT_EQ(editor->connector->getQueuedCount(), 3);
        // What a render tick and the host's idle call do first.
        CLinkWake::serveThread(false);
        for (auto& editor : editors) {
            EXPECT_EQ(editor->connector->getQueuedCount(), 0);
            EXPECT_EQ(editor->client->groupCount, 2);
        }
    }
    editors[0].reset();
    EXPECT_NE(CLinkWake::ownOfThisThread(), nullptr);
    editors[1].reset();
    EXPECT_EQ(CLinkWake::ownOfThisThread(), nullptr);
}

// Blocks of automation, each a value of every parameter of every editor sent
// from another thread, the way the host's audio thread sends them. The first
// value of a block wakes the editors' thread; the rest come while the serve
// runs the first handler. The sending thread posts one wake-up a block; the
// first editor's drain hands out only what was queued when it began, and the
// serve leaves the rest to the wake-up's timer, whose serve hands out each
// parameter's newest value: one wake-up posted for the whole block.
TEST_F(LinkWakeTest, AServeEndsWithWhatWasQueuedWhenItBeganAndTheSenderPostsOneWakeUpABlock)
{
    constexpr int kParams = 9;
    for (int editorCount : {1, 8}) {
        SCOPED_TRACE(editorCount);
        WakeWindow window;
        std::vector<std::unique_ptr<Editor>> editors;
        const size_t count = static_cast<size_t>(editorCount);
        std::vector<std::vector<ValueRecorder>> recorders(count, std::vector<ValueRecorder>(kParams));
        std::vector<std::vector<int32_t>> ids(count);
        for (int e = 0; e < editorCount; ++e) {
            editors.push_back(openEditor("", true, window.get()));
            for (ValueRecorder& r : recorders[size_t(e)])
                ids[size_t(e)].push_back(editors.back()->client->addParamListener("p", &r));
            ASSERT_EQ(takeChain(editors.back()->connector->onProcessBaseData()), "");
        }
        CLinkWake* wake = editors[0]->connector->getWake();
        ASSERT_NE(wake, nullptr);
        pumpMessages();
        ASSERT_FALSE(wake->isOutstanding());
        for (int block = 1; block <= 3; ++block) {
            SCOPED_TRACE(block);
            // Two values of each parameter in the block: the newest goes out.
            std::vector<CByteBuffer> blobs(count * kParams * 2);
            size_t next = 0;
            for (int round = 0; round < 2; ++round)
                for (int e = 0; e < editorCount; ++e)
                    for (int p = 0; p < kParams; ++p)
                        writeValue(ids[size_t(e)][size_t(p)], block * 100 + round * 10 + p, blobs[next++]);
            auto sendFrom = [&](size_t from) {
                std::thread audio([&] {
                    for (size_t i = from; i < blobs.size(); ++i)
                        base->send(editors[(i / kParams) % count]->connector->getClientIndex(),
                                   &blobs[i]);
                });
                audio.join();
            };
            const uint32_t postsBefore = wake->getPostCount();
            uint32_t postsInBlock = 0;
            int32_t queuedAfterFirstDrain = -1;
            bool rest = true;
            recorders[0][0].onValues = [&] {
                if (!rest)
                    return;
                rest = false;
                sendFrom(1);
                postsInBlock = wake->getPostCount() - postsBefore;
            };
            // The first value of the block from the sending thread.
            std::thread first([&] { base->send(editors[0]->connector->getClientIndex(), &blobs[0]); });
            first.join();
            ASSERT_TRUE(wake->isOutstanding());
            serveWakeUpOnce(window.get());
            queuedAfterFirstDrain = editors[0]->connector->getQueuedCount();
            EXPECT_EQ(postsInBlock, 1u);
            EXPECT_EQ(queuedAfterFirstDrain, 2 * kParams - 1);
            EXPECT_EQ(recorders[0][0].values.back(), block * 100);
            EXPECT_TRUE(wake->isOutstanding()) << "the rest waits for the wake-up's timer";
            // The timer's serve (a watchdog, not a measure: 10 ms are due).
            for (int wait = 0; wait < 5000 && wake->isOutstanding(); ++wait) {
                Sleep(1);
                pumpMessages();
            }
            EXPECT_FALSE(wake->isOutstanding());
            EXPECT_EQ(wake->getPostCount() - postsBefore, 1u) << "one wake-up posted for the block";
            for (int e = 0; e < editorCount; ++e) {
                EXPECT_EQ(editors[size_t(e)]->connector->getQueuedCount(), 0);
                for (int p = 0; p < kParams; ++p) {
                    const std::vector<double>& seen = recorders[size_t(e)][size_t(p)].values;
                    ASSERT_FALSE(seen.empty());
                    EXPECT_EQ(seen.back(), block * 100 + 10 + p) << e << " " << p;
                }
            }
        }
    }
}

namespace {

// An engine side whose group-count answer faults, as a bug in it would.
class FaultingEngine : public FakeEngine {
public:
    using FakeEngine::FakeEngine;
    void sendGroupCount(int32_t) override
    {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
};

class LoneConnector : public CAudioInterfaceBaseConnector {
public:
    void send(int32_t, CByteBuffer* blob) override { delete blob; }
    void sendBytes(int32_t, const uint8_t*, int32_t) override {}
};

std::vector<std::string> lockReports;

}  // namespace

// A crash inside an engine command ends at the guarded entry around it; the
// thread's command count goes back with that entry, so a later serve on the
// thread still drains its editors instead of waiting for ever.
TEST_F(LinkWakeTest, ACrashInsideACommandLeavesLaterServesOfTheThreadDraining)
{
    std::thread editorThread([&] {
        std::unique_ptr<Editor> editor = openEditor("", true);
        ValueRecorder recorder;
        const int32_t id = editor->client->addParamListener("p", &recorder);
        ASSERT_EQ(takeChain(editor->connector->onProcessBaseData()), "");

        LoneConnector crashing;
        FaultingEngine faulting(&crashing);
        crashing.setBase(&faulting);
        bool crashed = false;
        guardEntry("a window message whose command crashes", false, crashed, [&] {
            crashing.resendStates(0, messageKindBit(kMsgGroupCount));
            return true;
        });
        ASSERT_TRUE(crashed);
        EXPECT_FALSE(CAudioInterfaceBaseConnector::anyCommandHere());
#if defined(TIDEWELL_LOCK_ORDER)
        // The crashed command's lock stays held by this thread, as the crash
        // policy says; the check sees it under every later lock.
        lockReports.clear();
        const LockOrderReporter previous =
            setLockOrderReporter([](const char* message) { lockReports.push_back(message); });
#endif
        CByteBuffer blob;
        writeValue(id, 5.0, blob);
        std::thread audio([&] { base->send(editor->connector->getClientIndex(), &blob); });
        audio.join();
        ASSERT_EQ(editor->connector->getQueuedCount(), 1);
        guardEntry("a later wake-up", [] { CLinkWake::serveThread(false); });
        EXPECT_EQ(editor->connector->getQueuedCount(), 0);
        EXPECT_EQ(recorder.values, std::vector<double>{5.0});
        editor.reset();
#if defined(TIDEWELL_LOCK_ORDER)
        setLockOrderReporter(previous);
        for (const std::string& report : lockReports)
            EXPECT_NE(report.find("engine connector command"), std::string::npos) << report;
#endif
    });
    editorThread.join();
}
