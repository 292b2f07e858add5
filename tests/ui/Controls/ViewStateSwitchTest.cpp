// The view state switch over a recording bridge: the value rule, the
// attribute cases and their order, union mode and the set-up errors.

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CViewStateSwitch.h"
#include "UIParamTestSupport.h"

using namespace zem;
using namespace uiparamtest;

namespace {

// Records every attribute set on it, in order.
class Target : public CObject {
public:
    static void initClassInfo(CClassInfo* info)
    {
        // The base registration runs first, then the two attributes are tied to handlers so that
        // setting either one reaches note.
        CObject::initClassInfo(info);
        info->addAttrHandler("a", attrHandler<Target, &Target::onA>);
        info->addAttrHandler("b", attrHandler<Target, &Target::onB>);
    }
    CErrorList* onA() { return note("a"); }
    CErrorList* onB() { return note("b"); }
    CErrorList* note(const char* name)
    {
        // Sets made before state 1 are not recorded. From then on log is used without a check, so
        // it must be assigned before an attribute is set. The full name is part of the line, as in
        // "ui.t1.a=on", which tells targets with a common log apart.
        if (getState() >= 1)
            log->push_back(zemtest::str(getFullName()) + "." + name + "=" +
                           zemtest::str(getStringAttrCopy(name, emptyString)));
        return nullptr;
    }
    // Points to the vector owned by Switch.
    std::vector<std::string>* log = nullptr;
};

// Records the union calls it gets.
class Union : public CObject {
public:
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandler("view-state-switch-register", methodHandler<Union, &Union::onRegister>);
        info->addMethodHandler("view-state-switch-update", methodHandler<Union, &Union::onUpdate>);
    }
    CErrorList* onRegister(CEventParams* p)
    {
        // A missing "id" would be recorded as 0, and a missing "state" in onUpdate as -1, so an
        // absent parameter shows up in the comparison.
        calls.push_back("register " + std::to_string(p->getInt("id", 0)));
        return nullptr;
    }
    CErrorList* onUpdate(CEventParams* p)
    {
        calls.push_back("update " + std::to_string(p->getInt("state", -1)));
        return nullptr;
    }
    std::vector<std::string> calls;
};

// Builds a tree with a bridge, two targets, a union and one switch with the given attributes. The
// result of the switch's initChilds is kept in error instead of being checked here, so each test
// decides what to expect.
struct Switch {
    Tree tree;
    FakeBridge* bridge = nullptr;
    std::vector<std::string> log;
    CViewStateSwitch* sw = nullptr;
    std::string error;

    explicit Switch(std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        zemtest::registerTestClass("test:target", objectFactory<Target>, Target::initClassInfo);
        zemtest::registerTestClass("test:union", objectFactory<Union>, Union::initClassInfo);
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view-state-switch"});
        bridge = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", "bridge", {}));
        bridge->text = "";
        // Both targets write to one log, which makes the order across targets visible and not just
        // the order within each.
        for (const char* name : {"t1", "t2"})
            static_cast<Target*>(add(tree.root, "test:target", name, {}))->log = &log;
        add(tree.root, "test:union", "union", {});
        // The switch goes through its init steps by hand because its "ui-param" child has to be
        // added between initAttributes and initChilds.
        CObject* made = nullptr;
        EXPECT_EQ(zemtest::takeChain(tree.root->addChild(made, "ui:view-state-switch", "switch", false)), "");
        sw = static_cast<CViewStateSwitch*>(made);
        for (const auto& a : attributes)
            EXPECT_EQ(zemtest::takeChain(sw->setAttribute(a.first, a.second, false)), "");
        EXPECT_EQ(zemtest::takeChain(sw->init()), "");
        EXPECT_EQ(zemtest::takeChain(sw->initAttributes()), "");
        add(sw, "ui:ui-param", "ui-param", {{"bridge", "ui.bridge"}, {"element", "0"}});
        error = zemtest::takeChain(sw->initChilds());
    }
};

}  // namespace

// The rounded value decides (half away from zero): listed is active,
// anything else inactive, an empty list always inactive.
TEST(ViewStateSwitch, RoundedValueInTheListIsActive)
{
    struct Case {
        const char* values;
        double scale;  // the parameter reads element x scale
        int element;
        const char* expected;
    };
    // The scale turns whole element numbers into fractions. 4 x 0.1 = 0.4 rounds to 0, which is
    // listed; 5 x 0.1 = 0.5 rounds to 1, which is not. 5 x -0.1 = -0.5 rounds to -1, so it misses
    // the list "0" but matches "-1".
    const Case cases[] = {
        {"0", 0.1, 4, "ui.t1.a=on"},   {"0", 0.1, 5, "ui.t1.a=off"},  {"0", -0.1, 5, "ui.t1.a=off"},
        {"-1", -0.1, 5, "ui.t1.a=on"}, {"1 3", 1.0, 3, "ui.t1.a=on"}, {"1 3", 1.0, 2, "ui.t1.a=off"},
        {"", 1.0, 0, "ui.t1.a=off"},
    };
    for (const Case& c : cases) {
        Switch s({{"value", c.values}, {"target", "ui.t1"}, {"active-attrs", "a=on"}, {"inactive-attrs", "a=off"}});
        EXPECT_EQ(s.error, "");
        s.bridge->valueScale = c.scale;
        // Drops the lines recorded during set-up, before the case's scale was in place.
        s.log.clear();
        CUIParam* param = static_cast<CUIParam*>(s.sw->findChild("ui-param"));
        ASSERT_EQ(zemtest::takeChain(param->setAttribute("element", std::to_string(c.element).c_str(), true)), "");
        ASSERT_EQ(zemtest::takeChain(s.sw->updateFromParam()), "");
        // Calling back on an empty vector is undefined, so this has to be a fatal check.
        ASSERT_FALSE(s.log.empty()) << c.values;
        // Only the last line counts, since setting the element may already have caused an update
        // before updateFromParam.
        EXPECT_EQ(s.log.back(), c.expected) << c.values << " " << c.scale << " " << c.element;
    }
}

// Attributes go in name order, each to every target; a malformed pair is
// logged once and skipped.
TEST(ViewStateSwitch, AttributesInNameOrderOnEveryTarget)
{
    // Must exist before the switch, because the malformed pair is reported while the switch is
    // being built.
    zemtest::LogCapture capture;
    Switch s({{"value", "0"}, {"target", "ui.t1 ui.t2"}, {"active-attrs", "b=2 a=1 junk"}, {"inactive-attrs", ""}});
    EXPECT_EQ(s.error, "");
    // The input lists b before a, yet both targets get a first. The switch goes through the
    // targets for one attribute before it takes the next.
    EXPECT_EQ(s.log, (std::vector<std::string>{"ui.t1.a=1", "ui.t2.a=1", "ui.t1.b=2", "ui.t2.b=2"}));
    int bad = 0;
    for (const std::string& line : capture.lines())
        bad += line.find("Invalid active-attrs syntax.") != std::string::npos;
    // One message, although there are two targets: the bad pair is not reported again for each of
    // them.
    EXPECT_EQ(bad, 1);
}

// With a union the switch only reports; "union-update" applies.
TEST(ViewStateSwitch, UnionDecides)
{
    Switch s({{"value", "0"}, {"target", "ui.t1"}, {"union", "ui.union"}, {"union-id", "7"},
              {"active-attrs", "a=on"}, {"inactive-attrs", "a=off"}});
    EXPECT_EQ(s.error, "");
    auto* u = static_cast<Union*>(s.tree.root->findChild("union"));
    // The value 0 is in the list, so the switch is active, and it reports this as state 0.
    EXPECT_EQ(u->calls, (std::vector<std::string>{"register 7", "update 0"}));
    // The switch is active but has not applied "a=on" by itself.
    EXPECT_TRUE(s.log.empty());
    CEventParams params;
    // State 1 stands for inactive, the opposite of what the number suggests, so the inactive
    // attributes are applied even though the switch's own value is listed.
    params.param("state").setInt(1);
    ASSERT_EQ(zemtest::takeChain(s.sw->callMethodWithParams("union-update", params)), "");
    EXPECT_EQ(s.log, std::vector<std::string>{"ui.t1.a=off"});
}

// Each case gets through init and initAttributes without an error and fails only in initChilds,
// where the union, targets and templates are checked.
TEST(ViewStateSwitch, SetUpErrors)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* message;
    };
    // A target list of blanks counts as empty, one unknown name fails the list even next to a
    // valid one, and a union needs an ID other than 0.
    const Case cases[] = {
        {{{"union", "ui.nothing"}, {"target", "ui.t1"}}, "View disabler union object not found."},
        {{{"union", "ui.union"}, {"union-id", "0"}, {"target", "ui.t1"}}, "Invalid ID of view disabler."},
        {{{"target", "  "}}, "No target views specified."},
        {{{"target", "ui.t1 ui.nothing"}}, "Unable to locate target view."},
        {{{"target", "ui.t1"}, {"tag1", "no-such-template"}}, "Run-time template 'no-such-template' does not exist."},
    };
    for (const Case& c : cases) {
        // Used for its tree, bridge, targets and union; the error of its own switch, which has no
        // attributes, is not looked at.
        Switch s({});
        // Rebuild with the case's attributes on a second switch.
        CObject* made = nullptr;
        ASSERT_EQ(zemtest::takeChain(s.tree.root->addChild(made, "ui:view-state-switch", "other", false)), "");
        for (const auto& a : c.attributes)
            ASSERT_EQ(zemtest::takeChain(made->setAttribute(a.first, a.second, false)), "");
        ASSERT_EQ(zemtest::takeChain(made->init()), "");
        ASSERT_EQ(zemtest::takeChain(made->initAttributes()), "");
        add(made, "ui:ui-param", "ui-param", {{"bridge", "ui.bridge"}, {"element", "0"}});
        const std::string err = zemtest::takeChain(made->initChilds());
        // Searches for the message instead of comparing the whole text, so other text in the error
        // chain does not matter. EXPECT lets the remaining cases run after a mismatch.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.message << ": " << err;
    }
}
