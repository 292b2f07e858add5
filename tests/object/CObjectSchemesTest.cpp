/*
 * Checks how an object attaches to a scheme, another object in the tree whose attributes it copies
 * and whose later changes it then receives. A spec text names the scheme and, optionally, the
 * attributes to link; processSchemeAttribute finds the scheme, enters the attachment on both sides
 * and copies the values, running or flagging the handlers of the user. The fixture supplies the
 * schemes look, dark and the read-only stone, plus user as the object that attaches. Tests then
 * write to a scheme and read the user's attributes and its recorded handler calls. Release order
 * matters too, since each side must forget the other.
 */
#include "ObjectTestSupport.h"

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Handlers: colour 0, background 1, fail 2; each records its run.
class Styled : public RecordingObject {
public:
    // The handlers read the attribute when they run, so each recorded entry shows the value that
    // was in place at that moment, not just that a call happened.
    CErrorList* updateColour() { return record("colour=" + str(getStringAttr("colour"))); }
    CErrorList* updateBackground() { return record("background=" + str(getStringAttr("background"))); }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        // Keep the order of these registrations: the deferred test asks for pending updates by
        // handler number, 0 for colour and 1 for background.
        info->addAttrHandler("colour", attrHandler<Styled, &Styled::updateColour>);
        info->addAttrHandler("background", attrHandler<Styled, &Styled::updateBackground>);
        info->addAttrHandler("fail", attrHandler<RecordingObject, &RecordingObject::updateFail>);
    }
};

// root
//   ui
//     looks
//       dark       colour black
//     window
//       look       colour red, bg white, size 10, scheme base
//       stone      read-only, colour grey
//       user       (Styled)
class AttributeSchemes : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClass("test:styled", objectFactory<Styled>, Styled::initClassInfo);
        root = newRoot();
        ui = addInitialised(root, "core:object", "ui");
        CObject* looks = addInitialised(ui, "core:object", "looks");
        dark = addInitialised(looks, "core:object", "dark");
        set(dark, "colour", "black");
        window = addInitialised(ui, "core:object", "window");
        look = addInitialised(window, "core:object", "look");
        set(look, "colour", "red");
        set(look, "bg", "white");
        // The only integer attribute of look; it shows that a value that is not a string is copied
        // and pushed as well.
        ASSERT_EQ(takeChain(look->setIntAttr("size", 10, true)), "");
        set(look, "scheme", "base");

        CObject* made = nullptr;
        ASSERT_EQ(takeChain(window->addChild(made, "core:object", "stone", false)), "");
        stone = made;
        set(stone, "colour", "grey");
        // The freeze comes after the colour is written, so stone has something to offer and a
        // refused attachment can be told from an empty scheme.
        freezeWithoutSharedRoot(stone, shared.root);
        ASSERT_TRUE(stone->isReadOnly());

        user = styled("user");
        log.clear();
    }
    void TearDown() override { root->release(); }

    static void set(CObject* o, const char* name, const char* text)
    {
        // EXPECT rather than ASSERT: a failed write is reported, but the calling test carries on.
        EXPECT_EQ(takeChain(o->setAttribute(name, text, true)), "");
    }
    Styled* styled(const char* name)
    {
        Styled* s = nullptr;
        EXPECT_EQ(takeChain(window->createChild(s, "test:styled", name, false, nullptr, nullptr)), "");
        // Forgets handler runs from the creation itself, so calls holds only what a scheme caused.
        s->calls.clear();
        return s;
    }
    static std::string text(CObject* o, const char* name)
    {
        // Absent attributes get a marker of their own, so they cannot be confused with an empty
        // text. The string form lets the integer size be compared as "10".
        const CAttrValue* v = o->findAttribute(name);
        return v ? str(*v->getStringForm()) : "<missing>";
    }

    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* dark = nullptr;
    CObject* window = nullptr;
    CObject* look = nullptr;
    CObject* stone = nullptr;
    Styled* user = nullptr;
};

TEST_F(AttributeSchemes, OneWordTakesEveryAttributeAndLinksThemAll)
{
    // With no further words the spec takes the whole scheme; "look" is found by name because it is
    // a child of window, the parent of user.
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look", true)), "");
    EXPECT_TRUE(user->hasSource(look));
    EXPECT_TRUE(look->hasUser(user));
    EXPECT_EQ(text(user, "colour"), "red");
    EXPECT_EQ(text(user, "bg"), "white");
    EXPECT_EQ(text(user, "size"), "10");
    EXPECT_EQ(text(user, "scheme"), "base");
    // The names that identify the object stay its own.
    EXPECT_EQ(text(user, "name"), "user");
    EXPECT_EQ(text(user, "full-name"), "ui.window.user");
    // One entry only: bg and size are copied too, but Styled has no handler for them.
    EXPECT_EQ(user->calls, std::vector<std::string>{"colour=red"});

    // Any later write of the scheme reaches the user under the same name.
    set(look, "colour", "green");
    set(look, "new-one", "x");
    EXPECT_EQ(text(user, "colour"), "green");
    // The attribute did not exist when user attached, so the link covers names added to the scheme
    // later, not just those copied at the start.
    EXPECT_EQ(text(user, "new-one"), "x");
    EXPECT_EQ(user->calls, (std::vector<std::string>{"colour=red", "colour=green"}));
}

TEST_F(AttributeSchemes, NamedAttributesAreTakenAndLinkedAlone)
{
    // In "bg=background" the left name is read from the scheme and the right one is written on the
    // user, so user never gets a "bg" of its own.
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look colour bg=background", true)), "");
    EXPECT_EQ(text(user, "colour"), "red");
    EXPECT_EQ(text(user, "background"), "white");
    EXPECT_EQ(text(user, "bg"), "<missing>");
    EXPECT_EQ(text(user, "size"), "<missing>");
    EXPECT_EQ(user->calls, (std::vector<std::string>{"colour=red", "background=white"}));
    user->calls.clear();

    ASSERT_EQ(takeChain(look->setIntAttr("size", 11, true)), "");
    // The change of size stays in look, because the spec did not name it.
    EXPECT_EQ(text(user, "size"), "<missing>");
    set(look, "bg", "navy");
    EXPECT_EQ(text(user, "background"), "navy");
    EXPECT_EQ(text(user, "bg"), "<missing>");
    EXPECT_EQ(user->calls, std::vector<std::string>{"background=navy"});
}

struct WordCase {
    const char* schemeText;
    std::vector<std::pair<std::string, std::string>> stored;  // user attribute -> text ("<missing>")
    std::vector<std::pair<std::string, std::string>> pushed;  // after look's colour, bg, scheme, size change
};

// Words after the first: a name, or scheme name "=" user name with empty parts
// skipped; "scheme" is linked but not copied.
TEST_F(AttributeSchemes, FurtherWordsNameTheLinks)
{
    // In "look bg==back = size" the empty part between the two '=' is skipped, so bg is stored as
    // back; the lone '=' has no names and is dropped; size keeps its name. "bg=" likewise falls
    // back to bg. A linked "scheme" is absent after attaching but arrives as "s2" with the next
    // write. A name that look lacks copies nothing, yet the attachment is still made.
    const std::vector<WordCase> cases = {
        {"look scheme colour", {{"scheme", "<missing>"}, {"colour", "red"}},
         {{"scheme", "s2"}, {"colour", "c2"}}},
        {"  look   bg=  ", {{"bg", "white"}, {"colour", "<missing>"}}, {{"bg", "b2"}, {"colour", "<missing>"}}},
        {"look bg==back = size", {{"back", "white"}, {"size", "10"}, {"bg", "<missing>"}},
         {{"back", "b2"}, {"size", "12"}}},
        {"look missing=m", {{"m", "<missing>"}}, {{"m", "<missing>"}, {"colour", "<missing>"}}},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.schemeText);
        // Each case needs a new object, since links from an earlier spec would stay and blur the
        // result.
        Styled* s = styled("s");
        ASSERT_EQ(takeChain(s->processSchemeAttribute(c.schemeText, true)), "");
        EXPECT_TRUE(look->hasUser(s));
        for (const auto& e : c.stored)
            EXPECT_EQ(text(s, e.first.c_str()), e.second) << e.first;
        set(look, "colour", "c2");
        set(look, "bg", "b2");
        set(look, "scheme", "s2");
        ASSERT_EQ(takeChain(look->setIntAttr("size", 12, true)), "");
        for (const auto& e : c.pushed)
            EXPECT_EQ(text(s, e.first.c_str()), e.second) << e.first;
        // Released before look is restored, so the values written back for the next case no longer
        // go to this object.
        s->release();
        set(look, "colour", "red");
        set(look, "bg", "white");
        set(look, "scheme", "base");
        ASSERT_EQ(takeChain(look->setIntAttr("size", 10, true)), "");
    }
}

TEST_F(AttributeSchemes, AttachingAgainKeepsTheLinksAndAddsNewOnes)
{
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look colour", true)), "");
    // The second spec adds a link for bg without replacing the one for colour; both writes below
    // must arrive.
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look bg=background", true)), "");
    set(look, "colour", "c2");
    set(look, "bg", "b2");
    EXPECT_EQ(text(user, "colour"), "c2");
    EXPECT_EQ(text(user, "background"), "b2");
    // The one-word form copies everything but keeps the links it found.
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look", true)), "");
    EXPECT_EQ(text(user, "size"), "10");
    ASSERT_EQ(takeChain(look->setIntAttr("size", 3, true)), "");
    // look now holds 3 while user keeps the copied 10: size was copied by the last call but never
    // linked.
    EXPECT_EQ(text(user, "size"), "10");
}

TEST_F(AttributeSchemes, SchemesAreFoundByPathOrByNameUpTheTree)
{
    // A path starting with '/' is resolved from the root, so it reaches dark although dark is not
    // near the user.
    ASSERT_EQ(takeChain(user->processSchemeAttribute("/ui.looks.dark colour", true)), "");
    EXPECT_EQ(text(user, "colour"), "black");
    EXPECT_TRUE(dark->hasUser(user));

    // By name: "dark" is a child of looks, which is no ancestor of the user.
    Styled* other = styled("other");
    ASSERT_EQ(takeChain(other->processSchemeAttribute("dark", true)), "");
    EXPECT_FALSE(dark->hasUser(other));
    // looks is found by name because it is a child of ui, an ancestor of the user; the search is
    // not limited to siblings.
    ASSERT_EQ(takeChain(other->processSchemeAttribute("looks", true)), "");
    EXPECT_TRUE(other->hasSource(ui->findChild("looks")));

    // Nothing found, or nothing named: success, nothing attached.
    for (const char* spec : {"/missing", "/ui.window.nothing colour", "nothing", "", "    ", "/", "look#1"}) {
        // These specs cover a path without a target, an unknown name, no first word at all, the
        // bare root and a second "look" that does not exist. The call reports no error for them,
        // so a mistyped scheme name goes unnoticed by the caller.
        SCOPED_TRACE(spec);
        Styled* s = styled("s");
        ASSERT_EQ(takeChain(s->processSchemeAttribute(spec, true)), "");
        EXPECT_EQ(text(s, "colour"), "<missing>");
        EXPECT_FALSE(look->hasUser(s));
        s->release();
    }
}

TEST_F(AttributeSchemes, TheObjectItselfOrAReadOnlyObjectIsRefused)
{
    // The name search finds user itself among the children of window. The first line of the chain
    // is the message, and the text after its last " // " names the object that asked.
    const std::string self = takeChain(user->processSchemeAttribute("user colour", true));
    EXPECT_EQ(self.substr(0, self.find('\n')), "Circular scheme 'user' reference.");
    EXPECT_EQ(self.substr(self.rfind(" // ")), " // ui.window.user");
    EXPECT_FALSE(user->hasSource(user));
    EXPECT_FALSE(user->hasUser(user));

    const std::string frozen = takeChain(user->processSchemeAttribute("stone", true));
    EXPECT_EQ(frozen.substr(0, frozen.find('\n')), "Attaching to read-only scheme 'stone' is an error.");
    // The refusal comes before anything is linked or copied, so no colour "grey" shows up on user.
    EXPECT_FALSE(user->hasSource(stone));
    EXPECT_EQ(text(user, "colour"), "<missing>");
}

TEST_F(AttributeSchemes, DeferredAttachmentFlagsTheHandlers)
{
    // Passing false holds the handlers back and marks them as pending instead;
    // flushAttributeUpdates then runs both, and they see the values taken from the scheme.
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look colour bg=background", false)), "");
    EXPECT_TRUE(user->calls.empty());
    EXPECT_TRUE(user->isUpdatePending(0));
    EXPECT_TRUE(user->isUpdatePending(1));
    ASSERT_EQ(takeChain(user->flushAttributeUpdates()), "");
    EXPECT_EQ(user->calls, (std::vector<std::string>{"colour=red", "background=white"}));
}

// A failing copy returns the chain; the attachment made so far is entered both
// ways, so the user's release still takes it out of the scheme.
TEST_F(AttributeSchemes, AFailingCopyKeepsTheAttachmentConsistent)
{
    set(look, "fail", "true");
    // The words are handled in order: colour is copied, the handler of fail refuses, and size is
    // never reached. Values copied before the failure are not rolled back.
    const std::string chain = takeChain(user->processSchemeAttribute("look colour fail size", true));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "handler refused");
    EXPECT_EQ(chain.substr(chain.rfind(" // ")), " // ui.window.user");
    EXPECT_EQ(text(user, "colour"), "red");
    EXPECT_EQ(text(user, "size"), "<missing>");
    EXPECT_TRUE(look->hasUser(user));
    EXPECT_TRUE(user->hasSource(look));

    // Had the failed call left look without its entry for user, this release could not be matched
    // there, and the write to look below might still reach the released object.
    user->release();
    EXPECT_FALSE(look->hasUser(user));
    set(look, "colour", "blue");
}

// Whichever side is released first, the other is left holding no pointer
// to it.
TEST_F(AttributeSchemes, ReleasingEitherSideDetachesBothWays)
{
    ASSERT_EQ(takeChain(user->processSchemeAttribute("look", true)), "");
    user->release();
    EXPECT_FALSE(look->hasUser(user));
    set(look, "colour", "blue");  // reaches no released user

    // One object attached to two schemes: colour comes from look, and the colour of dark is stored
    // as shade, so the two links can be checked apart.
    Styled* second = styled("second");
    ASSERT_EQ(takeChain(second->processSchemeAttribute("look colour", true)), "");
    ASSERT_EQ(takeChain(second->processSchemeAttribute("/ui.looks.dark colour=shade", true)), "");
    // Here the scheme goes first, the reverse of the case above. Only the link to look may vanish
    // from second; the one to dark must survive.
    look->release();
    EXPECT_FALSE(second->hasSource(look));
    EXPECT_TRUE(second->hasSource(dark));
    // The remaining scheme still reaches it, and its release leaves the
    // released scheme alone.
    set(dark, "colour", "white");
    EXPECT_EQ(text(second, "shade"), "white");
    second->release();
    EXPECT_FALSE(dark->hasUser(second));
}

}  // namespace
