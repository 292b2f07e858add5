// The group selector's validation against an active-groups list, and the
// value range over two UI parameters.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/LinkClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UIParamTestSupport.h"

using namespace zem;
using namespace uiparamtest;

namespace {

// Runs CParamGroupSelector and CMinMax in small object trees and counts the events they raise.
// Selector links the group selector by path to an interface client and, if wanted, a list of
// groups; a test writes an index and reads back what validation left of it. Range puts one or two
// UI parameters over fake bridges below a CMinMax, so that the text and readiness of a bridge
// decide the two ends.
struct Selector {
    Tree tree;
    CValueList* list = nullptr;
    CParamGroupSelector* selector = nullptr;
    EventCounter* changes = nullptr;

    // entries: the active-groups list's entries, or none without a list.
    explicit Selector(const std::vector<const char*>* entries)
    {
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:param-group-selector"});
        CObject* client = nullptr;
        EXPECT_EQ(zemtest::takeChain(tree.root->addChild(client, "audio:interface-client", "interface-client", false)),
                  "");
        if (entries) {
            // The list exists and is filled before the selector is created, so the path in
            // active-groups-list resolves and the first check sees the entries.
            list = static_cast<CValueList*>(add(tree.root, "ui:value-list-manual", "groups", {}));
            set(*entries);
        }
        selector = static_cast<CParamGroupSelector*>(
            add(tree.root, "ui:param-group-selector", "groupsel",
                {{"interface-client", "ui.interface-client"}, {"active-groups-list", entries ? "ui.groups" : ""}}));
        // Added after the selector, whose full name it needs, so events raised while the selector
        // is set up are not counted.
        changes = static_cast<EventCounter*>(zemtest::addInitialised(tree.root, "test:event-counter", "changes"));
        changes->listenObject(selector->getFullName(), "group-change", "on-event");
    }
    void set(const std::vector<const char*>& entries)
    {
        CStringArray items;
        for (const char* e : entries)
            items.appendText(e);
        EXPECT_EQ(zemtest::takeChain(list->setValues(items)), "");
    }
    // Returns the index after validation, which may differ from the one written. A rejected index
    // is replaced without an error, hence the empty chain expected here.
    int select(const char* index)
    {
        EXPECT_EQ(zemtest::takeChain(selector->setAttribute("group-index", index, true)), "");
        return selector->groupIndex;
    }
};

}  // namespace

TEST(ParamGroupSelector, IndexMustNameAnActiveGroup)
{
    // The last two entries carry no usable group number; they must neither match an index nor
    // cause an error.
    const std::vector<const char*> leftRight{"Left;1", "Right;2", "no separator", "Bad;x"};
    const std::vector<const char*> none{};
    struct Case {
        const std::vector<const char*>* entries;
        const char* index;
        int selected;
    };
    // Entry numbers count from 1 and indexes from 0: index 1 matches Right;2, while index 2 would
    // need a 3 and falls back to 0. Negative indexes pass unchecked. An empty list differs from no
    // list: index 1 becomes 0 with the first, but 3 stands with the second.
    const Case cases[] = {
        {nullptr, "3", 3},     {nullptr, "-2", -2},  {&leftRight, "1", 1}, {&leftRight, "2", 0},
        {&leftRight, "0", 0},  {&leftRight, "-1", -1}, {&none, "1", 0},    {&none, "-3", -3},
    };
    for (const Case& c : cases) {
        Selector s(c.entries);
        EXPECT_EQ(s.select(c.index), c.selected) << c.index;
    }
}

// The event comes once per real change; a list change that removes the
// current group moves the selector to group 0.
TEST(ParamGroupSelector, EventOnChangeAndRevalidationOnListChange)
{
    const std::vector<const char*> three{"a;1", "b;2", "c;3"};
    Selector s(&three);
    s.select("2");
    s.select("2");
    EXPECT_EQ(s.changes->count, 1);
    // Index 2 was backed by c;3. Its removal alone moves the selector, with no write to the
    // attribute, and raises the second event.
    s.set({"a;1", "b;2"});
    EXPECT_EQ(s.selector->groupIndex, 0);
    EXPECT_EQ(s.changes->count, 2);
}

namespace {

struct Range {
    Tree tree;
    FakeBridge* lo = nullptr;
    FakeBridge* hi = nullptr;
    CMinMax* range = nullptr;
    EventCounter* updates = nullptr;

    explicit Range(bool withMax)
    {
        zemtest::registerTestClass("test:min-max", objectFactory<CMinMax>, CMinMax::initClassInfo);
        lo = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", "lo", {}));
        hi = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", "hi", {}));
        lo->text = "2.5k";
        hi->text = "12";
        // The closing false goes with the separate initChilds call at the end: the parameters are
        // added in between, so that call finds them in place.
        range = static_cast<CMinMax*>(add(tree.root, "test:min-max", "range", {{"min", "1"}, {"max", "5"}}, false));
        updates = static_cast<EventCounter*>(zemtest::addInitialised(tree.root, "test:event-counter", "updates"));
        updates->listenObject(range->getFullName(), "min-max-update", "on-event");
        add(range, "ui:ui-param", "ui-param-min", {{"bridge", "ui.lo"}, {"element", "0"}});
        if (withMax)
            add(range, "ui:ui-param", "ui-param-max", {{"bridge", "ui.hi"}, {"element", "0"}});
        EXPECT_EQ(zemtest::takeChain(range->initChilds()), "");
    }
};

}  // namespace

TEST(MinMax, RangeFromTheNumbersTheParametersShow)
{
    Range both(true);
    // The text 2.5k gives 2.5 * 1000. The ends are taken as shown and not sorted, so the minimum
    // may exceed the maximum, and the attributes 1 and 5 give way.
    EXPECT_EQ(both.range->minValue, 2500.0);
    EXPECT_EQ(both.range->maxValue, 12.0);
    // One parameter inactive: the range falls to 0..0, announced.
    const int before = both.updates->count;
    // Setting the flag tells nobody; the change call after it makes the parameter look at its
    // bridge again.
    both.hi->ready = false;
    both.hi->change(0, 0, 0);
    EXPECT_EQ(both.range->minValue, 0.0);
    EXPECT_EQ(both.range->maxValue, 0.0);
    EXPECT_EQ(both.updates->count, before + 1);

    // Only the minimum present: the attributes stand.
    Range one(false);
    // The low bridge still shows 2.5k, but a single parameter does not replace even its own end.
    EXPECT_EQ(one.range->minValue, 1.0);
    EXPECT_EQ(one.range->maxValue, 5.0);
}

// An attribute within the double's epsilon of the stored end is no change.
TEST(MinMax, AttributeChangesBeyondEpsilonOnly)
{
    // With one parameter the attributes decide the range, which this test needs.
    Range one(false);
    // Set-up may already have raised updates, so only the difference is checked.
    const int before = one.updates->count;
    // Doubles just above 1 lie about 2.2e-16 apart, so this text already parses to exactly 1.
    ASSERT_EQ(zemtest::takeChain(one.range->setAttribute("min", "1.0000000000000001", true)), "");
    EXPECT_EQ(one.updates->count, before);
    ASSERT_EQ(zemtest::takeChain(one.range->setAttribute("min", "1.5", true)), "");
    EXPECT_EQ(one.updates->count, before + 1);
    EXPECT_EQ(one.range->minValue, 1.5);
}
