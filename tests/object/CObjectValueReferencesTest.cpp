#include "ObjectTestSupport.h"

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Records its "width" handler runs; storeRaw puts text into the map without
// expansion, as the loader's direct stores do.
class Gauge : public RecordingObject {
public:
    CErrorList* updateWidth() { return record("width=" + str(getStringAttr("width"))); }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addAttrHandler("width", attrHandler<Gauge, &Gauge::updateWidth>);
    }
    void storeRaw(const char* name, const char* text) { attributes.findOrInsert(name).setCString(text); }
};

// shared::project (app-name Tidewell)
// root
//   ui               font Verdana, accept-chars 0-9
//     window         width 100, caption Main
//       edit         (Gauge) note abc, half 0.5, ptr, path-to ui.window
//       look         colour red
//     frozen         read-only, colour blue
class ValueReferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClass("test:gauge", objectFactory<Gauge>, Gauge::initClassInfo);
        CObject* project = addInitialised(shared.root, "core:object", "project");
        set(project, "app-name", "Tidewell");

        root = newRoot();
        ui = addInitialised(root, "core:object", "ui");
        set(ui, "font", "Verdana");
        set(ui, "accept-chars", "0-9");
        window = addInitialised(ui, "core:object", "window");
        ASSERT_EQ(takeChain(window->setIntAttr("width", 100, true)), "");
        set(window, "caption", "Main");
        ASSERT_EQ(takeChain(window->createChild(edit, "test:gauge", "edit", false, nullptr, nullptr)), "");
        set(edit, "note", "abc");
        ASSERT_EQ(takeChain(edit->setDoubleAttr("half", 0.5, true)), "");
        ASSERT_EQ(takeChain(edit->setPointerAttr("ptr", edit, true)), "");
        set(edit, "path-to", "ui.window");
        look = addInitialised(window, "core:object", "look");
        set(look, "colour", "red");

        CObject* made = nullptr;
        ASSERT_EQ(takeChain(ui->addChild(made, "core:object", "frozen", false)), "");
        frozen = made;
        set(frozen, "colour", "blue");
        ASSERT_EQ(takeChain(frozen->init()), "");
        ASSERT_EQ(takeChain(frozen->initAttributes()), "");
        freezeWithoutSharedRoot(frozen, shared.root);
        ASSERT_TRUE(frozen->isReadOnly());

        edit->calls.clear();
        log.clear();
    }
    void TearDown() override { root->release(); }

    static void set(CObject* o, const char* name, const char* text)
    {
        EXPECT_EQ(takeChain(o->setAttribute(name, text, true)), "");
    }
    // Writes the text into `name` of edit and reads back what was stored.
    std::string write(const char* name, const char* text)
    {
        EXPECT_EQ(takeChain(edit->setAttribute(name, text, true)), "");
        return str(edit->getStringAttr(name));
    }

    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* window = nullptr;
    Gauge* edit = nullptr;
    CObject* look = nullptr;
    CObject* frozen = nullptr;
};

struct PlainCase {
    const char* name;  // null: an attribute edit does not have yet
    const char* text;
    const char* expected;
};

TEST_F(ValueReferences, PlainFormsResolveAsWritten)
{
    const std::vector<PlainCase> cases = {
        {nullptr, "{/^ max-paragraph-length?0}", "0"},
        {nullptr, "{/^ max-paragraph-length}", ""},
        // The parent lacks it; the grandparent has it.
        {nullptr, "{/^ accept-chars}", "0-9"},
        // Without a blank the path form never resolves, even for an
        // attribute the parent has.
        {"caption", "{/^?false}", "false"},
        {nullptr, "{x}.y", ".y"},
        {"font", "{?}", "Verdana"},
        {nullptr, "{?}", ""},
        {nullptr, "{font}", "Verdana"},
        {nullptr, "{missing?dflt}", "dflt"},
        {nullptr, "{missing?}", ""},
        {"note", "{@}", "abc"},
        {nullptr, "{@}", ""},
        {nullptr, "{@?dflt}", "dflt"},
        // Own lookups do not climb.
        {nullptr, "{@accept-chars}", ""},
        {nullptr, "{@accept-chars?none}", "none"},
        {nullptr, "{@note}", "abc"},
        {nullptr, "{@/^ caption}", "Main"},
        {nullptr, "{@/^ font?none}", "none"},
        {nullptr, "{half}", "0.5000"},
        {nullptr, "{/^ width}", "100"},
        // A pointer has no text: empty, not the default.
        {nullptr, "{ptr?dflt}", ""},
        {nullptr, "{full-name}.enter-key", "ui.window.edit.enter-key"},
        {nullptr, "{/shared::project app-name}", "Tidewell"},
        {nullptr, "{/shared::nothing app-name?none}", "none"},
        // The inner reference first, then the outer one built from it.
        {nullptr, "{/{path-to} caption}", "Main"},
        {nullptr, "{{@path-to} caption}", ""},
        {nullptr, "a{note}b{font}c", "aabcbVerdanac"},
        // The path runs to the first blank; the name is the rest.
        {nullptr, "{/^ two words?d}", "d"},
        {nullptr, "{/ font?d}", "d"},
        // Text without a closed reference is stored unchanged.
        {nullptr, "{x}a{", "{x}a{"},
        {nullptr, "}{note", "}{note"},
        // An escaped brace is text and is kept escaped; references around
        // it still expand.
        {nullptr, "x\\{note}y", "x\\{note}y"},
        {nullptr, "\\{font}{note}\\{}", "\\{font}abc\\{}"},
        {nullptr, "{note}\\{font}", "abc\\{font}"},
    };
    int fresh = 0;
    for (const PlainCase& c : cases) {
        const std::string name = c.name ? c.name : "t" + std::to_string(fresh++);
        SCOPED_TRACE(name + " <- " + c.text);
        EXPECT_EQ(write(name.c_str(), c.text), c.expected);
    }
    // Plain references neither link nor log.
    EXPECT_FALSE(edit->hasSource(window));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ValueReferences, AnIntOfTheParentIsInsertedAsText)
{
    EXPECT_EQ(write("t", "{/^ max-paragraph-length?0}"), "0");
    ASSERT_EQ(takeChain(window->setIntAttr("max-paragraph-length", 12, true)), "");
    EXPECT_EQ(write("t", "{/^ max-paragraph-length?0}"), "12");
}

TEST_F(ValueReferences, AReferenceToTheNameFindsThePreviousValue)
{
    EXPECT_EQ(write("note", "[{@}]"), "[abc]");
    EXPECT_EQ(write("note", "{@}{@}"), "[abc][abc]");
}

TEST_F(ValueReferences, ValuesWrittenAsAttrValuesAreExpandedToo)
{
    CAttrValue value;
    value.setCString("{font}!");
    ASSERT_EQ(takeChain(edit->setAttributeFromValue("t", value, true)), "");
    EXPECT_EQ(str(edit->getStringAttr("t")), "Verdana!");
}

// References are taken from the last one backwards: {y} yields an unclosed
// '{', which ends the expansion before {x} is reached.
TEST_F(ValueReferences, ReferencesExpandFromTheLastOneBackwards)
{
    set(window, "x", "X");
    set(window, "y", "Y");
    EXPECT_EQ(write("t", "a{x}b{y}c"), "aXbYc");
    edit->storeRaw("y", "{");
    EXPECT_EQ(write("t", "a{x}b{y}c"), "a{x}b{c");
}

TEST_F(ValueReferences, AResultHoldingAReferenceIsExpandedInTurn)
{
    edit->storeRaw("alias", "{font}");
    EXPECT_EQ(write("t", "<{alias}>"), "<Verdana>");

    // A chain as deep as the bound still resolves in full.
    for (int i = 0; i < CObject::kMaxValueReferenceDepth; ++i) {
        const std::string text = "{r" + std::to_string(i + 1) + "}";
        edit->storeRaw(("r" + std::to_string(i)).c_str(), text.c_str());
    }
    edit->storeRaw(("r" + std::to_string(CObject::kMaxValueReferenceDepth)).c_str(), "end");
    EXPECT_EQ(write("t", "{r0}"), "end");
    EXPECT_TRUE(log.lines().empty());
}

// A value that expands into itself, directly or through a chain, used to
// expand for ever; it is cut after the bound with one log line and the text
// reached so far is stored.
TEST_F(ValueReferences, SelfExpandingValuesAreCut)
{
    const int bound = CObject::kMaxValueReferenceDepth + 1;
    Gauge* deep = nullptr;
    ASSERT_EQ(takeChain(edit->createChild(deep, "test:gauge", "deep", false, nullptr, nullptr)), "");
    struct Case {
        std::vector<std::pair<const char*, const char*>> raw;  // stored in edit
        Gauge* writer;
        const char* text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"loop", "[{loop}]"}}, edit, "{loop}", std::string(bound, '[') + "{loop}" + std::string(bound, ']')},
        {{{"a", "{b}"}, {"b", "{a}"}}, edit, "{a}", "{b}"},
        // Found in an ancestor, growing by a character each turn.
        {{{"grow", "{grow}+"}}, deep, "{grow}", "{grow}" + std::string(bound, '+')},
        // The text's own references do not count against the bound.
        {{{"grow", "{grow}+"}}, deep, "{grow}{x}", "{grow}" + std::string(bound, '+')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const auto& r : c.raw)
            edit->storeRaw(r.first, r.second);
        log.clear();
        ASSERT_EQ(takeChain(c.writer->setAttribute("t", c.text, true)), "");
        EXPECT_EQ(str(c.writer->getStringAttr("t")), c.expected);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "Value references of 't' nest deeper than 64 levels; expansion cut // " +
                                      str(c.writer->getFullName()));
    }
}

class ValueReferenceLinks : public ValueReferences {};

TEST_F(ValueReferenceLinks, ALinkCopiesTheParentsValueAndFollowsItsWrites)
{
    EXPECT_EQ(write("width", "{*/^ width}"), "100");
    EXPECT_EQ(edit->calls, std::vector<std::string>{"width=100"});
    EXPECT_TRUE(edit->hasSource(window));
    EXPECT_TRUE(window->hasUser(edit));

    ASSERT_EQ(takeChain(window->setIntAttr("width", 120, true)), "");
    EXPECT_EQ(edit->getIntAttr("width", 0), 120);
    EXPECT_EQ(edit->calls, (std::vector<std::string>{"width=100", "width=120"}));

    // Another attribute of the parent does not reach the child.
    set(window, "caption", "Other");
    EXPECT_EQ(str(edit->getStringAttrCopy("caption", "none")), "none");
}

TEST_F(ValueReferenceLinks, TextAroundALinkIsNotKeptByLaterWrites)
{
    EXPECT_EQ(write("label", "w={*/^ width}px"), "w=100px");
    ASSERT_EQ(takeChain(window->setIntAttr("width", 7, true)), "");
    EXPECT_EQ(str(edit->getStringAttr("label")), "7");
}

TEST_F(ValueReferenceLinks, ASecondLinkOfTheSameSourceAttributeReplacesTheFirst)
{
    EXPECT_EQ(write("a", "{*/^ width}"), "100");
    EXPECT_EQ(write("b", "{*/^ width}"), "100");
    ASSERT_EQ(takeChain(window->setIntAttr("width", 5, true)), "");
    EXPECT_EQ(str(edit->getStringAttr("a")), "100");
    EXPECT_EQ(str(edit->getStringAttr("b")), "5");
}

struct LinkCase {
    const char* text;
    const char* expected;
    bool linked;
    const char* source;  // path from the root of the object that must (not) be linked
};

TEST_F(ValueReferenceLinks, SourcesAreFoundOrRefused)
{
    const std::vector<LinkCase> cases = {
        // A sibling by base name, found from an ancestor's children.
        {"{*look colour}", "red", true, "ui.window.look"},
        {"{*/ui.window.look colour}", "red", true, "ui.window.look"},
        {"{*/shared::project app-name}", "Tidewell", true, "shared::project"},
        // The link is made even when the source lacks the attribute.
        {"{*look size}", "", true, "ui.window.look"},
        // "scheme" gives no text, but the link stays.
        {"{*/^ scheme}", "", true, "ui.window"},
        // The object itself, a read-only object and nothing at all.
        {"{*/ui.window.edit note}", "", false, "ui.window.edit"},
        {"{*frozen colour}", "", false, "ui.frozen"},
        {"{*nowhere colour}", "", false, nullptr},
        {"{*look}", "", false, nullptr},
        {"{*}", "", false, nullptr},
        {"{*   }", "", false, nullptr},
        // The default has no part in a link.
        {"{*nowhere colour?dflt}", "", false, nullptr},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(write("t", c.text), c.expected);
        if (c.source) {
            CObject* source = root->findObject(c.source);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(edit->hasSource(source), c.linked);
            EXPECT_EQ(source->hasUser(edit), c.linked);
        }
    }
    EXPECT_FALSE(edit->hasSource(edit));
    EXPECT_TRUE(log.lines().empty());

    // The link to "scheme" carries writes all the same.
    set(window, "scheme", "s");
    EXPECT_EQ(str(edit->getStringAttr("t")), "s");
}

// Links are dropped both ways whichever side goes first.
TEST_F(ValueReferenceLinks, ReleasingEitherSideDropsTheLink)
{
    EXPECT_EQ(write("t", "{*look colour}"), "red");
    ASSERT_TRUE(look->hasUser(edit));
    look->release();
    EXPECT_FALSE(edit->hasSource(look));
    // edit's deinit must not reach the released source.
    edit->release();
    EXPECT_EQ(window->getChildCount(), 0);

    Gauge* user = nullptr;
    ASSERT_EQ(takeChain(window->createChild(user, "test:gauge", "user", false, nullptr, nullptr)), "");
    set(user, "width", "{*/^ width}");
    EXPECT_EQ(str(user->getStringAttr("width")), "100");
    user->release();
    EXPECT_FALSE(window->hasUser(user));
    ASSERT_EQ(takeChain(window->setIntAttr("width", 1, true)), "");
}

}  // namespace
