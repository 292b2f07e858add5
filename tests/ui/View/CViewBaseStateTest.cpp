// View states and their morphs: merging the set states' attribute sets over
// the view's own values, name lists and toggles, look morphs with their
// hand-over and queue, value morphs in both directions and across units,
// immediate changes, states set before the view's children exist, and the
// hover state of the control events.

#include "ViewStatesTestSupport.h"

#include <cmath>

using zem::CView;
using zemtest::MethodRecorder;
using zemtest::StateAttrs;
using zemtest::str;
using zemtest::takeChain;

namespace {

class ViewStates : public zemtest::ViewStatesTree {
protected:
    void SetUp() override
    {
        ViewStatesTree::SetUp();
        openRoot();
        ASSERT_EQ(finishRoot(), "");
    }
    // A view 30 x 20 at the left of the root with the given children.
    CView* box(const std::string& name, const std::vector<Child>& children, const StateAttrs& extra = {})
    {
        StateAttrs attrs = {{"placement", "left"}, {"width", "30"}, {"height", "20"}, {"opacity", "1"},
                            {"color-state", ""}, {"image-set-range", ""}, {"inner-border", "2"},
                            {"duration", "0"}, {"morph-duration", "0"}};
        attrs = zemtest::withOverrides(attrs, extra);
        return viewWith(root, name, attrs, children);
    }
    static std::string set(CView* v, const char* names, bool immediate)
    {
        return takeChain(v->setStates(names, immediate));
    }
    static std::string unset(CView* v, const char* names, bool immediate)
    {
        return takeChain(v->unsetStates(names, immediate));
    }
    // A command that pings the window on "state-ready".
    Child readyPing() const
    {
        return command({{"on-event", "state-ready"}, {"run-event", "ping"}, {"run-event-target", str(window->getFullName())}});
    }
    int pings() const { return int(std::count(window->calls.begin(), window->calls.end(), "ping")); }
    // A text's number, percent or not.
    static double number(std::string text)
    {
        if (!text.empty() && text.back() == '%')
            text.pop_back();
        return zem::CString(text.c_str()).toDouble(-1);
    }
};

TEST_F(ViewStates, LooksAddUpColourStatesAndTakeTheLastRange)
{
    struct Case {
        const char* states;
        const char* colorState;
        const char* range;
    };
    const Case cases[] = {
        {"active hover", "ActiveHover", "Active"},
        {"hover active", "ActiveHover", "Active"},
        {"focus glow", "Hover", ""},
        {"active focus", "Hover", "Active"},
        {"focus hover", "HoverHover", ""},
        {"active pushed", "Active", "Pushed"},
        {"pushed", "", "Pushed"},
        {"nothing-defined", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        CView* v = box("v" + std::to_string(n++),
                       {state("active", {{"color-state", "Active"}, {"image-set-range", "Active"}}),
                        state("hover", {{"color-state", "Hover"}}), state("focus", {{"color-state", "/Hover"}}),
                        state("glow", {{"color-state", "/Hover"}}),
                        state("pushed", {{"image-set-range", "Pushed"}})});
        ASSERT_EQ(set(v, c.states, true), "") << c.states;
        // An immediate change hands the look over at once.
        EXPECT_EQ(str(v->getCurrentLook().colorState), c.colorState) << c.states;
        EXPECT_EQ(str(v->getCurrentLook().rangeName), c.range) << c.states;
    }
}

TEST_F(ViewStates, DurationsComeFromTheLastSetStateInNameOrder)
{
    struct Case {
        const char* states;
        double opacityAtOnce;  // right after the change, before any render
    };
    // "a" fades over 0.2 s; "b" comes later in name order and takes 0 s.
    const Case cases[] = {{"a", 1.0}, {"a b", 0.5}, {"b", 1.0}};
    int n = 0;
    for (const Case& c : cases) {
        CView* v = box("v" + std::to_string(n++), {state("a", {{"duration", "0.2"}, {"opacity", "0.5"}}),
                                                   state("b", {{"duration", "0"}, {"morph-duration", "0"}})});
        ASSERT_EQ(set(v, c.states, false), "") << c.states;
        EXPECT_DOUBLE_EQ(v->getDoubleAttr("opacity", -1), c.opacityAtOnce) << c.states;
    }
}

TEST_F(ViewStates, UnsettingTheLastStateRestoresTheOwnValues)
{
    CView* v = box("v", {state("hover", {{"opacity", "0.4"}, {"width", "40"}, {"inner-border", "5"},
                                         {"title", "Hot"}})},
                   {{"title", "Cold"}});
    ASSERT_EQ(set(v, "hover", false), "");
    EXPECT_DOUBLE_EQ(v->getDoubleAttr("opacity", -1), 0.4);
    EXPECT_DOUBLE_EQ(v->getDoubleAttr("width", -1), 40.0);
    EXPECT_EQ(attr(v, "inner-border"), "5");
    EXPECT_EQ(attr(v, "title"), "Hot");
    ASSERT_EQ(unset(v, "hover", false), "");
    EXPECT_DOUBLE_EQ(v->getDoubleAttr("opacity", -1), 1.0);
    EXPECT_DOUBLE_EQ(v->getDoubleAttr("width", -1), 30.0);
    EXPECT_EQ(attr(v, "inner-border"), "2");
    EXPECT_EQ(attr(v, "title"), "Cold");
    // The captured own values are the view's, not the state's.
    EXPECT_EQ(str(v->getBaseAttributes().find("title").value().rawString()), "Cold");
    EXPECT_FALSE(v->getBaseAttributes().find("state-name"));
}

TEST_F(ViewStates, NameListsTogglesAndWhenStatesAreApplied)
{
    enum Op { kSet, kUnset, kToggle };
    struct Step {
        Op op;
        const char* text;
        const char* names;  // the set names afterwards
        bool applied;       // the own values were written again
    };
    const Step steps[] = {
        {kSet, "", "", false},
        {kSet, "   ", "", true},
        {kUnset, "", "", false},
        {kSet, "hover hover", "hover", true},
        {kSet, "  pushed   hover ", "hover pushed", true},
        {kUnset, "pushed", "hover", true},
        {kUnset, "never-set", "hover", true},
        {kToggle, "b-state", "b-state hover", true},
        {kToggle, "b-state", "hover", true},
        {kToggle, "x y", "hover x y", true},
        {kToggle, "x y", "hover x y", true},
    };
    // A colour state makes every application a look change, whose state
    // names show the set.
    CView* v = box("v", {state("other", {{"inner-border", "7"}, {"color-state", "Other"}})});
    int n = 0;
    for (const Step& s : steps) {
        // A stray write that applying the states overwrites with the own value.
        ASSERT_EQ(takeChain(v->setAttribute("inner-border", "9", true)), "");
        const std::string err = s.op == kSet     ? set(v, s.text, true)
                                : s.op == kUnset ? unset(v, s.text, true)
                                                 : takeChain(v->toggleStates(s.text, true));
        ASSERT_EQ(err, "") << n;
        EXPECT_EQ(str(v->getCurrentLook().stateNames), s.names) << "step " << n;
        EXPECT_EQ(attr(v, "inner-border"), s.applied ? "2" : "9") << "step " << n;
        ++n;
    }
}

TEST_F(ViewStates, ALookMorphRunsHandsOverAboveNinetyFivePercentAndEnds)
{
    CView* v = box("v", {state("hover", {{"color-state", "Hover"}, {"morph-duration", "0.2"}}), readyPing()});
    // The view's first look ends at once: "state-ready" has run already.
    EXPECT_EQ(pings(), 1);
    window->calls.clear();
    ASSERT_EQ(set(v, "hover", false), "");
    EXPECT_TRUE(v->getIsMorphing());
    EXPECT_EQ(str(v->getTargetLook().colorState), "Hover");
    struct Tick {
        double t;
        double position;
        const char* current;  // the current look's state names
        bool morphing;
    };
    const Tick ticks[] = {
        {100.1, 0.5, "", true},
        {100.17, 0.5 * (1 + std::sin(3.14159265358979 * 0.85 - 3.14159265358979 / 2)), "", true},
        {100.173, 0.0, "hover", true},  // t = 0.865: hands over, the position starts again
        {100.174, 0.0, "hover", false},  // the target has the current names: the morph ends
        {100.5, 0.0, "hover", false},
    };
    for (const Tick& k : ticks) {
        renderAt(k.t);
        EXPECT_NEAR(v->getMorphPosition(), k.position, 1e-9) << k.t;
        EXPECT_EQ(str(v->getCurrentLook().stateNames), k.current) << k.t;
        EXPECT_EQ(v->getIsMorphing(), k.morphing) << k.t;
    }
    EXPECT_EQ(str(v->getCurrentLook().colorState), "Hover");
    // "state-ready" ran once; the view stopped listening to the renders.
    EXPECT_EQ(pings(), 1);
}

TEST_F(ViewStates, ALookGivenDuringALegWaitsAndOnlyTheLatestWaits)
{
    CView* v = box("v", {state("hover", {{"color-state", "Hover"}, {"morph-duration", "0.2"}}),
                         state("pushed", {{"color-state", "Pushed"}, {"morph-duration", "0.2"}})});
    ASSERT_EQ(set(v, "hover", false), "");
    renderAt(100.05);
    ASSERT_EQ(set(v, "pushed", false), "");
    ASSERT_EQ(unset(v, "pushed", false), "");
    ASSERT_EQ(set(v, "pushed", false), "");
    // The running leg keeps its target.
    EXPECT_EQ(str(v->getTargetLook().stateNames), "hover");
    renderAt(100.2);
    EXPECT_EQ(str(v->getCurrentLook().stateNames), "hover");
    EXPECT_EQ(str(v->getTargetLook().stateNames), "hover pushed");
    renderAt(100.3);
    EXPECT_TRUE(v->getIsMorphing());
    renderAt(100.4);
    EXPECT_EQ(str(v->getCurrentLook().stateNames), "hover pushed");
    EXPECT_EQ(str(v->getCurrentLook().colorState), "HoverPushed");
    renderAt(100.41);
    EXPECT_FALSE(v->getIsMorphing());
}

TEST_F(ViewStates, ValueMorphsEaseTowardsTheTargetInEitherDirection)
{
    struct Case {
        const char* attribute;
        const char* own;
        const char* target;
        const char* atHalf;  // text at half the duration
        const char* atEnd;
    };
    // The percent text is written with 4 decimals; numbers as doubles.
    const Case cases[] = {
        {"width", "compact", "22", "11", "22"},
        {"width", "10", "30", "20", "30"},
        {"width", "30", "10", "20", "10"},     // a falling value moves too
        {"opacity", "1", "0.2", "0.6", "0.2"},
        {"height", "50%", "100%", "75.0000%", "100.0000%"},
        {"height", "100%", "50%", "75.0000%", "50.0000%"},
        {"width", "50%", "22", "22", "22"},    // units differ: the target at once
        {"width", "22", "50%", "50.0000%", "50.0000%"},
    };
    int n = 0;
    for (const Case& c : cases) {
        zem::interfaceTime = 100.0;
        CView* v = box("v" + std::to_string(n++),
                       {state("grown", {{c.attribute, c.target}, {"duration", "0.2"}})}, {{c.attribute, c.own}});
        ASSERT_EQ(set(v, "grown", false), "") << c.attribute << " " << c.own;
        renderAt(100.1);
        const std::string half = attr(v, c.attribute);
        EXPECT_NEAR(number(half), number(c.atHalf), 1e-9)
            << c.own << " -> " << c.target << ": " << half;
        EXPECT_EQ(half.back() == '%', std::string(c.atHalf).back() == '%') << c.own << " -> " << c.target;
        renderAt(100.3);
        const std::string end = attr(v, c.attribute);
        EXPECT_NEAR(number(end), number(c.atEnd), 1e-9)
            << c.own << " -> " << c.target;
        EXPECT_FALSE(v->getIsValueMorphing()) << c.own << " -> " << c.target;
    }
}

TEST_F(ViewStates, ImmediateChangesEndAtTheFollowingRendersThenStateReadyRunsOnce)
{
    CView* v = box("v", {state("hover", {{"opacity", "0.5"}, {"color-state", "Hover"}, {"duration", "0.3"},
                                         {"morph-duration", "0.3"}}),
                         readyPing()});
    window->calls.clear();
    ASSERT_EQ(set(v, "hover", true), "");
    EXPECT_DOUBLE_EQ(v->getDoubleAttr("opacity", -1), 0.5);
    EXPECT_EQ(str(v->getCurrentLook().colorState), "Hover");
    EXPECT_TRUE(v->getIsMorphing());
    EXPECT_TRUE(v->getIsValueMorphing());
    // The window's render sends its event before it stores the new time, so
    // the first render after the change still sees the change's time.
    renderAt(100.0);
    EXPECT_FALSE(v->getIsMorphing());
    EXPECT_TRUE(v->getIsValueMorphing());
    EXPECT_EQ(pings(), 0);
    renderAt(100.025);
    EXPECT_FALSE(v->getIsValueMorphing());
    EXPECT_EQ(pings(), 1);
    renderAt(100.05);
    EXPECT_EQ(pings(), 1);
}

TEST_F(ViewStates, StatesSetBeforeTheChildrenExistApplyWithTheView)
{
    zem::CObject* made = nullptr;
    ASSERT_EQ(make(made, root, "ui:view", "early",
                   {{"placement", "left"}, {"width", "30"}, {"height", "20"}, {"inner-border", "2"}}, false),
              "");
    CView* v = static_cast<CView*>(made);
    ASSERT_EQ(set(v, "shown", false), "");
    EXPECT_TRUE(v->hasState("shown"));
    EXPECT_EQ(str(v->getCurrentLook().stateNames), "");  // recorded only
    zem::CObject* child = nullptr;
    ASSERT_EQ(make(child, v, "ui:view-state", "s", {{"state-name", "shown"}, {"inner-border", "4"}}), "");
    EXPECT_EQ(attr(v, "inner-border"), "2");
    ASSERT_EQ(takeChain(v->initChilds()), "");
    EXPECT_EQ(attr(v, "inner-border"), "4");
}

TEST_F(ViewStates, HoverFollowsEnterAndExitUnlessTheirCommandsFail)
{
    CView* v = box("v", {state("hover", {{"inner-border", "6"}})});
    ASSERT_EQ(takeChain(v->callMethod("mouse-enter")), "");
    EXPECT_TRUE(v->hasState("hover"));
    EXPECT_EQ(attr(v, "inner-border"), "6");
    ASSERT_EQ(takeChain(v->callMethod("mouse-exit")), "");
    EXPECT_FALSE(v->hasState("hover"));
    EXPECT_EQ(attr(v, "inner-border"), "2");

    const std::string target = str(window->getFullName());
    CView* failing = box("failing", {command({{"on-event", "mouse-enter"}, {"run-event", "fail"},
                                             {"run-event-target", target}})});
    EXPECT_NE(takeChain(failing->callMethod("mouse-enter")).find("refused"), std::string::npos);
    EXPECT_FALSE(failing->hasState("hover"));
}

TEST_F(ViewStates, SetAndUnsetStateAreMethodsWithTheStateParameter)
{
    CView* v = box("v", {});
    zem::CEventParams p;
    p.param("state").setCString("active focus");
    ASSERT_EQ(takeChain(v->callMethodWithParams("set-state", p)), "");
    EXPECT_TRUE(v->hasState("active"));
    EXPECT_TRUE(v->hasState("focus"));
    zem::CEventParams q;
    q.param("state").setCString("focus");
    ASSERT_EQ(takeChain(v->callMethodWithParams("unset-state", q)), "");
    EXPECT_TRUE(v->hasState("active"));
    EXPECT_FALSE(v->hasState("focus"));
    zem::CEventParams none;
    ASSERT_EQ(takeChain(v->callMethodWithParams("unset-state", none)), "");
    EXPECT_TRUE(v->hasState("active"));
}

}  // namespace
