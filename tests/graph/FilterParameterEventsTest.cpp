// The filter module's settings changes driven the way the product drives
// them: "count" and "index" are collector parameters (global parameters of
// the filter's definition, or its module parameters remapped to parameters
// of another object), edits become events through the collector's per-block
// commit and reach the filter at their sample. The filter's output is
// checked against filters built directly at the old and the new settings
// and, for smooth updates, a model of the half-cosine cross-fade.

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Params/CAudioParamDef.h"

#include "DefinitionTree.h"
#include "HeapCallCounter.h"
#include "ProcessTestSupport.h"
#include "ProductGraph.h"
#include "RandomSignal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kFade = 662;  // floor(0.015 x 44100 + 0.5)
constexpr double kPi = 3.14159265358979323846;

// How the filter's "count" and "index" reach the collector.
enum class Route { global, remapped, local };

const char* routeName(Route r) { return r == Route::global ? "global" : r == Route::remapped ? "remapped" : "local"; }

// Filter settings: "count", the "index" elements and, when given, the
// elements of "level", an extra value handed to the generators.
struct Settings {
    double count;
    std::vector<double> index;
    std::vector<double> level = {};
};

std::string joined(const std::vector<double>& v)
{
    std::ostringstream s;
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? "," : "") << v[i];
    return s.str();
}

// An edit of group 0 of a parameter, `at` samples into the run.
struct Edit {
    int at;
    const char* param;  // "count", "index" or "level"
    int32_t element;
    std::vector<double> values;
    bool ownLayout = true;  // false: a layout built apart from the parameter's
};

// A driven process: its sink and its input feed.
struct Driven {
    CAudioProcessBase* process = nullptr;
    std::unique_ptr<ProbeProcess> sink;
    CAudioFeedView* view = nullptr;
};

// One effect instance's collector, environment and engine (the product's
// instance objects), a private definition tree, and the filters made in it.
class FilterRig {
public:
    FilterRig()
    {
        EXPECT_EQ(driver.getError(), "");
        // Prepared: every edit stays an event of its own.
        driver.env->prepared = true;
        baseSlots = engineSlotsInUse(driver.engine);
    }
    ~FilterRig()
    {
        for (Driven& f : made) {
            f.process->disconnect(f.sink.get(), 0, 0);
            delete f.process;
        }
        EXPECT_EQ(engineSlotsInUse(driver.engine), baseSlots) << "engine buffers left behind";
    }
    FilterRig(const FilterRig&) = delete;
    FilterRig& operator=(const FilterRig&) = delete;

    // A filter over `genArray`, started at time 0; null (a failure added)
    // when it could not be made.
    Driven* make(const char* name, Route route, const Settings& s, bool smooth = true)
    {
        auto* def = tree.add<CAudioProcessDefBase>(tree.root, "audio:modFilter", name,
                                                   {{"gen-array", genArray.c_str()},
                                                    {"xfade-length", "0.015"},
                                                    {"is-smooth-update", smooth ? "true" : "false"},
                                                    {"use-gain-always", "false"},
                                                    {"use-time-shift", "false"}});
        tree.add(def, "audio:param-alloc", "a0", {{"param-name", "count"}, {"index", "0"}});
        tree.add(def, "audio:param-alloc", "a1", {{"param-name", "index"}, {"index", "1"}});
        std::vector<std::pair<std::string, std::string>> values{{"count", joined({s.count})}, {"index", joined(s.index)}};
        if (!s.level.empty()) {
            tree.add(def, "audio:param-alloc", "a2", {{"param-name", "level"}, {"index", "2"}});
            values.emplace_back("level", joined(s.level));
        }
        const char* global = route == Route::global ? "true" : "false";
        std::vector<CAudioParamDef*> params;
        for (const auto& [pname, defaults] : values) {
            params.push_back(tree.add<CAudioParamDef>(
                def, "audio:param", pname.c_str(),
                {{"name", pname.c_str()}, {"element-size", "1"}, {"is-global", global}, {"is-storable", "false"},
                 {"converter", "real"}, {"min-values", "-10"}, {"max-values", "10"}, {"def-values", defaults.c_str()}}));
            if (route == Route::remapped) {
                const std::string target = "^ctl." + pname;
                tree.add(def, "audio:param-remap", ("r" + pname).c_str(), {{"orig", pname.c_str()}, {"new", target.c_str()}});
            }
        }
        if (route == Route::remapped) {
            // The targets belong to another object; it gives them their info.
            for (CAudioParamDef* p : params) {
                EXPECT_NE(p, nullptr);
                if (p)
                    driver.collector->getParam(CString("plugin.ctl.") + p->info.name)
                        ->setInfo(p->info, nullptr, CAudioParamChangeOptions());
            }
            driver.collector->commitPendingChanges(0.0);
        }
        EXPECT_EQ(tree.finish(def), "");
        EXPECT_EQ(tree.error, "");
        names.emplace_back(CString("plugin.") + name);
        Driven& f = made.emplace_back();
        EXPECT_EQ(takeChain(def->instantiate(&f.process, &names.back(), &driver.context, 0.0, 0, 0, false, false, false)),
                  "");
        if (!f.process) {
            made.pop_back();
            ADD_FAILURE() << "no process";
            return nullptr;
        }
        f.sink = std::make_unique<ProbeProcess>();
        f.sink->setUp(driver.engine, 0.0, 0, 0);
        f.process->connect(f.sink.get(), 0, 0);
        f.view = f.process->addInput(0, 0, f.process->time);
        f.view->appendQueue(kRate)->addChannel(0, 0, 0);
        return &f;
    }

    // The collector parameter behind the filter's module parameter.
    CAudioParam* param(Route route, const char* filter, const char* pname)
    {
        const std::string prefix = route == Route::remapped ? "plugin.ctl." : std::string("plugin.") + filter + ".";
        return driver.collector->getParam(CString((prefix + pname).c_str()));
    }

    // An edit as the engine link or the host makes it: `offset` seconds into
    // the next host block.
    void edit(CAudioParam* p, const Edit& e, double offset)
    {
        CAudioParamChange change;
        change.group = 0;
        change.element = e.element;
        change.count = int32_t(e.values.size());
        CAudioParamLayout apart;
        apart.esize = 1;
        change.setLayout(e.ownLayout ? p->info.layout : apart);
        change.values = e.values.data();
        CAudioParamChangeOptions options;
        options.time = offset;
        p->applyChange(change, nullptr, options);
    }

    // Runs `input` in host blocks: the edits due in a block are made before
    // it, the commit and the filter's processing count as the audio side.
    // Each block's fading count is recorded in `fading`.
    std::vector<double> drive(Driven& f, Route route, const std::vector<double>& input, const std::vector<Edit>& edits,
                              std::vector<int>* fading = nullptr, int64_t* audioHeapCalls = nullptr)
    {
        std::vector<double> out;
        auto* filter = dynamic_cast<CModFilter*>(f.process);
        for (size_t at = 0; at < input.size(); at += kBlock) {
            const int n = int(std::min<size_t>(kBlock, input.size() - at));
            for (const Edit& e : edits)
                if (e.at >= int(at) && e.at < int(at) + n)
                    edit(param(route, "flt", e.param), e, double(e.at - int(at)) / kRate);
            {
                HeapCallScope scope;
                driver.collector->commitPendingChanges(driver.env->time);
                push(f, input.data() + at, n);
                f.process->process();
                if (audioHeapCalls)
                    *audioHeapCalls += scope.count();
            }
            driver.env->time += double(n) / kRate;
            if (fading && filter)
                fading->push_back(filter->getFadingCount());
            collect(f, out);
        }
        return out;
    }

    // What a filter made at `s` puts out for `input` (no collector involved).
    std::vector<double> reference(const Settings& s, const std::vector<double>& input)
    {
        const std::string name = "ref" + std::to_string(refCount++);
        Driven* f = make(name.c_str(), Route::local, s);
        std::vector<double> out;
        if (!f)
            return out;
        for (size_t at = 0; at < input.size(); at += kBlock) {
            push(*f, input.data() + at, int(std::min<size_t>(kBlock, input.size() - at)));
            f->process->process();
            collect(*f, out);
        }
        return out;
    }

    CModFilterModule* module(const Driven& f) const
    {
        auto* filter = dynamic_cast<CModFilter*>(f.process);
        return filter && filter->getInstanceCount() > 0
                   ? dynamic_cast<CModFilterModule*>(filter->getInstance(0)->module)
                   : nullptr;
    }

    DefinitionTree tree;  // first: it builds the shared root the driver needs
    SliceDriver driver{1};
    std::string genArray = "shared::audio.fltarray.hbf-steep5";  // seven items

private:
    void push(Driven& f, const double* values, int n)
    {
        const int32_t id = driver.engine->acquireBuffer(n * 8);
        std::memcpy(driver.engine->bufferData(id), values, size_t(n) * 8);
        f.view->lastQueue->push(0, id, n);
    }
    void collect(Driven& f, std::vector<double>& out)
    {
        CAudioBlockQueue* queue = f.process->linkQueues[0];
        CAudioBlockRing* ring = queue->ringOf(0);
        for (CAudioBlockNode* node = ring ? ring->head : nullptr; node && node != ring->tail; node = node->next) {
            const double* p = driver.engine->bufferData(node->bufferId);
            out.insert(out.end(), p, p + node->frames);
        }
        queue->drain();
    }

    std::deque<CString> names;
    std::deque<Driven> made;
    int refCount = 0;
    int baseSlots = 0;
};

// The model: the filter runs `first` from sample 0; switch j, at sample
// at[j], starts a fresh filter at settings[j] and fades to it over kFade
// samples with the gains 0.5 -/+ 0.5 cos(pi i / kFade). `fresh[j]` is what
// a filter made at settings[j] puts out for the input from at[j] on.
std::vector<double> modelOutput(const std::vector<double>& first, const std::vector<int>& at,
                                const std::vector<std::vector<double>>& fresh)
{
    std::vector<double> expected(first);
    for (size_t j = 0; j < at.size(); ++j) {
        const size_t from = size_t(at[j]);
        for (size_t n = from; n < expected.size(); ++n) {
            const double y = fresh[j][n - from];
            const size_t i = n - from;
            if (i < size_t(kFade)) {
                const double s = 0.5 * std::cos(kPi * double(i) / kFade);
                expected[n] = (0.5 - s) * y + (0.5 + s) * expected[n];
            } else {
                expected[n] = y;
            }
        }
    }
    return expected;
}

// The first sample where `out` leaves the model: samples outside every fade
// must be equal, those inside within `tolerance`. -1 when none.
long firstMismatch(const std::vector<double>& out, const std::vector<double>& expected, const std::vector<int>& at,
                   double tolerance)
{
    if (out.size() != expected.size())
        return 0;
    for (size_t n = 0; n < out.size(); ++n) {
        bool fading = false;
        for (int a : at)
            fading = fading || (long(n) >= a && long(n) < a + kFade);
        const double diff = std::fabs(out[n] - expected[n]);
        if (fading ? !(diff <= tolerance) : out[n] != expected[n])
            return long(n);
    }
    return -1;
}

std::vector<double> tail(const std::vector<double>& v, int from) { return {v.begin() + from, v.end()}; }

const Settings kStart{3, {1, 2, 3}};

}  // namespace

// An edit of "count" or of "index" element 0, made at a block boundary or
// inside a block: the fade starts at the edit's sample, runs exactly 662
// samples, and what follows is the output of a filter made at the new
// settings from that sample on.
TEST(FilterParameterEvents, AnEditStartsAFadeAtItsSampleOntoTheNewCascade)
{
    const struct {
        const char* name;
        Edit edit;
        Settings after;
    } cases[] = {
        {"count 3 to 2", {0, "count", 0, {2}}, {2, {1, 2, 3}}},
        {"count 3 to 5", {0, "count", 0, {5}}, {5, {1, 2, 3}}},
        {"index 1 to 4 in stage 0", {0, "index", 0, {4}}, {3, {4, 2, 3}}},
        {"index 3 to 0 in stage 2", {0, "index", 2, {0}}, {3, {1, 2, 0}}},
    };
    const std::vector<double> input = randomSignal(4096, 7);
    for (const Route route : {Route::global, Route::remapped}) {
        for (const int at : {2 * kBlock, 2 * kBlock + 100}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << routeName(route) << ", " << c.name << " at " << at);
                FilterRig rig;
                Driven* made = rig.make("flt", route, kStart);
                ASSERT_NE(made, nullptr);
                Driven& f = *made;
                Edit e = c.edit;
                e.at = at;
                std::vector<int> fading;
                const std::vector<double> out = rig.drive(f, route, input, {e}, &fading);
                const std::vector<double> before = rig.reference(kStart, input);
                const std::vector<double> after = rig.reference(c.after, tail(input, at));
                ASSERT_EQ(out.size(), input.size());
                // The old and the new filter differ where an early or late
                // fade would show.
                for (const int i : {1, kFade - 1})
                    ASSERT_GT(std::fabs(before[size_t(at + i)] - after[size_t(i)]), 1e-3) << i;
                EXPECT_EQ(dynamic_cast<CModFilter*>(f.process)->getFadeSamples(), kFade);
                EXPECT_EQ(firstMismatch(out, modelOutput(before, {at}, {after}), {at}, 1e-9), -1);
                // Fading from the edit's block until the fade's end.
                for (size_t b = 0; b < fading.size(); ++b) {
                    const int start = int(b) * kBlock;
                    const int end = start + kBlock;
                    EXPECT_EQ(fading[b], at < end && at + kFade > end ? 1 : 0) << "block " << b;
                }
                CModFilterModule* m = rig.module(f);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->getStageCount(), int(c.after.count));
            }
        }
    }
}

// An edit that arrives while a fade runs is applied when the fade ends, as
// one new fade from the settings faded in; one that leaves the faded-in
// settings as they are starts none.
TEST(FilterParameterEvents, AnEditDuringAFadeRunsAsOneNewFadeAfterIt)
{
    constexpr int at = 2 * kBlock + 100;
    const struct {
        const char* name;
        std::vector<Edit> edits;
        std::vector<Settings> switches;  // the settings each fade goes to
    } cases[] = {
        {"3, 2, then 1", {{at, "count", 0, {2}}, {at + 200, "count", 0, {1}}}, {{2, {1, 2, 3}}, {1, {1, 2, 3}}}},
        {"3, 2, then back to 3", {{at, "count", 0, {2}}, {at + 200, "count", 0, {3}}}, {{2, {1, 2, 3}}, {3, {1, 2, 3}}}},
        {"count, then index", {{at, "count", 0, {2}}, {at + 1, "index", 0, {6}}}, {{2, {1, 2, 3}}, {2, {6, 2, 3}}}},
        {"3, 2, then 2 again", {{at, "count", 0, {2}}, {at + 200, "count", 0, {2}}}, {{2, {1, 2, 3}}}},
        {"3, 2, 1, then 2", {{at, "count", 0, {2}}, {at + 100, "count", 0, {1}}, {at + 200, "count", 0, {2}}},
         {{2, {1, 2, 3}}}},
    };
    const std::vector<double> input = randomSignal(5120, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterRig rig;
        Driven* made = rig.make("flt", Route::global, kStart);
        ASSERT_NE(made, nullptr);
        Driven& f = *made;
        const std::vector<double> out = rig.drive(f, Route::global, input, c.edits);
        ASSERT_EQ(out.size(), input.size());
        std::vector<int> starts;
        std::vector<std::vector<double>> fresh;
        for (size_t j = 0; j < c.switches.size(); ++j) {
            starts.push_back(at + int(j) * kFade);
            fresh.push_back(rig.reference(c.switches[j], tail(input, starts.back())));
        }
        const std::vector<double> first = rig.reference(kStart, input);
        EXPECT_EQ(firstMismatch(out, modelOutput(first, starts, fresh), starts, 1e-9), -1);
        EXPECT_EQ(dynamic_cast<CModFilter*>(f.process)->getFadingCount(), 0);
    }
}

// Edits that leave the settings as they are start no fade: the filter runs
// on with its state, sample for sample what it would have put out anyway.
// An edit built with a layout of its own (not the parameter's) is not taken
// by the parameter's storages; it changes nothing either.
TEST(FilterParameterEvents, EditsThatChangeNoSettingStartNoFade)
{
    const struct {
        const char* name;
        Edit edit;
        double count;   // what the filter's slots hold afterwards
        double index0;
    } cases[] = {
        {"count to its value", {0, "count", 0, {3}}, 3, 1},
        {"count to a value of the same nearest integer", {0, "count", 0, {3.2}}, 3.2, 1},
        {"index to its value", {0, "index", 0, {1}}, 3, 1},
        {"index to a value of the same nearest integer", {0, "index", 0, {0.6}}, 3, 0.6},
        {"every index element to its value", {0, "index", 0, {1, 2, 3}}, 3, 1},
        {"an index element no stage reads", {0, "index", 3, {6}}, 3, 1},
        {"count with a layout built apart", {0, "count", 0, {2}, false}, 3, 1},
    };
    const std::vector<double> input = randomSignal(3072, 5);
    for (const Route route : {Route::global, Route::remapped}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << routeName(route) << ", " << c.name);
            FilterRig rig;
            Driven* made = rig.make("flt", route, kStart);
            ASSERT_NE(made, nullptr);
            Driven& f = *made;
            // One block first, so that the module runs before the edit.
            const std::vector<double> silence(size_t(kBlock), 0.0);
            rig.drive(f, route, silence, {});
            CModFilterModule* running = rig.module(f);
            ASSERT_NE(running, nullptr);
            Edit e = c.edit;
            e.at = kBlock + 30;
            std::vector<int> fading;
            const std::vector<double> out = rig.drive(f, route, input, {e}, &fading);
            EXPECT_EQ(rig.module(f), running);
            EXPECT_EQ(fading, std::vector<int>(fading.size(), 0));
            EXPECT_EQ(running->value(running->countStorage, -1.0), c.count);
            EXPECT_EQ(running->value(running->indexStorage, -1.0), c.index0);
            std::vector<double> silenceThenInput(silence);
            silenceThenInput.insert(silenceThenInput.end(), input.begin(), input.end());
            EXPECT_EQ(out, tail(rig.reference(kStart, silenceThenInput), kBlock));
        }
    }
}

// Once the switches have run a few times (the pooled modules, their stages
// and kernel records have grown to what the edits need), the same edits
// make no heap call on the audio side: the collector's commit and the
// filter's blocks, switches and fades included.
TEST(FilterParameterEvents, SwitchesAfterWarmUpMakeNoHeapCallOnTheAudioSide)
{
    FilterRig rig;
    Driven* made = rig.make("flt", Route::global, kStart);
    ASSERT_NE(made, nullptr);
    Driven& f = *made;
    const std::vector<double> input = randomSignal(8 * kBlock, 3);
    const std::vector<Edit> round = {
        {kBlock + 10, "count", 0, {2}},
        {kBlock + 300, "index", 0, {5}},  // during the fade
        {4 * kBlock, "count", 0, {3}},
        {5 * kBlock + 7, "index", 0, {1}},
        {6 * kBlock + 500, "count", 0, {3}},  // no change
    };
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        int64_t calls = 0;
        std::vector<int> fading;
        rig.drive(f, Route::global, input, round, &fading, &calls);
        int fadingBlocks = 0;
        for (int n : fading)
            fadingBlocks += n;
        EXPECT_GE(fadingBlocks, 4);  // the round did switch
        if (r >= 3) {
            EXPECT_EQ(calls, 0);
        }
    }
}

// Without "is-smooth-update" the running module changes in place: a stage
// that "count" takes off and later brings back starts from a fresh state,
// the stages before it run on with theirs.
TEST(FilterParameterEvents, InPlaceAStageThatLeavesAndComesBackStartsFresh)
{
    constexpr int down = 2 * kBlock + 100;
    constexpr int up = 4 * kBlock + 37;
    FilterRig rig;
    Driven* made = rig.make("flt", Route::global, kStart, false);
    ASSERT_NE(made, nullptr);
    const std::vector<double> input = randomSignal(6 * kBlock, 13);
    std::vector<int> fading;
    const std::vector<double> out =
        rig.drive(*made, Route::global, input, {{down, "count", 0, {2}}, {up, "count", 0, {3}}}, &fading);
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(fading, std::vector<int>(fading.size(), 0));
    CModFilterModule* m = rig.module(*made);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getStageCount(), 3);
    // Stages 0 and 1 since the start; stage 2 (item 3, gain 0.5) fresh from
    // `up`, filtering what the two put out. The kernel gains are applied at
    // other places than in the module, so the sums differ in rounding only.
    const std::vector<double> three = rig.reference(kStart, input);
    const std::vector<double> two = rig.reference({2, {1, 2}}, input);
    const std::vector<double> again = rig.reference({1, {3}}, tail(two, up));
    long mismatch = -1;
    for (size_t n = 0; n < out.size() && mismatch < 0; ++n) {
        const double expected = n < size_t(down) ? three[n] : n < size_t(up) ? two[n] : again[n - size_t(up)];
        if (!(std::fabs(out[n] - expected) <= 1e-12))
            mismatch = long(n);
    }
    EXPECT_EQ(mismatch, -1);
    // A stage 2 that kept a state would still put out about what the three
    // stages did; the fresh one does not.
    EXPECT_GT(std::fabs(three[size_t(up) + 1] - again[1]), 1e-3);
}

namespace {

// One identity kernel whose gain is the stage's first extra value.
class LevelGen : public CAudioFilterGen {
public:
    void generate(CAudioFilterDesc& desc, double, const double* extra, int32_t extraCount) override
    {
        desc.clear();
        CAudioFilterKernelDesc* k = desc.addKernel();
        k->kind = 0;  // all coefficients 0: the identity
        k->gain = extraCount > 0 ? extra[0] : 1.0;
        for (int i = 0; i < 4; ++i)
            k->a.append(0.0);
    }
};

}  // namespace

// Extra values reach the generators through the collector like "index": an
// edit that changes a stage's value fades to the new filter, one that
// leaves it as it is starts no fade.
TEST(FilterParameterEvents, EditsOfAnExtraValueFadeOnlyWhenTheValueChanges)
{
    registerTestClass("test:fltgen-level", objectFactory<LevelGen>, CObject::initClassInfo);
    constexpr int at = kBlock + 200;
    const struct {
        const char* name;
        Edit edit;
        double gainAfter;  // of the stage from the edit on; the same: no fade
    } cases[] = {
        {"a new level", {at, "level", 0, {0.25}}, 0.25},
        {"the same level", {at, "level", 0, {0.5}}, 0.5},
        {"a level no stage reads", {at, "level", 1, {0.25}}, 0.5},
    };
    const std::vector<double> input = randomSignal(4 * kBlock, 17);
    for (const Route route : {Route::global, Route::remapped}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << routeName(route) << ", " << c.name);
            FilterRig rig;
            CObject* array = rig.tree.add(rig.tree.root, "audio:fltgen-array", "levels", {});
            ASSERT_EQ(rig.tree.finish(rig.tree.add(array, "test:fltgen-level", "gen", {})), "");
            ASSERT_EQ(rig.tree.finish(rig.tree.add(array, "audio:fltgen-array-item", "item",
                                                   {{"index", "0"}, {"fltgen", "^gen"}})),
                      "");
            ASSERT_EQ(rig.tree.finish(array), "");
            rig.genArray = str(array->getFullName());
            Driven* made = rig.make("flt", route, {1, {0}, {0.5}});
            ASSERT_NE(made, nullptr);
            std::vector<int> fading;
            const std::vector<double> out = rig.drive(*made, route, input, {c.edit}, &fading);
            ASSERT_EQ(out.size(), input.size());
            const bool fades = c.gainAfter != 0.5;
            long mismatch = -1;
            for (size_t n = 0; n < out.size() && mismatch < 0; ++n) {
                double gain = 0.5;
                if (long(n) >= at) {
                    const double i = double(long(n) - at);
                    const double s = i < kFade ? 0.5 * std::cos(kPi * i / kFade) : -0.5;
                    gain = (0.5 - s) * c.gainAfter + (0.5 + s) * 0.5;
                }
                if (!(std::fabs(out[n] - gain * input[n]) <= 1e-12))
                    mismatch = long(n);
            }
            EXPECT_EQ(mismatch, -1);
            int fadingBlocks = 0;
            for (int n : fading)
                fadingBlocks += n;
            EXPECT_EQ(fadingBlocks, fades ? 1 : 0);
        }
    }
}
