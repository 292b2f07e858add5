// View commands and the definition children of a view: the order and the
// conditions of commands, their events with forwarded or copied parameters,
// missing targets, state and attribute actions, errors, detaching, the
// nesting limit; colour slots, and the parent and name checks of the three
// child classes.

#include "ViewStatesTestSupport.h"

#include "UI/Resources/CViewDrawData.h"

using zem::CView;
using zemtest::MethodRecorder;
using zemtest::StateAttrs;
using zemtest::str;
using zemtest::takeChain;

namespace {

// Fixture in which each test starts with an opened root that finished without errors. Tests build
// views with box, raise events with run and then read what happened from window->calls, the log
// and the view's states. An empty string from run means success, and otherwise it holds the error
// text. Calls and log lines pile up during a test, so tests that count them per step clear them
// first.
class ViewCommands : public zemtest::ViewStatesTree {
protected:
    void SetUp() override
    {
        ViewStatesTree::SetUp();
        openRoot();
        // A failure here ends SetUp before target is filled, and the framework then skips the test
        // body, so tests can rely on both the root and target.
        ASSERT_EQ(finishRoot(), "");
        target = str(window->getFullName());
    }
    // Builds a view directly under the root, which is why commands in one box reach another with
    // paths such as "^.other". The caller's attributes come after the default placement and size.
    CView* box(const std::string& name, const std::vector<Child>& children, const StateAttrs& extra = {})
    {
        StateAttrs attrs = {{"placement", "left"}, {"width", "30"}, {"height", "20"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return viewWith(root, name, attrs, children);
    }
    // A command that calls the window stand-in's "ping".
    Child ping(const char* event, StateAttrs more = {})
    {
        more.push_back({"on-event", event});
        more.push_back({"run-event", "ping"});
        more.push_back({"run-event-target", target});
        return command(more);
    }
    // Goes straight to the command list of the view, past the view's own event methods. Without
    // params the commands see a null parameter object.
    std::string run(CView* v, const char* event, zem::CEventParams* params = nullptr)
    {
        return takeChain(v->runCommands(event, params));
    }
    // Full name of the window, used as an absolute run-event-target so that ping works from a view
    // at any depth.
    std::string target;
};

TEST_F(ViewCommands, CommandsOfAnEventRunInTheOrderTheyInitialised)
{
    // The press command sits between the two release commands to show that a run picks by event
    // name and keeps the relative order of the rest.
    CView* v = box("v", {ping("mouse-release", {{"run-event-params", ".p"}}), ping("mouse-press"),
                         ping("mouse-release")});
    // The first command's parameter object, a child of the command.
    zem::CObject* made = nullptr;
    zem::CObject* first = v->findObject(".view-command0");
    ASSERT_NE(first, nullptr);
    // The object is created after its command, so the path ".p" can only be resolved once the
    // command runs. It starts at the command, not at the view.
    ASSERT_EQ(make(made, first, "core:object", "p", {{"order", "first"}}), "");
    ASSERT_EQ(run(v, "mouse-release"), "");
    // Only the first command has a parameter object, so its attributes, including the full name,
    // mark which call came first. A third entry would mean the press command had run too.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"ping full-name=" + str(made->getFullName()) + " order=first",
                                                       "ping"}));
    window->calls.clear();
    log.clear();
    ASSERT_EQ(run(v, "mouse-enter"), "");  // nothing registered: nothing runs, nothing logged
    EXPECT_TRUE(window->calls.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ViewCommands, ConditionsTakeTheWholeTextAndWaitForMorphs)
{
    // "hover pushed" in the second command is one state name, not a list of two. It therefore
    // never matches, even when both states are set at the end.
    CView* v = box("v", {ping("mouse-press", {{"condition-state-set", "hover"}}),
                         ping("mouse-move", {{"condition-state-set", "hover pushed"}}),
                         ping("mouse-release", {{"condition-state-unset", "hover"}}),
                         state("hover", {{"color-state", "Hover"}, {"morph-duration", "0.2"}}),
                         state("pushed", {{"duration", "0.2"}, {"morph-duration", "0.2"}})});
    struct Case {
        const char* event;
        int runs;
    };
    // Raises each event of a table and compares the number of pings. Calls are cleared per event,
    // so runs counts that event alone.
    auto check = [&](const char* when, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            window->calls.clear();
            ASSERT_EQ(run(v, c.event), "");
            EXPECT_EQ(int(window->calls.size()), c.runs) << when << ": " << c.event;
        }
    };
    check("idle, no state", {{"mouse-press", 0}, {"mouse-move", 0}, {"mouse-release", 1}});
    ASSERT_EQ(takeChain(v->setStates("hover pushed", false)), "");
    ASSERT_TRUE(v->getIsMorphing());
    // The hover state is already set here, yet the press command that asks for it does not run,
    // because the view is still morphing.
    check("morphing", {{"mouse-press", 0}, {"mouse-move", 0}, {"mouse-release", 0}});
    // Rendering moves the morphs on. Both states use a morph duration of 0.2, and after these two
    // frames the view must be at rest, or the last table would test the wrong situation.
    renderAt(100.2);
    renderAt(100.3);
    ASSERT_FALSE(v->getIsMorphing());
    check("at rest", {{"mouse-press", 1}, {"mouse-move", 0}, {"mouse-release", 0}});
}

TEST_F(ViewCommands, EventParametersAreForwardedByNameOrReplacedByAnObject)
{
    // One command setup and the ping it should record. An asterisk in expected stands for the full
    // name of the parameter object, which is known only once that object exists.
    struct Case {
        const char* forward;
        bool withParams;
        bool withObject;
        std::string expected;
    };
    // Names in the forward list are split at blanks; a double blank or an unknown name is skipped
    // without an error. The recorded text shows index before list-id although the list names them
    // the other way round, so expected must follow the recorder's order.
    const Case cases[] = {
        {"list-id index", true, false, "ping index=3 list-id=7"},
        {"list-id  missing index", true, false, "ping index=3 list-id=7"},
        {"list-id", true, false, "ping list-id=7"},
        {"list-id index", false, false, "ping"},
        {"", true, false, "ping"},
        // The parameter object wins over the forwarded parameters.
        {"list-id index", true, true, "ping colour=red full-name=*"},
    };
    int n = 0;
    for (const Case& c : cases) {
        StateAttrs more = {{"run-event-forward-params", c.forward}};
        // The attribute is added only when the object will exist, so the other cases test
        // forwarding alone.
        if (c.withObject)
            more.push_back({"run-event-params", ".run-event-params"});
        CView* v = box("v" + std::to_string(n++), {ping("popup-result", more)});
        zem::CObject* made = nullptr;
        if (c.withObject) {
            ASSERT_EQ(make(made, v->findObject(".view-command0"), "core:object", "run-event-params",
                           {{"colour", "red"}}),
                      "");
        }
        zem::CEventParams p;
        p.param("list-id").setInt(7);
        p.param("index").setInt(3);
        // No case forwards this one, so it would show up in the recorded call if parameters were
        // passed on unasked.
        p.param("other").setCString("x");
        window->calls.clear();
        ASSERT_EQ(run(v, "popup-result", c.withParams ? &p : nullptr), "") << c.forward;
        ASSERT_EQ(window->calls.size(), 1u) << c.forward;
        std::string expected = c.expected;
        // made stays null unless the case asked for an object, and just that case has an asterisk
        // to replace.
        if (made)
            expected.replace(expected.find('*'), 1, str(made->getFullName()));
        EXPECT_EQ(window->calls[0], expected) << c.forward;
    }
}

TEST_F(ViewCommands, MouseEventsRunTheirCommandsWithTheWindowsParameters)
{
    struct Case {
        const char* event;
        bool withParams;  // the event carries the window's parameters
    };
    const Case cases[] = {
        {"mouse-press", true},    {"mouse-press-r", true},   {"mouse-release", true}, {"mouse-release-r", true},
        {"mouse-move", true},     {"mouse-cancel", false},   {"mouse-cancel-r", false}, {"mouse-enter", false},
        {"mouse-exit", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every command asks for the same three parameters, so a bare "ping" is the expected
        // result for events raised without any.
        CView* v = box("v" + std::to_string(n++), {ping(c.event, {{"run-event-forward-params", "x y is-shift"}})});
        zem::CEventParams p;
        p.param("x").setInt(4);
        p.param("y").setInt(9);
        p.param("is-shift").setBool(true);
        window->calls.clear();
        // Calls the view's own method for the event instead of runCommands, which also checks that
        // the method passes the event and its parameters on to the commands.
        const std::string err = c.withParams ? takeChain(v->callMethodWithParams(c.event, p))
                                             : takeChain(v->callMethod(c.event));
        ASSERT_EQ(err, "") << c.event;
        EXPECT_EQ(window->calls, std::vector<std::string>{c.withParams ? "ping is-shift=true x=4 y=9" : "ping"})
            << c.event;
    }
    // The wheel, keys, focus and blur run nothing in a plain view.
    CView* v = box("quiet", {ping("mouse-wheel"), ping("key-press"), ping("focus"), ping("blur")});
    window->calls.clear();
    zem::CEventParams p;
    // key-release has no command on this view. It is raised to check that the call itself
    // succeeds, as is mouse-top-exit below.
    for (const char* event : {"mouse-wheel", "key-press", "key-release", "focus"})
        ASSERT_EQ(takeChain(v->callMethodWithParams(event, p)), "") << event;
    ASSERT_EQ(takeChain(v->callMethod("blur")), "");
    ASSERT_EQ(takeChain(v->callMethod("mouse-top-exit")), "");
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(ViewCommands, AMissingTargetIsLoggedAndTheOtherActionsStillRun)
{
    // The first command has a bad target and a state action, and the second is a plain ping.
    // Together they show that neither the rest of the same command nor the next command is
    // dropped.
    CView* v = box("v", {command({{"on-event", "mouse-press"}, {"run-event", "ping"}, {"run-event-target", "^.nowhere"},
                                  {"set-state", "pushed"}}),
                         ping("mouse-press")});
    ASSERT_EQ(run(v, "mouse-press"), "");
    // The line names the view that owns the command, not the command.
    EXPECT_EQ(log.count("Target not found: '^.nowhere' // " + str(v->getFullName())), 1);
    EXPECT_TRUE(v->hasState("pushed"));
    EXPECT_EQ(window->calls, std::vector<std::string>{"ping"});
}

TEST_F(ViewCommands, StateActionsChangeTheStateTargetOnly)
{
    CView* other = box("other", {});
    // Expected hover state of both views after the case. The cases share the two views and build
    // on each other, so their order matters: the third sets hover on the other view and the fourth
    // toggles it off again.
    struct Case {
        StateAttrs action;
        bool selfHover, otherHover;
    };
    // In the last two cases a state target that is missing or is no view changes nothing. In
    // particular the action does not fall back to the view that owns the command, so selfHover
    // stays false.
    const Case cases[] = {
        {{{"set-state", "hover"}}, true, false},
        {{{"unset-state", "hover"}}, false, false},
        {{{"toggle-state", "hover"}, {"state-target", "^.other"}}, false, true},
        {{{"toggle-state", "hover"}, {"state-target", "^.other"}}, false, false},
        {{{"set-state", "hover"}, {"state-target", "^.missing"}}, false, false},
        {{{"set-state", "hover"}, {"state-target", "^.^"}}, false, false},  // not a view
    };
    int n = 0;
    CView* v = box("v", {});
    for (const Case& c : cases) {
        StateAttrs attrs = c.action;
        // Each case gets its own event, e0, e1 and so on, because the commands of earlier cases
        // stay on the view and would otherwise run again.
        attrs.push_back({"on-event", "e" + std::to_string(n)});
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, v, "ui:view-command", "c" + std::to_string(n), zemtest::commandAttrs(attrs)), "");
        ASSERT_EQ(run(v, ("e" + std::to_string(n)).c_str()), "") << n;
        EXPECT_EQ(v->hasState("hover"), c.selfHover) << n;
        EXPECT_EQ(other->hasState("hover"), c.otherHover) << n;
        ++n;
    }
}

TEST_F(ViewCommands, ToggleAttrStoresOneThenZero)
{
    CView* v = box("v", {command({{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}}),
                         command({{"on-event", "mouse-press"}, {"toggle-attr", "is-on"},
                                  {"toggle-attr-target", "^.nowhere"}})},
                   {{"is-active", "false"}});
    // The attribute starts as "false" but is written back as a number, so the text goes from
    // "false" to "1", "0" and "1".
    for (const char* expected : {"1", "0", "1"}) {
        ASSERT_EQ(run(v, "mouse-release"), "");
        EXPECT_EQ(attr(v, "is-active"), expected);
    }
    // A target that is not found toggles the view itself; a missing attribute
    // counts as false.
    ASSERT_EQ(run(v, "mouse-press"), "");
    EXPECT_EQ(attr(v, "is-on"), "1");
    EXPECT_EQ(log.count("attr not found: is-on (bool) // " + str(v->getFullName())), 1);
}

TEST_F(ViewCommands, ResettingSomethingThatIsNoSharedAttributeDoesNothing)
{
    // "^" leads to the root, which exists but is no shared attribute. The reset is passed over
    // without an error, and the state action of the same command still takes effect.
    CView* v = box("v", {command({{"on-event", "mouse-press"}, {"reset-shared-attr", "^"}, {"set-state", "done"}})});
    ASSERT_EQ(run(v, "mouse-press"), "");
    EXPECT_TRUE(v->hasState("done"));
}

TEST_F(ViewCommands, AnErrorEndsTheRunAndKeepsWhatWasDone)
{
    CView* v = box("v", {command({{"on-event", "mouse-press"}, {"set-state", "first"}}),
                         command({{"on-event", "mouse-press"}, {"run-event", "fail"}, {"run-event-target", target},
                                  {"set-state", "second"}}),
                         command({{"on-event", "mouse-press"}, {"set-state", "third"}})});
    const std::string err = run(v, "mouse-press");
    // The text holds both the message of the failing call and a link naming CViewBaseState, so the
    // error is passed up with its path and not replaced.
    EXPECT_NE(err.find("refused"), std::string::npos);
    EXPECT_NE(err.find("CViewBaseState"), std::string::npos);
    // What the first command did is not rolled back. The second command fails in its event call
    // before it reaches its own state action, and the third never starts.
    EXPECT_TRUE(v->hasState("first"));
    EXPECT_FALSE(v->hasState("second"));
    EXPECT_FALSE(v->hasState("third"));
}

TEST_F(ViewCommands, ADetachedCommandNoLongerRuns)
{
    CView* v = box("v", {ping("mouse-release"), ping("mouse-release", {{"set-state", "second"}})});
    EXPECT_EQ(v->getCommandCount("mouse-release"), 2);
    // Releasing the command takes it off the view's list. The other keeps its name, so it is still
    // found as view-command1 below.
    v->findObject(".view-command0")->release();
    EXPECT_EQ(v->getCommandCount("mouse-release"), 1);
    ASSERT_EQ(run(v, "mouse-release"), "");
    EXPECT_EQ(window->calls.size(), 1u);
    // Only the second command sets this state, so it proves that the survivor was the right one.
    EXPECT_TRUE(v->hasState("second"));
    v->findObject(".view-command1")->release();
    EXPECT_EQ(v->getCommandCount("mouse-release"), 0);
}

TEST_F(ViewCommands, ACommandThatRaisesItsOwnEventStopsAtTheNestingLimit)
{
    // Directly, and through another view that raises this view's event.
    CView* a = box("a", {command({{"on-event", "mouse-press"}, {"run-event", "mouse-press"}})});
    const std::string direct = run(a, "mouse-press");
    // Each nesting level can add to the error text, so only its first 200 characters are printed
    // on failure.
    EXPECT_NE(direct.find("Commands nested too deep."), std::string::npos) << direct.substr(0, 200);
    // The view c does not exist yet when b is built; its path is looked up when the command runs.
    // The chain then goes from b to c and back to b until the limit ends it.
    CView* b = box("b", {command({{"on-event", "mouse-release"}, {"run-event", "mouse-release"},
                                  {"run-event-target", "^.c"}})});
    box("c", {command({{"on-event", "mouse-release"}, {"run-event", "mouse-release"}, {"run-event-target", "^.b"}})});
    EXPECT_NE(run(b, "mouse-release").find("Commands nested too deep."), std::string::npos);
    // The limit is on nesting, not on the number of runs.
    for (int i = 0; i < 2 * zem::CViewBaseState::kMaxCommandDepth; ++i)
        ASSERT_EQ(run(box("p" + std::to_string(i), {ping("mouse-press")}), "mouse-press"), "");
}

// ---- Definition children -------------------------------------------------------------

TEST_F(ViewCommands, ColourSlotsNameTheViewsImageSlots)
{
    // A view's slot list, the child that changes it, and the names expected afterwards. dirty
    // tells whether the change marks the draw data, and logged whether the index is reported.
    struct Case {
        const char* colorSlots;  // the view's own list
        int index;
        const char* color;
        std::vector<std::string> names;
        bool dirty;
        bool logged;
    };
    // Slots are separated by bars, and "." gives an empty name. Index 1 in the first case replaces
    // "Outer". Index 3 on a list of one grows it to four, with empty names at 1 and 2. Writing the
    // name a slot already has leaves dirty unset, and a negative index leaves the list alone.
    const Case cases[] = {
        {".|Outer|Inner|Text", 1, "Indicator", {"", "Indicator", "Inner", "Text"}, true, false},
        {"Only", 3, "Far", {"Only", "", "", "Far"}, true, false},
        {"A|B", 1, "B", {"A", "B"}, false, false},
        {"A|B", -1, "Below", {"A", "B"}, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        CView* v = box("v" + std::to_string(n++), {}, {{"color-slots", c.colorSlots}});
        // Building the view may already have set the flag, so it is cleared to measure the slot
        // child alone.
        v->drawData->dirty = false;
        zem::CObject* made = nullptr;
        // Creation succeeds in every case; even the index of -1 is only logged and is not an
        // error.
        ASSERT_EQ(make(made, v, "ui:view-color-slot", "slot",
                       {{"slot-index", std::to_string(c.index)}, {"color", c.color}}),
                  "");
        std::vector<std::string> names;
        for (int i = 0; i < v->drawData->slotNames.getCount(); ++i)
            names.push_back(str(v->drawData->slotNames.get(i)));
        EXPECT_EQ(names, c.names) << c.colorSlots << " " << c.index;
        EXPECT_EQ(v->drawData->dirty, c.dirty) << c.colorSlots << " " << c.index;
        // The line is counted by the child's own full name, so entries from other cases do not
        // disturb the count, and cases with a valid index expect none.
        EXPECT_EQ(log.count("Color slot index below 0: -1 // " + str(made->getFullName())), c.logged ? 1 : 0);
    }
}

TEST_F(ViewCommands, ChildrenNeedAViewParentAndStatesAName)
{
    struct Case {
        const char* tag;
        bool underView;
        StateAttrs attrs;
        const char* message;
        const char* logged;  // a log line naming the child, or null
    };
    // The last two cases end in the same error but differ in the log: a state-name that is absent
    // is reported as not found, while one given as empty text is not.
    const Case cases[] = {
        {"ui:view-state", false, {{"state-name", "hover"}}, "Parent object is not a view.", nullptr},
        {"ui:view-command", false, {{"on-event", "mouse-press"}}, "Parent object is not a view.", nullptr},
        {"ui:view-color-slot", false, {{"slot-index", "0"}, {"color", "A"}}, "Parent object is not a view.", nullptr},
        {"ui:view-state", true, {}, "State name is empty.", "attr not found: state-name (string)"},
        {"ui:view-state", true, {{"state-name", ""}}, "State name is empty.", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The window serves as a parent that is an object but no view. The cast gives both
        // branches of the conditional a common pointer type.
        zem::CObject* parent = c.underView ? static_cast<zem::CObject*>(box("v" + std::to_string(n), {})) : window;
        zem::CObject* made = nullptr;
        const std::string err = make(made, parent, c.tag, "child" + std::to_string(n++), c.attrs);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.tag << ": " << err;
        if (c.logged) {
            // This uses made although creation failed: the object exists by then, and its full
            // name is part of the expected line.
            EXPECT_EQ(log.count(std::string(c.logged) + " // " + str(made->getFullName())), 1) << c.tag;
        }
        // A failed make can still hand back an object, which is released here so that it does not
        // stay under its parent for the next cases.
        if (made)
            made->release();
    }
}

}  // namespace
