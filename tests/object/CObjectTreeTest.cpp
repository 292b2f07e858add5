/*
 * Checks how a tree of CObject nodes names, finds, initialises, links and releases its children.
 * The fixture takes a fresh root through its three init phases, hangs a plain child p below it,
 * and the tests build further nodes under either one. Most children come from the add helper,
 * which leaves them uninitialised, while createChild also runs the phases. Recorder objects write
 * their lifecycle steps to one journal shared by the tests, so order can be compared as a list of
 * strings. Releasing the root in TearDown takes the remaining nodes with it.
 */
#include "ObjectTestSupport.h"

#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Outlives the single test: Recorders destroyed in a TearDown still append here, so SetUp has to
// clear it. Several tests also borrow its address as a non-null marker for output pointers, and
// such a pointer must not be dereferenced.
std::vector<std::string> journal;

// Writes each lifecycle step into the journal under its stored name.
class Recorder : public CObject {
public:
    // baseName can still be read here because a derived destructor body runs before the base
    // members are destroyed.
    ~Recorder() override { journal.push_back("destroy " + str(baseName)); }
    CErrorList* init() override
    {
        // The base phase goes first, so an entry in the journal means that the base part
        // succeeded. On failure nothing is written, and the error is passed up with this object's
        // full name added.
        if (CErrorList* err = CObject::init())
            return ZEM_ERROR(err, getFullName());
        journal.push_back("init " + str(baseName));
        return nullptr;
    }
    CErrorList* initAttributes() override
    {
        if (CErrorList* err = CObject::initAttributes())
            return ZEM_ERROR(err, getFullName());
        journal.push_back("initAttributes " + str(baseName));
        return nullptr;
    }
    CErrorList* initChilds() override
    {
        if (CErrorList* err = CObject::initChilds())
            return ZEM_ERROR(err, getFullName());
        journal.push_back("initChilds " + str(baseName));
        return nullptr;
    }
    void deinit() override
    {
        // Written before the base call, the reverse of the init phases, so that whatever the base
        // call sets off is journalled after this entry.
        journal.push_back("deinit " + str(baseName));
        CObject::deinit();
    }
    void detach() override
    {
        journal.push_back("detach " + str(baseName));
        CObject::detach();
    }
};

// A class whose init fails while the attribute "fail-init" is set.
class FailingInit : public CObject {
public:
    CErrorList* init() override
    {
        // The base part has to run before the refusal below: a test expects the failed object to
        // have reached state 1.
        if (CErrorList* err = CObject::init())
            return ZEM_ERROR(err, getFullName());
        // Presence alone decides; the attribute's value is not read.
        if (findAttribute("fail-init"))
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_init init refused");
        return nullptr;
    }
};

// Holds a bridge of its own, as the editor's bridge object does.
class BridgeHolder : public CObject {
public:
    BridgeHolder()
    {
        // Makes findEventBridge stop at this object instead of climbing on. No bridge pointer is
        // set here, so the search is expected to hand back this thread id with a null bridge.
        inheritBridge = false;
        ownerThreadId = 42;
    }
};

class ObjectTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows must exist before a test uses these tags, since a tag without a row yields a
        // plain CObject and the overrides above would not run.
        registerTestClass("test:recorder", objectFactory<Recorder>, CObject::initClassInfo);
        registerTestClass("test:failing-init", objectFactory<FailingInit>, CObject::initClassInfo);
        registerTestClass("test:bridge-holder", objectFactory<BridgeHolder>, CObject::initClassInfo);
        root = newRoot();
        // The phases run in this fixed order. A failed ASSERT in SetUp skips the test body, but
        // TearDown still runs, and root is already set by then.
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        p = addInitialised(root, "core:object", "p");
        // p is a plain object and leaves no entries; what is dropped here comes from Recorders
        // that an earlier test left to its TearDown.
        journal.clear();
    }
    void TearDown() override { root->release(); }

    // Links and names the child but runs no init phase, so it stays in state 0. EXPECT is used
    // because ASSERT cannot return from a function that has a result; after a failure the caller
    // may therefore get null.
    CObject* add(CObject* parent, const char* name, const char* tag = "test:recorder")
    {
        CObject* child = nullptr;
        EXPECT_EQ(takeChain(parent->addChild(child, tag, name, false)), "");
        return child;
    }

    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    CObject* p = nullptr;
};

TEST_F(ObjectTree, RepeatedNamesAreNumberedAndFullNamesFollow)
{
    CObject* a = add(p, "item");
    CObject* b = add(p, "item");
    CObject* c = add(p, "item");
    // Each pair holds the stored name and the full name. The root contributes nothing to the path,
    // so the second child reads "p.item#1".
    const char* expected[][2] = {{"item", "p.item"}, {"item#1", "p.item#1"}, {"item#2", "p.item#2"}};
    CObject* made[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(str(made[i]->getFullName()), expected[i][1]);
        EXPECT_EQ(str(made[i]->getStringAttr("name")), expected[i][0]);
        EXPECT_EQ(str(made[i]->getStringAttr("full-name")), expected[i][1]);
        EXPECT_EQ(made[i]->getParent(), p);
        EXPECT_EQ(made[i]->getRoot(), root);
        EXPECT_EQ(p->getChild(i + 0), made[i]);
    }
    EXPECT_EQ(str(p->getFullName()), "p");  // a root's child: its name alone
}

// After item, item#1 and item#2, releasing item#1 leaves two children. The next one becomes
// item#3: neither the gap nor the child count decides the number.
TEST_F(ObjectTree, NumbersOfABaseNameAreNotHandedOutTwice)
{
    add(p, "item");
    CObject* one = add(p, "item");
    add(p, "item");
    one->release();
    EXPECT_EQ(str(add(p, "item")->getStringAttr("name")), "item#3");
}

TEST_F(ObjectTree, StoredNamesFollowTheNumberingRules)
{
    // Each given name is added in turn and compared with the stored one. After "a#5", a bare "a"
    // is still free, the second "a" becomes a#6, and a repeated "a#5" becomes a#7. A suffix
    // without a number is dropped, while "#3", with no base before the sign, is kept whole.
    // "a#0x10" is read as hexadecimal and stored as a#16, so a following "a#16" moves on to a#17.
    struct Case {
        std::vector<const char*> given;
        std::vector<const char*> stored;
    } cases[] = {
        {{"a#5", "a", "a", "a#5"}, {"a#5", "a", "a#6", "a#7"}},
        {{"a#x"}, {"a"}},
        {{"a#"}, {"a"}},
        {{"#3"}, {"#3"}},
        {{"a#-2"}, {"a#-2"}},
        {{"a#0x10", "a#16"}, {"a#16", "a#17"}},
        {{""}, {""}},
    };
    for (const Case& c : cases) {
        // A new parent for each case keeps the numbers used by one case from affecting the next.
        CObject* parent = add(root, "box", "core:object");
        for (size_t i = 0; i < c.given.size(); ++i) {
            SCOPED_TRACE(std::string(c.given[0]) + " / " + c.given[i]);
            CObject* child = add(parent, c.given[i]);
            EXPECT_EQ(str(child->getStringAttr("name")), c.stored[i]);
        }
        parent->release();
    }
}

TEST_F(ObjectTree, FindChildSelectors)
{
    CObject* item = add(p, "item");
    CObject* item1 = add(p, "item");
    CObject* item2 = add(p, "item");
    // With item, item#1 and item#2 present, a bare number matches the stored number, so "item#7"
    // finds nothing. A sign makes it a position: "+1" is one after the first, "-1" one before the
    // last, and stepping past either end gives null. "item#" means the last, as does "-0", and
    // "+x" counts as "+0".
    struct Case {
        const char* name;
        CObject* expected;
    } cases[] = {
        {"item", item},       {"item#", item2},   {"item#+1", item1}, {"item#-1", item1}, {"item#+2", item2},
        {"item#-2", item},    {"item#-5", nullptr}, {"item#7", nullptr}, {"item#2", item2}, {"item#+0", item},
        {"item#-0", item2},   {"item#+3", nullptr}, {"itemx", nullptr},  {"", nullptr},     {"item#+x", item},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p->findChild(c.name), c.expected);
    }
    item->release();
    // The plain name means the first remaining child of that base name, so item#1 now answers to
    // "item".
    EXPECT_EQ(p->findChild("item"), item1);
    EXPECT_EQ(p->findChild("item#"), item2);
}

// The slot of a child is the one addChild gave it, whatever its "name"
// attribute says when it goes: an overwritten name must neither leave a
// dangling entry nor take out a sibling's.
TEST_F(ObjectTree, RemovalUsesTheNameGivenAtCreation)
{
    CObject* a = add(p, "a");
    CObject* b = add(p, "b");
    ASSERT_EQ(takeChain(a->setAttribute("name", "b", true)), "");
    a->release();
    EXPECT_EQ(p->findChild("a"), nullptr);
    EXPECT_EQ(p->findChild("b"), b);
    EXPECT_EQ(p->getChildCount(), 1);

    // Also when the attribute is gone from the reader's point of view.
    CObject* c = add(p, "c#4");
    ASSERT_EQ(takeChain(c->setPointerAttr("name", c, true)), "");
    c->release();
    EXPECT_EQ(p->findChild("c#4"), nullptr);
    EXPECT_EQ(p->findChild("c"), nullptr);
    // "name" now holds a pointer, so reading it as a string would log this line. A count of zero
    // shows that removal did not consult the attribute.
    EXPECT_EQ(log.count("attr not found: name (string) // p.c#4"), 0);
}

TEST_F(ObjectTree, TagsWithoutARowBecomePlainObjects)
{
    CObject* ui = add(root, "ui", "core:object");
    CObject* x = add(ui, "x", "core:object");
    log.clear();
    CObject* point = add(x, "p1", "ui:cs-point");
    // Compares the exact dynamic type; a dynamic_cast would also accept a derived class.
    EXPECT_EQ(typeid(*point), typeid(CObject));
    EXPECT_EQ(point->getClassInfo(), getDefaultClassInfo());
    EXPECT_EQ(str(point->getTag()), "ui:cs-point");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Creating CObject \"p1\" (tag \"ui:cs-point\") // ui.x");

    // A root's own children: the line has no context.
    log.clear();
    add(root, "q", "ui:cs-point");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Creating CObject \"q\" (tag \"ui:cs-point\")");

    log.clear();
    add(x, "t", "template");
    add(x, "c", "content");
    EXPECT_TRUE(log.lines().empty());

    // A registered tag goes through its factory, bound to its own class info.
    CObject* recorder = add(x, "r", "test:recorder");
    EXPECT_NE(dynamic_cast<Recorder*>(recorder), nullptr);
    EXPECT_NE(recorder->getClassInfo(), getDefaultClassInfo());
}

// Each child goes through deinit, detach and destroy completely before the sibling ahead of it
// starts, and the parent detaches only after its last child is gone. B1, for instance, is
// destroyed between "deinit B" and "detach B".
TEST_F(ObjectTree, ReleaseRunsDeinitChildrenLastFirstDetachDestroy)
{
    CObject* parent = add(p, "parent");
    add(parent, "A");
    CObject* b = add(parent, "B");
    add(parent, "C");
    add(b, "B1");
    journal.clear();
    parent->release();
    const std::vector<std::string> expected = {
        "deinit parent", "deinit C", "detach C",  "destroy C",     "deinit B",      "deinit B1", "detach B1",
        "destroy B1",    "detach B", "destroy B", "deinit A",      "detach A",      "destroy A", "detach parent",
        "destroy parent",
    };
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(p->getChildCount(), 0);
    EXPECT_EQ(p->findChild("parent"), nullptr);
}

// The state counts the completed phases: createChild returns an object already at 3, while one
// from addChild starts at 0 and is moved on by hand.
TEST_F(ObjectTree, PhasesAndStates)
{
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(p->createChild(made, "test:recorder", "r", false, nullptr, nullptr)), "");
    EXPECT_EQ(journal, (std::vector<std::string>{"init r", "initAttributes r", "initChilds r"}));
    EXPECT_EQ(made->getState(), 3);
    EXPECT_FALSE(made->isReadOnly());

    CObject* fresh = add(p, "fresh");
    EXPECT_EQ(fresh->getState(), 0);
    ASSERT_EQ(takeChain(fresh->init()), "");
    EXPECT_EQ(fresh->getState(), 1);
    ASSERT_EQ(takeChain(fresh->initAttributes()), "");
    EXPECT_EQ(fresh->getState(), 2);
    ASSERT_EQ(takeChain(fresh->initChilds()), "");
    EXPECT_EQ(fresh->getState(), 3);
}

TEST_F(ObjectTree, ATreeInitialisedWithoutSharedRootIsFrozen)
{
    CObject::setSharedRoot(nullptr);
    CObject* frozen = newRoot();
    ASSERT_EQ(takeChain(frozen->init()), "");
    ASSERT_EQ(takeChain(frozen->initAttributes()), "");
    ASSERT_EQ(takeChain(frozen->initChilds()), "");
    // Put back before the checks, which shows that the read-only state is settled during the
    // phases and does not change when a shared root appears later.
    CObject::setSharedRoot(shared.root);
    EXPECT_TRUE(frozen->isReadOnly());

    CObject* child = reinterpret_cast<CObject*>(&journal);  // must stay untouched
    CErrorList* err = frozen->addChild(child, "core:object", "x", false);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->getLineCount(), 2);
    EXPECT_EQ(takeMessage(err), "Error adding child to read-only object.");
    EXPECT_EQ(child, reinterpret_cast<CObject*>(&journal));
    EXPECT_EQ(frozen->getChildCount(), 0);

    // Unlike addChild, a write to a frozen object reports no error; the value is silently not
    // stored.
    EXPECT_EQ(takeChain(frozen->setAttribute("a", "1", true)), "");
    EXPECT_EQ(frozen->findAttribute("a"), nullptr);
    frozen->release();
}

TEST_F(ObjectTree, CreateChildWithoutTemplate)
{
    // A marker value: a missing template must leave the output pointer as it was, not set it to
    // null.
    CObject* made = reinterpret_cast<CObject*>(&journal);
    EXPECT_EQ(takeMessage(p->createChild(made, "no-such-template", "x", true, nullptr, nullptr)),
              "Run-time template 'no-such-template' does not exist.");
    EXPECT_EQ(made, reinterpret_cast<CObject*>(&journal));
    EXPECT_EQ(p->getChildCount(), 0);

    // Without requireTemplate the name is a class tag.
    made = nullptr;
    ASSERT_EQ(takeChain(p->createChild(made, "test:recorder", "x", false, nullptr, nullptr)), "");
    EXPECT_NE(dynamic_cast<Recorder*>(made), nullptr);
}

TEST_F(ObjectTree, CreateChildOfTheWrongClassIsReleasedAgain)
{
    // The pointer type passed in sets the class that createChild demands. "core:object" gives a
    // plain CObject, so the new child is released and the pointer becomes null, unlike the
    // missing-template case, which leaves it alone.
    Recorder* made = reinterpret_cast<Recorder*>(&journal);
    CErrorList* err = p->createChild(made, "core:object", "wrong", false, nullptr, nullptr);
    EXPECT_EQ(takeMessage(err),
              "Object of invalid class created (child tag 'core:object', child name 'wrong').");
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(p->getChildCount(), 0);
    EXPECT_EQ(p->findChild("wrong"), nullptr);
}

TEST_F(ObjectTree, CreateChildAppliesInitialThenCreationAttributes)
{
    CAttrMap initial;
    initial.findOrInsert("colour").setString("red");
    initial.findOrInsert("size").setString("1");
    CAttrMap creation;
    creation.findOrInsert("size").setString("2");
    CObject* made = nullptr;
    // The creation map is passed before the initial map but applied after it: size goes from 1 to
    // 2, and colour, found only in the initial map, survives.
    ASSERT_EQ(takeChain(p->createChild(made, "core:object", "c", false, &creation, &initial)), "");
    EXPECT_EQ(str(made->getStringAttr("colour")), "red");
    EXPECT_EQ(made->getIntAttr("size", 0), 2);
    EXPECT_EQ(made->getState(), 3);
}

TEST_F(ObjectTree, CreateChildPhaseFailureLeavesThePartialChildLinked)
{
    CAttrMap initial;
    initial.findOrInsert("fail-init").setString("1");
    CObject* made = nullptr;
    std::string chain = takeChain(p->createChild(made, "test:failing-init", "f", false, nullptr, &initial));
    // The chain starts with the cause, then gains a context at each level: first the child p.f,
    // and last p, which called createChild.
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "init refused");
    EXPECT_NE(chain.find(" // p.f\n"), std::string::npos);
    EXPECT_EQ(chain.substr(chain.rfind(" // ")), " // p");
    CObject* f = p->findChild("f");
    // A child that fails in a phase stays in the tree, unlike one of the wrong class. It is
    // released with the root in TearDown.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getState(), 1);  // init's base part ran
}

TEST_F(ObjectTree, ReleasingALinkSourceFirstLeavesItsUsersSound)
{
    CObject* source = add(p, "source", "core:object");
    CObject* user = add(p, "user", "core:object");
    // The link is recorded on both objects, and it succeeds although this test gives source no
    // "width".
    ASSERT_TRUE(user->linkAttribute(source, "width", "w"));
    EXPECT_TRUE(source->hasUser(user));
    EXPECT_TRUE(user->hasSource(source));
    source->release();
    EXPECT_FALSE(user->hasSource(source));
    user->release();  // must not visit the released source
    EXPECT_EQ(p->getChildCount(), 0);
}

TEST_F(ObjectTree, TheEventBridgeIsTheNearestHoldersOwn)
{
    CObject* holder = add(p, "holder", "test:bridge-holder");
    // Two plain levels lie between inner and the holder, so the search has to climb to reach it.
    CObject* inner = add(add(holder, "a", "core:object"), "b", "core:object");
    // The starting values differ from the expected ones, 42 and null, so a search that wrote no
    // outputs would be noticed.
    uint32_t thread = 7;
    CObjectEventBridge* bridge = reinterpret_cast<CObjectEventBridge*>(&journal);
    EXPECT_EQ(inner->findEventBridge(thread, bridge), holder);
    EXPECT_EQ(thread, 42u);
    EXPECT_EQ(bridge, nullptr);

    // Outside any holder there is none, and the outputs stay as they were.
    thread = 7;
    EXPECT_EQ(p->findEventBridge(thread, bridge), nullptr);
    EXPECT_EQ(thread, 7u);
}

// Listener ids come from the tree's server in creation order; the root owns
// the server and destroys it with itself.
TEST_F(ObjectTree, ARootsServerNumbersItsListenersAndDiesWithIt)
{
    CObject* tree = newRoot();
    CNotifyServer* server = new CNotifyServer();
    // Kept because the last check runs after the server has been destroyed, when it can be looked
    // up by id but no longer through its pointer.
    const uint32_t id = server->getId();
    // Must come before the children are added, as they take their ids on creation. The tree owns
    // the server from here on, so the test does not delete it.
    tree->setNotifyServer(server);
    CObject* a = add(tree, "a", "core:object");
    CObject* b = add(a, "b", "core:object");
    EXPECT_EQ(tree->getListenerId(), 0);
    EXPECT_EQ(a->getListenerId(), 1);
    EXPECT_EQ(b->getListenerId(), 2);
    EXPECT_EQ(b->getNotifyServer(), server);
    EXPECT_EQ(a->getChildCount(), 1);

    // A child released on its own leaves the server alone.
    b->release();
    EXPECT_TRUE(CNotifyServer::isRegistered(id));
    tree->release();
    EXPECT_FALSE(CNotifyServer::isRegistered(id));
}

// "release-child-bridged" releases the object the sender names, when it lies
// below the object called.
TEST_F(ObjectTree, ReleaseChildBridgedReleasesOnlyObjectsBelow)
{
    CObject* kid = add(p, "kid", "core:object");
    add(kid, "grandchild", "core:object");
    CObject* other = add(root, "other", "core:object");
    const CMethodRecord* method = p->getClassInfo()->findMethod("release-child-bridged");
    ASSERT_NE(method, nullptr);
    // Confirms that the record is of the kind that takes parameters before withParams is called on
    // it.
    ASSERT_EQ(method->takesParams, 1);

    // The sender is a full name. An empty name, p itself, an object outside p and an unknown name
    // each leave the one child in place and report no error. "p.kid" must come last, because it
    // takes the count to 0.
    struct Case {
        const char* sender;
        int childrenAfter;
    } cases[] = {{"", 1}, {"p", 1}, {"other", 1}, {"nope", 1}, {"p.kid", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        CEventParams params;
        params.param("sender").setCString(c.sender);
        EXPECT_EQ(takeChain(method->withParams(p, &params)), "");
        EXPECT_EQ(p->getChildCount(), c.childrenAfter);
    }
    EXPECT_EQ(root->findChild("other"), other);
}

}  // namespace
