/*
 * Builds the object tree that the window tests run in and records what reaches a window object.
 * SetUp registers the classes by tag, makes the root, then "ui" and its two children through
 * makeChild. From there window() makes a root view and passes it to windowUnder(), which adds a
 * recording window with its timers, while pluginWindow() also creates a host window first. Windows
 * and views write to the same journal(), so a test can check the order of calls across both.
 * TearDown releases the tree before it destroys the host windows.
 */
#pragma once
// An editor tree for the window tests: the event bridge "ui" with the global
// settings and the shared window data under it, and windows made of a test
// root view with a window object (class "test:recording-window": the window
// object, recording the methods of the input handling that it does not
// answer itself) and its timer children.

#include "WindowTestViews.h"

#include "Core/CGlobalSettings.h"
#include "Core/CNotifyServer.h"
#include "Core/CThread.h"
#include "Core/CTimer.h"
#include "Core/CoreClassRows.h"
#include "UI/CStdEventBridge.h"
#include "UI/CWindowClasses.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

#include <functional>
#include <map>

namespace zemtest {

// The handlers are static templates because a plain function pointer carries no state: the
// template argument tells each instance which method name it records.
class RecordingWindow : public zem::CWindow {
public:
    static void initClassInfo(zem::CClassInfo* info)
    {
        CWindow::initClassInfo(info);
        // The number is the index into the methods array of recordParams, so both lists must keep
        // the same order: "key-press" is 3 here and there.
        info->addMethodHandler("mouse-button", &recordParams<0>);
        info->addMethodHandler("mouse-move", &recordParams<1>);
        info->addMethodHandler("mouse-wheel", &recordParams<2>);
        info->addMethodHandler("key-press", &recordParams<3>);
        info->addMethodHandler("key-release", &recordParams<4>);
        // record has an array of its own, so its numbers start again at 0.
        info->addMethodHandlerNoParams("mouse-exit", &record<0>);
        info->addMethodHandlerNoParams("focus-lost", &record<1>);
        info->addMethodHandlerNoParams("activate-window", &record<2>);
        info->addMethodHandlerNoParams("deactivate-window", &record<3>);
        info->addMethodHandlerNoParams("close-app", &record<4>);
    }

    // The parameters of the last recorded call of each method.
    std::map<std::string, std::map<std::string, int>> lastParams;
    // The masked floating-point control bits during the last recordParams call. It is 0 before the
    // first one, and record leaves it alone.
    unsigned fpWord = 0;

private:
    template <int I>
    static zem::CErrorList* recordParams(zem::CObject* object, zem::CEventParams* params)
    {
        static const char* const methods[] = {"mouse-button", "mouse-move", "mouse-wheel", "key-press",
                                              "key-release"};
        // The cast is unchecked: these handlers may be registered for RecordingWindow objects
        // only.
        auto* self = static_cast<RecordingWindow*>(object);
        std::map<std::string, int> values;
        for (auto& entry : *params)
            values[str(entry.key())] = entry.value().getInt(-99999);
        // Replaces the whole map, so a key sent with an earlier call of the same method does not
        // linger.
        self->lastParams[methods[I]] = values;
        // Read inside the handler, so a test sees the floating-point state that the method call
        // itself runs under.
        self->fpWord = zem::CFloatingPointGuard::current() & zem::CFloatingPointGuard::kMask;
        std::string line = str(object->getBaseName()) + ":" + methods[I];
        // Indices 3 and 4 are the key methods, giving for example "window:key-press(65)". A
        // missing keycode reads as 0, and the entry this inserts stays out of lastParams, which
        // was copied before.
        if (I >= 3)
            line += "(" + std::to_string(values["keycode"]) + ")";
        journal().push_back(line);
        return nullptr;
    }
    template <int I>
    static zem::CErrorList* record(zem::CObject* object)
    {
        static const char* const methods[] = {"mouse-exit", "focus-lost", "activate-window", "deactivate-window",
                                              "close-app"};
        journal().push_back(str(object->getBaseName()) + ":" + methods[I]);
        // Index 4 is "close-app": it is recorded first and then handed to the base class, whose
        // error goes back to the caller. The other methods end here.
        if (I == 4)
            return static_cast<RecordingWindow*>(object)->CWindow::onCloseApp();
        return nullptr;
    }
};

inline void pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is removed and dropped, so a test that wants to see it must call
        // takeQuit() before it pumps.
        if (msg.message == WM_QUIT)
            continue;
        DispatchMessageW(&msg);
    }
}

// Takes a WM_QUIT from the thread's queue; true when there was one.
inline bool takeQuit()
{
    MSG msg;
    // With WM_QUIT as both ends of the filter, the other posted messages stay in the queue.
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

using Attrs = std::vector<std::pair<const char*, const char*>>;

class WindowTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration comes before the tree, as makeChild finds its classes by these tags.
        registerWindowTestView();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ui-event-bridge", "ui:window-shared-data"});
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings", "core:timer"});
        registerTestClass("test:recording-window", zem::objectFactory<RecordingWindow>,
                          RecordingWindow::initClassInfo);
        // The window class and the timer class outlast one test, so they are set up only when an
        // earlier test has not done it.
        if (!zem::CWindowClass::get().isWindowRegistered()) {
            ASSERT_EQ(takeChain(zem::CWindowClass::get().init("TidewellTestRun")), "");
        }
        if (!zem::CTimerClass::get().isRegistered()) {
            ASSERT_EQ(takeChain(zem::CTimerClass::get().init("TidewellTestRun")), "");
        }
        root = newRoot();
        root->setNotifyServer(new zem::CNotifyServer());
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        ui = makeChild(root, "ui:ui-event-bridge", "ui");
        settings = static_cast<zem::CGlobalSettings*>(
            makeChild(ui, "core:global-settings", "global-settings", {{"builtin-refresh", "false"}}));
        shared = static_cast<zem::CWindowSharedData*>(
            makeChild(ui, "ui:window-shared-data", "window-shared-data", {{"is-show-hints", "true"}}));
        // Both lists are shared by all tests of the process. Clearing them last also drops what
        // building the tree recorded.
        journal().clear();
        drawCalls().clear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so root may still be null.
        // The tree goes before the hosts because DestroyWindow takes a window's child windows with
        // it.
        if (root)
            root->release();
        for (HWND h : hosts)
            DestroyWindow(h);
        pumpMessages();
        takeQuit();
    }

    // A root view `name` of the given clip size under `parent` with a window
    // object "window" and its timers; the window is not opened.
    RecordingWindow* window(zem::CObject* parent, const char* name, double width, double height,
                            Attrs rootAttrs = {}, Attrs windowAttrs = {},
                            std::vector<const char*> timers = {"render-timer"}, std::string* error = nullptr)
    {
        // Makes the view create its sector map and stand without a parent view, whatever `parent`
        // is.
        rootAttrs.push_back({"is-root-view", "true"});
        auto* view = static_cast<WindowTestView*>(makeChild(parent, "test:window-view", name, rootAttrs));
        // Set before the window object is made, so the root view already has its size when the
        // window initialises.
        view->setClip(0, 0, width, height);
        return windowUnder(view, windowAttrs, timers, error);
    }

    // Follows the steps of makeChild, but adds the timers between initAttributes and initChilds.
    // With `error` given, the first failure is handed out instead of failing the test.
    RecordingWindow* windowUnder(zem::CObject* view, Attrs windowAttrs = {},
                                 std::vector<const char*> timers = {"render-timer"}, std::string* error = nullptr)
    {
        zem::CObject* made = nullptr;
        EXPECT_EQ(takeChain(view->addChild(made, "test:recording-window", "window", false)), "");
        for (const auto& a : windowAttrs)
            EXPECT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        std::string err = takeChain(made->init());
        if (err.empty())
            err = takeChain(made->initAttributes());
        if (err.empty()) {
            // makeChild gets no error string here, so a timer that fails to initialise fails the
            // test even when the caller passed `error`.
            for (const char* timer : timers)
                makeChild(made, "core:timer", timer);
            err = takeChain(made->initChilds());
        }
        if (error)
            *error = err;
        else
            EXPECT_EQ(err, "");
        return static_cast<RecordingWindow*>(made);
    }

    // Valid only for a window whose root object is a WindowTestView, as the cast is not checked.
    static WindowTestView* rootOf(zem::CWindow* w) { return static_cast<WindowTestView*>(w->getRootObject()); }

    WindowTestView* view(zem::CObject* parent, const char* name, double x, double y, double w, double h,
                   Attrs attrs = {})
    {
        auto* v = static_cast<WindowTestView*>(makeChild(parent, "test:window-view", name, attrs));
        v->setClip(x, y, w, h);
        return v;
    }

    // A top-level window standing for the host's editor window.
    HWND host(int x, int y, int width, int height)
    {
        // STATIC is a system class and needs no registration. A WS_POPUP window has no frame, and
        // its position is in screen coordinates.
        HWND h = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                                 nullptr, nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        hosts.push_back(h);
        return h;
    }

    // The main plug-in window inside a host window at (x, y); `beforeContent`
    // runs between its set-up and the content that creates its window.
    RecordingWindow* pluginWindow(double width, double height, int x = 60, int y = 70,
                                  const std::function<void(RecordingWindow*)>& beforeContent = {})
    {
        // The host handle is on the root before the window object exists, so it can be found there
        // from the window's init onwards.
        EXPECT_EQ(takeChain(root->setPointerAttr("ParentWindow", host(x, y, 600, 500), true)), "");
        RecordingWindow* w = window(ui, "main", width, height,
                                    {{"window-alignment", "bottom"}, {"unique-name", "app-main-window"}},
                                    {{"is-main-window", "true"}, {"is-plugin-vst", "true"}});
        if (beforeContent)
            beforeContent(w);
        EXPECT_EQ(takeChain(w->callMethod("content-ready")), "");
        return w;
    }

    // Constructed with the fixture, before SetUp, and destroyed after TearDown has released the
    // tree.
    SharedRootScope sharedRoot;
    zem::CObject* root = nullptr;
    zem::CObject* ui = nullptr;
    zem::CGlobalSettings* settings = nullptr;
    zem::CWindowSharedData* shared = nullptr;
    std::vector<HWND> hosts;
};

}  // namespace zemtest
