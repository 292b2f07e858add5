#pragma once
// A view tree for the state, command and popup tests: a shared root with the
// shared window data, a holder with an event server and bridge, a root view
// whose "window" names a recording stand-in window, and helpers that add
// views with "ui:view-state", "ui:view-command" and "ui:view-color-slot"
// children as the definitions do.

#include "UI/Classes/UIClassRows.h"
#include "UI/View/CView.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"

#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Resources/CPaletteObject.h"

#include "EventBridgeTestSupport.h"
#include "LineRecorder.h"
#include "ObjectTestSupport.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zemtest {

using StateAttrs = std::vector<std::pair<std::string, std::string>>;

// Records the methods it is called with, as "name k=v k=v" (parameters in
// name order, "sender" and "event-name" left out); "fail" fails. It stands
// in for windows and for the targets of commands.
class MethodRecorder : public zem::CObject {
public:
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addMethodHandler("ping", &recordCall<0>);
        info->addMethodHandler("close-window", &recordCall<1>);
        info->addMethodHandler("popup-close", &recordCall<2>);
        info->addMethodHandler("popup-changed", &recordCall<3>);
        info->addMethodHandler("popup-result", &recordCall<4>);
        info->addMethodHandler("fail", &recordCall<5>);
    }
    std::vector<std::string> calls;

private:
    template <int I>
    static zem::CErrorList* recordCall(zem::CObject* object, zem::CEventParams* params)
    {
        static const char* const names[] = {"ping", "close-window", "popup-close", "popup-changed",
                                            "popup-result", "fail"};
        std::string line = names[I];
        if (params)
            for (auto& entry : *params) {
                const std::string key = str(entry.key());
                if (key == "sender" || key == "event-name")
                    continue;
                zem::CString text;
                entry.value().getString(text, zem::CString("?"));
                line += " " + key + "=" + str(text);
            }
        static_cast<MethodRecorder*>(object)->calls.push_back(line);
        if (I == 5)
            return ZEM_ERROR(nullptr, object->getFullName(), "@zemstr_Test_fail refused");
        return nullptr;
    }
};

// Every action attribute of a command as the "ui:view-command" template
// gives it, with these overrides.
inline StateAttrs commandAttrs(const StateAttrs& overrides)
{
    std::map<std::string, std::string> all = {
        {"condition-state-set", ""}, {"condition-state-unset", ""}, {"on-event", ""},
        {"reset-shared-attr", ""},   {"run-event", ""},             {"run-event-forward-params", ""},
        {"run-event-params", ""},    {"run-event-target", "."},     {"set-state", ""},
        {"state-target", "."},       {"toggle-attr", ""},           {"toggle-attr-target", "."},
        {"toggle-state", ""},        {"unset-state", ""},
    };
    for (const auto& o : overrides)
        all[o.first] = o.second;
    return StateAttrs(all.begin(), all.end());
}

// A palette object that holds the palette the test gives it.
class GivenPaletteObject : public zem::CPaletteObject {
public:
    void give(zem::CPalette* palette)
    {
        delete set;
        set = palette;
    }
};

class ViewStatesTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        zemtest::registerRowsOf(zem::uiClassRows(),
                                {"ui:view", "ui:view-state", "ui:view-command", "ui:view-color-slot",
                                 "ui:window-shared-data"});
        registerTestClass("test:bridge-holder", zem::objectFactory<BridgeObject>, zem::CObject::initClassInfo);
        registerTestClass("test:method-recorder", zem::objectFactory<MethodRecorder>,
                          MethodRecorder::registerScheme);
        registerTestClass("test:given-palette", zem::objectFactory<GivenPaletteObject>,
                          zem::CPaletteObject::initClassInfo);
        zem::CObject* ui = addInitialised(shared.root, "core:object", "ui");
        addInitialised(ui, "ui:window-shared-data", "window-shared-data");
        zem::CObject* pal = addInitialised(shared.root, "core:object", "pal");
        auto* plain = static_cast<GivenPaletteObject*>(addInitialised(pal, "test:given-palette", "Plain"));
        auto* palette = new zem::CPalette();
        loadFlatPalette(*palette, {{"Default", 10}, {"Panel", 100}});
        plain->give(palette);
        zem::CObject* made = nullptr;
        ASSERT_EQ(takeChain(shared.root->addChild(made, "test:bridge-holder", "holder", false)), "");
        holder = static_cast<BridgeObject*>(made);
        holder->setBridge(&bridge);
        server.reset(new zem::CNotifyServer());
        holder->setNotifyServer(server.get());
        ASSERT_EQ(takeChain(holder->init()), "");
        ASSERT_EQ(takeChain(holder->initAttributes()), "");
        ASSERT_EQ(takeChain(holder->initChilds()), "");
        savedTime = zem::interfaceTime;
        zem::interfaceTime = 100.0;
    }
    void TearDown() override
    {
        zem::interfaceTime = savedTime;
        if (holder)
            holder->release();
        holder = nullptr;
    }

    // Adds and initialises an object as the loader does; `finish` false
    // leaves initChilds to the caller (children come first).
    std::string make(zem::CObject*& made, zem::CObject* parent, const char* tag, const std::string& name,
                     const StateAttrs& attrs, bool finish = true)
    {
        made = nullptr;
        std::string err = takeChain(parent->addChild(made, tag, name.c_str(), false));
        for (const auto& a : attrs)
            err += takeChain(made->setAttribute(a.first.c_str(), a.second.c_str(), false));
        if (!err.empty())
            return err;
        err = takeChain(made->init());
        if (err.empty())
            err = takeChain(made->initAttributes());
        if (err.empty() && finish)
            err = takeChain(made->initChilds());
        return err;
    }

    // A root view 200 x 100 with a recording window, its children to come.
    void openRoot(const StateAttrs& extra = {})
    {
        StateAttrs all = {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}, {"palette", "Plain"}};
        all.insert(all.end(), extra.begin(), extra.end());
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, holder, "ui:view", "main", all, false), "");
        root = static_cast<zem::CView*>(made);
        ASSERT_EQ(make(made, root, "test:method-recorder", "window", {}), "");
        window = static_cast<MethodRecorder*>(made);
        ASSERT_EQ(takeChain(root->setAttribute("window", window->getFullName(), true)), "");
    }
    std::string finishRoot() { return takeChain(root->initChilds()); }

    struct Child {
        const char* tag;
        StateAttrs attrs;
    };
    // A view under `parent` with the given definition children, initialised
    // in the loader's order (the view's initChilds after its children).
    zem::CView* viewWith(zem::CObject* parent, const std::string& name, const StateAttrs& attrs,
                         const std::vector<Child>& children, std::string* error = nullptr)
    {
        zem::CObject* made = nullptr;
        std::string err = make(made, parent, "ui:view", name, attrs, false);
        int n = 0;
        for (const Child& c : children) {
            zem::CObject* child = nullptr;
            if (err.empty())
                err = make(child, made, c.tag, std::string(c.tag + 3) + std::to_string(n++), c.attrs);
        }
        if (err.empty())
            err = takeChain(made->initChilds());
        if (error)
            *error = err;
        else
            EXPECT_EQ(err, "") << name;
        return static_cast<zem::CView*>(made);
    }
    static Child state(const std::string& name, StateAttrs attrs)
    {
        attrs.insert(attrs.begin(), {"state-name", name});
        return {"ui:view-state", attrs};
    }
    static Child command(const StateAttrs& overrides) { return {"ui:view-command", commandAttrs(overrides)}; }

    // The window's "render" event seen at interface time t.
    void renderAt(double t)
    {
        zem::interfaceTime = t;
        EXPECT_EQ(takeChain(window->sendEvent("render", false)), "");
    }
    static std::string attr(zem::CObject* o, const char* name) { return str(o->getStringAttr(name)); }

    SharedRootScope shared;
    RecordingBridge bridge;
    std::unique_ptr<zem::CNotifyServer> server;
    BridgeObject* holder = nullptr;
    zem::CView* root = nullptr;
    MethodRecorder* window = nullptr;
    double savedTime = 0.0;
    LogCapture log;
};

}  // namespace zemtest
