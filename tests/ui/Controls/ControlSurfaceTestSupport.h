/*
 * Lets control-surface tests run against a small object tree and check the stored values, the
 * calls and the edit steps that the surface causes. A UI write reaches a StoreBridge, which stores
 * it, marks itself changed and sends an event, so that listeners can read the new values back.
 * Edit commands go another way, through the interface client to a StepConnector, which decodes
 * them into short texts. SurfaceTree owns the connector and builds the shared objects before each
 * test. A test then makes its bridges, calls surface() and group(), and calls finish() last,
 * because children must be in place before their parent's initChilds runs. After that, mouse()
 * feeds input in as named events.
 */
#pragma once
// A control-surface test tree: the event bridge "ui" with the global
// settings, the shared window data, an interface client whose connector
// records the edit steps it is sent, parameter bridges that store what the
// UI parameters write (and announce it as the audio bridge does), a palette,
// the surface's image set, and a root view 240 x 100 under which the test's
// surfaces are built from attribute lists.

#include "ChainText.h"
#include "HandedSetObject.h"
#include "ObjectTestSupport.h"
#include "WindowTestTree.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/EngineLink.h"
#include "Audio/Link/LinkClassRows.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CResource.h"
#include "Core/CStream.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceGroup.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/GfxClassRows.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace surfacetest {

using zemtest::takeChain;

// A bridge whose elements hold what was written (four values each, per
// group); plain values are the normalised ones times `scale`. Every write is
// recorded and announced with "param-change".
class StoreBridge : public zem::CParamBridge {
public:
    StoreBridge() { info.visualName = "P"; }
    double fromNormalized(double normalized, int) override { return normalized * scale; }
    // The text has its own offset and factor, independent of `scale`, so a test can tell displayed
    // numbers from plain values. With the default fields 0.25 gives "0.250000"; with displayScale
    // 100, displayOffset -50 and displayDecimals 1 it gives "-25.0".
    zem::CString& formatNormalized(zem::CString& out, double normalized, int, int) override
    {
        char text[64];
        snprintf(text, sizeof text, "%.*f", displayDecimals, displayOffset + normalized * displayScale);
        out = text;
        return out;
    }
    double toNormalized(double value, int) override { return value / scale; }
    // The number that comes in is already normalised, so it goes on without a conversion through
    // `scale`.
    zem::CString& formatValue(zem::CString& out, double normalized, int index, int mode) override
    {
        return formatNormalized(out, normalized, index, mode);
    }
    // Only the request is recorded, as in "copy 0 1"; the stored values of both groups stay as
    // they are.
    void copyGroup(int from, int to, int) override { calls.push_back("copy " + std::to_string(from) + " " + std::to_string(to)); }
    void endChange() override {}
    // Copies exactly four doubles, so `out` must have room for four. An element outside the group
    // gives the values of a default-constructed CUIParamValues.
    void getNormalizedValues(int group, int element, double* out) override
    {
        const zem::CUIParamValues v = at(group, element);
        for (int i = 0; i < 4; ++i)
            out[i] = v.values[i];
    }
    double getDefaultNormalizedValue(int, int) override { return defaultValue; }
    double getDefaultValue(int, int) override { return defaultValue * scale; }
    int getTextMode() override { return 0; }
    zem::CString& formatDefaultValue(zem::CString& out, int, int, int) override
    {
        out = "default";
        return out;
    }
    // Looking up a group that was never loaded creates it empty, so its count is 0.
    int getElementCount(int group) override { return int(store[group].size()); }
    int getParamCount() override { return paramCount; }
    bool isChanged() override { return changed; }
    double getMaxValue(int) override { return maxValue; }
    double getMinValue(int) override { return 0.0; }
    zem::CAudioParamInfo* getInfo() override { return &info; }
    // The same four values as getNormalizedValues, turned into plain ones: with scale 2 a stored
    // 0.25 is returned as 0.5.
    void getValues(int group, int element, double* out) override
    {
        const zem::CUIParamValues v = at(group, element);
        for (int i = 0; i < 4; ++i)
            out[i] = v.values[i] * scale;
    }
    void getValueText(int, int, int, zem::CString& out, int) override { out = "v"; }
    const zem::CByteBuffer& getRawData(int, int, int) override { return raw; }
    bool isReady() override { return true; }
    bool isDiscrete() override { return false; }
    bool isSingleGroup() override { return true; }
    // The call is recorded for whatever element it names, but a negative element changes no value.
    // Otherwise the default goes into the first of the four values, and put() announces it like an
    // ordinary write.
    void resetToDefault(int group, int element, int, bool, bool) override
    {
        calls.push_back("reset " + std::to_string(element));
        if (element >= 0) {
            zem::CUIParamValues v;
            v.values[0] = defaultValue;
            put(group, element, v);
        }
    }
    void setNormalizedValue(int group, int element, zem::CUIParamValues values) override
    {
        calls.push_back("setNormalized " + std::to_string(element));
        put(group, element, values);
    }
    // `values` holds four doubles per element, so element first + i starts at values[i * 4]. The
    // elements are stored without notice and announced together, so listeners get one event for
    // the whole range and not one per element.
    void setNormalizedValues(int group, int first, int count, const double* values, bool replacing) override
    {
        calls.push_back("setNormalizedValues " + std::to_string(first) + " " + std::to_string(count));
        auto& list = store[group < 0 ? 0 : group];
        // Replacing cuts off what lies behind the written range: first 0 and count 2 on a group of
        // three leave two elements. Without it the elements behind the range stay, and put() only
        // grows the group where needed.
        if (replacing)
            list.resize(size_t(first + count));
        for (int i = 0; i < count; ++i) {
            zem::CUIParamValues v;
            for (int k = 0; k < 4; ++k)
                v.values[k] = values[i * 4 + k];
            put(group, first + i, v, false);
        }
        announce(group, first, count);
    }
    // Takes plain values and stores them normalised: with scale 2 a written 1.0 is kept as 0.5.
    // The division works on the by-value argument, so the caller's values are untouched.
    void setValue(int group, int element, zem::CUIParamValues values) override
    {
        calls.push_back("setValue " + std::to_string(element));
        for (double& d : values.values)
            d /= scale;
        put(group, element, values);
    }
    // Text and raw writes are dropped and leave no entry in `calls`.
    void setValueText(int, int, int, const zem::CString&) override {}
    void setRawData(int, int, int, const zem::CByteBuffer&) override {}
    // Step id -1 clears the changed mark; other ids have no effect.
    void setUndoStep(int id) override
    {
        if (id == -1)
            changed = false;
    }
    void beginChange(int, int, int) override {}

    // Returns a copy, so changing the result does not change the store. A negative group reads
    // group 0, and an element out of range gives default values without growing the group.
    zem::CUIParamValues at(int group, int element)
    {
        auto& list = store[group < 0 ? 0 : group];
        if (element < 0 || element >= int(list.size()))
            return zem::CUIParamValues();
        return list[size_t(element)];
    }
    // Stores one element, growing the group if it lies past the end: element 3 in a group of three
    // makes four. `element` must be 0 or greater. It adds nothing to `calls`, so a test can use it
    // to act as another writer while listeners are still told.
    void put(int group, int element, const zem::CUIParamValues& v, bool notify = true)
    {
        auto& list = store[group < 0 ? 0 : group];
        if (element >= int(list.size()))
            list.resize(size_t(element + 1));
        list[size_t(element)] = v;
        changed = true;
        // The event comes after the value is stored, so a listener that reads the bridge back gets
        // the new value.
        if (notify)
            announce(group, element, 1);
    }
    // Sets values without recording a call, as an engine echo does.
    void load(const std::vector<double>& firsts, int group = 0)
    {
        auto& list = store[group];
        list.clear();
        for (double d : firsts) {
            zem::CUIParamValues v;
            v.values[0] = d;
            list.push_back(v);
        }
    }
    // Sends the written range as event parameters, with a negative group given as 0 just as the
    // store treats it. An error that comes back from sending the event fails the running test.
    void announce(int group, int first, int count)
    {
        if (silent)
            return;
        zem::CEventParams params;
        params.param("group").setInt(group < 0 ? 0 : group);
        params.param("element-offset").setInt(first);
        params.param("element-count").setInt(count);
        params.param("is-replacing").setInt(0);
        EXPECT_EQ(takeChain(sendEventWithParams("param-change", params, false)), "");
    }

    // Elements by parameter group; the position in the vector is the element number.
    std::map<int, std::vector<zem::CUIParamValues>> store;
    // Calls in the order they came, as texts such as "setValue 2". Tests clear it to look at one
    // gesture alone.
    std::vector<std::string> calls;
    zem::CAudioParamInfo info;
    zem::CByteBuffer raw;
    // Factor between normalised and plain values. It also divides in toNormalized and setValue, so
    // it must not be 0.
    double scale = 1.0;
    double displayScale = 1.0;
    double displayOffset = 0.0;
    int displayDecimals = 6;
    // Only reported through getMaxValue: writes are not clamped to it, and it does not follow
    // `scale`.
    double maxValue = 16.0;
    // Normalised; getDefaultValue multiplies it by `scale`.
    double defaultValue = 0.25;
    int paramCount = 1;
    // Set by put() and cleared by setUndoStep(-1).
    bool changed = false;
    // Keeps announce() from sending events; values are still stored and `changed` is still set.
    bool silent = false;
};

// Records the edit steps of the interface client: "begin", "cancel" and
// "end LABEL".
class StepConnector : public zem::CAudioInterfaceClientConnector {
public:
    // The command code comes first in the blob. For an end command the step id follows and then
    // the label, so the id has to be read to reach the label even though it is not recorded. Other
    // codes leave no entry, and the sender is told of success in each case.
    bool send(zem::CByteBuffer* blob) override
    {
        zem::CMemoryReader reader(blob->getData(), blob->getSize());
        int32_t code = -1, id = 0;
        EXPECT_EQ(takeChain(reader.readInt32(code)), "");
        if (code == zem::kCmdBeginEdit) {
            steps.push_back("begin");
        } else if (code == zem::kCmdCancelEdit) {
            steps.push_back("cancel");
        } else if (code == zem::kCmdEndEdit) {
            zem::CString label;
            EXPECT_EQ(takeChain(reader.readInt32(id)), "");
            EXPECT_EQ(takeChain(reader.readString(label)), "");
            steps.push_back("end " + zemtest::str(label));
        }
        return true;
    }
    // The closed steps ("end ...") only.
    std::vector<std::string> ended() const
    {
        std::vector<std::string> out;
        for (const std::string& s : steps)
            if (s.rfind("end ", 0) == 0)
                out.push_back(s.substr(4));
        return out;
    }
    std::vector<std::string> steps;
};

using zemtest::HandedImageSetObject;
using zemtest::HandedPaletteObject;

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The settings of the product's slider surfaces.
inline Attrs sliderSurfaceAttrs()
{
    // Given to surface(), these replace its defaults of the same name, so the height becomes 25 in
    // place of 100.
    return {{"is-slider-mode", "true"},        {"update-fps", "15"},
            {"image-set", "shared::is"},        {"interface-client", "ui.interface-client"},
            {"control-points-alpha", "0.75"},   {"is-gain-shown", "true"},
            {"is-selection-area-enabled", "true"}, {"is-use-margins", "true"},
            {"temp-point-filter-mode", "-1"},   {"color-swatch", "ui.swatch"},
            {"width", "200"},                   {"height", "25"}};
}

// Fixture that holds one interface client, one swatch, one palette and one image set for each
// test. The root view is not made in SetUp but by the first surface() call that names no parent,
// and later surfaces share it until nextRoot().
class SurfaceTree : public zemtest::WindowTree {
protected:
    void SetUp() override
    {
        zemtest::WindowTree::SetUp();
        using zemtest::registerTestClass;
        // Classes are registered before the first add(), because children are created by their
        // tag.
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view", "ui:control-surface", "ui:control-surface-group"});
        registerTestClass("ui:cs-point", zem::objectFactory<zem::CObject>, zem::CObject::initClassInfo);
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ui-param"});
        registerTestClass("ui:min-max", zem::objectFactory<zem::CMinMax>, zem::CMinMax::initClassInfo);
        zemtest::registerRowsOf(zem::gfxClassRows(), {"ui:color-swatch"});
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:value-list-manual"});
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        registerTestClass("surface-test:store-bridge", zem::objectFactory<StoreBridge>, zem::CObject::initClassInfo);
        registerTestClass("surface-test:palette", zem::objectFactory<HandedPaletteObject>,
                          zem::CPaletteObject::initClassInfo);
        registerTestClass("surface-test:image-set", zem::objectFactory<HandedImageSetObject>,
                          zem::CImageSetObject::initClassInfo);

        // Templates the surface creates its timers from.
        zem::initResourceMap();
        ASSERT_EQ(takeChain(sharedRoot.root->loadFromResource("SurfaceTree.xml", false)), "");

        zem::CObject* made = nullptr;
        ASSERT_EQ(takeChain(ui->addChild(made, "audio:interface-client", "interface-client", false)), "");
        client = static_cast<zem::CAudioInterfaceClient*>(made);
        // The client gets a plain pointer to a member of the fixture; TearDown takes it back.
        client->connector = &connector;
        // Left unfinished so that its two colour entries are in place when initChilds runs below.
        swatch = add(ui, "ui:color-swatch", "swatch", {}, false);
        add(swatch, "core:object", "c0", {{"index", "0"}, {"is-color", "true"}, {"color", "CSSliderBar"}});
        add(swatch, "core:object", "c1", {{"index", "1"}, {"is-color", "true"}, {"color", "Other"}});
        ASSERT_EQ(takeChain(swatch->initChilds()), "");

        zem::CObject* pal = zemtest::addInitialised(sharedRoot.root, "core:object", "pal");
        auto* blue = dynamic_cast<HandedPaletteObject*>(zemtest::addInitialised(pal, "surface-test:palette", "Blue"));
        auto* palette = new zem::CPalette();
        zemtest::loadFlatPalette(*palette, {{"Default", 10}, {"Panel", 100}, {"CSSliderBar", 200}});
        blue->give(palette);
        auto* images = dynamic_cast<HandedImageSetObject*>(zemtest::addInitialised(sharedRoot.root, "surface-test:image-set", "is"));
        imageSet = new zem::CImageSet();
        // Ids 0..204: points 8 x 8 (0..3), the horizontal slider's thumb
        // 10 x 14, caps 6 x 10, body 4 x 10; the vertical slider's the same
        // turned.
        for (int id = 0; id <= 204; ++id) {
            // Sizes stay 0 for ids that match no branch, such as 4 to 99. The comma joins both
            // assignments into one statement, so each branch sets width and height without braces.
            int w = 0, h = 0;
            if (id <= 3)
                w = h = 8;
            else if (id == 200 || id == 201)
                w = 10, h = 14;
            else if (id == 202 || id == 204)
                w = 6, h = 10;
            else if (id == 203)
                w = 4, h = 10;
            else if (id == 100 || id == 101)
                w = 14, h = 10;
            else if (id == 102 || id == 104)
                w = 10, h = 6;
            else if (id == 103)
                w = 10, h = 4;
            // An id without a size still gets an entry with no layers, which keeps the ids after
            // it at their own positions.
            if (w > 0)
                zemtest::addImage(*imageSet, {zemtest::solidLayer(w, h)});
            else
                zemtest::addImage(*imageSet, {});
        }
        images->give(imageSet);
        // Drops whatever the setup itself sent, so a test sees only its own steps.
        connector.steps.clear();
    }

    void TearDown() override
    {
        // An ASSERT that fails early in SetUp leaves `client` null. Otherwise the pointer to the
        // fixture's own connector is taken out before the base class tears the tree down.
        if (client)
            client->connector = nullptr;
        zemtest::WindowTree::TearDown();
    }

    // A bridge "ui.NAME" holding the given normalised values (element per
    // value).
    StoreBridge* bridge(const char* name, const std::vector<double>& values = {})
    {
        auto* b = static_cast<StoreBridge*>(add(ui, "surface-test:store-bridge", name, {}));
        b->load(values);
        return b;
    }

    // An unfinished root view 240 x 100 on the palette "Blue".
    zem::CView* openRoot()
    {
        return static_cast<zem::CView*>(
            add(ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "240"}, {"height", "100"}, {"palette", "Blue"}},
                false));
    }

    // Adds a child as the loader does; finish false leaves initChilds.
    zem::CObject* add(zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs,
                      bool finish = true, std::string* error = nullptr)
    {
        zem::CObject* made = nullptr;
        EXPECT_EQ(takeChain(parent->addChild(made, tag, name, false)), "");
        std::string err;
        for (const auto& a : attrs)
            err += takeChain(made->setAttribute(a.first.c_str(), a.second.c_str(), false));
        if (err.empty())
            err = zemtest::takeMessage(made->init());
        if (err.empty())
            err = zemtest::takeMessage(made->initAttributes());
        if (err.empty() && finish)
            err = zemtest::takeMessage(made->initChilds());
        if (error)
            *error = err;
        else
            EXPECT_EQ(err, "") << name;
        return made;
    }

    // A surface with the attributes given over the defaults below, under the
    // root view, not finished (its groups come next).
    zem::CControlSurface* surface(const Attrs& extra, zem::CObject* parent = nullptr, std::string* error = nullptr)
    {
        Attrs all = {{"interface-client", "ui.interface-client"},
                     {"temp-point-filter-mode", "-1"},
                     {"color-swatch", "ui.swatch"},
                     {"image-set", "shared::is"},
                     {"width", "200"},
                     {"height", "100"}};
        all = zemtest::withOverrides(all, extra);
        // The root view comes after the bridges, as in the editor's
        // definition: it is released before them.
        if (!parent && !rootView)
            SetUpRoot();
        return static_cast<zem::CControlSurface*>(
            add(parent ? parent : rootView, "ui:control-surface", "surface", all, false, error));
    }

    // A group with UI parameters: each (slot name, bridge name) pair.
    zem::CControlSurfaceGroup* group(zem::CObject* surface, const char* name, const Attrs& attrs,
                                     const std::vector<std::pair<std::string, std::string>>& params)
    {
        Attrs all = attrs;
        all.push_back({"name", name});
        all.push_back({"filter-mode-value-list", ""});
        auto* g = static_cast<zem::CControlSurfaceGroup*>(add(surface, "ui:control-surface-group", name, all, false));
        // The parameters are added before the group's initChilds below. The pair {"ui-param-x",
        // "x"} makes a parameter named "ui-param-x" on the bridge "ui.x", which is where
        // bridge("x") puts it.
        for (const auto& p : params)
            add(g, "ui:ui-param", p.first.c_str(),
                {{"name", p.first}, {"bridge", "ui." + p.second}, {"element", "0"}, {"shared-attribute", ""}, {"shared-attribute-value", ""},
                 {"group-selector", ""}});
        EXPECT_EQ(takeChain(g->initChilds()), "");
        return g;
    }

    // Call it once the surface has its groups. The surface is finished before the root view, and
    // the layout is computed last.
    void finish(zem::CObject* surfaceObject)
    {
        EXPECT_EQ(zemtest::takeMessage(surfaceObject->initChilds()), "");
        // The root view is finished only once, however many surfaces a test builds under it; the
        // layout is updated for each.
        if (!rootFinished) {
            EXPECT_EQ(zemtest::takeMessage(rootView->initChilds()), "");
            rootFinished = true;
        }
        ASSERT_EQ(takeChain(rootView->updateLayout()), "");
    }

    void SetUpRoot() { rootView = openRoot(); }
    // Drops the root view: the next surface gets a new one.
    void nextRoot()
    {
        rootView->release();
        rootView = nullptr;
        rootFinished = false;
    }

    // A mouse event at a view position, with further parameters.
    zem::CErrorList* mouse(zem::CControlSurface* s, const char* event, double px, double py, const Attrs& extra = {})
    {
        // Positions travel as text with six decimals, so 100.0 becomes "100.000000". The caller
        // gets the event's error list and has to check it, usually through takeChain.
        Attrs a = {{"x", std::to_string(px)}, {"y", std::to_string(py)}};
        a.insert(a.end(), extra.begin(), extra.end());
        zem::CEventParams p = params(a);
        return s->callMethodWithParams(event, p);
    }

    // An event's parameters from name/value texts.
    static zem::CEventParams params(const Attrs& values)
    {
        zem::CEventParams p;
        for (const auto& v : values)
            p.param(v.first.c_str()).setCString(v.second.c_str());
        return p;
    }

    StepConnector connector;
    zem::CAudioInterfaceClient* client = nullptr;
    zem::CObject* swatch = nullptr;
    zem::CView* rootView = nullptr;
    bool rootFinished = false;
    // The same set that was given to the "is" object, kept so that tests can reach its images.
    zem::CImageSet* imageSet = nullptr;
};

}  // namespace surfacetest
