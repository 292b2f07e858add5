// Every record reader of the parameters against damaged input: truncations,
// bit flips, overwritten counts and random bytes, from fixed seeds. Each
// case ends with an error and the target exactly as it was, or with a
// value that is consistent (its own record reads back to the same value).

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"

#include "Core/CMath.h"
#include "ParamTestSupport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Applies to each of the three generator seeds, so one forEachCase call checks 3 * 1500 = 4500
// records.
constexpr int kCasesPerSeed = 1500;

// One damaged copy of a record.
Bytes mutate(const Bytes& record, std::mt19937& rng)
{
    // Works on a copy, because the same seed record is drawn again for later cases.
    Bytes out = record;
    // Gives an index below n, or 0 when n is 0, which avoids a modulo by zero. That 0 is not a
    // valid index into an empty record, so the cases that write to a byte check for emptiness
    // themselves.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    switch (rng() % 5) {
    case 0:  // truncation
        // The + 1 lets the full length be drawn as well, so a record can come through this case
        // undamaged.
        out.resize(pick(out.size() + 1));
        break;
    case 1:  // one to three bit flips
        for (int i = 0, n = 1 + int(rng() % 3); i < n && !out.empty(); ++i)
            out[pick(out.size())] ^= uint8_t(1u << (rng() % 8));
        break;
    case 2: {  // an aligned int32 replaced by a boundary value
        // Mostly signs, limits and small counts that a length check could get wrong. 61441 is one
        // more than the 61440 bytes that modelDictionary allows for a text.
        static const int32_t values[] = {0, -1, 1, 2, 3, INT32_MAX, INT32_MIN, 0x10000, 61441, -2, 9999, 1 << 24};
        if (out.size() >= 4) {
            // Picks a whole int32 slot: a record of 14 bytes has 14 / 4 = 3 slots, at 0, 4 and 8,
            // and its last two bytes are left alone. The four writes therefore stay inside the
            // record.
            const size_t at = pick(out.size() / 4) * 4;
            const int32_t v = values[rng() % (sizeof values / sizeof values[0])];
            // Lowest byte first, the order ModelReader::int32 expects: 0x10000 is written as 00 00
            // 01 00.
            for (int i = 0; i < 4; ++i)
                out[at + i] = uint8_t(uint32_t(v) >> (8 * i));
        }
        break;
    }
    case 3:  // random bytes appended or inserted
        // Puts in one to eight copies of a single random byte. An insert position equal to the
        // size appends them.
        out.insert(out.begin() + long(pick(out.size() + 1)), size_t(1 + rng() % 8), uint8_t(rng()));
        break;
    default:  // entirely random
        // The length is 0 to 63, so an empty record is among the possible cases.
        out.resize(rng() % 64);
        for (uint8_t& b : out)
            b = uint8_t(rng());
        break;
    }
    return out;
}

template <typename F>
void forEachCase(const std::vector<Bytes>& seeds, F&& check)
{
    // Each seed starts a fresh generator that drives both the choice of record and the damage. A
    // new draw anywhere in mutate shifts all the cases that follow it.
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        for (int i = 0; i < kCasesPerSeed; ++i) {
            const Bytes& base = seeds[size_t(rng() % seeds.size())];
            check(mutate(base, rng));
        }
    }
}

// The tests use saved bytes as their measure of equality: two dictionaries count as the same when
// their records match byte for byte.
Bytes savedData(const CAudioParamData& d)
{
    return written([&](COutputStream& out) { return d.save(out); });
}

Bytes savedStorage(const CAudioParamStorage& s)
{
    return written([&](COutputStream& out) { return s.save(out); });
}

Bytes savedInfo(const CAudioParamInfo& info)
{
    return written([&](COutputStream& out) { return info.save(out); });
}

// Every id a storage holds names an item of its own dictionary.
void expectOwnItems(const CAudioParamStorage& s)
{
    // Doubles are plain numbers and not item ids, so there is nothing to look up.
    if (s.layout.dtype == kParamDataDouble)
        return;
    for (int32_t g = 0; g < s.getGroupCount(); ++g)
        for (int32_t j = 0; j < s.getElementCount(g); ++j)
            EXPECT_TRUE(s.data.contains(roundToInt(s.getGroupValues(g)[j])));
}

// A plain reader of the records, the model the readers are checked against.
class ModelReader {
public:
    explicit ModelReader(const Bytes& b) : bytes(b) {}
    bool int32(int32_t& v)
    {
        // Compares what is left instead of computing pos + 4. The subtraction cannot wrap, because
        // pos moves forward only after a check like this one and so never passes the size.
        if (bytes.size() - pos < 4)
            return false;
        // The bytes are widened to unsigned before the shift, since a top byte of 0x80 or more
        // shifted by 24 would not fit an int. FF FF FF FF comes out as -1.
        v = int32_t(uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
                    uint32_t(bytes[pos + 3]) << 24);
        pos += 4;
        return true;
    }
    bool real(double& v)
    {
        if (bytes.size() - pos < 8)
            return false;
        // Copied because pos need not be aligned for a double. Unlike int32 above, this takes the
        // bytes in the host's own order.
        memcpy(&v, &bytes[pos], 8);
        pos += 8;
        return true;
    }
    bool block(int32_t n, std::string& out)
    {
        // The sign is tested first: cast to size_t, -1 would become a huge length. A failed read
        // leaves pos and the output as they were.
        if (n < 0 || bytes.size() - pos < size_t(n))
            return false;
        out.assign(reinterpret_cast<const char*>(&bytes[pos]), size_t(n));
        pos += size_t(n);
        return true;
    }

private:
    // A reference, not a copy: the record must outlive the reader.
    const Bytes& bytes;
    size_t pos = 0;
};

struct ModelItem {
    // 1 is text and 2 is raw bytes, as in the record; itemOf uses 0 for an id that is not there.
    int32_t type;
    std::string bytes;  // UTF-8 text or raw bytes
};

// The dictionary record; false when it is malformed.
bool modelDictionary(ModelReader& in, std::map<int32_t, ModelItem>& items)
{
    int32_t count = 0;
    if (!in.int32(count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0, type = 0, size = 0;
        ModelItem item;
        // The record gives id, type and size in this order. An unknown type ends the parse before
        // the size is read.
        if (!in.int32(id) || !in.int32(type) || (type != 1 && type != 2) || !in.int32(size))
            return false;
        // The foundation's string reader takes the length as unsigned: one
        // with the high bit set is too long.
        if (type == 1 && (size > 61440 || size < 0))
            return false;
        // A negative size of a raw item is turned down here, by block itself.
        if (!in.block(size, item.bytes))
            return false;
        item.type = type;
        // Assigns instead of inserting, so a repeated id replaces the earlier item: two entries
        // with id 5 leave one item, the later one. The map can thus be smaller than the count in
        // the record.
        items[id] = item;
    }
    return true;
}

// The item a dictionary holds under an id, in the model's terms.
ModelItem itemOf(const CAudioParamData& d, int32_t id)
{
    // modelDictionary never yields type 0, so a missing id cannot compare equal to an expected
    // item.
    ModelItem item{0, {}};
    if (!d.contains(id))
        return item;
    // Tells text from raw bytes by address, not by content: when getString hands back the shared
    // emptyString object itself, the item is read as raw.
    if (&d.getString(id) != &emptyString) {
        item.type = 1;
        CMemoryWriteBuffer utf8;
        EXPECT_EQ(takeChain(utf8.writeString(d.getString(id))), "");
        const Bytes b = bytesOf(utf8);
        // Skips the four length bytes that writeString puts before the text, since ModelItem holds
        // the text alone.
        item.bytes.assign(b.begin() + 4, b.end());
    } else {
        item.type = 2;
        const CByteBuffer& raw = d.getRaw(id);
        item.bytes.assign(reinterpret_cast<const char*>(raw.getData()), size_t(raw.getSize()));
    }
    return item;
}

bool operator==(const ModelItem& a, const ModelItem& b)
{
    return a.type == b.type && a.bytes == b.bytes;
}

}  // namespace

TEST(RecordMutation, DataDictionary)
{
    CAudioParamData a, b;
    a.addString("abc");
    CByteBuffer raw;
    raw.allocate(40);
    memset(raw.getData(), 7, 40);
    a.addRaw(raw);
    CString wide("wide \xe9");
    wide.toWide();
    b.addString(wide);
    // The third seed is the smallest valid record, a count of zero and no items.
    const std::vector<Bytes> seeds = {savedData(a), savedData(b), hexBytes("00 00 00 00")};
    CAudioParamData target;
    target.addString("target");
    // The state that a failed load must leave behind. The same target is used for all cases, so a
    // success has to restore it before the next one.
    const Bytes before = savedData(target);
    int failures = 0, successes = 0;
    forEachCase(seeds, [&](const Bytes& record) {
        CMemoryReader in = readerOf(record);
        if (CErrorList* err = target.load(in)) {
            // A load that fails returns an error list that the caller has to free.
            delete err;
            ++failures;
            ModelReader model(record);
            std::map<int32_t, ModelItem> expected;
            // The check works both ways: a record the model accepts must not be rejected, just as
            // an accepted one must pass the model below.
            EXPECT_FALSE(modelDictionary(model, expected));
            EXPECT_EQ(savedData(target), before);
            // The record holds a count and items but no id counter, so equal bytes alone would not
            // show that a failed load had moved it.
            EXPECT_EQ(target.getNextId(), 1);
            return;
        }
        ++successes;
        ModelReader model(record);
        std::map<int32_t, ModelItem> expected;
        EXPECT_TRUE(modelDictionary(model, expected));
        // Starts at 0, so an empty record, or one with nothing but negative ids, is expected to
        // leave the counter at 0. Ids 3 and 7 give 7: the counter is the highest id in use, not
        // the next free one.
        int32_t maxId = 0;
        for (const auto& e : expected)
            maxId = std::max(maxId, e.first);
        EXPECT_EQ(target.getNextId(), maxId);
        EXPECT_EQ(target.getCount(), int32_t(expected.size()));
        for (const auto& e : expected) {
            // Text goes through the UTF-8 decoder: compare what it made of the bytes.
            if (e.second.type == 1) {
                CString decoded;
                // Damaged bytes need not be valid UTF-8, and encoding the decoded text again could
                // give other bytes. So the expected bytes are decoded the same way and the texts
                // are compared.
                decoded.setUTF8(e.second.bytes.data(), int(e.second.bytes.size()));
                EXPECT_TRUE(target.getString(e.first) == decoded);
            } else {
                EXPECT_TRUE(itemOf(target, e.first) == e.second);
            }
        }
        // Compares against the bytes saved after loading, not against the damaged record, which
        // may hold repeated ids or trailing bytes that do not come back.
        const Bytes again = savedData(target);
        CAudioParamData back;
        CMemoryReader in2 = readerOf(again);
        ASSERT_EQ(takeChain(back.load(in2)), "");
        EXPECT_EQ(savedData(back), again);
        // Puts the original content back. Without it the next failing case would be compared with
        // the wrong state.
        CMemoryReader restore = readerOf(before);
        ASSERT_EQ(takeChain(target.load(restore)), "");
    });
    // Both outcomes must have occurred, or one branch of the check would have passed without
    // running.
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
}

namespace {

// The storage record of doubles with element size esize; false when malformed.
bool modelDoubleStorage(const Bytes& record, int32_t esize, std::vector<std::vector<double>>& groups)
{
    ModelReader in(record);
    int32_t version = 0, e = 0, dtype = 0, n = 0;
    // The header is version, element size, type and group count. The element size must equal the
    // one the target already has, because a storage record is read into a given layout.
    if (!in.int32(version) || version != 1 || !in.int32(e) || e != esize || !in.int32(dtype) || dtype != 0 ||
        !in.int32(n) || n < 0)
        return false;
    for (int32_t g = 0; g < n; ++g) {
        int32_t count = 0;
        if (!in.int32(count) || count < 0)
            return false;
        std::vector<double> values;
        // The product is taken in 64 bits, since a count of INT32_MAX with two values per element
        // does not fit an int32. Such a count costs little: the loop ends at the first value the
        // record cannot supply.
        for (int64_t i = 0; i < int64_t(count) * esize; ++i) {
            double v = 0;
            // NaN and infinity make a storage record malformed, while modelDoubleChange further
            // down lets them through.
            if (!in.real(v) || !std::isfinite(v))
                return false;
            values.push_back(v);
        }
        groups.push_back(values);
    }
    // Bytes left over after the last group are not an error, so a record with something appended
    // still counts as good.
    return true;
}

}  // namespace

TEST(RecordMutation, StorageRecords)
{
    CAudioParamData source;
    // Storages keep values as doubles, so item ids are converted to double as well and rounded
    // back before a lookup.
    const double ids[] = {double(source.addString("one")), double(source.addString("two"))};
    CAudioParamStorage doubles, strings;
    doubles.reset(CAudioParamLayout{2, 0, 0});
    strings.reset(CAudioParamLayout{1, 1, 0});
    const double values[] = {1, 2, 3, 4};
    CAudioParamChange c;
    // Counts elements, not values: with two values per element the four numbers make two elements,
    // and the same count later covers the two ids of the string storage.
    c.count = 2;
    c.setLayout(doubles.layout);
    c.values = values;
    doubles.applyChange(c);
    // Group 1 is passed over, so the seed is not just a run of groups that were written in order.
    c.group = 2;
    doubles.applyChange(c);
    c.group = 0;
    c.setLayout(strings.layout);
    c.values = ids;
    // The ids mean something only together with the dictionary they came from, so a string change
    // has to carry it.
    c.data = &source;
    strings.applyChange(c);
    const std::vector<Bytes> doubleSeeds = {savedStorage(doubles)};
    const std::vector<Bytes> stringSeeds = {savedStorage(strings)};

    for (CAudioParamStorage* reference : {&doubles, &strings}) {
        int successes = 0;
        CAudioParamStorage target;
        // Copies the layout along with the content; a storage without the right layout could not
        // take the seed record.
        target.copyFrom(*reference);
        const Bytes before = savedStorage(target);
        const int32_t itemsBefore = target.data.getCount();
        forEachCase(reference == &doubles ? doubleSeeds : stringSeeds, [&](const Bytes& record) {
            CMemoryReader in = readerOf(record);
            std::vector<std::vector<double>> expected;
            // Stays false for strings, which have no model here. For them a rejected record is
            // checked just for leaving the target unchanged.
            const bool modelOk = reference == &doubles && modelDoubleStorage(record, 2, expected);
            if (CErrorList* err = target.load(in)) {
                delete err;
                EXPECT_FALSE(modelOk);
                EXPECT_EQ(savedStorage(target), before);
                // Counts the dictionary directly, so that items left behind by a load that stopped
                // halfway are noticed too.
                EXPECT_EQ(target.data.getCount(), itemsBefore);
                return;
            }
            ++successes;
            if (reference == &doubles) {
                EXPECT_TRUE(modelOk);
                ASSERT_EQ(target.getGroupCount(), int32_t(expected.size()));
                for (int32_t g = 0; g < target.getGroupCount(); ++g) {
                    const double* v = target.getGroupValues(g);
                    const std::vector<double> got(v, v + target.getElementCount(g) * 2);
                    // Compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as
                    // different.
                    EXPECT_EQ(memcmp(got.data(), expected[size_t(g)].data(), got.size() * 8), 0);
                }
            }
            expectOwnItems(target);
            const Bytes again = savedStorage(target);
            CAudioParamStorage back;
            // The layout has to be set before the load, because the record is checked against it.
            back.reset(target.layout);
            CMemoryReader in2 = readerOf(again);
            ASSERT_EQ(takeChain(back.load(in2)), "");
            EXPECT_EQ(savedStorage(back), again);
            // Brings back the reference content, so that the next failing case is again compared
            // with the right bytes.
            target.copyFrom(*reference);
        });
        EXPECT_GT(successes, 0);
    }
}

TEST(RecordMutation, InfoRecords)
{
    // Called for its effect, not its result: the classes and the shared tree must be in place
    // before converter names are resolved.
    productSharedRoot();
    CAudioParamInfo numbers, texts;
    numbers.layout = CAudioParamLayout{2, 0, 1};
    // Two names for the two values of an element: the first value goes through one converter, the
    // second through the other.
    numbers.converterNames.append("time");
    numbers.converterNames.append("enum-enable");
    texts.layout = CAudioParamLayout{1, 1, 0};
    texts.converterNames.append("text");
    for (CAudioParamInfo* info : {&numbers, &texts}) {
        ASSERT_EQ(takeChain(info->parseConverterNames()), "");
        ASSERT_EQ(takeChain(info->convertMinMaxValues("0 0", "1000 1")), "");
        // With two values per element, the numeric text stands for two groups: the elements (10,
        // 1) and (20, 0), then the single element (30, 1).
        ASSERT_EQ(takeChain(info->parseDefValues(info == &numbers ? "10 1,20 0;30 1" : "Name;Other")), "");
        info->isValid = true;
        info->name = "param";
    }
    const std::vector<Bytes> seeds = {savedInfo(numbers), savedInfo(texts)};
    CAudioParamInfo target;
    target.copyFrom(texts);
    // A name that neither seed uses, so a failed load that let the record's name through would
    // change the saved bytes.
    target.name = "target";
    const Bytes before = savedInfo(target);
    forEachCase(seeds, [&](const Bytes& record) {
        CMemoryReader in = readerOf(record);
        if (CErrorList* err = target.load(in)) {
            delete err;
            EXPECT_EQ(savedInfo(target), before);
            EXPECT_TRUE(target.isValid);
            return;
        }
        // A record can load without error and still carry a cleared valid flag; the round trip is
        // checked just for valid infos.
        if (target.isValid) {
            const Bytes again = savedInfo(target);
            CAudioParamInfo back;
            CMemoryReader in2 = readerOf(again);
            ASSERT_EQ(takeChain(back.load(in2)), "");
            EXPECT_EQ(savedInfo(back), again);
        }
        target.copyFrom(texts);
        target.name = "target";
    });
}

namespace {

// A change record of doubles: the header and the values; false when malformed.
bool modelDoubleChange(const Bytes& record, std::vector<int32_t>& header, std::vector<double>& values)
{
    ModelReader in(record);
    // Seven fields in the order group, element, count, truncate, element size, type and revision,
    // hence the indexes 2 and 4 below.
    header.assign(7, 0);
    for (int32_t& field : header)
        if (!in.int32(field))
            return false;
    const int32_t count = header[2], esize = header[4];
    // The limit on the element size also bounds the 64-bit product in the loop below: under 2^31
    // elements times 2^16 values is less than 2^47.
    if (count < 0 || esize < 0 || esize > 0x10000)
        return false;
    for (int64_t i = 0; i < int64_t(count) * esize; ++i) {
        double v = 0;
        if (!in.real(v))
            return false;
        values.push_back(v);
    }
    return true;
}

}  // namespace

TEST(RecordMutation, ChangeRecords)
{
    CAudioParamData source;
    const double ids[] = {double(source.addString("a")), double(source.addString("bc"))};
    const double values[] = {0.25, 0.5, 0.75};
    CAudioParamChange numbers;
    numbers.element = 1;
    numbers.count = 3;
    numbers.esize = 1;
    numbers.revision = 5;
    numbers.values = values;
    CAudioParamChange texts;
    texts.count = 2;
    texts.esize = 1;
    texts.dtype = 1;
    texts.values = ids;
    texts.data = &source;
    const std::vector<Bytes> seeds = {written([&](COutputStream& o) { return numbers.save(o); }),
                                      written([&](COutputStream& o) { return texts.save(o); })};
    forEachCase(seeds, [&](const Bytes& record) {
        CAudioParamChangeData holder;
        CAudioParamChange change;
        // A marker value. If it is still there after a failed load, the load wrote no group into
        // the change before it gave up.
        change.group = 123;
        CMemoryReader in = readerOf(record);
        std::vector<int32_t> header;
        std::vector<double> values;
        // Bytes 20 to 23 are the sixth header field, the type, after five fields of four bytes. A
        // record too short to hold it is not treated as a double record and is not compared with
        // the model.
        const bool isDouble = record.size() >= 24 && record[20] == 0 && record[21] == 0 && record[22] == 0 &&
                              record[23] == 0;
        const bool modelOk = isDouble && modelDoubleChange(record, header, values);
        if (CErrorList* err = holder.load(in, change)) {
            delete err;
            if (isDouble) {
                EXPECT_FALSE(modelOk);
            }
            EXPECT_EQ(change.group, 123);
            EXPECT_EQ(change.values, nullptr);
            EXPECT_EQ(change.data, nullptr);
            return;
        }
        // The loaded change does not own its values but points into the holder, so the holder has
        // to outlive it.
        ASSERT_EQ(change.values, holder.values.getValues());
        if (isDouble) {
            EXPECT_TRUE(modelOk);
            const std::vector<int32_t> got = {change.group,     change.element, change.count, change.truncate,
                                              change.esize,     change.dtype,   change.revision};
            std::vector<int32_t> want = header;
            // The truncate field comes back as a flag: a damaged value of 9999 is expected as 1,
            // while the other six fields must return unchanged.
            want[3] = want[3] != 0;
            EXPECT_EQ(got, want);
            // Must hold before the comparison below, which reads as many bytes from the change as
            // the model has values.
            ASSERT_EQ(values.size(), size_t(change.count) * size_t(change.esize));
            EXPECT_EQ(memcmp(values.data(), change.values, values.size() * 8), 0);
        }
        if (change.dtype != kParamDataDouble) {
            for (int32_t i = 0; i < change.count; ++i)
                EXPECT_TRUE(holder.data.contains(roundToInt(change.values[i])));
        }
        // Saving what was loaded gives the normal form, for example with truncate as 0 or 1. It is
        // this form, not the damaged record, that has to survive a second pass unchanged.
        const Bytes again = written([&](COutputStream& o) { return change.save(o); });
        CAudioParamChangeData holder2;
        CAudioParamChange back;
        CMemoryReader in2 = readerOf(again);
        ASSERT_EQ(takeChain(holder2.load(in2, back)), "");
        EXPECT_EQ(written([&](COutputStream& o) { return back.save(o); }), again);
    });
}

TEST(RecordMutation, ControllerTable)
{
    CObject* object = nullptr;
    ASSERT_EQ(createProbe("audio:cctable", {}, &object, "cctable"), "");
    auto* table = static_cast<CAudioCCTable*>(object);
    Bytes seed;
    // The record is put together by hand: the number of entries, then a number and a parameter
    // path for each.
    putInt(seed, 3);
    for (int32_t n : {0, 64, 127}) {
        putInt(seed, n);
        putString(seed, "plugin.modMain.modTidewell.adelay");
    }
    forEachCase({seed}, [&](const Bytes& record) {
        CMemoryReader in = readerOf(record);
        // Success and failure are both acceptable here, so the result is simply freed; deleting a
        // null pointer does nothing.
        delete table->loadFrom(in);
        // Holds for loads that succeed as well: whatever the record says, no slot of this table
        // may end up filled.
        for (int32_t i = 0; i < CAudioCCTable::kSlotCount; ++i)
            ASSERT_EQ(table->getSlot(i), nullptr);
    });
    // The table is given back through release, not deleted, and that ends the use of the table
    // pointer too.
    object->release();
}
