// Parameter storages: changes, resets, copies, clamping and the storage record.

#include "Audio/Params/CAudioParamStorage.h"

#include "Core/CMath.h"
#include "ParamTestSupport.h"

#include <cmath>
#include <limits>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// The three numbers are element size, data type and revision, and a change is applied only when
// all three match the storage. Data type 0 holds plain doubles, while 1 holds string ids that
// refer to items in a dictionary.
const CAudioParamLayout kDoubles{1, 0, 0};
const CAudioParamLayout kStrings{1, 1, 0};

// Builds a change and applies it in one step. The change only points into the by-value vector,
// which lives until applyChange returns.
void change(CAudioParamStorage& s, int32_t group, int32_t element, std::vector<double> values, bool truncate = false,
            const CAudioParamData* data = nullptr, CAudioParamLayout layout = kDoubles)
{
    CAudioParamChange c;
    c.group = group;
    c.element = element;
    // The count is in elements, not doubles: {5, 6} with an element size of 2 makes one element.
    // The guard keeps a zero size from dividing by zero.
    c.count = int32_t(values.size()) / (layout.esize > 0 ? layout.esize : 1);
    c.truncate = truncate;
    c.setLayout(layout);
    c.values = values.data();
    c.data = data;
    s.applyChange(c);
}

// A group past the end reads as empty, so it looks the same as an existing group without elements.
// Tests that care about the difference also check getGroupCount.
std::vector<double> groupOf(const CAudioParamStorage& s, int32_t g)
{
    if (g >= s.getGroupCount())
        return {};
    const int32_t n = s.getElementCount(g) * s.layout.esize;
    return std::vector<double>(s.getGroupValues(g), s.getGroupValues(g) + n);
}

// Ids are stored as doubles and rounded back to integers for the lookup. Comparing texts keeps a
// test independent of the ids the storage happened to hand out.
std::vector<std::string> textsOf(const CAudioParamStorage& s, int32_t g)
{
    std::vector<std::string> out;
    for (double id : groupOf(s, g))
        out.push_back(str(s.data.getString(roundToInt(id))));
    return out;
}

// The default group of -1 writes the whole storage, while an index from 0 writes just that group.
Bytes savedStorage(const CAudioParamStorage& s, int32_t group = -1)
{
    return written([&](COutputStream& out) { return s.save(out, group); });
}

}  // namespace

TEST(CAudioParamStorage, ChangesGrowFillAndTruncate)
{
    CAudioParamStorage s;
    change(s, 0, 0, {1});  // not valid yet: ignored
    EXPECT_EQ(s.getGroupCount(), 0);
    s.reset(kDoubles);
    const double defaults[] = {7, 8};
    s.importValues(defaults, 2, s.data);

    change(s, 0, 0, {1, 2, 3, 4, 5});
    // Writing group 3 also creates groups 1 and 2, which stay without elements and without a value
    // buffer.
    change(s, 3, 0, {9});
    ASSERT_EQ(s.getGroupCount(), 4);
    EXPECT_EQ(s.getElementCount(1), 0);
    EXPECT_EQ(s.getGroupValues(2), nullptr);
    EXPECT_EQ(groupOf(s, 3), (std::vector<double>{9}));

    change(s, 1, 3, {6});  // elements 0..2 filled from the defaults
    // The defaults repeat along the gap: elements 0, 1 and 2 take 7, 8 and 7 again, then the
    // written 6 follows at element 3.
    EXPECT_EQ(groupOf(s, 1), (std::vector<double>{7, 8, 7, 6}));

    // Without truncation, the elements behind the written range stay. With it, the group ends at
    // element + count, here 1 + 1 = 2, so 3, 4 and 5 go.
    change(s, 0, 1, {0}, false);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1, 0, 3, 4, 5}));
    change(s, 0, 1, {-1}, true);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1, -1}));

    // Another revision, data type or element size: ignored.
    change(s, 0, 0, {42}, false, nullptr, CAudioParamLayout{1, 0, 1});
    change(s, 0, 0, {42, 43}, false, nullptr, CAudioParamLayout{2, 0, 0});
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1, -1}));
}

TEST(CAudioParamStorage, WholeStorageChangeReplacesLayoutAndDefaults)
{
    CAudioParamStorage s;
    s.reset(kDoubles);
    change(s, 0, 0, {1, 2});
    change(s, 1, 0, {3});
    // A change to kParamGroupAll is not held to the current layout. It brings its own, drops all
    // groups and turns its values into the new defaults.
    change(s, kParamGroupAll, 0, {10, 20, 30}, false, nullptr, CAudioParamLayout{1, 0, 4});
    EXPECT_EQ(s.getGroupCount(), 0);
    EXPECT_EQ(s.layout, (CAudioParamLayout{1, 0, 4}));
    EXPECT_EQ(s.defaults.getCount(), 3);
    // From here on a change must carry revision 4 to be accepted. The gap before element 2 is
    // filled with the new defaults 10 and 20.
    change(s, 0, 2, {5}, false, nullptr, CAudioParamLayout{1, 0, 4});
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{10, 20, 5}));
}

TEST(CAudioParamStorage, MalformedChangesAreRefused)
{
    CAudioParamStorage s;
    s.reset(kDoubles);
    change(s, 0, 0, {1});
    // kMaxGroups is itself the first refused index, since valid groups run from 0 to kMaxGroups -
    // 1. The cases near INT32_MAX check that sizes computed from group, element and count are held
    // to the limits too.
    struct Case {
        const char* what;
        int32_t group, element, count;
    } cases[] = {{"negative group", -1, 0, 1},
                 {"group beyond the limit", CAudioParamStorage::kMaxGroups, 0, 1},
                 {"huge group", INT32_MAX - 1, 0, 1},
                 {"negative element", 0, -3, 1},
                 {"negative count", 0, 0, -1},
                 {"end beyond the limit", 0, INT32_MAX - 1, 1}};
    const double values[] = {5};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Filled in by hand because change() derives the count from a vector and so could never
        // pass a negative one.
        CAudioParamChange c;
        c.group = k.group;
        c.element = k.element;
        c.count = k.count;
        c.setLayout(kDoubles);
        c.values = values;
        s.applyChange(c);
        EXPECT_EQ(s.getGroupCount(), 1);
        EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1}));
    }
    // Values missing altogether.
    CAudioParamChange c;
    c.count = 1;
    c.setLayout(kDoubles);
    s.applyChange(c);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1}));
}

TEST(CAudioParamStorage, SkippedElementsWithoutDefaultsAreZeroOrEmpty)
{
    CAudioParamStorage d;
    d.reset(CAudioParamLayout{2, 0, 0});
    // The pair {5, 6} is the single element 2, so the two skipped elements account for four zeros.
    change(d, 0, 2, {5, 6}, false, nullptr, CAudioParamLayout{2, 0, 0});
    EXPECT_EQ(groupOf(d, 0), (std::vector<double>{0, 0, 0, 0, 5, 6}));

    CAudioParamData source;
    const double id = source.addString("x");
    CAudioParamStorage s;
    s.reset(kStrings);
    change(s, 0, 1, {id}, false, &source, kStrings);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"", "x"}));
    // The skipped element owns a dictionary item as well, an empty string, which makes two items
    // with "x".
    EXPECT_EQ(s.data.getCount(), 2);
}

TEST(CAudioParamStorage, StringElementsOwnOneItemEach)
{
    CAudioParamData source;
    const double a = source.addString("a");
    CAudioParamStorage s;
    s.reset(kStrings);
    for (int i = 0; i < 3; ++i)
        change(s, 0, 0, {a}, false, &source, kStrings);
    // Each rewrite adds a new item and removes the one it replaces. Ids are not reused, so after
    // three writes one item is left and its id is 3.
    EXPECT_EQ(s.data.getCount(), 1);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{3}));

    // An id the change's dictionary lacks refuses the whole change.
    change(s, 0, 0, {a, 99}, false, &source, kStrings);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a"}));

    // Filling copies the default's item; truncation removes dropped items.
    s.importValues(&a, 1, source);
    change(s, 0, 3, {a}, false, &source, kStrings);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a", "a", "a", "a"}));
    EXPECT_EQ(s.data.getCount(), 5);  // four elements and the default
    change(s, 0, 1, {a}, true, &source, kStrings);
    // Truncation at 1 + 1 = 2 leaves two elements plus the default, so three items remain.
    EXPECT_EQ(s.data.getCount(), 3);
    // A change may take its values from the storage's own defaults.
    change(s, 0, 0, {s.defaults.getValues()[0]}, false, &s.data, kStrings);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a", "a"}));
}

TEST(CAudioParamStorage, RecordsOfDoublesAndStrings)
{
    CAudioParamStorage d;
    d.reset(kDoubles);
    change(d, 0, 0, {10.0});
    // Little-endian integers: version, element size, data type and group count, then the group's
    // element count and 10.0 as an eight-byte double. That is 5 * 4 + 8 = 28 bytes.
    const Bytes doubles = hexBytes("01 00 00 00 | 01 00 00 00 | 00 00 00 00 | 01 00 00 00 | 01 00 00 00 | "
                                   "00 00 00 00 00 00 24 40");
    ASSERT_EQ(doubles.size(), 28u);
    EXPECT_EQ(savedStorage(d), doubles);

    CAudioParamData source;
    const double abc = source.addString("abc");
    CAudioParamStorage s;
    s.reset(kStrings);
    change(s, 0, 0, {abc}, false, &source, kStrings);
    // With strings, the dictionary follows the group count: its item count, then the item with its
    // id, length and text. The group comes last and stores its ids as four-byte integers, not as
    // doubles.
    const Bytes strings = hexBytes("01 00 00 00 | 01 00 00 00 | 01 00 00 00 | 01 00 00 00 | 01 00 00 00, "
                                   "01 00 00 00, 01 00 00 00, 03 00 00 00, 61 62 63 | 01 00 00 00, 01 00 00 00");
    ASSERT_EQ(strings.size(), 43u);
    EXPECT_EQ(savedStorage(s), strings);

    CAudioParamStorage empty;
    empty.reset(kDoubles);
    // Four header integers make 16 bytes. A string record still writes its dictionary count of 0,
    // hence 20.
    EXPECT_EQ(savedStorage(empty).size(), 16u);
    empty.reset(kStrings);
    EXPECT_EQ(savedStorage(empty).size(), 20u);
}

TEST(CAudioParamStorage, SavedIdsAreRenumberedAndLoadedIdsAreTheReadersOwn)
{
    CAudioParamData source;
    for (int i = 1; i <= 12; ++i)
        source.addString(("s" + std::to_string(i)).c_str());
    CAudioParamStorage t;
    t.reset(kStrings);
    // The padding takes ids 1 to 6, so the two copied strings get 7 and 8, which differ from the
    // numbers they have in the record.
    for (int i = 0; i < 6; ++i)
        t.data.addString("pad");
    change(t, 0, 0, {7, 12}, false, &source, kStrings);
    ASSERT_EQ(groupOf(t, 0), (std::vector<double>{7, 8}));
    t.data.remove(1);  // the storage holds ids 7 and 8; the record numbers them 1 and 2
    const Bytes r = savedStorage(t);
    // Dictionary: ids 1 and 2, then the group's ids 1 and 2.
    Bytes expected;
    // Version, element size, data type, one group, two dictionary items, then the start of the
    // first item with its id 1. The padding strings are left out because no element refers to
    // them.
    for (int32_t v : {1, 1, 1, 1, 2, 1, 1})
        putInt(expected, v);
    putString(expected, "s7");
    putInt(expected, 2);
    putInt(expected, 1);
    putString(expected, "s12");
    for (int32_t v : {2, 1, 2})
        putInt(expected, v);
    EXPECT_EQ(r, expected);

    CAudioParamStorage u;
    u.reset(kStrings);
    // Four items already exist in the reader, so the record's ids 1 and 2 must be mapped to 5 and
    // 6 on loading.
    for (int i = 0; i < 4; ++i)
        u.data.addString("pad");
    CMemoryReader in = readerOf(r);
    ASSERT_EQ(takeChain(u.load(in)), "");
    EXPECT_EQ(groupOf(u, 0), (std::vector<double>{5, 6}));
    EXPECT_EQ(textsOf(u, 0), (std::vector<std::string>{"s7", "s12"}));
}

TEST(CAudioParamStorage, OneGroupRecordsAndLoadErrors)
{
    CAudioParamStorage d;
    d.reset(kDoubles);
    change(d, 0, 0, {1, 2});
    change(d, 2, 0, {3});
    // A single group is written as a record with one group and its original index is not kept, so
    // group 2 comes back as group 0. Loading replaces both groups that were in the target.
    const Bytes one = savedStorage(d, 2);
    CAudioParamStorage t;
    t.reset(kDoubles);
    change(t, 0, 0, {9});
    change(t, 1, 0, {9});
    CMemoryReader in = readerOf(one);
    ASSERT_EQ(takeChain(t.load(in)), "");
    EXPECT_EQ(t.getGroupCount(), 1);
    EXPECT_EQ(groupOf(t, 0), (std::vector<double>{3}));
    CMemoryWriteBuffer sink;
    EXPECT_NE(takeChain(d.save(sink, 5)), "");

    Bytes version2 = one;
    // Integers are little-endian, so byte 0 is the low byte of the version and byte 4 that of the
    // element size.
    version2[0] = 2;
    Bytes esize2 = one;
    esize2[4] = 2;
    struct Case {
        Bytes record;
        const char* message;
    } cases[] = {
        {version2, "Unsupported data set version 2."},
        {esize2, "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {Bytes(one.begin(), one.end() - 1), "Premature end of data."},
    };
    for (const Case& c : cases) {
        CMemoryReader r = readerOf(c.record);
        const std::string message = takeMessage(d.load(r));
        // For the shortened record only the presence of an error is checked, while the other two
        // messages must match exactly.
        if (c.message[0] == 'P')
            EXPECT_NE(message, "");
        else
            EXPECT_EQ(message, c.message);
        // The records are loaded into a storage that already holds groups, to show that a failed
        // load leaves them as they were.
        EXPECT_EQ(d.getGroupCount(), 3);
        EXPECT_EQ(groupOf(d, 0), (std::vector<double>{1, 2}));
    }
}

TEST(CAudioParamStorage, CopyFromIsIndependent)
{
    CAudioParamData source;
    const double a = source.addString("a"), b = source.addString("b");
    CAudioParamStorage s;
    s.reset(kStrings);
    s.importValues(&b, 1, source);
    change(s, 0, 0, {a, b}, false, &source, kStrings);
    change(s, 2, 0, {b}, false, &source, kStrings);
    CAudioParamStorage copy;
    copy.copyFrom(s);
    // Clearing the source would empty the copy's strings if the two shared a dictionary. The
    // copied default must also resolve in the copy's own one.
    s.clear();
    EXPECT_EQ(copy.getGroupCount(), 3);
    EXPECT_EQ(textsOf(copy, 0), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(textsOf(copy, 2), (std::vector<std::string>{"b"}));
    EXPECT_EQ(str(copy.data.getString(roundToInt(copy.defaults.getValues()[0]))), "b");
    EXPECT_TRUE(s.valid);  // clear keeps layout and validity
}

TEST(CAudioParamStorage, ClampToInfo)
{
    CAudioParamInfo info;
    setRange(info, 5, 1);  // reversed bounds
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CAudioParamStorage s;
    s.reset(kDoubles);
    change(s, 0, 0, {0, 9, 3, nan});
    s.clampToInfo(info);
    // The bounds act as 1 to 5 although they were given the other way round: 0 rises to 1, 9 drops
    // to 5, 3 stays, and NaN passes through unchanged.
    const std::vector<double> v = groupOf(s, 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 3);
    EXPECT_TRUE(std::isnan(v[3]));
}

TEST(CAudioParamStorage, ResetFromInfo)
{
    CAudioParamInfo info;
    info.layout = CAudioParamLayout{1, 0, 2};
    const double g0[] = {1, 2, 3}, g1[] = {4, 5};
    info.defValues.append(new CAudioParamValueBuffer())->assign(g0, 3);
    info.defValues.append(new CAudioParamValueBuffer())->assign(g1, 2);
    CAudioParamStorage s;
    s.resetFromInfo(info);
    EXPECT_EQ(s.layout, info.layout);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(groupOf(s, 1), (std::vector<double>{4, 5}));
    EXPECT_EQ(s.defaults.getCount(), 3);

    // Naming one group fills only that one. Group 0 still exists, but empty, so that group 1 keeps
    // its index.
    s.resetFromInfo(info, 1);
    EXPECT_EQ(s.getGroupCount(), 2);
    EXPECT_EQ(s.getElementCount(0), 0);
    EXPECT_EQ(groupOf(s, 1), (std::vector<double>{4, 5}));

    // Here -1 selects all groups, and the last argument limits each of them to its element 0.
    s.resetFromInfo(info, -1, 0);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1}));
    EXPECT_EQ(groupOf(s, 1), (std::vector<double>{4}));
}

TEST(CAudioParamStorage, ChangesMayTakeTheStoragesOwnValues)
{
    // A whole-storage change whose values are the storage's own defaults.
    CAudioParamStorage d;
    d.reset(kDoubles);
    const double defaults[] = {4, 5, 6};
    d.importValues(defaults, 3, d.data);
    CAudioParamChange c;
    c.group = kParamGroupAll;
    c.count = 3;
    c.setLayout(CAudioParamLayout{1, 0, 1});
    // The values point into the very buffer this change replaces, so they have to be read before
    // the old defaults are given up.
    c.values = d.defaults.getValues();
    d.applyChange(c);
    EXPECT_EQ(std::vector<double>(d.defaults.getValues(), d.defaults.getValues() + 3), (std::vector<double>{4, 5, 6}));

    // A group written from its own elements while it grows.
    change(d, 0, 0, {1, 2, 3}, false, nullptr, d.layout);
    CAudioParamChange grow;
    grow.element = 2;
    grow.count = 3;
    grow.setLayout(d.layout);
    // Source and target overlap at element 2. Copying in place from the front would overwrite the
    // 3 with 1 before it is read and end in 1, 2, 1, 2, 1. Growing may also move the buffer the
    // pointer refers to.
    grow.values = d.getGroupValues(0);
    d.applyChange(grow);
    EXPECT_EQ(groupOf(d, 0), (std::vector<double>{1, 2, 1, 2, 3}));

    // A string element rewritten with its own item, and the whole storage
    // replaced by its own defaults' items.
    CAudioParamData source;
    const double a = source.addString("a");
    CAudioParamStorage s;
    s.reset(kStrings);
    s.importValues(&a, 1, source);
    change(s, 0, 0, {a}, false, &source, kStrings);
    // The element's old item is also the source of the new one, so it must be copied before it is
    // removed. Two items remain, the element's and the default's.
    change(s, 0, 0, {s.getGroupValues(0)[0]}, false, &s.data, kStrings);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a"}));
    EXPECT_EQ(s.data.getCount(), 2);
    CAudioParamChange all;
    all.group = kParamGroupAll;
    all.count = 1;
    all.setLayout(kStrings);
    all.values = s.defaults.getValues();
    all.data = &s.data;
    s.applyChange(all);
    EXPECT_EQ(s.getGroupCount(), 0);
    EXPECT_EQ(str(s.data.getString(roundToInt(s.defaults.getValues()[0]))), "a");
    // The group's item and the old default's item are both gone, leaving only the new default's.
    EXPECT_EQ(s.data.getCount(), 1);
}

TEST(CAudioParamStorage, MalformedRecordsAreRefusedWholesale)
{
    // Writes all integers first and the doubles after them, which is enough to describe a header
    // followed by the values of one group.
    auto record = [](std::vector<int32_t> ints, std::vector<double> doubles = {}) {
        Bytes b;
        for (int32_t v : ints)
            putInt(b, v);
        for (double v : doubles)
            putDouble(b, v);
        return b;
    };
    // In the case with too many groups, the kMaxGroups / 2 + 1 zero doubles supply at least
    // kMaxGroups + 1 four-byte element counts. The record is thus long enough, and the refusal
    // must come from the limit.
    struct Case {
        const char* what;
        CAudioParamLayout layout;
        Bytes bytes;
    } cases[] = {
        {"negative group count", kDoubles, record({1, 1, 0, -1})},
        {"group count beyond the data", kDoubles, record({1, 1, 0, 1000000})},
        {"negative element count", kDoubles, record({1, 1, 0, 1, -2})},
        {"element count beyond the data", kDoubles, record({1, 1, 0, 1, 3}, {1, 2})},
        {"second group cut short", kDoubles, record({1, 1, 0, 2, 1}, {1})},
        {"id missing from the dictionary", kStrings, record({1, 1, 1, 1, 0, 1, 4})},
        {"negative dictionary count", kStrings, record({1, 1, 1, 0, -1})},
        {"more groups than a storage holds", kDoubles, record({1, 1, 0, CAudioParamStorage::kMaxGroups + 1},
                                                                std::vector<double>(CAudioParamStorage::kMaxGroups / 2 + 1))},
        {"more values than a group holds", kStrings, [] {
             Bytes b;
             for (int32_t v : {1, 1, 1, 1, 0, int32_t(CAudioParamStorage::kMaxValues) + 1})
                 putInt(b, v);
             // Four zero bytes for each announced id, so that this record too fails on the limit
             // and not on missing data.
             b.resize(b.size() + size_t(CAudioParamStorage::kMaxValues + 1) * 4);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamData source;
        const double x = source.addString("x");
        CAudioParamStorage s;
        s.reset(c.layout);
        change(s, 0, 0, {c.layout.dtype ? x : 5.0}, false, &source, c.layout);
        const Bytes before = savedStorage(s);
        const int32_t items = s.data.getCount();
        CMemoryReader in = readerOf(c.bytes);
        const std::string err = takeMessage(s.load(in));
        EXPECT_NE(err, "");
        if (std::string(c.what) == "id missing from the dictionary") {
            EXPECT_EQ(err, "Item 4 not found in the record.");
        }
        // "than a" picks out the two cases that exceed a limit, whose message must begin with
        // "Invalid count".
        if (std::string(c.what).find("than a") != std::string::npos) {
            EXPECT_EQ(err.find("Invalid count"), 0u);
        }
        EXPECT_EQ(savedStorage(s), before);
        // The saved bytes alone would not show items left behind by a failed load, since saving
        // skips items no element refers to. The item count does.
        EXPECT_EQ(s.data.getCount(), items);
    }

    // No groups at all is a record like any other.
    for (const CAudioParamLayout& layout : {kDoubles, kStrings}) {
        CAudioParamStorage s;
        s.reset(layout);
        change(s, 1, 0, {0}, false, nullptr, CAudioParamLayout{1, 0, 0});
        // The string form has one more integer, the dictionary count of 0.
        const Bytes empty = layout.dtype ? record({1, 1, 1, 0, 0}) : record({1, 1, 0, 0});
        CMemoryReader in = readerOf(empty);
        ASSERT_EQ(takeChain(s.load(in)), "");
        EXPECT_EQ(s.getGroupCount(), 0);
    }
}
