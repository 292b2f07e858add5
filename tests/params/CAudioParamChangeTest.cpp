// Layouts, value buffers, id rounding and the change record.

#include "Audio/Params/CAudioParamChange.h"

#include "Core/CMath.h"
#include "ParamTestSupport.h"

#include <cmath>
#include <limits>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

// Starts from {1, 0, 3} and changes one field at a time, so a comparison that skipped a field
// would fail on its own line. The fields are element size, data type and revision, in that order:
// the change below with esize 1, dtype 0 and revision 5 has the layout {1, 0, 5}.
TEST(CAudioParamLayout, EqualOnlyWhenAllThreeFieldsAre)
{
    const CAudioParamLayout a{1, 0, 3};
    EXPECT_TRUE(a == (CAudioParamLayout{1, 0, 3}));
    EXPECT_FALSE(a == (CAudioParamLayout{1, 0, 4}));
    EXPECT_FALSE(a == (CAudioParamLayout{2, 0, 3}));
    EXPECT_FALSE(a == (CAudioParamLayout{1, 1, 3}));
}

// The count passed to assign decides where the values live, and a buffer can move both ways: 16
// stay inline, 17 go to a block, and a later 3 come back inline. A pointer taken from getValues
// should therefore be fetched again after an assign.
TEST(CAudioParamValueBuffer, InlineUpToSixteenThenAnExactBlock)
{
    double values[17];
    for (int i = 0; i < 17; ++i)
        values[i] = i * 0.5;
    CAudioParamValueBuffer b;
    EXPECT_EQ(b.getValues(), nullptr);
    b.assign(values, 16);
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.getCount(), 16);
    b.assign(values, 17);
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b.getCount(), 17);
    EXPECT_EQ(b.getValues()[16], 8.0);
    b.assign(values, 3);
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.getValues()[2], 1.0);
}

// NaN becomes 0, while infinities and values outside the int32 range, such as 1e12, clamp to the
// nearer limit. A plain cast would be undefined for these inputs. The sign is kept when a half is
// rounded, so -0.5 gives -1 and not 0.
TEST(RoundToInt32, HalvesAwayFromZeroAndSaturates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{2.5, 3}, {-1.5, -2}, {0.49, 0}, {-0.5, -1}, {nan, 0}, {inf, INT32_MAX}, {-inf, INT32_MIN},
                 {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(roundToInt(c.in), c.out) << c.in;
}

namespace {

Bytes savedChange(const CAudioParamChange& c)
{
    return written([&](COutputStream& out) { return c.save(out); });
}

}  // namespace

TEST(CAudioParamChange, RecordOfTwoDoubles)
{
    const double values[] = {0.25, 0.5};
    CAudioParamChange c;
    c.group = 0;
    c.element = 1;
    c.count = 2;
    c.esize = 1;
    c.revision = 5;
    c.values = values;
    // Seven little-endian 32-bit fields come first: group 0, element 1, count 2, truncate 0, esize
    // 1, dtype 0, revision 5. The values follow as 8-byte doubles, so the size is 28 + 16 = 44. No
    // dictionary is written for this data type.
    const Bytes expected = hexBytes("00 00 00 00 | 01 00 00 00 | 02 00 00 00 | 00 00 00 00 | 01 00 00 00 | "
                                    "00 00 00 00 | 05 00 00 00 | 00 00 00 00 00 00 d0 3f | 00 00 00 00 00 00 e0 3f");
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(savedChange(c), expected);

    CAudioParamChangeData holder;
    CAudioParamChange back;
    int marker = 0;
    // The source pointer is not part of the record, so load has to leave the caller's value in
    // place.
    back.source = &marker;
    CMemoryReader in = readerOf(expected);
    ASSERT_EQ(takeChain(holder.load(in, back)), "");
    EXPECT_EQ(back.element, 1);
    EXPECT_EQ(back.count, 2);
    EXPECT_FALSE(back.truncate);
    EXPECT_EQ(back.getLayout(), (CAudioParamLayout{1, 0, 5}));
    // The loaded change points into the holder for both values and dictionary, so the holder must
    // outlive it.
    EXPECT_EQ(back.values, holder.values.getValues());
    EXPECT_EQ(back.values[1], 0.5);
    EXPECT_EQ(back.data, &holder.data);
    EXPECT_EQ(back.source, &marker);
}

TEST(CAudioParamChange, CountZeroIsTheHeaderAlone)
{
    CAudioParamChange c;
    c.esize = 1;
    EXPECT_EQ(savedChange(c).size(), 28u);
}

TEST(CAudioParamChange, StringChangesCarryTheirOwnDictionary)
{
    CAudioParamData data;
    for (int i = 0; i < 39; ++i)
        data.addString("filler");
    const int32_t a = data.addString("forty");
    const int32_t b = data.addString("forty-one");
    // Equal strings are not merged: the 39 fillers took ids 1 to 39, which makes this one 40.
    ASSERT_EQ(a, 40);
    const double ids[] = {double(a), double(b)};
    CAudioParamChange c;
    c.count = 2;
    c.esize = 1;
    c.dtype = kParamDataString;
    c.values = ids;
    c.data = &data;
    Bytes expected;
    // The header is followed by the ids as 32-bit integers, not doubles. Saving renumbers them
    // from 1, so 40 and 41 become 1 and 2 and match the small dictionary written behind them.
    for (int32_t v : {0, 0, 2, 0, 1, 1, 0, 1, 2})
        putInt(expected, v);
    putInt(expected, 2);
    putInt(expected, 1);
    putInt(expected, 1);
    putString(expected, "forty");
    putInt(expected, 2);
    putInt(expected, 1);
    putString(expected, "forty-one");
    EXPECT_EQ(savedChange(c), expected);

    CAudioParamChangeData holder;
    CAudioParamChange back;
    CMemoryReader in = readerOf(expected);
    ASSERT_EQ(takeChain(holder.load(in, back)), "");
    EXPECT_EQ(back.values[0], 1.0);
    EXPECT_EQ(back.values[1], 2.0);
    EXPECT_EQ(str(holder.data.getString(1)), "forty");
    EXPECT_EQ(str(holder.data.getString(2)), "forty-one");
}

TEST(CAudioParamChange, WholeStorageChangeAndAnyNonZeroTruncate)
{
    const double values[] = {1.0};
    CAudioParamChange c;
    c.group = kParamGroupAll;
    c.count = 1;
    c.truncate = true;
    c.esize = 1;
    c.values = values;
    Bytes record = savedChange(c);
    // Byte 12 is the low byte of the fourth field, after group, element and count at 4 bytes each.
    EXPECT_EQ(record[12], 1);
    record[12] = 7;
    CAudioParamChangeData holder;
    CAudioParamChange back;
    CMemoryReader in = readerOf(record);
    ASSERT_EQ(takeChain(holder.load(in, back)), "");
    EXPECT_EQ(back.group, kParamGroupAll);
    EXPECT_TRUE(back.truncate);
}

TEST(CAudioParamChange, MalformedRecordsLeaveTheChangeUntouched)
{
    const double values[] = {0.25, 0.5};
    CAudioParamChange c;
    c.count = 2;
    c.esize = 1;
    c.values = values;
    const Bytes good = savedChange(c);
    Bytes negative = good;
    // Bytes 8 to 11 hold the count, which becomes -1 here.
    negative[8] = 0xff, negative[9] = 0xff, negative[10] = 0xff, negative[11] = 0xff;
    Bytes huge = good;
    // Setting the top byte turns the count 2 into 0x10000002, about 268 million values, with 16
    // bytes of them present.
    huge[11] = 0x10;
    Bytes missingId;
    for (int32_t v : {0, 0, 1, 0, 1, 1, 0, 5})
        putInt(missingId, v);
    putInt(missingId, 0);  // empty dictionary: id 5 is not there
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {{"ends inside the values", Bytes(good.begin(), good.end() - 3)},
                 {"negative count", negative},
                 {"count beyond the data", huge},
                 {"id missing from the dictionary", missingId}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CAudioParamChangeData holder;
        CAudioParamChange back;
        // A value the record does not contain, so a load that wrote the group before failing would
        // show.
        back.group = 77;
        CMemoryReader in = readerOf(k.record);
        EXPECT_NE(takeChain(holder.load(in, back)), "");
        EXPECT_EQ(back.group, 77);
        EXPECT_EQ(back.values, nullptr);
        EXPECT_EQ(back.data, nullptr);
    }
}
