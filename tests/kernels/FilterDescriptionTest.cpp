// A filter description rewritten by its generator: the records a clear sets
// aside come back from addKernel with a new record's values, and the
// prepared coefficient buffers they held are released at the clear.

#include "Audio/Filters/CAudioFilterDesc.h"

#include "EngineFixture.h"

using namespace zem;
using namespace zemtest;

namespace {

class FilterDescription : public EngineFixture {};

// Fills a record with values that no new record has.
void fill(CAudioFilterKernelDesc* k, CDCDAWEngine* engine, int32_t prepared)
{
    k->kind = 13;
    k->reserved = 1;
    k->gain = 0.5;
    k->branchDelay = 3;
    for (int i = 0; i < 7; ++i) {
        k->a.append(0.1 * i);
        k->b.append(-0.1 * i);
    }
    k->preparedEngine = prepared != -1 ? engine : nullptr;
    k->preparedId = prepared;
    k->preparedCount = prepared != -1 ? 14 : 0;
}

void expectNew(const CAudioFilterKernelDesc* k)
{
    EXPECT_EQ(k->kind, 0);
    EXPECT_EQ(k->reserved, 0);
    EXPECT_EQ(k->gain, 0.0);
    EXPECT_EQ(k->branchDelay, 0);
    EXPECT_EQ(k->a.getCount(), 0);
    EXPECT_EQ(k->b.getCount(), 0);
    EXPECT_EQ(k->preparedEngine, nullptr);
    EXPECT_EQ(k->preparedId, -1);
    EXPECT_EQ(k->preparedCount, 0);
}

}  // namespace

TEST_F(FilterDescription, ClearedRecordsComeBackAsNewOnesInTheirOrder)
{
    const int32_t base = engine->getStats().slotsInUse;
    CAudioFilterDesc desc;
    CAudioFilterKernelDesc* first = desc.addKernel();
    CAudioFilterKernelDesc* second = desc.addKernel();
    expectNew(first);
    fill(first, engine, buffer(std::vector<double>(14, 1.0)));
    fill(second, engine, -1);
    desc.parallel = 1;
    desc.latency = 10;
    ASSERT_EQ(engine->getStats().slotsInUse, base + 1);

    desc.clear();
    EXPECT_EQ(desc.kernels.getCount(), 0);
    EXPECT_EQ(desc.parallel, 0);
    EXPECT_EQ(desc.latency, 0);
    EXPECT_EQ(engine->getStats().slotsInUse, base);  // the prepared buffer let go

    // Rewritten with one kernel more: the two records in their places, then
    // a new one.
    CAudioFilterKernelDesc* const again[] = {desc.addKernel(), desc.addKernel(), desc.addKernel()};
    for (const CAudioFilterKernelDesc* record : again)
        expectNew(record);
    EXPECT_EQ(again[0], first);
    EXPECT_EQ(again[1], second);
    EXPECT_NE(again[2], first);
    EXPECT_NE(again[2], second);
    EXPECT_EQ(desc.kernels.getCount(), 3);
    // Coefficients appended to a reused record start at its first place.
    desc.kernels[0]->a.append(2.5);
    EXPECT_EQ(desc.kernels[0]->a.getCount(), 1);
    EXPECT_EQ(desc.kernels[0]->a[0], 2.5);
}

// A record destroyed with its description, whether in use or set aside,
// releases its prepared buffer.
TEST_F(FilterDescription, DestroyingReleasesPreparedBuffers)
{
    const int32_t base = engine->getStats().slotsInUse;
    {
        CAudioFilterDesc desc;
        fill(desc.addKernel(), engine, buffer({1.0}));
        desc.clear();
        fill(desc.addKernel(), engine, buffer({2.0}));
        fill(desc.addKernel(), engine, buffer({3.0}));
        EXPECT_EQ(engine->getStats().slotsInUse, base + 2);
    }
    EXPECT_EQ(engine->getStats().slotsInUse, base);
}
