// Store-bound parameters of two instances agree after edits that overlap:
// the write an edit defers until its parameter's lock is left carries the
// value the parameter holds when the write runs.

#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"
#include "Core/CApplicationData.h"
#include "WrapperTestSupport.h"

#include <cmath>

using namespace zem;
using namespace plugintest;

namespace {

CAudioParam* storeBound(CAudioWrapperVST* effect, const char* path)
{
    for (int i = 0; i < effect->getGlobalParamCount(); ++i)
        if (effect->getGlobalParam(i)->getParam()->getName() == path)
            return effect->getGlobalParam(i)->getParam();
    ADD_FAILURE() << "no store-bound parameter " << path;
    return nullptr;
}

// Counts the writes of one entry of the per-user store while it lives.
class EntryWrites : public CBridge {
public:
    explicit EntryWrites(const char* entry) : name(entry) { attach(&CLocalData::instance, entryChannel(name)); }
    ~EntryWrites() override { attach(nullptr, 0); }
    void update(const CBridgeNotice*) override { ++count; }
    CString name;
    int count = 0;
};

}  // namespace

// Instances that start write nothing; an edit in one writes the entry once
// and the other takes the value without writing it back.
TEST(GlobalParamSync, AnEditWritesTheEntryOnce)
{
    EntryWrites writes("integration-time");
    OpenEffect first = openEffect();
    OpenEffect second = openEffect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(writes.count, 0);
    CAudioParam* a = storeBound(first.get(), "plugin.modMain.meter-rmstime");
    CAudioParam* b = storeBound(second.get(), "plugin.modMain.meter-rmstime");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
    const double wanted = std::fabs(valueOf(a) - (lo + 0.5 * (hi - lo))) > 1e-6 ? lo + 0.5 * (hi - lo) : lo;
    setFirstValue(a, wanted);
    EXPECT_EQ(writes.count, 1);
    EXPECT_NEAR(valueOf(b), valueOf(a), 0.001 * (hi - lo)) << "up to the stored text's rounding";
}

// One instance's edit is still inside its parameter's lock when the other
// instance's edit is written and loaded into it; the first write then
// follows with what its parameter holds by now, so both end alike.
TEST(GlobalParamSync, OverlappingEditsOfTwoInstancesEndOnOneValue)
{
    for (const char* path : {"plugin.modMain.meter-rmstime", "plugin.modMain.meter-releasetime"}) {
        SCOPED_TRACE(path);
        OpenEffect first = openEffect();
        OpenEffect second = openEffect();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        CAudioParam* a = storeBound(first.get(), path);
        CAudioParam* b = storeBound(second.get(), path);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Two values inside the range, both other than the one held, that
        // survive the store's text.
        const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
        std::vector<double> picks;
        for (double f : {0.25, 0.5, 0.75}) {
            const double v = std::round((lo + f * (hi - lo)) * 100.0) / 100.0;
            if (std::fabs(v - valueOf(a)) > 1e-9)
                picks.push_back(v);
        }
        ASSERT_GE(picks.size(), 2u);
        const double mine = picks[0], theirs = picks[1];
        {
            CAudioParamLockContext held(a->getLock(), nullptr);
            CAudioParamChange change;
            change.count = 1;
            change.setLayout(a->info.layout);
            change.values = &mine;
            a->applyChange(change, &held, CAudioParamChangeOptions());
            setFirstValue(b, theirs);
            EXPECT_NEAR(valueOf(a), theirs, 1e-9) << "the other's write reached this instance";
        }
        EXPECT_EQ(valueOf(a), valueOf(b));
        EXPECT_NEAR(valueOf(b), theirs, 1e-9);
    }
}
