// Presets and banks: their records, deep copies, containers, the compiled
// factory bank, and a mutation test of damaged records against a small
// reference reader.

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CCompressedChunk.h"
#include "Core/CResourceReader.h"

#include "FileTestFolder.h"
#include "ParamDoubles.h"
#include "ParamTestSupport.h"

#include <map>
#include <optional>
#include <random>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Returns a copy, so the result stays valid when the buffer is changed or freed, and compares with
// == against hand-built bytes.
Bytes blobBytes(const CByteBuffer& b)
{
    return Bytes(b.getData(), b.getData() + b.getSize());
}

// Gives target exactly the size of bytes. The copy is skipped for an empty vector, whose data()
// may be null, a pointer memcpy must not get even for zero bytes.
void setBlob(CByteBuffer& target, const Bytes& bytes)
{
    target.allocate(int(bytes.size()));
    if (!bytes.empty())
        memcpy(target.getData(), bytes.data(), bytes.size());
}

// Builds the expected record by hand: the name, the entry count, then for each entry its key, the
// blob's size and its bytes. Entries go out in the order given, doubles included, so tests can
// make records that the plug-in's own save would not write.
Bytes presetRecord(const std::string& name, const std::vector<std::pair<std::string, Bytes>>& entries)
{
    Bytes out;
    putString(out, name);
    putInt(out, int32_t(entries.size()));
    for (const auto& e : entries) {
        putString(out, e.first);
        putInt(out, int32_t(e.second.size()));
        out.insert(out.end(), e.second.begin(), e.second.end());
    }
    return out;
}

// The presets follow the count back to back, with no size in front of each. A reader finds the
// next preset only by reading the one before it exactly, so one wrong count shifts all that
// follows.
Bytes bankRecord(const std::string& name, const std::vector<Bytes>& presets)
{
    Bytes out;
    putString(out, name);
    putInt(out, int32_t(presets.size()));
    for (const Bytes& p : presets)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The raw bytes of an embedded resource.
Bytes resourceBytes(const char* name)
{
    productSharedRoot();  // loads the resource map
    CResourceReader reader;
    // takeChain gives the error as text, and an empty string stands for success throughout these
    // tests.
    EXPECT_EQ(takeChain(reader.open(name)), "");
    Bytes out(size_t(reader.getDataAvailable()));
    if (!out.empty()) {
        EXPECT_EQ(takeChain(reader.read(out.data(), int32_t(out.size()))), "");
    }
    return out;
}

// Unpacks a compressed chunk and expects it to carry the given id; a chunk with another id is
// reported as an error.
Bytes inflated(const Bytes& chunk, int32_t id)
{
    CMemoryReader reader = readerOf(chunk);
    CByteBuffer payload;
    EXPECT_EQ(takeChain(reader.readCompressedData(payload, id)), "");
    return blobBytes(payload);
}

// A preset entry of the factory bank: definition name and group-0 values.
struct EntryContent {
    std::string definition;
    std::vector<double> values;
};

// Takes an entry's blob apart with the plug-in's own readers: first the definition's name, then a
// parameter storage. The layout is set before load runs.
EntryContent decodeEntry(const CByteBuffer& blob)
{
    CMemoryReader reader(blob.getData(), blob.getSize());
    CString definition;
    EXPECT_EQ(takeChain(reader.readString(definition)), "");
    CAudioParamStorage storage;
    storage.reset(CAudioParamLayout{1, 0, 0});
    EXPECT_EQ(takeChain(storage.load(reader)), "");
    EXPECT_EQ(storage.getGroupCount(), 1);
    // Nothing may be left over, which shows that the blob holds one name and one storage and no
    // more.
    EXPECT_EQ(reader.getDataAvailable(), 0);
    return {str(definition), groupOf(storage, 0)};
}

}  // namespace

// ---- Records ------------------------------------------------------------------

TEST(CAudioPreset, RecordsInKeyOrder)
{
    // An empty preset is eight zero bytes: four for the length of the empty name and four for the
    // entry count.
    CAudioPreset empty;
    EXPECT_EQ(written([&](COutputStream& out) { return empty.save(out); }), Bytes(8, 0));

    CAudioPreset preset;
    preset.name = "p6wd:x";
    // Inserted as b, then a, but expected as a, then b: save writes by key, so the bytes do not
    // depend on the order in which entries were set.
    setBlob(preset.setEntry("b"), {1, 2});
    setBlob(preset.setEntry("a"), {});
    EXPECT_EQ(written([&](COutputStream& out) { return preset.save(out); }),
              presetRecord("p6wd:x", {{"a", {}}, {"b", {1, 2}}}));
}

TEST(CAudioPreset, LoadCases)
{
    const Bytes big(40, 7);
    struct Case {
        const char* what;
        Bytes record;
        std::string name;
        std::map<std::string, Bytes> entries;
        bool fails;
    };
    // Built by hand, because presetRecord takes the count from its list and can't write a negative
    // one.
    Bytes negative;
    putString(negative, "n");
    putInt(negative, -3);
    Bytes negativeBlob = presetRecord("n", {{"k", {}}});
    // The record ends with the blob size of "k", which is 0. Cutting those four bytes and adding
    // -1 damages that one field and nothing else.
    negativeBlob.resize(negativeBlob.size() - 4);
    putInt(negativeBlob, -1);
    Bytes huge = presetRecord("n", {});
    // Swaps the entry count 0 for the largest int while no entry data follows, so load has to
    // refuse it and not try to read or reserve that many entries.
    huge.resize(huge.size() - 4);
    putInt(huge, 0x7fffffff);
    const Case cases[] = {
        {"no entries", presetRecord("p6wd:A", {}), "p6wd:A", {}, false},
        {"a negative count reads none", negative, "n", {}, false},
        {"a key twice keeps the later blob", presetRecord("x", {{"k", {1}}, {"k", {2, 3}}}), "x", {{"k", {2, 3}}}, false},
        {"a blob beyond 32 bytes", presetRecord("x", {{"k", big}}), "x", {{"k", big}}, false},
        {"a negative blob size", negativeBlob, "", {}, true},
        {"a count beyond the data", huge, "", {}, true},
        {"cut short", [] {
             Bytes b = presetRecord("x", {{"k", {1, 2}}});
             b.pop_back();
             return b;
         }(), "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset preset;
        // The preset starts with a name and an entry, so that a success must show both replaced
        // and a failure must show both kept.
        preset.name = "old";
        setBlob(preset.setEntry("old"), {9});
        CMemoryReader reader = readerOf(c.record);
        const std::string err = takeChain(preset.load(reader));
        EXPECT_EQ(!err.empty(), c.fails) << err;
        // A failed load leaves the preset as it was, even when the damage comes late, as in the
        // record cut short inside its last blob.
        if (c.fails) {
            EXPECT_EQ(str(preset.name), "old");
            ASSERT_NE(preset.findEntry("old"), nullptr);
            continue;
        }
        EXPECT_EQ(str(preset.name), c.name);
        // Comparing the complete map also proves that the entry "old" is gone after a successful
        // load.
        std::map<std::string, Bytes> got;
        for (const auto& e : preset.entries)
            got[str(e.key())] = blobBytes(e.value());
        EXPECT_EQ(got, c.entries);
    }
}

TEST(CAudioPreset, ClearKeepsTheNameAndCopiesAreIndependent)
{
    CAudioPreset source;
    source.name = "p6wd:Source";
    setBlob(source.setEntry("k"), Bytes(40, 1));
    CAudioPreset copy;
    copy.copyFrom(source);
    // Writes into the copy's bytes directly; if the two presets shared a buffer, the source would
    // read 99 too.
    copy.setEntry("k").getData()[0] = 99;
    EXPECT_EQ(source.findEntry("k")->getData()[0], 1);
    EXPECT_EQ(str(copy.name), "p6wd:Source");
    // clear drops the entries but not the name, and the source keeps its entry.
    copy.clear();
    EXPECT_EQ(copy.getCount(), 0);
    EXPECT_EQ(str(copy.name), "p6wd:Source");
    EXPECT_EQ(source.getCount(), 1);
}

TEST(CAudioPresetBank, TheListTakesTheRecordsCount)
{
    const Bytes record = bankRecord("B", {presetRecord("p6wd:1", {{"k", {1}}}), presetRecord("p6wd:2", {})});
    // Starting from 5 the list must shrink to 2, and starting from 0 it must grow to 2.
    for (int32_t start : {5, 0}) {
        CAudioPresetBank bank;
        bank.setCount(start);
        CMemoryReader reader = readerOf(record);
        EXPECT_EQ(takeChain(bank.load(reader)), "");
        ASSERT_EQ(bank.getCount(), 2) << start;
        EXPECT_EQ(str(bank.getPreset(1)->name), "p6wd:2");
        // Saving what was loaded gives the same bytes back, so neither names nor entries are lost
        // on the way.
        EXPECT_EQ(written([&](COutputStream& out) { return bank.save(out); }), record);
    }

    Bytes negative;
    putString(negative, "B");
    putInt(negative, -1);
    CAudioPresetBank bank;
    bank.setCount(3);
    CMemoryReader reader = readerOf(negative);
    // A bank refuses a negative count, while a preset reads one as no entries. The three presets
    // that were there must survive the refusal.
    EXPECT_EQ(takeMessage(bank.load(reader)), "Invalid count -1 in preset record.");
    EXPECT_EQ(bank.getCount(), 3);

    CAudioPresetBank copy;
    copy.copyFrom(bank);
    EXPECT_EQ(copy.getCount(), 3);
    // The copy has presets of its own: renaming its first one leaves the name in bank empty.
    copy.getPreset(0)->name = "changed";
    EXPECT_TRUE(bank.getPreset(0)->name.isEmpty());
}

TEST(CAudioPresetBank, ContainersByTheirIds)
{
    productSharedRoot();  // loads the resource map
    CAudioPreset preset;
    // The bank file is sound but has the wrong kind of container for a preset, and the message
    // names both ids.
    EXPECT_EQ(takeMessage(preset.loadResource("FactoryROM.cbf")),
              "Invalid ID encountered when reading compressed data (expected " + std::to_string(kChunkIdPreset) +
                  ", read " + std::to_string(kChunkIdBank) + ").");
    CAudioPresetBank bank;
    EXPECT_EQ(takeChain(bank.loadResource("FactoryROM.cbf")), "");
    EXPECT_NE(takeChain(bank.loadResource("no such bank.cbf")), "");
    // Still 13, the count from the load that worked: the failed one after it must not empty the
    // bank.
    EXPECT_EQ(bank.getCount(), 13);

    // A preset file round trip through the file system.
    FileTestFolder folder;
    CAudioPreset mine;
    mine.name = "p6wd:Mine";
    setBlob(mine.setEntry("k"), {4, 5});
    CByteBuffer payload;
    {
        CMemoryWriteBuffer record;
        ASSERT_EQ(takeChain(mine.save(record)), "");
        // Moves the finished record into payload, from which the compressed chunk is written
        // below.
        record.moveTo(payload, false);
    }
    CMemoryWriteBuffer file;
    ASSERT_EQ(takeChain(file.writeCompressedData(payload, kChunkIdPreset)), "");
    const Bytes bytes = bytesOf(file);
    FileTestFolder::writeFile(folder.path("mine.cpf"), std::string(bytes.begin(), bytes.end()));
    CAudioPreset read;
    // loadResource takes the path of a file here, where the calls above gave it the name of an
    // embedded resource.
    EXPECT_EQ(takeChain(read.loadResource(folder.path("mine.cpf"))), "");
    EXPECT_EQ(str(read.name), "p6wd:Mine");
    // The opposite mix-up, a preset file given to a bank, is refused as well and leaves the 13
    // presets alone.
    EXPECT_NE(takeChain(bank.loadResource(folder.path("mine.cpf"))), "");
    EXPECT_EQ(bank.getCount(), 13);
}

// ---- The factory bank -----------------------------------------------------------

TEST(FactoryBank, ThirteenPresetsWithTheirValues)
{
    productSharedRoot();
    CAudioPresetBank bank;
    ASSERT_EQ(takeChain(bank.loadResource("FactoryROM.cbf")), "");
    EXPECT_EQ(str(bank.name), "Bank");
    // The expected group-0 values of a preset's two entries. The lengths differ from row to row,
    // so the comparison checks the number of elements too.
    struct Row {
        const char* name;
        std::vector<double> adelay, sdelay;
    };
    const Row rows[] = {
        {"p6wd:16", {0}, {6, 1}},        {"p6wd:32", {0}, {2, 3}},          {"p6wd:64", {0}, {4, 6}},
        {"p6wd:128", {0}, {8, 2, 1}},    {"p6wd:256", {0}, {6, 5, 2}},      {"p6wd:512", {0}, {2, 1, 5}},
        {"p6wd:1024", {0}, {4, 2, 0, 1}}, {"p6wd:2048", {0}, {8, 4, 0, 2}}, {"p6wd:4096", {0}, {6, 9, 0, 4}},
        {"p6wd:8192", {0}, {2, 9, 1, 8}}, {"p6wd:10 ms", {0, 0, 0, 1}, {0}}, {"p6wd:25 ms", {0, 0, 5, 2}, {0}},
    };
    ASSERT_EQ(bank.getCount(), 13);
    // The first preset has no row in the table because it is built differently: it has the single
    // entry "delay" where the others have "adelay" and "sdelay".
    const CAudioPreset& first = *bank.getPreset(0);
    EXPECT_EQ(str(first.name), "p6wd:Default");
    ASSERT_EQ(first.getCount(), 1);
    ASSERT_NE(first.findEntry("modTidewell.delay"), nullptr);
    // The 63 bytes are a 4-byte length, the 31 characters of the definition's name, five 4-byte
    // integers and one 8-byte value: 4 + 31 + 20 + 8.
    EXPECT_EQ(first.findEntry("modTidewell.delay")->getSize(), 63);
    const EntryContent delay = decodeEntry(*first.findEntry("modTidewell.delay"));
    EXPECT_EQ(delay.definition, "audio.modMain.modTidewell.delay");
    EXPECT_EQ(delay.values, std::vector<double>{0});

    for (int i = 0; i < 12; ++i) {
        // The table leaves out the default preset, so row 0, "p6wd:16", is checked against preset
        // 1.
        const CAudioPreset& p = *bank.getPreset(i + 1);
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(str(p.name), rows[i].name);
        ASSERT_EQ(p.getCount(), 2);
        for (const char* which : {"adelay", "sdelay"}) {
            const CByteBuffer* blob = p.findEntry(CString("modTidewell.") + which);
            ASSERT_NE(blob, nullptr);
            const EntryContent e = decodeEntry(*blob);
            EXPECT_EQ(e.definition, std::string("audio.modMain.modTidewell.") + which);
            EXPECT_EQ(e.values, which[0] == 'a' ? rows[i].adelay : rows[i].sdelay);
        }
    }
    // The 72-byte "sdelay" blob of "p6wd:16", byte for byte.
    Bytes expected;
    putString(expected, "audio.modMain.modTidewell.sdelay");
    for (int v : {1, 1, 0, 1, 2})
        putInt(expected, v);
    putDouble(expected, 6.0);
    putDouble(expected, 1.0);
    // 4 bytes of length, 32 characters, five integers and two doubles: 4 + 32 + 20 + 16 = 72.
    EXPECT_EQ(expected.size(), 72u);
    EXPECT_EQ(blobBytes(*bank.getPreset(1)->findEntry("modTidewell.sdelay")), expected);
}

// The build tool writes exactly what the plug-in's own writers write.
TEST(FactoryBank, TheCompiledBytesAreThePluginsOwn)
{
    // The compressed chunk as embedded, kept so that the last step can compare against it.
    const Bytes chunk = resourceBytes("FactoryROM.cbf");
    const Bytes payload = inflated(chunk, kChunkIdBank);
    CAudioPresetBank bank;
    CMemoryReader reader = readerOf(payload);
    ASSERT_EQ(takeChain(bank.load(reader)), "");
    CByteBuffer record;
    {
        CMemoryWriteBuffer out;
        ASSERT_EQ(takeChain(bank.save(out)), "");
        out.moveTo(record, false);
    }
    // Loading and saving must reproduce the uncompressed record first; if this fails, the
    // comparison of the compressed bytes below can't succeed either.
    EXPECT_EQ(blobBytes(record), payload);
    // Compressing the record again must give the same chunk, so the build tool and the plug-in
    // have to agree on the compression as well as on the container around it.
    EXPECT_EQ(written([&](COutputStream& out) { return out.writeCompressedData(record, kChunkIdBank); }), chunk);
}

// ---- Mutation test --------------------------------------------------------------

namespace {

// An independent reading of bank records: raw strings and blobs, nullopt
// where the plug-in must refuse.
struct RefPreset {
    // Names and keys stay undecoded here; describe decodes them only when the two readings are
    // compared.
    Bytes name;
    std::vector<std::pair<Bytes, Bytes>> entries;  // raw key and blob, in record order
};
struct RefBank {
    Bytes name;
    std::vector<RefPreset> presets;
};

// Reads front to back and returns false at the first thing that must be refused. A failed call may
// already have moved pos, so callers give up and never retry. The record is held by reference and
// must outlive the reader.
struct RefReader {
    const Bytes& b;
    size_t pos = 0;
    size_t left() const { return b.size() - pos; }
    bool int32(int32_t& v)
    {
        if (left() < 4)
            return false;
        // The lowest byte comes first: 00 f0 00 00 reads as 61440. Each byte is widened to
        // unsigned before its shift, so a high top byte can't overflow a signed int.
        v = int32_t(uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 |
                    uint32_t(b[pos + 3]) << 24);
        pos += 4;
        return true;
    }
    bool bytes(int64_t n, Bytes& out)
    {
        // The sign is tested first, since a negative n would pass the comparison with the bytes
        // left.
        if (n < 0 || int64_t(left()) < n)
            return false;
        out.assign(b.begin() + long(pos), b.begin() + long(pos + size_t(n)));
        pos += size_t(n);
        return true;
    }
    bool string(Bytes& out)
    {
        int32_t n = 0;
        // The count is unsigned: one with the top bit set is too long.
        if (!int32(n) || uint32_t(n) > 61440u)
            return false;
        out.clear();
        // An empty string is done after its count; otherwise the n bytes must all be there.
        return n == 0 || bytes(n, out);
    }
    bool preset(RefPreset& p)
    {
        int32_t count = 0;
        if (!string(p.name) || !int32(count))
            return false;
        // An entry takes at least 8 bytes, four for the key's length and four for the blob's size.
        // A count of 3 with 20 bytes left is refused, as 24 are needed. The product is 64 bits
        // wide because 0x7fffffff * 8 does not fit in 32. A negative count skips both this check
        // and the loop and gives no entries.
        if (count > 0 && int64_t(count) * 8 > int64_t(left()))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            Bytes key, blob;
            int32_t size = 0;
            // The order of the tests follows the order of the fields, and the short circuit stops
            // at the first bad one, so size is used only once it has been read and found not
            // negative.
            if (!string(key) || !int32(size) || size < 0 || !bytes(size, blob))
                return false;
            p.entries.emplace_back(key, blob);
        }
        return true;
    }
    // Unlike a preset, a bank refuses a negative count. Even an empty preset takes 8 bytes, so the
    // same bound holds, and it is checked before resize so that a huge count can't ask for that
    // much memory.
    std::optional<RefBank> bank()
    {
        RefBank out;
        int32_t count = 0;
        if (!string(out.name) || !int32(count) || count < 0 || int64_t(count) * 8 > int64_t(left()))
            return std::nullopt;
        out.presets.resize(size_t(count));
        for (RefPreset& p : out.presets)
            if (!preset(p))
                return std::nullopt;
        // Bytes left after the last preset are not an error, and the comparison with the plug-in
        // holds it to the same rule.
        return out;
    }
};

// Puts a length in front of the raw bytes and lets the plug-in's readString decode them. The
// reference reader is independent in structure only; the text conversion is shared, so the two
// sides can't differ over it.
CString decodedString(const Bytes& raw)
{
    Bytes record;
    putInt(record, int32_t(raw.size()));
    record.insert(record.end(), raw.begin(), raw.end());
    CMemoryReader reader = readerOf(record);
    CString s;
    EXPECT_EQ(takeChain(reader.readString(s)), "");
    return s;
}

std::string decoded(const Bytes& raw)
{
    return str(decodedString(raw));
}

// Flattens a bank into one line of text, such as "B|2|p6wd:1,k=...|p6wd:2". The overload for
// RefBank must build the same form piece by piece, as the mutation test compares the two strings.
std::string describe(const CAudioPresetBank& bank)
{
    std::string out = str(bank.name) + "|" + std::to_string(bank.getCount());
    for (const CAudioPreset* p : bank.presets) {
        out += "|" + str(p->name);
        for (const auto& e : p->entries) {
            const Bytes blob = blobBytes(e.value());
            out += "," + str(e.key()) + "=" + std::string(blob.begin(), blob.end());
        }
    }
    return out;
}

std::string describe(const RefBank& bank)
{
    std::string out = decoded(bank.name) + "|" + std::to_string(bank.presets.size());
    for (const RefPreset& p : bank.presets) {
        out += "|" + decoded(p.name);
        // The plug-in orders entries by decoded key; a key read again
        // replaces the blob.
        std::vector<std::pair<CString, std::string>> sorted;
        for (const auto& e : p.entries) {
            const CString key = decodedString(e.first);
            const std::string blob(e.second.begin(), e.second.end());
            // Keys are matched after decoding, with the plug-in's own compare, so two raw keys
            // that decode to equal strings count as one entry.
            auto same = std::find_if(sorted.begin(), sorted.end(), [&](const auto& x) { return x.first.compare(key) == 0; });
            if (same != sorted.end())
                same->second = blob;
            else
                sorted.emplace_back(key, blob);
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.first.compare(y.first) < 0; });
        for (const auto& e : sorted)
            out += "," + str(e.first) + "=" + e.second;
    }
    return out;
}

// Applies one to three random damages to a copy of source. Every choice comes from rng, so a seed
// fixes the whole series. The loop ends early once a cut or an erase has left nothing.
Bytes mutate(const Bytes& source, std::mt19937& rng)
{
    Bytes b = source;
    // Gives an index below n, or 0 when n is 0, which avoids a division by zero for records too
    // short for the caller's unit.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    // Values at the edges of the readers' checks: both sides of the string limit 61440, both sides
    // of the 8-byte minimum, the signs and the extremes.
    const int32_t specials[] = {-1, 0, 1, 7, 8, 61440, 61441, 0x7fffffff, int32_t(0x80000000), 1 << 20};
    const int kinds = 5;
    for (int k = 1 + int(rng() % 3); k > 0 && !b.empty(); --k) {
        switch (rng() % kinds) {
        case 0:
            b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: {
            // Writes a special value over four bytes at a multiple of four, lowest byte first.
            // Strings shift the fields, so it may hit a count exactly or straddle two fields. A
            // record under four bytes gives offset 0, and the loop's bound stops at its end.
            const size_t at = pick(b.size() / 4) * 4;
            const int32_t v = specials[rng() % (sizeof specials / sizeof specials[0])];
            for (int i = 0; i < 4 && at + size_t(i) < b.size(); ++i)
                b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
            break;
        }
        case 2:
            // The new size is always below the old one and may be 0.
            b.resize(pick(b.size()));
            break;
        case 3: {
            // Inserts 1 to 16 copies of one random byte, which moves all later fields.
            const size_t at = pick(b.size()), n = 1 + pick(16);
            b.insert(b.begin() + long(at), n, uint8_t(rng()));
            break;
        }
        default: {
            const size_t at = pick(b.size()), n = 1 + pick(8);
            // Removes 1 to 8 bytes, fewer where the record ends sooner.
            b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
            break;
        }
        }
    }
    return b;
}

}  // namespace

TEST(PresetMutation, DamagedRecordsAreRefusedOrReadExactly)
{
    const Bytes factory = inflated(resourceBytes("FactoryROM.cbf"), kChunkIdBank);
    // "k" stands before "j" on purpose for the comparison: the plug-in orders entries by key, so
    // both descriptions must put "j" first.
    const Bytes small = bankRecord("Small", {presetRecord("p6wd:a", {{"k", {1, 2, 3}}, {"j", Bytes(40, 9)}}),
                                             presetRecord("p6wd:b", {})});
    int refused = 0, read = 0;
    for (uint32_t seed : {1u, 2u, 3u}) {
        // The standard fixes the output of mt19937 for a seed, so the seed and case number in a
        // failure message are enough to repeat it.
        std::mt19937 rng(seed);
        for (int i = 0; i < 1500; ++i) {
            // Every third record is damaged from the factory bank, the rest from the small one,
            // where a single change hits a count or a size far more often.
            const Bytes record = mutate(i % 3 == 0 ? factory : small, rng);
            CAudioPresetBank bank;
            // The bank starts with a name, two presets and an entry, so that a refused load that
            // changed any of them shows in the description.
            bank.name = "untouched";
            bank.setCount(2);
            setBlob(bank.getPreset(1)->setEntry("x"), {1});
            const std::string before = describe(bank);

            RefReader ref{record};
            const std::optional<RefBank> expected = ref.bank();
            CMemoryReader reader = readerOf(record);
            const std::string err = takeChain(bank.load(reader));
            // Both readers must agree on whether the record is valid at all; only then is it worth
            // comparing what was read.
            ASSERT_EQ(err.empty(), expected.has_value()) << "seed " << seed << " case " << i << ": " << err;
            if (expected) {
                ++read;
                ASSERT_EQ(describe(bank), describe(*expected)) << "seed " << seed << " case " << i;
            } else {
                ++refused;
                // After a refusal the bank must still match the description taken before load,
                // however far into the record the damage lay.
                ASSERT_EQ(describe(bank), before) << "seed " << seed << " case " << i;
            }
        }
    }
    // Both outcomes occur often enough to mean something.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(read, 300);
}
