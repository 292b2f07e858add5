/*
 * Brings a holder to the point where a control test only has to add views below it and look at the
 * outcome. The usual path is openRoot, then view for each control with that root as parent, then
 * finish on the root, and after that set and relayout to change things. The helpers that return
 * text give the error message, so tests compare with an empty string for success. The holder keeps
 * plain pointers to the bridge and server members, which is why it is released in TearDown, before
 * the fixture's members are destroyed.
 */
#pragma once
// A view tree for the controls' tests, built as definitions build it: a
// shared root with "ui.window-shared-data", the palette "pal.Blue" and an
// image set "is" the test fills, and a holder with an event server and
// bridge under which root views and their controls are made.

#include "Core/CNotifyServer.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowSharedData.h"

#include "EventBridgeTestSupport.h"
#include "HandedSetObject.h"
#include "ObjectTestSupport.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zemtest {

using Attrs = std::vector<std::pair<std::string, std::string>>;


class ControlTest : public ::testing::Test {
protected:
    // These values go into the palette loaded by SetUp and are visible to derived tests, so
    // expectations can name the entry instead of repeating its number.
    static constexpr uint8_t kPanel = 100, kAlt = 150, kTint = 200;

    void SetUp() override
    {
        // Registration comes first because the objects below are created by tag.
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view", "ui:window-shared-data"});
        registerTestClass("test:handed-palette", zem::objectFactory<HandedPaletteObject>,
                          zem::CPaletteObject::initClassInfo);
        registerTestClass("test:handed-image-set", zem::objectFactory<HandedImageSetObject>,
                          zem::CImageSetObject::initClassInfo);
        registerTestClass("test:bridge-holder", zem::objectFactory<BridgeObject>, zem::CObject::initClassInfo);
        zem::CObject* ui = addInitialised(shared.root, "core:object", "ui");
        addInitialised(ui, "ui:window-shared-data", "window-shared-data");
        zem::CObject* pal = addInitialised(shared.root, "core:object", "pal");
        auto* blue = dynamic_cast<HandedPaletteObject*>(addInitialised(pal, "test:handed-palette", "Blue"));
        auto* palette = new zem::CPalette();
        loadFlatPalette(*palette, {{"Default", 10},
                                   {"Disabled", 20},
                                   {"DisabledText", 30},
                                   {"Panel", kPanel},
                                   {"Alt", kAlt},
                                   {"Tint", kTint},
                                   {"Edge", 60},
                                   {"Tint_Hilite", 210}});
        // The palette is filled before it is given, and both happen before a root view can ask for
        // "Blue".
        blue->give(palette);
        images = dynamic_cast<HandedImageSetObject*>(addInitialised(shared.root, "test:handed-image-set", "is"));

        zem::CObject* made = nullptr;
        // A failed ASSERT here ends SetUp and the test body is skipped, but TearDown still runs,
        // possibly with holder still null.
        ASSERT_EQ(takeChain(shared.root->addChild(made, "test:bridge-holder", "holder", false)), "");
        holder = dynamic_cast<BridgeObject*>(made);
        holder->setBridge(&bridge);
        server.reset(new zem::CNotifyServer());
        holder->setNotifyServer(server.get());
        ASSERT_EQ(takeChain(holder->init()), "");
        ASSERT_EQ(takeChain(holder->initAttributes()), "");
        ASSERT_EQ(takeChain(holder->initChilds()), "");
    }
    void TearDown() override
    {
        // Runs while server and bridge still exist. The null check covers a SetUp that stopped
        // before the holder was made.
        if (holder)
            holder->release();
        holder = nullptr;
    }

    void giveImages(zem::CImageSet* set) { images->give(set); }

    // Adds and initialises an object as the loader does; `finish` false
    // leaves initChilds to the caller (a root view waiting for its children).
    std::string make(zem::CObject*& made, zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs,
                     bool finish = true)
    {
        return zemtest::makeObject(made, parent, tag, name, attrs, finish);
    }
    template <class T = zem::CView>
    T* view(zem::CObject* parent, const char* name, const Attrs& attrs, const char* tag = "ui:view",
            bool finish = true)
    {
        // A wrong T for the tag yields null from the cast, and a failed EXPECT does not stop the
        // test, so the result can be null after an error.
        zem::CObject* made = nullptr;
        EXPECT_EQ(make(made, parent, tag, name, attrs, finish), "") << name;
        return dynamic_cast<T*>(made);
    }
    // A root view (200 x 100 unless given) on the palette "Blue" whose
    // children come later.
    zem::CView* openRoot(const Attrs& extra = {}, const char* tag = "ui:view")
    {
        // Extra attributes are appended, not merged: passing width 300 leaves both entries in the
        // list, 200 first and 300 after it.
        Attrs all = {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}, {"palette", "Blue"}};
        all.insert(all.end(), extra.begin(), extra.end());
        return view(holder, "main", all, tag, false);
    }
    static std::string finish(zem::CObject* root) { return takeMessage(root->initChilds()); }
    static std::string set(zem::CObject* o, const char* name, const char* text)
    {
        return takeMessage(o->setAttribute(name, text, true));
    }
    static std::string relayout(zem::CView* root) { return takeMessage(root->updateLayout()); }

    // Declared first, so destroyed last, after the log, the server and the bridge.
    SharedRootScope shared;
    RecordingBridge bridge;
    std::unique_ptr<zem::CNotifyServer> server;
    BridgeObject* holder = nullptr;
    HandedImageSetObject* images = nullptr;
    LogCapture log;
};

}  // namespace zemtest
