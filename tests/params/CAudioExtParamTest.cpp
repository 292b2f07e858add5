// The host-exposed parameters of the product, built from the compiled
// instance template with the parameters' definitions and the digit
// filters, as the wrapper will drive them.

#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamDef.h"

#include "HeapCounter.h"
#include "ParamDoubles.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

using Calls = std::vector<std::pair<int32_t, double>>;

// The reports sorted by host index (listeners run in bridge address order).
Calls sorted(Calls calls)
{
    std::sort(calls.begin(), calls.end());
    return calls;
}

std::vector<double> groupOfElement(CAudioParam* p)
{
    return groupOf(p->controlStorage, 0);
}

}  // namespace

TEST(CAudioExtParam, TheProductsNineHostParameters)
{
    HostedInstance h;
    ASSERT_NE(h.list, nullptr);
    ASSERT_EQ(h.list->getCount(), 9);
    const char* names[] = {"Bypass", "ADelay0", "ADelay1", "ADelay2", "ADelay3",
                           "SDelay0", "SDelay1", "SDelay2", "SDelay3"};
    for (int i = 0; i < 9; ++i) {
        CAudioExtParam* p = h.list->getParam(i);
        EXPECT_EQ(str(p->getExtName()), names[i]);
        EXPECT_EQ(p->getGroup(), 0);
        EXPECT_EQ(p->getElementIndex(), i == 0 ? 0 : (i - 1) % 4);
        EXPECT_EQ(p->getParam(), h.param(i == 0 ? "modBypass.enable" : i < 5 ? "modTidewell.adelay" : "modTidewell.sdelay"));
        EXPECT_EQ(p->getCachedValue(), 0.0);
    }
    EXPECT_EQ(h.list->getParam(9), nullptr);
    EXPECT_EQ(h.list->getParam(-1), nullptr);

    // Display, label and typed text through the converters.
    CString text;
    h.list->getParam(0)->setNormalized(1.0);
    h.list->getParam(0)->getDisplay(text);
    EXPECT_EQ(str(text), "On");
    h.list->getParam(7)->setNormalized(7.0 / 9.0);
    h.list->getParam(7)->getDisplay(text);
    EXPECT_EQ(str(text), "7");
    EXPECT_DOUBLE_EQ(h.list->getParam(3)->textToNormalized("3"), 3.0 / 9.0);
    EXPECT_DOUBLE_EQ(h.list->getParam(3)->textToNormalized("three"), 0.0);  // the element's default
    h.list->getParam(3)->normalizedToText(text, 5.0 / 9.0);
    EXPECT_EQ(str(text), "5");
    EXPECT_EQ(h.list->getParam(3)->getNormalized(), 0.0);
    h.list->getParam(3)->getLabel(text);
    EXPECT_EQ(str(text), "");

    // The host's digits reach the delays; nothing is reported back.
    const double digits[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        h.list->getParam(1 + i)->setNormalized(digits[i] / 9.0);
    h.list->getParam(5)->setNormalized(5.0 / 9.0);
    h.list->getParam(8)->setNormalized(1.0 / 9.0);
    EXPECT_NEAR(h.param("modTidewell.audio-delay")->controlStorage.getElementValue(0, 0), 0.04321, 1e-12);
    EXPECT_EQ(h.param("modTidewell.sample-delay")->controlStorage.getElementValue(0, 0), 1705);
    EXPECT_TRUE(h.host.taken().empty());
}

TEST(CAudioExtParam, HostChangesAreNotReportedBackOthersOncePerEntry)
{
    HostedInstance h;
    CAudioExtParam* adelay2 = h.list->getParam(3);
    adelay2->setNormalized(4.0 / 9.0);
    EXPECT_EQ(groupOfElement(h.param("modTidewell.adelay")), (std::vector<double>{0, 0, 4, 0}));
    EXPECT_TRUE(h.host.taken().empty());
    EXPECT_DOUBLE_EQ(adelay2->getCachedValue(), 4.0 / 9.0);
    EXPECT_EQ(h.list->getParam(2)->getCachedValue(), 0.0);

    // The cached value again: no change, no notice.
    h.edit("modTidewell.adelay", 2, 4);  // keeps the element as the host set it
    EXPECT_TRUE(h.host.taken().empty());

    // An editor change of two digits: one report per covered entry.
    {
        DoubleChange c(h.param("modTidewell.adelay"), 0, 1, {3, 5});
        h.param("modTidewell.adelay")->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    EXPECT_EQ(sorted(h.host.taken()), (Calls{{2, 3.0 / 9.0}, {3, 5.0 / 9.0}}));

    // Two refreshes of one entry in one lock context: one report, the last value.
    h.host.calls.clear();
    CAudioParam* adelay = h.param("modTidewell.adelay");
    h.host.probe = adelay;
    {
        CAudioParamLockContext context(adelay->lock, nullptr);
        for (double v : {6.0, 8.0}) {
            DoubleChange c(adelay, 0, 0, {v});
            adelay->applyChange(c.change, &context, CAudioParamChangeOptions());
        }
        EXPECT_TRUE(h.host.taken().empty());
    }
    EXPECT_EQ(h.host.taken(), (Calls{{1, 8.0 / 9.0}}));
    EXPECT_EQ(h.host.callsUnderLock, 0);

    // A whole-storage change refreshes every entry of the parameter.
    h.host.calls.clear();
    {
        std::vector<double> defaults{1, 1, 1, 1};
        DoubleChange c(adelay, 9999, 0, defaults);
        adelay->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    EXPECT_EQ(sorted(h.host.taken()), (Calls{{1, 1.0 / 9.0}, {2, 1.0 / 9.0}, {3, 1.0 / 9.0}, {4, 1.0 / 9.0}}));
}

// A truncating change (a program or preset with a shorter digit group)
// drops the digits past its end: their entries show what the audio uses
// for them (0) and the host is told; a change that only covers the first
// digits leaves the others as they are.
TEST(CAudioExtParam, DigitsPastAShortenedGroupShowWhatTheAudioUses)
{
    HostedInstance h;
    CAudioParam* sdelay = h.param("modTidewell.sdelay");
    for (int i = 0; i < 4; ++i)
        h.list->getParam(5 + i)->setNormalized(double(i + 1) / 9.0);
    EXPECT_EQ(h.param("modTidewell.sample-delay")->controlStorage.getElementValue(0, 0), 4321);
    {
        DoubleChange c(sdelay, 0, 0, {6, 5, 2});
        sdelay->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    EXPECT_EQ(sorted(h.host.taken()), (Calls{{5, 6.0 / 9.0}, {6, 5.0 / 9.0}, {7, 2.0 / 9.0}}));
    EXPECT_DOUBLE_EQ(h.list->getParam(8)->getCachedValue(), 4.0 / 9.0);

    h.host.calls.clear();
    {
        DoubleChange c(sdelay, 0, 0, {6, 5, 2}, true);
        sdelay->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    EXPECT_EQ(groupOfElement(sdelay), (std::vector<double>{6, 5, 2}));
    EXPECT_EQ(h.param("modTidewell.sample-delay")->controlStorage.getElementValue(0, 0), 256);
    EXPECT_EQ(h.host.taken(), (Calls{{8, 0.0}}));
    EXPECT_EQ(h.list->getParam(8)->getCachedValue(), 0.0);

    // Down to one digit: the two past the end follow; the first stays.
    h.host.calls.clear();
    {
        DoubleChange c(sdelay, 0, 0, {6}, true);
        sdelay->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    EXPECT_EQ(sorted(h.host.taken()), (Calls{{6, 0.0}, {7, 0.0}}));
    for (int i = 6; i <= 8; ++i)
        EXPECT_EQ(h.list->getParam(i)->getCachedValue(), 0.0) << i;
    // The other group's entries are not touched.
    EXPECT_EQ(h.list->getParam(1)->getCachedValue(), 0.0);
}

TEST(CAudioExtParam, WithoutAHostBridgeRefreshesCallNobody)
{
    HostedInstance h(true, false);
    h.edit("modTidewell.sdelay", 1, 9);
    EXPECT_DOUBLE_EQ(h.list->getParam(6)->getCachedValue(), 1.0);
    EXPECT_TRUE(h.host.taken().empty());
}

TEST(CAudioExtParam, HostValuesAreCheckedAndLimited)
{
    HostedInstance h;
    CAudioExtParam* sdelay3 = h.list->getParam(8);
    struct Case {
        double host;
        double cached;
        double digit;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 0},
        {std::numeric_limits<double>::infinity(), 0.0, 0},
        {1e6, 1.0, 9},
        {-3.0, 0.0, 0},
        {2.0 / 9.0, 2.0 / 9.0, 2},
    };
    for (const Case& c : cases) {
        sdelay3->setNormalized(c.host);
        EXPECT_EQ(sdelay3->getCachedValue(), c.cached) << c.host;
        EXPECT_EQ(h.param("modTidewell.sdelay")->controlStorage.getElementValue(0, 3), c.digit) << c.host;
        EXPECT_LE(h.param("modTidewell.sample-delay")->controlStorage.getElementValue(0, 0), 99999);
    }
}

TEST(CAudioExtParam, TheCacheKeepsWhatTheHostSetOnAReadOnlyParameter)
{
    HostedInstance h;
    h.param("modTidewell.sdelay")->readOnly = true;
    h.list->getParam(5)->setNormalized(3.0 / 9.0);
    EXPECT_DOUBLE_EQ(h.list->getParam(5)->getCachedValue(), 3.0 / 9.0);
    EXPECT_EQ(h.param("modTidewell.sdelay")->controlStorage.getElementValue(0, 0), 0);
    CString text;
    h.list->getParam(5)->getDisplay(text);
    EXPECT_EQ(str(text), "3");
}

TEST(CAudioExtParam, WithoutAnInfoEveryAccessorFallsBack)
{
    HostedInstance h(false);
    CAudioExtParam* p = h.list->getParam(1);
    p->setNormalized(0.7);
    EXPECT_EQ(p->getCachedValue(), 0.0);
    EXPECT_EQ(p->textToNormalized("3"), 0.5);
    EXPECT_EQ(p->getNormalized(), 0.5);
    CString text("x");
    p->getDisplay(text);
    EXPECT_EQ(str(text), "");
    text = "x";
    p->getLabel(text);
    EXPECT_EQ(str(text), "");
    EXPECT_TRUE(h.host.taken().empty());
}

TEST(CAudioExtParam, ExternalNamesHoldOneToSevenCharacters)
{
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"ADelay0", ""},
        {"ADelay01", "Externalized parameter name 'ADelay01' is too long"},
        {"", "Externalized parameter name '' is too long"},
    };
    for (const Case& c : cases) {
        ProductInstance instance;
        CObject* made = nullptr;
        ASSERT_EQ(takeChain(instance.plugin->addChild(made, "audio:ext-param", "probe", false)), "");
        for (const auto& a : Attrs{{"ext-name", c.name},
                                   {"param-collector", "plugin.param-collector"},
                                   {"param-name", "plugin.x"},
                                   {"group", "0"},
                                   {"element-index", "0"}})
            EXPECT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        EXPECT_EQ(takeMessage(made->init()), c.message);
    }
    // A missing collector fails too.
    ProductInstance instance;
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(instance.plugin->addChild(made, "audio:ext-param", "probe", false)), "");
    EXPECT_EQ(takeChain(made->setAttribute("ext-name", "X", false)), "");
    EXPECT_EQ(takeChain(made->setAttribute("param-collector", "plugin.cctable", false)), "");
    EXPECT_EQ(takeMessage(made->init()).substr(0, 40), "Name attribute 'param-collector' refers ");
}

TEST(CAudioExtParamList, KeepsItsEntriesInOrder)
{
    ProductInstance instance;
    auto* list = dynamic_cast<CAudioExtParamList*>(instance.plugin->findObject(".ext-param-list"));
    ASSERT_NE(list, nullptr);
    CObject* other = nullptr;
    ASSERT_EQ(takeChain(list->addChild(other, "core:object", "note", false)), "");
    EXPECT_EQ(list->getCount(), 9);  // a child of another class is ignored
    CAudioExtParam* second = list->getParam(1);
    second->release();
    EXPECT_EQ(list->getCount(), 8);
    EXPECT_EQ(str(list->getParam(1)->getExtName()), "ADelay1");
}

TEST(CAudioExtParam, HostAutomationReachesNoHeapOnceWarm)
{
    HostedInstance h;
    auto* env = dynamic_cast<TestAudioEnv*>(h.instance.plugin->findObject(".audio-env"));
    ASSERT_NE(env, nullptr);
    env->prepared = true;
    CAudioExtParam* sdelay0 = h.list->getParam(5);
    // Automation arrives on the audio thread between the blocks' commits.
    auto block = [&](int i) {
        sdelay0->setNormalized(double(i % 10) / 9.0);
        h.instance.collector->commitPendingChanges(double(i));
    };
    for (int i = 0; i < 20; ++i)
        block(i);
    HeapWatch watch;
    for (int i = 20; i < 60; ++i)
        block(i);
    // Events come from the allocator's warm free lists; nothing reaches the C heap.
    EXPECT_EQ(watch.heapCalls(), 0);
    EXPECT_EQ(h.param("modTidewell.sample-delay")->controlStorage.getElementValue(0, 0), 9);
}

TEST(CAudioExtParam, TheCachedValueAgainChangesNothing)
{
    HostedInstance h;
    CAudioExtParam* adelay1 = h.list->getParam(2);
    adelay1->setNormalized(2.0 / 9.0);
    struct Counter : CBridge {
        void update(const CBridgeNotice*) override { ++notices; }
        int notices = 0;
    } counter;
    counter.attach(h.instance.collector, CBridgeChannel(reinterpret_cast<uintptr_t>(h.param("modTidewell.adelay"))));
    adelay1->setNormalized(2.0 / 9.0);
    EXPECT_EQ(counter.notices, 0);
    // Another host value of the same digit: cached, nothing else.
    adelay1->setNormalized(2.2 / 9.0);
    EXPECT_EQ(counter.notices, 0);
    EXPECT_DOUBLE_EQ(adelay1->getCachedValue(), 2.2 / 9.0);
    adelay1->setNormalized(3.0 / 9.0);
    EXPECT_EQ(counter.notices, 1);
    EXPECT_EQ(groupOfElement(h.param("modTidewell.adelay")), (std::vector<double>{0, 3, 0, 0}));
    counter.attach(nullptr, 0);
    EXPECT_TRUE(h.host.taken().empty());
}

// On a registry's member the same value again is a choice of its own (the
// same program picked again reloads it), so it is not cut short.
TEST(CAudioExtParam, TheSameValueOnARegistrysParameterStillReachesIt)
{
    HostedInstance h;
    CAudioExtParam* adelay1 = h.list->getParam(2);
    adelay1->setNormalized(2.0 / 9.0);
    TestRegistry registry("plugin", false);
    CAudioParam* adelay = h.param("modTidewell.adelay");
    adelay->registry = &registry;
    adelay1->setNormalized(2.2 / 9.0);
    adelay->registry = nullptr;
    EXPECT_EQ(registry.selectorGroups, (std::vector<int>{0}));
    EXPECT_EQ(groupOfElement(adelay), (std::vector<double>{0, 2, 0, 0}));
}
