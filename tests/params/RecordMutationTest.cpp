// Every record reader of the parameters against damaged input: truncations,
// bit flips, overwritten counts and random bytes, from fixed seeds. Each
// case ends with an error and the target exactly as it was, or with a
// value that is consistent (its own record reads back to the same value).

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"

#include "ParamTestSupport.h"

#include <random>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

constexpr int kCasesPerSeed = 1500;

// One damaged copy of a record.
Bytes mutate(const Bytes& record, std::mt19937& rng)
{
    Bytes out = record;
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    switch (rng() % 5) {
    case 0:  // truncation
        out.resize(pick(out.size() + 1));
        break;
    case 1:  // one to three bit flips
        for (int i = 0, n = 1 + int(rng() % 3); i < n && !out.empty(); ++i)
            out[pick(out.size())] ^= uint8_t(1u << (rng() % 8));
        break;
    case 2: {  // an aligned int32 replaced by a boundary value
        static const int32_t values[] = {0, -1, 1, 2, 3, INT32_MAX, INT32_MIN, 0x10000, 61441, -2, 9999, 1 << 24};
        if (out.size() >= 4) {
            const size_t at = pick(out.size() / 4) * 4;
            const int32_t v = values[rng() % (sizeof values / sizeof values[0])];
            for (int i = 0; i < 4; ++i)
                out[at + i] = uint8_t(uint32_t(v) >> (8 * i));
        }
        break;
    }
    case 3:  // random bytes appended or inserted
        out.insert(out.begin() + long(pick(out.size() + 1)), size_t(1 + rng() % 8), uint8_t(rng()));
        break;
    default:  // entirely random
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
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        for (int i = 0; i < kCasesPerSeed; ++i) {
            const Bytes& base = seeds[size_t(rng() % seeds.size())];
            check(mutate(base, rng));
        }
    }
}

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
    if (s.layout.dtype == kParamDataDouble)
        return;
    for (int32_t g = 0; g < s.getGroupCount(); ++g)
        for (int32_t j = 0; j < s.getElementCount(g); ++j)
            EXPECT_TRUE(s.data.contains(roundToInt32(s.getGroupValues(g)[j])));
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
    const std::vector<Bytes> seeds = {savedData(a), savedData(b), hexBytes("00 00 00 00")};
    CAudioParamData target;
    target.addString("target");
    const Bytes before = savedData(target);
    int failures = 0;
    forEachCase(seeds, [&](const Bytes& record) {
        CMemoryReader in = readerOf(record);
        if (CErrorList* err = target.load(in)) {
            delete err;
            ++failures;
            EXPECT_EQ(savedData(target), before);
            EXPECT_EQ(target.getNextId(), 1);
            return;
        }
        const Bytes again = savedData(target);
        CAudioParamData back;
        CMemoryReader in2 = readerOf(again);
        ASSERT_EQ(takeChain(back.load(in2)), "");
        EXPECT_EQ(savedData(back), again);
        CMemoryReader restore = readerOf(before);
        ASSERT_EQ(takeChain(target.load(restore)), "");
    });
    EXPECT_GT(failures, 0);
}

TEST(RecordMutation, StorageRecords)
{
    CAudioParamData source;
    const double ids[] = {double(source.addString("one")), double(source.addString("two"))};
    CAudioParamStorage doubles, strings;
    doubles.reset(CAudioParamLayout{2, 0, 0});
    strings.reset(CAudioParamLayout{1, 1, 0});
    const double values[] = {1, 2, 3, 4};
    CAudioParamChange c;
    c.count = 2;
    c.setLayout(doubles.layout);
    c.values = values;
    doubles.applyChange(c);
    c.group = 2;
    doubles.applyChange(c);
    c.group = 0;
    c.setLayout(strings.layout);
    c.values = ids;
    c.data = &source;
    strings.applyChange(c);
    const std::vector<Bytes> doubleSeeds = {savedStorage(doubles)};
    const std::vector<Bytes> stringSeeds = {savedStorage(strings)};

    for (CAudioParamStorage* reference : {&doubles, &strings}) {
        CAudioParamStorage target;
        target.copyFrom(*reference);
        const Bytes before = savedStorage(target);
        const int32_t itemsBefore = target.data.getCount();
        forEachCase(reference == &doubles ? doubleSeeds : stringSeeds, [&](const Bytes& record) {
            CMemoryReader in = readerOf(record);
            if (CErrorList* err = target.load(in)) {
                delete err;
                EXPECT_EQ(savedStorage(target), before);
                EXPECT_EQ(target.data.getCount(), itemsBefore);
                return;
            }
            expectOwnItems(target);
            const Bytes again = savedStorage(target);
            CAudioParamStorage back;
            back.reset(target.layout);
            CMemoryReader in2 = readerOf(again);
            ASSERT_EQ(takeChain(back.load(in2)), "");
            EXPECT_EQ(savedStorage(back), again);
            target.copyFrom(*reference);
        });
    }
}

TEST(RecordMutation, InfoRecords)
{
    productSharedRoot();
    CAudioParamInfo numbers, texts;
    numbers.layout = CAudioParamLayout{2, 0, 1};
    numbers.converterNames.append("time");
    numbers.converterNames.append("enum-enable");
    texts.layout = CAudioParamLayout{1, 1, 0};
    texts.converterNames.append("text");
    for (CAudioParamInfo* info : {&numbers, &texts}) {
        ASSERT_EQ(takeChain(info->parseConverterNames()), "");
        ASSERT_EQ(takeChain(info->convertMinMaxValues("0 0", "1000 1")), "");
        ASSERT_EQ(takeChain(info->parseDefValues(info == &numbers ? "10 1,20 0;30 1" : "Name;Other")), "");
        info->isValid = true;
        info->name = "param";
    }
    const std::vector<Bytes> seeds = {savedInfo(numbers), savedInfo(texts)};
    CAudioParamInfo target;
    target.copyFrom(texts);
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
        change.group = 123;
        CMemoryReader in = readerOf(record);
        if (CErrorList* err = holder.load(in, change)) {
            delete err;
            EXPECT_EQ(change.group, 123);
            EXPECT_EQ(change.values, nullptr);
            EXPECT_EQ(change.data, nullptr);
            return;
        }
        ASSERT_EQ(change.values, holder.values.getValues());
        if (change.dtype != kParamDataDouble)
            for (int32_t i = 0; i < change.count; ++i)
                EXPECT_TRUE(holder.data.contains(roundToInt32(change.values[i])));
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
    putInt(seed, 3);
    for (int32_t n : {0, 64, 127}) {
        putInt(seed, n);
        putString(seed, "plugin.modMain.modTidewell.adelay");
    }
    forEachCase({seed}, [&](const Bytes& record) {
        CMemoryReader in = readerOf(record);
        delete table->loadFrom(in);
        for (int32_t i = 0; i < CAudioCCTable::kSlotCount; ++i)
            ASSERT_EQ(table->getSlot(i), nullptr);
    });
    object->release();
}
