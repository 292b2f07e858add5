// Visualisation records: body sizes, envelopes, skipping, spectra inline and
// in a block, copies, and the refusal of negative sizes.

#include "Audio/Link/CAudioVizData.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "LinkTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Checks how visualisation records are written, read back and cloned. An envelope holds the kind,
// the body size and the body: writeEnvelope produces it and loadRecord turns it into a record of
// the matching class, while save and load handle the body alone. One record pointer is passed from
// load to load: a successful load replaces what it holds, a skipped kind leaves it null and a
// failed load leaves it untouched. Whoever holds the pointer last deletes it.
TEST(CAudioVizData, BodySizesOfEveryKind)
{
    CAudioVizDataMeter meter;
    CAudioVizDataInfo info;
    CAudioVizDataSpectrum empty;
    CAudioVizData plain;
    CAudioVizDataSpectrum three;
    three.setBinCount(3);
    CAudioVizDataInfo named;
    named.text = "abcde";
    // The header alone takes 24 bytes: three ints, the time as a double and the slot, 12 + 8 + 4.
    // A meter adds two doubles and reaches 40, three bins add 3 * 8 = 24 to the empty spectrum's
    // 52, and five characters take the info from 32 to 37.
    struct Case {
        const CAudioVizData* record;
        size_t bytes;
    } cases[] = {{&meter, 40}, {&info, 32}, {&empty, 52}, {&plain, 24}, {&three, 52 + 24}, {&named, 37}};
    for (const Case& c : cases)
        EXPECT_EQ(written([&](COutputStream& out) { return c.record->save(out); }).size(), c.bytes);
}

TEST(CAudioVizData, RoundTripThroughEnvelopes)
{
    CAudioVizDataInfo info;
    info.index = 3;
    info.group = 2;
    info.aux = -7;
    info.time = 1.25;
    info.slot = 5;
    info.text = "peak";
    info.value = 99;
    CAudioVizDataSpectrum spectrum;
    // Six bins are more than the four that fit inline, so this spectrum travels through the block;
    // its last bin is 5 * 0.5 = 2.5.
    spectrum.setBinCount(6);
    for (int i = 0; i < 6; ++i)
        spectrum.getBins()[i] = i * 0.5;
    spectrum.param0 = 2.5;
    spectrum.param1 = 4;
    spectrum.param2 = -4;
    spectrum.param3 = 8.0;
    CAudioVizDataMeter meter;
    meter.reading0 = -3.0;
    meter.reading1 = 6.0;
    CMemoryWriteBuffer scratch;
    const Bytes bytes = written([&](COutputStream& out) {
        CErrorList* err = CAudioVizData::writeEnvelope(out, info, scratch);
        // Each further write runs only while err is null, so the first error is the one returned
        // and not overwritten.
        if (!err)
            err = CAudioVizData::writeEnvelope(out, spectrum, scratch);
        if (!err)
            err = CAudioVizData::writeEnvelope(out, meter, scratch);
        return err;
    });
    CMemoryReader in = readerOf(bytes);
    CAudioVizData* record = nullptr;
    ASSERT_EQ(takeChain(CAudioVizData::loadRecord(in, record)), "");
    auto* i = dynamic_cast<CAudioVizDataInfo*>(record);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->kind, kVizInfo);
    EXPECT_EQ(i->index, 3);
    EXPECT_EQ(i->group, 2);
    EXPECT_EQ(i->aux, -7);
    EXPECT_EQ(i->time, 1.25);
    EXPECT_EQ(i->slot, 5);
    EXPECT_EQ(str(i->text), "peak");
    EXPECT_EQ(i->value, 99);
    // This load replaces the info record, so i must not be used from here on; the same goes for s
    // after the next one.
    ASSERT_EQ(takeChain(CAudioVizData::loadRecord(in, record)), "");
    auto* s = dynamic_cast<CAudioVizDataSpectrum*>(record);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getBinCount(), 6);
    EXPECT_FALSE(s->binsInline());
    EXPECT_EQ(s->getBins()[5], 2.5);
    EXPECT_EQ(s->param1, 4);
    EXPECT_EQ(s->param2, -4);
    EXPECT_EQ(s->param3, 8.0);
    ASSERT_EQ(takeChain(CAudioVizData::loadRecord(in, record)), "");
    auto* m = dynamic_cast<CAudioVizDataMeter*>(record);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->reading0, -3.0);
    EXPECT_EQ(m->reading1, 6.0);
    delete record;
}

TEST(CAudioVizData, PlainAndUnknownKindsAreSkippedBySize)
{
    Bytes bytes;
    // Each of these envelopes is 8 + 5 = 13 bytes, and its body is too short for the 24-byte
    // header. Only skipping by the stated size brings the reader to the meter at byte 39.
    for (int32_t kind : {2, 9, -1}) {
        putInt(bytes, kind);
        putInt(bytes, 5);
        bytes.insert(bytes.end(), 5, 0xAB);
    }
    putInt(bytes, kVizMeter);
    putInt(bytes, 40);
    for (int i = 0; i < 3; ++i)
        putInt(bytes, i);
    putDouble(bytes, 0.5);
    putInt(bytes, -1);
    putDouble(bytes, 1.0);
    putDouble(bytes, 2.0);
    CMemoryReader in = readerOf(bytes);
    // Starts non-null, so the null after the first skip shows that a skipped kind clears the
    // pointer instead of leaving the earlier record in it.
    CAudioVizData* record = new CAudioVizDataMeter();
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(takeChain(CAudioVizData::loadRecord(in, record)), "");
        EXPECT_EQ(record, nullptr);
    }
    ASSERT_EQ(takeChain(CAudioVizData::loadRecord(in, record)), "");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<CAudioVizDataMeter*>(record)->reading1, 2.0);
    delete record;
}

TEST(CAudioVizData, SpectrumBinsInlineUpToFourAndReplacedOnReload)
{
    // 4 and 5 lie on either side of the inline limit; 0 checks that a reload can also empty a
    // spectrum that had bins.
    for (int32_t n : {0, 4, 5, 64}) {
        CAudioVizDataSpectrum source;
        source.setBinCount(n);
        for (int i = 0; i < n; ++i)
            source.getBins()[i] = i;
        const Bytes bytes = written([&](COutputStream& out) { return source.save(out); });
        CAudioVizDataSpectrum target;
        target.setBinCount(9);  // a block that the load must free
        CMemoryReader in = readerOf(bytes);
        ASSERT_EQ(takeChain(target.load(in)), "");
        EXPECT_EQ(target.getBinCount(), n);
        EXPECT_EQ(target.binsInline(), n <= 4) << n;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(target.getBins()[i], i);
    }
}

TEST(CAudioVizData, FailedLoadKeepsTheHeldRecordAndRefusesNegativeCounts)
{
    CAudioVizDataMeter meter;
    meter.reading0 = 4.0;
    CMemoryWriteBuffer scratch;
    Bytes whole = written([&](COutputStream& out) { return CAudioVizData::writeEnvelope(out, meter, scratch); });
    Bytes negativeSize;
    putInt(negativeSize, kVizPlain);
    putInt(negativeSize, -4);
    Bytes negativeBins;
    putInt(negativeBins, kVizSpectrum);
    putInt(negativeBins, 52);
    // A header of zeros, then -2 in the place of the bin count, which directly follows the
    // header's 24 bytes.
    for (int i = 0; i < 3; ++i)
        putInt(negativeBins, 0);
    putDouble(negativeBins, 0.0);
    putInt(negativeBins, 0);
    putInt(negativeBins, -2);
    Bytes hugeBins = negativeBins;
    // Swaps the final count of -2 for 0x10000000. At 8 bytes a bin that is 2^31 bytes, one more
    // than an int32_t can hold, and no bin data follows.
    hugeBins.resize(hugeBins.size() - 4);
    putInt(hugeBins, 0x10000000);
    // The two cut envelopes end one byte before the meter's end and after six bytes, halfway
    // through the size field.
    const Bytes cases[] = {Bytes(whole.begin(), whole.end() - 1), negativeSize, negativeBins, hugeBins, Bytes(whole.begin(), whole.begin() + 6)};
    for (const Bytes& bytes : cases) {
        // The held record is of a kind that none of the inputs names, so finding an info
        // afterwards proves that the failed load did not replace it.
        CAudioVizData* held = new CAudioVizDataInfo();
        CMemoryReader in = readerOf(bytes);
        EXPECT_NE(takeChain(CAudioVizData::loadRecord(in, held)), "");
        EXPECT_NE(dynamic_cast<CAudioVizDataInfo*>(held), nullptr);
        delete held;
    }
}

TEST(CAudioVizData, CloneCopiesKindHeaderAndFieldsButNotTimeOrSlot)
{
    CAudioVizDataSpectrum s;
    s.index = 1;
    s.group = 7;
    s.aux = 3;
    s.time = 9.0;
    s.slot = 4;
    s.setBinCount(2);
    s.getBins()[0] = 0.5;
    s.getBins()[1] = 0.25;
    s.param0 = 1.0;
    s.param3 = 3.0;
    // The copy starts with time 0.0 and slot -1 whatever the source held, here 9.0 and 4. A caller
    // that needs them must set them on the copy.
    CAudioVizData* copy = CAudioVizData::clone(s);
    auto* c = dynamic_cast<CAudioVizDataSpectrum*>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, kVizSpectrum);
    EXPECT_EQ(c->index, 1);
    EXPECT_EQ(c->group, 7);
    EXPECT_EQ(c->aux, 3);
    EXPECT_EQ(c->time, 0.0);
    EXPECT_EQ(c->slot, -1);
    EXPECT_EQ(c->getBinCount(), 2);
    EXPECT_EQ(c->getBins()[1], 0.25);
    EXPECT_EQ(c->param3, 3.0);
    delete copy;
    CAudioVizDataInfo info;
    info.text = "level";
    info.value = 12;
    CAudioVizData* infoCopy = CAudioVizData::clone(info);
    EXPECT_EQ(str(static_cast<CAudioVizDataInfo*>(infoCopy)->text), "level");
    EXPECT_EQ(static_cast<CAudioVizDataInfo*>(infoCopy)->value, 12);
    delete infoCopy;
    // A base record with an unknown kind is cloned as a plain one, so the number 17 does not
    // survive the copy.
    CAudioVizData odd;
    odd.kind = 17;
    CAudioVizData* oddCopy = CAudioVizData::clone(odd);
    EXPECT_EQ(oddCopy->kind, kVizPlain);
    delete oddCopy;
}

}  // namespace
