// Selectors: the row of generated buttons (titles, keys, parameter objects,
// commands), the active index, a rebuild's identity check, a rebuild that
// fails half way, and the palette and scale selectors with the choices they
// store in the per-user store.

#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CSelector.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CSharedAttribute.h"
#include "UI/Controls/CButton.h"
#include "UI/Params/CValueList.h"

#include "ViewStatesTestSupport.h"

#include <windows.h>

#include <string>
#include <vector>

using zem::CSelector;
using zem::CSelectorPalette;
using zem::CSelectorScale;
using zemtest::StateAttrs;
using zemtest::str;
using zemtest::takeChain;

namespace {

// A button that cannot be made for the title "bad".
class RefusingButton : public zem::CButton {
public:
    // The title is checked before the base class builds its children, so a refused button fails
    // early and passes its own error up the chain. With any other title it behaves as a plain
    // CButton.
    zem::CErrorList* initChilds() override
    {
        if (getStringAttrCopy("title", zem::CString()) == zem::CString("bad"))
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_button button refused");
        return zem::CButton::initChilds();
    }
};

// A selector whose choices are recorded instead of stored.
class RecordingSelector : public CSelector {
public:
    // Builds the row through initSelector() alone, so these tests need neither palettes nor
    // scales.
    zem::CErrorList* initChilds() override { return initSelector(); }
    // Selects through setActiveIndex() as any selector must, then notes the index where another
    // selector would store a choice. An error from setActiveIndex() returns before anything is
    // recorded.
    zem::CErrorList* selectButton(int index, bool publish) override
    {
        // Has to be read before setActiveIndex(), which changes activeButton; read afterwards, the
        // comparison below could not see a change.
        const int32_t before = activeButton;
        if (zem::CErrorList* err = setActiveIndex(index))
            return err;
        // Only a real change made with publish set is recorded. With button 2 active, selecting 2
        // again leaves the list as it was.
        if (publish && activeButton != before)
            published.push_back(index);
        return nullptr;
    }
    std::vector<int> published;
};

// The process id keeps test processes that run at the same time apart, and the serial keeps
// entries within one process apart, as in "test-selector-scale-4120-1" followed by
// "test-selector-scale-4120-2".
std::string uniqueEntry(const char* what)
{
    static int serial = 0;
    return std::string("test-selector-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++serial);
}

std::string storedText(const std::string& entry)
{
    zem::CByteBuffer stored;
    zem::CLocalData::instance.read(entry.c_str(), stored, zem::kChunkIdString, true);
    if (stored.getSize() == 0)
        return "<none>";
    zem::CMemoryReader reader(stored.getData(), stored.getSize());
    zem::CString text;
    EXPECT_EQ(takeChain(reader.readString(text)), "");
    return str(text);
}

// Fixture for all selector tests that need an object tree. SetUp() registers the classes and loads
// the button templates, but it does not open the root: a test or a derived fixture calls
// openRoot() before it makes lists or selectors.
class SelectorTest : public zemtest::ViewStatesTree {
protected:
    void SetUp() override
    {
        // The base goes first because the templates below are loaded into shared.root.
        ViewStatesTree::SetUp();
        // The test class takes CButton's scheme, so the template and the selector can set the same
        // attributes on it as on an ordinary button.
        zemtest::registerTestClass("test:refusing-button", zem::objectFactory<RefusingButton>, zem::CButton::registerScheme);
        zemtest::registerTestClass("test:selector", zem::objectFactory<RecordingSelector>,
                                   CSelector::registerScheme);
        zemtest::registerRowsOf(zem::uiClassRows(),
                                {"ui:selector-palette", "ui:selector-scale", "ui:value-list-manual"});
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:shared-attribute"});
        zemtest::DefinitionBuilder b;
        // Three templates: the button that selector() names in "button-tag", the parameter object
        // that carries a button's index, and the command that calls the selector back. The payload
        // is kept in a local so that its bytes stay valid while loadFromMemory() reads them.
        const std::vector<uint8_t> payload = b.payload(b.element(
            {}, {b.templateChild("test-button", "test:refusing-button",
                                 b.element({{"height", "10"}, {"has-borders", "false"}, {"is-fixed-frame", "false"}})),
                 b.templateChild("ui:run-event-params", "core:object", b.element({{"index", "0"}})),
                 b.templateChild("ui:view-command", "ui:view-command", b.element(zemtest::commandAttrs({})))}));
        ASSERT_EQ(takeChain(shared.root->loadFromMemory(payload.data(), int32_t(payload.size()), true, false)), "");
    }
    void TearDown() override
    {
        for (const std::string& entry : entries)
            zem::CLocalData::instance.write(entry.c_str(), zem::CByteBuffer(), nullptr, zem::kChunkIdString);
        ViewStatesTree::TearDown();
    }

    // A title list under the holder with these strings.
    zem::CValueList* titles(const std::vector<const char*>& values)
    {
        zem::CObject* made = nullptr;
        // The counter is shared by lists, selectors and shared attributes, so no two objects of a
        // test get the same name. A test may make several lists under the one holder.
        EXPECT_EQ(make(made, holder, "ui:value-list-manual", "titles" + std::to_string(count++),
                       {{"separator-char", ""}, {"add-empty-value", "false"}, {"is-add-manual-items", "false"},
                        {"max-capacity", "0"}}),
                  "");
        auto* list = static_cast<zem::CValueList*>(made);
        // The list is filled before it is returned, so a selector made from it finds its titles
        // during its own init.
        setValues(list, values);
        return list;
    }
    // Serves both the first filling and later changes. On a list that a selector already uses, the
    // call rebuilds the row before it returns, and an error in that rebuild comes back here. It
    // expects success, so a test of a failing rebuild has to call the list's own setValues().
    static void setValues(zem::CValueList* list, const std::vector<const char*>& values)
    {
        zem::CStringArray strings;
        for (const char* v : values)
            strings.append(zem::CString(v));
        EXPECT_EQ(takeChain(list->setValues(strings)), "");
    }
    // A selector of `tag` under the root with the product's attributes and
    // these overrides.
    std::string selector(zem::CObject*& made, const char* tag, const StateAttrs& extra)
    {
        // These defaults give an empty row: no title list, a count of 0 and no active button. A
        // test has to override the count or the list to get buttons.
        StateAttrs attrs = {{"placement", "left"},      {"width", "compact"},        {"height", "10"},
                            {"active-button", "-1"},    {"button-count", "0"},       {"button-tag", "test-button"},
                            {"button-width", "20"},     {"button-height", ""},       {"button-color", ""},
                            {"button-inner-border", ""}, {"is-right-click-allowed", "false"},
                            {"separator-char", ""},     {"button-title-list", ""}};
        attrs = zemtest::withOverrides(attrs, extra);
        // Returns the error text, which is empty on success, so that tests of init failures can
        // look into it. Helpers such as recording() check it for the other tests.
        return make(made, root, tag, "sel" + std::to_string(count++), attrs);
    }
    RecordingSelector* recording(const StateAttrs& extra)
    {
        zem::CObject* made = nullptr;
        EXPECT_EQ(selector(made, "test:selector", extra), "");
        return static_cast<RecordingSelector*>(made);
    }
    // A shared attribute of the per-user store on an entry of its own.
    zem::CSharedAttribute* sharedAttribute(const char* attribute, const char* def)
    {
        // The entry is noted before the object is made, so TearDown() clears it even if the
        // creation fails. A test that needs the name takes entries.back() right after this call.
        entries.push_back(uniqueEntry(attribute));
        zem::CObject* made = nullptr;
        // The attribute is named twice: once as the value of "attribute", and once as an attribute
        // of the object itself, which starts empty. For "scale" the last pair is {"scale", ""}.
        EXPECT_EQ(make(made, holder, "core:shared-attribute", "shared" + std::to_string(count++),
                       {{"is-global", "false"},
                        {"attribute", attribute},
                        {"data-name", entries.back()},
                        {"def-value", def},
                        {attribute, ""}}),
                  "");
        return static_cast<zem::CSharedAttribute*>(made);
    }
    static std::string set(zem::CObject* o, const char* name, const char* text)
    {
        return takeChain(o->setAttribute(name, text, true));
    }
    // Values come in row order, so one comparison checks the number of buttons, their order and
    // their contents.
    static std::vector<std::string> attrOfButtons(const CSelector* s, const char* name)
    {
        std::vector<std::string> out;
        for (zem::CObject* b : s->getButtons())
            out.push_back(str(b->getStringAttr(name)));
        return out;
    }
    // The default of -9 is neither 0 nor 1, so a button without the flag fails the comparison and
    // does not pass as inactive.
    static std::vector<int> activeFlags(const CSelector* s)
    {
        std::vector<int> out;
        for (zem::CObject* b : s->getButtons())
            out.push_back(b->getIntAttr("is-active", -9));
        return out;
    }
    // What a user's release on button i runs: the button's own command.
    static std::string click(const CSelector* s, int i)
    {
        // The index is not checked here; i must be below the number of buttons in the row.
        zem::CObject* b = s->getButtons()[i];
        zem::CEventParams press, release;
        std::string err = takeChain(b->callMethodWithParams("mouse-press", press));
        // The press goes before the release, as with a real mouse. Both error texts are joined, so
        // an empty result means that both calls succeeded.
        return err + takeChain(b->callMethodWithParams("mouse-release", release));
    }

    // Store entries handed out by sharedAttribute(), kept for TearDown() to clear.
    std::vector<std::string> entries;
    int count = 0;
};

// ---- The row -------------------------------------------------------------------

TEST(SelectorTitles, TitleAndKeySplitAtTheLastSeparator)
{
    // With "|" the entry "a|b|c" gives the title "a|b" and the key "c". If the separator is empty
    // or does not occur, the whole entry serves as both title and key. A separator at the very
    // start leaves an empty title.
    struct Case {
        const char* entry;
        const char* separator;
        const char* title;
        const char* key;
    } cases[] = {
        {"A|x", "|", "A", "x"},       {"a|b|c", "|", "a|b", "c"}, {"plain", "|", "plain", "plain"},
        {"a::b", "::", "a", "b"},     {"a|b", "", "a|b", "a|b"},  {"|k", "|", "", "k"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(CSelector::titleOf(c.entry, c.separator)), c.title) << c.entry;
        EXPECT_EQ(str(CSelector::keyOf(c.entry, c.separator)), c.key) << c.entry;
    }
}

TEST_F(SelectorTest, WithoutTitlesTheCountGivesQuestionMarks)
{
    openRoot();
    RecordingSelector* s = recording({{"button-count", "3"}});
    ASSERT_EQ(s->getButtons().getCount(), 3);
    EXPECT_EQ(attrOfButtons(s, "title"), (std::vector<std::string>{"?", "?", "?"}));
    EXPECT_EQ(attrOfButtons(s, "real-title"), (std::vector<std::string>{"?", "?", "?"}));
    int i = 0;
    for (zem::CObject* b : s->getButtons()) {
        EXPECT_EQ(b->getParent(), s);
        zem::CObject* params = b->findObject(".run-event-params");
        ASSERT_NE(params, nullptr);
        // The index in the parameter object must match the place in the row, since this number
        // tells the selector which button was released.
        EXPECT_EQ(params->getIntAttr("index", -1), i++);
        // The six commands, in order, each calling the selector back.
        const char* names[] = {"cmd-release", "cmd-cancel", "cmd-press-r", "cmd-release-r", "cmd-enter", "cmd-exit"};
        const char* events[] = {"mouse-release", "mouse-cancel-r", "mouse-press-r",
                                "mouse-release-r", "mouse-enter", "mouse-exit"};
        const char* methods[] = {"button-released", "button-cancelled-r", "button-pressed-r",
                                 "button-released-r", "button-enter", "button-exit"};
        for (int k = 0; k < 6; ++k) {
            // The commands begin at child 1, so their position among the button's children is
            // tested along with their names.
            zem::CObject* c = b->getChild(k + 1);
            EXPECT_EQ(str(c->getBaseName()), names[k]);
            EXPECT_EQ(str(c->getStringAttr("on-event")), events[k]);
            EXPECT_EQ(str(c->getStringAttr("run-event")), methods[k]);
            EXPECT_EQ(c->getStringAttr("run-event-target"), s->getFullName());
            // All six commands of a button share one parameter object, so they all report the same
            // index.
            EXPECT_EQ(c->getStringAttr("run-event-params"), params->getFullName());
        }
    }
    EXPECT_EQ(attrOfButtons(s, "placement"), (std::vector<std::string>{"left", "left", "left"}));
    // The width is the "button-width" of 20 given by selector(), not the selector's own width of
    // "compact".
    EXPECT_EQ(attrOfButtons(s, "width"), (std::vector<std::string>{"20", "20", "20"}));
}

TEST_F(SelectorTest, TitlesComeFromTheListAndOverrideTheCount)
{
    openRoot();
    zem::CValueList* list = titles({"A|x", "B|y", "a|b|c"});
    // The count of 7 is there to lose: three entries in the list must give three buttons.
    RecordingSelector* s =
        recording({{"button-count", "7"}, {"separator-char", "|"}, {"button-title-list", str(list->getFullName())}});
    EXPECT_EQ(attrOfButtons(s, "title"), (std::vector<std::string>{"A", "B", "a|b"}));
    // The whole entry survives in "real-title", key included, while "title" shows only the part
    // before the last separator.
    EXPECT_EQ(attrOfButtons(s, "real-title"), (std::vector<std::string>{"A|x", "B|y", "a|b|c"}));
}

TEST_F(SelectorTest, ActiveButtonFollowsTheAttribute)
{
    openRoot();
    RecordingSelector* s = recording({{"button-count", "3"}, {"active-button", "1"}});
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(s->getActiveButton(), 1);
    // The index 5 lies past the last of three buttons, so no flag is set and the active index
    // becomes -1. The final step leaves button 0 active, which the check after the loop relies on.
    struct Step {
        const char* value;
        std::vector<int> flags;
        int active;
    } steps[] = {{"-1", {0, 0, 0}, -1}, {"2", {0, 0, 1}, 2}, {"5", {0, 0, 0}, -1}, {"0", {1, 0, 0}, 0}};
    for (const Step& t : steps) {
        EXPECT_EQ(set(s, "active-button", t.value), "");
        EXPECT_EQ(activeFlags(s), t.flags) << t.value;
        EXPECT_EQ(s->getActiveButton(), t.active) << t.value;
    }
    // The index already active writes nothing: a flag set by hand stays.
    EXPECT_EQ(takeChain(s->getButtons()[1]->setIntAttr("is-active", 1, false)), "");
    EXPECT_EQ(set(s, "active-button", "0"), "");
    // Had the repeated index 0 rewritten the flags, button 1 would have been set back to 0.
    EXPECT_EQ(s->getButtons()[1]->getIntAttr("is-active", -1), 1);
    // Changes made through the attribute are not published, whatever the index; publishing is left
    // to clicks and to a rebuild that loses its key.
    EXPECT_TRUE(s->published.empty());
}

TEST_F(SelectorTest, AReleasedButtonIsSelectedAndPublishedOtherEventsChangeNothing)
{
    openRoot();
    RecordingSelector* s = recording({{"button-count", "3"}, {"active-button", "0"}});
    // The release runs the button's cmd-release, which calls "button-released" on the selector
    // with index 2, and that ends in selectButton() with publish set.
    EXPECT_EQ(click(s, 2), "");
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(s->published, (std::vector<int>{2}));
    EXPECT_EQ(click(s, 2), "");  // already active: nothing published
    EXPECT_EQ(s->published, (std::vector<int>{2}));
    for (const char* method : {"button-enter", "button-exit", "button-cancelled-r", "button-pressed-r",
                               "button-released-r"}) {
        zem::CEventParams p;
        // Index 1 differs from the active 2, so a method that selected by mistake would be
        // noticed.
        p.param("index").setInt(1);
        EXPECT_EQ(takeChain(s->callMethodWithParams(method, p)), "") << method;
        EXPECT_EQ(s->getActiveButton(), 2) << method;
    }
    // A release without an index selects nothing.
    zem::CEventParams none;
    EXPECT_EQ(takeChain(s->callMethodWithParams("button-released", none)), "");
    EXPECT_EQ(s->getActiveButton(), -1);
}

TEST_F(SelectorTest, ARebuildKeepsTheSelectionOnlyWhileTheKeyStays)
{
    openRoot();
    zem::CValueList* list = titles({"A|x", "B|y", "C|z"});
    RecordingSelector* s = recording(
        {{"separator-char", "|"}, {"button-title-list", str(list->getFullName())}, {"active-button", "1"}});
    // Taken after the selector is made, so the difference below counts only what the rebuild
    // posts.
    const size_t posted = bridge.postedCount();
    // Same key, other title: the index stays and nothing is published.
    setValues(list, {"A|x", "Bee|y", "C|z"});
    EXPECT_EQ(bridge.postedCount() - posted, 3u);  // the old buttons' releases
    EXPECT_EQ(attrOfButtons(s, "title"), (std::vector<std::string>{"A", "Bee", "C"}));
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(s->published.empty());
    // Another key at the active index: the first button, published.
    setValues(list, {"A|x", "B|w", "C|z"});
    // The key at index 1 went from "y" to "w", so the selection falls back to button 0. As this
    // changes the choice without a click, it is published.
    EXPECT_EQ(activeFlags(s), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(s->published, (std::vector<int>{0}));
    // No active button: no check at all.
    EXPECT_EQ(set(s, "active-button", "-1"), "");
    // Both keys are new, yet nothing is selected or published: with an active index of -1 there is
    // no old key to compare.
    setValues(list, {"Q|q", "R|r"});
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 0}));
    EXPECT_EQ(s->published, (std::vector<int>{0}));
}

TEST_F(SelectorTest, AShorterRowCountsAsAChangedKey)
{
    openRoot();
    zem::CValueList* list = titles({"A", "B", "C"});
    RecordingSelector* s = recording({{"button-title-list", str(list->getFullName())}, {"active-button", "2"}});
    // No separator is set, so each entry is its own key. Index 2 has no entry in the shorter row,
    // which counts as a changed key and selects button 0.
    setValues(list, {"A", "B"});
    EXPECT_EQ(activeFlags(s), (std::vector<int>{1, 0}));
    EXPECT_EQ(s->published, (std::vector<int>{0}));
    setValues(list, {});
    EXPECT_EQ(s->getButtons().getCount(), 0);
    // With an empty row there is no first button to fall back to, so the active index ends at -1.
    EXPECT_EQ(s->getActiveButton(), -1);
}

TEST_F(SelectorTest, AFailedRebuildKeepsOnlyTheButtonsItMade)
{
    openRoot();
    zem::CValueList* list = titles({"A", "B", "C"});
    RecordingSelector* s = recording({{"button-title-list", str(list->getFullName())}, {"active-button", "0"}});
    zem::CStringArray strings;
    // The refused title stands in the middle: "A" is made, "bad" fails, and "C" is not reached.
    // That leaves a row of exactly one button.
    for (const char* v : {"A", "bad", "C"})
        strings.append(zem::CString(v));
    // The error raised in the button's initChilds() travels through the rebuild back to the caller
    // who changed the list.
    const std::string err = takeChain(list->setValues(strings));
    EXPECT_NE(err.find("button refused"), std::string::npos) << err;
    ASSERT_EQ(s->getButtons().getCount(), 1);
    for (zem::CObject* b : s->getButtons())
        EXPECT_NE(b, nullptr);
    // Later selections walk only the buttons that exist.
    EXPECT_EQ(set(s, "active-button", "2"), "");
    // The step to 2 before this one leaves no button active, so selecting 0 is a real change that
    // has to walk the shortened row.
    EXPECT_EQ(set(s, "active-button", "0"), "");
    EXPECT_EQ(activeFlags(s), (std::vector<int>{1}));
}

TEST_F(SelectorTest, InitFailures)
{
    openRoot();
    // In turn: a path that leads nowhere, a path to an object that is not a value list, and a
    // button tag without a template. The last case asks for one button because the default count
    // of 0 would make none.
    struct Case {
        StateAttrs attrs;
        const char* message;
    } cases[] = {
        {{{"button-title-list", "holder.nothing"}}, "refers to a non-existent object"},
        {{{"button-title-list", "holder"}}, "of incompatible type"},
        {{{"button-count", "1"}, {"button-tag", "no-such-template"}}, "Run-time template 'no-such-template' does not exist."},
    };
    for (const Case& c : cases) {
        zem::CObject* made = nullptr;
        const std::string err = selector(made, "test:selector", c.attrs);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// ---- Palette selector -------------------------------------------------------------

class PaletteSelectorTest : public SelectorTest {
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        zem::CObject* pal = shared.root->findObject("pal");
        // "Plain" is removed so that the five palettes added below are the only ones the selector
        // finds.
        pal->findChild("Plain")->release();
        for (const char* name : {"Default", "Military", "Red", "Blue", "Green"}) {
            // The order of creation matters: it gives the order of the buttons, so "Red" is index
            // 2 in the tests.
            auto* p = static_cast<zemtest::GivenPaletteObject*>(zemtest::addInitialised(pal, "test:given-palette", name));
            auto* palette = new zem::CPalette();
            zemtest::loadFlatPalette(*palette, {{"Default", 10}, {"Panel", 100}});
            p->give(palette);
        }
        // The root is opened after the palettes exist and names one of them. Tests of this fixture
        // therefore do not call openRoot() themselves.
        openRoot({{"palette", "Default"}});
    }
    // Without an error pointer the selector is expected to initialise; with one, the text goes to
    // the caller, who then checks it and ignores the returned pointer.
    CSelectorPalette* palette(const char* name, const char* sharedPath, std::string* error = nullptr)
    {
        zem::CObject* made = nullptr;
        const std::string err = selector(made, "ui:selector-palette", {{"palette-name", name}, {"shared-attribute", sharedPath}});
        if (error)
            *error = err;
        else
            EXPECT_EQ(err, "");
        return static_cast<CSelectorPalette*>(made);
    }
};

TEST_F(PaletteSelectorTest, OneButtonPerPaletteInItsOwnIconColours)
{
    CSelectorPalette* s = palette("Default", "");
    // The selector sets the count itself from the palettes it finds, over the 0 that selector()
    // passed.
    EXPECT_EQ(s->getIntAttr("button-count", -1), 5);
    EXPECT_EQ(attrOfButtons(s, "color"), (std::vector<std::string>{"PalIconDefault", "PalIconMilitary", "PalIconRed",
                                                                    "PalIconBlue", "PalIconGreen"}));
    EXPECT_EQ(attrOfButtons(s, "title"), (std::vector<std::string>{"?", "?", "?", "?", "?"}));
}

TEST_F(PaletteSelectorTest, TheNamedPaletteIsActive)
{
    // Names are compared with case, so "red" matches nothing. An unknown or empty name clears the
    // selection and does not keep the previous one.
    struct Case {
        const char* name;
        int active;
    } cases[] = {{"Red", 2}, {"red", -1}, {"Green", 4}, {"", -1}, {"Default", 0}};
    CSelectorPalette* s = palette("Default", "");
    for (const Case& c : cases) {
        EXPECT_EQ(set(s, "palette-name", c.name), "");
        EXPECT_EQ(s->getActiveButton(), c.active) << c.name;
        // The attribute has to follow the internal index, so both are compared after each change.
        EXPECT_EQ(s->getIntAttr("active-button", -9), c.active) << c.name;
    }
}

TEST_F(PaletteSelectorTest, AClickStoresTheNameOnlyWhenItChangesTheChoice)
{
    zem::CSharedAttribute* scheme = sharedAttribute("palette-name", "Default");
    CSelectorPalette* s = palette("Default", str(scheme->getFullName()).c_str());
    const std::string entry = entries.back();
    EXPECT_EQ(click(s, 0), "");  // the active one
    // Palette 0 was active already, so the click changes nothing and the store stays untouched.
    EXPECT_EQ(storedText(entry), "<none>");
    EXPECT_EQ(click(s, 1), "");
    EXPECT_EQ(storedText(entry), "Military");
    EXPECT_EQ(s->getActiveButton(), 1);
    // Without a shared attribute a click only selects.
    CSelectorPalette* loose = palette("Default", "");
    EXPECT_EQ(click(loose, 3), "");
    EXPECT_EQ(loose->getActiveButton(), 3);
    // Still the value from the first selector: the click on the unbound one wrote nothing to this
    // entry.
    EXPECT_EQ(storedText(entry), "Military");
}

TEST_F(PaletteSelectorTest, InitFailures)
{
    std::string error;
    palette("Default", "holder.nothing", &error);
    EXPECT_NE(error.find("refers to a non-existent object"), std::string::npos) << error;
    palette("Default", "holder", &error);
    EXPECT_NE(error.find("of incompatible type"), std::string::npos) << error;
    // Done last, because the palettes stay gone for the rest of the test.
    shared.root->findObject("pal")->release();
    palette("Default", "", &error);
    EXPECT_NE(error.find("Unable to locate palette object 'shared::pal'."), std::string::npos) << error;
    EXPECT_NE(error.find("Controls/CSelectorPalette"), std::string::npos) << error;
}

// ---- Scale selector ---------------------------------------------------------------

TEST(ScaleSelectorTitles, TitlesReadAsScales)
{
    // Percent signs are dropped wherever they stand and the number is divided by 100, so "12.5"
    // gives 0.125 even without a sign. A comma works as the decimal point: "1,5%" is 1.5 / 100 =
    // 0.015. Text that is not one number, such as "1.2.3" or "5-0%", gives 0.
    struct Case {
        const char* title;
        double scale;
    } cases[] = {
        {"125%", 1.25}, {"80%", 0.8},  {"100%", 1.0}, {"1,5%", 0.015}, {"abc", 0.0}, {"", 0.0},
        {"-50%", -0.5}, {"5-0%", 0.0}, {"1.2.3", 0.0}, {"%1%0%0%", 1.0}, {"12.5", 0.125},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CSelectorScale::titleScale(c.title), c.scale) << c.title;
}

TEST(ScaleSelectorTitles, TheNearestButtonWinsAndTiesKeepTheFirst)
{
    const double product[] = {0.8, 1.0, 1.25};
    // 1.125 lies exactly 0.125 from both 1.0 and 1.25, and the earlier button wins. The distance
    // also has a limit: 1000.0 is 998.75 away from 1.25 and still matches, while 2000.0, at
    // 1998.75, gives -1.
    struct Case {
        double scale;
        int index;
    } cases[] = {{1.0, 1}, {1.1, 1}, {1.125, 1}, {2.0, 2}, {0.0, 0}, {1000.0, 2}, {2000.0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CSelectorScale::nearestIndex(product, 3, c.scale), c.index) << c.scale;
    const double letters[] = {0.0, 0.5};
    // The distances are 0.1 and 0.4, so a button whose title reads as 0 can win like any other.
    EXPECT_EQ(CSelectorScale::nearestIndex(letters, 2, 0.1), 0);
    // A count of 0 gives -1, whatever the array holds.
    EXPECT_EQ(CSelectorScale::nearestIndex(letters, 0, 0.1), -1);
}

class ScaleSelectorTest : public SelectorTest {
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        openRoot();
        // Needs the holder, so it follows openRoot(). The scales 0.8, 1.0 and 1.25 become the
        // indexes 0, 1 and 2.
        list = titles({"80%", "100%", "125%"});
    }
    CSelectorScale* scaleSelector(const char* scale, const char* sharedPath, zem::CValueList* from = nullptr)
    {
        zem::CObject* made = nullptr;
        StateAttrs attrs = {{"button-title-list", str((from ? from : list)->getFullName())},
                            {"shared-attribute", sharedPath}};
        // A null scale leaves the attribute out altogether, which is not the same as passing an
        // empty text.
        if (scale)
            attrs.push_back({"scale", scale});
        EXPECT_EQ(selector(made, "ui:selector-scale", attrs), "");
        return static_cast<CSelectorScale*>(made);
    }
    zem::CValueList* list = nullptr;
};

TEST_F(ScaleSelectorTest, TheButtonNearestTheScaleIsActive)
{
    CSelectorScale* s = scaleSelector("1.0", "");
    EXPECT_EQ(attrOfButtons(s, "title"), (std::vector<std::string>{"80%", "100%", "125%"}));
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 1, 0}));
    struct Case {
        const char* scale;
        int active;
    } cases[] = {{"1.1", 1}, {"1.125", 1}, {"2.0", 2}, {"0.0", 0}, {"1.25", 2}};
    for (const Case& c : cases) {
        // Setting the scale picks the nearest button again at once; the row itself stays as it is.
        EXPECT_EQ(set(s, "scale", c.scale), "");
        EXPECT_EQ(s->getActiveButton(), c.active) << c.scale;
    }
    // A missing "scale" reads as 0.
    EXPECT_EQ(scaleSelector(nullptr, "")->getActiveButton(), 0);
    // Letters read as 0: with 0.1 they are nearer than "50%".
    EXPECT_EQ(scaleSelector("0.1", "", titles({"abc", "50%"}))->getActiveButton(), 0);
    // No titles, no buttons, no active one.
    CSelectorScale* empty = scaleSelector("1.0", "", titles({}));
    EXPECT_EQ(empty->getButtons().getCount(), 0);
    // The attribute is compared with a default of -9, so the -1 must really have been written.
    EXPECT_EQ(empty->getIntAttr("active-button", -9), -1);
}

TEST_F(ScaleSelectorTest, AClickStoresTheScaleWithFourDecimals)
{
    zem::CSharedAttribute* scale = sharedAttribute("scale", "1.0");
    CSelectorScale* s = scaleSelector("1.0", str(scale->getFullName()).c_str());
    const std::string entry = entries.back();
    // The scale 1.0 has already made "100%" active, so this click is no change and the entry stays
    // empty.
    EXPECT_EQ(click(s, 1), "");
    EXPECT_EQ(storedText(entry), "<none>");
    EXPECT_EQ(click(s, 0), "");
    // The stored text comes from the button's title: "80%" reads as 0.8 and is written with four
    // decimals.
    EXPECT_EQ(storedText(entry), "0.8000");
    EXPECT_EQ(click(s, 2), "");
    EXPECT_EQ(storedText(entry), "1.2500");
    // The selector does not resize anything: its scale is the bound one.
    EXPECT_DOUBLE_EQ(s->getDoubleAttr("scale", 0), 1.0);
    CSelectorScale* loose = scaleSelector("1.0", "");
    EXPECT_EQ(click(loose, 0), "");
    EXPECT_EQ(loose->getActiveButton(), 0);
    EXPECT_EQ(storedText(entry), "1.2500");
}

TEST_F(ScaleSelectorTest, ASharedAttributePathOfAnotherKindFails)
{
    zem::CObject* made = nullptr;
    // Calls selector() directly, since scaleSelector() expects an empty error. The path "holder"
    // does exist, so the failure is about the kind of object and not about a missing one.
    const std::string err = selector(made, "ui:selector-scale",
                                     {{"button-title-list", str(list->getFullName())}, {"shared-attribute", "holder"},
                                      {"scale", "1"}});
    EXPECT_NE(err.find("of incompatible type"), std::string::npos) << err;
    EXPECT_NE(err.find("Controls/CSelectorScale"), std::string::npos) << err;
}

}  // namespace
