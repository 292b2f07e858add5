// Parameter infos: parsing of definition texts and the info record.

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"

#include "ParamTestSupport.h"

#include <cmath>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// An info of the layout with converters resolved from the product tree.
void prepare(CAudioParamInfo& info, int esize, int dtype, const char* converterText)
{
    // The returned root is not used here; the call has the shared tree in place before
    // parseConverterNames looks the names up in it.
    productSharedRoot();
    info.layout = CAudioParamLayout{esize, dtype, 0};
    // One name is expected for each value of an element, so esize 2 goes with "real real". More
    // names than esize pass as well: the round-trip test gives "text enum" for esize 1.
    CString(converterText).split(info.converterNames, ' ', true);
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with an
    // info whose converters are not resolved.
    ASSERT_EQ(takeChain(info.parseConverterNames()), "");
}

// Copies each default group into a vector so that whole sets compare with one ==. getCount()
// counts single values, not elements: two elements of size 2 come out as one group of four
// numbers.
std::vector<std::vector<double>> groupsOf(const CAudioParamInfo& info)
{
    std::vector<std::vector<double>> out;
    for (const CAudioParamValueBuffer* b : info.defValues)
        out.emplace_back(b->getValues(), b->getValues() + b->getCount());
    return out;
}

}  // namespace

// A name is looked up in one of two ways. With a leading slash it is a path from the shared root;
// without one it is taken below "audio.paramcvt", so "enum-enable" finds
// audio.paramcvt.enum-enable.
TEST(CAudioParamInfo, ConverterNamesResolveInTheSharedTree)
{
    CObject* shared = productSharedRoot();
    CAudioParamInfo info;
    info.layout.esize = 2;
    info.converterNames.append("/audio.pcvt.enum");
    info.converterNames.append("enum-enable");
    ASSERT_EQ(takeChain(info.parseConverterNames()), "");
    EXPECT_EQ(info.converters[0], shared->findObject("audio.pcvt.enum"));
    EXPECT_EQ(info.converters[1], shared->findObject("audio.paramcvt.enum-enable"));

    // The first three rows fail in the lookup, the last two in the count check, which compares the
    // number of names with the element size. "/audio.paramcvt" is the path that holds the
    // converters but is no converter itself, so it gets the same message as a name that does not
    // exist.
    struct Case {
        std::vector<const char*> names;
        int esize;
        const char* message;
    } cases[] = {
        {{""}, 1, "Audio parameter converter '' not found."},
        {{"no-such"}, 1, "Audio parameter converter 'no-such' not found."},
        {{"/audio.paramcvt"}, 1, "Audio parameter converter '/audio.paramcvt' not found."},
        {{}, 1, "Not enough converters defined 0 (should be 1)."},
        {{"time"}, 2, "Not enough converters defined 1 (should be 2)."},
    };
    for (const Case& c : cases) {
        CAudioParamInfo bad;
        bad.layout.esize = c.esize;
        for (const char* n : c.names)
            bad.converterNames.append(n);
        EXPECT_EQ(takeMessage(bad.parseConverterNames()), c.message);
    }
}

TEST(CAudioParamInfo, MinimaAndMaxima)
{
    CAudioParamInfo two;
    prepare(two, 2, 0, "real real");
    // Blanks at the ends and runs of blanks are skipped here, so " 0   5 " gives exactly 0 and 5;
    // parseDefValues is stricter and refuses "1  2". The second element runs from 5 down to -5,
    // since a maximum below its minimum is allowed.
    EXPECT_EQ(takeChain(two.convertMinMaxValues(" 0   5 ", "10 -5")), "");
    EXPECT_EQ(two.minValues[0], 0.0);
    EXPECT_EQ(two.minValues[1], 5.0);
    EXPECT_EQ(two.maxValues[1], -5.0);

    // Only a difference of zero is refused, which is why 10 to 0 passes and 0 to 0 does not. The
    // minimum is counted before the maximum, and each message gives the number found and the
    // number needed. In the last row "x" reads as 0, which still differs from the maximum 1.
    struct Case {
        int esize;
        const char* minText;
        const char* maxText;
        const char* message;
    } cases[] = {
        {2, "0", "1 1", "Not enough minimum values defined 1 (should be 2)."},
        {2, "0 0", "1", "Not enough maximum values defined 1 (should be 2)."},
        {1, "0", "0", "Zero default min-max values difference detected in element 0."},
        {1, "10", "0", ""},
        {1, "x", "1", ""},  // an unreadable text is the converter's fallback, 0
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        prepare(info, c.esize, 0, c.esize == 1 ? "real" : "real real");
        EXPECT_EQ(takeMessage(info.convertMinMaxValues(c.minText, c.maxText)), c.message) << c.minText;
    }

    // The converter reads the texts: milliseconds become seconds.
    CAudioParamInfo time;
    prepare(time, 1, 0, "time");
    ASSERT_EQ(takeChain(time.convertMinMaxValues("0", "9999.99")), "");
    // 9999.99 ms divided by 1000 need not give the very double that the literal 9.99999 stands
    // for, so this comparison allows a few units in the last place, while the others are exact.
    EXPECT_DOUBLE_EQ(time.maxValues[0], 9.99999);

    // String and raw data: ids, whatever the texts say.
    for (int dtype : {1, 2}) {
        // Empty texts would leave a numeric info short of values. For data types 1 and 2 they are
        // not read at all, and the range is 0 to 8388608 for both.
        CAudioParamInfo s;
        prepare(s, 1, dtype, "text");
        ASSERT_EQ(takeChain(s.convertMinMaxValues("", "")), "");
        EXPECT_EQ(s.minValues[0], 0.0);
        EXPECT_EQ(s.maxValues[0], 8388608.0);
    }
}

TEST(CAudioParamInfo, DefaultValueTexts)
{
    // A semicolon separates groups, a comma separates elements, and one blank separates the values
    // inside an element. With esize 2, "1 2,3 4;5 6" gives the groups {1, 2, 3, 4} and {5, 6}, so
    // groups may differ in length. The position in a message is the offset at which the element
    // broke off: 5 is the end of "1 2,3", 1 is the semicolon in "1;2 3". Unlike the range texts,
    // an unreadable value such as "abc" is an error here.
    struct Case {
        int esize;
        const char* text;
        const char* message;
        std::vector<std::vector<double>> groups;
    } cases[] = {
        {2, "1 2,3 4;5 6", "", {{1, 2, 3, 4}, {5, 6}}},
        {1, "0.5", "", {{0.5}}},
        {1, "1,2;3", "", {{1, 2}, {3}}},
        {2, "1 2,3", "Not enough default elements at pos 5.", {}},
        {2, "1;2 3", "Not enough default elements at pos 1.", {}},
        {1, "0.5;", "Default values parsing error.", {}},
        {1, "0.5,,1", "Default values parsing error.", {}},
        {2, "1  2", "Default values parsing error.", {}},
        {2, "1 2 3", "Default values parsing error.", {}},
        {1, "", "Default values parsing error.", {}},
        {1, "abc", "Default values parsing error.", {}},
        {1, "1 2", "Default values parsing error.", {}},  // a blank belongs to the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        prepare(info, c.esize, 0, c.esize == 1 ? "real" : "real real");
        EXPECT_EQ(takeMessage(info.parseDefValues(c.text)), c.message);
        // Groups are compared for the rows that parse; the state of defValues after a failure is
        // left open.
        if (!*c.message) {
            EXPECT_EQ(groupsOf(info), c.groups);
        }
    }
}

TEST(CAudioParamInfo, StringAndRawDefaults)
{
    CAudioParamInfo s;
    prepare(s, 1, 1, "text");
    // With string data the text goes into the dictionary defData and the value is its id. The
    // blank does not split the text, so the one group holds the single id 1.
    ASSERT_EQ(takeChain(s.parseDefValues("Unnamed instance")), "");
    ASSERT_EQ(groupsOf(s), (std::vector<std::vector<double>>{{1}}));
    EXPECT_EQ(str(s.defData.getString(1)), "Unnamed instance");

    CAudioParamInfo r;
    prepare(r, 1, 2, "text");
    // The semicolon still separates groups for raw data, giving ids 1 and 2. The texts themselves
    // are not kept: each id stands for an entry of size 0, and contains() shows that the entry is
    // really there.
    ASSERT_EQ(takeChain(r.parseDefValues("x;y")), "");
    EXPECT_EQ(groupsOf(r), (std::vector<std::vector<double>>{{1}, {2}}));
    EXPECT_EQ(r.defData.getRaw(2).getSize(), 0);
    EXPECT_TRUE(r.defData.contains(2));
}

namespace {

// Gives the saved record as bytes, so that tests can compare it with a written-out layout or
// change single bytes before loading it again.
Bytes savedInfo(const CAudioParamInfo& info)
{
    return written([&](COutputStream& out) { return info.save(out); });
}

}  // namespace

TEST(CAudioParamInfo, RecordOfTransTime)
{
    CAudioParamInfo info;
    prepare(info, 1, 0, "time");
    info.name = "trans-time";
    info.layout.revision = 1;
    info.isValid = true;
    // The range is appended directly, without convertMinMaxValues, so the "time" converter does
    // not divide it by 1000. The record must show the numbers exactly as the info holds them.
    info.minValues.append(0.0);
    info.maxValues.append(1000.0);
    const double def = 10.0;
    info.defValues.append(new CAudioParamValueBuffer())->assign(&def, 1);
    // In order: version 1, five flags, three strings with the name in the middle, then element
    // size, data type and revision. Next comes one block per element value with converter name,
    // minimum and maximum, and last the group count and each group's value count and doubles.
    // Numbers are little-endian: 1000.0 ends in 40 8f 40, and 10.0 in 24 40.
    const Bytes expected = hexBytes(
        "01 00 00 00 | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 00 00 00 00 | "
        "0a 00 00 00 74 72 61 6e 73 2d 74 69 6d 65 | 00 00 00 00 | 01 00 00 00 | 00 00 00 00 | 01 00 00 00 | "
        "04 00 00 00 74 69 6d 65, 00 00 00 00 00 00 00 00, 00 00 00 00 00 40 8f 40 | 01 00 00 00 | "
        "01 00 00 00, 00 00 00 00 00 00 24 40");
    // The parts add up as 4 + 20 + 4 + 14 + 4 + 12 + 24 + 4 + 12 = 98. The check catches a slip in
    // the hand-written text before it shows up as a wrong save.
    ASSERT_EQ(expected.size(), 98u);
    EXPECT_EQ(savedInfo(info), expected);
}

TEST(CAudioParamInfo, RoundTripRenumbersTheDefaultIds)
{
    CAudioParamInfo info;
    prepare(info, 1, 1, "text enum");
    info.isValid = true;
    info.isPersistent = info.isGlobal = info.isSingleGroup = true;
    CString wide("Wide name");
    wide.toWide();
    info.visualName = wide;
    info.name = "instance-name";
    info.registryName = "plugin.reg";
    info.layout.revision = 3;
    ASSERT_EQ(takeChain(info.convertMinMaxValues("", "")), "");
    // Ids start at 1 and count up, so the four unused strings take 1 to 4, "five" gets id 5, and
    // after three more "nine" gets id 9. The gaps make a renumbering visible.
    for (int i = 0; i < 4; ++i)
        info.defData.addString("unused");
    const double ids[] = {double(info.defData.addString("five")), 0};
    info.defData.addString("unused");
    info.defData.addString("unused");
    info.defData.addString("unused");
    const double nine = info.defData.addString("nine");
    info.defValues.append(new CAudioParamValueBuffer())->assign(ids, 1);
    info.defValues.append(new CAudioParamValueBuffer())->assign(&nine, 1);

    const Bytes record = savedInfo(info);
    CAudioParamInfo back;
    CMemoryReader in = readerOf(record);
    ASSERT_EQ(takeChain(back.load(in)), "");
    EXPECT_TRUE(back.isValid);
    EXPECT_TRUE(back.isPersistent && back.isGlobal && back.isSingleGroup);
    EXPECT_FALSE(back.isStorable || back.isDiscrete);
    EXPECT_EQ(str(back.visualName), "Wide name");
    EXPECT_EQ(str(back.name), "instance-name");
    EXPECT_EQ(str(back.registryName), "plugin.reg");
    EXPECT_EQ(back.layout, (CAudioParamLayout{1, 1, 3}));
    // Only the first converter of a one-value element travels.
    ASSERT_EQ(back.converterNames.getCount(), 1);
    // The record holds the converter's name, not the object. Looking it up in the same shared tree
    // must lead to the same object, hence the pointer comparison.
    EXPECT_EQ(back.converters[0], info.converters[0]);
    EXPECT_EQ(back.maxValues[0], 8388608.0);
    // Ids 5 and 9 have become 1 and 2. Since saving the loaded info gives equal bytes, the record
    // itself already carries the new numbers, and a record does not depend on which unused strings
    // the dictionary held.
    EXPECT_EQ(groupsOf(back), (std::vector<std::vector<double>>{{1}, {2}}));
    EXPECT_EQ(str(back.defData.getString(1)), "five");
    EXPECT_EQ(str(back.defData.getString(2)), "nine");
    // Saved again, the record is the same.
    EXPECT_EQ(savedInfo(back), record);
}

TEST(CAudioParamInfo, InvalidInfoAndVersions)
{
    CAudioParamInfo invalid;
    EXPECT_EQ(savedInfo(invalid), hexBytes("00 00 00 00"));

    CAudioParamInfo info;
    prepare(info, 1, 0, "real");
    info.isValid = true;
    info.name = "kept";
    const Bytes zeroBytes = hexBytes("00 00 00 00"), twoBytes = hexBytes("02 00 00 00");
    // A record that starts with 0 stands for an invalid info and ends there. Loading it clears
    // isValid and leaves the name and the converters as they were.
    CMemoryReader zero = readerOf(zeroBytes);
    ASSERT_EQ(takeChain(info.load(zero)), "");
    EXPECT_FALSE(info.isValid);
    EXPECT_EQ(str(info.name), "kept");
    EXPECT_EQ(info.converters.getCount(), 1);

    // Set again because the load above cleared it; only then does the last check show that an
    // unsupported version leaves the flag alone.
    info.isValid = true;
    CMemoryReader two = readerOf(twoBytes);
    EXPECT_EQ(takeMessage(info.load(two)), "Unsupported data set version 2.");
    EXPECT_TRUE(info.isValid);
}

TEST(CAudioParamInfo, AnEmptyConverterNameFailsTheLoad)
{
    CAudioParamInfo info;
    prepare(info, 1, 0, "real");
    info.isValid = true;
    info.minValues.append(0);
    info.maxValues.append(1);
    const double def = 0.5;
    info.defValues.append(new CAudioParamValueBuffer())->assign(&def, 1);
    // The name is emptied after the converters were resolved, so the info still saves and the
    // fault shows up only when the loader looks the name up. The target must keep its own name,
    // which means nothing is taken over before the converters are found.
    info.converterNames.get(0) = "";
    CAudioParamInfo back;
    back.name = "untouched";
    const Bytes record = savedInfo(info);
    CMemoryReader in = readerOf(record);
    EXPECT_EQ(takeMessage(back.load(in)), "Audio parameter converter '' not found.");
    EXPECT_FALSE(back.isValid);
    EXPECT_EQ(str(back.name), "untouched");
}

TEST(CAudioParamInfo, CopyFromSharesConvertersAndCopiesTheRest)
{
    CAudioParamInfo info;
    prepare(info, 1, 1, "text");
    ASSERT_EQ(takeChain(info.convertMinMaxValues("", "")), "");
    ASSERT_EQ(takeChain(info.parseDefValues("Default")), "");
    info.isValid = true;
    info.name = "preset-name";
    CAudioParamInfo copy;
    copy.copyFrom(info);
    EXPECT_TRUE(copy.isValid);
    EXPECT_EQ(copy.converters[0], info.converters[0]);
    EXPECT_EQ(groupsOf(copy), groupsOf(info));
    // The string must come from the copy's own dictionary. If the copy shared the source's
    // defData, clearing that would lose "Default".
    info.defData.clear();
    EXPECT_EQ(str(copy.defData.getString(1)), "Default");
    // An invalid source only clears the flag.
    CAudioParamInfo invalid;
    copy.copyFrom(invalid);
    EXPECT_FALSE(copy.isValid);
    EXPECT_EQ(str(copy.name), "preset-name");
}

TEST(CAudioParamInfo, MalformedRecordsAreRefusedWholesale)
{
    productSharedRoot();
    // Header of a version-1 record up to the layout.
    auto header = [](int32_t esize, int32_t dtype) {
        Bytes b;
        // Version 1 followed by the five flags, all clear.
        for (int32_t v : {1, 0, 0, 0, 0, 0})
            putInt(b, v);
        putString(b, "");
        putString(b, "p");
        putString(b, "");
        putInt(b, esize);
        putInt(b, dtype);
        putInt(b, 0);
        return b;
    };
    // Appends the block for one element value: converter name, minimum 0 and maximum 1. Elements
    // of size 2 need it twice.
    auto index = [](Bytes b, const char* converter) {
        putString(b, converter);
        putDouble(b, 0);
        putDouble(b, 1);
        return b;
    };
    auto ints = [](Bytes b, std::vector<int32_t> values) {
        for (int32_t v : values)
            putInt(b, v);
        return b;
    };
    // Each record breaks one rule. The counts are tested with little or no data behind them, so a
    // loader must not rely on a count before comparing it with the bytes left. In "value count not
    // whole elements" the element size is 2 but the group claims one value, and the two zero ints
    // are the eight bytes of that value.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"element size 0", ints(header(0, 0), {0})},
        {"negative element size", header(-1, 0)},
        {"huge element size", header(0x7fffffff, 0)},
        {"unknown data type", index(header(1, 5), "real")},
        {"string data with two values", index(index(header(2, 1), "text"), "text")},
        {"unknown converter", ints(index(header(1, 0), "nothing"), {0})},
        {"negative group count", ints(index(header(1, 0), "real"), {-1})},
        {"group count beyond the data", ints(index(header(1, 0), "real"), {1 << 20})},
        {"value count beyond the data", ints(index(header(1, 0), "real"), {1, 1000})},
        {"value count not whole elements", ints(index(index(header(2, 0), "real"), "real"), {1, 1, 0, 0})},
        {"id missing from the dictionary", ints(index(header(1, 1), "text"), {1, 0, 1, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target starts valid, with a name and layout that differ from the record's, so that
        // any field taken over before the error shows in the checks below.
        CAudioParamInfo info;
        prepare(info, 1, 0, "real");
        info.isValid = true;
        info.name = "kept";
        info.minValues.append(0);
        info.maxValues.append(1);
        CMemoryReader in = readerOf(c.bytes);
        EXPECT_NE(takeChain(info.load(in)), "");
        EXPECT_TRUE(info.isValid);
        EXPECT_EQ(str(info.name), "kept");
        EXPECT_EQ(info.layout, (CAudioParamLayout{1, 0, 0}));
    }
    // The well-formed neighbour of those records loads.
    CAudioParamInfo good;
    // One group with one value, followed by its double. That this loads shows the helpers build
    // proper records, so the refusals above come from the broken fields.
    Bytes fine = ints(index(header(1, 0), "real"), {1, 1});
    putDouble(fine, 0.5);
    CMemoryReader in = readerOf(fine);
    ASSERT_EQ(takeChain(good.load(in)), "");
    EXPECT_EQ(good.defValues[0]->getValues()[0], 0.5);
}

TEST(CAudioParamInfo, FlagsTakeTheirPlacesInTheRecord)
{
    struct Case {
        bool CAudioParamInfo::*flag;
        size_t offset;
    } cases[] = {{&CAudioParamInfo::isGlobal, 4},
                 {&CAudioParamInfo::isStorable, 8},
                 {&CAudioParamInfo::isPersistent, 12},
                 {&CAudioParamInfo::isDiscrete, 16},
                 {&CAudioParamInfo::isSingleGroup, 20}};
    for (const Case& c : cases) {
        CAudioParamInfo info;
        prepare(info, 1, 0, "real");
        info.isValid = true;
        info.*c.flag = true;
        const Bytes record = savedInfo(info);
        // Steps through the low bytes of the five flag ints at offsets 4, 8, 12, 16 and 20.
        // Exactly one may be 1, so two flags that swapped places would be found.
        for (size_t at = 4; at < 24; at += 4)
            EXPECT_EQ(record[at], at == c.offset ? 1 : 0) << c.offset;
        // A reader takes any non-zero value as set.
        Bytes changed = record;
        // The int becomes 0x80000000: its low byte is 0 and as a signed number it is negative. A
        // reader that tested for 1, for a positive value or for the low byte alone would miss it.
        changed[c.offset] = 0;
        changed[c.offset + 3] = 0x80;
        CAudioParamInfo back;
        CMemoryReader in = readerOf(changed);
        ASSERT_EQ(takeChain(back.load(in)), "");
        EXPECT_TRUE(back.*c.flag);
    }
}
