// Buttons: the pushed look through press, drag out and back and release;
// right-button events only when allowed; the activity parameter (rounding,
// outside changes, write-back gestures, disabling); "is-inverse"; the item
// list's flags and in-place stepping; a popup on a bound button; the A/B
// button's labels.

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"

#include "Core/CEventParams.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CDynListValueList.h"

#include "KnobTestSupport.h"
#include "ViewStatesTestSupport.h"

#include <string>
#include <vector>

using zemtest::MethodRecorder;
using zemtest::StateAttrs;
using zemtest::str;
using zemtest::takeChain;

namespace {

// Records the push hook.
class HookButton : public zem::CButton {
public:
    // Logs the value before handing over to the base, so a call is recorded even when the base
    // reports an error, and returns the base's result so that the button behaves as an ordinary
    // one.
    zem::CErrorList* onPushedChanged(bool pushed) override
    {
        hooks.push_back(pushed);
        return CButton::onPushedChanged(pushed);
    }
    std::vector<bool> hooks;
};

// A dynamic list of "count" items named i0, i1, ...
class CountedList : public zem::CDynListObject {
public:
    // Reads "count" at each call, so a test can change the length of the list at any time. With
    // count 0 nothing is appended.
    void getItems(int32_t, zem::CStringArray& items) override
    {
        for (int i = 0; i < count; ++i)
            items.append(zem::CString(("i" + std::to_string(i)).c_str()));
    }
    // Writing it notifies nobody. A test sets it before building a button, or afterwards calls
    // notifyListsUpdated or sets a button attribute to have it noticed.
    int count = 0;
};

// A popup's root: names itself as its window, as popup windows do.
class PopupStandIn : public MethodRecorder {
public:
    // The base init comes first and its error ends the method, so "window" is set only on an
    // object whose base init succeeded.
    zem::CErrorList* init() override
    {
        if (zem::CErrorList* err = MethodRecorder::init())
            return err;
        return setAttribute("window", fullName, false);
    }
};

// Buttons are made under the root, while the parameter bridge and the item list live under the
// holder and are reached by the paths "holder.bridge" and "holder.list". Buttons made in a loop
// are not released between rounds, so earlier ones still exist beside the one under test.
class ButtonTest : public zemtest::ViewStatesTree {
protected:
    // The order matters: each class is registered before a definition or a make call names it, the
    // templates are loaded into the shared root before openRoot, and the bridge and list exist
    // before a button refers to them.
    void SetUp() override
    {
        ViewStatesTree::SetUp();
        // The recording subclass takes the place of the button class under its usual name, with
        // CButton's own scheme. That is why button() may cast what it makes to HookButton.
        zemtest::registerTestClass("ui:button-base", zem::objectFactory<HookButton>, zem::CButton::registerScheme);
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:button-ab", "ui:ui-param"});
        zemtest::registerTestClass("test:storing-bridge", zem::objectFactory<knobtest::StoringBridge>,
                                   zem::CObject::initClassInfo);
        zemtest::registerTestClass("test:counted-list", zem::objectFactory<CountedList>, zem::CObject::initClassInfo);
        zemtest::registerTestClass("test:popup", zem::objectFactory<PopupStandIn>, MethodRecorder::registerScheme);
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:value-list-manual"});
        zemtest::registerTestClass("test:dynlist-value-list", zem::objectFactory<zem::CDynListValueList>,
                                   zem::CDynListValueList::initClassInfo);
        zemtest::DefinitionBuilder b;
        // Two templates: "test-popup" is the tag the popup tests pass to open a popup, and
        // "ui:dynlist-value-list" leads to the class that serves a value list as a dynamic list in
        // the binding test.
        const std::vector<uint8_t> payload = b.payload(
            b.element({}, {b.templateChild("test-popup", "test:popup", b.element({{"is-popup-window", "true"}})),
                           b.templateChild("ui:dynlist-value-list", "test:dynlist-value-list", b.element({}))}));
        ASSERT_EQ(takeChain(shared.root->loadFromMemory(payload.data(), int32_t(payload.size()), true, false)), "");
        openRoot();
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, holder, "test:storing-bridge", "bridge", {}), "");
        bridge = static_cast<knobtest::StoringBridge*>(made);
        ASSERT_EQ(make(made, holder, "test:counted-list", "list", {}, false), "");
        list = static_cast<CountedList*>(made);
    }

    // A button under the root with its commands and, with `activity`, its
    // activity parameter on the bridge.
    HookButton* button(const StateAttrs& extra, const std::vector<StateAttrs>& commands = {}, bool activity = false,
                       std::string* error = nullptr)
    {
        StateAttrs attrs = {{"placement", "left"}, {"width", "20"}, {"height", "10"}, {"has-borders", "false"},
                            {"is-fixed-frame", "false"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        zem::CObject* made = nullptr;
        // The serial number keeps names apart (b0, b1, ...) when one test makes several buttons
        // under the same root. The final false goes with the explicit initChilds call below, which
        // comes after the parameter and commands are added.
        std::string err = make(made, root, "ui:button-base", "b" + std::to_string(count++), attrs, false);
        zem::CObject* param = nullptr;
        // Each step runs only while err is empty, so the first failure is the one reported and
        // nothing further is built on a half-made button.
        if (err.empty() && activity)
            err = make(param, made, "ui:ui-param", "ui-param-activity",
                       {{"bridge", "holder.bridge"}, {"element", "0"}, {"group-selector", ""},
                        {"shared-attribute", ""}, {"shared-attribute-value", ""}});
        int n = 0;
        for (const StateAttrs& c : commands) {
            zem::CObject* child = nullptr;
            if (err.empty())
                err = make(child, made, "ui:view-command", "c" + std::to_string(n++), zemtest::commandAttrs(c));
        }
        // Runs last, when the activity parameter and all commands are already children of the
        // button.
        if (err.empty())
            err = takeChain(made->initChilds());
        // A caller that passes "error" judges the text itself, which is how tests expect a failing
        // build. Otherwise a failure is recorded here, but the test carries on, since EXPECT does
        // not stop it.
        if (error)
            *error = err;
        else
            EXPECT_EQ(err, "");
        return static_cast<HookButton*>(made);
    }
    // Sends the event with an empty parameter object. The tests use this for press and release,
    // and callNoParams for enter, exit and cancel.
    static std::string call(zem::CObject* o, const char* method)
    {
        zem::CEventParams p;
        return takeChain(o->callMethodWithParams(method, p));
    }
    static std::string callNoParams(zem::CObject* o, const char* method) { return takeChain(o->callMethod(method)); }
    // The default of -1 keeps an attribute that is not there apart from one that holds 0 or 1.
    static int flag(zem::CObject* o, const char* name) { return o->getIntAttr(name, -1); }
    // The engine's side of the activity parameter changes.
    void outsideChange(double plain)
    {
        // The value is put in place before the change is announced, so whoever reads it on the
        // announcement finds the new one. Tests that look for write-backs clear the call log first
        // and expect no "set" line after this helper, so its own store must not show up there
        // either.
        bridge->set(0, plain);
        bridge->change(0);
    }

    knobtest::StoringBridge* bridge = nullptr;
    CountedList* list = nullptr;
    // Serial number for the names of buttons, shared with ab() in the derived fixture. It has
    // nothing to do with the item count of the list.
    int count = 0;
};

// Separates two things: "pushed" is the look and follows the pointer, while getIsPressed tells
// that the button is still held. The second must outlive mouse-exit, or coming back in could not
// restore the look.
TEST_F(ButtonTest, HeldPressFollowsThePointerOutAndBackIn)
{
    HookButton* b = button({});
    ASSERT_EQ(call(b, "mouse-press"), "");
    EXPECT_TRUE(b->hasState("pushed"));
    EXPECT_TRUE(b->getIsPressed());
    ASSERT_EQ(callNoParams(b, "mouse-enter"), "");
    EXPECT_TRUE(b->hasState("hover"));
    ASSERT_EQ(callNoParams(b, "mouse-exit"), "");
    EXPECT_FALSE(b->hasState("pushed"));
    EXPECT_FALSE(b->hasState("hover"));
    EXPECT_TRUE(b->getIsPressed());
    ASSERT_EQ(callNoParams(b, "mouse-enter"), "");
    EXPECT_TRUE(b->hasState("pushed"));
    EXPECT_TRUE(b->hasState("hover"));
    ASSERT_EQ(call(b, "mouse-release"), "");
    EXPECT_FALSE(b->hasState("pushed"));
    EXPECT_FALSE(b->getIsPressed());
    // One entry per event: press true, first enter true although the button is already pushed,
    // exit false, second enter true, release false. The hook therefore also runs when the look
    // stays the same.
    EXPECT_EQ(b->hooks, (std::vector<bool>{true, true, false, true, false}));
}

TEST_F(ButtonTest, RightButtonEventsRunOnlyWhenAllowed)
{
    struct Case {
        const char* allowed;
        bool pushedAfterPress;
        std::vector<std::string> calls;
    };
    // With right clicks allowed, three events give three pings. Without, neither the commands nor
    // the pushed look may react.
    const Case cases[] = {
        {"false", false, {}},
        {"true", true, {"ping", "ping", "ping"}},
    };
    for (const Case& c : cases) {
        std::vector<StateAttrs> commands;
        for (const char* e : {"mouse-press-r", "mouse-release-r", "mouse-cancel-r"})
            commands.push_back({{"on-event", e}, {"run-event", "ping"}, {"run-event-target", "^window"}});
        // The window is shared by both rounds, so pings of the round before must be dropped first.
        window->calls.clear();
        HookButton* b = button({{"is-right-click-allowed", c.allowed}}, commands);
        ASSERT_EQ(call(b, "mouse-press-r"), "");
        EXPECT_EQ(b->hasState("pushed"), c.pushedAfterPress) << c.allowed;
        ASSERT_EQ(call(b, "mouse-release-r"), "");
        ASSERT_EQ(callNoParams(b, "mouse-cancel-r"), "");
        EXPECT_FALSE(b->hasState("pushed"));
        EXPECT_EQ(window->calls, c.calls) << c.allowed;
        // The hook has to run as often as the commands: 3 times when allowed, 0 when not. The
        // cancel arrives after the release, when the button is no longer pushed, and still counts
        // as one of the three.
        EXPECT_EQ(b->hooks.size(), c.calls.size()) << c.allowed;
    }
}

TEST_F(ButtonTest, ActivityParameterValuesRoundHalfAwayFromZero)
{
    struct Case {
        double plain;
        bool active;
    };
    // A value is rounded to a whole number and any result but zero means active. 0.5 becomes 1 and
    // -0.5 becomes -1, both active; 0.4 and -0.4 become 0. Rounding halves to even would turn 0.5
    // into 0 and fail the second row.
    const Case cases[] = {{0.4, false}, {0.5, true}, {-0.5, true}, {-0.4, false}, {1.0, true}, {0.0, false}};
    HookButton* b = button({}, {}, true);
    ASSERT_NE(b->getActivityParam(), nullptr);
    for (const Case& c : cases) {
        // Leaves only the lines caused by this one change. The check below relies on rfind(text,
        // 0) returning 0 exactly when the line starts with the text.
        bridge->calls.clear();
        outsideChange(c.plain);
        EXPECT_EQ(b->getIsActive(), c.active) << c.plain;
        EXPECT_EQ(b->hasState("active"), c.active) << c.plain;
        // Shown, never written back.
        for (const std::string& line : bridge->calls)
            EXPECT_NE(line.rfind("set", 0), 0u) << c.plain << " " << line;
    }
}

TEST_F(ButtonTest, AToggleWritesTheParameterInOneGestureUnlessUndoIsDisabled)
{
    struct Case {
        const char* undoDisabled;
        std::vector<std::string> on, off;
    };
    // By default a write is wrapped in begin and end, which makes it one gesture. With undo
    // disabled the bare set remains. Switching on writes 1.0000, switching off 0.0000.
    const Case cases[] = {
        {"false", {"begin 0 -1", "set 0 1.0000", "end"}, {"begin 0 -1", "set 0 0.0000", "end"}},
        {"true", {"set 0 1.0000"}, {"set 0 0.0000"}},
    };
    for (const Case& c : cases) {
        // The toggle hangs on mouse-release, so press and release together make one click. Each
        // round ends with 0 written, so the next button also starts from the off value.
        HookButton* b = button({{"is-undo-disabled", c.undoDisabled}},
                               {{{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}}}, true);
        // Building the button may have left lines in the log; the comparison below is for the
        // whole list, so it must start empty.
        bridge->calls.clear();
        ASSERT_EQ(call(b, "mouse-press"), "");
        ASSERT_EQ(call(b, "mouse-release"), "");
        EXPECT_TRUE(b->getIsActive());
        EXPECT_EQ(bridge->calls, c.on) << c.undoDisabled;
        bridge->calls.clear();
        ASSERT_EQ(call(b, "mouse-press"), "");
        ASSERT_EQ(call(b, "mouse-release"), "");
        EXPECT_FALSE(b->getIsActive());
        EXPECT_EQ(bridge->calls, c.off) << c.undoDisabled;
        // The current value again writes nothing.
        bridge->calls.clear();
        ASSERT_EQ(takeChain(b->setAttribute("is-active", "0", true)), "");
        EXPECT_TRUE(bridge->calls.empty()) << c.undoDisabled;
    }
}

// With "activity-value" the button is one choice of several on the same
// parameter: active while the parameter holds that value, a click writes
// the value, and a click on the active choice keeps it and writes nothing.
TEST_F(ButtonTest, AChoiceButtonShowsAndWritesItsValue)
{
    struct Case {
        double plain;
        bool active;
    };
    // The value is rounded first and then compared with 2: 2.4 and 1.6 both become 2 and light the
    // button. 3.0 and 1.0 do not, although a button without "activity-value" would be active for
    // them.
    const Case shown[] = {{0.0, false}, {2.0, true}, {2.4, true}, {1.6, true}, {3.0, false}, {1.0, false}};
    HookButton* b = button({{"activity-value", "2"}, {"is-undo-disabled", "true"}, {"is-active", "0"}},
                           {{{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}}}, true);
    for (const Case& c : shown) {
        bridge->calls.clear();
        outsideChange(c.plain);
        EXPECT_EQ(b->getIsActive(), c.active) << c.plain;
        EXPECT_EQ(b->hasState("active"), c.active) << c.plain;
        // Besides the accessor and the view state, the attribute itself must follow the parameter,
        // as exactly 0 or 1.
        EXPECT_EQ(flag(b, "is-active"), c.active ? 1 : 0) << c.plain;
        for (const std::string& line : bridge->calls)
            EXPECT_NE(line.rfind("set", 0), 0u) << c.plain << " " << line;
    }

    // A click on the inactive choice writes its value.
    bridge->calls.clear();
    // The last row above left the parameter at 1.0, so the button is off when this click begins.
    ASSERT_EQ(call(b, "mouse-press"), "");
    ASSERT_EQ(call(b, "mouse-release"), "");
    EXPECT_TRUE(b->getIsActive());
    // The choice's own value is written, not the 1 that a plain toggle writes. There is no begin
    // or end because the button was made with undo disabled.
    EXPECT_EQ(bridge->calls, std::vector<std::string>{"set 0 2.0000"});
    // Plays the engine's report of the value just written, so the second click starts from a
    // parameter that holds 2.
    outsideChange(2.0);
    // Clicked again it stays chosen: nothing written, still lit.
    bridge->calls.clear();
    ASSERT_EQ(call(b, "mouse-press"), "");
    ASSERT_EQ(call(b, "mouse-release"), "");
    EXPECT_TRUE(b->getIsActive());
    EXPECT_TRUE(b->hasState("active"));
    // The release command toggles "is-active", which by itself would turn 1 into 0. The attribute
    // has to read 1 again afterwards, in line with the state and the accessor.
    EXPECT_EQ(flag(b, "is-active"), 1);
    EXPECT_TRUE(bridge->calls.empty());
}

TEST_F(ButtonTest, DisabledStateComesFromParameterFlagAndItemList)
{
    struct Case {
        bool ready;
        const char* disabled;
        int items;
        bool expected;
    };
    // One reason is enough to disable the button: a parameter that is not ready, the flag itself,
    // or a bound list with fewer than two items. The first and last rows have none of these, with
    // 3 and 2 items.
    const Case cases[] = {
        {true, "false", 3, false}, {false, "false", 3, true}, {true, "true", 3, true},
        {true, "false", 1, true},  {true, "false", 0, true},  {true, "false", 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        list->count = c.items;
        bridge->ready = c.ready;
        HookButton* b = button({{"item-list", "holder.list"}, {"is-disabled", c.disabled}}, {}, true);
        // Sets the same flag again on the finished button. In the second row this sends "false"
        // while the parameter is not ready, and the button must stay disabled: the flag alone
        // cannot enable it.
        ASSERT_EQ(takeChain(b->setAttribute("is-disabled", c.disabled, true)), "");
        EXPECT_EQ(b->getIsDisabled(), c.expected) << n;
        ++n;
    }
}

TEST_F(ButtonTest, InverseButtonsShowActiveWhileSwitchedOff)
{
    struct Case {
        const char* inverse;
        bool atStart, whenOn, whenOff;
    };
    // Right after building, neither kind is lit, so an inverse button does not show active merely
    // because it is off. It lights up when "is-active" is set to 0 and goes dark when it is set to
    // 1.
    const Case cases[] = {{"false", false, true, false}, {"true", false, false, true}};
    for (const Case& c : cases) {
        HookButton* b = button({{"is-inverse", c.inverse}});
        EXPECT_EQ(b->hasState("active"), c.atStart) << c.inverse;
        ASSERT_EQ(takeChain(b->setAttribute("is-active", "1", true)), "");
        EXPECT_EQ(b->hasState("active"), c.whenOn) << c.inverse;
        ASSERT_EQ(takeChain(b->setAttribute("is-active", "0", true)), "");
        EXPECT_EQ(b->hasState("active"), c.whenOff) << c.inverse;
    }
}

// The temporary look is a state of its own: setting it must neither add "pushed" nor run the push
// hook.
TEST_F(ButtonTest, TempPushedFollowsItsAttributeOnly)
{
    HookButton* b = button({});
    ASSERT_EQ(takeChain(b->setAttribute("is-temp-pushed", "true", true)), "");
    EXPECT_TRUE(b->hasState("temp-pushed"));
    EXPECT_FALSE(b->hasState("pushed"));
    ASSERT_EQ(takeChain(b->setAttribute("is-temp-pushed", "false", true)), "");
    EXPECT_FALSE(b->hasState("temp-pushed"));
    EXPECT_TRUE(b->hooks.empty());
}

TEST_F(ButtonTest, ItemListFlagsFollowCountAndTitle)
{
    struct Case {
        bool bound;
        int items;
        const char* title;
        int empty, undefined;
    };
    // The list counts as empty when one is bound and has fewer than two items; an unbound button
    // is not empty even with count 0. The value is undefined when the list is empty or the title
    // is "---" or "?". The title " ?" with its leading space is an ordinary one.
    const Case cases[] = {
        {false, 0, "x", 0, 0}, {false, 0, "---", 0, 1}, {true, 0, "x", 1, 1},   {true, 1, "x", 1, 1},
        {true, 2, "x", 0, 0},  {true, 10, "---", 0, 1}, {true, 10, "?", 0, 1},  {true, 10, " ?", 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        list->count = c.items;
        HookButton* b = button({{"item-list", c.bound ? "holder.list" : ""}, {"title", c.title}});
        EXPECT_EQ(flag(b, "is-item-list-empty"), c.empty) << n;
        EXPECT_EQ(flag(b, "is-value-undefined"), c.undefined) << n;
        // Disabling follows the empty flag alone. With 10 items and the title "---" the value is
        // undefined, yet the button stays usable.
        EXPECT_EQ(b->getIsDisabled(), c.empty == 1) << n;
        ++n;
    }
}

TEST_F(ButtonTest, ItemListChangesRepublishTheFlags)
{
    list->count = 5;
    HookButton* b = button({{"item-list", "holder.list"}, {"title", "a"}});
    EXPECT_EQ(flag(b, "is-item-list-empty"), 0);
    list->count = 1;
    // Changing the count went unnoticed so far; this call makes the button count again. With 1
    // item left it becomes empty and disabled.
    ASSERT_EQ(takeChain(list->notifyListsUpdated()), "");
    EXPECT_EQ(flag(b, "is-item-list-empty"), 1);
    EXPECT_TRUE(b->getIsDisabled());
    list->count = 4;
    // No list notification this time: setting the title alone must refresh both flags. The 4 items
    // are counted anew, which enables the button, and "?" marks the value as undefined.
    ASSERT_EQ(takeChain(b->setAttribute("title", "?", true)), "");
    EXPECT_EQ(flag(b, "is-item-list-empty"), 0);
    EXPECT_EQ(flag(b, "is-value-undefined"), 1);
    EXPECT_FALSE(b->getIsDisabled());
}

TEST_F(ButtonTest, ReleaseCheckStepsShortListsInPlace)
{
    struct Case {
        bool bound;
        int items;
        int selected;
        std::string sent;  // "" when nothing is sent
    };
    // Lists with fewer than three items are stepped without a popup. With 2 items, 0 goes to 1, 1
    // wraps to 0, and the out-of-range 5 also ends at 0. Lists of 0 or 1 items send index 0. Three
    // items or no list send nothing.
    const Case cases[] = {
        {false, 0, 0, ""}, {true, 0, 0, "0"}, {true, 1, 0, "0"}, {true, 2, 0, "1"},
        {true, 2, 1, "0"}, {true, 2, 5, "0"}, {true, 3, 0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        list->count = c.items;
        HookButton* b = button({{"item-list", c.bound ? "holder.list" : ""},
                                {"selected-item", std::to_string(c.selected)},
                                {"popup-result-target", "^window"}});
        window->calls.clear();
        ASSERT_EQ(callNoParams(b, "popup-toggle-check-release"), "");
        if (c.sent.empty())
            EXPECT_TRUE(window->calls.empty()) << n;
        else
            EXPECT_EQ(window->calls, (std::vector<std::string>{"popup-result index=" + c.sent + " source=" +
                                                                   str(b->getFullName()),
                                                               "popup-close"}))
                << n;
        ++n;
    }
}

TEST_F(ButtonTest, PressCheckOpensThePopupOnlyForLongListsOrNone)
{
    struct Case {
        bool bound;
        int items;
        bool opens;
    };
    // The counterpart of the release check: bound lists of 1 or 2 items must not open on press,
    // since the release steps them. Three items, or no list at all, open the popup.
    const Case cases[] = {{false, 0, true}, {true, 2, false}, {true, 1, false}, {true, 3, true}};
    int n = 0;
    for (const Case& c : cases) {
        list->count = c.items;
        HookButton* b = button({{"item-list", c.bound ? "holder.list" : ""}});
        zem::CEventParams p;
        // The tag names the popup template loaded in SetUp.
        p.param("popup-tag").setCString("test-popup");
        ASSERT_EQ(takeChain(b->callMethodWithParams("popup-toggle-check-press", p)), "");
        EXPECT_EQ(!b->getPopupPath().isEmpty(), c.opens) << n;
        // Opening also switches the button on, so it appears active for as long as its popup is
        // open.
        EXPECT_EQ(b->getIsActive(), c.opens) << n;
        ++n;
    }
}

TEST_F(ButtonTest, APopupOpenedOnPressSwitchesTheButtonAndItsParameter)
{
    HookButton* b = button({}, {{{"on-event", "mouse-press"}, {"run-event", "popup-toggle"},
                                 {"run-event-params", "^^popup-params"}}},
                           true);
    // The command's parameters come from a plain object holding the tag.
    zem::CObject* made = nullptr;
    // Made after the button, so the path in the command has to be resolved when the command runs
    // and not while the button is built.
    ASSERT_EQ(make(made, root, "core:object", "popup-params", {{"popup-tag", "test-popup"}}), "");
    bridge->calls.clear();
    ASSERT_EQ(call(b, "mouse-press"), "");
    ASSERT_FALSE(b->getPopupPath().isEmpty());
    EXPECT_TRUE(b->getIsActive());
    // Opening the popup from within the press ends the press: no release follows in this test, and
    // the button must be neither held nor pushed.
    EXPECT_FALSE(b->getIsPressed());
    EXPECT_FALSE(b->hasState("pushed"));
    EXPECT_TRUE(b->hasState("active"));
    // A single call with false and none with true: the button never took on the pushed look.
    EXPECT_EQ(b->hooks, std::vector<bool>{false});
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"begin 0 -1", "set 0 1.0000", "end"}));

    bridge->calls.clear();
    // The test sends the closing notice itself. It must undo what opening did, including a second
    // gesture that writes 0 to the parameter.
    ASSERT_EQ(call(b, "popup-closed"), "");
    EXPECT_FALSE(b->getIsActive());
    EXPECT_FALSE(b->hasState("active"));
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"begin 0 -1", "set 0 0.0000", "end"}));
}

TEST_F(ButtonTest, PictureModeDrawsAndAlignsItsImage)
{
    struct Case {
        const char* h;
        const char* v;
        int alignH, alignV;
    };
    // Horizontally "center" is 0 and "right" is 1; vertically "bottom" is 1 and "top" is -1. Text
    // that is not recognised falls back to -1, as the empty string does. Matching is
    // case-sensitive, so "Right" also gives -1.
    const Case cases[] = {{"center", "bottom", 0, 1}, {"right", "top", 1, -1}, {"Right", "", -1, -1}};
    for (const Case& c : cases) {
        HookButton* b = button({{"is-picture", "true"}, {"pic-alignment-h", c.h}, {"pic-alignment-v", c.v}});
        EXPECT_TRUE(b->isDrawable());
        EXPECT_EQ(b->getPicAlignH(), c.alignH) << c.h;
        EXPECT_EQ(b->getPicAlignV(), c.alignV) << c.v;
    }
    // Without picture mode a borderless frame with no fill draws nothing.
    EXPECT_FALSE(button({})->isDrawable());
    HookButton* b = button({{"is-picture", "true"}});
    ASSERT_EQ(takeChain(b->setAttribute("image-set-index", "3", true)), "");
    EXPECT_EQ(b->getPictureIndex(), 3);
}

// An item list naming nothing or no list leaves the button a plain one; a
// value list is served through a run-time child.
TEST_F(ButtonTest, ItemListsBindThroughTheDynamicListBinding)
{
    // The first path leads to no object, the second to an object that is not a list. Both must
    // build without an error and leave the flags as they are on a button without a list.
    for (const char* path : {"holder.nothing", "^window"}) {
        std::string error;
        HookButton* b = button({{"item-list", path}}, {}, false, &error);
        EXPECT_EQ(error, "") << path;
        EXPECT_EQ(b->getItemList(), nullptr) << path;
        EXPECT_EQ(flag(b, "is-item-list-empty"), 0) << path;
    }

    zem::CObject* made = nullptr;
    ASSERT_EQ(make(made, holder, "ui:value-list-manual", "values", {}), "");
    auto* values = static_cast<zem::CValueList*>(made);
    zem::CStringArray entries;
    entries.appendText("only");
    ASSERT_EQ(takeChain(values->setValues(entries)), "");
    HookButton* b = button({{"item-list", "holder.values"}});
    auto* served = dynamic_cast<zem::CDynListValueList*>(b->getItemList());
    // Stops here if the cast fails, because the lines below read through the pointer.
    ASSERT_NE(served, nullptr);
    // The serving object is a child of the button, not of the value list, and points back to the
    // list it reads from.
    EXPECT_EQ(str(served->getParent()->getFullName()), str(b->getFullName()));
    EXPECT_EQ(served->valueList, values);
    // One entry is too few to choose from, so the list counts as empty. After "two" is added it no
    // longer does, without an explicit notification by the test.
    EXPECT_EQ(flag(b, "is-item-list-empty"), 1);
    // The value list's changes reach the button's flags.
    entries.appendText("two");
    ASSERT_EQ(takeChain(values->setValues(entries)), "");
    EXPECT_EQ(flag(b, "is-item-list-empty"), 0);

    std::string error;
    // Unlike an item list, a shared attribute with a path that leads nowhere makes the build fail.
    button({{"shared-attribute", "holder.nothing"}}, {}, false, &error);
    EXPECT_NE(error.find("refers to a non-existent object"), std::string::npos) << error;
}

// ---- A/B --------------------------------------------------------------------------

class ButtonABTest : public ButtonTest {
protected:
    // Builds an A/B button with the children it looks up: ".labels", ".labels.a" and ".labels.b".
    // They start out showing side A, with A's title in [B] marks. withB = false leaves out the
    // second label for the failure test.
    zem::CButtonAB* ab(bool withB = true, std::string* error = nullptr)
    {
        zem::CObject* made = nullptr;
        std::string err = make(made, root, "ui:button-ab", "ab" + std::to_string(count++),
                               {{"placement", "left"}, {"width", "20"}, {"height", "10"}, {"has-borders", "false"},
                                {"is-fixed-frame", "false"}},
                               false);
        zem::CObject* labels = nullptr;
        zem::CObject* child = nullptr;
        if (err.empty())
            err = make(labels, made, "ui:view", "labels", {{"inner-border", "BR1"}, {"width", "100%"}});
        if (err.empty())
            err = make(child, labels, "ui:view", "a", {{"placement", "left"}, {"title", "[B]A[/B]"}});
        if (err.empty() && withB)
            err = make(child, labels, "ui:view", "b", {{"placement", "right"}, {"title", "B"}});
        // The labels must be in place by now, because a missing one is reported as a build error.
        if (err.empty())
            err = takeChain(made->initChilds());
        if (error)
            *error = err;
        else
            EXPECT_EQ(err, "");
        return static_cast<zem::CButtonAB*>(made);
    }
    // Puts the border and both titles into one string, such as "BR1 [B]A[/B] B", so a step can be
    // checked with one comparison. Both labels must exist, as the lookups are used directly.
    static std::string look(zem::CObject* button)
    {
        return str(button->findObject(".labels")->getStringAttr("inner-border")) + " " +
               str(button->findObject(".labels.a")->getStringAttr("title")) + " " +
               str(button->findObject(".labels.b")->getStringAttr("title"));
    }
};

TEST_F(ButtonABTest, ClicksFlipTheSideAndPressesShiftTheLabels)
{
    struct Step {
        const char* event;
        std::string look;
        bool stateA;
    };
    // Pressing changes the border from BR1 to LT1 and the release changes it back; the side flips
    // only on release. Leaving while held restores BR1 without flipping, and entering again brings
    // LT1 back. The right button changes nothing, as this button does not allow it. Each step
    // builds on the one before.
    const Step steps[] = {
        {"mouse-press", "LT1 [B]A[/B] B", true},   {"mouse-release", "BR1 A [B]B[/B]", false},
        {"mouse-press", "LT1 A [B]B[/B]", false},  {"mouse-exit", "BR1 A [B]B[/B]", false},
        {"mouse-enter", "LT1 A [B]B[/B]", false},  {"mouse-release", "BR1 [B]A[/B] B", true},
        {"mouse-press-r", "BR1 [B]A[/B] B", true}, {"mouse-release-r", "BR1 [B]A[/B] B", true},
    };
    zem::CButtonAB* b = ab();
    int n = 0;
    for (const Step& s : steps) {
        const std::string e = s.event;
        ASSERT_EQ(e == "mouse-exit" || e == "mouse-enter" ? callNoParams(b, s.event) : call(b, s.event), "") << n;
        EXPECT_EQ(look(b), s.look) << n;
        EXPECT_EQ(b->getIsStateA(), s.stateA) << n;
        ++n;
    }
}

// What a reopened editor does with a new button: showSide moves it to the
// engine's side, running its "side-change" commands only when the side
// changes.
TEST_F(ButtonABTest, ShowSideMovesTheButtonToTheGivenSideOnly)
{
    zem::CButtonAB* b = ab();
    zem::CObject* command = nullptr;
    // The command toggles a state each time it runs, so one run too many shows up as a wrong mark.
    // From unmarked, A to B sets it, B again must leave it, and B to A clears it.
    ASSERT_EQ(make(command, b, "ui:view-command", "mark",
                   zemtest::commandAttrs({{"on-event", "side-change"}, {"toggle-state", "b-state"}})),
              "");
    struct Step {
        bool stateA;
        std::string look;
        bool marked;
    };
    const Step steps[] = {
        {true, "BR1 [B]A[/B] B", false},   // already shown: nothing runs
        {false, "BR1 A [B]B[/B]", true},
        {false, "BR1 A [B]B[/B]", true},   // again: not toggled back
        {true, "BR1 [B]A[/B] B", false},
    };
    int n = 0;
    for (const Step& s : steps) {
        ASSERT_EQ(takeChain(b->showSide(s.stateA)), "") << n;
        EXPECT_EQ(b->getIsStateA(), s.stateA) << n;
        EXPECT_EQ(look(b), s.look) << n;
        EXPECT_EQ(b->hasState("b-state"), s.marked) << n;
        ++n;
    }
}

TEST_F(ButtonABTest, AMissingLabelFailsAndLeavesTheLabelsAlone)
{
    std::string error;
    zem::CButtonAB* b = ab(false, &error);
    EXPECT_NE(error.find("Unable to find object '.labels.b'"), std::string::npos) << error;
    ASSERT_EQ(call(b, "mouse-press"), "");
    ASSERT_EQ(call(b, "mouse-release"), "");
    // The click still flips the side although the build failed, but the title of the remaining
    // label must stay as it was. It is read directly because look() needs both labels.
    EXPECT_FALSE(b->getIsStateA());
    EXPECT_EQ(str(b->findObject(".labels.a")->getStringAttr("title")), "[B]A[/B]");
}

}  // namespace
