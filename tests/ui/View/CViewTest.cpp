// The view object in a tree built as definitions build it: init and its
// errors, drawing records, the root view's first layout and window call,
// layout results (slots, changes, scroll ratios), the drawing resources and
// the gradient animation, and rendering through the placement's opacities.

#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/View/CView.h"

#include "Core/CNotifyServer.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CSectorMap.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

#include "EventBridgeTestSupport.h"
#include "HandedSetObject.h"
#include "LineRecorder.h"
#include "ObjectTestSupport.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using zem::CView;
using zem::LayoutRect;
using zemtest::takeMessage;

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A view that counts its drawable tests and fills its total slot when painted.
class PaintingView : public CView {
public:
    // Counts real evaluations, so a test can tell an answer computed now from one that was cached.
    bool isDrawable() override
    {
        ++drawableCalls;
        return drawable;
    }
    // Fills with the colour of slot 0 at full alpha 255. Whatever transparency shows in the result
    // must therefore come from the opacities of the placements. Without a drawing record nothing
    // is painted.
    void paint() override
    {
        if (drawData)
            fillAreaSlot(totalSlotIndex, drawData->getColor(0), 255);
    }
    int drawableCalls = 0;
    bool drawable = true;
};

using TestPaletteObject = zemtest::HandedPaletteObject;
using TestImageSetObject = zemtest::HandedImageSetObject;
using TestBrushSetObject = zemtest::HandedBrushSetObject;

// Stands in for a window object: records "content-ready" with the root
// view's clip width at that moment, and the views' events it listens to.
class WindowStandIn : public zem::CObject {
public:
    // Reads the parent's clip width at the moment of the call, which lets a test prove that the
    // layout came first. A parent that is no view is recorded as -1.
    zem::CErrorList* onContentReady()
    {
        CView* root = dynamic_cast<CView*>(getParent());
        calls.push_back("content-ready " + std::to_string(int(root ? root->getClipRect().width : -1)));
        return nullptr;
    }
    zem::CErrorList* onAreaUpdate()
    {
        calls.push_back("view-area-update");
        return nullptr;
    }
    zem::CErrorList* onUpdateScroller()
    {
        calls.push_back("update-scroller");
        return nullptr;
    }
    zem::CErrorList* onUpdateWindowBounds()
    {
        calls.push_back("update-window-bounds");
        return nullptr;
    }
    // "content-ready" and "update-window-bounds" are methods called by name, while the two "on-"
    // names are given to listenObject as the handlers for events of other objects. The text
    // recorded is chosen by each handler and can differ from the registered name.
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addMethodHandlerNoParams("content-ready",
                                       zem::methodHandlerNoParams<WindowStandIn, &WindowStandIn::onContentReady>);
        info->addMethodHandlerNoParams("on-area-update",
                                       zem::methodHandlerNoParams<WindowStandIn, &WindowStandIn::onAreaUpdate>);
        info->addMethodHandlerNoParams("on-update-scroller",
                                       zem::methodHandlerNoParams<WindowStandIn, &WindowStandIn::onUpdateScroller>);
        info->addMethodHandlerNoParams(
            "update-window-bounds", zem::methodHandlerNoParams<WindowStandIn, &WindowStandIn::onUpdateWindowBounds>);
    }
    std::vector<std::string> calls;
};

// The test classes reuse the schemes of the classes they derive from or stand for, so they accept
// the same attributes. "test:placement-view" is a bare placement and not a CView, which the init
// failure tests depend on.
void registerClasses()
{
    using zemtest::registerTestClass;
    zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view", "ui:frame", "ui:window-drag"});
    registerTestClass("test:painting-view", zem::objectFactory<PaintingView>, CView::registerScheme);
    registerTestClass("test:placement-view", zem::objectFactory<zem::CViewBasePlacement>,
                      zem::CViewBasePlacement::registerScheme);
    zemtest::registerRowsOf(zem::uiClassRows(), {"ui:window-shared-data"});
    registerTestClass("test:palette", zem::objectFactory<TestPaletteObject>, zem::CPaletteObject::initClassInfo);
    registerTestClass("test:image-set", zem::objectFactory<TestImageSetObject>,
                      zem::CImageSetObject::initClassInfo);
    registerTestClass("test:brush-set", zem::objectFactory<TestBrushSetObject>,
                      zem::CBrushSetObject::initClassInfo);
    registerTestClass("test:window", zem::objectFactory<WindowStandIn>, WindowStandIn::registerScheme);
    registerTestClass("test:bridge-holder", zem::objectFactory<zemtest::BridgeObject>, zem::CObject::initClassInfo);
}

// Values loaded into the palettes below; the paint tests compare them with the first byte of a
// pixel.
constexpr uint8_t kPanel = 100, kPanelAlt = 150, kBlack = 0;
// The gradient peaks at a twentieth of this number of seconds, about 0.49, and is back at its
// start after a tenth, about 0.99.
constexpr double kPiSquared = 3.14159265358979323846 * 3.14159265358979323846;

// A shared root with "ui.window-shared-data", the palettes "pal.Blue" and
// "pal.Black", an image set and a brush set, and a holder with an event
// server and bridge under which the view trees are built.
class ViewTest : public ::testing::Test {
protected:
    // Builds the named objects before the holder, because views look them up by path while they
    // initialise: "ui.window-shared-data" for the shared drawing data and "pal." names for
    // palettes.
    void SetUp() override
    {
        registerClasses();
        zem::CObject* ui = zemtest::addInitialised(shared.root, "core:object", "ui");
        zemtest::addInitialised(ui, "ui:window-shared-data", "window-shared-data");
        zem::CObject* pal = zemtest::addInitialised(shared.root, "core:object", "pal");
        auto* blue = dynamic_cast<TestPaletteObject*>(zemtest::addInitialised(pal, "test:palette", "Blue"));
        auto* palette = new zem::CPalette();
        zemtest::loadFlatPalette(*palette, {{"Default", 10},
                                            {"Disabled", 20},
                                            {"DisabledText", 30},
                                            {"Panel", kPanel},
                                            {"Alt", kPanelAlt},
                                            {"Glow|0", 40},
                                            {"Glow|1", 41},
                                            {"Glow|2", 42}});
        blue->give(palette);
        // The pointer is kept so that tests can check by identity which palette a record is bound
        // to.
        bluePalette = palette;
        zemtest::addInitialised(pal, "test:palette", "Empty");  // holds no palette
        auto* black = dynamic_cast<TestPaletteObject*>(zemtest::addInitialised(pal, "test:palette", "Black"));
        auto* blackPalette = new zem::CPalette();
        zemtest::loadFlatPalette(*blackPalette, {{"Default", kBlack}, {"Panel", kBlack}});
        black->give(blackPalette);
        otherPalette = blackPalette;
        auto* images = dynamic_cast<TestImageSetObject*>(zemtest::addInitialised(shared.root, "test:image-set", "is"));
        imageSet = new zem::CImageSet();
        zemtest::addImage(*imageSet, {zemtest::solidLayer(4, 4)});
        images->give(imageSet);
        auto* brushes = dynamic_cast<TestBrushSetObject*>(zemtest::addInitialised(shared.root, "test:brush-set", "bs"));
        brushSet = new zem::CBrushSet();
        // The widths differ so that the binding test can tell which brush was picked; it expects
        // 1.25.
        zemtest::addBrushes(*brushSet, {0.5, 1.25, 0.75});
        brushes->give(brushSet);

        zem::CObject* made = nullptr;
        ASSERT_EQ(zemtest::takeChain(shared.root->addChild(made, "test:bridge-holder", "holder", false)), "");
        holder = dynamic_cast<zemtest::BridgeObject*>(made);
        // Bridge and event server are handed over before the init steps, so they are in place for
        // the holder and for the trees built under it later.
        holder->setBridge(&bridge);
        server.reset(new zem::CNotifyServer());
        holder->setNotifyServer(server.get());
        // The three steps run by hand in the loader's order: the object itself, then its
        // attributes, then its children.
        ASSERT_EQ(zemtest::takeChain(holder->init()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initAttributes()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initChilds()), "");
    }
    // The holder goes first because it uses the bridge and the server, which are members of the
    // fixture and outlive this call. It is null when SetUp stopped before creating it.
    void TearDown() override
    {
        if (holder)
            holder->release();
        holder = nullptr;
    }

    // Adds and initialises an object as the loader does; `finish` false
    // leaves initChilds to the caller (a root view waiting for its children).
    std::string make(zem::CObject*& made, zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs,
                     bool finish = true)
    {
        return zemtest::makeObject(made, parent, tag, name, attrs, finish);
    }
    // Creates and initialises an object and casts it to T. The result is null when the creation
    // failed or the object has another class. It uses EXPECT because a fatal assertion cannot be
    // used in a function that returns a value.
    template <class T = CView>
    T* view(zem::CObject* parent, const char* name, const Attrs& attrs, const char* tag = "ui:view",
            bool finish = true)
    {
        zem::CObject* made = nullptr;
        EXPECT_EQ(make(made, parent, tag, name, attrs, finish), "") << name;
        return dynamic_cast<T*>(made);
    }
    // A root view 200 x 100 on the palette "Blue" whose children come later.
    CView* openRoot(const Attrs& extra = {}, const char* tag = "ui:view")
    {
        // The extra attributes come after the defaults, so a repeated name such as "width"
        // replaces the default. The root is left unfinished: the test adds children first and then
        // calls finish, which runs the first layout.
        Attrs all = {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}, {"palette", "Blue"}};
        all.insert(all.end(), extra.begin(), extra.end());
        return view(holder, "main", all, tag, false);
    }
    static std::string finish(zem::CObject* root) { return takeMessage(root->initChilds()); }
    // Sets one attribute from text and returns the error message, empty on success.
    static std::string set(zem::CObject* o, const char* name, const char* text)
    {
        return takeMessage(o->setAttribute(name, text, true));
    }

    // Members are destroyed in reverse order, so the shared root outlives the server and the
    // bridge declared after it.
    zemtest::SharedRootScope shared;
    zemtest::RecordingBridge bridge;
    std::unique_ptr<zem::CNotifyServer> server;
    zemtest::BridgeObject* holder = nullptr;
    zem::CPalette* bluePalette = nullptr;
    zem::CPalette* otherPalette = nullptr;
    zem::CImageSet* imageSet = nullptr;
    zem::CBrushSet* brushSet = nullptr;
    zemtest::LogCapture log;
};

// Checks a root view that has no children: the record is its own and serves as its own root
// colours, the view is its own root, and two area slots exist, of which index 1 holds the total
// rectangle.
TEST_F(ViewTest, RootViewInitialisesItsRecordAndSlots)
{
    CView* root = openRoot({{"shared-color", "nothing.here"}});
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(finish(root), "");
    EXPECT_EQ(root->getViewRoot(), root);
    EXPECT_EQ(root->getViewParent(), nullptr);
    EXPECT_NE(root->getSectorMap(), nullptr);
    EXPECT_TRUE(root->getIsWindowDraggable());
    ASSERT_NE(root->drawData, nullptr);
    EXPECT_FALSE(root->isDrawDataShared);  // a root view ignores "shared-color"
    EXPECT_EQ(zemtest::str(root->drawData->colorName), "Panel");
    EXPECT_EQ(root->drawData->rootColors, root->drawData);
    EXPECT_EQ(root->drawData->palette, bluePalette);
    EXPECT_EQ(root->areaSlots.getCount(), 2);
    EXPECT_EQ(root->totalSlotIndex, 1);
    EXPECT_EQ(root->sectorWidth, 128);
    // Compares addresses: the view must point at the one layer in the shared data and not hold a
    // layer of its own.
    EXPECT_EQ(root->opacityLayer, &dynamic_cast<zem::CWindowSharedData*>(
                                       shared.root->findObject("ui.window-shared-data"))->opacityLayer);
    // The first layout pass has placed the root view.
    EXPECT_DOUBLE_EQ(root->getClipRect().width, 200);
    EXPECT_DOUBLE_EQ(root->getTotalRect().height, 100);
}

// Empty parts between separators are dropped, while a part of "." makes a slot with an empty name.
// So "||Outer||Inner|" yields two names and "A|.|B" yields three. A text without any part still
// gives one unnamed slot, so slot 0 exists in each case.
TEST_F(ViewTest, ColorSlotsBecomeImageSlotNames)
{
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {".|Outer|Inner|Text", {"", "Outer", "Inner", "Text"}},
        {"||Outer||Inner|", {"Outer", "Inner"}},
        {"", {""}},
        {".", {""}},
        {"A|.|B", {"A", "", "B"}},
    };
    CView* root = openRoot();
    ASSERT_EQ(finish(root), "");
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(n++);
        CView* v = view(root, name.c_str(), {{"placement", "left"}, {"width", "10"}, {"height", "10"},
                                             {"color-slots", c.text}});
        ASSERT_NE(v, nullptr) << c.text;
        std::vector<std::string> names;
        for (int i = 0; i < v->drawData->slotNames.getCount(); ++i)
            names.push_back(zemtest::str(v->drawData->slotNames.get(i)));
        EXPECT_EQ(names, c.names) << c.text;
        // A child keeps its own record but refers to the root view's record for the root colours.
        EXPECT_EQ(v->drawData->rootColors, root->drawData) << c.text;
    }
}

// "^" names the parent. A borrowing view points at the parent's record itself, so its own
// "color-slots" and "color" must be ignored; otherwise it would recolour the panel as well.
TEST_F(ViewTest, SharedColorBorrowsTheParentsRecord)
{
    CView* root = openRoot();
    CView* panel = view(root, "panel", {{"placement", "left"}, {"width", "50"}, {"height", "50"},
                                        {"color-slots", "A|B"}, {"color", "Alt"}});
    CView* borrower = view(panel, "b", {{"placement", "left"}, {"width", "10"}, {"height", "10"},
                                        {"shared-color", "^"}, {"color-slots", "X"}, {"color", "Panel"}});
    ASSERT_EQ(finish(root), "");
    ASSERT_NE(borrower, nullptr);
    EXPECT_TRUE(borrower->isDrawDataShared);
    EXPECT_EQ(borrower->drawData, panel->drawData);
    // The borrower changed nothing of the record.
    EXPECT_EQ(zemtest::str(panel->drawData->colorName), "Alt");
    EXPECT_EQ(panel->drawData->slotNames.getCount(), 2);
    EXPECT_EQ(zemtest::str(panel->drawData->slotNames.get(0)), "A");
    // The borrower must not free what it does not own, so the record is looked at again after the
    // release.
    zem::CViewDrawData* record = panel->drawData;
    borrower->release();
    EXPECT_EQ(panel->drawData, record);
    EXPECT_EQ(record->slotNames.getCount(), 2);  // still alive and intact
}

// Covers references that find nothing and references that find an object of the wrong class. The
// messages are searched for as parts, because the error text can hold more than the line of
// interest.
TEST_F(ViewTest, InitFailures)
{
    struct Case {
        const char* name;
        const char* parentTag;  // a parent placement of that class under the root
        Attrs attrs;
        const char* message;
    };
    const Case cases[] = {
        {"shared colour missing", nullptr, {{"shared-color", "^.nothing"}}, "Unable to find shared color."},
        {"shared colour not a view", nullptr, {{"shared-color", "/ui"}}, "Unable to find shared color."},
        {"parent not a view", "test:placement-view", {}, "Unable to find sector map."},
        {"redirect missing", nullptr, {{"redirect-get-view-at", "^.ghost"}},
         "Name attribute 'redirect-get-view-at' refers to a non-existent object '^.ghost'"},
        {"redirect not a view", nullptr, {{"redirect-get-view-at", "/ui"}},
         "Name attribute 'redirect-get-view-at' refers to object '/ui'"},
    };
    CView* root = openRoot();
    ASSERT_EQ(finish(root), "");
    int n = 0;
    for (const Case& c : cases) {
        zem::CObject* parent = root;
        // With a bare placement between root and view, the root view exists but the direct parent
        // cannot supply a sector map.
        if (c.parentTag) {
            zem::CObject* made = nullptr;
            ASSERT_EQ(make(made, root, c.parentTag, ("p" + std::to_string(n)).c_str(),
                           {{"placement", "left"}, {"width", "10"}, {"height", "10"}}),
                      "");
            parent = made;
        }
        Attrs attrs = {{"placement", "left"}, {"width", "10"}, {"height", "10"}};
        attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
        zem::CObject* made = nullptr;
        const std::string err = make(made, parent, "ui:view", ("v" + std::to_string(n++)).c_str(), attrs);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        // A view that failed still leaves its tree cleanly.
        if (made)
            made->release();
    }
}

// Here the object flagged as root is itself no view. The search therefore fails earlier than with
// a placement in between, and reports the missing root view in place of the sector map.
TEST_F(ViewTest, RootViewUnderAPlacementOnlyRootHasNoRootView)
{
    zem::CObject* top = nullptr;
    ASSERT_EQ(make(top, holder, "test:placement-view", "top",
                   {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}}),
              "");
    zem::CObject* made = nullptr;
    const std::string err =
        make(made, top, "ui:view", "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    EXPECT_NE(err.find("Unable to find root view."), std::string::npos) << err;
    // Its detach has no sector map to leave and must not touch one.
    if (made)
        made->release();
}

// The path "^.target" goes up to the parent and down to a sibling, which is created first so that
// the name can be resolved. An empty text means no redirect and is not an error.
TEST_F(ViewTest, RedirectNamesAView)
{
    CView* root = openRoot();
    CView* target = view(root, "target", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    CView* v = view(root, "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"},
                                {"redirect-get-view-at", "^.target"}});
    CView* plain = view(root, "plain", {{"placement", "left"}, {"width", "10"}, {"height", "10"},
                                        {"redirect-get-view-at", ""}});
    ASSERT_EQ(finish(root), "");
    EXPECT_EQ(v->getRedirectView(), target);
    EXPECT_EQ(plain->getRedirectView(), nullptr);
}

// The window object is made as a child of the unfinished root, because the root calls it while its
// children are being initialised. The recorded 200 is the root's laid-out width, which shows that
// layout came before the call.
TEST_F(ViewTest, RootInitChildsLaysOutBeforeTheWindowHearsContentReady)
{
    CView* root = openRoot();
    auto* window = view<WindowStandIn>(root, "window", {}, "test:window");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(set(root, "window", zemtest::str(window->getFullName()).c_str()), "");
    ASSERT_EQ(finish(root), "");
    // The stand-in is no window, so "update-window-bounds" never reaches it.
    EXPECT_EQ(window->calls, std::vector<std::string>{"content-ready 200"});

    // A "window" naming nothing is no error.
    CView* other = view(holder, "other", {{"is-root-view", "true"}, {"width", "20"}, {"height", "20"},
                                          {"palette", "Blue"}, {"window", "/holder.nothing"}});
    EXPECT_NE(other, nullptr);
}

// A child accepts the attribute without an error but does not bind the palette. Its record stays
// unbound until update(), which then takes the palette of the root's record.
TEST_F(ViewTest, PaletteBindsOnRootViewsOnly)
{
    CView* root = openRoot();
    CView* child = view(root, "c", {{"placement", "left"}, {"width", "10"}, {"height", "10"}, {"palette", "Black"}});
    ASSERT_EQ(finish(root), "");
    EXPECT_EQ(root->drawData->palette, bluePalette);
    EXPECT_EQ(child->drawData->palette, nullptr);  // takes the root's at its next update
    child->drawData->update();
    EXPECT_EQ(child->drawData->palette, bluePalette);

    struct Case {
        const char* value;
        const char* error;
        zem::CPalette* bound;
    };
    // The order matters: the two failing names must leave the palette of the case before them in
    // place, so both still expect the one bound by "Black".
    const Case cases[] = {
        {"Black", nullptr, otherPalette},
        {"Nowhere", "Unable to find palette object 'Nowhere'.", otherPalette},
        {"Empty", "Unable to find palette in palette object 'Empty'.", otherPalette},
        {"Blue", nullptr, bluePalette},
    };
    for (const Case& c : cases) {
        // Clears the dirty flag, so that a flag seen after the attribute was set was raised by
        // that change.
        root->drawData->update();
        const std::string err = set(root, "palette", c.value);
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << c.value << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.value;
            EXPECT_TRUE(root->drawData->dirty) << c.value;
        }
        EXPECT_EQ(root->drawData->palette, c.bound) << c.value;
    }
    EXPECT_EQ(set(child, "palette", "Nowhere"), "");  // ignored, no error
}

// Setting a brush set also picks a brush from it, and an empty text drops both. A path to a
// missing object or to one of the wrong class is an error and leaves the earlier image set bound.
TEST_F(ViewTest, BrushAndImageSetBinding)
{
    CView* root = openRoot();
    ASSERT_EQ(finish(root), "");
    EXPECT_EQ(set(root, "brush-set", "/bs"), "");
    EXPECT_EQ(root->brushSet, brushSet);
    ASSERT_NE(root->brush, nullptr);
    EXPECT_EQ(root->brush->width, 1.25);
    EXPECT_EQ(set(root, "brush-set", ""), "");
    EXPECT_EQ(root->brush, nullptr);
    EXPECT_EQ(root->brushSet, nullptr);

    EXPECT_EQ(set(root, "image-set", "/is"), "");
    EXPECT_EQ(root->imageSet, imageSet);
    const std::string cast = set(root, "image-set", "/pal.Blue");
    EXPECT_NE(cast.find("Name attribute 'image-set' refers to object '/pal.Blue'"), std::string::npos) << cast;
    EXPECT_NE(cast.find("of incompatible type."), std::string::npos) << cast;
    EXPECT_EQ(root->imageSet, imageSet);
    const std::string missing = set(root, "brush-set", "/nothing");
    EXPECT_NE(missing.find("refers to a non-existent object '/nothing'"), std::string::npos) << missing;
    EXPECT_EQ(set(root, "image-set-range", "R"), "");
    EXPECT_EQ(zemtest::str(root->rangeName), "R");
}

// Setting the colour again to the value it has must not mark the record, since nothing would look
// different. A borrower's colour is ignored, so the third case leaves "Alt" in the shared record.
TEST_F(ViewTest, ColorChangesFlagTheRecordOnlyWhenNew)
{
    CView* root = openRoot();
    CView* borrower = view(root, "b", {{"placement", "left"}, {"width", "10"}, {"height", "10"},
                                       {"shared-color", "^"}});
    ASSERT_EQ(finish(root), "");
    struct Case {
        CView* target;
        const char* value;
        bool dirty;
        const char* name;
    };
    const Case cases[] = {
        {root, "Alt", true, "Alt"},
        {root, "Alt", false, "Alt"},
        {borrower, "Panel", false, "Alt"},
        {root, "Panel", true, "Panel"},
    };
    for (const Case& c : cases) {
        root->drawData->update();
        ASSERT_FALSE(root->drawData->dirty);
        EXPECT_EQ(set(c.target, "color", c.value), "");
        EXPECT_EQ(root->drawData->dirty, c.dirty) << c.value;
        EXPECT_EQ(zemtest::str(root->drawData->colorName), c.name) << c.value;
    }
}

// First checks the position as a pure function of elapsed time: 0 at the start, 0.5 at a quarter
// of the period, 1 at half and 0 again at the end. Then it drives the same curve through the view
// with the global clock.
TEST_F(ViewTest, GradientSwingsTheColourPosition)
{
    struct Case {
        double elapsed, position;
    };
    const Case cases[] = {{0.0, 0.0}, {kPiSquared / 20.0, 1.0}, {kPiSquared / 10.0, 0.0}, {kPiSquared / 40.0, 0.5}};
    for (const Case& c : cases)
        EXPECT_NEAR(CView::gradientPosition(c.elapsed), c.position, 1e-12) << c.elapsed;
    EXPECT_NEAR(CView::gradientPosition(0.49), 1.0, 1e-3);
    EXPECT_NEAR(CView::gradientPosition(0.99), 0.0, 1e-3);

    CView* root = openRoot();
    CView* child = view(root, "c", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    ASSERT_EQ(finish(root), "");
    // The clock is a global shared with other tests, so it is saved here and put back at the end.
    const double saved = zem::interfaceTime;
    // The animation measures from the time at which it is switched on, so the steps below are
    // offsets from 1000.
    zem::interfaceTime = 1000.0;
    EXPECT_EQ(set(root, "is-gradient-animated", "1"), "");
    EXPECT_TRUE(root->getIsGradientAnimated());
    EXPECT_TRUE(child->getIsGradientAnimated());  // the subtree follows
    struct Step {
        double time, position;
    };
    const Step steps[] = {{1000.0, 0.0}, {1000.0 + kPiSquared / 20.0, 1.0}, {1000.0 + kPiSquared / 10.0, 0.0}};
    for (const Step& s : steps) {
        zem::interfaceTime = s.time;
        root->drawData->update();
        // Calls the timer method directly, as no window is there to send the event. The tolerance
        // is wider than above because adding 1000 to a small time costs some digits.
        EXPECT_EQ(takeMessage(root->onGradientTimer()), "");
        EXPECT_NEAR(root->drawData->gradientPosition, s.position, 1e-9) << s.time;
    }
    // Moves to the peak before switching off, so that the kept position 1 differs from the reset
    // position 0.
    zem::interfaceTime = 1000.0 + kPiSquared / 20.0;
    EXPECT_EQ(takeMessage(root->onGradientTimer()), "");
    EXPECT_EQ(set(root, "is-gradient-animated", "0"), "");
    EXPECT_FALSE(child->getIsGradientAnimated());
    // Switching off keeps the position until the next step resets it.
    EXPECT_NEAR(root->drawData->gradientPosition, 1.0, 1e-9);
    // Clears the flag again, so the dirty record checked below is the work of the resetting step.
    root->drawData->update();
    EXPECT_EQ(takeMessage(root->onGradientTimer()), "");
    EXPECT_EQ(root->drawData->gradientPosition, 0.0);
    EXPECT_TRUE(root->drawData->dirty);
    zem::interfaceTime = saved;
}

// Feeds layout results straight into the view and checks three things for each: whether followers
// are told, which rectangles are stored, and where the slots end up.
TEST_F(ViewTest, AreaUpdatesMoveSlotsAndTellFollowersOfChanges)
{
    CView* root = openRoot();
    auto* window = view<WindowStandIn>(root, "window", {}, "test:window");
    CView* v = view(root, "v", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    ASSERT_EQ(finish(root), "");
    ASSERT_GT(v->getTotalRect().width, 0);
    // At a larger x both tiny shifts would be lost in rounding: near 50 neighbouring doubles are
    // about 7e-15 apart.
    ASSERT_EQ(v->getTotalRect().x, 0);  // so that 1e-17 is below the change threshold
    const int32_t added = v->addAreaSlot();
    v->setAreaSlotRect(added, LayoutRect{5, 5, 10, 10});
    window->listenObject(v->getFullName(), "view-area-update", "on-area-update");
    v->sendsViewAreaUpdate = true;
    // The first layout pass has reported the view's rectangles already.
    const zem::LayoutRect t = v->getTotalRect();
    const LayoutRect laid{t.x, t.y, t.width, t.height};
    const LayoutRect nothing{0, 0, 0, 0};
    auto shifted = [&](double dx) { return LayoutRect{t.x + dx, t.y, t.width, t.height}; };
    struct Case {
        LayoutRect total, clip;
        bool changed;
    };
    // Each case is compared with the rectangles left by the one before it. A shift of 1e-17 is too
    // small to report and 1e-15 is enough. Emptying the clip rectangle is a change, repeating the
    // same pair is not, and going back to the first pair is one again.
    const Case cases[] = {
        {laid, laid, false},
        {shifted(1e-17), laid, false},
        {shifted(1e-15), laid, true},
        {shifted(1e-15), nothing, true},
        {shifted(1e-15), nothing, false},
        {laid, laid, true},
    };
    for (const Case& c : cases) {
        window->calls.clear();
        EXPECT_EQ(takeMessage(v->handleViewAreaUpdate(c.total, c.clip)), "");
        EXPECT_EQ(window->calls.size(), c.changed ? 1u : 0u) << c.total.x << " " << c.clip.width;
        EXPECT_DOUBLE_EQ(v->getClipRect().width, c.clip.width);
        // Holds for the unreported shift too: the view stores the new rectangle even when it tells
        // nobody.
        EXPECT_DOUBLE_EQ(v->getTotalRect().x, c.total.x);
        // Slot 0 carries the clip rectangle and slot 1 the total one; both must follow each
        // update.
        EXPECT_DOUBLE_EQ(v->areaSlots[0]->requested.width, c.clip.width);
        EXPECT_DOUBLE_EQ(v->areaSlots[1]->requested.width, c.total.width);
        // The added slot follows the clip slot: nothing left once it is empty.
        EXPECT_EQ(v->areaSlots[added]->columns == 0, c.clip.width == 0) << c.clip.width;
    }
}

// The ratio is the view's width over its content width, here 300 / 400 = 0.75, and the offset may
// reach at most 1 - 0.75 = 0.25, so 0.3 is pulled back and 0.2 stays. A negative offset is kept.
// 398 / 400 = 0.995 is rounded up to 1 while 392 / 400 = 0.98 is not. Content that fits, as in 450
// / 400, gives ratio 1 and offset 0.
TEST_F(ViewTest, AutoRatioFollowsTheContent)
{
    struct Case {
        const char* width;
        const char* compact;
        const char* offset;
        double ratio, offsetAfter;
    };
    const Case cases[] = {
        {"300", "400", "0.3", 0.75, 0.25}, {"300", "400", "0.2", 0.75, 0.2}, {"300", "400", "-0.1", 0.75, -0.1},
        {"392", "400", "0", 0.98, 0},      {"398", "400", "0", 1.0, 0},      {"300", "0.5", "0", 1.0, 0},
        {"450", "400", "0.5", 1.0, 0.0},
    };
    // Wider than the default root so that the widest case, 450, fits into it.
    CView* root = openRoot({{"width", "600"}});
    ASSERT_EQ(finish(root), "");
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "s" + std::to_string(n++);
        CView* v = view(root, name.c_str(), {{"placement", "left"}, {"width", c.width}, {"height", "10"},
                                             {"is-scrollable", "true"}, {"is-auto-ratio", "true"},
                                             {"compact-width", c.compact}, {"offset-x", c.offset}});
        ASSERT_NE(v, nullptr);
        // Ratio and offset are worked out from layout results, so a pass has to run after the view
        // was added.
        EXPECT_EQ(takeMessage(root->updateLayout()), "") << name;
        EXPECT_NEAR(v->getDoubleAttr("ratio-x", -1), c.ratio, 1e-9) << c.width << "/" << c.compact;
        EXPECT_NEAR(v->getDoubleAttr("offset-x", -1), c.offsetAfter, 1e-9) << c.width << "/" << c.compact;
        // Removes the view so that the next case has the root to itself.
        v->release();
    }
    // Without "is-scrollable" the ratios are left alone.
    CView* plain = view(root, "plain", {{"placement", "left"}, {"width", "300"}, {"height", "10"},
                                        {"is-auto-ratio", "true"}, {"compact-width", "400"}});
    EXPECT_EQ(takeMessage(root->updateLayout()), "");
    EXPECT_EQ(plain->findAttribute("ratio-x"), nullptr);
}

// The answer is kept for a frame number and asked for again when a higher one comes. In the fourth
// step frame 1 returns after frame 2: the view is not asked, and the answer of frame 2 stands.
TEST_F(ViewTest, DrawableTestRunsOncePerFrame)
{
    CView* root = openRoot();
    auto* v = view<PaintingView>(root, "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"}},
                                 "test:painting-view");
    ASSERT_EQ(finish(root), "");
    struct Step {
        int frame;
        bool drawable;
        bool result;
        int calls;
    };
    const Step steps[] = {{1, true, true, 1}, {1, false, true, 1}, {2, false, false, 2},
                          {1, true, false, 2}, {3, true, true, 3}};
    for (const Step& s : steps) {
        v->drawable = s.drawable;
        EXPECT_EQ(v->isDrawableCached(s.frame), s.result) << s.frame;
        EXPECT_EQ(v->drawableCalls, s.calls) << s.frame;
    }
}

// Panel and view each have opacity 0.5, so the colour must arrive with 0.5 * 0.5 = 0.25 and pixels
// outside the view must keep their pattern.
TEST_F(ViewTest, NestedOpacitiesCompositeTogether)
{
    CView* root = openRoot({{"width", "128"}, {"height", "128"}});
    CView* panel = view(root, "panel", {{"placement", "left"}, {"width", "100"}, {"height", "100"},
                                        {"opacity", "0.5"}});
    auto* v = view<PaintingView>(panel, "v", {{"placement", "left"}, {"width", "40"}, {"height", "30"},
                                              {"opacity", "0.5"}},
                                 "test:painting-view");
    ASSERT_EQ(finish(root), "");
    // At 128 by 128 the map consists of a single sector, so rendering sector 0 covers the whole
    // target.
    ASSERT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 128, 128)), "");
    zem::CLinearBitmap target;
    zemtest::fillPattern(target, 128, 128);
    const std::vector<uint8_t> before = zemtest::pixelsOf(target);
    v->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
    const zem::LayoutRect& r = v->getClipRect();
    // Makes sure the view was not clipped, since the pixel loop counts on the full 40 by 30.
    ASSERT_DOUBLE_EQ(r.width, 40);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool in = x >= r.x && x < r.x + 40 && y >= r.y && y < r.y + 30;
            // A row takes 128 * 4 = 512 bytes; the first byte of each pixel is compared.
            const uint8_t b = before[size_t(y) * 512 + size_t(x) * 4];
            ASSERT_EQ(target.pixelAt(x, y)[0], in ? zemtest::blendByte(b, kPanel, 0.25) : b) << x << "," << y;
        }
}

// The sector map lists views by pointer, so a view that leaves the tree has to take itself out, or
// the map would keep a pointer to a released object.
TEST_F(ViewTest, DetachLeavesTheSectorMapAndFreesTheRecord)
{
    CView* root = openRoot();
    CView* v = view(root, "v", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    ASSERT_EQ(finish(root), "");
    ASSERT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 200, 100)), "");
    zem::CSectorMap* map = root->getSectorMap();
    // Walks the sectors and, within each, the lists by z-index, and counts the entries for this
    // view. One is expected because 50 pixels at the left edge lie within one 128 wide sector.
    auto listed = [&] {
        int n = 0;
        for (int i = 0; i < map->getSectorCount(); ++i)
            for (const auto& entry : map->getSector(i)->viewsByZIndex)
                for (zem::CWindowView* w : entry.value())
                    n += w == static_cast<zem::CWindowView*>(v);
        return n;
    };
    EXPECT_EQ(listed(), 1);
    v->release();
    EXPECT_EQ(listed(), 0);
}

}  // namespace

namespace {

// Repaint requests gather in the root view: the queue names the views, and each view keeps the
// rectangles it wants repainted.
TEST_F(ViewTest, RepaintQueueReachesTheWindowAsViewsAndRectangles)
{
    CView* root = openRoot();
    CView* a = view(root, "a", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    CView* b = view(root, "b", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    ASSERT_EQ(finish(root), "");
    zem::CArray<zem::CWindowView*, 8> queue;
    root->takeRepaintQueue(queue);  // what the first layout queued
    // Taking the queue does not reset the views themselves, so their marks from the first layout
    // are cleared one by one.
    for (zem::CWindowView* v : queue)
        v->clearRepaint();

    a->invalidate();
    b->invalidateRect(LayoutRect{1, 2, 3, 4});
    b->invalidateRect(LayoutRect{5, 6, 0, 4});  // degenerate: ignored
    root->takeRepaintQueue(queue);
    // The second rectangle of b was dropped for its zero width, and b is listed once, after a, in
    // the order of the requests.
    ASSERT_EQ(queue.getCount(), 2);
    EXPECT_EQ(queue[0], static_cast<zem::CWindowView*>(a));
    EXPECT_EQ(queue[1], static_cast<zem::CWindowView*>(b));
    const zem::LayoutRect* rects = nullptr;
    EXPECT_EQ(a->getRepaintRects(rects), 0);  // the whole view
    ASSERT_EQ(b->getRepaintRects(rects), 1);
    // The request was relative to the view and is stored in the root's coordinates, so the view's
    // own origin has been added.
    EXPECT_DOUBLE_EQ(rects[0].x, b->getTotalRect().x + 1);
    EXPECT_DOUBLE_EQ(rects[0].y, b->getTotalRect().y + 2);
    EXPECT_DOUBLE_EQ(rects[0].width, 3);
    b->clearRepaint();
    EXPECT_EQ(b->getRepaintRects(rects), 0);
    // A count of zero can mean the whole view or nothing at all; this flag tells the two apart.
    // After clearRepaint it is down.
    EXPECT_FALSE(b->getIsWhollyDirty());
    // Taking the queue empties it, so a second call yields nothing.
    root->takeRepaintQueue(queue);
    EXPECT_EQ(queue.getCount(), 0);
}

// One listener follows both views with the same handler. A single recorded call therefore shows
// that the scrollable view reported and the plain one did not. Listening starts after the first
// layout, so that pass is not counted.
TEST_F(ViewTest, ScrollableViewsTellTheirScrollBars)
{
    CView* root = openRoot();
    auto* listener = view<WindowStandIn>(root, "listener", {}, "test:window");
    CView* scrolled = view(root, "s", {{"placement", "left"}, {"width", "50"}, {"height", "20"},
                                       {"is-scrollable", "true"}});
    CView* plain = view(root, "p", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    ASSERT_EQ(finish(root), "");
    listener->listenObject(scrolled->getFullName(), "update-scroller", "on-update-scroller");
    listener->listenObject(plain->getFullName(), "update-scroller", "on-update-scroller");
    const zem::LayoutRect t = scrolled->getTotalRect();
    const LayoutRect same{t.x, t.y, t.width, t.height};
    EXPECT_EQ(takeMessage(scrolled->handleViewAreaUpdate(same, same)), "");  // unchanged, still told
    EXPECT_EQ(takeMessage(plain->handleViewAreaUpdate(same, same)), "");
    EXPECT_EQ(listener->calls, std::vector<std::string>{"update-scroller"});
    EXPECT_EQ(scrolled->getScrollerBarV(), nullptr);
    zem::CEventParams params;
    // The view has no scroll bars here, and a wheel event must pass without an error all the same.
    EXPECT_EQ(takeMessage(scrolled->scrollWithWheel(params)), "");
}

// The bars are looked up as "scroller-v" and "scroller-h" with a child "bar" in each. The
// scrollable view is created unfinished, because the lookup can find just those children that
// exist when its children are initialised.
TEST_F(ViewTest, ScrollBarsAreFoundByName)
{
    CView* root = openRoot();
    CView* s = view(root, "s", {{"placement", "left"}, {"width", "50"}, {"height", "20"}, {"is-scrollable", "true"}},
                    "ui:view", false);
    CView* holderV = view(s, "scroller-v", {{"placement", "left"}, {"width", "5"}, {"height", "20"}});
    CView* bar = view(holderV, "bar", {{"placement", "left"}, {"width", "5"}, {"height", "5"}});
    zem::CObject* notView = nullptr;
    ASSERT_EQ(make(notView, s, "core:object", "scroller-h", {}), "");
    // The parent is passed by value while the result is a reference, so the variable can serve as
    // both: the old object is the parent and the new one replaces it.
    ASSERT_EQ(make(notView, notView, "core:object", "bar", {}), "");
    ASSERT_EQ(finish(s), "");
    ASSERT_EQ(finish(root), "");
    EXPECT_EQ(s->getScrollerBarV(), bar);
    EXPECT_EQ(s->getScrollerBarH(), nullptr);  // not a view
}

// Follows the whole path: switching on makes the root listen to its window's "render" event, and
// each such event moves the gradient. Switching off leaves one last event to reset the position
// and end the listening.
TEST_F(ViewTest, GradientListensToTheWindowsRenderWhileRunning)
{
    CView* root = openRoot();
    auto* window = view<WindowStandIn>(root, "window", {}, "test:window");
    // The window has to be known before the animation starts, since its events are what drives the
    // steps.
    ASSERT_EQ(set(root, "window", zemtest::str(window->getFullName()).c_str()), "");
    ASSERT_EQ(finish(root), "");
    const double saved = zem::interfaceTime;
    zem::interfaceTime = 50.0;
    ASSERT_EQ(set(root, "is-gradient-animated", "true"), "");
    zem::interfaceTime = 50.0 + kPiSquared / 20.0;
    EXPECT_EQ(zemtest::takeChain(window->sendEvent("render", false)), "");
    EXPECT_NEAR(root->drawData->gradientPosition, 1.0, 1e-9);
    ASSERT_EQ(set(root, "is-gradient-animated", "false"), "");
    EXPECT_EQ(zemtest::takeChain(window->sendEvent("render", false)), "");  // resets and stops listening
    EXPECT_EQ(root->drawData->gradientPosition, 0.0);
    // A value that neither a running step nor the reset would leave behind at this moment; if it
    // survives the next event, the handler did not run.
    root->drawData->gradientPosition = 0.7;
    EXPECT_EQ(zemtest::takeChain(window->sendEvent("render", false)), "");
    EXPECT_EQ(root->drawData->gradientPosition, 0.7);  // no longer listening
    zem::interfaceTime = saved;
}

}  // namespace

namespace {

// Dumps one level deep, where the child's tags are indented by four columns and its attributes by
// eight. The attributes are set as b and then a, but are expected with a first.
TEST_F(ViewTest, DumpTreeLogsAttributesAndNestedTags)
{
    CView* root = openRoot();
    CView* panel = view(root, "panel", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    zem::CObject* leaf = nullptr;
    ASSERT_EQ(make(leaf, panel, "core:object", "leaf", {{"b", "2"}, {"a", "x y"}}), "");
    ASSERT_EQ(finish(root), "");
    // Created after the tree is built, so that it catches the lines of the dump and not those of
    // the setup.
    zemtest::CLineRecorder lines;
    EXPECT_EQ(takeMessage(root->dumpTree(panel, 1)), "");
    // The lines carry the name of the object that does the dumping, the root, and not that of the
    // panel being dumped.
    const std::string ctx = " // " + zemtest::str(root->getFullName());
    std::vector<std::string> got;
    for (const std::string& line : lines.taken())
        if (line.find("=\"") == std::string::npos || line.find("    a=") != std::string::npos ||
            line.find("    b=") != std::string::npos)
            got.push_back(line);
    // The panel's own attributes come first (checked by count), then its child between tag lines.
    const std::vector<std::string> tail(got.end() - std::min<size_t>(got.size(), 4), got.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"    <core:object>    " + ctx, "        a=\"x y\"" + ctx,
                                              "        b=\"2\"" + ctx, "    </core:object>    " + ctx}));
    bool nameLogged = false;
    for (const std::string& line : lines.taken())
        nameLogged |= line.find("name=\"") == 4 || line.find("name=\"") == 8;
    EXPECT_FALSE(nameLogged);
}

// ---- Frames ---------------------------------------------------------------------

// A frame set on "/is": bottom edge 1 x 3, left edge 2 x 1, right edge 3 x 1,
// top edge 1 x 4, bottom-left 2 x 3, bottom-right 3 x 3, top-left 2 x 4,
// top-right 3 x 4. The bottom-right corner (whose colour is the fill) is in
// colour slot 0, every other piece in slot 1.
class FrameTest : public ViewTest {
protected:
    // Replaces the base fixture's image set, so the base has to run first. The sizes all matter:
    // corner widths and heights decide how the frame is divided into its nine cells.
    void SetUp() override
    {
        ViewTest::SetUp();
        auto* set = new zem::CImageSet();
        // Width and height of the pieces in the order the frame expects them; index 5 is the
        // bottom-right corner.
        const int sizes[8][2] = {{1, 3}, {2, 1}, {3, 1}, {1, 4}, {2, 3}, {3, 3}, {2, 4}, {3, 4}};
        for (int i = 0; i < 8; ++i)
            zemtest::addImage(*set, {zemtest::solidLayer(sizes[i][0], sizes[i][1], i == 5 ? 0 : 1)});
        dynamic_cast<TestImageSetObject*>(shared.root->findObject("is"))->give(set);
    }
    // Makes a frame with borders whose slot 0 takes the view's colour "Panel" and whose slot 1
    // takes "Alt". Extra attributes come last and so replace these defaults.
    zem::CFrame* frame(CView* root, const char* w, const char* h, const Attrs& extra = {})
    {
        Attrs all = {{"placement", "left"}, {"width", w}, {"height", h}, {"image-set", "/is"},
                     {"color", "Panel"}, {"color-slots", ".|/Alt"}, {"has-borders", "true"},
                     {"is-fixed-frame", "false"}};
        all.insert(all.end(), extra.begin(), extra.end());
        return view<zem::CFrame>(root, "frame", all, "ui:frame");
    }
    // The cell's requested rectangle relative to the frame.
    static LayoutRect cell(zem::CFrame* f, int index)
    {
        // Turns a grid cell into its slot and subtracts the frame's origin, so expectations do not
        // depend on where the layout put the frame.
        LayoutRect r = f->areaSlots[f->getPieceSlot(index)]->requested;
        r.x -= f->getTotalRect().x;
        r.y -= f->getTotalRect().y;
        return r;
    }
};

// The corners take their size first and the middle gets the rest. At 20 x 12 the columns are 2, 20
// - 2 - 3 = 15 and 3, the rows 4, 12 - 4 - 3 = 5 and 3. When the corners need more than there is,
// both sides give way equally: at width 4 they need 5, so 2 and 3 shrink to 1.5 and 2.5.
TEST_F(FrameTest, CellsFollowTheCornersAndShrinkWhenTheyOverlap)
{
    struct Case {
        const char* w;
        const char* h;
        bool valid;
        LayoutRect cells[9];  // column by column, top to bottom
    } cases[] = {
        {"20", "12", true,
         {{0, 0, 2, 4}, {0, 4, 2, 5}, {0, 9, 2, 3}, {2, 0, 15, 4}, {2, 4, 15, 5}, {2, 9, 15, 3}, {17, 0, 3, 4},
          {17, 4, 3, 5}, {17, 9, 3, 3}}},
        // Exactly as large as its corners: the middle cells are empty.
        {"5", "7", true,
         {{0, 0, 2, 4}, {0, 0, 0, 0}, {0, 4, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 3, 4},
          {0, 0, 0, 0}, {2, 4, 3, 3}}},
        // Too narrow: both columns give up half the overlap of 1.
        {"4", "9", true,
         {{0, 0, 1.5, 4}, {0, 4, 1.5, 2}, {0, 6, 1.5, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
          {1.5, 0, 2.5, 4}, {1.5, 4, 2.5, 2}, {1.5, 6, 2.5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.w) + " x " + c.h);
        CView* root = openRoot();
        zem::CFrame* f = frame(root, c.w, c.h);
        ASSERT_EQ(finish(root), "");
        EXPECT_TRUE(f->getIsLayoutDirty());
        // Asking for drawability is what computes the cells: the layout is dirty before the call
        // and settled after it. The cells must therefore be read after this line.
        EXPECT_EQ(f->isDrawable(), c.valid);
        EXPECT_FALSE(f->getIsLayoutDirty());
        for (int i = 0; i < 9; ++i) {
            const LayoutRect r = cell(f, i);
            EXPECT_DOUBLE_EQ(r.x, c.cells[i].x) << i;
            EXPECT_DOUBLE_EQ(r.y, c.cells[i].y) << i;
            EXPECT_DOUBLE_EQ(r.width, c.cells[i].width) << i;
            EXPECT_DOUBLE_EQ(r.height, c.cells[i].height) << i;
        }
        // The next case builds a root of the same name under the same holder, so this one has to
        // go first.
        root->release();
    }
}

// Renders one sector and checks it pixel by pixel. The bottom-right corner and the centre must
// show the fill colour, the other seven cells the alternative one, and pixels outside the frame
// their old value.
TEST_F(FrameTest, PaintsCornersEdgesAndFillOverTheWholeFrame)
{
    CView* root = openRoot({{"width", "128"}, {"height", "128"}});
    zem::CFrame* f = frame(root, "20", "12");
    ASSERT_EQ(finish(root), "");
    ASSERT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 128, 128)), "");
    // Besides checking the answer, this lays out the cells that the rendering below draws.
    ASSERT_TRUE(f->isDrawable());
    zem::CLinearBitmap target;
    zemtest::fillPattern(target, 128, 128);
    const std::vector<uint8_t> before = zemtest::pixelsOf(target);
    f->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
    const int fx = int(f->getTotalRect().x), fy = int(f->getTotalRect().y);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Coordinates within the frame; 17 and 9 are where the right column and the bottom row
            // begin.
            const int u = x - fx, v = y - fy;
            uint8_t want = before[size_t(y) * 512 + size_t(x) * 4];
            if (u >= 0 && u < 20 && v >= 0 && v < 12) {
                const bool corner = u >= 17 && v >= 9;
                const bool centre = u >= 2 && u < 17 && v >= 4 && v < 9;
                want = corner || centre ? kPanel : kPanelAlt;
            }
            ASSERT_EQ(target.pixelAt(x, y)[0], want) << u << "," << v;
        }
}

// Without borders a frame needs a fill colour, and with borders it needs corners as well. Both
// come from the image set, so an empty "image-set" makes either kind undrawable.
TEST_F(FrameTest, DrawabilityWithoutBordersOrWithoutImages)
{
    CView* root = openRoot();
    zem::CFrame* plain = frame(root, "20", "12", {{"has-borders", "false"}});
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->getHasBorders());
    EXPECT_EQ(plain->areaSlots.getCount(), 2) << "no grid slots without borders";
    zem::CFrame* bordered = frame(root, "20", "12");
    // The two slots that a view has plus nine for the grid.
    EXPECT_EQ(bordered->areaSlots.getCount(), 11);
    zem::CFrame* bare = frame(root, "20", "12", {{"image-set", ""}});
    zem::CFrame* bareFill = frame(root, "20", "12", {{"image-set", ""}, {"has-borders", "false"}});
    ASSERT_EQ(finish(root), "");
    EXPECT_TRUE(plain->isDrawable()) << "a fill colour alone";
    EXPECT_TRUE(bordered->isDrawable());
    EXPECT_FALSE(bare->isDrawable()) << "no corners: the layout stays invalid";
    EXPECT_FALSE(bareFill->isDrawable()) << "no fill colour";
}

TEST_F(FrameTest, MissingAttributesAreLoggedAndMeanNoBorders)
{
    // Created without the frame helper, which would supply the very attributes that have to be
    // missing. Their absence is logged once each and read as false, and init still succeeds.
    CView* root = openRoot();
    auto* f = view<zem::CFrame>(root, "frame", {{"placement", "left"}, {"width", "20"}, {"height", "12"}},
                                "ui:frame");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->getHasBorders());
    EXPECT_FALSE(f->getIsFixedFrame());
    EXPECT_EQ(log.count("attr not found: has-borders (bool) // " + zemtest::str(f->getFullName())), 1);
    EXPECT_EQ(log.count("attr not found: is-fixed-frame (bool) // " + zemtest::str(f->getFullName())), 1);
    ASSERT_EQ(finish(root), "");
}

// A new width reaches the cells in two stages: the layout pass marks them as outdated, and the
// next drawability test recomputes them. The middle column then has 30 - 2 - 3 = 25 and the right
// one starts at 27.
TEST_F(FrameTest, AViewAreaUpdateMarksTheLayoutAndResizesTheCells)
{
    CView* root = openRoot();
    zem::CFrame* f = frame(root, "20", "12");
    ASSERT_EQ(finish(root), "");
    ASSERT_TRUE(f->isDrawable());
    EXPECT_FALSE(f->getIsLayoutDirty());
    ASSERT_EQ(set(f, "width", "30"), "");
    // Setting the attribute is not enough; the frame hears of its new size through this pass.
    ASSERT_EQ(zemtest::takeChain(root->updateLayout()), "");
    EXPECT_TRUE(f->getIsLayoutDirty());
    ASSERT_TRUE(f->isDrawable());
    EXPECT_DOUBLE_EQ(cell(f, 3).width, 25);
    EXPECT_DOUBLE_EQ(cell(f, 7).x, 27);
    // The right-column pieces sit against the right edge.
    EXPECT_EQ(f->getPiecePosition(7).x - int(f->getTotalRect().x), 27);
    EXPECT_EQ(f->getPiecePosition(8).y - int(f->getTotalRect().y), 9);
}

// The area is its own root view, so the tree's drag setting is the one given to it here. It has no
// window and no drag under way, and must report a neutral state. Releasing it frees the name for
// the second round.
TEST_F(FrameTest, AWindowDragAreaIsIdleAndTakesTheTreesDragSetting)
{
    for (const char* draggable : {"true", "false"}) {
        SCOPED_TRACE(draggable);
        auto* area = view<zem::CWinDrag>(holder, "area",
                                         {{"is-root-view", "true"}, {"width", "50"}, {"height", "40"},
                                          {"palette", "Blue"}, {"has-borders", "false"}, {"is-fixed-frame", "false"},
                                          {"is-window-draggable", draggable}},
                                         "ui:window-drag", false);
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(finish(area), "");
        EXPECT_EQ(area->getIsDragEnabled(), std::string(draggable) == "true");
        EXPECT_FALSE(area->getIsDragging());
        EXPECT_EQ(area->getStartX(), 0.0);
        EXPECT_EQ(area->getStartY(), 0.0);
        EXPECT_EQ(area->getWindow(), nullptr);
        area->release();
    }
}

}  // namespace

// ---- Control events, window blocking, mouse position ---------------------------------

namespace {

// A window object for the control-event tests: records the window methods
// the views call, with "blocked-by" where it comes.
class InputWindowStandIn : public zem::CObject {
public:
    // The methods without parameters share one template, with an index that selects the recorded
    // name. "block-window" needs its own handler, because the blocking window's name is part of
    // what the tests check.
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addMethodHandlerNoParams("mouse-exit", &record<0>);
        info->addMethodHandlerNoParams("unblock-window", &record<1>);
        info->addMethodHandlerNoParams("focus-lost", &record<2>);
        info->addMethodHandler("block-window", [](zem::CObject* o, zem::CEventParams* p) -> zem::CErrorList* {
            static_cast<InputWindowStandIn*>(o)->calls.push_back("block-window " +
                                                                 zemtest::str(p->getString("blocked-by")));
            return nullptr;
        });
    }
    std::vector<std::string> calls;

private:
    // The index gives a separate plain function for each name, as the registration takes a
    // function and not an object with state. The number must match the position in the array.
    template <int I>
    static zem::CErrorList* record(zem::CObject* o)
    {
        static const char* const names[] = {"mouse-exit", "unblock-window", "focus-lost"};
        static_cast<InputWindowStandIn*>(o)->calls.push_back(names[I]);
        return nullptr;
    }
};

// Sets up two trees under one holder: the tested root with a button and a recording window, and a
// second root that plays the modal window. The tests talk to the button and look at what reaches
// the root and its window.
class ViewInput : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        zemtest::registerTestClass("test:view-input-window", zem::objectFactory<InputWindowStandIn>,
                                   InputWindowStandIn::registerScheme);
        // Blocking creates its veil from the template "ui:window-blocker", so one has to be
        // loaded; a plain object is enough, since the tests merely count it.
        zemtest::DefinitionBuilder b;
        const std::vector<uint8_t> payload = b.payload(b.element(
            {}, {b.templateChild("ui:window-blocker", "core:object", b.element({{"is-decorative", "true"}}))}));
        ASSERT_EQ(zemtest::takeChain(shared.root->loadFromMemory(payload.data(), int32_t(payload.size()), true,
                                                                 false)),
                  "");
        root = openRoot();
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, root, "test:view-input-window", "window", {}), "");
        window = static_cast<InputWindowStandIn*>(made);
        ASSERT_EQ(set(root, "window", zemtest::str(window->getFullName()).c_str()), "");
        button = view(root, "button", {{"width", "30"}, {"height", "20"}, {"is-click-through", "false"}});
        ASSERT_EQ(finish(root), "");
        // A modal window's root view with its own window object.
        modal = view(holder, "modal", {{"is-root-view", "true"}, {"width", "50"}, {"height", "40"},
                                       {"palette", "Blue"}},
                     "ui:view", false);
        ASSERT_EQ(make(made, modal, "test:view-input-window", "window", {}), "");
        ASSERT_EQ(set(modal, "window", zemtest::str(made->getFullName()).c_str()), "");
        ASSERT_EQ(finish(modal), "");
        // Finishing the roots already causes calls and posted events. Clearing both lists leaves
        // the tests with just their own.
        window->calls.clear();
        bridge.posted.clear();
    }
    // Sends the request to the button and not to the root, so the tests also cover the way from a
    // view up to its root and window.
    std::string block(const char* blockedBy)
    {
        zem::CEventParams p;
        p.param("blocked-by").setCString(blockedBy);
        return zemtest::takeChain(button->callMethodWithParams("block-window", p));
    }
    // Counts the root's children by the beginning of their names, so a second veil with a longer
    // name would be noticed too.
    int blockers() const
    {
        int n = 0;
        for (int i = 0; i < root->getChildCount(); ++i)
            n += zemtest::str(root->getChild(i)->getBaseName()).rfind("window-blocker", 0) == 0;
        return n;
    }
    // The releases posted for the veil since the last look.
    int releasesPosted()
    {
        // Releasing the veil goes through the bridge as a posted event and does not happen inside
        // the call. The list is emptied afterwards, so each posted release is counted for one
        // step.
        int n = 0;
        for (auto& p : bridge.posted)
            n += zemtest::str(p->getString("listener-proc")) == "release-child-bridged" &&
                 zemtest::str(p->getString("sender")).rfind(zemtest::str(root->getFullName()) + ".window-blocker", 0) == 0;
        bridge.posted.clear();
        return n;
    }

    CView* root = nullptr;
    CView* button = nullptr;
    CView* modal = nullptr;
    InputWindowStandIn* window = nullptr;
};

// The caller names the modal view, but the window is given the name of that view's window object,
// hence the added ".window". The mouse leaves before the block is set.
TEST_F(ViewInput, BlockingVeilsTheRootViewAndTellsTheWindowTheBlockingWindow)
{
    ASSERT_EQ(block(zemtest::str(modal->getFullName()).c_str()), "");
    EXPECT_EQ(blockers(), 1);
    EXPECT_NE(root->findChild("window-blocker"), nullptr);
    EXPECT_EQ(window->calls,
              (std::vector<std::string>{"mouse-exit", "block-window " + zemtest::str(modal->getFullName()) + ".window"}));
}

// With an empty or unknown name there is no window to report, so "block-window" is left out while
// the veil and "mouse-exit" remain. The second round finds the veil in place and adds no other.
TEST_F(ViewInput, BlockingWithoutABlockerNameVeilsButDoesNotBlock)
{
    for (const char* blockedBy : {"", "nothing.here"}) {
        window->calls.clear();
        ASSERT_EQ(block(blockedBy), "");
        EXPECT_EQ(window->calls, std::vector<std::string>{"mouse-exit"}) << blockedBy;
    }
    EXPECT_EQ(blockers(), 1);
}

TEST_F(ViewInput, TwoModalWindowsShareOneVeilThatGoesWithTheLastUnblock)
{
    // The block count goes 1, 2, 1, 0, and the release is posted on reaching 0. The veil is still
    // a child in the last step, because the posted event is recorded here and not carried out.
    struct Step {
        bool isBlock;
        int blockers, count, releases;
    } steps[] = {
        {true, 1, 1, 0}, {true, 1, 2, 0}, {false, 1, 1, 0}, {false, 1, 0, 1},
    };
    int n = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(s.isBlock ? block(zemtest::str(modal->getFullName()).c_str()) : zemtest::takeChain(button->callMethod("unblock-window")), "");
        EXPECT_EQ(blockers(), s.blockers) << "step " << n;
        EXPECT_EQ(root->getBlockCount(), s.count) << "step " << n;
        EXPECT_EQ(releasesPosted(), s.releases) << "step " << n;
        ++n;
    }
    // Every unblock reaches the window, which counts too.
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "unblock-window"), 2);
}

// The count must stay at 0 and not turn negative, or the next block would be taken for an
// unblocked state.
TEST_F(ViewInput, UnblockWithoutAVeilStillUnblocksTheWindow)
{
    ASSERT_EQ(zemtest::takeChain(button->callMethod("unblock-window")), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"unblock-window"});
    EXPECT_EQ(root->getBlockCount(), 0);
}

// The cases build on each other with the same button. "is-intercepting" is set to true in the
// second, yet the flag stays false, because it was read at init; "is-click-through" takes effect
// at once both ways.
TEST_F(ViewInput, ClickThroughFollowsItsAttributeTheOtherFlagsOnlyInit)
{
    struct Case {
        const char* attr;
        const char* value;
        bool clickThrough, intercepting;
    } cases[] = {
        {"is-click-through", "true", true, false},
        {"is-intercepting", "true", true, false},
        {"is-click-through", "false", false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(button, c.attr, c.value), "");
        EXPECT_EQ(button->getIsClickThrough(), c.clickThrough) << c.attr << "=" << c.value;
        EXPECT_EQ(button->getIsIntercepting(), c.intercepting) << c.attr << "=" << c.value;
    }
}

TEST_F(ViewInput, DropFocusAsksTheWindow)
{
    ASSERT_EQ(zemtest::takeChain(button->dropFocus()), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus-lost"});
}

// The recording object is not a real window, so there is no handle and no position to ask for. The
// point passed in is overwritten with -1, -1 so that the old 5, 5 cannot be taken for an answer.
TEST_F(ViewInput, WithoutAWindowTheMouseHelpersGiveNeutralAnswers)
{
    zem::CHIDPoint local{5, 5};
    EXPECT_FALSE(button->getLocalMousePos(local, false));
    EXPECT_EQ(local.x, -1);
    EXPECT_EQ(local.y, -1);
    EXPECT_EQ(button->getWindowHandle(), nullptr);
    EXPECT_EQ(button->pumpWindowMessages(3), 1);
    EXPECT_FALSE(button->isWindowPumping());
}

// Windows keeps a display count for the cursor, so hiding twice and showing once would leave it
// hidden. The view must change the count just when the state changes.
TEST_F(ViewInput, ShowCursorMovesTheCountOncePerChange)
{
    zem::CHIDInfo* hid = button->getMousePos();
    ASSERT_NE(hid, nullptr);
    // ShowCursor returns the count after the change, so one less is the count before; the next
    // call undoes the probe.
    const int before = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    button->showCursor(false);
    button->showCursor(false);
    EXPECT_FALSE(hid->isCursorVisible);
    EXPECT_EQ(ShowCursor(TRUE) - 1, before - 1);
    ShowCursor(FALSE);
    button->showCursor(true);
    EXPECT_TRUE(hid->isCursorVisible);
    EXPECT_EQ(ShowCursor(TRUE) - 1, before);
    ShowCursor(FALSE);
}

// The system cursor takes whole pixels and the view's records keep the fraction: 10.5 puts the
// cursor at 11 while the stored position remains 10.5. A target off the screen changes neither of
// them.
TEST_F(ViewInput, WarpsRoundHalvesAwayAndStayOnTheScreen)
{
    zem::CHIDInfo* hid = button->getMousePos();
    struct Case {
        double x, y;
        bool moves;
        long cx, cy;
    } cases[] = {{10.5, 20.5, true, 11, 21}, {10.4, 20.6, true, 10, 21}, {-1, 5, false, 0, 0}};
    for (const Case& c : cases) {
        // A known start for the cursor and the record, so a warp that must not happen can be
        // recognised by 300 staying.
        SetCursorPos(300, 300);
        hid->position = zem::CHIDPoint{300, 300};
        zem::ignoreNextMouseMove = false;
        button->warpMouse(zem::CHIDPoint{c.x, c.y}, true);
        POINT p{0, 0};
        GetCursorPos(&p);
        if (c.moves) {
            EXPECT_EQ(p.x, c.cx) << c.x;
            EXPECT_EQ(p.y, c.cy) << c.y;
            EXPECT_EQ(hid->position.x, c.x);
            EXPECT_EQ(hid->dragPosition.y, c.y);
        } else {
            EXPECT_EQ(p.x, 300);
            EXPECT_EQ(hid->position.x, 300);
        }
        // The flag to skip the next mouse move is raised just when the cursor was moved; otherwise
        // a real movement would be lost.
        EXPECT_EQ(zem::ignoreNextMouseMove, c.moves) << c.x;
    }
    // The flag is a global and is lowered again for the tests that follow.
    zem::ignoreNextMouseMove = false;
}

// Negative coordinates are valid when a monitor lies left of or above the primary one, so the test
// is against the whole desktop rectangle.
TEST_F(ViewInput, MonitorsLeftOfOrAboveThePrimaryAreWarpTargets)
{
    // Primary 1920 x 1080 at the origin, a second monitor left of it and one
    // above it.
    const RECT screen{-1280, -1024, 1920, 1080};
    struct Case {
        double x, y;
        // Left and top edges belong to the screen, right and bottom do not: 1919 is the last
        // column and 1920 is already outside.
        bool on;
    } cases[] = {{-100, 50, true},   {50, -100, true},  {-1280, -1024, true}, {-1281, 0, false},
                 {0, -1025, false},  {1919, 1079, true}, {1920, 0, false},     {0, 1080, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CView::isOnScreen(zem::CHIDPoint{c.x, c.y}, screen), c.on) << c.x << "," << c.y;
}

}  // namespace

// ---- Drags ---------------------------------------------------------------------------

#include "Core/CGlobalSettings.h"
#include "UI/Window/CDragInfo.h"

namespace {

// Adds the global settings, which a drag needs to start, and simulates the mouse by writing
// positions into the shared mouse record.
class Drag : public ViewInput {
protected:
    void SetUp() override
    {
        ViewInput::SetUp();
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings"});
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, shared.root->findObject("ui"), "core:global-settings", "global-settings", {}), "");
        settings = static_cast<zem::CGlobalSettings*>(made);
        // A simple factor for fine moves: 10 pixels become 1.
        settings->shiftFactor = 0.1;
        hid = button->getMousePos();
        ASSERT_NE(hid, nullptr);
        hid->dragPosition = zem::CHIDPoint{500, 400};
    }
    // Ends a drag that a test left running before the button and its tree are released, because an
    // active drag may still refer to them.
    void TearDown() override
    {
        drag.stopDrag();
        zem::ignoreNextMouseMove = false;
        ViewInput::TearDown();
    }
    // Moves the recorded position and runs one update, as one mouse move would. The real cursor is
    // not involved.
    void moveBy(double dx, double dy, bool fine = false)
    {
        hid->dragPosition.x += dx;
        hid->dragPosition.y += dy;
        drag.updateDrag(fine);
    }

    zem::CGlobalSettings* settings = nullptr;
    zem::CHIDInfo* hid = nullptr;
    zem::CDragInfo drag;
};

// The first move counts 10 * 0.1 = 1, the second its full 10, so the value ends at 11. The delta
// holds the last move, the value the sum.
TEST_F(Drag, FineMovesScaleByTheShiftFactor)
{
    ASSERT_EQ(zemtest::takeChain(drag.startDrag(button, nullptr, false, false, false)), "");
    moveBy(10, 0, true);
    EXPECT_DOUBLE_EQ(drag.delta.x, 1.0);
    moveBy(10, -4);
    EXPECT_DOUBLE_EQ(drag.delta.x, 10.0);
    EXPECT_DOUBLE_EQ(drag.delta.y, -4.0);
    EXPECT_DOUBLE_EQ(drag.value.x, 11.0);
}

// The raw value adds up every move. With a plain limit the value is clamped while the delta stays
// the full move: 45 + 20 gives value 50 and delta 20. With overshoot the delta is what the value
// really changed by, and the value waits until the raw sum is back in range: at 110 it stays 100,
// and the move of -15 to 95 then takes it to 85.
TEST_F(Drag, LimitsClampPlainlyOrWithOvershoot)
{
    struct Step {
        double move;
        double delta, value, raw;
    };
    struct Case {
        const char* name;
        void (*limit)(zem::CDragInfo&);
        std::vector<Step> steps;
    } cases[] = {
        {"plain maximum 50",
         [](zem::CDragInfo& d) {
             d.hasMaxX = true;
             d.maxX = 50;
         },
         {{45, 45, 45, 45}, {20, 20, 50, 65}, {-10, -10, 40, 55}}},
        {"overshoot 0..100",
         [](zem::CDragInfo& d) { d.setAxisRange(0, 100); },
         {{90, 90, 90, 90}, {20, 10, 100, 110}, {30, 0, 100, 140}, {-30, 0, 100, 110}, {-15, -15, 85, 95},
          {-100, -85, 0, -5}, {3, 0, 0, -2}, {4, 4, 4, 2}}},
        {"at the current value -30",
         [](zem::CDragInfo& d) {
             // With a value of -30 the current value becomes the lower limit: a further -10 is
             // held at -30, while +5 moves to -25.
             d.value.x = -30;
             d.limitAtCurrentValue();
         },
         {{-10, -10, -30, -10}, {5, 5, -25, -5}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zemtest::takeChain(drag.startDrag(button, nullptr, false, false, false)), "");
        // Limits are set after the start, on a drag whose raw sum begins at 0 again.
        c.limit(drag);
        int n = 0;
        for (const Step& s : c.steps) {
            moveBy(s.move, 0);
            EXPECT_DOUBLE_EQ(drag.delta.x, s.delta) << c.name << " step " << n;
            EXPECT_DOUBLE_EQ(drag.value.x, s.value) << c.name << " step " << n;
            EXPECT_DOUBLE_EQ(drag.rawValue.x, s.raw) << c.name << " step " << n;
            ++n;
        }
        drag.stopDrag();
    }
}

// The inner square spans 40 to 60 in an outer one of 0 to 100. Moved by -60 its right edge reaches
// 0, and moved by 60 its left edge reaches 100, so it can leave until the edges touch.
TEST_F(Drag, AreaLimitsKeepTheInnerRectangleTouchingTheOuter)
{
    drag.setAreaLimits(zem::CDragRect{0, 0, 100, 100}, zem::CDragRect{40, 40, 20, 20});
    EXPECT_EQ(drag.minX, -60);
    EXPECT_EQ(drag.maxX, 60);
    EXPECT_EQ(drag.minY, -60);
    EXPECT_EQ(drag.maxY, 60);
    EXPECT_FALSE(drag.isOvershoot);
}

// The follower is started with another drag as its master and updated separately from it. Its
// locked axis stays at 0 while the other one follows the move of 3, and its start stays at 500
// although the position is now 507.
TEST_F(Drag, LocksAndTheMasterDrag)
{
    zem::CDragInfo follower;
    ASSERT_EQ(zemtest::takeChain(drag.startDrag(button, nullptr, false, false, false)), "");
    ASSERT_EQ(zemtest::takeChain(follower.startDrag(button, &drag, true, false, false)), "");
    follower.isLockX = true;
    moveBy(7, 3);
    follower.updateDrag(false);
    EXPECT_EQ(follower.value.x, 0);
    EXPECT_EQ(follower.value.y, 3);
    EXPECT_EQ(follower.startPosition.x, 500);
}

// Starting again with the same object must replace its registration and not add a second one. The
// inner scope destroys the drag while it is active, and the handler and the hidden cursor must
// both be undone by that.
TEST_F(Drag, OneRegistrationPerDragAndTheEndUnregisters)
{
    {
        zem::CDragInfo held;
        ASSERT_EQ(zemtest::takeChain(held.startDrag(button, nullptr, false, true, false)), "");
        ASSERT_EQ(zemtest::takeChain(held.startDrag(button, nullptr, false, true, false)), "");
        EXPECT_EQ(hid->updateHandlers.getCount(), 1);
        EXPECT_TRUE(hid->isCursorVisible);  // the first update hides it
        hid->dragPosition.x += 3;
        held.updateDrag(false);
        EXPECT_FALSE(hid->isCursorVisible);
    }
    // The holder went in the middle of its drag.
    EXPECT_EQ(hid->updateHandlers.getCount(), 0);
    EXPECT_TRUE(hid->isCursorVisible);
}

// Recentring lets a drag go on beyond the screen edge by putting the pointer back at the start. In
// tablet mode the pointer gives absolute positions, so it stays where it is.
TEST_F(Drag, RecentringWarpsBackToTheStartExceptInTabletMode)
{
    struct Case {
        bool tablet;
        bool warps;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        settings->tabletMode = c.tablet;
        hid->dragPosition = hid->position = zem::CHIDPoint{500, 400};
        ASSERT_EQ(zemtest::takeChain(drag.startDrag(button, nullptr, false, true, true)), "");
        moveBy(60, 0);
        EXPECT_DOUBLE_EQ(drag.getDistanceFromStart(), 60.0);
        // Cleared so that the check after the recentring sees just what that call did.
        zem::ignoreNextMouseMove = false;
        drag.recenterCursor();
        // No move is dropped: one at the target counts nothing.
        EXPECT_FALSE(zem::ignoreNextMouseMove) << c.tablet;
        EXPECT_EQ(hid->dragPosition.x, c.warps ? 500 : 560) << c.tablet;
        // The warp told the drag: the next position decides where it
        // measures from, the start when the pointer jumped back.
        EXPECT_EQ(drag.isWarpPending, c.warps) << c.tablet;
        // After the warp the pointer goes from 500 to 510 and in tablet mode from 560 to 570; both
        // must count as 10, and the jump back must not appear as -60.
        moveBy(10, 0);
        EXPECT_DOUBLE_EQ(drag.delta.x, 10.0);
        if (c.warps) {
            // A pointer that did not jump back goes on from where it was.
            drag.recenterCursor();
            // The pointer was at 510 when the second warp was asked for. A next position of 530 is
            // read as movement from there, so the delta is 20 and not the 30 measured from the
            // start.
            hid->dragPosition.x = 530;
            drag.updateDrag(false);
            EXPECT_DOUBLE_EQ(drag.delta.x, 20.0);
        }
        // Puts the pointer somewhere else, so that the restore by stopDrag can be told from a
        // position that was merely left alone.
        hid->position = zem::CHIDPoint{700, 700};
        drag.stopDrag();
        // The restore at the end puts the cursor back at the start.
        EXPECT_EQ(hid->position.x, c.warps ? 500 : 700) << c.tablet;
        EXPECT_TRUE(hid->isCursorVisible);
        EXPECT_EQ(drag.value.x, 0);
    }
}

// A failed start must leave nothing behind: the drag is not active and no update handler is
// registered.
TEST_F(Drag, StartingNeedsTheGlobalSettings)
{
    settings->release();
    zem::CDragInfo lone;
    EXPECT_NE(zemtest::takeChain(lone.startDrag(button, nullptr, false, false, false)), "");
    EXPECT_FALSE(lone.isActive);
    EXPECT_EQ(hid->updateHandlers.getCount(), 0);
}

}  // namespace
