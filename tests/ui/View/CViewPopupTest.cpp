// View popups and window closing: popup names and toggling, where a popup
// opens and how wide, what it is given, popups that are not announced,
// results passed on (and the loops that must end), and "close-window".

#include "ViewStatesTestSupport.h"

#include "Core/CAttrValue.h"

using zem::CView;
using zemtest::MethodRecorder;
using zemtest::StateAttrs;
using zemtest::str;
using zemtest::takeChain;

namespace {

// A popup's root for the tests: names itself as its window, as a popup's
// window object names itself on its root view, and records the calls.
class PopupStandIn : public MethodRecorder {
public:
    // Runs the recorder's own init first and then publishes this object's full name under
    // "window", so code that looks up a window by that attribute finds the recorder itself.
    zem::CErrorList* init() override
    {
        // A non-null list means init failed; it goes back to the caller unchanged and "window"
        // stays unset.
        if (zem::CErrorList* err = MethodRecorder::init())
            return err;
        return setAttribute("window", fullName, false);
    }
};

// A view whose rectangles the tests place.
class PlacedView : public CView {
public:
    // Writes both rectangles directly, without a layout pass. Because they are equal, the view
    // counts as wholly visible.
    void place(const zem::LayoutRect& rect) { totalRect = clipRect = rect; }
};

// Builds a root view with one opener inside it. The tests send events to the opener and then read
// what the recording window and the recording popups were called with.
class ViewPopups : public zemtest::ViewStatesTree {
protected:
    void SetUp() override
    {
        ViewStatesTree::SetUp();
        zemtest::registerTestClass("test:popup", zem::objectFactory<PopupStandIn>, MethodRecorder::registerScheme);
        zemtest::registerTestClass("test:placed-view", zem::objectFactory<PlacedView>, CView::registerScheme);
        zemtest::DefinitionBuilder b;
        // Both templates make the same recorder class and differ just in "is-popup-window", so a
        // difference in behaviour between the two tags comes from that attribute.
        const std::vector<uint8_t> payload = b.payload(b.element(
            {}, {b.templateChild("test-popup", "test:popup", b.element({{"is-popup-window", "true"}})),
                 b.templateChild("test-plain-popup", "test:popup", b.element({{"is-popup-window", "false"}}))}));
        ASSERT_EQ(takeChain(shared.root->loadFromMemory(payload.data(), int32_t(payload.size()), true, false)), "");
        openRoot({{"height", "500"}});
        // The window's place is part of the expected popup coordinates: a view at x 10 gives a
        // popup at 50 + 10 = 60.
        ASSERT_EQ(takeChain(window->setAttribute("actual-x", "50", false)), "");
        ASSERT_EQ(takeChain(window->setAttribute("actual-y", "100", false)), "");
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, root, "test:placed-view", "opener", {{"placement", "left"}, {"width", "10"}, {"height", "10"}}),
                  "");
        opener = static_cast<PlacedView*>(made);
        ASSERT_EQ(finishRoot(), "");
        // Placed after the root is finished, so the rectangle set by hand is the one the tests
        // start from.
        opener->place({10, 400, 150, 20});
        // The scale is a global that one test changes; the value read here is written back in
        // TearDown.
        savedScale = zem::uiScale;
    }
    void TearDown() override
    {
        zem::uiScale = savedScale;
        ViewStatesTree::TearDown();
    }
    // Sends "popup-toggle" with the given pairs as parameters, numbers and booleans included as
    // text. Returns the error text, which is empty on success.
    std::string toggle(const StateAttrs& given)
    {
        zem::CEventParams p;
        for (const auto& g : given)
            p.param(g.first.c_str()).setCString(g.second.c_str());
        return takeChain(opener->callMethodWithParams("popup-toggle", p));
    }
    // Gives null when the opener has no child of that name and also when the child is not a
    // recorder.
    MethodRecorder* popup(const char* name) { return dynamic_cast<MethodRecorder*>(opener->findChild(name)); }
    // Reports a missing attribute as "(none)", which keeps it apart from one that is present but
    // empty.
    static std::string text(zem::CObject* o, const char* name)
    {
        const zem::CAttrValue* v = o->findAttribute(name);
        if (!v)
            return "(none)";
        zem::CString t;
        v->getString(t, zem::CString("?"));
        return str(t);
    }

    PlacedView* opener = nullptr;
    // GoogleTest runs TearDown even after a failed SetUp, so this needs a usable value before the
    // real scale has been read.
    double savedScale = 1.0;
};

// The recorder merely notes "close-window" and does not go away, which is why the calls of a
// closed popup can still be read here.
TEST_F(ViewPopups, TogglingOpensAndClosesPopupsNamedByACounter)
{
    const std::string openerName = str(opener->getFullName());
    ASSERT_EQ(toggle({{"popup-tag", "test-popup"}}), "");
    MethodRecorder* first = popup("popup-1");
    ASSERT_NE(first, nullptr);
    // Comparing the whole list also proves that nothing else reached the window up to this point.
    EXPECT_EQ(window->calls, std::vector<std::string>{"popup-changed opener=" + openerName +
                                                      " popup=" + str(first->getFullName())});
    EXPECT_EQ(str(opener->getPopupPath()), str(first->getFullName()));
    EXPECT_TRUE(opener->getPopupFlag());

    // The same toggle again closes it and opens nothing.
    ASSERT_EQ(toggle({{"popup-tag", "test-popup"}}), "");
    EXPECT_EQ(first->calls, std::vector<std::string>{"close-window"});
    EXPECT_EQ(opener->findChild("popup-2"), nullptr);
    EXPECT_TRUE(opener->getPopupPath().isEmpty());
    EXPECT_FALSE(opener->getPopupFlag());

    // Nothing recorded: a toggle opens; with always-create the next one
    // closes that and opens another.
    ASSERT_EQ(toggle({{"popup-tag", "test-popup"}}), "");
    // The toggle that closed the first popup used up no number, so this one is "popup-2".
    ASSERT_NE(popup("popup-2"), nullptr);
    ASSERT_EQ(toggle({{"popup-tag", "test-popup"}, {"is-popup-toggle-always-create", "true"}}), "");
    EXPECT_EQ(popup("popup-2")->calls, std::vector<std::string>{"close-window"});
    ASSERT_NE(popup("popup-3"), nullptr);

    // An empty tag only closes what is open.
    ASSERT_EQ(toggle({}), "");
    EXPECT_EQ(popup("popup-3")->calls, std::vector<std::string>{"close-window"});
    // With nothing open, an empty toggle is no error and creates nothing.
    ASSERT_EQ(toggle({}), "");
    EXPECT_EQ(opener->findChild("popup-4"), nullptr);
}

// Offsets are multiplied by the scale and added to window and view positions. "upper half" gives y
// = 100 + 100 + 20 + 2 * 1.25 = 222.5, and "shifted right" gives x = 50 + 10 + 8 * 1.25 = 70.
// "manual" leaves the view's rectangle out: 50 + 4 * 1.25 = 55. "same width" takes 150 / 1.25 + 10
// = 130.
TEST_F(ViewPopups, APopupOpensBelowTheViewOrAtItsOffsetsScaled)
{
    // Expected numbers are kept as text so that "(none)" and "compact" can stand in the same
    // columns.
    struct Case {
        const char* name;
        zem::LayoutRect rect;
        StateAttrs params;
        const char* x;
        const char* y;
        const char* constrainY;
        const char* width;
    };
    // Window at (50, 100), root view 500 high, scale 1.25.
    const Case cases[] = {
        {"lower half", {10, 400, 150, 20}, {{"shift-y", "2"}}, "60", "522.5", "495", "compact"},
        {"upper half", {10, 100, 150, 20}, {{"shift-y", "2"}}, "60", "222.5", "(none)", "compact"},
        {"shifted right", {10, 100, 150, 20}, {{"shift-x", "8"}}, "70", "220", "(none)", "compact"},
        {"manual", {10, 400, 150, 20}, {{"is-manual-coords", "true"}, {"shift-x", "4"}, {"shift-y", "8"}}, "55", "110",
         "(none)", "compact"},
        {"same width", {10, 100, 150, 20}, {{"is-same-width", "true"}, {"width-modif", "10"}}, "60", "220", "(none)",
         "130"},
    };
    zem::uiScale = 1.25;
    int n = 0;
    for (const Case& c : cases) {
        opener->place(c.rect);
        StateAttrs params = c.params;
        params.push_back({"popup-tag", "test-popup"});
        // Without this every second toggle would just close the popup of the case before it and
        // open none.
        params.push_back({"is-popup-toggle-always-create", "true"});
        ASSERT_EQ(toggle(params), "") << c.name;
        // Popups are numbered from 1 in the order they open, so the counter follows the order of
        // the cases.
        MethodRecorder* p = popup(("popup-" + std::to_string(++n)).c_str());
        ASSERT_NE(p, nullptr) << c.name;
        // The fallback -1 matches no expected coordinate, so a missing attribute fails the
        // comparison.
        EXPECT_DOUBLE_EQ(p->getDoubleAttr("window-x", -1), zem::CString(c.x).toDouble()) << c.name;
        EXPECT_DOUBLE_EQ(p->getDoubleAttr("window-y", -1), zem::CString(c.y).toDouble()) << c.name;
        if (std::string(c.constrainY) == "(none)")
            EXPECT_EQ(text(p, "constrain-y"), "(none)") << c.name;
        else
            EXPECT_DOUBLE_EQ(p->getDoubleAttr("constrain-y", -1), zem::CString(c.constrainY).toDouble()) << c.name;
        if (std::string(c.width) == "compact")
            EXPECT_EQ(text(p, "popup-width"), "compact") << c.name;
        else
            EXPECT_DOUBLE_EQ(p->getDoubleAttr("popup-width", -1), zem::CString(c.width).toDouble()) << c.name;
    }
}

// The placing parameters carry neutral values here, yet they must still be held back from the
// popup, as must "tag". The others arrive as attributes, together with "opener", which the view
// adds itself.
TEST_F(ViewPopups, ThePopupGetsTheEventsParametersButThePlacingOnes)
{
    ASSERT_EQ(toggle({{"popup-tag", "test-popup"}, {"tag", "x"}, {"list-id", "7"}, {"is-same-width", "false"},
                      {"is-manual-coords", "false"}, {"shift-x", "0"}, {"shift-y", "0"}, {"width-modif", "0"}}),
              "");
    MethodRecorder* p = popup("popup-1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text(p, "popup-tag"), "test-popup");
    EXPECT_EQ(text(p, "list-id"), "7");
    EXPECT_EQ(text(p, "opener"), str(opener->getFullName()));
    for (const char* gone : {"tag", "is-same-width", "is-manual-coords", "shift-x", "shift-y", "width-modif"})
        EXPECT_EQ(text(p, gone), "(none)") << gone;
}

// With "is-popup-window" false the popup is created, but the window gets no "popup-changed" and
// the popup flag stays down.
TEST_F(ViewPopups, APopupThatIsNoPopupWindowIsNotAnnounced)
{
    ASSERT_EQ(toggle({{"popup-tag", "test-plain-popup"}}), "");
    EXPECT_NE(popup("popup-1"), nullptr);
    EXPECT_TRUE(window->calls.empty());
    EXPECT_FALSE(opener->getPopupFlag());
    // It is still the view's popup: the next toggle closes it.
    ASSERT_EQ(toggle({{"popup-tag", "test-plain-popup"}}), "");
    EXPECT_EQ(popup("popup-1")->calls, std::vector<std::string>{"close-window"});
}

// The target is named by its full path. The view adds its own name as "source" to the parameters
// it was given, and asks its window for "popup-close".
TEST_F(ViewPopups, AResultReachesItsTargetWithTheSenderThenThePopupCloses)
{
    zem::CObject* made = nullptr;
    ASSERT_EQ(make(made, root, "test:method-recorder", "receiver", {}), "");
    ASSERT_EQ(takeChain(opener->setAttribute("popup-result-target", made->getFullName(), false)), "");
    zem::CEventParams p;
    p.param("index").setInt(2);
    ASSERT_EQ(takeChain(opener->callMethodWithParams("popup-result", p)), "");
    EXPECT_EQ(static_cast<MethodRecorder*>(made)->calls,
              std::vector<std::string>{"popup-result index=2 source=" + str(opener->getFullName())});
    EXPECT_EQ(window->calls, std::vector<std::string>{"popup-close"});
}

TEST_F(ViewPopups, ResultsThatComeBackAreLoggedAndDropped)
{
    // To itself, and round a cycle of two views.
    ASSERT_EQ(takeChain(opener->setAttribute("popup-result-target", opener->getFullName(), false)), "");
    zem::CEventParams p;
    // A result that would come back to its sender is no error for the caller; the log line is the
    // one trace of it.
    ASSERT_EQ(takeChain(opener->callMethodWithParams("popup-result", p)), "");
    EXPECT_EQ(log.count("Infinite loop caused by popup-result-target // " + str(opener->getFullName())), 1);

    zem::CObject* made = nullptr;
    ASSERT_EQ(make(made, root, "ui:view", "other", {{"placement", "left"}, {"width", "5"}, {"height", "5"}}), "");
    ASSERT_EQ(takeChain(opener->setAttribute("popup-result-target", made->getFullName(), false)), "");
    ASSERT_EQ(takeChain(made->setAttribute("popup-result-target", opener->getFullName(), false)), "");
    // Drops the line logged by the first half, so the count below belongs to the cycle alone.
    log.clear();
    zem::CEventParams q;
    ASSERT_EQ(takeChain(opener->callMethodWithParams("popup-result", q)), "");
    int loops = 0;
    // Counts lines by their beginning, because either view of the cycle could be the one named at
    // the end. One line means the round trip was cut once and did not go on.
    for (const std::string& line : log.lines())
        loops += line.rfind("Infinite loop caused by popup-result-target", 0) == 0;
    EXPECT_EQ(loops, 1);
}

// "popup-closed" must be accepted without an error although it leads to no further call on the
// window.
TEST_F(ViewPopups, CloseWindowClosesTheViewsWindowAndPopupClosedDoesNothing)
{
    ASSERT_EQ(takeChain(opener->callMethod("close-window")), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"close-window"});
    zem::CEventParams p;
    ASSERT_EQ(takeChain(opener->callMethodWithParams("popup-closed", p)), "");
    EXPECT_EQ(window->calls.size(), 1u);
}

// Runs the event through the view's command list: "mouse-release" selects the command, whose
// "run-event" names the method, and the window sees the same call as from a direct "close-window".
TEST_F(ViewPopups, ACloseWindowCommandCallsTheViewsOwnMethod)
{
    CView* v = viewWith(root, "closer", {{"placement", "left"}, {"width", "5"}, {"height", "5"}},
                        {command({{"on-event", "mouse-release"}, {"run-event", "close-window"}})});
    ASSERT_EQ(takeChain(v->runCommands("mouse-release", nullptr)), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"close-window"});
}

}  // namespace
