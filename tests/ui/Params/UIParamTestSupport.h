/*
 * Canned parameter data goes in through the fake bridge's public fields, and what the code under
 * test asks or reports comes back as short strings or counts to compare. Tree's constructor
 * registers the classes, builds the objects and leaves root as the place where add() makes further
 * ones by tag. A test sets a bridge's fields first and then calls change(), since altering a field
 * by itself tells no listener. The helpers check each error chain with EXPECT, so a failed step is
 * reported but the test runs on.
 */
#pragma once
// A parameter bridge that records what the UI parameters ask of it, a plain
// host that records its reports, and a tree with its own notify server.

#include "ChainText.h"
#include "EventBridgeTestSupport.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/CResource.h"
#include "ObjectTestSupport.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uiparamtest {

// Conversions return their argument unchanged, yet the two readers differ: by default element 3
// reads 0.3 normalized and 3.0 plain. Setters only log the call and store nothing, so a later read
// still gives the canned value.
class FakeBridge : public zem::CParamBridge {
public:
    double fromNormalized(double normalized, int) override { return normalized; }
    zem::CString& formatNormalized(zem::CString& out, double, int, int) override
    {
        out = text.c_str();
        return out;
    }
    double toNormalized(double value, int) override { return value; }
    zem::CString& formatValue(zem::CString& out, double, int, int) override
    {
        out = text.c_str();
        return out;
    }
    void copyGroup(int, int, int) override {}
    void endChange() override { calls.push_back("end"); }
    // Only out[0] is written, whatever the group, so any further slots of the caller's array keep
    // their old content.
    void getNormalizedValues(int, int element, double* out) override { out[0] = element * 0.1; }
    // Both default getters go through note(), so highestIndex shows how far the caller went.
    double getDefaultNormalizedValue(int, int index) override { return note(index); }
    double getDefaultValue(int, int index) override { return note(index); }
    int getTextMode() override { return 0; }
    zem::CString& formatDefaultValue(zem::CString& out, int, int, int) override
    {
        out = "default";
        return out;
    }
    int getElementCount(int) override { return elements; }
    int getParamCount() override { return paramCount; }
    bool isChanged() override { return false; }
    double getMaxValue(int) override { return 1.0; }
    double getMinValue(int) override { return 0.0; }
    zem::CAudioParamInfo* getInfo() override { return nullptr; }
    void getValues(int, int element, double* out) override
    {
        // Elements past the end of values fall back to the scale: with values {5} and valueScale
        // 1, element 0 reads 5 and element 2 reads 2. The element must not be negative, as only
        // the upper end is checked.
        out[0] = element < int(values.size()) ? values[size_t(element)] : element * valueScale;
    }
    void getValueText(int, int element, int, zem::CString& out, int) override
    {
        // With texts {"x"}, element 0 gives "x" and element 1 gives "v1"; an empty text that was
        // given stays empty. The temporary string lives until the assignment is done, so its
        // c_str() is valid for it.
        out = element < int(texts.size()) ? texts[size_t(element)].c_str() : ("v" + std::to_string(element)).c_str();
    }
    const zem::CByteBuffer& getRawData(int, int, int) override { return raw; }
    bool isReady() override { return ready; }
    bool isDiscrete() override { return false; }
    bool isSingleGroup() override { return false; }
    void resetToDefault(int group, int element, int undoId, bool createUndo, bool) override
    {
        // The flag prints as 1 or 0, so resetting element 3 of group 0 with undo id 7 and an undo
        // step logs "reset 0 3 7 1". The last argument is not logged.
        calls.push_back("reset " + std::to_string(group) + " " + std::to_string(element) + " " +
                        std::to_string(undoId) + " " + std::to_string(createUndo));
    }
    void setNormalizedValue(int group, int element, zem::CUIParamValues) override
    {
        calls.push_back("setNormalized " + std::to_string(group) + " " + std::to_string(element));
    }
    void setNormalizedValues(int group, int first, int count, const double*, bool) override
    {
        // Only the range is logged; the array is never read.
        calls.push_back("setNormalizedValues " + std::to_string(group) + " " + std::to_string(first) + " " +
                        std::to_string(count));
    }
    void setValue(int group, int element, zem::CUIParamValues) override
    {
        calls.push_back("setValue " + std::to_string(group) + " " + std::to_string(element));
    }
    void setValueText(int, int, int, const zem::CString&) override { calls.push_back("setValueText"); }
    void setRawData(int, int, int, const zem::CByteBuffer&) override { calls.push_back("setRawData"); }
    void setUndoStep(int) override {}
    void beginChange(int group, int merge, int mergeId) override
    {
        calls.push_back("begin " + std::to_string(group) + " " + std::to_string(merge) + " " +
                        std::to_string(mergeId));
    }

    // Raises "param-change" as the audio bridge does.
    void change(int group, int offset, int count, bool replacing = false)
    {
        zem::CEventParams params;
        params.param("group").setInt(group);
        params.param("element-offset").setInt(offset);
        params.param("element-count").setInt(count);
        // Event parameters carry the flag as an integer, 1 or 0.
        params.param("is-replacing").setInt(replacing ? 1 : 0);
        EXPECT_EQ(zemtest::takeChain(sendEventWithParams("param-change", params, false)), "");
    }

    // Keeps the largest index asked for; highestIndex stays at -1 until a default is requested.
    // The default is 0.25 for every index.
    double note(int index)
    {
        if (index > highestIndex)
            highestIndex = index;
        return 0.25;
    }

    bool ready = true;
    double valueScale = 1.0;  // element e reads e * valueScale
    // Independent of the sizes of values and texts: a test that fills those sets this too if the
    // count matters.
    int elements = 8;
    int paramCount = 1;
    int highestIndex = -1;
    // The result of both format calls, whatever value they are given.
    std::string text = "1";
    zem::CByteBuffer raw;
    std::vector<std::string> calls;
    // Per-element values and texts, where given.
    std::vector<double> values;
    std::vector<std::string> texts;
};

// Reports are kept in the order they arrive, without the parameter they concern, so a host of
// several parameters gets one mixed list.
class RecordingHost : public zem::CObject, public zem::CUIParamUpdateHandler {
public:
    void uiParamAdded(zem::CUIParam*) override { reports.push_back("added"); }
    void uiParamActivated(zem::CUIParam*) override { reports.push_back("activated"); }
    void uiParamDeactivated(zem::CUIParam*) override { reports.push_back("deactivated"); }
    zem::CErrorList* updateUIParam(zem::CUIParam*, int first, int count) override
    {
        reports.push_back("update " + std::to_string(first) + " " + std::to_string(count));
        return nullptr;
    }
    std::vector<std::string> reports;
};

// Counts the events delivered to its method "on-event".
class EventCounter : public zem::CObject {
public:
    static void initClassInfo(zem::CClassInfo* info)
    {
        // The base class fills the info first, then the handler is added to it.
        zem::CObject::initClassInfo(info);
        info->addMethodHandler("on-event", zem::methodHandler<EventCounter, &EventCounter::onEvent>);
    }
    zem::CErrorList* onEvent(zem::CEventParams*)
    {
        ++count;
        return nullptr;
    }
    int count = 0;
};

// Runs again for each Tree, before any object is made by tag.
inline void registerClasses()
{
    zem::initDefaultClassInfo();
    zemtest::registerTestClass("test:fake-bridge", zem::objectFactory<FakeBridge>, zem::CObject::initClassInfo);
    zemtest::registerTestClass("test:host", zem::objectFactory<RecordingHost>, zem::CObject::initClassInfo);
    // This class passes its own initClassInfo, unlike the two above, because "on-event" has to be
    // found by name.
    zemtest::registerTestClass("test:event-counter", zem::objectFactory<EventCounter>, EventCounter::initClassInfo);
    zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ui-param", "ui:value-list-manual"});
}

// A child with attributes set before its init, as the loader makes it.
inline zem::CObject* add(zem::CObject* parent, const char* tag, const char* name,
                         std::initializer_list<std::pair<const char*, const char*>> attributes, bool initChilds = true)
{
    zem::CObject* child = nullptr;
    EXPECT_EQ(zemtest::takeChain(parent->addChild(child, tag, name, false)), "");
    // A failed creation has already been reported above; the caller gets null.
    if (!child)
        return nullptr;
    for (const auto& a : attributes)
        EXPECT_EQ(zemtest::takeChain(child->setAttribute(a.first, a.second, false)), "");
    // The order is fixed: attributes, init, initAttributes, then the children. With initChilds
    // false the caller can still add children and must run that last step itself.
    EXPECT_EQ(zemtest::takeChain(child->init()), "");
    EXPECT_EQ(zemtest::takeChain(child->initAttributes()), "");
    if (initChilds) {
        EXPECT_EQ(zemtest::takeChain(child->initChilds()), "");
    }
    return child;
}

// A root with its own notify server under a shared root, and under it an
// object lending an event bridge of this thread.
struct Tree {
    // definition: a compiled tree loaded into the root first (its
    // templates serve the objects below).
    explicit Tree(const char* definition = nullptr)
    {
        registerClasses();
        zemtest::registerTestClass("test:bridge-object", zem::objectFactory<zemtest::BridgeObject>,
                                   zem::CObject::initClassInfo);
        top = zemtest::newRoot();
        // Set before anything is loaded or added below top.
        top->setNotifyServer(new zem::CNotifyServer());
        if (definition) {
            // The resource map has to exist before a definition can be looked up in it by name.
            zem::initResourceMap();
            EXPECT_EQ(zemtest::takeChain(top->loadFromResource(definition, true)), "");
        }
        auto* ui = static_cast<zemtest::BridgeObject*>(zemtest::addInitialised(top, "test:bridge-object", "ui"));
        // The object gets the address of a member of this Tree, so the bridge must outlive it.
        ui->setBridge(&bridge);
        root = ui;
    }
    // The body runs before the members are destroyed, so top is released while the bridge and the
    // shared root still exist. Members go in reverse order, which leaves shared, declared first,
    // until last.
    ~Tree() { top->release(); }
    zemtest::SharedRootScope shared;
    zemtest::RecordingBridge bridge;
    zem::CObject* top = nullptr;
    // Where the tests' objects go ("ui"): events reach them at once.
    zem::CObject* root = nullptr;
};

}  // namespace uiparamtest
