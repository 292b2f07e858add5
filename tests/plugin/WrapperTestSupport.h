#pragma once
// Pieces of the wrapper tests: an instance closed as a host closes it, a
// parameter description built the way a definition builds one, a product
// setting changed for one scope, the instance's undo history, and an
// editor's engine-link client opened on an instance that records the
// events its client fires.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CApplication.h"
#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"

#include "ChainText.h"
#include "EventBridgeTestSupport.h"
#include "ObjectTestSupport.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plugintest {

struct CloseEffect {
    void operator()(CAudioWrapperVST* effect) const
    {
        if (effect)
            effect->getAeffect()->dispatcher(effect->getAeffect(), zem::vst::kEffectClose, 0, 0, nullptr, 0.0f);
    }
};
using OpenEffect = std::unique_ptr<CAudioWrapperVST, CloseEffect>;

// A new instance for `host`, the host's answers reset first.
inline OpenEffect openEffect(zem::vst::HostCallback host = &testHost)
{
    hostAnswers() = HostAnswers();
    zem::vst::AEffect* record = CAudioWrapperVST::createEffect(host);
    return OpenEffect(record ? static_cast<CAudioWrapperVST*>(zem::CVstEffect::fromAeffect(record)) : nullptr);
}

// Fills a one-value description as a definition does: data type, first
// converter (a name under "audio.paramcvt."), range and default texts
// (none when null).
inline void fillInfo(zem::CAudioParamInfo& info, int32_t dtype, const char* converter, const char* minText,
                     const char* maxText, const char* defaults)
{
    info.layout = zem::CAudioParamLayout{1, dtype, 0};
    info.converterNames.appendText(converter);
    ASSERT_EQ(zemtest::takeChain(info.parseConverterNames()), "");
    ASSERT_EQ(zemtest::takeChain(info.convertMinMaxValues(minText, maxText)), "");
    if (defaults) {
        ASSERT_EQ(zemtest::takeChain(info.parseDefValues(defaults)), "");
    }
}

// Gives the parameter such a description.
inline void describe(zem::CAudioParam* param, int32_t dtype, const char* converter, const char* minText,
                     const char* maxText, const char* defaults)
{
    zem::CAudioParamInfo info;
    info.name = param->getName();
    fillInfo(info, dtype, converter, minText, maxText, defaults);
    param->setInfo(info, nullptr, zem::CAudioParamChangeOptions());
}

// Sets element 0 of group 0 to one double, as any non-host caller does.
inline void setFirstValue(zem::CAudioParam* param, double value)
{
    zem::CAudioParamChange change;
    change.count = 1;
    change.setLayout(param->info.layout);
    change.values = &value;
    param->applyChange(change, nullptr, zem::CAudioParamChangeOptions());
}

// Element `element` of group 0, read under the parameter's lock.
inline double valueOf(zem::CAudioParam* param, int32_t element = 0)
{
    zem::CLock guard(param->getLock());
    return param->controlStorage.getElementValue(0, element);
}

// The texts of group 0, read under the parameter's lock.
inline std::vector<std::string> textsOf(zem::CAudioParam* param)
{
    zem::CLock guard(param->getLock());
    std::vector<std::string> texts;
    const int32_t n = param->controlStorage.getGroupCount() > 0 ? param->controlStorage.getElementCount(0) : 0;
    for (int32_t i = 0; i < n; ++i)
        texts.push_back(zemtest::str(param->getStringValue(0, i)));
    return texts;
}

// The product's editor tree (Product/UserInterface.xml, embedded here as
// "ProductUserInterface.xml") built as the editor builds it, on the calling
// thread, which becomes its user-interface thread: an application root, the
// instance's root published, its main window inside `parent`.
class ProductEditorTree {
public:
    ProductEditorTree(CAudioWrapperVST* effect, void* parent) : instanceRoot(effect->root)
    {
        zem::CObject* made = nullptr;
        error = zemtest::takeChain(zem::CApplication::initRootObject(made, zem::CString()));
        if (!error.empty())
            return;
        root = made;
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("PluginRootPtrVar", &instanceRoot, true)), "");
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("ParentWindow", parent, true)), "");
        error = zemtest::takeChain(root->loadFromResource("ProductUserInterface.xml", true));
    }
    ~ProductEditorTree()
    {
        if (root)
            root->release();
    }
    ProductEditorTree(const ProductEditorTree&) = delete;
    ProductEditorTree& operator=(const ProductEditorTree&) = delete;

    zem::CObject* instanceRoot;
    zem::CObject* root = nullptr;
    std::string error;
};

// The instance's undo history (its engine-side interface).
inline zem::CAudioParamUndo* undoOf(CAudioWrapperVST* effect)
{
    return dynamic_cast<zem::CAudioParamUndo*>(effect->plugin->findObject("plugin.interface-base"));
}

// The step labels after "Undo history start", oldest first, and the position.
inline std::vector<std::string> undoLabels(zem::CAudioParamUndo* undo, int32_t& position)
{
    zem::CStringArray labels;
    undo->writeHistory(labels, position);
    std::vector<std::string> steps;
    for (int i = 1; i < labels.getCount(); ++i)
        steps.push_back(zemtest::str(labels.get(i)));
    return steps;
}

// Records the events it hears and runs the hook, if any, on each.
class ClientEventLog : public zem::CObject {
public:
    zem::CErrorList* onEvent(zem::CEventParams* params)
    {
        events.push_back(zemtest::str(params->getString("event-name")));
        if (hook)
            hook(events.back());
        return nullptr;
    }
    static void initClassInfo(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addMethodHandler("on-event", zem::methodHandler<ClientEventLog, &ClientEventLog::onEvent>);
    }
    std::vector<std::string> events;
    std::function<void(const std::string&)> hook;
};

// An editor tree on one instance, as the editor builds it: its root points
// at the instance's root ("PluginRootPtrVar"); the client connector and the
// client live under an object owned by this thread, so every message is
// handled inside the call that sends it. `log` hears the client's events.
class EditorLink {
public:
    explicit EditorLink(CAudioWrapperVST* effect) : instanceRoot(effect->root)
    {
        zemtest::registerTestClass("test:bridge-object", zem::objectFactory<zemtest::BridgeObject>,
                                   zem::CObject::initClassInfo);
        zemtest::registerTestClass("test:client-event-log", zem::objectFactory<ClientEventLog>,
                                   ClientEventLog::initClassInfo);
        root = zemtest::newRoot();
        root->setNotifyServer(new zem::CNotifyServer());
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("PluginRootPtrVar", &instanceRoot, true)), "");
        auto* ui = static_cast<zemtest::BridgeObject*>(zemtest::addInitialised(root, "test:bridge-object", "ui"));
        ui->setBridge(&bridge);
        add(ui, "audio:interface-client-connector-vst", "interface-client-connector",
            {{"base-connector", "plugin.interface-base-connector"}});
        client = static_cast<zem::CAudioInterfaceClient*>(add(
            ui, "audio:interface-client", "interface-client",
            {{"client-connector", "^interface-client-connector"}, {"group-names-param", ""}}));
        log = static_cast<ClientEventLog*>(zemtest::addInitialised(ui, "test:client-event-log", "events"));
        for (const char* e : {"undo-history-changed", "update-io-channel-counts", "update-sample-rate", "clear"})
            log->listenObject(client->getFullName(), e, "on-event");
    }
    ~EditorLink() { root->release(); }
    EditorLink(const EditorLink&) = delete;
    EditorLink& operator=(const EditorLink&) = delete;

    // How often the client fired `event` since the log was last cleared.
    int count(const std::string& event) const
    {
        int n = 0;
        for (const std::string& e : log->events)
            n += e == event;
        return n;
    }

    zem::CAudioInterfaceClient* client = nullptr;
    ClientEventLog* log = nullptr;

private:
    static zem::CObject* add(zem::CObject* parent, const char* tag, const char* name,
                             std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        zem::CObject* child = nullptr;
        EXPECT_EQ(zemtest::takeChain(parent->addChild(child, tag, name, false)), "");
        if (!child)
            return nullptr;
        for (const auto& a : attributes)
            EXPECT_EQ(zemtest::takeChain(child->setAttribute(a.first, a.second, false)), "");
        EXPECT_EQ(zemtest::takeChain(child->init()), "");
        EXPECT_EQ(zemtest::takeChain(child->initAttributes()), "");
        EXPECT_EQ(zemtest::takeChain(child->initChilds()), "");
        return child;
    }

    zem::CObject* instanceRoot;
    zem::CObject* root = nullptr;
    zemtest::RecordingBridge bridge;
};

}  // namespace plugintest
