// The effect records as the effects take and retire them, driven directly:
// a retired record goes to no new instance until more than
// kEffectRecordQuarantine later ones wait behind it, comes back with its
// entries and without its data, and a host that opens and closes instances
// without end keeps a bounded number of records.

#include "VST/EffectRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>

using namespace zem;
using namespace zem::vst;

namespace {

VstIntPtr ZEM_VST_CALL stubDispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

void ZEM_VST_CALL stubProcess(AEffect*, float**, float**, VstInt32) {}

void ZEM_VST_CALL stubProcessDouble(AEffect*, double**, double**, VstInt32) {}

void ZEM_VST_CALL stubSetParameter(AEffect*, VstInt32, float) {}

float ZEM_VST_CALL stubGetParameter(AEffect*, VstInt32)
{
    return 0.0f;
}

}  // namespace

// One instance open at a time, as a host that closes each before it opens
// the next. The tests before this one leave fewer records waiting than the
// quarantine holds, so the first record comes back exactly when the
// quarantine is full behind it.
TEST(EffectRecords, ARetiredRecordComesBackOnlyBehindTheQuarantineWithItsEntries)
{
    AEffect& first = takeEffectRecord();
    first.dispatcher = &stubDispatcher;
    first.process = &stubProcess;
    first.setParameter = &stubSetParameter;
    first.getParameter = &stubGetParameter;
    first.processReplacing = &stubProcess;
    first.processDoubleReplacing = &stubProcessDouble;
    first.numPrograms = 16;
    first.numParams = 40;
    first.numInputs = 8;
    first.numOutputs = 8;
    first.flags = kEffectFlagHasEditor | kEffectFlagCanReplacing;
    first.resvd1 = 1;
    first.resvd2 = 2;
    first.initialDelay = 10000;
    first.realQualities = 3;
    first.offQualities = 4;
    first.ioRatio = 1.0f;
    first.user = &first;
    first.uniqueID = 0x5464776C;
    first.version = 7;
    first.future[0] = 1;
    first.future[sizeof first.future - 1] = 1;
    // Dead, as the effect's destructor leaves it: object null, magic 0.
    retireEffectRecord(first);

    std::set<AEffect*> taken;
    for (int i = 0; i < kEffectRecordQuarantine; ++i) {
        AEffect& record = takeEffectRecord();
        ASSERT_NE(&record, &first) << "handed out again with only " << i << " records retired after it";
        taken.insert(&record);
        retireEffectRecord(record);
    }
    AEffect& again = takeEffectRecord();
    ASSERT_EQ(&again, &first) << "the oldest goes first once the quarantine is full behind it";
    taken.insert(&again);
    EXPECT_EQ(again.dispatcher, &stubDispatcher);
    EXPECT_EQ(again.process, &stubProcess);
    EXPECT_EQ(again.setParameter, &stubSetParameter);
    EXPECT_EQ(again.getParameter, &stubGetParameter);
    EXPECT_EQ(again.processReplacing, &stubProcess);
    EXPECT_EQ(again.processDoubleReplacing, &stubProcessDouble);
    EXPECT_EQ(again.magic, 0);
    EXPECT_EQ(again.object, nullptr);
    const VstInt32 counts[] = {again.numPrograms, again.numParams,    again.numInputs,     again.numOutputs,
                               again.flags,       again.initialDelay, again.realQualities, again.offQualities,
                               again.uniqueID,    again.version};
    for (VstInt32 count : counts)
        EXPECT_EQ(count, 0);
    EXPECT_EQ(again.resvd1, 0);
    EXPECT_EQ(again.resvd2, 0);
    EXPECT_EQ(again.ioRatio, 0.0f);
    EXPECT_EQ(again.user, nullptr);
    for (char c : again.future)
        EXPECT_EQ(c, 0);
    retireEffectRecord(again);

    // 20,000 instances opened and closed in all: the records stay those the
    // quarantine holds and the one in use.
    for (int i = kEffectRecordQuarantine + 1; i < 20000; ++i) {
        AEffect& record = takeEffectRecord();
        taken.insert(&record);
        retireEffectRecord(record);
    }
    EXPECT_EQ(taken.size(), size_t(kEffectRecordQuarantine) + 1);
}
