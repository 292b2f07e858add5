// CUIParam and its update handler, over a recording bridge.

#include "UIParamTestSupport.h"

using namespace zem;
using namespace uiparamtest;

namespace {

struct Bound {
    Tree tree;
    FakeBridge* bridge = nullptr;
    RecordingHost* host = nullptr;
    CUIParam* param = nullptr;

    explicit Bound(bool ready = true, const char* element = "2")
    {
        bridge = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", "bridge", {}));
        bridge->ready = ready;
        host = static_cast<RecordingHost*>(add(tree.root, "test:host", "host", {}));
        param = static_cast<CUIParam*>(
            add(host, "ui:ui-param", "ui-param", {{"bridge", "ui.bridge"}, {"element", element}, {"group-selector", ""}}));
    }
};

}  // namespace

// A gesture sends one begin at its first write and one end when the
// outermost gesture closes; a gesture without writes sends nothing; an end
// without a begin does not upset later gestures.
TEST(UIParam, GesturesOpenOneTransactionAtTheFirstWrite)
{
    struct Case {
        const char* steps;  // B begin, M begin merging, S write, E end
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"BBSEE", {"begin 0 0 -1", "setNormalized 0 2", "end"}},
        {"BE", {}},
        {"MSE", {"begin 0 1 -1", "setNormalized 0 2", "end"}},
        {"BSSE", {"begin 0 0 -1", "setNormalized 0 2", "setNormalized 0 2", "end"}},
        {"EBSE", {"begin 0 0 -1", "setNormalized 0 2", "end"}},
        {"EEBSEBSE", {"begin 0 0 -1", "setNormalized 0 2", "end", "begin 0 0 -1", "setNormalized 0 2", "end"}},
    };
    for (const Case& c : cases) {
        Bound b;
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
            case 'B': b.param->beginChange(); break;
            case 'M': b.param->beginChange(true, -1); break;
            case 'S': b.param->setNormalizedValue(0, 0.5, 0, 0, 0); break;
            case 'E': b.param->endChange(); break;
            }
        }
        EXPECT_EQ(b.bridge->calls, c.calls) << c.steps;
        EXPECT_EQ(b.param->getChangeDepth(), 0) << c.steps;
    }
}

// Held-back notifications come out as runs of consecutive elements; a group
// change meanwhile turns them into one whole update.
TEST(UIParam, DeferredUpdatesFlushAsRuns)
{
    struct Case {
        bool groupChange;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {false, {"update 2 3", "update 7 1"}},
        {true, {"update 0 0"}},
    };
    for (const Case& c : cases) {
        Bound b;
        b.param->beginDeferredUpdates();
        b.host->reports.clear();
        b.bridge->change(0, 2, 2);
        b.bridge->change(0, 4, 1);
        b.bridge->change(0, 7, 1);
        b.bridge->change(1, 0, 3);  // another group: ignored
        if (c.groupChange) {
            CEventParams params;
            params.param("index").setInt(0);
            EXPECT_EQ(zemtest::takeChain(b.param->onGroupChange(&params)), "");  // same group: nothing
            params.param("index").setInt(1);
            EXPECT_EQ(zemtest::takeChain(b.param->onGroupChange(&params)), "");
        }
        EXPECT_TRUE(b.host->reports.empty());
        EXPECT_EQ(zemtest::takeChain(b.param->flushPendingUpdates()), "");
        EXPECT_EQ(b.host->reports, c.reports);
    }
}

// What a plain host hears: bound, its activity, the first update; a change
// of another group is dropped, a replacing one arrives with count 0.
TEST(UIParam, PlainHostHearsBindingActivityAndChanges)
{
    Bound b(false);
    EXPECT_EQ(b.host->reports, (std::vector<std::string>{"added", "deactivated", "update 0 0"}));
    b.host->reports.clear();
    b.bridge->ready = true;
    b.bridge->change(0, 0, 0);
    b.bridge->change(3, 0, 0);
    b.bridge->change(0, 5, 2, true);
    EXPECT_EQ(b.host->reports, (std::vector<std::string>{"activated", "update 0 0", "update 5 0"}));
}

// An inactive UI parameter (bridge not ready, or a negative element) reads
// empty and zero and drops writes and resets.
TEST(UIParam, InactiveReadsNothingAndDropsWrites)
{
    struct Case {
        bool ready;
        const char* element;
    };
    for (const Case& c : {Case{false, "0"}, Case{true, "-1"}}) {
        Bound b(c.ready, c.element);
        CString text("x");
        b.param->getValueText(0, text);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(b.param->getValue(0).values[0], 0.0);
        EXPECT_EQ(b.param->getParamCount(), 0);
        EXPECT_EQ(b.param->getElementCount(), 0);
        b.param->setValue(0, 1, 0, 0, 0);
        b.param->resetToDefault(-1, true, false);
        EXPECT_TRUE(b.bridge->calls.empty()) << c.element;
    }
}

// Reads and writes address element + offset; beyond the group's elements the
// defaults stand in, and only up to four values are asked for, whatever the
// element size.
TEST(UIParam, ValuesAddressTheOwnElementAndStayWithinFourValues)
{
    Bound b;
    CString text;
    b.param->getValueText(1, text);
    EXPECT_EQ(zemtest::str(text), "v3");
    EXPECT_EQ(b.param->getValue(3).values[0], 5.0);
    b.param->getValueText(6, text);
    EXPECT_EQ(zemtest::str(text), "default");
    b.bridge->paramCount = 7;
    const CUIParamValues v = b.param->getValue(6);
    EXPECT_EQ(v.values[3], 0.25);
    EXPECT_EQ(b.bridge->highestIndex, 3);
    b.param->getNormalizedValue(6);
    EXPECT_EQ(b.bridge->highestIndex, 3);
    b.param->resetToDefault(3, true, false);
    b.param->setValue(1, 1, 0, 0, 0, 2);
    EXPECT_EQ(b.bridge->calls, (std::vector<std::string>{"reset 0 3 -1 1", "setValue 2 3"}));
}

// The number a bridge shows: a trailing k multiplies by 1000; the decimal
// rule takes "." and ",", nothing else.
TEST(UIParam, DisplayNumberAndDecimalParse)
{
    struct Case {
        const char* text;
        double number;
    };
    const Case cases[] = {{"2.5k", 2500.0}, {"k", 0.0}, {"12 ms", 0.0}, {".5", 0.5}, {"1,5", 1.5}, {"+5", 0.0},
                          {" 5", 0.0},     {"1e3", 0.0}, {"1.2.3", 0.0}, {"-", 0.0},  {"-2", -2.0}, {"3K", 3000.0}};
    Bound b;
    for (const Case& c : cases) {
        b.bridge->text = c.text;
        EXPECT_EQ(b.param->getDisplayNumber(0.5, 0), c.number) << c.text;
    }
}

TEST(UIParam, ParentMustHostUIParams)
{
    Tree tree;
    CObject* plain = zemtest::addInitialised(tree.root, "core:object", "plain");
    CObject* child = nullptr;
    ASSERT_EQ(zemtest::takeChain(plain->addChild(child, "ui:ui-param", "ui-param", false)), "");
    const std::string err = zemtest::takeChain(child->init());
    EXPECT_NE(err.find("Parent object does not support ui-param."), std::string::npos) << err;
}

// copyGroupTo sends the whole own group to the target in one transaction;
// the own group does nothing.
TEST(UIParam, CopyGroupToIsOneTransaction)
{
    Bound b;
    b.param->copyGroupTo(0);
    EXPECT_TRUE(b.bridge->calls.empty());
    b.param->copyGroupTo(2);
    EXPECT_EQ(b.bridge->calls, (std::vector<std::string>{"begin 2 0 -1", "setNormalizedValues 2 0 8", "end"}));
}

namespace {

class SlotHost : public zem::CObject, public zem::CUIParamUpdateHandler {
public:
    static void initClassInfo(CClassInfo* info) { CObject::initClassInfo(info); }
    CErrorList* init() override
    {
        if (CErrorList* err = CObject::init())
            return err;
        registerUIParam(0, ".ui-param-offset");
        registerUIParam(1, ".ui-param-ratio");
        return nullptr;
    }
    CErrorList* updateRegisteredUIParam(const CUIParamUpdateRecord& record) override
    {
        delivered.push_back(record.id);
        return nullptr;
    }
    std::vector<int> delivered;
};

}  // namespace

// Registered mode: a change is delivered only while every slot holds an
// active UI parameter, and never later; a name matching no slot is taken
// without a word.
TEST(UIParamUpdateHandler, RegisteredSlotsDeliverOnlyWhileAllActive)
{
    Tree tree;
    zemtest::registerTestClass("test:slot-host", objectFactory<SlotHost>, SlotHost::initClassInfo);
    auto* offset = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", "offset", {}));
    auto* ratio = static_cast<FakeBridge*>(add(tree.root, "test:fake-bridge", "ratio", {}));
    ratio->ready = false;
    auto* host = static_cast<SlotHost*>(add(tree.root, "test:slot-host", "host", {}, false));
    add(host, "ui:ui-param", "ui-param-offset", {{"bridge", "ui.offset"}, {"element", "0"}});
    add(host, "ui:ui-param", "ui-param-ratio", {{"bridge", "ui.ratio"}, {"element", "0"}});
    add(host, "ui:ui-param", "ui-param-other", {{"bridge", "ui.offset"}, {"element", "0"}});
    EXPECT_EQ(zemtest::takeChain(host->initChilds()), "");
    host->delivered.clear();
    offset->change(0, 0, 1);
    EXPECT_TRUE(host->delivered.empty());
    EXPECT_FALSE(host->allActive);
    ratio->ready = true;
    ratio->change(0, 0, 1);
    offset->change(0, 0, 1);
    EXPECT_EQ(host->delivered, (std::vector<int>{1, 0}));
    EXPECT_TRUE(host->allActive);
}
