// The data dictionary: ids, items, copies and its record.

#include "Audio/Params/CAudioParamData.h"

#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

Bytes saved(const CAudioParamData& d)
{
    return written([&](COutputStream& out) { return d.save(out); });
}

// Gives an empty string on success and the error text otherwise.
std::string loaded(CAudioParamData& d, const Bytes& bytes)
{
    CMemoryReader in = readerOf(bytes);
    return takeChain(d.load(in));
}

// A byte buffer holding a copy of the bytes.
struct BufferOf {
    explicit BufferOf(const Bytes& bytes)
    {
        buffer.allocate(int(bytes.size()));
        if (!bytes.empty())
            memcpy(buffer.getData(), bytes.data(), bytes.size());
    }
    // Lets a temporary be passed straight to addRaw. The buffer is gone at the end of that
    // statement, so the dictionary has to keep its own copy.
    operator const CByteBuffer&() const { return buffer; }
    CByteBuffer buffer;
};

}  // namespace

TEST(CAudioParamData, RecordOfAStringAndTwoBytes)
{
    CAudioParamData d;
    EXPECT_EQ(d.addString("abc"), 1);
    EXPECT_EQ(d.addRaw(BufferOf({0x10, 0x20})), 2);
    // An item count, then for each item its id, its type (1 string, 2 raw), its size in bytes and
    // the bytes: 4 + (12 + 3) + (12 + 2) = 33.
    const Bytes expected = hexBytes("02 00 00 00 | 01 00 00 00, 01 00 00 00, 03 00 00 00, 61 62 63 | "
                                    "02 00 00 00, 02 00 00 00, 02 00 00 00, 10 20");
    ASSERT_EQ(expected.size(), 33u);
    EXPECT_EQ(saved(d), expected);

    CAudioParamData back;
    EXPECT_EQ(loaded(back, expected), "");
    EXPECT_EQ(str(back.getString(1)), "abc");
    EXPECT_EQ(back.getRaw(2).getSize(), 2);
    EXPECT_EQ(back.getRaw(2).getData()[1], 0x20);
    // Despite its name, getNextId gives the last id handed out: it is 2 after two items, 0 for an
    // empty dictionary, and the next add would return 3.
    EXPECT_EQ(back.getNextId(), 2);
}

TEST(CAudioParamData, EmptyRecordIsFourZeroBytes)
{
    CAudioParamData d;
    EXPECT_EQ(saved(d), hexBytes("00 00 00 00"));
    // Loading replaces the contents instead of adding to them, so an empty record also drops this
    // string and resets the id counter.
    d.addString("x");
    EXPECT_EQ(loaded(d, hexBytes("00 00 00 00")), "");
    EXPECT_EQ(d.getCount(), 0);
    EXPECT_EQ(d.getNextId(), 0);
}

TEST(CAudioParamData, NextIdFollowsTheLargestIdRead)
{
    struct Case {
        std::vector<int32_t> ids;
        // The counter becomes the largest id read, but at least 0, and the next add returns one
        // more. So {7, 3} gives 8 whatever the order, and {-5} gives 1. Zero and negative ids
        // remain usable as keys.
        int32_t nextAdd;
    } cases[] = {{{3, 7}, 8}, {{7, 3}, 8}, {{-5}, 1}, {{0}, 1}};
    for (const Case& c : cases) {
        Bytes record;
        putInt(record, int32_t(c.ids.size()));
        for (int32_t id : c.ids) {
            putInt(record, id);
            putInt(record, 1);
            putString(record, "t" + std::to_string(id));
        }
        CAudioParamData d;
        ASSERT_EQ(loaded(d, record), "");
        EXPECT_EQ(d.addString("new"), c.nextAdd);
        for (int32_t id : c.ids)
            EXPECT_EQ(str(d.getString(id)), "t" + std::to_string(id));
    }
}

TEST(CAudioParamData, RemoveKeepsTheNextId)
{
    CAudioParamData d;
    d.addString("a");
    const int32_t b = d.addString("b");
    d.remove(b);
    d.remove(99);  // absent: ignored
    EXPECT_EQ(d.getCount(), 1);
    // Id 2 is not given out again after its removal, so an id still held elsewhere cannot come to
    // mean a different item.
    EXPECT_EQ(d.addString("c"), 3);
}

TEST(CAudioParamData, GettersOfTheOtherTypeGiveEmptyValues)
{
    CAudioParamData d;
    const int32_t s = d.addString("text");
    const int32_t r = d.addRaw(BufferOf({1, 2, 3}));
    EXPECT_TRUE(d.getString(r).isEmpty());
    // A wrong type or an absent id yields a reference to a shared empty object, not a new one, so
    // the result can be used without a null check.
    EXPECT_EQ(&d.getString(r), &emptyString);
    EXPECT_EQ(d.getRaw(s).getSize(), 0);
    EXPECT_EQ(&d.getRaw(s), &emptyByteBuffer);
    EXPECT_EQ(&d.getRaw(42), &emptyByteBuffer);
    // addRaw without argument stores an empty item.
    const int32_t e = d.addRaw();
    // An empty stored item and a missing one look the same through getRaw; contains tells them
    // apart.
    EXPECT_TRUE(d.contains(e));
    EXPECT_EQ(d.getRaw(e).getSize(), 0);
}

TEST(CAudioParamData, UnknownTypeFailsAndKeepsTheDictionary)
{
    CAudioParamData d;
    d.addString("keep");
    Bytes record;
    // The first item is valid and has the same id as "keep"; the second has type 3. Had load put
    // items into the dictionary as it read them, id 1 would now say "first".
    putInt(record, 2);
    putInt(record, 1);
    putInt(record, 1);
    putString(record, "first");
    putInt(record, 2);
    putInt(record, 3);
    putInt(record, 0);
    CMemoryReader in = readerOf(record);
    EXPECT_EQ(takeMessage(d.load(in)), "Unknown data type 3 encountered");
    EXPECT_EQ(d.getCount(), 1);
    EXPECT_EQ(str(d.getString(1)), "keep");
}

TEST(CAudioParamData, ARepeatedIdKeepsTheSecondItem)
{
    Bytes record;
    putInt(record, 2);
    for (const char* text : {"one", "two"}) {
        putInt(record, 4);
        putInt(record, 1);
        putString(record, text);
    }
    CAudioParamData d;
    ASSERT_EQ(loaded(d, record), "");
    // The record announces two items, but both use id 4, so one remains.
    EXPECT_EQ(d.getCount(), 1);
    EXPECT_EQ(str(d.getString(4)), "two");
}

TEST(CAudioParamData, CopiesAreIndependent)
{
    Bytes forty(40);
    for (size_t i = 0; i < forty.size(); ++i)
        forty[i] = uint8_t(i);
    CAudioParamData source;
    source.addString("x");
    const int32_t raw = source.addRaw(BufferOf(forty));
    CAudioParamData target;
    target.addString("own");
    const int32_t copied = target.copyItem(raw, source);
    // The copy gets the target's own next id. It equals the source id here just because both
    // dictionaries held one string before.
    EXPECT_EQ(copied, 2);
    // Removing the original shows that the bytes were copied and are not shared.
    source.remove(raw);
    ASSERT_EQ(target.getRaw(copied).getSize(), 40);
    EXPECT_EQ(target.getRaw(copied).getData()[39], 39);
    // A missing id stores nothing.
    EXPECT_EQ(target.copyItem(raw, source), -1);
    EXPECT_EQ(target.getNextId(), 2);

    // copyFrom: same ids and next id, values of both widths kept.
    CString wide("wide");
    wide.toWide();
    source.addString(wide);
    CAudioParamData copy;
    copy.addString("dropped");
    copy.copyFrom(source);
    EXPECT_EQ(copy.getNextId(), source.getNextId());
    EXPECT_EQ(copy.getCount(), source.getCount());
    // The wide string has id 3 in the source, because the removed raw item had used 2. The copy
    // keeps that gap: ids 1 and 3, count 2.
    EXPECT_TRUE(copy.getString(3).isWide());
    EXPECT_EQ(str(copy.getString(1)), "x");
}

TEST(CAudioParamData, MalformedCountsAndSizesAreRefused)
{
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"negative count", hexBytes("ff ff ff ff")},
        {"count beyond the data", hexBytes("00 00 00 10 | 01 00 00 00 01 00 00 00 00 00 00 00")},
        {"negative raw size", hexBytes("01 00 00 00 | 01 00 00 00 02 00 00 00 fe ff ff ff")},
        {"raw size beyond the data", hexBytes("01 00 00 00 | 01 00 00 00 02 00 00 00 ff ff ff 7f 00")},
        {"truncated string", hexBytes("01 00 00 00 | 01 00 00 00 01 00 00 00 05 00 00 00 61 62")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamData d;
        d.addString("keep");
        CMemoryReader in = readerOf(c.record);
        EXPECT_NE(takeChain(d.load(in)), "");
        // A failed load leaves the items and the id counter as they were.
        EXPECT_EQ(d.getCount(), 1);
        EXPECT_EQ(str(d.getString(1)), "keep");
        EXPECT_EQ(d.getNextId(), 1);
    }
}
