// Store-bound parameters of two instances agree after edits that overlap:
// the write an edit defers until its parameter's lock is left carries the
// value the parameter holds when the write runs.

#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"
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

}  // namespace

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
