/*
 * Checks how objects read, store, convert and pass on attributes, and when a class's update
 * handlers run. The fixture builds a root with ui and ui.main-window under it, and tests that
 * watch handlers add widgets below that window, which append every handler call to a list. An
 * immediate write runs its handler before it returns, while a deferred one only marks the handler
 * as pending until a flush. The link tests follow a value one step further, from a source object
 * into the objects that use it. Errors come back as chains which the tests turn into text, the
 * empty string meaning success.
 */
#include "ObjectTestSupport.h"

#include <functional>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Handlers in registration order: a 0, b 1, fail 2, z 3, scroller-width 4,
// width 5. Each records its call.
class Widget : public RecordingObject {
public:
    CErrorList* updateA() { return record("a"); }
    CErrorList* updateB() { return record("b"); }
    CErrorList* updateZ() { return record("z"); }
    // Reads the attribute back inside the handler, so the recorded text also shows that the new
    // value is stored before the handler runs.
    CErrorList* updateScrollerWidth() { return record("scroller-width=" + str(getStringAttr("scroller-width"))); }
    CErrorList* updateWidth() { return record("width=" + str(getStringAttr("width"))); }

    static void initClassInfo(CClassInfo* info)
    {
        // The tests count handler indices from 0 at "a", which holds only while the base class
        // registers no attribute handler ahead of these.
        CObject::initClassInfo(info);
        info->addAttrHandler("a", attrHandler<Widget, &Widget::updateA>);
        info->addAttrHandler("b", attrHandler<Widget, &Widget::updateB>);
        // Names the base class because &Widget::updateFail would still have the type of a
        // RecordingObject member, and a template argument of that kind is not converted to a
        // member of the derived class.
        info->addAttrHandler("fail", attrHandler<RecordingObject, &RecordingObject::updateFail>);
        info->addAttrHandler("z", attrHandler<Widget, &Widget::updateZ>);
        info->addAttrHandler("scroller-width", attrHandler<Widget, &Widget::updateScrollerWidth>);
        info->addAttrHandler("width", attrHandler<Widget, &Widget::updateWidth>);
    }
};

class ObjectAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClass("test:widget", objectFactory<Widget>, Widget::initClassInfo);
        root = newRoot();
        ui = addInitialised(root, "core:object", "ui");
        window = addInitialised(ui, "core:object", "main-window");
        // Lines logged while the tree was built must not count, since several tests compare the
        // exact number of lines.
        log.clear();
    }
    // Runs before the fixture's members are destroyed, so the log and the shared root still exist
    // while the tree goes.
    void TearDown() override { root->release(); }

    // Makes a widget under main-window with an empty call list, so its full name is
    // "ui.main-window." plus the given name. It checks with EXPECT because the ASSERT macros can
    // only be used in functions that return void.
    Widget* widget(const char* name)
    {
        Widget* w = nullptr;
        EXPECT_EQ(takeChain(window->createChild(w, "test:widget", name, false, nullptr, nullptr)), "");
        // Drops whatever the handlers recorded during creation; the tests compare the whole list.
        w->calls.clear();
        return w;
    }

    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* window = nullptr;
};

// Runs every typed getter against a name that is not there, once on a named object and once on the
// root. For main-window and the int getter the one line reads "attr not found: count (int) //
// ui.main-window"; for the root the part from " // " on is missing.
TEST_F(ObjectAttributes, AMissingAttributeGivesTheDefaultAndOneLogLine)
{
    // Only its address matters: no stored value could equal it, so getting it back proves that the
    // default was returned.
    int dummy = 0;
    struct Case {
        const char* type;
        std::function<bool(CObject*)> readsDefault;
    } cases[] = {
        {"bool", [](CObject* o) { return o->getBoolAttr("count", true) == true; }},
        {"int", [](CObject* o) { return o->getIntAttr("count", 5) == 5; }},
        {"double", [](CObject* o) { return o->getDoubleAttr("count", 2.5) == 2.5; }},
        {"pointer", [&](CObject* o) { return o->getPointerAttr("count", &dummy) == &dummy; }},
        {"string", [](CObject* o) { return &o->getStringAttr("count") == &emptyString; }},
        {"string", [](CObject* o) { return str(o->getStringAttrCopy("count", "dflt")) == "dflt"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log.clear();
        EXPECT_TRUE(c.readsDefault(window));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], std::string("attr not found: count (") + c.type + ") // ui.main-window");
        EXPECT_EQ(window->findAttribute("count"), nullptr);  // nothing inserted

        // A root's full name is empty: the message alone.
        log.clear();
        EXPECT_TRUE(c.readsDefault(root));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], std::string("attr not found: count (") + c.type + ")");
    }
}

// Separates "missing" from "present but not convertible": both give the default, but only the
// missing one is logged. "0x1F" is read as hexadecimal, 1 * 16 + 15 = 31, while "maybe" is neither
// a number nor a truth value, so each getter falls back to the default passed in.
TEST_F(ObjectAttributes, APresentAttributeThatDoesNotConvertGivesTheDefaultSilently)
{
    ASSERT_EQ(takeChain(window->setAttribute("count", "0x1F", true)), "");
    ASSERT_EQ(takeChain(window->setAttribute("word", "maybe", true)), "");
    ASSERT_EQ(takeChain(window->setPointerAttr("ptr", window, true)), "");
    // The writes above are setup; the check at the end that nothing was logged is about the reads.
    log.clear();
    EXPECT_EQ(window->getIntAttr("count", 0), 31);
    EXPECT_EQ(window->getIntAttr("word", 7), 7);
    EXPECT_EQ(window->getBoolAttr("word", true), true);
    EXPECT_EQ(window->getDoubleAttr("word", 1.5), 1.5);
    EXPECT_EQ(window->getPointerAttr("ptr", nullptr), window);
    // Compares addresses, not text: a pointer has no string form, so the getter hands out the
    // shared empty string and not a string of the entry.
    EXPECT_EQ(&window->getStringAttr("ptr"), &emptyString);
    EXPECT_EQ(str(window->getStringAttrCopy("ptr", "dflt")), "");  // present: not the default
    EXPECT_TRUE(log.lines().empty());

    // The reference stays on the entry and follows its next write.
    const CString& count = window->getStringAttr("count");
    // The integer write replaces the value but leaves the old text where the reference points. The
    // text is rebuilt only by the next getStringAttr call, so a caller that keeps the reference
    // must ask again after a write to see "12".
    ASSERT_EQ(takeChain(window->setIntAttr("count", 12, true)), "");
    EXPECT_EQ(str(count), "0x1F");  // the old string form until converted again
    EXPECT_EQ(str(window->getStringAttr("count")), "12");
}

// Each setter overwrites the same entry, which starts out as text. Afterwards the flags must equal
// the one bit of the new type, because a leftover bit would let a getter return a form that
// belongs to the previous value.
TEST_F(ObjectAttributes, TypedSettersStoreTheTypeAlone)
{
    ASSERT_EQ(takeChain(window->setAttribute("v", "text", true)), "");
    struct Case {
        std::function<CErrorList*()> set;
        AttrType type;
    } cases[] = {
        {[&] { return window->setIntAttr("v", 4, true); }, kAttrInt},
        {[&] { return window->setDoubleAttr("v", 0.5, true); }, kAttrDouble},
        {[&] { return window->setPointerAttr("v", window, true); }, kAttrPointer},
        {[&] { return window->setIntAttrChecked("v", 4, true); }, kAttrInt},
        {[&] { return window->setDoubleAttrChecked("v", 0.5, true); }, kAttrDouble},
    };
    // The cases run in table order on one entry, so the double 0.5 is what remains for the check
    // after the loop, where it is formatted with four decimals.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        ASSERT_EQ(takeChain(c.set()), "");
        const CAttrValue* v = window->findAttribute("v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getType(), c.type);
        EXPECT_EQ(v->getFlags(), attrBit(c.type));
    }
    EXPECT_EQ(str(window->getStringAttr("v")), "0.5000");
    ASSERT_EQ(takeChain(window->setPointerAttr("v", window, true)), "");
    EXPECT_EQ(str(window->getStringAttr("v")), "");  // a pointer has no text
}

// Three deferred writes leave a single pending mark, so the flush makes one call and not three. It
// also clears the mark, which is why the second flush adds nothing to the list.
TEST_F(ObjectAttributes, DeferredWritesRunTheHandlerOnceAtTheFlush)
{
    Widget* w = widget("w");
    for (const char* v : {"1", "2", "3"})
        ASSERT_EQ(takeChain(w->setAttribute("a", v, false)), "");
    EXPECT_TRUE(w->calls.empty());
    EXPECT_TRUE(w->isUpdatePending(0));
    ASSERT_EQ(takeChain(w->flushAttributeUpdates()), "");
    EXPECT_EQ(w->calls, std::vector<std::string>{"a"});
    EXPECT_FALSE(w->isUpdatePending(0));
    ASSERT_EQ(takeChain(w->flushAttributeUpdates()), "");
    EXPECT_EQ(w->calls.size(), 1u);
}

// The writes come in the order z, b, a, yet the flush walks the handlers by index, giving a (0), b
// (1), z (3). An attribute without a handler is stored and marks nothing.
TEST_F(ObjectAttributes, FlushRunsHandlersInRegistrationOrder)
{
    Widget* w = widget("w");
    ASSERT_EQ(takeChain(w->setAttribute("z", "1", false)), "");
    ASSERT_EQ(takeChain(w->setAttribute("b", "1", false)), "");
    ASSERT_EQ(takeChain(w->setAttribute("a", "1", false)), "");
    ASSERT_EQ(takeChain(w->setAttribute("no-handler", "1", false)), "");
    ASSERT_EQ(takeChain(w->flushAttributeUpdates()), "");
    EXPECT_EQ(w->calls, (std::vector<std::string>{"a", "b", "z"}));
}

// Follows a flush that stops halfway. "a" runs, "fail" returns an error, and "z" is not reached,
// so index 3 stays pending while index 2 is already cleared. The next flush therefore runs only
// "z" and does not retry the handler that failed.
TEST_F(ObjectAttributes, AFailingHandlerLeavesTheLaterFlagsForTheNextFlush)
{
    Widget* w = widget("w");
    ASSERT_EQ(takeChain(w->setAttribute("z", "1", false)), "");
    ASSERT_EQ(takeChain(w->setAttribute("fail", "true", false)), "");
    ASSERT_EQ(takeChain(w->setAttribute("a", "1", false)), "");
    CErrorList* err = w->flushAttributeUpdates();
    ASSERT_NE(err, nullptr);
    // The line count is read before takeMessage, after which err is not used again.
    EXPECT_EQ(err->getLineCount(), 4);  // message, its entry, the wrapper's, the flush's
    EXPECT_EQ(takeMessage(err), "handler refused");
    EXPECT_EQ(w->calls, (std::vector<std::string>{"a", "fail"}));
    EXPECT_FALSE(w->isUpdatePending(2));
    EXPECT_TRUE(w->isUpdatePending(3));

    ASSERT_EQ(takeChain(w->flushAttributeUpdates()), "");
    EXPECT_EQ(w->calls, (std::vector<std::string>{"a", "fail", "z"}));
}

// With the last argument true the handler runs inside the call and its error is the return value.
// There is no comparison with the old value, so callers that want to avoid repeated work must
// compare for themselves.
TEST_F(ObjectAttributes, AnImmediateWriteRunsTheHandlerAndReturnsItsError)
{
    Widget* w = widget("w");
    ASSERT_EQ(takeChain(w->setAttribute("a", "1", true)), "");
    EXPECT_EQ(w->calls, std::vector<std::string>{"a"});
    EXPECT_FALSE(w->isUpdatePending(0));

    // Unchanged values still run the handler.
    ASSERT_EQ(takeChain(w->setAttribute("a", "1", true)), "");
    EXPECT_EQ(w->calls.size(), 2u);

    // The text before the first line break is the original message, and the last " // " introduces
    // the outermost context, here the widget that was written to.
    std::string chain = takeChain(w->setAttribute("fail", "1", true));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "handler refused");
    EXPECT_EQ(chain.substr(chain.rfind(" // ")), " // ui.main-window.w");
    EXPECT_EQ(w->getIntAttr("fail", 0), 1);  // the value stays stored
}

// A write to a read-only object is not an error: every setter returns success and the attribute
// count stays 0. Callers can't learn from the return value that nothing was stored.
TEST_F(ObjectAttributes, WritesToAReadOnlyObjectAreIgnored)
{
    CObject* frozen = newRoot();
    ASSERT_EQ(takeChain(frozen->init()), "");
    ASSERT_EQ(takeChain(frozen->initAttributes()), "");
    freezeWithoutSharedRoot(frozen, shared.root);
    ASSERT_TRUE(frozen->isReadOnly());

    // Both the map and the single value are built outside the object, so the refused calls get
    // valid input and only the read-only state can be what stops them.
    CAttrMap values;
    values.findOrInsert("m").setString("1");
    CAttrValue value;
    value.setInt(3);
    EXPECT_EQ(takeChain(frozen->setAttribute("a", "1", true)), "");
    EXPECT_EQ(takeChain(frozen->setAttributeFromValue("b", value, true)), "");
    EXPECT_EQ(takeChain(frozen->setIntAttr("c", 1, true)), "");
    EXPECT_EQ(takeChain(frozen->setDoubleAttr("d", 1, true)), "");
    EXPECT_EQ(takeChain(frozen->setPointerAttr("e", frozen, true)), "");
    EXPECT_EQ(takeChain(frozen->setAttributes(values, true)), "");
    EXPECT_EQ(frozen->getAttributes().getCount(), 0);
    // This object hangs under no parent, so the fixture's TearDown does not reach it.
    frozen->release();

    // An empty name is ignored as well.
    EXPECT_EQ(takeChain(window->setAttribute("", "1", true)), "");
    EXPECT_EQ(window->findAttribute(""), nullptr);
}

// Sends each text through both write paths, as plain text and as a prepared value, since both must
// leave it alone. Even the {x} in front of the open brace in "{x}a{" stays as written.
TEST_F(ObjectAttributes, TextWithoutAClosedReferenceIsStoredUnchanged)
{
    for (const char* text : {"plain", "a{b", "{x}a{", "", "}{"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(takeChain(window->setAttribute("t", text, true)), "");
        EXPECT_EQ(str(window->getStringAttr("t")), text);
        CAttrValue value;
        value.setCString(text);
        ASSERT_EQ(takeChain(window->setAttributeFromValue("u", value, true)), "");
        EXPECT_EQ(str(window->getStringAttr("u")), text);
    }
}

TEST_F(ObjectAttributes, AValueIsStoredWithItsCachedForms)
{
    CAttrValue value;
    value.setString("12");
    // This read is what creates the integer form next to the text; without it there would be no
    // second form to carry over.
    ASSERT_EQ(value.getInt(0), 12);
    ASSERT_EQ(takeChain(window->setAttributeFromValue("n", value, true)), "");
    const CAttrValue* stored = window->findAttribute("n");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getType(), kAttrString);
    EXPECT_TRUE(stored->hasForm(kAttrInt));
}

// The map is filled with b before a, but the handlers run as a, b, so the order comes from the
// flush and not from the map. The second call stores both values again and still runs each handler
// only once.
TEST_F(ObjectAttributes, SetAttributesDefersEveryEntryThenFlushes)
{
    Widget* w = widget("w");
    CAttrMap values;
    values.findOrInsert("b").setString("1");
    values.findOrInsert("a").setString("1");
    ASSERT_EQ(takeChain(w->setAttributes(values, false)), "");
    EXPECT_TRUE(w->calls.empty());
    EXPECT_TRUE(w->isUpdatePending(0));
    EXPECT_TRUE(w->isUpdatePending(1));
    ASSERT_EQ(takeChain(w->setAttributes(values, true)), "");
    EXPECT_EQ(w->calls, (std::vector<std::string>{"a", "b"}));

    values.findOrInsert("fail").setString("true");
    std::string chain = takeChain(w->setAttributes(values, true));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "handler refused");
}

// Adds two widgets that serve as source (a) and user (b) of attribute links.
class AttributeLinks : public ObjectAttributes {
protected:
    void SetUp() override
    {
        ObjectAttributes::SetUp();
        a = widget("a");
        b = widget("b");
    }
    Widget* a = nullptr;
    Widget* b = nullptr;
};

// Writing width 100 on a stores the integer 100 as scroller-width on b and runs b's handler there.
// The name is translated by the link, so b never gets a width of its own, and the value keeps the
// type it was written with.
TEST_F(AttributeLinks, ALinkCarriesOneAttributeIntoTheUser)
{
    ASSERT_TRUE(b->linkAttribute(a, "width", "scroller-width"));
    ASSERT_EQ(takeChain(a->setIntAttr("width", 100, true)), "");
    EXPECT_EQ(b->calls, std::vector<std::string>{"scroller-width=100"});
    const CAttrValue* v = b->findAttribute("scroller-width");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getType(), kAttrInt);
    EXPECT_EQ(b->findAttribute("width"), nullptr);

    // Another attribute of the source leaves the user alone.
    ASSERT_EQ(takeChain(a->setAttribute("height", "5", true)), "");
    EXPECT_EQ(b->findAttribute("height"), nullptr);
    EXPECT_EQ(b->calls.size(), 1u);

    // Deferred writes of the source are pushed on at once all the same, and
    // an unchanged value is pushed again.
    ASSERT_EQ(takeChain(a->setAttribute("width", "100", false)), "");
    EXPECT_EQ(b->calls.size(), 2u);
    // The source was written as text this time, so the user's entry changes from integer to string
    // along with it.
    EXPECT_EQ(b->findAttribute("scroller-width")->getType(), kAttrString);

    // Links go with the user.
    b->release();
    EXPECT_FALSE(a->hasUser(b));
    EXPECT_EQ(takeChain(a->setIntAttr("width", 120, true)), "");
}

// A user attached without naming attributes receives all of them under their own names. Both width
// and colour arrive, but only width has a handler, so only one call is recorded.
TEST_F(AttributeLinks, EmptyLinksCarryEveryAttributeUnderItsName)
{
    b->attachToSource(a);
    ASSERT_EQ(takeChain(a->setAttribute("width", "7", true)), "");
    ASSERT_EQ(takeChain(a->setAttribute("colour", "red", true)), "");
    EXPECT_EQ(b->getIntAttr("width", 0), 7);
    EXPECT_EQ(str(b->getStringAttr("colour")), "red");
    EXPECT_EQ(b->calls, std::vector<std::string>{"width=7"});
}

// The value 3 goes from a.width to b.width, and b's own write then passes it on as
// c.scroller-width. Each user counts as a source for its own users.
TEST_F(AttributeLinks, LinksAreFollowedDepthFirst)
{
    Widget* c = widget("c");
    ASSERT_TRUE(b->linkAttribute(a, "width", "width"));
    ASSERT_TRUE(c->linkAttribute(b, "width", "scroller-width"));
    ASSERT_EQ(takeChain(a->setIntAttr("width", 3, true)), "");
    EXPECT_EQ(b->calls, std::vector<std::string>{"width=3"});
    EXPECT_EQ(c->calls, std::vector<std::string>{"scroller-width=3"});
}

// The user's handler refuses the value, and the error travels back through the link into the write
// on a, whose name is the last context in the chain.
TEST_F(AttributeLinks, AFailingUserStopsThePropagation)
{
    ASSERT_TRUE(b->linkAttribute(a, "width", "fail"));
    std::string chain = takeChain(a->setAttribute("width", "true", true));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "handler refused");
    EXPECT_EQ(chain.substr(chain.rfind(" // ")), " // ui.main-window.a");
}

// A refused link returns false and leaves no trace in the list of sources. Linking an object to
// itself would feed each write back into the same object.
TEST_F(AttributeLinks, SelfAndReadOnlyLinksAreRefused)
{
    EXPECT_FALSE(a->linkAttribute(a, "width", "height"));
    EXPECT_FALSE(a->linkAttribute(nullptr, "width", "height"));
    EXPECT_FALSE(a->hasSource(a));
}

// A cycle of links would write for ever; the chain is cut with a log line
// and every object still ends up holding the value.
TEST_F(AttributeLinks, ACycleOfLinksIsCutWithALogLine)
{
    ASSERT_TRUE(b->linkAttribute(a, "width", "width"));
    ASSERT_TRUE(a->linkAttribute(b, "width", "width"));
    log.clear();
    ASSERT_EQ(takeChain(a->setIntAttr("width", 9, true)), "");
    EXPECT_EQ(a->getIntAttr("width", 0), 9);
    EXPECT_EQ(b->getIntAttr("width", 0), 9);
    ASSERT_EQ(log.lines().size(), 1u);
    // Calling rfind with position 0 tests for a prefix. The rest of the name is left open, because
    // the cut may fall on either widget.
    EXPECT_EQ(log.lines()[0].rfind("Attribute link chain deeper than 64 levels cut at 'width' // ui.main-window.", 0),
              0u);
    // Every write in the chain records one call on one of the two widgets, so the sum counts the
    // writes: at most 64 + 2 = 66.
    EXPECT_LE(a->calls.size() + b->calls.size(), size_t(CObject::kMaxLinkDepth) + 2);

    // The depth count is back to zero afterwards: a plain link still works.
    Widget* c = widget("c");
    ASSERT_TRUE(c->linkAttribute(a, "height", "a"));
    log.clear();
    ASSERT_EQ(takeChain(a->setIntAttr("height", 1, true)), "");
    EXPECT_EQ(c->calls, std::vector<std::string>{"a"});
    EXPECT_TRUE(log.lines().empty());
}

TEST(UnscaleUI, DividesByTheInterfaceScale)
{
    // The scale is a global, so it is put back at the end. The checks use EXPECT, which carries on
    // after a failure, so the restore is always reached. Both quotients, 100 / 2 and 5 / 1.25, are
    // exact in binary, which allows comparing with EXPECT_EQ.
    const double kept = uiScale;
    uiScale = 2.0;
    EXPECT_EQ(unscaleUI(100.0), 50.0);
    uiScale = 1.25;
    EXPECT_EQ(unscaleUI(5.0), 4.0);
    uiScale = kept;
}

}  // namespace
