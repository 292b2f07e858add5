// The audio value list's modes over fake bridges: group names, the current
// group, input names, an enumerated parameter's labels and a parameter's
// element texts; and the rule that a list that is not ready is empty.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/LinkClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueListAudio.h"
#include "UIParamTestSupport.h"

#include <cmath>

using namespace zem;
using namespace uiparamtest;

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// An enumerated parameter from lo to hi: labels from lo on, "Reserve"
// where none is given.
class EnumBridge : public FakeBridge {
public:
    // The value is rounded relative to lo to get a label index. With lo -1 and labels m, z, p, the
    // value 0 gives index 1 and so "z"; with lo -0.4, the value 1 gives lround(1.4) = 1, the
    // second label.
    CString& formatValue(CString& out, double value, int, int) override
    {
        const long i = std::lround(value - lo);
        out = i >= 0 && i < long(labels.size()) ? labels[size_t(i)].c_str() : "Reserve";
        return out;
    }
    double getMinValue(int) override { return lo; }
    double getMaxValue(int) override { return hi; }
    // Both bounds are 0 until enumBridge() sets them, which it does after the object's init.
    double lo = 0.0;
    double hi = 0.0;
    std::vector<std::string> labels;
};

// Inputs L, "", Kick, Lead, Key (the last two extra), groups Drums, "",
// Keys, a selector on group `group`, and one list made by make().
struct AudioList {
    // Declared first, so the root exists and the definition is loaded before the constructor body
    // adds anything to it.
    Tree tree{"ParamTree.xml"};
    CAudioInterfaceClient* client = nullptr;
    CParamGroupSelector* selector = nullptr;
    FakeBridge* groupNames = nullptr;
    CValueListAudio* list = nullptr;
    std::string error;

    explicit AudioList(int group = 0)
    {
        // These classes come on top of those Tree registers, and must be known before the objects
        // below are made by tag.
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:value-list", "ui:param-group-selector"});
        zemtest::registerTestClass("test:enum-bridge", objectFactory<EnumBridge>, CObject::initClassInfo);
        CObject* made = nullptr;
        // No init is called on the client: its counts are written straight into its fields below,
        // in place of an engine reporting them.
        EXPECT_EQ(zemtest::takeChain(tree.root->addChild(made, "audio:interface-client", "interface-client", false)),
                  "");
        client = static_cast<CAudioInterfaceClient*>(made);
        // Five inputs with two of them side chain makes index 3 the first extra one, so Lead and
        // Key are bracketed and Kick is not.
        client->inputChannelCount = 5;
        client->sideChainChannelCount = 2;
        client->groupCount = 3;
        bridge("in-channel-names-bridge", {"L", "", "Kick", "Lead", "Key"});
        groupNames = bridge("group-names-bridge", {"Drums", "", "Keys"});
        // Made after the client, which its attribute refers to by name.
        selector = static_cast<CParamGroupSelector*>(
            add(tree.root, "ui:param-group-selector", "groupsel", {{"interface-client", "ui.interface-client"}}));
        // The group is chosen before make() runs, so a new list starts from it without a change
        // event.
        EXPECT_EQ(zemtest::takeChain(selector->selectGroup(group)), "");
    }
    FakeBridge* bridge(const char* name, std::vector<std::string> texts)
    {
        auto* b = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", name, {}));
        // The size is taken before the texts are moved away; the other way round it would count a
        // moved-from vector.
        b->elements = int(texts.size());
        b->texts = std::move(texts);
        return b;
    }
    EnumBridge* enumBridge(double lo, double hi, std::vector<std::string> labels)
    {
        auto* b = static_cast<EnumBridge*>(add(tree.root, "test:enum-bridge", "enum", {}));
        b->lo = lo;
        b->hi = hi;
        b->labels = std::move(labels);
        return b;
    }
    void make(const Attrs& attrs)
    {
        // The defaults come first so that a test's own attributes, set later, replace them: the
        // enumerated cases pass "is-hide-reserve" again and get their own value.
        Attrs all = {{"group-selector", "ui.groupsel"}, {"is-hide-reserve", "true"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* made = nullptr;
        // The error text is kept instead of checked here, so each test compares it itself. Until
        // this has run, list is null and shown() must not be called.
        error = zemtest::makeObject(made, tree.root, "ui:value-list", "list", all);
        list = static_cast<CValueListAudio*>(made);
    }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        // Asks for the full entries, before any cut at the separator, which is why "1|1" appears
        // whole in the enumerated cases.
        const CStringArray& values = list->getValues(true);
        for (int i = 0; i < values.getCount(); ++i)
            out.push_back(zemtest::str(values.get(i)));
        return out;
    }
};

}  // namespace

TEST(ValueListAudioModes, NamesFromTheEngine)
{
    struct Case {
        const char* mode;
        int group;
        std::vector<std::string> entries;
    };
    // An empty name is listed as "?", so the entries keep the same positions as the groups or
    // inputs they stand for.
    const Case cases[] = {
        {"audio-groups", 0, {"Drums", "?", "Keys"}},
        {"audio-curgroup", 0, {"Drums"}},
        {"audio-curgroup", 1, {"?"}},
        {"audio-curgroup", 2, {"Keys"}},
        // The two extra inputs are bracketed.
        {"audio-ins", 0, {"L", "?", "Kick", "(Lead)", "(Key)"}},
    };
    for (const Case& c : cases) {
        AudioList t(c.group);
        t.make({{"mode", c.mode}});
        EXPECT_EQ(t.error, "") << c.mode;
        EXPECT_EQ(t.shown(), c.entries) << c.mode << " " << c.group;
    }
}

TEST(ValueListAudioModes, NamesFollowTheCountsAndTheGroup)
{
    AudioList groups;
    groups.make({{"mode", "audio-groups"}});
    // Going from three groups to two drops Keys at once; the test asks for no refresh.
    groups.client->onGroupCount(2);
    EXPECT_EQ(groups.shown(), (std::vector<std::string>{"Drums", "?"}));

    AudioList ins;
    ins.make({{"mode", "audio-ins"}});
    // A first count of 3 leaves the first three names. None of them is bracketed now, although the
    // client started with two extra inputs.
    ins.client->onChannelCounts(3, 2, 0);
    EXPECT_EQ(ins.shown(), (std::vector<std::string>{"L", "?", "Kick"}));

    AudioList current(2);
    current.make({{"mode", "audio-curgroup"}});
    CEventParams change;
    change.param("index").setInt(0);
    // The event is handed to the list directly while the selector stays on group 2, so the 0 can
    // only come from the event's "index".
    ASSERT_EQ(zemtest::takeChain(current.list->callMethodWithParams("group-change", change)), "");
    EXPECT_EQ(current.list->currentGroup, 0);
    EXPECT_EQ(current.shown(), std::vector<std::string>{"Drums"});
}

TEST(ValueListAudioModes, EnumeratedValues)
{
    struct Case {
        const char* what;
        double lo, hi;
        std::vector<std::string> labels;
        const char* hideReserve;
        const char* addEmpty;
        const char* separator;
        std::vector<std::string> entries;
    };
    // The range 0 to 5 has six values, and hiding reserves stops at the first one, value 3,
    // leaving a, b, c. If the very first value is a reserve, the list shows plain numbers instead
    // of nothing. The bounds -0.4 and 1.6 round to 0 and 2, three entries; 2 and 2.4 both round to
    // 2, and a single value gives an empty list. The "---" entry takes the place of 0 and does not
    // shift the others.
    const Case cases[] = {
        {"labels end at the first reserve", 0, 5, {"a", "b", "c"}, "true", "false", "", {"a", "b", "c"}},
        {"reserves shown", 0, 5, {"a", "b", "c"}, "false", "false", "",
         {"a", "b", "c", "Reserve", "Reserve", "Reserve"}},
        {"from a negative value", -1, 1, {"m", "z", "p"}, "true", "false", "", {"m", "z", "p"}},
        {"the bounds are rounded", -0.4, 1.6, {"x", "y", "w"}, "true", "false", "", {"x", "y", "w"}},
        {"an unlabelled start lists numbers", 0, 3, {}, "true", "false", "", {"0", "1", "2", "3"}},
        {"the empty entry stands for 0", 0, 3, {}, "true", "true", "", {"---", "1", "2", "3"}},
        {"numbers twice round the separator", 0, 3, {}, "true", "true", "|", {"---", "1|1", "2|2", "3|3"}},
        {"one value is no list", 2, 2.4, {"x"}, "true", "false", "", {}},
    };
    for (const Case& c : cases) {
        AudioList t;
        // The parameter must exist under its name before the list is made with "ui.enum".
        t.enumBridge(c.lo, c.hi, c.labels);
        t.make({{"mode", "audio-enum-value"},
                {"bridge", "ui.enum"},
                {"is-hide-reserve", c.hideReserve},
                {"add-empty-value", c.addEmpty},
                {"separator-char", c.separator}});
        EXPECT_EQ(t.error, "") << c.what;
        EXPECT_EQ(t.shown(), c.entries) << c.what;
    }
}

TEST(ValueListAudioModes, ParameterElementTexts)
{
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> entries;
    };
    // Unlike group and input names, an empty text is not turned into "?". The second case sets the
    // element count to 0, so the bridge's fallback "v0" is never listed.
    const Case cases[] = {
        {{"x", "", "z"}, {"x", "", "z"}},  // empty texts stay empty
        {{}, {}},
    };
    for (const Case& c : cases) {
        AudioList t;
        t.bridge("values", c.texts);
        t.make({{"mode", "audio-param-values"}, {"bridge", "ui.values"}});
        EXPECT_EQ(t.error, "");
        EXPECT_EQ(t.shown(), c.entries) << c.texts.size();
    }
    // Without a parameter there is nothing to list.
    AudioList none;
    none.make({{"mode", "audio-param-values"}, {"bridge", ""}});
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.shown().empty());
}

// A list is empty, without its "---" entry, from the report that finds a
// required role missing or a parameter inactive until every parameter is
// active again.
TEST(ValueListAudioModes, AListThatIsNotReadyIsEmpty)
{
    AudioList t;
    t.make({{"mode", "audio-groups"}, {"add-empty-value", "true"}});
    // Stops here on failure, since the steps below use the list.
    ASSERT_EQ(t.error, "");
    const std::vector<std::string> full{"---", "Drums", "?", "Keys"};
    EXPECT_EQ(t.shown(), full);
    // The field alone changes nothing in the list; the change event that follows makes it look at
    // the parameter again.
    t.groupNames->ready = false;
    t.groupNames->change(0, 0, 1);
    EXPECT_FALSE(t.list->ready);
    EXPECT_TRUE(t.shown().empty());
    t.groupNames->ready = true;
    t.groupNames->change(0, 0, 1);
    EXPECT_TRUE(t.list->ready);
    // The whole list is back after the second event, "---" included, with no refresh requested.
    EXPECT_EQ(t.shown(), full);

    // A required role with no parameter filed: the report only marks the
    // list; the next refresh empties it.
    AudioList unfiled;
    unfiled.make({{"mode", "audio-enum-value"}, {"bridge", ""}, {"add-empty-value", "true"}});
    ASSERT_EQ(unfiled.error, "");
    EXPECT_EQ(unfiled.shown(), std::vector<std::string>{"---"});
    // The report is made by hand and names no parameter. It says "active", yet the list ends up
    // not ready, because its required role is still unfilled.
    ASSERT_EQ(zemtest::takeChain(unfiled.list->setUIParamActive(nullptr, true)), "");
    EXPECT_FALSE(unfiled.list->ready);
    EXPECT_EQ(unfiled.shown(), std::vector<std::string>{"---"});
    // The refresh, called by its method name, is what finally removes the "---" entry.
    ASSERT_EQ(zemtest::takeChain(unfiled.list->callMethod("update-values")), "");
    EXPECT_TRUE(unfiled.shown().empty());
}
