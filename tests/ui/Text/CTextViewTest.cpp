// The text view in a tree built as definitions build it, with the fake font
// of the engine tests: its options and tab group, the attribute handlers,
// content from titles, definition children and value lists, geometry at
// several interface scales, keys and focus through a window stand-in, the
// clipboard methods, the on-screen keyboard, the edit box and Tab.

#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Text/CTextView.h"

#include "Core/CCallOut.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "Core/CNotifyServer.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CDynList.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CSectorMap.h"
#include "UI/Window/CWindowSharedData.h"

#include "EventBridgeTestSupport.h"
#include "FileTestFolder.h"
#include "ObjectTestSupport.h"
#include "PlacementTestSupport.h"
#include "TextTestSupport.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using zem::CTextView;
using zemtest::str;
using zemtest::takeMessage;

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Lets a test hand the palette object a palette built in memory. `give` takes ownership of the
// pointer and deletes the set held before, so the caller must neither delete the palette
// afterwards nor give the same pointer a second time.
class TestPalette : public zem::CPaletteObject {
public:
    void give(zem::CPalette* p)
    {
        delete set;
        set = p;
    }
};

// Records the calls and events it hears, with their parameters of interest:
// the window's key-focus and auto-click calls, and the text view's events.
class Recorder : public zem::CObject {
public:
    // The base class info comes first, then one handler for each call or event that a test may
    // want to hear. An event without a handler here leaves no entry in `calls`, so a test that
    // listens to a new event needs a line added here too. The index in `simple<I>` has to match
    // the place of the name in the table of `simple`.
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addMethodHandler("change-key-focus", &Recorder::keyFocus);
        info->addMethodHandlerNoParams("focus-lost", &Recorder::simple<0>);
        info->addMethodHandlerNoParams("reset-auto-click", &Recorder::simple<1>);
        info->addMethodHandlerNoParams("text-changed", &Recorder::simple<2>);
        info->addMethodHandlerNoParams("selected-paragraph-changed", &Recorder::simple<3>);
        info->addMethodHandlerNoParams("paragraph-text-changed", &Recorder::simple<4>);
        info->addMethodHandler("editbox-text-changed", &Recorder::editboxText);
        info->addMethodHandler("popup-result", &Recorder::popupResult);
    }
    // One text per call in order of arrival, with the parameters spelled out so that a test can
    // compare the whole sequence at once. It grows until a test clears it, which the table-driven
    // tests do before each case.
    std::vector<std::string> calls;

private:
    // A handler without parameters is not told which event it serves, so each name gets its own
    // instantiation and the index selects the text to record. Instantiation 2, for example,
    // records "text-changed".
    template <int I>
    static zem::CErrorList* simple(zem::CObject* o)
    {
        static const char* const names[] = {"focus-lost", "reset-auto-click", "text-changed",
                                            "selected-paragraph-changed", "paragraph-text-changed"};
        static_cast<Recorder*>(o)->calls.push_back(names[I]);
        return nullptr;
    }
    // Writes for example "focus main.box tab 1". An empty view name, which takes the focus off
    // every view, gives "focus  tab 0" with two blanks, and the tests compare against exactly
    // that. The default -1 makes a missing "is-tab" visible instead of passing for 0.
    static zem::CErrorList* keyFocus(zem::CObject* o, zem::CEventParams* p)
    {
        static_cast<Recorder*>(o)->calls.push_back("focus " + str(p->getString("key-focus-view")) + " tab " +
                                                   std::to_string(p->getInt("is-tab", -1)));
        return nullptr;
    }
    static zem::CErrorList* editboxText(zem::CObject* o, zem::CEventParams* p)
    {
        static_cast<Recorder*>(o)->calls.push_back("editbox-text-changed '" + str(p->getString("text")) +
                                                   "' cancelled " + std::to_string(p->getInt("is-cancelled", -1)));
        return nullptr;
    }
    // The default -9 lies outside both the row numbers and the usual -1 for no row, so a result
    // delivered without its index cannot be mistaken for a real one.
    static zem::CErrorList* popupResult(zem::CObject* o, zem::CEventParams* p)
    {
        static_cast<Recorder*>(o)->calls.push_back("popup-result " + std::to_string(p->getInt("index", -9)) + " '" +
                                                   str(p->getString("text")) + "'");
        return nullptr;
    }
};

// Two levels of lists: list 0 holds two banks (each with a child list), a
// leaf and an unavailable item; its active item is the leaf. Item params
// name the list.
class TestDynList : public zem::CDynListObject {
public:
    // A list's id is its index here, and a test may change the contents at run time. The views
    // learn of a change only when the test calls `notifyListsUpdated`.
    std::vector<std::vector<std::string>> lists = {{"Factory|f", "User", "Init", "Gone"}, {"Bright", "Warm"}, {"Mine"}};
    int32_t getActiveIndex(int32_t listId) override { return listId == 0 ? 2 : -1; }
    // Parent list -1 stands for the top, whose child is list 0. The two banks in list 0 lead to
    // the list after their own index: item 1 ("User") gives list 2, which holds "Mine". Item 2 is
    // a leaf and gives -1, as does every item of lists 1 and 2.
    int32_t getChildListId(int32_t listId, int32_t index) override
    {
        if (listId == -1)
            return 0;
        return listId == 0 && (index == 0 || index == 1) ? index + 1 : -1;
    }
    // Appends to `items` without clearing it. An id outside the table adds nothing, which reads as
    // an empty list.
    void getItems(int32_t listId, zem::CStringArray& items) override
    {
        if (listId < 0 || listId >= int32_t(lists.size()))
            return;
        for (size_t i = 0; i < lists[listId].size(); ++i) {
            items.appendText(lists[listId][i].c_str());
            // The state is assigned for available items as well, not only set for "Gone".
            // Otherwise an index that held "Gone" before would stay unavailable after the test
            // changed the list.
            itemStates.findOrInsert(listId).findOrInsert(int32_t(i)).unavailable = lists[listId][i] == "Gone";
        }
    }
    zem::CErrorList* getItemParams(int32_t listId, int32_t, zem::CMap<zem::CString, zem::CString>& params) override
    {
        params.clear();
        params.findOrInsert("bank") = zem::CString::fromInt(listId);
        return nullptr;
    }
};

// A popup's root: names itself as its window, as a popup window does, and
// records "close-window".
class TestPopup : public zem::CObject {
public:
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addMethodHandlerNoParams("close-window", &TestPopup::close);
    }
    // The base init runs first and its error ends the step. Only then does the popup put its own
    // path into "window", so that a lookup of its window leads back to this object.
    zem::CErrorList* init() override
    {
        if (zem::CErrorList* err = zem::CObject::init())
            return err;
        return setAttribute("window", fullName, false);
    }
    // Only noted, not acted upon: the popup stays alive after "close-window", so a test can still
    // read this flag and has to release the object itself when it wants it gone.
    bool closed = false;

private:
    static zem::CErrorList* close(zem::CObject* o)
    {
        static_cast<TestPopup*>(o)->closed = true;
        return nullptr;
    }
};

// Opens the colour look-up of the painting.
class ColourProbe : public CTextView {
public:
    using CTextView::slotColor;
};

// Called from every SetUp, so within one run the same tags are registered again for each test and
// the helpers used here have to bear that. The test classes are registered under "test:" tags
// beside the product's rows, which keeps the real classes unchanged.
void registerClasses()
{
    using zemtest::registerTestClass;
    zemtest::registerRowsOf(zem::uiClassRows(), {"ui:textview"});
    registerTestClass("test:text-colour-probe", zem::objectFactory<ColourProbe>, CTextView::registerScheme);
    zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view", "ui:value-list-manual", "ui:window-shared-data"});
    zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings"});
    registerTestClass("test:text-palette", zem::objectFactory<TestPalette>, zem::CPaletteObject::initClassInfo);
    registerTestClass("test:text-recorder", zem::objectFactory<Recorder>, Recorder::registerScheme);
    registerTestClass("test:text-dynlist", zem::objectFactory<TestDynList>, zem::CObject::initClassInfo);
    registerTestClass("test:text-popup", zem::objectFactory<TestPopup>, TestPopup::registerScheme);
    registerTestClass("test:bridge-holder", zem::objectFactory<zemtest::BridgeObject>, zem::CObject::initClassInfo);
}

// A shared root with "ui.window-shared-data", "ui.global-settings", the
// palette "pal.Blue", the fonts "font.base" (glyphs 10 wide) and
// "font.small" (6 wide), the templates "ui:value-list-manual" and
// "ui:editbox-popup" (a plain object with a child "readout"), and a root view
// 200 x 100 whose "window" is a recorder.
class TextViewTest : public ::testing::Test {
protected:
    // Builds from the outside in: classes, templates, the shared objects under "ui", "pal" and
    // "font", and last the holder with its listener. Views look up the settings, palette and fonts
    // by path, so these have to stand before a test opens its root view. An ASSERT that fails here
    // skips the test body, yet TearDown still runs.
    void SetUp() override
    {
        registerClasses();
        zemtest::DefinitionBuilder b;
        // The popup templates use the plain TestPopup rather than a real window, so opening a
        // popup creates an object whose attributes and closing can be inspected without a window
        // on the screen.
        const std::vector<uint8_t> payload = b.payload(b.element(
            {}, {b.templateChild("ui:value-list-manual", "ui:value-list-manual", b.element({})),
                 b.templateChild("ui:editbox-popup", "core:object",
                                 b.element({}, {b.child("core:object", "readout", b.element({}))})),
                 b.templateChild("ui:window-app-popup-list", "test:text-popup", b.element({})),
                 b.templateChild("ui:virtual-keyboard", "test:text-popup", b.element({})),
                 b.templateChild("ui:virtual-keyboard-numeric", "test:text-popup", b.element({}))}));
        ASSERT_EQ(zemtest::takeChain(shared.root->loadFromMemory(payload.data(), int32_t(payload.size()), true,
                                                                 false)),
                  "");
        zem::CObject* ui = zemtest::addInitialised(shared.root, "core:object", "ui");
        zemtest::addInitialised(ui, "ui:window-shared-data", "window-shared-data");
        settings = dynamic_cast<zem::CGlobalSettings*>(zemtest::addInitialised(ui, "core:global-settings",
                                                                               "global-settings"));
        // Off by default, so that a focus in the tests does not ask for a keyboard popup.
        // OnScreenKeyboardOpensAsAPopup sets it anew for each of its cases.
        settings->showVirtualKeyboard = false;
        zem::CObject* pal = zemtest::addInitialised(shared.root, "core:object", "pal");
        auto* blue = dynamic_cast<TestPalette*>(zemtest::addInitialised(pal, "test:text-palette", "Blue"));
        auto* palette = new zem::CPalette();
        // Three colours with different values, so a test can tell which name was looked up. The
        // palette belongs to `blue` once it is given.
        zemtest::loadFlatPalette(*palette, {{"Default", 10}, {"Text", 200}, {"Selection", 90}});
        blue->give(palette);
        zem::CObject* font = zemtest::addInitialised(shared.root, "core:object", "font");
        zemtest::addFakeFont(font, "base", 10.0);
        zemtest::addFakeFont(font, "small", 6.0);

        zem::CObject* made = nullptr;
        // Made without its init steps, because the bridge and the notify server have to be set
        // before init runs. The three steps then follow by hand in the order init, attributes,
        // children.
        ASSERT_EQ(zemtest::takeChain(shared.root->addChild(made, "test:bridge-holder", "holder", false)), "");
        holder = dynamic_cast<zemtest::BridgeObject*>(made);
        holder->setBridge(&bridge);
        server.reset(new zem::CNotifyServer());
        holder->setNotifyServer(server.get());
        ASSERT_EQ(zemtest::takeChain(holder->init()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initAttributes()), "");
        ASSERT_EQ(zemtest::takeChain(holder->initChilds()), "");
        listener = dynamic_cast<Recorder*>(zemtest::addInitialised(holder, "test:text-recorder", "listener"));
    }
    // The root view normally hangs under the holder, so releasing the holder takes the views down
    // while the bridge, the notify server and the shared root are still alive. The check covers a
    // SetUp that failed before the holder was made.
    void TearDown() override
    {
        if (holder)
            holder->release();
        holder = nullptr;
    }

    std::string make(zem::CObject*& made, zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs,
                     bool finish = true)
    {
        return zemtest::makeObject(made, parent, tag, name, attrs, finish);
    }
    // The root view with its window recorder (under the holder unless a
    // parent is given); its children come later.
    zem::CView* openRoot(zem::CObject* parent = nullptr)
    {
        // The view is created unfinished: the test first adds its text views and then calls
        // `finish`, which initialises the children. The window recorder is made before the
        // "window" attribute is set, since that attribute needs its full path. A test that opens a
        // root repeatedly releases the previous one first, as `root` and `window` are simply
        // overwritten.
        zem::CObject* made = nullptr;
        EXPECT_EQ(make(made, parent ? parent : holder, "ui:view", "main",
                       {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}, {"palette", "Blue"}}, false),
                  "");
        root = dynamic_cast<zem::CView*>(made);
        EXPECT_EQ(make(made, root, "test:text-recorder", "window", {}), "");
        window = dynamic_cast<Recorder*>(made);
        EXPECT_EQ(takeMessage(root->setAttribute("window", window->getFullName(), true)), "");
        return root;
    }
    // A text view under the root: docked at the top, full width, the base
    // font, left aligned, plus the given attributes.
    CTextView* text(const char* name, const Attrs& extra, bool ok = true, const char* tag = "ui:textview")
    {
        // The defaults come first and the test's own attributes after them, so a name given twice
        // ends with the test's value when they are applied in order: {"height", "60"} wins over
        // the 20 here.
        Attrs all = {{"placement", "top"},        {"width", "full"},       {"height", "20"},
                     {"is-hidden", "false"},      {"font-name", "font.base"}, {"text-alignment", "left"},
                     {"is-focusable", "true"}};
        all.insert(all.end(), extra.begin(), extra.end());
        zem::CObject* made = nullptr;
        const std::string err = make(made, root, tag, name, all);
        // With `ok` false the test expects the creation to fail and reads the message from
        // `lastError`. The object made is returned in either case, null when the tag made no text
        // view.
        if (ok) {
            EXPECT_EQ(err, "") << name;
        }
        lastError = err;
        return dynamic_cast<CTextView*>(made);
    }
    // Initialises the children added since `openRoot` and returns the error text, "" on success.
    // Most tests read or drive their views only after this.
    std::string finish() { return takeMessage(root->initChilds()); }
    static std::string set(zem::CObject* o, const char* name, const char* value)
    {
        return takeMessage(o->setAttribute(name, value, true));
    }
    static std::vector<std::string> texts(CTextView* v)
    {
        // The layout is brought up to date before the paragraphs are read, so the texts are those
        // the view would show after a change.
        zem::CTextWrapper* w = v->getWrapper();
        w->updateLayout();
        std::vector<std::string> out;
        for (int i = 0; i < w->getParagraphCount(); ++i)
            out.push_back(zemtest::textOf(w->getParagraph(i).text));
        return out;
    }
    // The same name serves as the event and as the method called on the recorder, so only events
    // that `Recorder::registerScheme` has a handler for can be listened to.
    void listen(CTextView* v, const char* event) { listener->listenObject(v->getFullName(), event, event); }
    // Sends one key the way the window would, through the view's "key-press" method. The code is
    // either a character or one of the `zem::kKey...` constants. The result is the error text, ""
    // when the key was handled without one.
    static std::string key(CTextView* v, int code, bool ctrl = false, bool shift = false)
    {
        zem::CEventParams p;
        p.param("keycode").setInt(code);
        p.param("is-ctrl").setInt(ctrl ? 1 : 0);
        p.param("is-shift").setInt(shift ? 1 : 0);
        return zemtest::takeChain(v->callMethodWithParams("key-press", p));
    }
    static void type(CTextView* v, const char* s)
    {
        for (const char* c = s; *c; ++c)
            EXPECT_EQ(key(v, *c), "");
    }
    static std::string focus(CTextView* v, bool isTab)
    {
        zem::CEventParams p;
        p.param("is-tab").setInt(isTab ? 1 : 0);
        return zemtest::takeChain(v->callMethodWithParams("focus", p));
    }
    // A focus by a click: the press places the caret at the end of the first line.
    static std::string clickFocus(CTextView* v)
    {
        // The focus comes first and the press second, as in a real click; the x of 1000 lies far
        // beyond the 200 wide root. Both error texts are joined, so "" means that both calls
        // succeeded.
        const std::string err = focus(v, false);
        zem::CEventParams p;
        p.param("x").setDouble(1000.0);
        p.param("y").setDouble(5.0);
        return err + zemtest::takeChain(v->callMethodWithParams("mouse-press", p));
    }
    static std::string blur(CTextView* v) { return zemtest::takeChain(v->callMethod("blur")); }
    zem::CValueList* tabList(const char* name) { return dynamic_cast<zem::CValueList*>(root->findChild(name)); }
    static std::vector<std::string> values(const zem::CValueList* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->getValues(false).getCount(); ++i)
            out.push_back(str(list->getValues(false).get(i)));
        return out;
    }

    // Members are destroyed in reverse order, so the bridge and the server go before the shared
    // root. That is only in order because TearDown has released the holder, which uses both,
    // beforehand.
    zemtest::SharedRootScope shared;
    zemtest::RecordingBridge bridge;
    std::unique_ptr<zem::CNotifyServer> server;
    zemtest::BridgeObject* holder = nullptr;
    zem::CGlobalSettings* settings = nullptr;
    Recorder* listener = nullptr;
    zem::CView* root = nullptr;
    Recorder* window = nullptr;
    std::string lastError;
    zemtest::LogCapture log;
};

// ---- Init and the tab group ---------------------------------------------------------------

TEST_F(TextViewTest, InitReadsItsOptionsAndNamesTheTextColours)
{
    openRoot();
    // The title is longer than the limit on purpose: "abcdef" with "max-paragraph-length" 4 is cut
    // to "abcd", on a read-only view too.
    CTextView* both = text("both", {{"is-editbox-on-dblclick", "true"}, {"is-editbox-on-click", "true"},
                                    {"is-read-only", "true"}, {"max-paragraph-length", "4"}, {"title", "abcdef"}});
    CTextView* plain = text("plain", {{"color-slots", "A|B"}});
    ASSERT_EQ(finish(), "");
    zem::CTextWrapper* w = both->getWrapper();
    EXPECT_TRUE(w->isReadOnly);
    EXPECT_EQ(w->maxParagraphLength, 4);
    EXPECT_EQ(texts(both), std::vector<std::string>{"abcd"});
    // The text colours are colours of the drawing record, apart from the
    // image slots that "color-slots" names.
    const zem::CStringArray& names = plain->drawData->colorNames;
    // Indexes 0 to 2 are unnamed here and 3 to 5 carry the text colours, which default to "Text".
    // The two names in "color-slots" do not show up in this array; they are counted separately in
    // `slotNames`.
    ASSERT_EQ(names.getCount(), 6);
    const char* expected[] = {"", "", "", "Text", "Text", "Text"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(str(names.get(i)), expected[i]) << i;
    ASSERT_EQ(plain->drawData->slotNames.getCount(), 2);
    EXPECT_EQ(str(plain->drawData->slotNames.get(1)), "B");
    // Six slots of the view's own after the view core's.
    EXPECT_EQ(plain->getCaretSlot(), plain->totalSlotIndex + 1);
    // The caret takes the first slot after the view core's and selection index 2 the sixth, so
    // code that adds a slot to the view has to shift these numbers together.
    EXPECT_EQ(plain->getSelectionSlot(2), plain->totalSlotIndex + 6);
}

TEST_F(TextViewTest, ImageSlotsLeaveTheTextColoursAlone)
{
    openRoot();
    // Seven image slots, one more than the six colour names, so a mix-up of the two arrays would
    // overwrite the text colours or move the valid range. The static_cast holds because the tag's
    // factory makes a ColourProbe.
    auto* v = static_cast<ColourProbe*>(text(
        "probe", {{"color-slots", "a|b|c|d|e|f|g"}, {"text-color", "/Selection"}}, true, "test:text-colour-probe"));
    ASSERT_EQ(finish(), "");
    std::vector<std::string> slots;
    for (int i = 0; i < v->drawData->slotNames.getCount(); ++i)
        slots.push_back(str(v->drawData->slotNames.get(i)));
    EXPECT_EQ(slots, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(str(v->drawData->colorNames.get(3)), "/Selection");
    zem::CPalette* palette = v->drawData->rootColors->palette;
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(v->slotColor(3), palette->findColor("Selection", 0.0));
    // Without this check the line above would pass even if "Selection" were missing and both sides
    // fell back to the same colour.
    EXPECT_NE(v->slotColor(3), palette->getFallback());
    log.clear();
    // Index 6 is the first past the colours 0 to 5, although an image slot 6 ("g") exists. The
    // look-up answers with the fallback colour and logs the wrong index once; the log is cleared
    // before so that only this call counts.
    EXPECT_EQ(v->slotColor(6), palette->getFallback());
    EXPECT_EQ(log.count("WRONG COLOR INDEX 6"), 1);
}

TEST(TextViewMarks, TheNotAvailableMarkIsPutOnceAndTakenOff)
{
    // Only a complete "[N/A]" at the very front counts as the mark. "[N/A" without its bracket
    // gets one put before it, giving "[N/A][N/A", and "x[N/A]" is left alone on removal. Putting
    // the mark on a marked text or taking it off an unmarked one changes nothing.
    struct Case {
        const char* text;
        bool remove;
        const char* result;
    } cases[] = {
        {"abc", false, "[N/A]abc"}, {"[N/A]abc", false, "[N/A]abc"}, {"[N/A", false, "[N/A][N/A"},
        {"", false, "[N/A]"},       {"[N/A]abc", true, "abc"},      {"[N/A]", true, ""},
        {"abc", true, "abc"},       {"x[N/A]", true, "x[N/A]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(zem::CValueList::notAvailableText(zem::CString(c.text), c.remove)), c.result) << c.text;
}

TEST_F(TextViewTest, InitFailsWithoutGlobalSettings)
{
    // Released before the view is made, so that the view's init looks for the settings in vain.
    // The failed view is still returned by the factory, which is why the test expects an error
    // text and a pointer that is not null.
    shared.root->findObject("ui.global-settings")->release();
    openRoot();
    CTextView* v = text("t", {}, false);
    EXPECT_NE(lastError, "");
    ASSERT_NE(v, nullptr);
}

TEST_F(TextViewTest, TabGroupsShareOneListUnderTheRootView)
{
    openRoot();
    CTextView* a = text("a", {{"tab-group", "knobs"}});
    CTextView* b = text("b", {{"tab-group", "knobs"}});
    // A dot separates the parts of an object's path, as in "font.base", so a dot in the group's
    // name is written as "--" in the name of its list: "a.b" gives "tab-group-value-list-a--b".
    CTextView* c = text("c", {{"tab-group", "a.b"}});
    text("d", {});
    ASSERT_EQ(finish(), "");
    zem::CValueList* knobs = tabList("tab-group-value-list-knobs");
    ASSERT_NE(knobs, nullptr);
    EXPECT_EQ(values(knobs), (std::vector<std::string>{str(a->getFullName()), str(b->getFullName())}));
    EXPECT_EQ(str(c->getTabGroup()), ".tab-group-value-list-a--b");
    ASSERT_NE(tabList("tab-group-value-list-a--b"), nullptr);
    // Leaving: the view's name goes, the list stays.
    a->release();
    // After the release `a` must not be used any more, so only the name of `b` is computed here.
    EXPECT_EQ(values(knobs), (std::vector<std::string>{str(b->getFullName())}));
}

// ---- Attribute handlers ------------------------------------------------------------------------

// A failed font lookup must fail again when the same name is set again, and
// leave the fonts as they were.
TEST_F(TextViewTest, FontLookupFailsOnEveryTryWithTheSameName)
{
    openRoot();
    CTextView* v = text("t", {{"title", "abc"}});
    ASSERT_EQ(finish(), "");
    zem::CFont* before = v->getWrapper()->fonts[zem::CTextWrapper::kFontRegular];
    // The second round is the point: a handler that stored the name before the lookup would take
    // the repeated name for unchanged and report success. After each round the wrapper's font and
    // the view's font name are still the earlier ones.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(set(v, "font-name", "font.none"), "Font 'font.none' not found.") << attempt;
        EXPECT_EQ(v->getWrapper()->fonts[zem::CTextWrapper::kFontRegular], before) << attempt;
        EXPECT_EQ(str(v->getFontName()), "font.base") << attempt;
    }
    EXPECT_EQ(set(v, "font-name", "font.small"), "");
    EXPECT_NE(v->getWrapper()->fonts[zem::CTextWrapper::kFontRegular], before);
    double width = 0, height = 0;
    v->getWrapper()->getTextSize(&width, &height);
    // Three glyphs of "font.small" at 6 pixels each. With "font.base" still in use it would be 30.
    EXPECT_EQ(width, 18.0);
}

TEST_F(TextViewTest, AlignmentHandlersTakeExactNames)
{
    openRoot();
    CTextView* v = text("t", {{"title", "abc"}});
    ASSERT_EQ(finish(), "");
    struct Case {
        const char* attr;
        const char* value;
        int32_t code;
    };
    // The cases run on one view in this order, so each starts from the code the previous one left.
    // "Left" follows "justify": its result 0 shows that a name which does not match exactly resets
    // the alignment instead of keeping 3. An empty name also gives 0.
    const Case cases[] = {
        {"text-alignment", "right", 2},  {"text-alignment", "justify", 3}, {"text-alignment", "Left", 0},
        {"text-alignment", "left", 1},   {"text-alignment", "center", 0},  {"text-alignment", "", 0},
        {"text-alignment-v", "bottom", 0}, {"text-alignment-v", "top", 1}, {"text-alignment-v", "center", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(v, c.attr, c.value), "");
        const int32_t got = std::string(c.attr) == "text-alignment" ? v->getWrapper()->alignment
                                                                      : v->getWrapper()->alignmentV;
        EXPECT_EQ(got, c.code) << c.attr << " " << c.value;
    }
}

TEST_F(TextViewTest, ParagraphSpacingIsScaled)
{
    // The scale is set before the tree is built, because the views turn their attributes into
    // scaled pixels as they read them. Here 10 becomes 10 x 1.5 = 15.
    zemtest::UIScaleScope scale(1.5);
    openRoot();
    CTextView* v = text("t", {{"paragraph-spacing", "10"}});
    ASSERT_EQ(finish(), "");
    EXPECT_EQ(v->getWrapper()->paragraphSpacing, 15.0);
}

TEST_F(TextViewTest, TitleReplacesTheParagraphsUnlessFocused)
{
    openRoot();
    CTextView* v = text("t", {{"title", "one"}});
    ASSERT_EQ(finish(), "");
    v->getWrapper()->appendParagraph("two");
    v->getWrapper()->appendParagraph("three");
    // Setting the title to the value it already has still replaces all paragraphs: three become
    // one. A handler that skipped unchanged values would leave "two" and "three" standing.
    EXPECT_EQ(set(v, "title", "one"), "");
    EXPECT_EQ(texts(v), std::vector<std::string>{"one"});
    ASSERT_EQ(focus(v, false), "");
    // With the focus in the view a new title is accepted without an error but does not reach the
    // text, so an update from outside cannot wipe out what the user is typing.
    EXPECT_EQ(set(v, "title", "new"), "");
    EXPECT_EQ(texts(v), std::vector<std::string>{"one"});
}

// ---- Content and selection ---------------------------------------------------------------------

TEST_F(TextViewTest, ContentFromDefinitionChildrenAndValueLists)
{
    openRoot();
    zem::CObject* list = zemtest::addInitialised(root, "ui:value-list-manual", "source");
    zem::CStringArray items;
    // The three items cover the cut at the separator, which is made at its last occurrence:
    // "alpha|1|x" becomes "alpha|1", "|beta" becomes an empty text and "gamma" has nothing to cut.
    items.appendText("alpha|1|x");
    items.appendText("|beta");
    items.appendText("gamma");
    ASSERT_EQ(zemtest::takeChain(dynamic_cast<zem::CValueList*>(list)->setValues(items)), "");
    const std::string path = str(list->getFullName());
    CTextView* all = text("all", {{"text-source", path}, {"separator-char", "|"}});
    CTextView* one = text("one", {{"text-source", path}, {"text-source-single-value", "1"}});
    // An index past the items is no error. The view shows one empty paragraph, since it does not
    // allow having none.
    CTextView* beyond = text("beyond", {{"text-source", path}, {"text-source-single-value", "5"}});
    ASSERT_EQ(finish(), "");
    EXPECT_EQ(texts(all), (std::vector<std::string>{"alpha|1", "", "gamma"}));
    // This view has no "separator-char", so the item is shown whole, with its leading bar.
    EXPECT_EQ(texts(one), std::vector<std::string>{"|beta"});
    EXPECT_EQ(texts(beyond), std::vector<std::string>{""});
    // The list changes: the views follow.
    items.appendText("delta");
    ASSERT_EQ(zemtest::takeChain(dynamic_cast<zem::CValueList*>(list)->setValues(items)), "");
    EXPECT_EQ(texts(all).size(), 4u);
}

TEST_F(TextViewTest, EmptySourcesShowNoItemsOnlyWithoutParagraphs)
{
    openRoot();
    zem::CObject* list = zemtest::addInitialised(root, "ui:value-list-manual", "empty");
    const std::string path = str(list->getFullName());
    CTextView* kept = text("kept", {{"text-source", path}});
    // With "allow-no-paragraphs" an empty source is shown as the row "<no items>", which is a real
    // paragraph of the wrapper, so the view is disabled to go with it. Without the attribute the
    // view keeps one empty paragraph and stays enabled.
    CTextView* none = text("none", {{"text-source", path}, {"allow-no-paragraphs", "true"}});
    ASSERT_EQ(finish(), "");
    EXPECT_EQ(texts(kept), std::vector<std::string>{""});
    EXPECT_FALSE(kept->getIsShowingNoItems());
    EXPECT_EQ(kept->getIntAttr("is-disabled", -1), 0);
    EXPECT_EQ(texts(none), std::vector<std::string>{"<no items>"});
    EXPECT_TRUE(none->getIsShowingNoItems());
    EXPECT_EQ(none->getIntAttr("is-disabled", -1), 1);
}

TEST_F(TextViewTest, ClampSelectedParagraph)
{
    openRoot();
    CTextView* v = text("t", {{"is-paragraph-selectable", "true"}, {"allow-no-paragraphs", "true"}});
    ASSERT_EQ(finish(), "");
    listen(v, "selected-paragraph-changed");
    struct Case {
        int paragraphs;
        int32_t selected;
        int32_t expected;
        bool event;
    };
    // With paragraphs present, a selection of -1 moves to the first and one beyond the end to the
    // last: 7 of 3 paragraphs becomes 2. Without paragraphs it becomes -1. The event is sent only
    // when the number really changes, so {3, 1} and {0, -1} stay silent.
    const Case cases[] = {{3, -1, 0, true}, {3, 7, 2, true}, {3, 1, 1, false}, {0, 2, -1, true}, {0, -1, -1, false}};
    for (const Case& c : cases) {
        zem::CTextWrapper* w = v->getWrapper();
        w->clearParagraphs();
        for (int i = 0; i < c.paragraphs; ++i)
            w->appendParagraph("p");
        // Written straight into the field, so that it may be out of range. The recorder is cleared
        // afterwards, so that only what the clamp itself sends is counted.
        w->selectedParagraph = c.selected;
        listener->calls.clear();
        EXPECT_EQ(zemtest::takeChain(v->clampSelectedParagraph(true)), "");
        EXPECT_EQ(w->selectedParagraph, c.expected) << c.selected;
        EXPECT_EQ(listener->calls.size(), c.event ? 1u : 0u) << c.selected;
    }
}

TEST_F(TextViewTest, ReleaseSelectsAndDeliversTheResult)
{
    openRoot();
    zem::CObject* target = zemtest::addInitialised(holder, "core:object", "target");
    // The result travels in two steps: the view finds "target" through "result-target", then reads
    // the attribute named by "result-target-redirect-attr" from it and delivers to the object
    // named there, the listener.
    ASSERT_EQ(set(target, "opener", str(listener->getFullName()).c_str()), "");
    CTextView* v = text("t", {{"is-paragraph-selectable", "true"}, {"is-paragraph-hoverable", "true"},
                              {"is-read-only", "true"}, {"height", "60"},
                              {"result-target", str(target->getFullName())},
                              {"result-target-redirect-attr", "opener"}});
    v->getWrapper()->clearParagraphs();
    for (const char* p : {"first", "second", "[N/A]third"})
        v->getWrapper()->appendParagraph(p);
    ASSERT_EQ(finish(), "");
    listen(v, "selected-paragraph-changed");
    // A row is 17 pixels high here, so y = 20 falls on row 1 (17 to 34) and y = 40 on row 2 (34 to
    // 51).
    auto release = [&](double y) {
        zem::CEventParams p;
        p.param("x").setDouble(5.0);
        p.param("y").setDouble(y);
        return zemtest::takeChain(v->callMethodWithParams("mouse-release", p));
    };
    ASSERT_EQ(release(20.0), "");
    EXPECT_EQ(v->getWrapper()->selectedParagraph, 1);
    // The order matters to a receiver: the selection event arrives first, then the result with the
    // row's index and text.
    EXPECT_EQ(listener->calls,
              (std::vector<std::string>{"selected-paragraph-changed", "popup-result 1 'second'"}));
    listener->calls.clear();
    // Same paragraph again, then the unavailable one: nothing.
    ASSERT_EQ(release(20.0), "");
    ASSERT_EQ(release(40.0), "");
    EXPECT_EQ(v->getWrapper()->selectedParagraph, 1);
    EXPECT_TRUE(listener->calls.empty());
}

// ---- Geometry ----------------------------------------------------------------------------------------

// "max-item-count" limits the height to that many lines at every interface
// scale: the limit is kept in unscaled pixels like the heights it meets.
TEST_F(TextViewTest, MaxItemCountShowsThatManyLinesAtEveryScale)
{
    for (double s : {1.0, 1.5, 2.0}) {
        zemtest::UIScaleScope scale(s);
        openRoot();
        CTextView* v = text("list", {{"max-item-count", "4"}, {"is-read-only", "true"}});
        v->getWrapper()->clearParagraphs();
        for (int i = 0; i < 10; ++i)
            v->getWrapper()->appendParagraph("item");
        ASSERT_EQ(finish(), "");
        // The layout runs several times before anything is measured, so the limit has to hold once
        // the height has settled and must not drift from pass to pass.
        for (int pass = 0; pass < 3; ++pass)
            ASSERT_EQ(takeMessage(v->updateLayout()), "");
        const zem::CTextWrapper* w = v->getWrapper();
        const double line = w->ascent + w->descent;
        // The limit is kept unscaled while the font's ascent and descent are in scaled pixels, so
        // it is multiplied by the scale before the comparison. The view's rectangle below is
        // already scaled and is compared directly, within one pixel.
        EXPECT_NEAR(v->getMaxTextHeight() * s, 4 * line, 1e-9) << s;
        EXPECT_NEAR(v->getTotalRect().height, 4 * line, 1.0) << s;
        // Takes the whole tree down before the scale changes, so that the next round builds "main"
        // anew under the same holder.
        root->release();
    }
}

TEST_F(TextViewTest, CompactWidthFollowsTheTextAndTheScale)
{
    struct Case {
        double scale;
        bool readOnly;
        double width;
    };
    // "hello" is 5 glyphs x 10 = 50 pixels. An editable view asks for 2 more, as many as the caret
    // is wide in the painting test. The attribute is unscaled, so at scale 2 the same pixels give
    // 25 and 26.
    const Case cases[] = {{1.0, true, 50.0}, {1.0, false, 52.0}, {2.0, true, 25.0}, {2.0, false, 26.0}};
    for (const Case& c : cases) {
        zemtest::UIScaleScope scale(c.scale);
        openRoot();
        CTextView* v = text("t", {{"title", "hello"}, {"is-read-only", c.readOnly ? "true" : "false"}});
        ASSERT_EQ(finish(), "");
        // The fake font does not scale its glyphs: 50 pixels at any scale.
        EXPECT_DOUBLE_EQ(v->getDoubleAttr("compact-width", -1), c.width) << c.scale << " " << c.readOnly;
        root->release();
    }
}

// ---- Keys, focus, clipboard ------------------------------------------------------------------------

TEST_F(TextViewTest, FocusTypingAndBlurReportTheText)
{
    openRoot();
    CTextView* v = text("t", {{"title", "old"}});
    ASSERT_EQ(finish(), "");
    listen(v, "text-changed");
    listen(v, "editbox-text-changed");
    // By Tab: everything is selected, so typing replaces it.
    ASSERT_EQ(focus(v, true), "");
    EXPECT_TRUE(v->getHasFocus());
    type(v, "new");
    // "new" has replaced the selected "old", and the backspace leaves "ne". None of these keys
    // sends "text-changed"; the recorder below holds just the one that the blur sent.
    EXPECT_EQ(key(v, zem::kKeyBackspace), "");
    EXPECT_EQ(texts(v), std::vector<std::string>{"ne"});
    ASSERT_EQ(blur(v), "");
    EXPECT_EQ(listener->calls,
              (std::vector<std::string>{"text-changed", "editbox-text-changed 'ne' cancelled 0"}));
    // By a click: the caret goes to the end, nothing is selected.
    listener->calls.clear();
    ASSERT_EQ(clickFocus(v), "");
    type(v, "w");
    EXPECT_EQ(texts(v), std::vector<std::string>{"new"});
    // Escape only tells the window that the focus is lost. The recorder does not act on it, so the
    // test calls blur itself, as a window would. The blur then restores "ne", the text from before
    // this focus, and reports it as cancelled without a "text-changed".
    EXPECT_EQ(key(v, zem::kKeyEscape), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus-lost"});
    ASSERT_EQ(blur(v), "");
    EXPECT_EQ(texts(v), std::vector<std::string>{"ne"});
    EXPECT_EQ(listener->calls, std::vector<std::string>{"editbox-text-changed 'ne' cancelled 1"});
}

TEST_F(TextViewTest, EnterLeavesOnlyWhenAccepted)
{
    openRoot();
    CTextView* accept = text("accept", {{"title", "ab"}, {"is-accept-enter", "true"}});
    CTextView* split = text("split", {{"title", "ab"}});
    ASSERT_EQ(finish(), "");
    ASSERT_EQ(clickFocus(accept), "");
    EXPECT_EQ(key(accept, zem::kKeyEnter), "");
    // Enter on a view with "is-accept-enter" asks the window to give the focus to no view and
    // leaves the text as it is. Without the attribute, as in `split`, Enter breaks the line at the
    // caret, which the click put at the end.
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus  tab 0"});
    EXPECT_EQ(texts(accept), std::vector<std::string>{"ab"});
    ASSERT_EQ(clickFocus(split), "");
    EXPECT_EQ(key(split, zem::kKeyEnter), "");
    EXPECT_EQ(texts(split), (std::vector<std::string>{"ab", ""}));
}

TEST_F(TextViewTest, CopyAndPasteMethodsWorkOnTheWholeText)
{
    openRoot();
    CTextView* v = text("t", {});
    ASSERT_EQ(finish(), "");
    zemtest::MemoryClipboard clipboard;
    v->getWrapper()->setClipboard(&clipboard);
    v->getWrapper()->clearParagraphs();
    v->getWrapper()->appendParagraph("one");
    v->getWrapper()->appendParagraph("two");
    listen(v, "text-changed");
    // The click leaves a bare caret with nothing selected. Copy still takes the whole text, joined
    // with "\r\n", and does not leave a selection behind.
    ASSERT_EQ(clickFocus(v), "");
    ASSERT_EQ(zemtest::takeChain(v->callMethod("copy")), "");
    EXPECT_EQ(zemtest::textOf(clipboard.content), "one\r\ntwo");
    EXPECT_TRUE(v->getWrapper()->isSelectionEmpty());
    clipboard.content = "x\r\ny\r\nz";
    // Paste replaces the whole text rather than inserting at the caret: "one" and "two" are gone
    // and three paragraphs stand in their place. It counts as one change, with one event and one
    // undo step.
    ASSERT_EQ(zemtest::takeChain(v->callMethod("paste")), "");
    EXPECT_EQ(texts(v), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(listener->calls, std::vector<std::string>{"text-changed"});
    // One undo step brings the old text back.
    EXPECT_EQ(key(v, zem::kKeyUndo), "");
    EXPECT_EQ(texts(v), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TextViewTest, OnScreenKeyboardTypesThroughTheKeyHandler)
{
    openRoot();
    CTextView* v = text("t", {});
    zem::CObject* caps = zemtest::addInitialised(holder, "core:object", "caps");
    ASSERT_EQ(finish(), "");
    ASSERT_EQ(clickFocus(v), "");
    const std::string capsPath = str(caps->getFullName());
    struct Case {
        const char* key;
        const char* capsButton;
        const char* text;
    };
    ASSERT_EQ(set(caps, "is-active", "true"), "");
    // The caps button's "is-active" is the only memory of the caps state. It starts on, so "Q"
    // types "Q"; "CAPS" turns it off without typing, and the next "Q" types "q". A key sent
    // without a button types small letters, "CAPS" without a button and an empty key do nothing,
    // and "Bkspace" removes the 7 again.
    const Case cases[] = {
        {"Q", "caps", "Q"},      {"CAPS", "caps", "Q"},   {"Q", "caps", "Qq"},  {"K", "", "Qqk"},
        {"CAPS", "", "Qqk"},     {"", "caps", "Qqk"},     {"7", "caps", "Qqk7"}, {"Bkspace", "", "Qqk"},
    };
    for (const Case& c : cases) {
        zem::CEventParams p;
        p.param("key").setCString(c.key);
        p.param("caps-button").setString(*c.capsButton ? zem::CString(capsPath.c_str()) : zem::CString());
        EXPECT_EQ(zemtest::takeChain(v->callMethodWithParams("virtual-keyboard-press", p)), "") << c.key;
        EXPECT_EQ(texts(v), std::vector<std::string>{c.text}) << c.key;
    }
    // The default is true, so a missing attribute would fail the check as well.
    EXPECT_FALSE(caps->getBoolAttr("is-active", true));
    zem::CEventParams ok;
    ok.param("key").setCString("OK");
    EXPECT_EQ(zemtest::takeChain(v->callMethodWithParams("virtual-keyboard-press", ok)), "");
    // "OK" acts as the Enter key. This view has no "is-accept-enter", so the line is broken
    // instead of the focus being left.
    EXPECT_EQ(texts(v), (std::vector<std::string>{"Qqk", ""}));
}

// ---- Edit box and Tab ----------------------------------------------------------------------------------

// The box's left border comes from the area's inner left, which is already
// scaled; the border syntax scales it again, so it is unscaled first, as the
// top is.
TEST_F(TextViewTest, EditBoxBordersAreUnscaledOnce)
{
    for (double s : {1.0, 2.0}) {
        zemtest::UIScaleScope scale(s);
        openRoot();
        CTextView* v = text("t", {{"is-read-only", "true"}, {"is-paragraph-selectable", "true"},
                                  {"inner-border", "L5"}, {"is-editbox-full", "false"}, {"height", "60"}});
        v->getWrapper()->clearParagraphs();
        v->getWrapper()->appendParagraph("one");
        v->getWrapper()->appendParagraph("two");
        ASSERT_EQ(finish(), "");
        // The request only notes the box; the next layout update creates it. Looking for
        // "temp-editbox" before the update would find nothing.
        ASSERT_EQ(zemtest::takeChain(v->requestEditBox(1, false)), "");
        ASSERT_EQ(takeMessage(v->updateLayout()), "");
        zem::CObject* box = v->findChild("temp-editbox");
        ASSERT_NE(box, nullptr) << s;
        // The same text is expected at both scales, because borders are written in unscaled
        // pixels: 5 for the inner border and 17 for the top of the second row.
        EXPECT_EQ(str(box->getStringAttrCopy("outer-border", "")), "L5.0000 T17.0000") << s;
        EXPECT_EQ(str(box->getStringAttrCopy("title", "")), "two");
        EXPECT_EQ(v->getEditParagraph(), 1);
        // The focus goes to the box's readout and not to the box itself, and as if by Tab, which
        // selects the whole name so that typing replaces it.
        EXPECT_EQ(window->calls.back(), "focus " + str(box->getFullName()) + ".readout tab 1");
        root->release();
    }
}

// A box that is not full, laid over a scrolled list, made from a template
// shaped as the product's (under the list's own root, so that it is found
// before the plain one of the shared root): it lies on the renamed row, from
// the text's left edge to the list's right edge before the scroll bar, one
// line high, and its readout fills it. At each scale, wherever the list is
// scrolled to, and after its scroll bar widened.
TEST_F(TextViewTest, ABoxThatIsNotFullLiesOnItsRow)
{
    zemtest::DefinitionBuilder b;
    const std::vector<uint8_t> payload = b.payload(b.element(
        {}, {b.templateChild(
                "ui:editbox-popup", "ui:view",
                b.element({{"placement", "match"}, {"width", "100%"}, {"height", "100%"}, {"min-width", "100%"},
                           {"compact-width", "0"}, {"outer-border", "0"}, {"inner-border", "0"}},
                          {b.child("ui:textview", "readout",
                                   b.element({{"placement", "{/^ readout-placement?full}"}, {"width", "full"},
                                              {"height", "compact"}, {"inner-border", "LR4"},
                                              {"font-name", "font.base"}, {"title", "{/^ title}"},
                                              {"is-read-only", "false"}, {"is-focusable", "true"}}))}))}));
    // The definition is loaded into an object under the holder, and `openRoot(boxes)` puts the
    // root view below it. The search for "ui:editbox-popup" passes this object first on its way up
    // to the shared root.
    zem::CObject* boxes = nullptr;
    ASSERT_EQ(zemtest::takeChain(holder->addChild(boxes, "core:object", "boxes", false)), "");
    ASSERT_EQ(zemtest::takeChain(boxes->loadFromMemory(payload.data(), int32_t(payload.size()), true, false)), "");
    for (double s : {1.0, 2.0}) {
        for (double offset : {0.0, 0.5}) {
            zemtest::UIScaleScope scale(s);
            openRoot(boxes);
            CTextView* v = text("list", {{"is-read-only", "true"}, {"is-paragraph-selectable", "true"},
                                         {"is-scrollable", "true"}, {"scroller-width", "10"},
                                         {"inner-border", "LR4 TB2"}, {"paragraph-spacing", "2"},
                                         {"height", "60"}, {"editbox-placement", "overlay"},
                                         {"editbox-readout-placement", "full"}, {"is-editbox-full", "false"},
                                         {"editbox-inner-border", ""}});
            v->getWrapper()->clearParagraphs();
            for (const char* name : {"one", "two", "three", "four", "five", "six"})
                v->getWrapper()->appendParagraph(name);
            ASSERT_EQ(finish(), "");
            // The list has six rows in a height of 60, more than fit, so an offset of 0.5 really
            // scrolls it. The layout runs before the box is requested, so the box opens over a
            // list that is already scrolled.
            ASSERT_EQ(set(v, "offset-y", offset > 0.0 ? "0.5" : "0"), "");
            ASSERT_EQ(takeMessage(v->updateLayout()), "");
            ASSERT_EQ(zemtest::takeChain(v->requestEditBox(3, false)), "");
            ASSERT_EQ(takeMessage(v->updateLayout()), "");
            auto* box = dynamic_cast<zem::CViewBasePlacement*>(v->findChild("temp-editbox"));
            ASSERT_NE(box, nullptr);
            auto* readout = dynamic_cast<zem::CViewBasePlacement*>(box->findChild("readout"));
            ASSERT_NE(readout, nullptr);
            // The list's content is scrolled and narrowed by its scroll bar,
            // which may widen while the box is open (a new row overflows).
            for (const char* bar : {"10", "20"}) {
                ASSERT_EQ(set(v, "scroller-width", bar), "");
                ASSERT_EQ(takeMessage(v->updateLayout()), "");
                const zem::LayoutRect list = v->getArea()->getTotalRect();
                // Checks the ground the test stands on: the wider bar must really narrow the
                // content. At scale 2 with a bar of 20 the width is (200 - 20) x 2 = 360.
                ASSERT_NEAR(list.width, (200.0 - std::stod(bar)) * s, 0.001);
                const zem::CTextParagraph& row = v->getWrapper()->getParagraph(3);
                ASSERT_GT(row.height, 0.0);
                // Only the left inner border of 4 is taken off, because the box runs to the right
                // edge. At scale 1 with a bar of 10 that is a width of 190 - 4 = 186, starting 4
                // pixels in.
                const zem::LayoutRect want{list.x + 4.0 * s, list.y + row.top, list.width - 4.0 * s, row.height};
                const std::string where =
                    "scale " + std::to_string(s) + " offset " + std::to_string(offset) + " bar " + bar;
                // The readout has to cover the same rectangle as the box, so both are held against
                // one expectation.
                for (const zem::CViewBasePlacement* p : {box, readout}) {
                    const zem::LayoutRect got = p->getArea()->getTotalRect();
                    EXPECT_NEAR(got.x, want.x, 0.001) << where;
                    EXPECT_NEAR(got.y, want.y, 0.001) << where;
                    EXPECT_NEAR(got.width, want.width, 0.001) << where;
                    EXPECT_NEAR(got.height, want.height, 0.001) << where;
                }
            }
            root->release();
        }
    }
}

TEST_F(TextViewTest, EditBoxResultIsTrimmedAndReportedOnlyWhenChanged)
{
    openRoot();
    CTextView* v = text("t", {{"is-read-only", "true"}, {"is-paragraph-selectable", "true"},
                              {"editbox-empty-value", " default "}});
    v->getWrapper()->clearParagraphs();
    v->getWrapper()->appendParagraph("name");
    ASSERT_EQ(finish(), "");
    v->getWrapper()->selectParagraph(0);
    listen(v, "text-changed");
    listen(v, "paragraph-text-changed");
    struct Case {
        const char* text;
        int cancelled;
        const char* stored;
        size_t events;
    };
    // The text is trimmed before it is compared: " name\t" equals the stored "name" and sends
    // nothing. A cancelled result is dropped whatever it says. "\r\nnew " is stored as "new" and
    // sends both events. A blank result takes "editbox-empty-value", itself trimmed from " default
    // " to "default".
    const Case cases[] = {{" name\t", 0, "name", 0}, {"other", 1, "name", 0}, {"\r\nnew ", 0, "new", 2},
                          {"  ", 0, "default", 2}};
    for (const Case& c : cases) {
        listener->calls.clear();
        zem::CEventParams p;
        p.param("text").setCString(c.text);
        p.param("is-cancelled").setInt(c.cancelled);
        EXPECT_EQ(zemtest::takeChain(v->callMethodWithParams("editbox-text-changed", p)), "");
        EXPECT_EQ(texts(v), std::vector<std::string>{c.stored}) << c.text;
        EXPECT_EQ(listener->calls.size(), c.events) << c.text;
    }
}

// Ending the edit box drops one asked for and not made yet, and takes the
// key focus off an open one, which keeps what was typed as a press
// elsewhere does.
TEST_F(TextViewTest, EndingTheEditBoxDropsAWaitingOneAndTakesTheFocusOffAnOpenOne)
{
    openRoot();
    CTextView* v = text("t", {{"is-read-only", "true"}, {"is-paragraph-selectable", "true"}, {"height", "60"}});
    v->getWrapper()->clearParagraphs();
    v->getWrapper()->appendParagraph("one");
    v->getWrapper()->appendParagraph("two");
    ASSERT_EQ(finish(), "");
    ASSERT_EQ(zemtest::takeChain(v->requestEditBox(1, false)), "");
    ASSERT_EQ(zemtest::takeChain(v->endEditBox()), "");
    EXPECT_FALSE(v->getIsEditBoxPending());
    // The update that would have made the box runs and must not find the request any more.
    ASSERT_EQ(takeMessage(v->updateLayout()), "");
    EXPECT_EQ(v->findChild("temp-editbox"), nullptr);
    // Cleared so that the next check sees only this second call, which has neither a waiting nor
    // an open box to end and must leave the key focus alone.
    window->calls.clear();
    ASSERT_EQ(zemtest::takeChain(v->endEditBox()), "");
    EXPECT_TRUE(window->calls.empty()) << "no box: the focus stays";

    ASSERT_EQ(zemtest::takeChain(v->requestEditBox(1, false)), "");
    ASSERT_EQ(takeMessage(v->updateLayout()), "");
    zem::CObject* box = v->findChild("temp-editbox");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(zemtest::takeChain(v->endEditBox()), "");
    // The focus is given to no view, not back to the list.
    EXPECT_EQ(window->calls.back(), "focus  tab 0");
}

// Tab walks the group's list by name; a name that is no text view is passed
// over like a hidden or disabled member.
TEST_F(TextViewTest, TabSkipsMembersThatAreNoTextViews)
{
    openRoot();
    CTextView* a = text("a", {{"tab-group", "g"}});
    zem::CObject* plain = nullptr;
    ASSERT_EQ(make(plain, root, "ui:view", "plain", {{"width", "10"}, {"height", "10"}}), "");
    CTextView* hidden = text("hidden", {{"tab-group", "g"}, {"is-hidden", "true"}});
    CTextView* c = text("c", {{"tab-group", "g"}});
    CTextView* disabled = text("disabled", {{"tab-group", "g"}, {"is-disabled", "true"}});
    ASSERT_EQ(finish(), "");
    zem::CValueList* list = tabList("tab-group-value-list-g");
    ASSERT_NE(list, nullptr);
    // The plain view's name, put in the list by another hand, after a.
    zem::CStringArray members;
    members.append(a->getFullName());
    members.append(plain->getFullName());
    members.append(hidden->getFullName());
    members.append(c->getFullName());
    members.append(disabled->getFullName());
    // Replaces the list that the views filled themselves. The order is now a, plain, hidden, c,
    // disabled.
    ASSERT_EQ(zemtest::takeChain(list->setValues(members)), "");
    struct Case {
        CTextView* from;
        bool backwards;
        CTextView* to;
    };
    // Forwards from a, the walk passes plain and hidden and reaches c; from c it passes disabled
    // and wraps round to a. Backwards from a it wraps to the end, passes disabled and stops at c;
    // from c it passes hidden and plain back to a.
    const Case cases[] = {{a, false, c}, {c, false, a}, {a, true, c}, {c, true, a}};
    for (const Case& t : cases) {
        window->calls.clear();
        EXPECT_EQ(key(t.from, zem::kKeyTab, false, t.backwards), "");
        EXPECT_EQ(window->calls, std::vector<std::string>{"focus " + str(t.to->getFullName()) + " tab 1"})
            << str(t.from->getFullName()) << " " << t.backwards;
    }
    // Ctrl+Tab types blanks instead.
    ASSERT_EQ(clickFocus(a), "");
    window->calls.clear();
    EXPECT_EQ(key(a, zem::kKeyTab, true), "");
    EXPECT_TRUE(window->calls.empty());
    // The view began empty, so the four blanks are what one Ctrl+Tab types.
    EXPECT_EQ(texts(a), std::vector<std::string>{"    "});
}

// ---- Painting ----------------------------------------------------------------------------------

// The selection and the caret are inverted over whatever lies under them
// (red and green wholly, blue by a quarter, as the view core highlights),
// never filled with the palette's "Selection"; nothing is inverted before
// the first caret or selection. "old" is three glyphs of 10 pixels; a
// selection reaches one pixel past its last glyph.
TEST_F(TextViewTest, SelectionAndCaretAreInvertedOverTheText)
{
    // Any ground would do that the masks change visibly. From 0x20, inverting gives 0x60 in blue
    // and 0xDF in green and red.
    constexpr uint8_t kGround = 0x20;
    struct Case {
        const char* what;
        // Brings the view into the state to be drawn and returns the error text, "" when every
        // call succeeded.
        std::function<std::string(CTextView*)> act;
        std::string row;  // y = 5, x = 0..39: '.' untouched, '#' inverted
    } cases[] = {
        {"never focused", [](CTextView*) { return std::string(); }, std::string(40, '.')},
        // The selection covers x 0 to 30 (31 pixels), the caret 30 and 31:
        // inverted twice, 30 is left as it was.
        {"all selected by Tab, the caret after it", [](CTextView* v) { return focus(v, true); },
         std::string(30, '#') + ".#" + std::string(8, '.')},
        {"the caret alone after a click", clickFocus, std::string(30, '.') + "##" + std::string(8, '.')},
        {"the selection while the blink hides the caret",
         [](CTextView* v) {
             // The first tick after the focus keeps the caret; the second hides it.
             std::string err = focus(v, true);
             // Two ticks are needed, so the timer is called twice. The selection does not blink
             // and stays, and as the caret is gone pixel 30 is inverted once and shows as '#'.
             err += zemtest::takeChain(v->callMethod("cursor-timer"));
             err += zemtest::takeChain(v->callMethod("cursor-timer"));
             return err;
         },
         std::string(31, '#') + std::string(9, '.')},
    };
    // One view per case, stacked; each drawn alone.
    openRoot();
    std::vector<CTextView*> views;
    // Four views of height 20 take 80 pixels, so all of them lie within the first sector of 128 x
    // 128 that is drawn below.
    for (size_t i = 0; i < std::size(cases); ++i)
        views.push_back(text(("t" + std::to_string(i)).c_str(), {{"title", "old"}}));
    ASSERT_EQ(finish(), "");
    ASSERT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 128, 128)), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        CTextView* v = views[i];
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(c.act(v), "");
        zem::CLinearBitmap target;
        ASSERT_EQ(zemtest::takeChain(target.resize(128, 128)), "");
        // The target is filled with a known ground by hand, since the view draws over whatever is
        // already there and inversion can only be recognised against a known value.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int k = 0; k < 4; ++k)
                    target.pixelAt(x, y)[k] = kGround;
        v->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
        std::string row;
        for (int x = 0; x < 40; ++x) {
            const uint8_t* p = target.pixelAt(int(v->getTotalRect().x) + x, int(v->getTotalRect().y) + 5);
            const bool untouched = p[0] == kGround && p[1] == kGround && p[2] == kGround;
            // Bytes blue, green, red.
            const bool inverted = p[0] == (kGround ^ 0x40) && p[1] == (kGround ^ 0xFF) && p[2] == (kGround ^ 0xFF);
            // A pixel that is neither the ground nor its exact inverse becomes '?', so a highlight
            // painted in a palette colour fails the comparison instead of passing as inverted.
            row += untouched ? '.' : inverted ? '#' : '?';
        }
        EXPECT_EQ(row, c.row);
    }
}

// The highlight is laid after the glyphs, so a glyph under the selection
// is inverted too, not painted over an inverted ground. "o d": the two
// letters are given solid pixels, the blank between them shows which rows
// the selection covers.
TEST_F(TextViewTest, TheSelectionIsInvertedOverTheGlyphsToo)
{
    constexpr uint8_t kGround = 0x20;
    auto* fonts = dynamic_cast<zem::CFontObject*>(shared.root->findObject("font.base"));
    ASSERT_NE(fonts, nullptr);
    // The fonts of the object are all changed, so it does not matter which of them the view draws
    // with. The old image is deleted before the new one takes its place in the font, and the
    // advance of 10 is set so that the text keeps its width.
    for (zem::CFont* font : fonts->fonts) {
        for (char c : std::string("od")) {
            delete font->images[c];
            auto* image = new zem::CImage();
            zem::CImageLayer* layer = zemtest::solidLayer(10, 12);
            layer->advance = 10.0;
            image->layers.append(layer);
            font->images[c] = image;
        }
    }
    openRoot();
    CTextView* plain = text("plain", {{"title", "o d"}});
    CTextView* selected = text("selected", {{"title", "o d"}});
    ASSERT_EQ(finish(), "");
    ASSERT_EQ(zemtest::takeChain(root->getSectorMap()->resize(root, 128, 128)), "");
    ASSERT_EQ(focus(selected, true), "");
    // An ASSERT inside the lambda leaves only the lambda. The test goes on with that bitmap
    // unfinished, and the counts at the end are then what shows the failure.
    auto render = [&](CTextView* v, zem::CLinearBitmap& target) {
        ASSERT_EQ(zemtest::takeChain(target.resize(128, 128)), "");
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int k = 0; k < 4; ++k)
                    target.pixelAt(x, y)[k] = kGround;
        v->renderSector(&target, 0, zem::CIntRect{0, 0, 128, 128});
    };
    zem::CLinearBitmap before, after;
    // The two views differ only in their selection, so each pixel of the selected one is held
    // against the same place in the plain one, both counted from their own corner.
    render(plain, before);
    render(selected, after);
    // Bytes blue, green, red: the view core inverts by these masks.
    const auto inverted = [](const uint8_t* now, const uint8_t* was) {
        return now[0] == (was[0] ^ 0x40) && now[1] == (was[1] ^ 0xFF) && now[2] == (was[2] ^ 0xFF);
    };
    const auto at = [](zem::CLinearBitmap& bitmap, CTextView* v, int x, int y) {
        return bitmap.pixelAt(int(v->getTotalRect().x) + x, int(v->getTotalRect().y) + y);
    };
    int selectedRows = 0, glyphPixels = 0, notInverted = 0;
    for (int y = 0; y < int(plain->getTotalRect().height); ++y) {
        // x = 15 lies in the blank between the letters (10 to 19), where no glyph hides the
        // ground, so it tells whether the selection covers this row.
        if (!inverted(at(after, selected, 15, y), at(before, plain, 15, y)))
            continue;  // a row the selection does not cover
        ++selectedRows;
        // Stops at 30, the end of the three glyphs. From there on the caret stands, and where it
        // meets the selection the pixels are inverted twice and look untouched.
        for (int x = 0; x < 30; ++x) {
            const uint8_t* was = at(before, plain, x, y);
            if (was[0] == kGround && was[1] == kGround && was[2] == kGround)
                continue;
            ++glyphPixels;
            notInverted += !inverted(at(after, selected, x, y), was);
        }
    }
    // These two guard the last check, which would also hold if no selected row or no glyph pixel
    // had been found at all.
    EXPECT_GT(selectedRows, 0);
    EXPECT_GT(glyphPixels, 0);
    EXPECT_EQ(notInverted, 0) << "of " << glyphPixels << " glyph pixels";
}

}  // namespace

// ---- Dynamic lists, sub-list popups, the on-screen keyboard popup, hover ------------------------

TEST_F(TextViewTest, DynamicListFeedsTheParagraphsAndIsFollowed)
{
    openRoot();
    auto* list = dynamic_cast<TestDynList*>(zemtest::addInitialised(root, "test:text-dynlist", "lists"));
    const std::string path = str(list->getFullName());
    CTextView* top = text("top", {{"text-source", path}, {"separator-char", "|"}, {"height", "60"}});
    // Parent list 0 and parent item 1 lead to list 2, so the view shows "Mine". The view above
    // names no parent and gets list 0.
    CTextView* sub = text("sub", {{"text-source", path}, {"dynamic-list-parent-id", "0"},
                                  {"dynamic-list-parent-item", "1"}});
    ASSERT_EQ(finish(), "");
    EXPECT_EQ(texts(top), (std::vector<std::string>{"Factory", "User", "Init", "Gone"}));
    EXPECT_EQ(top->getDynListId(), 0);
    EXPECT_TRUE(top->getWrapper()->getParagraph(3).isUnavailable);
    EXPECT_FALSE(top->getWrapper()->getParagraph(2).isUnavailable);
    EXPECT_EQ(top->getWrapper()->activeParagraph, 2);
    EXPECT_EQ(sub->getDynListId(), 2);
    EXPECT_EQ(texts(sub), std::vector<std::string>{"Mine"});
    // The lists change: "dynamic-list-updated" refills the views.
    list->lists[2] = {"Mine", "Yours"};
    ASSERT_EQ(zemtest::takeChain(list->notifyListsUpdated()), "");
    EXPECT_EQ(texts(sub), (std::vector<std::string>{"Mine", "Yours"}));
    list->lists[2].clear();
    ASSERT_EQ(zemtest::takeChain(list->notifyListsUpdated()), "");
    // Without "allow-no-paragraphs" the engine keeps one empty paragraph.
    EXPECT_EQ(texts(sub), std::vector<std::string>{""});
}

// "is-active-item-only": a read-out of the list's choice, the active item
// alone, following the list; nothing while the list has no active item.
TEST_F(TextViewTest, AReadOutShowsOnlyTheActiveItem)
{
    openRoot();
    auto* list = dynamic_cast<TestDynList*>(zemtest::addInitialised(root, "test:text-dynlist", "lists"));
    const std::string path = str(list->getFullName());
    CTextView* current = text("current", {{"text-source", path}, {"is-active-item-only", "true"},
                                          {"allow-no-paragraphs", "true"}, {"no-items-title", ""}});
    // Its list is the child of item 0, list 1, for which TestDynList reports no active item. The
    // empty "no-items-title" leaves the row blank instead of showing "<no items>".
    CTextView* sub = text("sub", {{"text-source", path}, {"dynamic-list-parent-id", "0"},
                                  {"dynamic-list-parent-item", "0"}, {"is-active-item-only", "true"},
                                  {"allow-no-paragraphs", "true"}, {"no-items-title", ""}});
    ASSERT_EQ(finish(), "");
    EXPECT_EQ(texts(current), std::vector<std::string>{"Init"});
    EXPECT_EQ(current->getWrapper()->activeParagraph, -1) << "no arrow on the only row";
    EXPECT_EQ(texts(sub), std::vector<std::string>{""}) << "list 1 has no active item";
    list->lists[0][2] = "Renamed";
    ASSERT_EQ(zemtest::takeChain(list->notifyListsUpdated()), "");
    EXPECT_EQ(texts(current), std::vector<std::string>{"Renamed"});
    // An active index past the items shows nothing.
    list->lists[0].resize(2);
    ASSERT_EQ(zemtest::takeChain(list->notifyListsUpdated()), "");
    EXPECT_EQ(texts(current), std::vector<std::string>{""});
}

// Selecting an item with a child list opens its popup list (replacing the
// one open); a leaf closes it and delivers the result; a value list never
// opens one.
TEST_F(TextViewTest, SubListPopupsOpenAndAPickComesBack)
{
    openRoot();
    auto* list = dynamic_cast<TestDynList*>(zemtest::addInitialised(root, "test:text-dynlist", "lists"));
    zem::CObject* target = zemtest::addInitialised(holder, "core:object", "target");
    ASSERT_EQ(set(target, "opener", str(listener->getFullName()).c_str()), "");
    const Attrs listAttrs = {{"text-source", str(list->getFullName())}, {"is-paragraph-selectable", "true"},
                             {"is-read-only", "true"}, {"height", "80"}, {"separator-char", "|"},
                             {"result-target", str(target->getFullName())},
                             {"result-target-redirect-attr", "opener"}};
    CTextView* v = text("banks", listAttrs);
    Attrs subAttrs = listAttrs;
    subAttrs.push_back({"dynamic-list-parent-id", "0"});
    subAttrs.push_back({"dynamic-list-parent-item", "0"});
    CTextView* sub = text("presets", subAttrs);
    ASSERT_EQ(finish(), "");
    // Rows are 17 pixels high, so y = 10, 30 and 50 fall on rows 0, 1 and 2.
    auto release = [](CTextView* view, double y) {
        zem::CEventParams p;
        p.param("x").setDouble(5.0);
        p.param("y").setDouble(y);
        return zemtest::takeChain(view->callMethodWithParams("mouse-release", p));
    };
    struct Case {
        double y;
        int32_t parentItem;  // -1: no popup open afterwards
        const char* result;  // the result delivered, "" for none
    };
    // "Factory" opens a popup, "User" replaces it with another, the leaf "Init" closes that one
    // and delivers its result, and "Factory" opens a popup again, which shows that closing left
    // the view ready for the next.
    const Case cases[] = {
        {10.0, 0, ""},
        {30.0, 1, ""},
        {50.0, -1, "popup-result 2 'Init'"},
        {10.0, 0, ""},
    };
    TestPopup* previous = nullptr;
    for (const Case& c : cases) {
        listener->calls.clear();
        ASSERT_EQ(release(v, c.y), "") << c.y;
        if (previous) {
            EXPECT_TRUE(previous->closed) << c.y;
            // TestPopup only records that it was told to close, so the test releases it. Otherwise
            // the closed popup would still be alive when the next case looks for one.
            previous->release();
        }
        previous = nullptr;
        EXPECT_EQ(listener->calls, *c.result ? std::vector<std::string>{c.result} : std::vector<std::string>{})
            << c.y;
        if (c.parentItem < 0) {
            EXPECT_TRUE(v->getPopupPath().isEmpty() || !v->findObject(v->getPopupPath())) << c.y;
            continue;
        }
        auto* popup = dynamic_cast<TestPopup*>(v->findObject(v->getPopupPath()));
        ASSERT_NE(popup, nullptr) << c.y;
        EXPECT_FALSE(popup->closed);
        EXPECT_EQ(popup->getIntAttr("popup-dynamic-list-parent-id", -9), 0);
        // These attributes are how the popup learns which list to show: parent list 0 and the row
        // that was picked. A default of -9 lets a missing attribute fail.
        EXPECT_EQ(popup->getIntAttr("popup-dynamic-list-parent-item", -9), c.parentItem);
        EXPECT_EQ(str(popup->getStringAttrCopy("popup-result-target-redirect-attr", "")), "original-opener");
        // Together with "opener" and the alignment, the position below ties the popup to the view
        // that opened it. For row 1 of this 80 high view, "window-y" is the view's y + 80 + 17.
        EXPECT_EQ(str(popup->getStringAttrCopy("window-alignment", "")), "right");
        EXPECT_EQ(str(popup->getStringAttrCopy("popup-inner-border", "")), "LR6");
        EXPECT_EQ(str(popup->getStringAttrCopy("opener", "")), str(v->getFullName()));
        // The item's top (17 per paragraph) places it beside the item.
        EXPECT_DOUBLE_EQ(popup->getDoubleAttr("window-x", 0.0), v->getTotalRect().x - 5.0);
        EXPECT_DOUBLE_EQ(popup->getDoubleAttr("window-y", 0.0),
                         v->getTotalRect().y + v->getTotalRect().height + c.parentItem * 17.0);
        previous = popup;
    }
    // The popup's own list shows the child list; a pick there delivers the
    // item with its list and the list's item params.
    EXPECT_EQ(texts(sub), (std::vector<std::string>{"Bright", "Warm"}));
    listener->calls.clear();
    // y = 30 is row 1 of list 1, "Warm". It has no child list, so the pick is delivered through
    // the same target and no popup is opened.
    ASSERT_EQ(release(sub, 30.0), "");
    EXPECT_EQ(listener->calls, std::vector<std::string>{"popup-result 1 'Warm'"});
    EXPECT_TRUE(sub->getPopupPath().isEmpty());
    // A list of values has no sub-lists.
    zem::CObject* values = zemtest::addInitialised(root, "ui:value-list-manual", "values");
    zem::CStringArray items;
    items.appendText("a");
    items.appendText("b");
    ASSERT_EQ(zemtest::takeChain(dynamic_cast<zem::CValueList*>(values)->setValues(items)), "");
    CTextView* plain = text("plain", {{"text-source", str(values->getFullName())}, {"is-paragraph-selectable", "true"},
                                      {"is-read-only", "true"}, {"height", "40"}});
    // This view was made after `finish` had run, so its own children are initialised here.
    ASSERT_EQ(takeMessage(plain->initChilds()), "");
    ASSERT_EQ(release(plain, 30.0), "");
    EXPECT_EQ(plain->getWrapper()->selectedParagraph, 1);
    EXPECT_TRUE(plain->getPopupPath().isEmpty());
}

// With the setting on, the focus opens the view's keyboard as a popup below
// it at the next area update, and the blur closes it. While a dialog of
// ours runs on the thread none opens: it would open under the dialog.
TEST_F(TextViewTest, OnScreenKeyboardOpensAsAPopup)
{
    struct Case {
        const char* tag;
        bool setting;
        bool inDialog;
        const char* expected;  // "" for no popup
    };
    // An empty tag stands for the normal keyboard and a given tag is used as it is. The last two
    // cases open nothing, for different reasons: the setting is off, or a dialog is running.
    const Case cases[] = {
        {"", true, false, "ui:virtual-keyboard"},
        {"ui:virtual-keyboard-numeric", true, false, "ui:virtual-keyboard-numeric"},
        {"", false, false, ""},
        {"", true, true, ""},
    };
    for (const Case& c : cases) {
        settings->showVirtualKeyboard = c.setting;
        openRoot();
        CTextView* v = text("t", {{"is-virtual-keyboard-allowed", "true"}, {"virtual-keyboard-tag", c.tag}});
        ASSERT_EQ(finish(), "");
        // The object marks the thread as being in a dialog for as long as it exists: from
        // `emplace` until `reset`, which spans the focus and the area update.
        std::optional<zem::CCallOutLoop> dialog;
        if (c.inDialog)
            dialog.emplace("the test's dialog");
        ASSERT_EQ(focus(v, false), "");
        // The request is noted even while a dialog runs; the decision falls at the area update.
        // That update clears the request in either case, so no keyboard pops up later once the
        // dialog has ended.
        EXPECT_EQ(v->getIsVirtualKeyboardPending(), c.setting) << c.tag;
        ASSERT_EQ(takeMessage(v->updateLayout()), "");
        dialog.reset();
        EXPECT_FALSE(v->getIsVirtualKeyboardPending());
        auto* keyboard = dynamic_cast<TestPopup*>(v->findObject(v->getPopupPath()));
        if (!*c.expected) {
            EXPECT_EQ(keyboard, nullptr);
            root->release();
            continue;
        }
        ASSERT_NE(keyboard, nullptr) << c.tag;
        EXPECT_EQ(str(keyboard->getStringAttrCopy("popup-tag", "")), c.expected);
        EXPECT_EQ(str(keyboard->getStringAttrCopy("window-alignment", "")), "bottom-local-center");
        EXPECT_EQ(str(keyboard->getStringAttrCopy("opener", "")), str(v->getFullName()));
        // The blur has to do both: tell the popup to close and forget its path, so that the next
        // focus starts without one.
        ASSERT_EQ(blur(v), "");
        EXPECT_TRUE(keyboard->closed) << c.tag;
        EXPECT_TRUE(v->getPopupPath().isEmpty());
        root->release();
    }
}

// The text view sets "hover" before its "mouse-enter" commands run and
// unsets it before its "mouse-exit" commands.
TEST_F(TextViewTest, MouseEnterAndExitSetTheHoverState)
{
    openRoot();
    CTextView* v = text("t", {{"title", "abc"}});
    ASSERT_EQ(finish(), "");
    // The state is checked before the first event too, so a view that began hovered could not
    // pass.
    EXPECT_FALSE(v->hasState("hover"));
    ASSERT_EQ(zemtest::takeChain(v->callMethod("mouse-enter")), "");
    EXPECT_TRUE(v->hasState("hover"));
    ASSERT_EQ(zemtest::takeChain(v->callMethod("mouse-exit")), "");
    EXPECT_FALSE(v->hasState("hover"));
}
