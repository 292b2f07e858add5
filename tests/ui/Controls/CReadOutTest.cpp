// The read-out: its UI parameter child made from its attributes, the text
// it shows (value text or "default-value"), the disabled rule, the commit of
// typed text, the plain field without a binding, and the drag and wheel of
// its optional controller. Negative elements are never asked of the
// parameter nor written.

#include "KnobTestSupport.h"

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Resources/CFontObject.h"

#include "TextTestSupport.h"

#include <cmath>

using knobtest::KnobTree;
using zem::CReadOut;

namespace {

// The change in value for each pixel dragged, about 0.0022, so a drag of 50 pixels adds about
// 0.109.
const double kDragFactor = 0.05 * std::pow(0.02, 0.8);

// Counts "text-changed" of the views it listens to.
class ChangeCounter : public zem::CObject {
public:
    static void registerScheme(zem::CClassInfo* info)
    {
        // Registers the base class first and then the method that the read-outs' "text-changed" is
        // forwarded to.
        zem::CObject::initClassInfo(info);
        info->addMethodHandlerNoParams("text-changed",
                                       zem::methodHandlerNoParams<ChangeCounter, &ChangeCounter::onChanged>);
    }
    zem::CErrorList* onChanged()
    {
        ++count;
        return nullptr;
    }
    int count = 0;
};

class ReadOutTest : public KnobTree {
protected:
    // The font and the counter are made before any read-out, since readout() names "font.base" in
    // its attributes and connects the counter to each view it makes.
    void SetUp() override
    {
        KnobTree::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:readout"});
        zemtest::registerTestClass("knobtest:change-counter", zem::objectFactory<ChangeCounter>,
                                   ChangeCounter::registerScheme);
        zem::CObject* font = zemtest::addInitialised(shared.root, "core:object", "font");
        zemtest::addFakeFont(font, "base", 8.0);
        settings->showVirtualKeyboard = false;
        counter = dynamic_cast<ChangeCounter*>(zemtest::addInitialised(holder, "knobtest:change-counter", "counter"));
        root = openRoot();
    }
    CReadOut* readout(const char* name, const knobtest::Attrs& extra)
    {
        knobtest::Attrs all = {{"placement", "top"},   {"width", "full"},         {"height", "20"},
                               {"font-name", "font.base"}, {"text-alignment", "left"}, {"default-value", "?"},
                               {"group-selector", ""}, {"shared-attribute", ""}};
        // The extra attributes are appended and don't replace earlier ones of the same name. The
        // tests pass only names that aren't in the list above; one that is would appear twice.
        all.insert(all.end(), extra.begin(), extra.end());
        auto* r = dynamic_cast<CReadOut*>(make(root, "ui:readout", name, all));
        // All read-outs of a test report to the same counter, so its count is their sum.
        if (r)
            counter->listenObject(r->getFullName(), "text-changed", "text-changed");
        return r;
    }
    static std::string title(CReadOut* r) { return zemtest::str(r->getStringAttr("title")); }
    // The user's text in the view, then the commit.
    static std::string commit(CReadOut* r, const char* typed)
    {
        // The text is put in the title first, because onTextChanged takes what it finds there as
        // the typed text.
        EXPECT_EQ(zemtest::takeMessage(r->setAttribute("title", typed, true)), "");
        return zemtest::takeChain(r->onTextChanged());
    }
    bool askedForNegative() const
    {
        // The bridge records a read as "text? " and a write as "text ", each followed by the
        // element, so a minus sign right after the prefix marks a negative element. rfind with
        // position 0 tests only the start of the string.
        for (const std::string& c : bridge->calls)
            if (c.rfind("text? -", 0) == 0 || c.rfind("text -", 0) == 0)
                return true;
        return false;
    }

    ChangeCounter* counter = nullptr;
    zem::CView* root = nullptr;
};

// A value is shown with four decimals, so 0.3 becomes "0.3000". A negative element shows the
// "default-value" and disables the view without asking the parameter for a text.
TEST_F(ReadOutTest, ShowsTheValueTextOrTheDefault)
{
    bridge->set(0, 0.3);
    bridge->set(2, 0.7);
    struct Case {
        const char* element;
        const char* shown;
        bool disabled;
    } cases[] = {{"0", "0.3000", false}, {"2", "0.7000", false}, {"-1", "?", true}, {"-3", "?", true}};
    int n = 0;
    for (const Case& t : cases) {
        // Cleared before the read-out is made, so questions asked during its creation are covered
        // too.
        bridge->calls.clear();
        CReadOut* r = readout(("r" + std::to_string(n++)).c_str(), {{"bridge", "holder.params.bridge"}, {"element", t.element}});
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->getUIParam(), nullptr);
        EXPECT_EQ(title(r), t.shown) << t.element;
        EXPECT_EQ(r->getIsDisabled(), t.disabled) << t.element;
        EXPECT_FALSE(askedForNegative()) << t.element;
    }
    // An inactive parameter shows the default and disables the view too.
    CReadOut* r = readout("inactive", {{"bridge", "holder.params.bridge"}, {"element", "0"}});
    // Changing the flag alone tells nobody. updateActive makes the parameter notice it, which
    // disables the view, and the shown text is checked after the update call that follows.
    bridge->ready = false;
    r->getUIParam()->updateActive();
    EXPECT_TRUE(r->getIsDisabled());
    EXPECT_EQ(zemtest::takeChain(r->updateUIParam(r->getUIParam(), 0, 0)), "");
    EXPECT_EQ(title(r), "?");
    bridge->ready = true;

    // The shown value follows the parameter and the element.
    CReadOut* follow = readout("follow", {{"bridge", "holder.params.bridge"}, {"element", "0"}});
    // Setting the value in the bridge isn't a report; change(0) is what makes the read-out show
    // it. Element 2 still holds the 0.7 set at the top of the test.
    bridge->set(0, 0.5);
    bridge->change(0);
    EXPECT_EQ(title(follow), "0.5000");
    EXPECT_EQ(zemtest::takeMessage(follow->setAttribute("element", "2", true)), "");
    EXPECT_EQ(title(follow), "0.7000");
}

// The typed text is trimmed, so " 5 " is written as "5", and the write is enclosed in one begin
// and end. Text equal to what is shown writes nothing, yet each of the three commits sends
// "text-changed" once.
TEST_F(ReadOutTest, CommitWritesTypedTextAsOneChange)
{
    bridge->set(0, 0.3);
    CReadOut* r = readout("r", {{"bridge", "holder.params.bridge"}, {"element", "0"}});
    struct Case {
        const char* typed;
        std::vector<std::string> writes;
    } cases[] = {
        {" 5 ", {"begin 0 -1", "text 0 5", "end"}},
        {"0.3000", {}},                    // the shown text: nothing written
        {"  ", {"begin 0 -1", "text 0 ?", "end"}},  // empty: the default is typed
    };
    int changes = 0;
    for (const Case& t : cases) {
        bridge->calls.clear();
        EXPECT_EQ(commit(r, t.typed), "") << t.typed;
        std::vector<std::string> writes;
        // Reads are left out of the comparison; only the calls that make up a change have to
        // match, in their order.
        for (const std::string& c : bridge->calls)
            if (c.rfind("text?", 0) != 0)
                writes.push_back(c);
        EXPECT_EQ(writes, t.writes) << t.typed;
        EXPECT_EQ(title(r), "0.3000");  // the current text until the parameter reports
        EXPECT_EQ(counter->count, ++changes);
    }
}

// Goes through every way of changing the value, which are typing, the wheel and a drag, on a
// read-out with a controller and element -2. Having the controller matters, because without it the
// wheel and the drag would change nothing anyway.
TEST_F(ReadOutTest, NegativeElementsAreNeverWritten)
{
    bridge->set(0, 0.3);
    CReadOut* r = readout("r", {{"bridge", "holder.params.bridge"}, {"element", "-2"}, {"needs-ui-param-controller", "true"}});
    ASSERT_NE(r->getController(), nullptr);
    bridge->calls.clear();
    EXPECT_EQ(commit(r, "7"), "");
    zem::CEventParams p;
    p.param("x").setDouble(5);
    p.param("y").setDouble(5);
    p.param("delta").setDouble(1.0);
    EXPECT_EQ(zemtest::takeChain(r->onMouseWheel(&p)), "");
    EXPECT_EQ(zemtest::takeChain(r->onMousePress(&p)), "");
    moveBy(-20);
    EXPECT_EQ(zemtest::takeChain(r->onMouseMove(&p)), "");
    EXPECT_EQ(zemtest::takeChain(r->onMouseRelease(&p)), "");
    EXPECT_FALSE(askedForNegative());
    // Stricter than the check above: anything that isn't a text read, so also a begin or an end,
    // fails.
    for (const std::string& c : bridge->calls)
        EXPECT_EQ(c.rfind("text? ", 0), 0u) << c;  // reads only
    // The commit is still announced, although nothing was written.
    EXPECT_EQ(counter->count, 1);
}

// An empty "bridge" makes no parameter child and leaves the element at -1. The committed text is
// trimmed only at its ends and then stays, as there is no parameter whose text could replace it.
TEST_F(ReadOutTest, WithoutABindingItIsAPlainField)
{
    CReadOut* r = readout("plain", {{"bridge", ""}});
    EXPECT_EQ(r->getUIParam(), nullptr);
    EXPECT_EQ(r->findChild("ui-param"), nullptr);
    EXPECT_EQ(r->getElement(), -1);
    EXPECT_EQ(commit(r, "  some name  "), "");
    EXPECT_EQ(title(r), "some name");
    EXPECT_EQ(counter->count, 1);
}

TEST_F(ReadOutTest, ControllerDragsAndStepsTheElement)
{
    bridge->set(0, 0.3);
    CReadOut* without = readout("without", {{"bridge", "holder.params.bridge"}, {"element", "0"}});
    EXPECT_EQ(without->getController(), nullptr);
    CReadOut* r = readout("r", {{"bridge", "holder.params.bridge"}, {"element", "0"}, {"needs-ui-param-controller", "true"}});
    ASSERT_NE(r->getController(), nullptr);
    zem::CEventParams p;
    p.param("x").setDouble(5);
    p.param("y").setDouble(5);
    // Both read-outs get the same gesture, five moves of -10. Negative moves raise the value, so
    // the one with a controller ends at about 0.3 + 0.109 = 0.409, while the other leaves it at
    // 0.3.
    for (CReadOut* v : {without, r}) {
        bridge->set(0, 0.3);
        EXPECT_EQ(zemtest::takeChain(v->onMousePress(&p)), "");
        for (int i = 0; i < 5; ++i) {
            moveBy(-10);
            EXPECT_EQ(zemtest::takeChain(v->onMouseMove(&p)), "");
        }
        EXPECT_EQ(zemtest::takeChain(v->onMouseRelease(&p)), "");
        EXPECT_NEAR(bridge->get(0), v == r ? 0.3 + 50 * kDragFactor : 0.3, 1e-9);
    }
    // The drag above left the value at about 0.409, so it is put back before the wheel is tried.
    // One wheel step adds 0.2 * 0.158, or about 0.032.
    bridge->set(0, 0.3);
    zem::CEventParams w;
    w.param("delta").setDouble(1.0);
    EXPECT_EQ(zemtest::takeChain(r->onMouseWheel(&w)), "");
    EXPECT_NEAR(bridge->get(0), 0.3 + 0.2 * std::pow(0.025, 0.5), 1e-12);
}

// A press that ends with a release elsewhere (the read-out's own edit box
// and keypad took it) ends the drag as its release does: later moves with
// no button held leave the value alone.
TEST_F(ReadOutTest, APressEndedElsewhereDragsNoMore)
{
    CReadOut* r = readout("r", {{"bridge", "holder.params.bridge"}, {"element", "0"}, {"needs-ui-param-controller", "true"}});
    ASSERT_NE(r->getController(), nullptr);
    zem::CEventParams p;
    p.param("x").setDouble(5);
    p.param("y").setDouble(5);
    struct Case {
        const char* end;
        bool cancel;
    } const cases[] = {{"release", false}, {"cancel", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        bridge->set(0, 0.3);
        EXPECT_EQ(zemtest::takeChain(r->onMousePress(&p)), "");
        // A cancel has to end the drag just as a release does. The five moves after it would
        // otherwise add about 0.109, as in the test above.
        EXPECT_EQ(zemtest::takeChain(c.cancel ? r->onMouseCancel() : r->onMouseRelease(&p)), "");
        for (int i = 0; i < 5; ++i) {
            moveBy(-10);
            EXPECT_EQ(zemtest::takeChain(r->onMouseMove(&p)), "");
        }
        EXPECT_NEAR(bridge->get(0), 0.3, 1e-9);
    }
}

}  // namespace
