// The digit filter over the product's compiled definitions, and the filter
// definitions' attribute checks.

#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterDigit.h"
#include "Audio/Params/CAudioParamDef.h"

#include "ParamDoubles.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Runs the digit filter inside a small delay stage and checks the numbers it writes. The stage
// looks up the filter definitions in the product's shared tree, creates filters from them and
// attaches them to parameters of a collector. A change applied to a digit parameter then runs
// through the filter into the delay parameter's control storage, where the tests read it. The
// parameters belong to the collector and are found by name, so two stages on one collector share
// them. Later tests check the definition's attributes and the base filter's name lookup.
const char* const kDelay = "plugin.modMain.modTidewell.";

// The delay stage's digit parameters and their filters, as the delay
// process builds them from the shared tree.
struct DelayStage {
    // With withInfo false the parameters get no info here, so a test can choose which of them
    // become valid, and when, relative to the attach.
    explicit DelayStage(CAudioParamCollector* c, bool withInfo = true) : collector(c)
    {
        if (withInfo)
            for (const char* name : {"adelay", "sdelay", "audio-delay", "sample-delay"})
                giveInfo(name);
        for (const char* name : {"filter-adelay", "filter-sdelay"}) {
            // Definitions are looked up under "audio.", while the parameters they act on live
            // under "plugin." in the collector.
            auto* def = dynamic_cast<CAudioParamFilterDef*>(
                productSharedRoot()->findObject(CString("audio.modMain.modTidewell.") + name));
            EXPECT_NE(def, nullptr) << name;
            if (!def)
                continue;
            CAudioParamFilter* filter = def->createFilter();
            CStringArray src, dst;
            // The definition holds names relative to its module, so each one needs the kDelay
            // prefix before the collector can find the instance's parameter.
            for (const CString* s : def->sourceNames)
                src.append(CString(kDelay) + *s);
            for (const CString* s : def->destinationNames)
                dst.append(CString(kDelay) + *s);
            EXPECT_EQ(takeChain(filter->init(def, collector, src, dst)), "");
            // Attaching computes the destination at once if it is valid, so the infos have to be
            // given before this point for a first result.
            filter->attach(0.0);
            filters.push_back(filter);
        }
    }
    // Deleting a filter also takes it off its source parameter. The parameters must still exist
    // then, so a stage has to be declared after the collector fixture it uses.
    ~DelayStage()
    {
        for (CAudioParamFilter* filter : filters)
            delete filter;
    }
    // The assertion returns from this helper alone; the calling test carries on after a failure.
    void giveInfo(const char* name)
    {
        auto* def = dynamic_cast<CAudioParamDef*>(productSharedRoot()->findObject(CString("audio.modMain.modTidewell.") + name));
        ASSERT_NE(def, nullptr) << name;
        param(name)->setInfo(def->info, nullptr, CAudioParamChangeOptions());
    }
    CAudioParam* param(const char* name) { return collector->getParam(CString(kDelay) + name); }
    // Writes from element 0 without truncating, so digits beyond the given ones keep their old
    // values: {6} over {5, 0, 3, 1} leaves {6, 0, 3, 1}.
    void setDigits(const char* name, int32_t group, std::vector<double> digits)
    {
        DoubleChange c(param(name), group, 0, std::move(digits));
        param(name)->applyChange(c.change, nullptr, CAudioParamChangeOptions());
    }
    double value(const char* name, int32_t group = 0) { return param(name)->controlStorage.getElementValue(group, 0); }

    CAudioParamCollector* collector;
    // Owned by the stage and deleted in its destructor.
    std::vector<CAudioParamFilter*> filters;
};

// Counts the notices sent for one parameter. The parameter's address serves as the channel, so
// changes of other parameters are not counted.
class Counter : public CBridge {
public:
    Counter(CAudioParamCollector* collector, CAudioParam* param)
    {
        attach(collector, CBridgeChannel(reinterpret_cast<uintptr_t>(param)));
    }
    // Detaches before the object goes away, so that no notice reaches a destroyed counter.
    ~Counter() override { attach(nullptr, 0); }
    void update(const CBridgeNotice*) override { ++notices; }
    int notices = 0;
};

}  // namespace

// The first digit is the units: {1, 2, 3, 4} is 1 + 20 + 300 + 4000 = 4321. The audio delay scales
// that by 0.00001 to 0.04321, while the sample delay takes the number as it is.
TEST(CAudioParamFilterDigit, DigitsMakeTheDelays)
{
    struct Case {
        const char* src;
        std::vector<double> digits;
        const char* dst;
        double expected;
    } cases[] = {
        {"adelay", {1, 2, 3, 4}, "audio-delay", 0.04321},
        {"sdelay", {5, 0, 0, 1}, "sample-delay", 1005},
        {"sdelay", {9, 9, 9, 9}, "sample-delay", 9999},
        {"adelay", {9, 9, 9, 9}, "audio-delay", 0.09999},
        {"sdelay", {7}, "sample-delay", 7},  // a shorter group: only its digits
    };
    for (const Case& c : cases) {
        CollectorFixture f;
        DelayStage stage(f.collector);
        // The stage skips a definition it can't find, so the count is checked before the results
        // are trusted.
        ASSERT_EQ(stage.filters.size(), 2u);
        // The last argument truncates the group to the digits given, which makes {7} a group of a
        // single digit.
        DoubleChange change(stage.param(c.src), 0, 0, c.digits, true);
        stage.param(c.src)->applyChange(change.change, nullptr, CAudioParamChangeOptions());
        EXPECT_NEAR(stage.value(c.dst), c.expected, 1e-12) << c.src;
    }
}

// A change of one digit must be combined with the digits already in the source, not treated as the
// whole number.
TEST(CAudioParamFilterDigit, OneDigitRecomputesItsGroup)
{
    CollectorFixture f;
    DelayStage stage(f.collector);
    stage.setDigits("sdelay", 0, {5, 0, 0, 1});
    // Only element 2 changes, from 0 to 3: 5 + 0 + 300 + 1000 = 1305.
    DoubleChange one(stage.param("sdelay"), 0, 2, {3});
    stage.param("sdelay")->applyChange(one.change, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(stage.value("sample-delay"), 1305);
    // Group 3 of the source writes group 3 of the destination.
    stage.setDigits("sdelay", 3, {2});
    EXPECT_EQ(stage.value("sample-delay", 3), 2);
    EXPECT_EQ(stage.value("sample-delay", 0), 1305);

    // The same result applies nothing and notifies nobody.
    Counter counter(f.collector, stage.param("sample-delay"));
    // These are the digits already held, so the result is 1305 again and the counter must stay at
    // zero.
    stage.setDigits("sdelay", 0, {5, 0, 3, 1});
    EXPECT_EQ(counter.notices, 0);
    // Only the units digit changes, giving 1306 and exactly one notice.
    stage.setDigits("sdelay", 0, {6});
    EXPECT_EQ(counter.notices, 1);
}

TEST(CAudioParamFilterDigit, AttachWritesTheCurrentValuesAtOnce)
{
    CollectorFixture f;
    // The source gets its info and digits before any filter exists, so the values seen later can
    // only come from the attach.
    CAudioParam* sdelay = f.collector->getParam(CString(kDelay) + "sdelay");
    auto* def = dynamic_cast<CAudioParamDef*>(productSharedRoot()->findObject("audio.modMain.modTidewell.sdelay"));
    ASSERT_NE(def, nullptr);
    sdelay->setInfo(def->info, nullptr, CAudioParamChangeOptions());
    DoubleChange digits(sdelay, 0, 0, {2, 4});
    sdelay->applyChange(digits.change, nullptr, CAudioParamChangeOptions());
    DoubleChange other(sdelay, 1, 0, {8});
    sdelay->applyChange(other.change, nullptr, CAudioParamChangeOptions());
    // Attached while the destination has no info: nothing written; the
    // destination then starts from its defaults.
    DelayStage stage(f.collector, false);
    // Giving the destination its info does not run the filter: the value is the default 0, not the
    // 42 that the digits stand for.
    stage.giveInfo("sample-delay");
    EXPECT_EQ(stage.value("sample-delay"), 0);
    // Attached to a valid destination: every group computed at once.
    DelayStage again(f.collector, false);
    // The second stage's attach wrote this: 2 + 4 * 10 = 42. Both stages resolve the name to the
    // same parameter, so reading through the first one shows it.
    EXPECT_EQ(stage.value("sample-delay"), 42);
    EXPECT_EQ(stage.value("sample-delay", 1), 8);
    // One filter from each stage; attaching a second one does not replace the first.
    EXPECT_EQ(sdelay->filters.getCount(), 2);
}

TEST(CAudioParamFilterDigit, DestinationsLeftAlone)
{
    CollectorFixture f;
    // Without a valid storage the destination is not written.
    DelayStage stage(f.collector, false);
    // Only the source becomes valid, so the change below reaches the filter while its destination
    // still has no info.
    stage.giveInfo("sdelay");
    stage.setDigits("sdelay", 0, {1, 1});
    EXPECT_FALSE(stage.param("sample-delay")->controlStorage.valid);
    EXPECT_FALSE(f.collector->getParam(CString(kDelay) + "sample-delay")->info.isValid);

    // A destination of strings is never written.
    CAudioParam* dst = stage.param("sample-delay");
    CAudioParamInfo text;
    text.name = "sample-delay";
    text.layout.esize = 1;
    text.layout.dtype = kParamDataString;
    // A string parameter holds ids in its double values; addString returns the id under which the
    // text is kept.
    const double id = text.defData.addString("x");
    text.defValues.append(new CAudioParamValueBuffer())->assign(&id, 1);
    dst->setInfo(text, nullptr, CAudioParamChangeOptions());
    // The destination is valid now, so its data type is the only thing that keeps the filter from
    // writing a number over the string id.
    stage.setDigits("sdelay", 0, {3});
    EXPECT_EQ(str(dst->getStringValue(0, 0)), "x");
}

TEST(CAudioParamFilterDigit, ResultsStayInTheDestinationsRange)
{
    // Digits far beyond 9 (what an unchecked host value once produced)
    // cannot drive the delays past their maxima.
    CollectorFixture f;
    DelayStage stage(f.collector);
    // 1e6 in the thousands place is 1e9, times 0.00001 is 10000, which is cut to the maximum
    // 9.99999.
    stage.setDigits("adelay", 0, {0, 0, 0, 1e6});
    EXPECT_DOUBLE_EQ(stage.value("audio-delay"), 9.99999);
    stage.setDigits("sdelay", 0, {-5});
    EXPECT_EQ(stage.value("sample-delay"), 0);
    // The seventh digit counts 1e6, so the sum is about 1e306: still finite, and cut to 99999.
    stage.setDigits("sdelay", 0, {0, 0, 0, 0, 0, 0, 1e300});
    EXPECT_EQ(stage.value("sample-delay"), 99999);
}

TEST(CAudioParamFilterDigit, DestroyedFiltersLeaveTheirSources)
{
    CollectorFixture f;
    // Allocated on the heap so that the stage can be destroyed while the collector and its
    // parameters live on.
    auto* stage = new DelayStage(f.collector);
    EXPECT_EQ(stage->param("adelay")->filters.getCount(), 1);
    delete stage;
    DelayStage fresh(f.collector, false);
    // A filter left behind by the deleted stage would make this 2.
    EXPECT_EQ(fresh.param("adelay")->filters.getCount(), 1);
}

// The scale is the multiplier divided by ten to the power of decimals: 0.001 with 2 decimals gives
// 0.00001. Decimals run from 0 to 32, and without the two attributes the scale is 1. Empty pieces
// of a name list are dropped, so ",," counts as no names.
TEST(CAudioParamFilterDef, Attributes)
{
    struct Case {
        Attrs attrs;
        // The expected error from either the definition's own phases or the filter's init; empty
        // when both succeed.
        const char* message;
        double scale;
    } cases[] = {
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "32"}, {"multiplier", "1"}}, "", 1e-32},
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "33"}, {"multiplier", "1"}},
         "Invalid 'decimals' attribute '33' defined.", 0},
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "-1"}, {"multiplier", "1"}},
         "Invalid 'decimals' attribute '-1' defined.", 0},
        {{{"src", "a"}, {"dst", "b"}}, "", 1.0},
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "2"}, {"multiplier", "0.001"}}, "", 0.00001},
        {{{"src", ",,"}, {"dst", "b"}}, "No source parameters defined.", 0},
        {{{"src", ",a,,b,"}, {"dst", ","}}, "No destination parameters defined.", 0},
        {{{"dst", "b"}}, "No source parameters defined.", 0},
    };
    for (const Case& c : cases) {
        CollectorFixture f;
        CObject* made = nullptr;
        std::string message = createProbe("audio:param-filter-digit", c.attrs, &made);
        auto* def = dynamic_cast<CAudioParamFilterDef*>(made);
        // The object is expected even when one of its phases failed, because it has to be released
        // below.
        ASSERT_NE(def, nullptr);
        if (message.empty()) {
            CAudioParamFilter* filter = def->createFilter();
            message = takeMessage(filter->init(def, f.collector, def->sourceNames, def->destinationNames));
            if (message.empty()) {
                // The tolerance is relative to the scale. A fixed 1e-12 would accept nearly
                // anything for a scale of 1e-32.
                EXPECT_NEAR(dynamic_cast<CAudioParamFilterDigit*>(filter)->getScale(), c.scale, c.scale * 1e-12);
            }
            delete filter;
        }
        EXPECT_EQ(message, c.message);
        made->release();
    }
    CObject* made = nullptr;
    EXPECT_EQ(createProbe("audio:param-filter-digit", {{"src", ",a,,b,"}, {"dst", "c"}}, &made), "");
    auto* def = dynamic_cast<CAudioParamFilterDef*>(made);
    ASSERT_EQ(def->sourceNames.getCount(), 2);
    EXPECT_EQ(str(def->sourceNames.get(1)), "b");
    made->release();
}

// Looks up a destination by a remapped name: "mod.time" must lead to the very parameter that
// "audio-delay" names.
TEST(CAudioParamFilter, NamesReachTheirRemapTargets)
{
    CollectorFixture f;
    ASSERT_EQ(takeChain(f.collector->addRemap("mod.time", "audio-delay")), "");
    CAudioParamFilterDigitDef def;
    CAudioParamFilter base;
    CStringArray src, dst;
    src.append("digits");
    dst.append("mod.time");
    EXPECT_EQ(takeChain(base.init(&def, f.collector, src, dst)), "");
    EXPECT_EQ(base.getDestination(0), f.collector->getParam("audio-delay"));
    // The base class passes a value through unchanged.
    EXPECT_EQ(base.transform(2.5), 2.5);
}

TEST(CAudioParamFilterDigit, AWholeStorageChangeOfTheSourceKeepsTheDestinationsGroups)
{
    // Passing the whole-storage change on would replace the destination's
    // defaults and empty every group of it; the per-group changes that
    // follow such a change (setInfo) recompute the groups instead.
    CollectorFixture f;
    DelayStage stage(f.collector);
    CAudioParam* dst = stage.param("sample-delay");
    // With a default of 5, an untouched default can be told from a computed 0.
    CAudioParamInfo info;  // a default other than the 0 of an empty source group
    info.name = "counted";
    info.layout.esize = 1;
    setRange(info, 0, 99999);
    const double five = 5;
    info.defValues.append(new CAudioParamValueBuffer())->assign(&five, 1);
    dst->setInfo(info, nullptr, CAudioParamChangeOptions());
    // Group 0 becomes 1 + 2 * 10 = 21 and group 1 becomes 3; both must survive the whole-storage
    // change below.
    stage.setDigits("sdelay", 0, {1, 2});
    stage.setDigits("sdelay", 1, {3});
    DoubleChange whole(stage.param("sdelay"), 9999, 0, {4, 4, 4, 4});
    stage.param("sdelay")->applyChange(whole.change, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(dst->controlStorage.getGroupCount(), 2);
    EXPECT_EQ(stage.value("sample-delay", 0), 21);
    EXPECT_EQ(stage.value("sample-delay", 1), 3);
    // Group 7 does not exist, so the read falls back to the default, which shows that the
    // destination's defaults were not replaced by the source's.
    EXPECT_EQ(dst->controlStorage.getElementValue(7, 0), 5);  // the defaults stay
}
