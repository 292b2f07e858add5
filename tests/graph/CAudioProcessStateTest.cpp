/*
 * Checks the text form of step ranges, the two kinds of state definition, and the states that run
 * from them. Attributes go through the fixture's tree into a definition, a state is built on that
 * definition and a group number, and parameter changes are then fed to it by hand. A slot is given
 * its layout before the first change reaches it. The tests then read whether the bypass state is
 * engaged, or which number the link state has moved to.
 */
#include "Audio/Graph/CAudioProcessState.h"
#include "Audio/Graph/CAudioProcessStateDef.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Core/CString.h"

#include "DefinitionTree.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

// One range text and the fields it should parse to. Bounds are counted in steps, not in plain
// units: with the step 0.5, a lower bound of 0.5 is 1 and an upper bound of 1.5 is 3.
struct RangeCase {
    const char* text;
    bool ok;
    int32_t lower = 0;
    bool lowerOpen = false;
    bool lowerInclusive = false;
    int32_t upper = 0;
    bool upperOpen = false;
    bool upperInclusive = false;
    double step = 0.0;
};

// Without a third part the step is 0.01, so "[0;1]" gives 0 to 100. Halves round away from zero:
// -0.005 is -0.5 steps and becomes -1, while -0.004 becomes 0. A comma works as a decimal point,
// and a "*" bound is open but still keeps the kind of its bracket.
const RangeCase kRanges[] = {
    {"[0;1]", true, 0, false, true, 100, false, true, 0.01},
    {"(0,5;1,5;0,5)", true, 1, false, false, 3, false, false, 0.5},
    {"[*;2]", true, 0, true, true, 200, false, true, 0.01},
    {"[2;*]", true, 200, false, true, 0, true, true, 0.01},
    {"[1;1]", true, 100, false, true, 100, false, true, 0.01},
    {"[*;*)", true, 0, true, true, 0, true, false, 0.01},
    {"[-0.004;1]", true, 0, false, true, 100, false, true, 0.01},
    {"[-0.005;1]", true, -1, false, true, 100, false, true, 0.01},
    {"(0.005;1]", true, 1, false, false, 100, false, true, 0.01},
    {"[ 1 ;\t2\r\n; 0.5 ]", true, 2, false, true, 4, false, true, 0.5},
    {"[;0;;1;]", true, 0, false, true, 100, false, true, 0.01},  // empty parts are skipped
    {"[-.5;.5;.25]", true, -2, false, true, 2, false, true, 0.25},
    {"[2;1]", false},
    {"[1;2;3;4]", false},
    {"[1;x]", false},
    {"[1;2x]", false},
    {"[1.5.;2]", false},
    {"{1;2]", false},
    {"[1;2>", false},
    {"[1;2", false},
    {"[;1]", false},  // one part
    {"[0;1;0]", false},   // a zero step
    {"[0;1;-1]", false},  // a negative step
    {"[0;1;x]", false},
    {"[0;99999999999]", false},  // beyond 32 bits in steps
    {"", false},
};

}  // namespace

TEST(StateRange, ParsesTheGrammar)
{
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(c.text);
        CAudioProcessStateRange r;
        ASSERT_EQ(r.parse(CString(c.text)), c.ok);
        EXPECT_EQ(r.valid, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(r.lowerOpen, c.lowerOpen);
        EXPECT_EQ(r.upperOpen, c.upperOpen);
        // An open end has no bound to compare, so the 0 in the table is just a filler there.
        if (!c.lowerOpen) {
            EXPECT_EQ(r.lower, c.lower);
        }
        if (!c.upperOpen) {
            EXPECT_EQ(r.upper, c.upper);
        }
        EXPECT_EQ(r.lowerInclusive, c.lowerInclusive);
        EXPECT_EQ(r.upperInclusive, c.upperInclusive);
        EXPECT_DOUBLE_EQ(r.step, c.step);
    }
}

TEST(StateRange, ComparesByNearestStep)
{
    // The value is rounded to whole steps before the bounds are applied. With the step 1, 1.5
    // becomes 2 and is inside "[2;5;1]", but 1.49 becomes 1 and is not; "(2;5;1)" shuts out 2.49,
    // which becomes 2, and takes 2.5, which becomes 3. NaN is inside when both ends are open, and
    // outside "[0;1]".
    const struct {
        const char* range;
        double value;
        bool inside;
    } cases[] = {
        {"[2;5;1]", 1.5, true},   {"[2;5;1]", 1.49, false}, {"[2;5;1]", 5.49, true},
        {"[2;5;1]", 5.5, false},  {"(2;5;1)", 2.49, false}, {"(2;5;1)", 2.5, true},
        {"(2;5;1)", 4.49, true},  {"(2;5;1)", 4.5, false},  {"(*;5;1]", -1e9, true},
        {"(*;5;1]", 5.6, false},  {"[2;*]", 1e9, true},     {"[2;*]", 1.99, false},
        {"[*;*]", NAN, true},     {"[0;1]", NAN, false},    {"[-1;-0.5;0.5]", -0.75, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " " << c.value);
        CAudioProcessStateRange r;
        ASSERT_TRUE(r.parse(CString(c.range)));
        EXPECT_EQ(r.contains(c.value), c.inside);
    }
}

namespace {

// The tree is a member, so the shared root exists before the constructor body registers the two
// test tags that define() creates by.
class StateDefs : public ::testing::Test {
protected:
    StateDefs()
    {
        registerTestClass("test:bypass-state", objectFactory<CAudioProcessBypassStateDef>, CObject::initClassInfo);
        registerTestClass("test:link-state", objectFactory<CAudioProcessLinkStateDef>, CObject::initClassInfo);
    }
    // The definition made from the attributes, and the error text of its
    // init ("" on success).
    template <class T>
    T* define(const char* tag, const Attrs& attrs, std::string& error)
    {
        const std::string name = "state" + std::to_string(++count);
        T* def = tree.add<T>(tree.root, tag, name.c_str(), attrs);
        error = tree.error;
        // The tree appends to its error text, so it is emptied here to keep one definition's
        // errors out of the next one's.
        tree.error.clear();
        return def;
    }
    CAudioProcessBypassStateDef* bypass(const Attrs& attrs)
    {
        std::string error;
        auto* def = define<CAudioProcessBypassStateDef>("test:bypass-state", attrs, error);
        EXPECT_EQ(error, "");
        return def;
    }

    DefinitionTree tree;
    int count = 0;
};

// The change points into the caller's vector, which must outlive it and must not be resized
// meanwhile.
CAudioParamChange change(int32_t group, const std::vector<double>& values)
{
    CAudioParamChange c;
    c.group = group;
    c.count = int32_t(values.size());
    CAudioParamLayout layout;
    layout.esize = 1;
    c.setLayout(layout);
    c.values = values.data();
    return c;
}

void prepareSlot(CAudioProcessStateSlot& slot, const void* key)
{
    CAudioParamLayout layout;
    layout.esize = 1;
    slot.storage.reset(layout);
    slot.key = key;
}

}  // namespace

TEST_F(StateDefs, BypassDefinitionErrorsInOrder)
{
    // Several cases hold more than one mistake, and the expected text shows which check comes
    // first: the identifier, then the parameter name, then "range", then "and-range". The fourth
    // case has a bad id, no parameter and a bad range, and reports the id.
    const struct {
        Attrs attrs;
        const char* key;
    } cases[] = {
        {{{"param", "p"}}, "Invalid identifier '"},
        {{{"id", "-2"}, {"param", "p"}}, "Invalid identifier '"},
        {{{"id", "1"}}, "Invalid parameter name"},
        {{{"id", "x"}, {"range", "[2;1]"}}, "Invalid identifier '"},
        {{{"id", "1"}, {"param", "p"}, {"range", "[2;1]"}, {"and-range", "bad"}}, "Invalid 'range' attribute"},
        {{{"id", "1"}, {"param", "p"}, {"range", "[0;1;0]"}}, "Invalid 'range' attribute"},
        {{{"id", "1"}, {"param", "p"}, {"and-range", "(1;2"}}, "Invalid 'and-range' attribute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string error;
        define<CAudioProcessBypassStateDef>("test:bypass-state", c.attrs, error);
        EXPECT_EQ(error.find(c.key), 0u) << error;
    }
    std::string error;
    define<CAudioProcessLinkStateDef>("test:link-state", {{"state-ids", "1,2"}}, error);
    EXPECT_EQ(error.find("Invalid parameter name specified."), 0u) << error;
    auto* link = define<CAudioProcessLinkStateDef>("test:link-state", {{"param", "plugin.x"}}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(link->param, "plugin.x");
}

TEST_F(StateDefs, BypassDefinitionFieldsAndDefaults)
{
    auto* ranged = bypass({{"id", "3"}, {"param", "^p"}, {"range", "[0;1]"}, {"value", "5"}, {"is-group0", "1"}});
    EXPECT_EQ(ranged->id, 3);
    EXPECT_EQ(ranged->param, "^p");
    EXPECT_TRUE(ranged->range.valid);
    EXPECT_NE(ranged->value, 5.0);  // a range replaces the value
    EXPECT_FALSE(ranged->andRange.valid);
    EXPECT_EQ(ranged->andValue, 1.0);
    EXPECT_TRUE(ranged->isGroup0);
    EXPECT_TRUE(ranged->isAndGroup0);  // takes "is-group0" when absent
    // An id of 0 is accepted, and an explicit "is-and-group0" wins over the value it would take
    // from "is-group0".
    auto* plain = bypass({{"id", "0"}, {"param", "p"}, {"and-param", "q"}, {"and-value", "2.5"},
                          {"is-group0", "1"}, {"is-and-group0", "0"}, {"is-inverted", "1"}, {"is-multiband", "1"}});
    EXPECT_EQ(plain->value, 1.0);
    EXPECT_FALSE(plain->range.valid);
    EXPECT_EQ(plain->andParam, "q");
    EXPECT_EQ(plain->andValue, 2.5);
    EXPECT_FALSE(plain->isAndGroup0);
    EXPECT_TRUE(plain->isInverted);
    EXPECT_TRUE(plain->isMultiband);
}

TEST_F(StateDefs, BypassEngagement)
{
    int keyA = 0;
    int keyB = 0;
    // A plain value matches with some tolerance: 0.9 and 1.05 count as 1, 1.2 does not. Inversion
    // applies to the joint result of both conditions, so with x matching and y at 2.5 against 2,
    // the pair fails and the inverted state is engaged.
    const struct {
        Attrs attrs;
        bool andParam;
        double x;
        double y;
        int32_t element;
        bool engaged;
    } cases[] = {
        {{{"value", "1"}}, false, 1.05, 0, 0, true},
        {{{"value", "1"}}, false, 1.2, 0, 0, false},
        {{{"value", "1"}}, false, 0.9, 0, 0, true},
        {{{"value", "1"}, {"is-inverted", "1"}}, false, 1.2, 0, 0, true},
        {{{"range", "[2;5;1]"}}, false, 1.5, 0, 0, true},
        {{{"range", "(2;5;1)"}}, false, 2.2, 0, 0, false},
        {{{"value", "1"}, {"and-value", "2"}}, true, 1.0, 2.0, 0, true},
        {{{"value", "1"}, {"and-value", "2"}}, true, 1.0, 2.5, 0, false},
        {{{"value", "1"}, {"and-range", "[2;3]"}}, true, 1.0, 2.5, 0, true},
        {{{"value", "1"}, {"and-value", "2"}, {"is-inverted", "1"}}, true, 1.0, 2.5, 0, true},
        {{{"value", "1"}, {"and-value", "2"}, {"is-inverted", "1"}}, true, 1.0, 2.0, 0, false},
        // Element 1 holds x + 10 and y + 10: only a multiband state reads it.
        {{{"value", "11"}, {"is-multiband", "1"}}, false, 1.0, 0, 1, true},
        {{{"value", "11"}}, false, 1.0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " element " << c.element);
        Attrs attrs = c.attrs;
        attrs.push_back({"id", "1"});
        attrs.push_back({"param", "p"});
        auto* def = bypass(attrs);
        CAudioProcessBypassState state(def, 2);
        prepareSlot(state.first, &keyA);
        // No case sets "and-param", so preparing the second slot is what brings the second
        // condition in. Left unprepared, it does not hold back the result, even though the default
        // and-value is 1.
        if (c.andParam)
            prepareSlot(state.second, &keyB);
        const std::vector<double> xs{c.x, c.x + 10.0};
        const std::vector<double> ys{c.y, c.y + 10.0};
        EXPECT_TRUE(state.applyChange(change(2, xs), false));
        if (c.andParam) {
            EXPECT_TRUE(state.applyChange(change(2, ys), true));
        }
        EXPECT_EQ(state.isEngaged(c.element), c.engaged);
    }
}

TEST_F(StateDefs, BypassChangesReachTheirGroup)
{
    int key = 0;
    // The state belongs to group 2. It takes changes for that group and for 9999, and takes group
    // 0 when either flag is set, even though the change is offered to the first slot.
    const struct {
        const char* group0;
        const char* andGroup0;
        int32_t changeGroup;
        bool taken;
    } cases[] = {
        {"0", "0", 2, true},    {"0", "0", 1, false}, {"0", "0", 9999, true}, {"0", "0", 0, false},
        {"1", "0", 0, true},    {"0", "1", 0, true},  {"1", "1", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group0 << c.andGroup0 << " " << c.changeGroup);
        auto* def = bypass({{"id", "1"}, {"param", "p"}, {"is-group0", c.group0}, {"is-and-group0", c.andGroup0}});
        CAudioProcessBypassState state(def, 2);
        prepareSlot(state.first, &key);
        EXPECT_FALSE(state.isEngaged(0));  // nothing held: reads 0.0
        const std::vector<double> one{1.0};
        EXPECT_EQ(state.applyChange(change(c.changeGroup, one), false), c.taken);
        EXPECT_EQ(state.first.value(0, 0) == 1.0 || state.first.value(2, 0) == 1.0, c.taken);
        // Being taken is not enough to engage: the first slot is read at group 0 or at group 2,
        // depending on "is-group0" alone. In the case "0", "1", 0 the value is held at group 0 but
        // read at group 2, so the state stays off.
        EXPECT_EQ(state.isEngaged(0), c.taken && (c.changeGroup == 0) == (c.group0[0] == '1'));
    }
}

TEST_F(StateDefs, LinkStateFollowsTheRoundedValue)
{
    std::string error;
    auto* def = define<CAudioProcessLinkStateDef>("test:link-state", {{"param", "plugin.sel"}}, error);
    ASSERT_EQ(error, "");
    CAudioProcessLinkState state(def, 1);
    prepareSlot(state.slot, def);
    EXPECT_EQ(state.state, CAudioProcessLinkState::kNoState);
    // These steps run in order on one state, and update() reports a move only when the rounded
    // number differs: 2.5 gives 3, then 2.6 gives 3 again and returns false. Group 0 does not move
    // this state of group 1, -0.5 rounds away from zero to -1, and the second element, 9.0, has no
    // effect.
    const struct {
        int32_t group;
        std::vector<double> values;
        bool moved;
        int32_t state;
    } steps[] = {
        {1, {2.5}, true, 3}, {1, {2.6}, false, 3}, {0, {7.0}, false, 3},
        {1, {-0.5}, true, -1}, {1, {1.49, 9.0}, true, 1},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(state.update(change(s.group, s.values)), s.moved);
        EXPECT_EQ(state.state, s.state);
    }
}
