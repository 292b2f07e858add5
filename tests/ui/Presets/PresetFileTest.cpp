// Preset and bank files, the shared banks' list store and the default
// preset record: their bytes, their round trips, and what damaged input,
// failed writes and chosen names that match embedded resources do.

#include "ChainText.h"
#include "FileTestFolder.h"
#include "PresetTestSupport.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CResource.h"
#include "Core/CStream.h"
#include "UI/Presets/CPresetFile.h"
#include "UI/Presets/CSharedBankStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;
using namespace presettest;

namespace {

// Fills a preset with content that depends on the seed alone, so two calls with the same arguments
// give equal records. Seed 1 gives 3 + 1 = 4 entries, param0 to param3, of 12, 25, 38 and 51
// bytes. The loader tests use this to rebuild an expected record instead of keeping a copy.
void fillPreset(CAudioPreset& preset, const char* name, int seed)
{
    preset.name = name;
    preset.clear();
    for (int k = 0; k < 3 + seed % 3; ++k) {
        CString key("modTidewell.param");
        key.append(CString::fromInt(k));
        CByteBuffer& blob = preset.setEntry(key);
        // Sizes range from 5 to 64 bytes, so no blob is empty. For seed 9 and k 2 the sum is 63 +
        // 26 = 89, 89 % 60 is 29, and the size is 34.
        const int size = 5 + (seed * 7 + k * 13) % 60;
        blob.allocate(size);
        // Values wrap at 256: with seed 77 the first byte of the first entry is 2387 % 256 = 83.
        for (int i = 0; i < size; ++i)
            blob.getData()[i] = uint8_t(seed * 31 + k * 17 + i);
    }
}

// Preset i is filled with seed + i, so neighbours differ in content and a bank read back with
// presets swapped or repeated does not compare equal.
void fillBank(CAudioPresetBank& bank, const char* name, int presets, int seed)
{
    bank.name = name;
    bank.setCount(presets);
    for (int i = 0; i < presets; ++i) {
        const std::string presetName = "p6wd:Preset " + std::to_string(i);
        fillPreset(*bank.getPreset(i), presetName.c_str(), seed + i);
    }
}

// Serialises the bank to the bytes that would go inside a chunk. The tests compare these strings
// instead of walking names and entries, so a difference in any serialised field shows up. A
// serialisation error is reported as a failure, but the function still returns.
std::string recordOf(const CAudioPresetBank& bank)
{
    CByteBuffer record;
    EXPECT_EQ(takeChain(CPresetFile::bankRecord(bank, record)), "");
    return std::string(reinterpret_cast<const char*>(record.getData()), size_t(record.getSize()));
}

// The same for a list of banks. The record starts with a four-byte bank count, followed by the
// bank records one after another, which the list store tests rely on when they take it apart.
std::string recordOf(const CPresetBankList& banks)
{
    CByteBuffer record;
    EXPECT_EQ(takeChain(CPresetFile::bankListRecord(banks, record)), "");
    return std::string(reinterpret_cast<const char*>(record.getData()), size_t(record.getSize()));
}

// Reads four bytes, lowest first: 0E 01 00 00 gives 270. The cast to uint8_t comes first because
// char may be signed, and a byte such as 0xFF would otherwise spread ones over the upper bits. The
// caller makes sure that at + 4 does not pass the end.
uint32_t le32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The mutations of one input: every truncation (all of them for short
// inputs, else a seeded sample) and seeded single and double bit flips.
std::vector<std::string> mutationsOf(const std::string& good, unsigned seed, int count)
{
    // A fixed seed makes mt19937 give the same sequence in each run, so a case number in a failure
    // message can be reproduced.
    std::mt19937 random(seed);
    std::vector<std::string> cases;
    const size_t n = good.size();
    for (int i = 0; i < count / 2; ++i) {
        // With count 2000 the first 1000 cases are cuts. An input of up to 1000 bytes is cut at 0,
        // 1, 2 and so on, starting over after n - 1, while a longer one is cut at random places.
        // The cut stays below n, so a truncated case is at least one byte short. The input must
        // not be empty, as n is the divisor.
        const size_t cut = n <= size_t(count / 2) ? size_t(i) % n : size_t(random() % n);
        cases.push_back(good.substr(0, cut));
    }
    while (int(cases.size()) < count) {
        std::string flipped = good;
        // Two flips can hit the same bit and cancel each other, which leaves the input unchanged.
        // The tests therefore have to accept cases that read correctly.
        const int flips = 1 + int(random() % 2);
        for (int f = 0; f < flips; ++f)
            flipped[random() % n] ^= char(1u << (random() % 8));
        cases.push_back(flipped);
    }
    return cases;
}

// gtest builds a fixture object for each test, so each one works through its own folder object and
// names its files relative to it.
class PresetFiles : public ::testing::Test {
protected:
    FileTestFolder folder;
};

}  // namespace

// The file is one chunk: the id, the record's size, the Adler-32 of those
// four bytes, a zlib stream, and nothing after it.
TEST_F(PresetFiles, AFileIsOneChunkAroundTheRecord)
{
    CAudioPreset preset;
    fillPreset(preset, "p6wd:Default", 1);
    CAudioPresetBank bank;
    fillBank(bank, "Bank", 4, 2);
    struct Case {
        const char* file;
        const char* id;
        std::string record;
    };
    // The expected records are serialised straight from the objects, without a file in between, so
    // they can be compared with what the chunk unpacks to.
    const Case cases[] = {{"a.cpf", "aprs", recordOf(preset)}, {"b.cbf", "abnk", recordOf(bank)}};
    ASSERT_EQ(takeChain(CPresetFile::writePreset(folder.path("a.cpf"), preset)), "");
    ASSERT_EQ(takeChain(CPresetFile::writeBank(folder.path("b.cbf"), bank)), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = FileTestFolder::readFile(folder.path(c.file));
        // Twelve bytes of header (id, size, checksum) and the two bytes that open a zlib stream
        // make 14. Stopping here on a shorter file keeps the fixed offsets below within the
        // string.
        ASSERT_GT(bytes.size(), 14u);
        EXPECT_EQ(bytes.substr(0, 4), c.id);
        EXPECT_EQ(le32(bytes, 4), c.record.size());
        const uint32_t sizeBytes = le32(bytes, 4);
        // Adler-32 of four bytes, worked out by hand.
        uint32_t a = 1, b = 0;
        // Takes the size's bytes in file order, lowest first. For a size of 270, bytes 0E 01 00
        // 00, a goes 15, 16, 16, 16 and b goes 15, 31, 47, 63, so the checksum is 63 << 16 | 16,
        // or 0x003F0010.
        for (int i = 0; i < 4; ++i) {
            a = (a + ((sizeBytes >> (8 * i)) & 0xFF)) % 65521;
            b = (b + a) % 65521;
        }
        EXPECT_EQ(le32(bytes, 8), b << 16 | a);
        // The low four bits of a zlib stream's first byte give the method. The upper four describe
        // the window size and are masked off, since they are not what is checked.
        EXPECT_EQ(uint8_t(bytes[12]) & 0x0F, 8) << "a zlib stream (deflate)";
        // The reader reads exactly one chunk and the stream ends with the file.
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CByteBuffer content;
        ASSERT_EQ(takeChain(reader.readCompressedData(content, makeChunkId(c.id[0], c.id[1], c.id[2], c.id[3]))), "");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.getData()), size_t(content.getSize())), c.record);
        // Zero bytes left shows that nothing was appended after the compressed stream.
        EXPECT_EQ(reader.getBytesLeft(), 0);
    }
}

TEST_F(PresetFiles, PresetsAndBanksSurviveAWriteAndARead)
{
    CAudioPreset preset;
    fillPreset(preset, "p6wd:Round trip", 5);
    ASSERT_EQ(takeChain(CPresetFile::writePreset(folder.path("r.cpf"), preset)), "");
    CAudioPreset readPreset;
    ASSERT_EQ(takeChain(CPresetFile::readPreset(folder.path("r.cpf"), readPreset)), "");
    EXPECT_EQ(recordOf(readPreset), recordOf(preset));

    // Zero covers a bank without presets, which must read back as an empty bank and not as an
    // error. Each pass writes over the file of the pass before, so replacing an existing file is
    // exercised as well.
    for (int presets : {0, 1, 13}) {
        SCOPED_TRACE(presets);
        CAudioPresetBank bank;
        fillBank(bank, "My bank", presets, presets);
        ASSERT_EQ(takeChain(CPresetFile::writeBank(folder.path("r.cbf"), bank)), "");
        CAudioPresetBank readBank;
        ASSERT_EQ(takeChain(CPresetFile::readBank(folder.path("r.cbf"), readBank)), "");
        EXPECT_EQ(readBank.getCount(), presets);
        EXPECT_EQ(recordOf(readBank), recordOf(bank));
    }
}

// The factory bank the plug-in embeds, written by the editor and read back:
// the same 13 presets, and the very bytes of the embedded file.
TEST_F(PresetFiles, TheFactoryBankSurvivesByteForByte)
{
    initResourceMap();
    const CResource* rom = findResource("FactoryROM.cbf");
    ASSERT_NE(rom, nullptr);
    const std::string embedded(reinterpret_cast<const char*>(rom->data), size_t(rom->size));

    CAudioPresetBank factory;
    // The embedded bank is unpacked by hand, chunk to record and record to bank, because readBank
    // takes files and does not look at resources.
    CMemoryReader chunk(rom->data, rom->size);
    CByteBuffer record;
    ASSERT_EQ(takeChain(chunk.readCompressedData(record, kChunkIdBank)), "");
    CMemoryReader recordReader(record.getData(), record.getSize());
    ASSERT_EQ(takeChain(factory.load(recordReader)), "");
    ASSERT_EQ(factory.getCount(), 13);
    EXPECT_EQ(str(factory.getPreset(0)->name), "p6wd:Default");

    ASSERT_EQ(takeChain(CPresetFile::writeBank(folder.path("Factory.cbf"), factory)), "");
    // Equal bytes need the same compressor output and not just the same presets, so a change to
    // the compression settings would fail here even if the bank still reads. EXPECT_TRUE on the
    // comparison keeps gtest from printing two binary strings.
    EXPECT_TRUE(FileTestFolder::readFile(folder.path("Factory.cbf")) == embedded) << "the bytes differ";

    CAudioPresetBank again;
    ASSERT_EQ(takeChain(CPresetFile::readBank(folder.path("Factory.cbf"), again)), "");
    ASSERT_EQ(again.getCount(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(recordOf(*again.getPreset(i)), recordOf(*factory.getPreset(i))) << "preset " << i;
}

// Each loader, fed thousands of truncated and bit-flipped files: a clear
// error with the target untouched, or exactly the written content.
TEST_F(PresetFiles, DamagedFilesFailCleanlyOrReadCorrectly)
{
    CAudioPreset preset;
    fillPreset(preset, "p6wd:Mutant", 9);
    CAudioPresetBank bank;
    fillBank(bank, "Mutants", 5, 3);
    ASSERT_EQ(takeChain(CPresetFile::writePreset(folder.path("good.cpf"), preset)), "");
    ASSERT_EQ(takeChain(CPresetFile::writeBank(folder.path("good.cbf"), bank)), "");

    // Lets presets and banks run through one loop. The lambdas capture nothing, which is what
    // allows them to convert to the plain function pointer held here.
    struct Loader {
        const char* name;
        std::string good;
        std::string expected;
        // Reads the file into a target holding `sentinel`; gives the error
        // and the target's record afterwards.
        std::string (*load)(const CString& file, std::string& after);
    };
    const Loader loaders[] = {
        {"preset", FileTestFolder::readFile(folder.path("good.cpf")), recordOf(preset),
         [](const CString& file, std::string& after) {
             // The target already holds known content when the read starts, so a loader that
             // changes it before failing is noticed.
             CAudioPreset target;
             fillPreset(target, "p6wd:Sentinel", 77);
             const std::string err = takeMessage(CPresetFile::readPreset(file, target));
             after = recordOf(target);
             return err;
         }},
        {"bank", FileTestFolder::readFile(folder.path("good.cbf")), recordOf(bank),
         [](const CString& file, std::string& after) {
             CAudioPresetBank target;
             fillBank(target, "Sentinel", 2, 77);
             const std::string err = takeMessage(CPresetFile::readBank(file, target));
             after = recordOf(target);
             return err;
         }},
    };
    CAudioPreset sentinelPreset;
    // Name, count and seed must match those in the lambdas above, or each failed read would look
    // like a changed target.
    fillPreset(sentinelPreset, "p6wd:Sentinel", 77);
    CAudioPresetBank sentinelBank;
    fillBank(sentinelBank, "Sentinel", 2, 77);
    const std::string sentinels[] = {recordOf(sentinelPreset), recordOf(sentinelBank)};

    // The index picks both the loader and its sentinel record, so the two arrays must keep the
    // same order. It also shifts the seed, giving the two formats different mutations.
    for (int l = 0; l < 2; ++l) {
        const Loader& loader = loaders[l];
        SCOPED_TRACE(loader.name);
        int failed = 0;
        int read = 0;
        const std::vector<std::string> cases = mutationsOf(loader.good, 2900u + unsigned(l), 2000);
        for (size_t i = 0; i < cases.size(); ++i) {
            FileTestFolder::writeFile(folder.path("m.bin"), cases[i]);
            std::string after;
            const std::string err = loader.load(folder.path("m.bin"), after);
            if (!err.empty()) {
                ++failed;
                // A failed read must leave the target exactly as it was filled, not emptied or
                // partly replaced.
                ASSERT_TRUE(after == sentinels[l]) << "case " << i << " changed the target: " << err;
            } else {
                ++read;
                // A case that reads without an error must give the original content; damaged
                // content accepted as valid fails the test.
                ASSERT_TRUE(after == loader.expected) << "case " << i << " read something else";
            }
        }
        // Of the 2000 cases fewer than 100 may read successfully. Some leeway is needed because a
        // mutation can leave the input unchanged. The exact number read goes into the test report
        // as a property and is not checked.
        EXPECT_GT(failed, 1900);
        RecordProperty(loader.name, read);
    }
}

// The list store's payload, mutated in memory: a clear error with the banks
// held untouched, or a list that reads back as the bytes say.
TEST_F(PresetFiles, DamagedListStorePayloadsNeverReplaceTheBanks)
{
    CPresetBankList banks;
    for (int b = 0; b < 3; ++b) {
        // The list holds plain pointers to banks made with new, and the test passes it to
        // clearBanks once the banks have been serialised.
        CAudioPresetBank* bank = new CAudioPresetBank();
        fillBank(*bank, ("Bank " + std::to_string(b)).c_str(), 2 + b, b);
        banks.append(bank);
    }
    const std::string good = recordOf(banks);
    CPresetFile::clearBanks(banks);

    // The banks a holder already has. Their record is kept as text, both to compare against after
    // a failed parse and to restore them after a successful one.
    CPresetBankList held;
    CAudioPresetBank* mine = new CAudioPresetBank();
    fillBank(*mine, "Mine", 3, 50);
    held.append(mine);
    const std::string heldRecord = recordOf(held);

    int failed = 0;
    const std::vector<std::string> cases = mutationsOf(good, 2929u, 6000);
    for (size_t i = 0; i < cases.size(); ++i) {
        // The payload is parsed directly, with no compressed chunk around it. A flipped bit can
        // therefore still give a readable list, and the successful cases need checks of their own
        // below.
        const std::string err = takeMessage(CPresetFile::parseBankList(Buffer(cases[i]), held));
        if (!err.empty()) {
            ++failed;
            ASSERT_TRUE(recordOf(held) == heldRecord) << "case " << i << " changed the banks: " << err;
            continue;
        }
        // Read: as many banks as the payload's count says, each a copy of
        // what a bank record read alone gives at that place.
        const int32_t declared = int32_t(le32(cases[i], 0));
        // A negative count reads as an empty list, as the count test below also expects; any other
        // count must be matched exactly.
        ASSERT_EQ(held.getCount(), declared < 0 ? 0 : declared) << "case " << i;
        // Starts after the four-byte count. The one reader runs on from bank to bank, so each
        // comparison also depends on the previous bank having ended at the right byte.
        CMemoryReader alone(cases[i].data() + 4, int32_t(cases[i].size() - 4));
        for (int32_t b = 0; b < held.getCount(); ++b) {
            CAudioPresetBank expected;
            ASSERT_EQ(takeChain(expected.load(alone)), "") << "case " << i;
            ASSERT_TRUE(recordOf(*held[b]) == recordOf(expected)) << "case " << i << " bank " << b;
        }
        // Back to the banks held for the next case.
        ASSERT_EQ(takeChain(CPresetFile::parseBankList(Buffer(heldRecord), held)), "");
    }
    // Half of the 6000 cases are truncations. Asking for more than 3000 failures means that even
    // if all of those fail, at least one bit flip has to be refused too.
    EXPECT_GT(failed, 3000);
    CPresetFile::clearBanks(held);
}

TEST_F(PresetFiles, CountsInTheListStoreAreBoundedBeforeAnythingIsMade)
{
    struct Case {
        const char* name;
        std::string payload;
        const char* error;  // "" when the payload reads
        int banks;
    };
    // Gives the four bytes of an integer as they lie in memory, which on Windows is lowest byte
    // first, the order the payload uses.
    auto count = [](int32_t n) {
        std::string s(4, '\0');
        memcpy(&s[0], &n, 4);
        return s;
    };
    // A count of 1 is refused when no bytes follow it, while 0 and -5 both read as no banks. In
    // the last case the bank count of 1 passes and the 100000000 further in is refused with a
    // different message, so the presets of a bank are bounded as well.
    const Case cases[] = {
        {"empty count", "", "Premature end", 0},
        {"zero banks", count(0), "", 0},
        {"negative count", count(-5), "", 0},
        {"a count far beyond the bytes", count(0x7FFFFFFF), "Invalid bank count 2147483647.", 0},
        {"one bank missing its record", count(1), "Invalid bank count 1.", 0},
        {"a bank whose preset count is forged", count(1) + count(0) + count(100000000), "Invalid count", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPresetBankList banks;
        // One bank is held from the start, which tells the outcomes apart: a payload that reads
        // replaces it and leaves 0 banks, a refused one leaves 1.
        banks.append(new CAudioPresetBank());
        const std::string err = takeMessage(CPresetFile::parseBankList(Buffer(c.payload), banks));
        // Tests the first character of the expected text, so an empty string means that the
        // payload must read.
        if (*c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(banks.getCount(), 1) << "the banks held stay";
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(banks.getCount(), c.banks);
        }
        CPresetFile::clearBanks(banks);
    }
}

// A chosen name that is also the name of an embedded resource reads the
// file, never the resource; a name only the resources know is not found.
TEST_F(PresetFiles, ChosenFilesAreReadAsFilesNeverAsResources)
{
    initResourceMap();
    ASSERT_NE(findResource("FactoryROM.cbf"), nullptr);
    CAudioPresetBank mine;
    fillBank(mine, "Mine", 2, 4);
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    // The names used below have no folder, so the working directory has to be the test folder for
    // them to resolve there. The checks after this line are EXPECTs, which do not leave the test,
    // so the old directory is restored even when one fails.
    ASSERT_TRUE(SetCurrentDirectoryW(FileTestFolder::wide(folder.path("")).c_str()));

    CAudioPresetBank read;
    // The resource of this name exists but the file does not yet. Falling back to the resource
    // would give 13 presets instead of an error and an empty bank.
    EXPECT_NE(takeMessage(CPresetFile::readBank("FactoryROM.cbf", read)), "") << "no such file here";
    EXPECT_EQ(read.getCount(), 0);

    EXPECT_EQ(takeChain(CPresetFile::writeBank("FactoryROM.cbf", mine)), "");
    EXPECT_EQ(takeChain(CPresetFile::readBank("FactoryROM.cbf", read)), "");
    EXPECT_EQ(str(read.name), "Mine");
    // Two presets come from the file just written; the embedded bank of the same name has 13.
    EXPECT_EQ(read.getCount(), 2);
    SetCurrentDirectoryW(old);
}

// A record that cannot be written whole (here larger than any reader
// accepts) leaves the user's file as it was, and creates none.
TEST_F(PresetFiles, AFailedSerialisationWritesNothing)
{
    CAudioPreset huge;
    huge.name = "p6wd:Huge";
    CByteBuffer& blob = huge.setEntry("modTidewell.big");
    // The blob alone is one byte over the limit, so the record around it is too large whatever the
    // name and key add.
    blob.allocate(kMaxChunkPayload + 1);
    memset(blob.getData(), 0x5A, size_t(blob.getSize()));

    const std::string before = "previous contents of the user's file";
    // Both situations are tried: a target that exists must keep its bytes, and a target that does
    // not exist must not appear.
    FileTestFolder::writeFile(folder.path("old.cpf"), before);
    EXPECT_NE(takeMessage(CPresetFile::writePreset(folder.path("old.cpf"), huge)).find("too large"), std::string::npos);
    EXPECT_EQ(FileTestFolder::readFile(folder.path("old.cpf")), before);
    EXPECT_NE(takeMessage(CPresetFile::writePreset(folder.path("new.cpf"), huge)), "");
    EXPECT_FALSE(FileTestFolder::exists(folder.path("new.cpf")));
}

// A write that fails part-way, at any point of the chunk, keeps the old file
// whole and leaves no temporary behind.
TEST_F(PresetFiles, AFileIsReplacedWholeOrNotAtAll)
{
    CAudioPreset preset;
    fillPreset(preset, "p6wd:New", 3);
    CByteBuffer record;
    ASSERT_EQ(takeChain(CPresetFile::presetRecord(preset, record)), "");
    const std::string before = "the user's old preset file";
    // The budgets stop the write before the first byte, after the id, after the whole 12-byte
    // header, and 8 bytes into the data that follows it.
    for (int budget : {0, 4, 12, 20}) {
        SCOPED_TRACE(budget);
        FileTestFolder::writeFile(folder.path("p.cpf"), before);
        // A static local can be used by the lambda without being captured, so the lambda stays
        // free of captures while each pass sets a new budget.
        static int allowed;
        allowed = budget;
        const CPresetFile::ChunkWriter failing = [](COutputStream& file, const CByteBuffer& r, int32_t) {
            std::string bytes(size_t(allowed), 'x');
            // Writes the allowed number of filler bytes for real before the made-up error. If this
            // write itself failed, its own message would come back and the comparison with "Disk
            // full." would fail.
            if (CErrorList* err = file.write(bytes.data(), int32_t(bytes.size())))
                return err;
            (void)r;
            return ZEM_ERROR(nullptr, emptyString, "@test Disk full.");
        };
        EXPECT_EQ(takeMessage(CPresetFile::writeChunkFile(folder.path("p.cpf"), record, kChunkIdPreset, failing)),
                  "Disk full.");
        EXPECT_EQ(FileTestFolder::readFile(folder.path("p.cpf")), before);
        WIN32_FIND_DATAW found;
        // Searches the target's own folder for any .tmp file. FindFirstFileW returns
        // INVALID_HANDLE_VALUE when nothing matches, so that value is the expected result, and the
        // handle is closed just when there is one.
        HANDLE h = FindFirstFileW(FileTestFolder::wide(folder.path("*.tmp")).c_str(), &found);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a temporary was left";
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
    }
    // After four failed attempts on the same path a normal write must still go through and replace
    // the old text, so the failures leave nothing behind that blocks the file.
    ASSERT_EQ(takeChain(CPresetFile::writePreset(folder.path("p.cpf"), preset)), "");
    CAudioPreset read;
    ASSERT_EQ(takeChain(CPresetFile::readPreset(folder.path("p.cpf"), read)), "");
    EXPECT_EQ(recordOf(read), recordOf(preset));
}
