/*
 * Runs real knobs against a parameter bridge held in memory, so a test can move a simulated
 * pointer and then compare stored numbers and recorded calls. SetUp prepares the classes, the
 * shared resources and a holder with two bridges; a test then calls openRoot, adds knobs with
 * knob, and calls finish on the root. Requests from the UI parameters land in StoringBridge, which
 * stores the numbers, appends a line to its call list and sends "param-change" so that listeners
 * read the new state. freshHolder replaces the holder and both bridges in the middle of a test, so
 * pointers to earlier views, knobs and bridges must not be used after it.
 */
#pragma once
// A knob tree as the editor's definition builds one, headless: the shared
// root holds "ui" with the global settings, the shared window data, a colour
// swatch and a parameter bridge that stores its values and records what the
// UI parameters ask of it; knobs ("ui:knob" with the children "ui-param" and
// "ui-param-controller") go under a root view of a holder with its own
// notify server. The pointer is moved through the shared window data's
// drag position, as the window's mouse handling moves it.

#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"

#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CNotifyServer.h"
#include "Core/CResource.h"
#include "Core/CTimer.h"
#include "UI/CWindowClasses.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/GfxClassRows.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowSharedData.h"

#include "EventBridgeTestSupport.h"
#include "HandedSetObject.h"
#include "ObjectTestSupport.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace knobtest {

// Stores the normalized values of its elements. Discrete: plain values
// 0..plainMax, normalized = plain / plainMax.
class StoringBridge : public zem::CParamBridge {
public:
    // Nothing is rounded here: with discrete set and plainMax 9, a normalized 0.5 becomes 4.5.
    // When discrete is false, plain and normalized values are the same number.
    double fromNormalized(double normalized, int) override { return discrete ? normalized * plainMax : normalized; }
    zem::CString& formatNormalized(zem::CString& out, double, int, int) override { return out; }
    double toNormalized(double value, int) override { return discrete ? value / plainMax : value; }
    zem::CString& formatValue(zem::CString& out, double, int, int) override { return out; }
    void copyGroup(int, int, int) override {}
    void endChange() override { calls.push_back("end"); }
    void getNormalizedValues(int, int element, double* out) override
    {
        // Writes kUIParamMaxValues numbers whatever paramCount says, so out must have room for
        // that many. The same holds for getValues.
        for (int i = 0; i < zem::kUIParamMaxValues; ++i)
            out[i] = at(element)[size_t(i)];
    }
    double getDefaultNormalizedValue(int, int) override { return defaultValue; }
    // Converts the default the same way as stored values, so a discrete bridge with the initial
    // settings reports 4.5 for a normalized default of 0.5.
    double getDefaultValue(int, int) override { return fromNormalized(defaultValue, 0); }
    int getTextMode() override { return 0; }
    zem::CString& formatDefaultValue(zem::CString& out, int, int, int) override { return out; }
    int getElementCount(int) override { return elements; }
    int getParamCount() override { return paramCount; }
    bool isChanged() override { return false; }
    double getMaxValue(int) override { return discrete ? plainMax : 1.0; }
    double getMinValue(int) override { return 0.0; }
    zem::CAudioParamInfo* getInfo() override { return nullptr; }
    void getValues(int, int element, double* out) override
    {
        // The store holds normalized numbers only; plain values are worked out at each read, so
        // changing discrete or plainMax in a test changes what is read without touching the store.
        for (int i = 0; i < zem::kUIParamMaxValues; ++i)
            out[i] = fromNormalized(at(element)[size_t(i)], i);
    }
    void getValueText(int, int element, int, zem::CString& out, int) override
    {
        // The question mark keeps this query apart from the "text" line that setValueText records.
        // The text itself is the first normalized value with four decimals, even in discrete mode.
        calls.push_back("text? " + std::to_string(element));
        out = fmt(at(element)[0]).c_str();
    }
    const zem::CByteBuffer& getRawData(int, int, int) override { return raw; }
    bool isReady() override { return ready; }
    bool isDiscrete() override { return discrete; }
    bool isSingleGroup() override { return true; }
    void resetToDefault(int, int element, int, bool createUndo, bool useFirst) override
    {
        // With both flags set, element 2 is recorded as "reset 2 undo first"; a flag that is false
        // leaves its word out.
        calls.push_back("reset " + std::to_string(element) + (createUndo ? " undo" : "") + (useFirst ? " first" : ""));
        // Fills all four slots of the element, not just the first paramCount.
        at(element).fill(defaultValue);
        change(element);
    }
    void setNormalizedValue(int, int element, zem::CUIParamValues v) override
    {
        // The line shows only the first paramCount values, while the loop below stores them all.
        // With paramCount 1, setting element 0 to 0.25 is recorded as "set 0 0.2500".
        std::string line = "set " + std::to_string(element);
        for (int i = 0; i < paramCount; ++i)
            line += " " + fmt(v.values[i]);
        calls.push_back(line);
        for (int i = 0; i < zem::kUIParamMaxValues; ++i)
            at(element)[size_t(i)] = v.values[i];
        // Sent after the store, so a listener that reads back during the event gets the new
        // numbers.
        change(element);
    }
    // Only the call is recorded: the store stays as it was and no event goes out.
    void setNormalizedValues(int, int, int, const double*, bool) override { calls.push_back("setValues"); }
    void setValue(int, int element, zem::CUIParamValues v) override
    {
        // v is a copy, so it can be converted in place. Plain values therefore show up in the call
        // list as normalized "set" lines: in discrete mode with plainMax 9, a plain 4.5 is
        // recorded as 0.5000.
        for (int i = 0; i < zem::kUIParamMaxValues; ++i)
            v.values[i] = toNormalized(v.values[i], i);
        setNormalizedValue(0, element, v);
    }
    void setValueText(int, int element, int, const zem::CString& text) override
    {
        // Records the text without parsing it, so the stored values do not change.
        calls.push_back("text " + std::to_string(element) + " " + zemtest::str(text));
    }
    void setRawData(int, int, int, const zem::CByteBuffer&) override {}
    void setUndoStep(int) override {}
    void beginChange(int, int merge, int mergeId) override
    {
        // Together with "end" this brackets the "set" lines of one gesture in the call list, so a
        // test can check their order as well as their content.
        calls.push_back("begin " + std::to_string(merge) + " " + std::to_string(mergeId));
    }
    int getMaxElementCount() override { return maxElements; }

    // Gives the row of an element and creates it when needed, for reads too: asking for element 3
    // of an empty store adds rows 0 to 3, all zeros. The counts in elements and maxElements do not
    // limit it. Growing the vector can move the rows, so a reference must not be kept across a
    // call with a higher element.
    std::array<double, 4>& at(int element)
    {
        // Negative element numbers share row 0.
        if (element < 0)
            element = 0;
        if (size_t(element) >= values.size())
            values.resize(size_t(element) + 1, {0.0, 0.0, 0.0, 0.0});
        return values[size_t(element)];
    }
    // Changes the store silently, with no call line and no event. Call change afterwards if the UI
    // is meant to notice.
    void set(int element, double v, int index = 0) { at(element)[size_t(index)] = v; }
    double get(int element, int index = 0) { return at(element)[size_t(index)]; }

    // The engine's answer: "param-change" for one element.
    void change(int element)
    {
        // Describes exactly one element of group 0: the offset is the element and the count is 1.
        zem::CEventParams params;
        params.param("group").setInt(0);
        params.param("element-offset").setInt(element);
        params.param("element-count").setInt(1);
        params.param("is-replacing").setInt(0);
        // The methods that lead here return void, so an error from a listener goes to the log
        // instead of to the caller.
        zem::logError(sendEventWithParams("param-change", params, false));
    }

    static std::string fmt(double v)
    {
        // printf spells NaN differently between platforms, so a fixed word keeps the expected
        // lines the same everywhere.
        if (std::isnan(v))
            return "nan";
        char text[32];
        // Four decimals hide small rounding differences: one third is written as 0.3333.
        std::snprintf(text, sizeof text, "%.4f", v);
        return text;
    }

    bool ready = true;
    bool discrete = false;
    // Used only when discrete is true; 9 gives the ten plain values 0 to 9.
    double plainMax = 9.0;
    double defaultValue = 0.5;
    // Only what getElementCount reports; the store grows on its own through at.
    int elements = 4;
    int maxElements = 16;
    // Also sets how many values a "set" line shows, so it must not exceed kUIParamMaxValues.
    int paramCount = 1;
    std::vector<std::array<double, 4>> values;
    // Grows for as long as the bridge lives. A test that wants only the calls of one step clears
    // it before that step.
    std::vector<std::string> calls;
    zem::CByteBuffer raw;
};

using PaletteObject = zemtest::HandedPaletteObject;
using ImageSetObject = zemtest::HandedImageSetObject;

// Called at the start of each KnobTree SetUp, because the fixture and its helpers create their
// objects by these tags.
inline void registerClasses()
{
    using zemtest::registerTestClass;
    zemtest::registerRowsOf(zem::uiClassRows(),
                            {"ui:view", "ui:knob", "ui:ui-param-controller", "ui:ui-param", "ui:window-shared-data"});
    zemtest::registerRowsOf(zem::gfxClassRows(), {"ui:color-swatch"});
    zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings", "core:timer"});
    registerTestClass("test:storing-bridge", zem::objectFactory<StoringBridge>, zem::CObject::initClassInfo);
    registerTestClass("knobtest:palette", zem::objectFactory<PaletteObject>, zem::CPaletteObject::initClassInfo);
    registerTestClass("knobtest:image-set", zem::objectFactory<ImageSetObject>, zem::CImageSetObject::initClassInfo);
    registerTestClass("test:bridge-holder", zem::objectFactory<zemtest::BridgeObject>, zem::CObject::initClassInfo);
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The product's knob attributes (70 x 74, the dial's circles and zone).
inline Attrs productKnob(const Attrs& extra = {})
{
    // Several values refer to things SetUp builds: "ui.swatch" with index 1 is the swatch's
    // "entry1", "/knobs" is the image set at the shared root, and "Knob" is an entry of the
    // palette "Blue". Renaming one side means renaming the other.
    Attrs all = {{"placement", "left"},        {"width", "70"},           {"height", "74"},
                 {"center-x", "0.5"},          {"center-y", "0.45"},      {"inner-radius", "0.27"},
                 {"outer-radius", "0.44"},     {"zone-start", "0.89"},    {"zone-end", "0.60"},
                 {"color-swatch", "ui.swatch"}, {"color-index", "1"},      {"is-link-inversed", "false"},
                 {"image-set", "/knobs"},      {"image-set-range", ""},   {"color", "Knob"},
                 {"is-click-through", "false"}};
    all = zemtest::withOverrides(all, extra);
    return all;
}

// Fixture for knob tests. The shared resources are built once per test, while the holder with its
// bridges can be replaced through freshHolder.
class KnobTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerClasses();
        // The timer class is shared by all tests in the process, so init runs only if an earlier
        // test has not registered it already.
        if (!zem::CTimerClass::get().isRegistered()) {
            ASSERT_EQ(zemtest::takeChain(zem::CTimerClass::get().init("TidewellTestRun")), "");
        }
        zem::initResourceMap();
        ASSERT_EQ(zemtest::takeChain(shared.root->loadFromResource("KnobTree.xml", true)), "");
        zem::CObject* ui = zemtest::addInitialised(shared.root, "core:object", "ui");
        hidShared = dynamic_cast<zem::CWindowSharedData*>(
            zemtest::addInitialised(ui, "ui:window-shared-data", "window-shared-data"));
        // Precisions and modes are spelled out so that the results of drags and wheel turns do not
        // depend on default settings.
        settings = dynamic_cast<zem::CGlobalSettings*>(
            make(ui, "core:global-settings", "global-settings",
                 {{"drag-precision", "0.8"}, {"mouse-wheel-precision", "0.5"}, {"shift-key-precision", "0.5"},
                  {"radial-knob-mode", "false"}, {"show-knob-labels", "true"}, {"tablet-mode", "false"}}));
        // Left unfinished on purpose: initChilds runs only after "entry1" exists, so the swatch
        // finds its entry when it initialises its children.
        zem::CObject* swatch = make(ui, "ui:color-swatch", "swatch", {}, false);
        make(swatch, "core:object", "entry1", {{"is-color", "true"}, {"index", "1"}, {"color", "Custom2"}});
        EXPECT_EQ(zemtest::takeChain(swatch->initChilds()), "");
        zem::CObject* pal = zemtest::addInitialised(shared.root, "core:object", "pal");
        auto* blue = dynamic_cast<PaletteObject*>(zemtest::addInitialised(pal, "knobtest:palette", "Blue"));
        auto* palette = new zem::CPalette();
        zemtest::loadFlatPalette(*palette, {{"Default", 10}, {"Knob", 60}, {"Indicator", 200}, {"Custom2", 90}});
        blue->give(palette);
        images = dynamic_cast<ImageSetObject*>(zemtest::addInitialised(shared.root, "knobtest:image-set", "knobs"));
        auto* set = new zem::CImageSet();
        // The value i % 3 makes neighbouring images differ, so a step of one image is visible:
        // images 9, 10 and 11 get 0, 1 and 2.
        for (int i = 0; i < 85; ++i)
            zemtest::addImage(*set, {zemtest::solidLayer(4, 4, i % 3)});
        // The end of a range is an index, not a count: 84 is the last of the 85 images. "Ten"
        // leaves out the first ten and starts at index 10.
        set->ranges.findOrInsert(zem::CString("")) = zem::CImageRange{0, 84};
        set->ranges.findOrInsert(zem::CString("Ten")) = zem::CImageRange{10, 84};
        images->give(set);

        zem::CObject* made = nullptr;
        ASSERT_EQ(zemtest::takeChain(shared.root->addChild(made, "test:bridge-holder", "holder", false)), "");
        holder = dynamic_cast<zemtest::BridgeObject*>(made);
        // The event bridge and the notify server are attached before the holder goes through its
        // init steps.
        holder->setBridge(&eventBridge);
        server.reset(new zem::CNotifyServer());
        holder->setNotifyServer(server.get());
        ASSERT_EQ(zemtest::takeChain(holder->init()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initAttributes()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initChilds()), "");
        // Comes before any knob is made, since a knob's "ui-param" names its bridge by a path
        // below the holder.
        makeBridges();
        // Both positions start at the same point, well away from zero. moveBy then changes only
        // dragPosition, so moveBy(-10) takes its y from 300 to 290 and leaves position at 300.
        hid().dragPosition = hid().position = zem::CHIDPoint{300, 300};
    }
    void TearDown() override
    {
        // The holder has plain pointers to eventBridge and server, so it is released while both
        // still exist. The check also covers a SetUp that failed early.
        if (holder)
            holder->release();
        holder = nullptr;
    }

    // Returns a reference into the shared window data, so writing through it is how a test moves
    // the pointer.
    zem::CHIDInfo& hid() { return hidShared->getHIDInfo(); }

    // Releases the holder's views and makes an empty holder again.
    void freshHolder()
    {
        // TearDown serves here as a plain helper that releases the holder and clears the pointer.
        // The notify server, the event bridge's recordings, the pointer position and the shared
        // resources carry over from before.
        TearDown();
        zem::CObject* made = nullptr;
        // A failed ASSERT leaves only this function; the calling test goes on unless it checks
        // HasFatalFailure.
        ASSERT_EQ(zemtest::takeChain(shared.root->addChild(made, "test:bridge-holder", "holder", false)), "");
        holder = dynamic_cast<zemtest::BridgeObject*>(made);
        holder->setBridge(&eventBridge);
        holder->setNotifyServer(server.get());
        ASSERT_EQ(zemtest::takeChain(holder->init()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initAttributes()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initChilds()), "");
        makeBridges();
    }
    // The bridges live in the holder's tree, where their events reach the
    // UI parameters.
    void makeBridges()
    {
        // The names give the paths "holder.params.bridge" and "holder.params.bridge2" that knob
        // expects. Both bridges are new objects with default settings, so values and calls from an
        // earlier holder are gone.
        zem::CObject* params = zemtest::addInitialised(holder, "core:object", "params");
        bridge = dynamic_cast<StoringBridge*>(zemtest::addInitialised(params, "test:storing-bridge", "bridge"));
        bridge2 = dynamic_cast<StoringBridge*>(zemtest::addInitialised(params, "test:storing-bridge", "bridge2"));
    }

    // Adds and initialises as the loader does; the first error, "" for none.
    std::string build(zem::CObject*& made, zem::CObject* parent, const char* tag, const char* name,
                      const Attrs& attrs, bool finish = true)
    {
        made = nullptr;
        std::string err = zemtest::takeChain(parent->addChild(made, tag, name, false));
        // All attributes are set before init, in list order, and their errors are joined: two
        // rejected attributes give both messages in one string.
        for (const auto& a : attrs)
            err += zemtest::takeChain(made->setAttribute(a.first.c_str(), a.second.c_str(), false));
        // Stops before init, leaving the object in its parent with made still pointing to it.
        if (!err.empty())
            return err;
        err = zemtest::takeMessage(made->init());
        if (err.empty())
            err = zemtest::takeMessage(made->initAttributes());
        // With finish false the object waits for the caller to add children and then call
        // initChilds.
        if (err.empty() && finish)
            err = zemtest::takeMessage(made->initChilds());
        return err;
    }
    zem::CObject* make(zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs,
                       bool finish = true)
    {
        zem::CObject* made = nullptr;
        // A failure is reported under the object's name but does not stop the test, so callers
        // still get whatever was made.
        EXPECT_EQ(build(made, parent, tag, name, attrs, finish), "") << name;
        return made;
    }

    // A root view 300 x 100 whose children come later.
    zem::CView* openRoot()
    {
        // The caller must call finish on this view once its knobs are in place.
        return dynamic_cast<zem::CView*>(make(holder, "ui:view", "main",
                                              {{"is-root-view", "true"}, {"width", "300"}, {"height", "100"},
                                               {"palette", "Blue"}},
                                              false));
    }
    // A knob with its UI parameter on a bridge ("holder.params.bridge" or
    // "holder.params.bridge2") and its controller (extra controller attributes after
    // the defaults).
    zem::CKnob* knob(zem::CObject* root, const char* name, const Attrs& extra = {}, const Attrs& controllerExtra = {},
                     const char* bridgePath = "holder.params.bridge")
    {
        // Kept open until both children are added, because the knob's own initChilds comes last.
        auto* k = dynamic_cast<zem::CKnob*>(make(root, "ui:knob", name, productKnob(extra), false));
        if (!k)
            return nullptr;
        // Made before the controller, whose "ui-param" attribute refers to it.
        make(k, "ui:ui-param", "ui-param",
             {{"bridge", bridgePath}, {"element", "0"}, {"group-selector", ""}, {"shared-attribute", ""},
              {"shared-attribute-value", ""}});
        Attrs c = {{"ui-param", "^ui-param"}, {"ui-param-count", ""}, {"is-axis-zero", "false"},
                   {"use-first-element-reset", "false"}, {"update-fps", "0"}, {"is-click-through", "true"}};
        // Appended after the defaults, and build applies them in order: passing "update-fps" as 30
        // sets 0 first and then 30.
        c.insert(c.end(), controllerExtra.begin(), controllerExtra.end());
        make(k, "ui:ui-param-controller", "ui-param-controller", c);
        EXPECT_EQ(zemtest::takeMessage(k->initChilds()), "") << name;
        return k;
    }
    static std::string finish(zem::CObject* o) { return zemtest::takeMessage(o->initChilds()); }

    // Moves the pointer by dy pixels (negative: up).
    void moveBy(double dy) { hid().dragPosition.y += dy; }

    zemtest::SharedRootScope shared;
    zemtest::RecordingBridge eventBridge;
    std::unique_ptr<zem::CNotifyServer> server;
    zemtest::BridgeObject* holder = nullptr;
    // This pointer and settings refer to objects under the shared root, so freshHolder leaves them
    // valid.
    zem::CWindowSharedData* hidShared = nullptr;
    zem::CGlobalSettings* settings = nullptr;
    // Both bridges belong to the holder's tree and are set again by makeBridges, so read these
    // members afresh after freshHolder.
    StoringBridge* bridge = nullptr;
    StoringBridge* bridge2 = nullptr;
    ImageSetObject* images = nullptr;
    zemtest::LogCapture log;
};

// Mouse event parameters.
struct Mouse {
    double x = 0, y = 0;
    // Holds a character code and is independent of the two flags below: setting it to 'R' does not
    // set buttonR.
    int button = 'L';
    bool ctrl = false, shift = false, doubleClick = false, buttonL = false, buttonR = false;
    zem::CEventParams params() const
    {
        // Writes every parameter, including those left at false or zero, so a handler never meets
        // a missing one.
        zem::CEventParams p;
        p.param("x").setDouble(x);
        p.param("y").setDouble(y);
        p.param("button").setInt(button);
        p.param("is-ctrl").setBool(ctrl);
        p.param("is-shift").setBool(shift);
        p.param("is-double-click").setBool(doubleClick);
        p.param("is-button-l").setBool(buttonL);
        p.param("is-button-r").setBool(buttonR);
        return p;
    }
};

}  // namespace knobtest
