/*
 * Exercises an object that copies its "value" attribute into one named attribute of several target
 * objects. Each test starts from the tree root, ui, list, vscroll, creates the doubler below
 * vscroll with create(), and then writes attributes on the doubler or on the objects around it.
 * The ListView handler appends each "scroller-width" update to the shared writes vector, so the
 * tests can compare both the order and the number of writes. Errors travel as a chain that
 * takeChain turns into text, with an empty text for success, while log lines are collected
 * separately in log.
 */
#include "Core/CAttrDoubler.h"
#include "Core/CoreClassRows.h"

#include "ObjectTestSupport.h"

#include <functional>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Every "scroller-width" handler run of any target, in order: "name=text".
std::vector<std::string> writes;

// A list that records its "scroller-width" handler; refuses when its "fail"
// attribute is true.
class ListView : public CObject {
public:
    CErrorList* updateScrollerWidth()
    {
        // Recorded before the refusal check, so a write that the list then refuses still appears
        // in writes.
        writes.push_back(str(getFullName()) + "=" + str(getStringAttr("scroller-width")));
        // The lookup comes first, so getBoolAttr is not called on a list without a "fail"
        // attribute.
        if (findAttribute("fail") && getBoolAttr("fail", false))
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_refuse list refused");
        return nullptr;
    }

    static void initClassInfo(CClassInfo* info)
    {
        // The base class fills the info first; this class then adds its own handler to it.
        CObject::initClassInfo(info);
        info->addAttrHandler("scroller-width", attrHandler<ListView, &ListView::updateScrollerWidth>);
    }
};

class AttrDoubler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both types have to be registered before anything is created by type name, here and in
        // create().
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:attr-doubler"});
        registerTestClass("test:list", objectFactory<ListView>, ListView::initClassInfo);
        root = newRoot();
        ui = addInitialised(root, "core:object", "ui");
        list = addInitialised(ui, "test:list", "list");
        bar = addInitialised(list, "test:list", "vscroll");
        // Building the tree may leave entries behind; from here on both records hold just what the
        // test itself causes.
        writes.clear();
        log.clear();
    }
    // The tests leave list, bar and most doublers in the tree, so releasing the root is the only
    // cleanup they get.
    void TearDown() override { root->release(); }

    // A doubler under `parent` made as the loader makes one: the attributes
    // stored with the update deferred, then the init phases. Returns the
    // creation's chain; the doubler (also a failed one) in `made`.
    std::string create(CObject* parent, const std::vector<std::pair<const char*, const char*>>& attrs)
    {
        CAttrMap values;
        for (const auto& a : attrs)
            values.findOrInsert(a.first).setCString(a.second);
        // Reset so that a pointer from an earlier call cannot pass for the result of this one.
        made = nullptr;
        std::string chain = takeChain(parent->createChild(made, "core:attr-doubler", "doubler", false, &values, nullptr));
        return chain;
    }

    // These two members are constructed before SetUp and destroyed after TearDown, so they span
    // the whole life of the object tree.
    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* list = nullptr;
    CObject* bar = nullptr;
    CAttrDoubler* made = nullptr;
};

TEST_F(AttrDoubler, TargetsGetTheFirstValueAtCreationInTargetOrder)
{
    // Target paths start at the doubler: from ui.list.vscroll.doubler, "^" is ui.list.vscroll and
    // "^^" is ui.list.
    ASSERT_EQ(create(bar, {{"target", "^^ ^"}, {"attr", "scroller-width"}, {"value", "17"}}), "");
    ASSERT_EQ(made->getTargetCount(), 2);
    EXPECT_EQ(made->getTarget(0), list);
    EXPECT_EQ(made->getTarget(1), bar);
    EXPECT_EQ(str(made->getAttributeName()), "scroller-width");
    // The "value" handler ran once, from initAttributes, after the targets
    // were known: grandparent first, then parent.
    EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=17", "ui.list.vscroll=17"}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AttrDoubler, EveryWriteOfValueReachesTheTargetsAtOnceInTheirTextForm)
{
    // The doubled and the trailing space in "target" must not produce empty target names; there
    // are still two targets.
    ASSERT_EQ(create(bar, {{"target", "^^  ^ "}, {"attr", "scroller-width"}, {"value", "0"}}), "");
    // Each case uses another typed setter, yet the targets receive text: the int 18 arrives as
    // "18", the double 18.0 with four decimals as "18.0000".
    struct Case {
        const char* what;
        std::function<CErrorList*()> write;
        const char* text;
    } cases[] = {
        {"int", [&] { return made->setIntAttr("value", 18, true); }, "18"},
        {"double", [&] { return made->setDoubleAttr("value", 18.0, true); }, "18.0000"},
        {"text", [&] { return made->setAttribute("value", "wide", true); }, "wide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writes.clear();
        ASSERT_EQ(takeChain(c.write()), "");
        const std::string expected = c.text;
        EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=" + expected, "ui.list.vscroll=" + expected}));
        EXPECT_EQ(str(list->getStringAttr("scroller-width")), expected);
    }
}

TEST_F(AttrDoubler, ALinkedValueCarriesTheScrollBarWidthToTheList)
{
    // As the product's lists hold one under their vertical scroll bar.
    ASSERT_EQ(takeChain(bar->setIntAttr("width", 14, true)), "");
    // The value is linked to the width of the doubler's parent, so the 14 already set on the bar
    // reaches the list during creation, and the later 18 follows without a write to the doubler.
    ASSERT_EQ(create(bar, {{"target", "^^"}, {"attr", "scroller-width"}, {"value", "{*/^ width}"}}), "");
    EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=14"}));
    writes.clear();
    ASSERT_EQ(takeChain(bar->setIntAttr("width", 18, true)), "");
    EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=18"}));
    EXPECT_EQ(list->findAttribute("scroller-width")->getInt(0), 18);
}

TEST_F(AttrDoubler, InitFailsWithoutUsableTargets)
{
    // resolved counts the targets found before the first bad name. In "^^ nowhere ^" the list is
    // found, then the search stops, so the final "^" is not counted and the result is 1.
    struct Case {
        const char* target;
        const char* message;
        int resolved;
    } cases[] = {
        {"", "No target objects specified.", 0},
        {"   ", "No target objects specified.", 0},
        {"^^ nowhere ^", "Target object 'nowhere' not found.", 1},
        {"ui.list.gone", "Target object 'ui.list.gone' not found.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        writes.clear();
        const std::string chain = create(bar, {{"target", c.target}, {"attr", "scroller-width"}, {"value", "5"}});
        EXPECT_EQ(chain.substr(0, chain.find('\n')), c.message);
        // The doubler's own trace entry follows the message.
        EXPECT_NE(chain.find("Core/CAttrDoubler.cpp("), std::string::npos) << chain;
        // A failed init still hands the object back, so the caller has to release it, as the end
        // of this loop does before the next doubler of the same name is created.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getTargetCount(), c.resolved);
        EXPECT_TRUE(writes.empty());  // the "value" handler never ran
        made->release();
    }
}

TEST_F(AttrDoubler, MissingAttrOrValueIsNoError)
{
    // Without "attr": one line at init; every update writes nothing.
    ASSERT_EQ(create(bar, {{"target", "^^ ^"}, {"value", "3"}}), "");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"attr not found: attr (string) // ui.list.vscroll.doubler"}));
    log.clear();
    ASSERT_EQ(takeChain(made->setAttribute("value", "4", true)), "");
    EXPECT_TRUE(writes.empty());
    // The attribute is not even created on the target, as opposed to being set to an empty text.
    EXPECT_EQ(list->findAttribute("scroller-width"), nullptr);
    EXPECT_TRUE(log.lines().empty());
    made->release();

    // Without "value": one line per target and update; the empty text is written.
    ASSERT_EQ(create(bar, {{"target", "^^ ^"}, {"attr", "scroller-width"}}), "");
    log.clear();
    writes.clear();
    // Called directly because no "value" is written here that would trigger the update.
    ASSERT_EQ(takeChain(made->updateValue()), "");
    EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=", "ui.list.vscroll="}));
    EXPECT_EQ(log.count("attr not found: value (string) // " + str(made->getFullName())), 2);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(AttrDoubler, TheAttributeNameFollowsLaterWritesOfAttr)
{
    ASSERT_EQ(create(bar, {{"target", "^^"}, {"attr", "scroller-width"}, {"value", "1"}}), "");
    ASSERT_EQ(takeChain(made->setAttribute("attr", "other", true)), "");
    ASSERT_EQ(takeChain(made->setAttribute("value", "9", true)), "");
    // The name is looked up at the time of the write: "9" goes to "other", and "scroller-width"
    // keeps the "1" from creation.
    EXPECT_EQ(str(list->getStringAttr("other")), "9");
    EXPECT_EQ(str(list->getStringAttr("scroller-width")), "1");
}

TEST_F(AttrDoubler, AFailingTargetStopsTheUpdateThere)
{
    ASSERT_EQ(create(bar, {{"target", "^^ ^"}, {"attr", "scroller-width"}, {"value", "1"}}), "");
    ASSERT_EQ(takeChain(list->setAttribute("fail", "true", true)), "");
    writes.clear();
    const std::string chain = takeChain(made->setAttribute("value", "2", true));
    // The message loses its leading "@zemstr_Test_refuse" key on the way, leaving "list refused"
    // as the first line of the chain.
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "list refused");
    EXPECT_NE(chain.find("Core/CAttrDoubler.cpp("), std::string::npos) << chain;
    EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=2"}));  // vscroll not written
    // The list comes first in "^^ ^", so its refusal leaves the bar with the "1" it got at
    // creation.
    EXPECT_EQ(str(bar->getStringAttr("scroller-width")), "1");
}

TEST_F(AttrDoubler, ATargetReleasedBeforeTheDoublerIsNoLongerWritten)
{
    CObject* sibling = addInitialised(ui, "test:list", "sibling");
    ASSERT_EQ(create(bar, {{"target", "ui.sibling ^^"}, {"attr", "scroller-width"}, {"value", "1"}}), "");
    sibling->release();
    // Likely on the released object's memory: it must not be taken for the
    // old target, whatever its address.
    CObject* successor = addInitialised(ui, "test:list", "successor");
    writes.clear();
    ASSERT_EQ(takeChain(made->setAttribute("value", "6", true)), "");
    // The released first target is skipped without an error, and the list after it in the target
    // order is still written.
    EXPECT_EQ(writes, (std::vector<std::string>{"ui.list=6"}));
    EXPECT_EQ(successor->findAttribute("scroller-width"), nullptr);
}

}  // namespace
