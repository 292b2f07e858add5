// The shared banks' list store and the default preset record in the data
// stores: what is kept, what a damaged entry does to the banks held, and
// failed store writes reported to the caller.

#include "ChainText.h"
#include "FileTestFolder.h"
#include "PresetTestSupport.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CEntryDamage.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"
#include "UI/Presets/CPresetFile.h"
#include "UI/Presets/CSharedBankStore.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;
using namespace presettest;

namespace {

void fillPreset(CAudioPreset& preset, const char* name, uint8_t value)
{
    preset.name = name;
    CByteBuffer& blob = preset.setEntry("modTidewell.delay");
    blob.allocate(6);
    memset(blob.getData(), value, 6);
}

std::string bankNames(const CSharedBankStore& store)
{
    std::string names;
    for (int i = 0; i < store.getCount(); ++i)
        names += (i ? "," : "") + str(store.getBank(i)->name) + "/" + std::to_string(store.getBank(i)->getCount());
    return names;
}

// A store of the tests' own maker whose file writes always fail.
class FailingStore : public CApplicationData {
public:
    FailingStore() : CApplicationData("TidewellTests", "Audio Plug-Ins", "Failing", "AppDataTest_") {}

protected:
    CErrorList* writeChunk(COutputStream&, const CByteBuffer&, int32_t) override
    {
        return ZEM_ERROR(nullptr, emptyString, "@test Disk full.");
    }
};

// Each test uses entries of its own name in the product's store, emptied
// of what an earlier run left.
std::string entryFor(const std::string& test)
{
    const std::string entry = "presets-test-" + test;
    removeEntryFiles(entry);
    return entry;
}

}  // namespace

TEST(DefaultPreset, IsStoredAndReadBack)
{
    CAudioPreset preset;
    fillPreset(preset, "p6wd:My default", 7);
    CByteBuffer record;
    ASSERT_EQ(takeChain(CPresetFile::presetRecord(preset, record)), "");
    ASSERT_EQ(takeChain(CPresetFile::writeDefaultPreset(CLocalData::instance, record, nullptr)), "");

    CAudioPreset read;
    ASSERT_TRUE(CPresetFile::readDefaultPreset(CLocalData::instance, read));
    EXPECT_EQ(recordOf(read), recordOf(preset));

    // A damaged record is no default preset; the one held stays.
    CLocalData::instance.write(CPresetFile::kDefaultPresetEntry, Buffer(std::string("\x05\0\0\0p6", 6)), nullptr,
                               kChunkIdPreset);
    CAudioPreset kept;
    fillPreset(kept, "p6wd:Kept", 3);
    EXPECT_FALSE(CPresetFile::readDefaultPreset(CLocalData::instance, kept));
    EXPECT_EQ(str(kept.name), "p6wd:Kept");
}

// A store that cannot write its file says so: the caller can show it.
TEST(DefaultPreset, AFailedStoreWriteIsReported)
{
    FailingStore store;
    CAudioPreset preset;
    fillPreset(preset, "p6wd:Lost", 1);
    CByteBuffer record;
    ASSERT_EQ(takeChain(CPresetFile::presetRecord(preset, record)), "");
    EXPECT_EQ(takeMessage(CPresetFile::writeDefaultPreset(store, record, nullptr)),
              "The data store entry 'default-preset' could not be saved.");
    EXPECT_EQ(takeMessage(CPresetFile::writeEntry(store, "shared-banks", record, kChunkIdList, nullptr)),
              "The data store entry 'shared-banks' could not be saved.");
}

TEST(SharedBankStore, AMissingOrUnnamedEntryChangesNothing)
{
    struct Case {
        const char* name;
        std::string entry;
    };
    const Case cases[] = {{"no list store", ""}, {"first start", entryFor("missing")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSharedBankStore store;
        store.setEntry(c.entry.c_str(), false);
        store.insertBank(0, "Held");
        bool changed = true;
        EXPECT_EQ(takeChain(store.load(true, changed)), "");
        EXPECT_FALSE(changed);
        EXPECT_EQ(bankNames(store), "Held/0");
        if (c.entry.empty()) {  // saving without a list store writes nothing; the missing entry must stay missing
            EXPECT_EQ(takeChain(store.save(nullptr)), "");
        }
    }
}

TEST(SharedBankStore, BanksWrittenByOneHolderReadInAnother)
{
    const std::string entry = entryFor("share");
    CSharedBankStore writer;
    writer.setEntry(entry.c_str(), false);
    CAudioPresetBank* a = writer.insertBank(0, "A");
    a->setCount(2);
    fillPreset(*a->getPreset(0), "p6wd:One", 1);
    fillPreset(*a->getPreset(1), "p6wd:Two", 2);
    writer.insertBank(0, "Z");
    writer.insertBank(5, "Last");
    EXPECT_EQ(bankNames(writer), "Z/0,A/2,Last/0");
    ASSERT_EQ(takeChain(writer.save(nullptr)), "");

    for (bool fresh : {true, false}) {
        SCOPED_TRACE(fresh);
        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        bool changed = false;
        ASSERT_EQ(takeChain(reader.load(fresh, changed)), "");
        EXPECT_TRUE(changed);
        EXPECT_EQ(bankNames(reader), "Z/0,A/2,Last/0");
        EXPECT_EQ(recordOf(*reader.getBank(1)->getPreset(1)), recordOf(*a->getPreset(1)));
    }

    // A count of 0 or below gives no bank; the one added here and not saved
    // stays.
    for (int32_t count : {0, -3}) {
        std::string payload(4, '\0');
        memcpy(&payload[0], &count, 4);
        CLocalData::instance.write(entry.c_str(), Buffer(payload), nullptr, kChunkIdList);
        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        reader.insertBank(0, "Held");
        bool changed = false;
        ASSERT_EQ(takeChain(reader.load(false, changed)), "");
        EXPECT_TRUE(changed);
        EXPECT_EQ(bankNames(reader), "Held/0");
    }
}

// A damaged entry keeps the banks held, and its file is kept aside before
// the next write replaces the entry.
TEST(SharedBankStore, ADamagedEntryNeverCostsTheUsersBanks)
{
    const std::string entry = entryFor("damaged");
    CSharedBankStore store;
    store.setEntry(entry.c_str(), false);
    store.insertBank(0, "Mine")->setCount(3);
    for (int i = 0; i < 3; ++i)
        fillPreset(*store.getBank(0)->getPreset(i), "p6wd:P", uint8_t(i));
    store.insertBank(1, "Second");
    ASSERT_EQ(takeChain(store.save(nullptr)), "");

    // Two banks promised, the second cut short.
    CByteBuffer good;
    CLocalData::instance.read(entry.c_str(), good, kChunkIdList, true);
    ASSERT_GT(good.getSize(), 10);
    const std::string damaged(reinterpret_cast<const char*>(good.getData()), size_t(good.getSize() - 3));
    CLocalData::instance.write(entry.c_str(), Buffer(damaged), nullptr, kChunkIdList);

    bool changed = false;
    EXPECT_NE(takeMessage(store.load(false, changed)), "");
    EXPECT_EQ(bankNames(store), "Mine/3,Second/0");
    CSharedBankStore::takeDamageNotice();

    CByteBuffer kept;
    CLocalData::instance.read((entry + ".damaged").c_str(), kept, kChunkIdList, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.getData()), size_t(kept.getSize())), damaged);

    // The next write stores the banks held, whole.
    ASSERT_EQ(takeChain(store.save(nullptr)), "");
    CSharedBankStore reader;
    reader.setEntry(entry.c_str(), false);
    ASSERT_EQ(takeChain(reader.load(true, changed)), "");
    EXPECT_EQ(bankNames(reader), "Mine/3,Second/0");
}

TEST(SharedBankStore, InsertAndDeleteKeepTheOrder)
{
    CSharedBankStore store;
    store.insertBank(0, "B");
    store.insertBank(0, "A");
    store.insertBank(2, "D");
    store.insertBank(2, "C");
    store.insertBank(-4, "first");
    EXPECT_EQ(bankNames(store), "first/0,A/0,B/0,C/0,D/0");
    store.deleteBank(2);
    store.deleteBank(9);
    store.deleteBank(-1);
    EXPECT_EQ(bankNames(store), "first/0,A/0,C/0,D/0");
    store.deleteBank(3);
    EXPECT_EQ(bankNames(store), "first/0,A/0,C/0");
}

// A file cut short, with a bit flipped in its compressed data, or empty:
// its bytes are kept beside it (the user told once where), the banks it
// still holds readable are kept, and a bank added then is written with
// them; the copy is never overwritten, and damage met later gets a copy
// of its own.
TEST(SharedBankStore, ADamagedFileKeepsItsBytesAndItsReadableBanks)
{
    struct Case {
        const char* name;
        int readable;  // banks of the three still there (at least)
    };
    const Case cases[] = {{"cut", 3}, {"flipped", 1}, {"empty", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = entryFor(std::string("damaged-file-") + c.name);
        const std::wstring file = entryFile(entry);
        CSharedBankStore writer;
        writer.setEntry(entry.c_str(), false);
        const char* const names[] = {"One", "Two", "Three"};
        for (int i = 0; i < 3; ++i)
            fillNoisyBank(*writer.insertBank(i, names[i]), unsigned(i + 1));
        ASSERT_EQ(takeChain(writer.save(nullptr)), "");

        std::string bytes = readRaw(file);
        ASSERT_GT(bytes.size(), 3000u);
        if (std::string(c.name) == "cut")
            bytes.resize(bytes.size() - 3);
        else if (std::string(c.name) == "flipped")
            bytes[12 + (bytes.size() - 12) * 3 / 4] ^= 0x10;
        else
            bytes.clear();
        writeFile(file, bytes);

        CSharedBankStore holder;
        holder.setEntry(entry.c_str(), false);
        bool changed = false;
        const std::string message = takeMessage(holder.load(true, changed));
        EXPECT_NE(message.find(".damaged"), std::string::npos) << message;
        EXPECT_TRUE(readRaw(file + L".damaged") == bytes) << "the copy holds the damaged bytes";
        const std::string notice = str(CSharedBankStore::takeDamageNotice());
        EXPECT_NE(notice.find(entry + ".damaged"), std::string::npos) << notice;
        EXPECT_EQ(str(CSharedBankStore::takeDamageNotice()), "") << "told once";
        ASSERT_GE(holder.getCount(), c.readable);
        for (int i = 0; i < c.readable; ++i) {
            EXPECT_EQ(str(holder.getBank(i)->name), names[i]);
            EXPECT_EQ(recordOf(*holder.getBank(i)->getPreset(1)), recordOf(*writer.getBank(i)->getPreset(1)));
        }

        // A bank added: the readable banks go with it, the copy stays.
        const int kept = holder.getCount();
        holder.insertBank(kept, "New");
        ASSERT_EQ(takeChain(holder.save(nullptr)), "");
        EXPECT_TRUE(readRaw(file + L".damaged") == bytes) << "the copy holds the damaged bytes";
        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        ASSERT_EQ(reader.getCount(), kept + 1);
        EXPECT_EQ(str(reader.getBank(kept)->name), "New");

        // Other damage later: a copy of its own.
        writeFile(file, "alst");
        EXPECT_NE(takeMessage(reader.load(true, changed)), "");
        EXPECT_TRUE(readRaw(file + L".damaged") == bytes) << "the copy holds the damaged bytes";
        EXPECT_EQ(readRaw(file + L".damaged-2"), "alst");
        EXPECT_NE(str(CSharedBankStore::takeDamageNotice()).find(entry + ".damaged-2"), std::string::npos);
        EXPECT_EQ(reader.getCount(), kept + 1) << "the banks held stay";
    }
}

// Two holders of the entry, each as a host process holds it: what one
// saved is merged into what the other saves, and a rename or delete made
// by the saver wins for the bank it names.
TEST(SharedBankStore, ASaveMergesWhatAnotherHolderSaved)
{
    const std::string entry = entryFor("merge");
    CSharedBankStore start;
    start.setEntry(entry.c_str(), false);
    for (const char* name : {"P", "Q", "R", "S"})
        start.insertBank(start.getCount(), name);
    ASSERT_EQ(takeChain(start.save(nullptr)), "");

    CSharedBankStore one, two;
    bool changed = false;
    for (CSharedBankStore* holder : {&one, &two}) {
        holder->setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(holder->load(true, changed)), "");
    }
    // One: adds after P, gives Q a preset, renames R, deletes S.
    one.insertBank(1, "one-new");
    one.getBank(2)->setCount(1);
    fillPreset(*one.getBank(2)->getPreset(0), "p6wd:Q1", 1);
    one.getBank(3)->name = "R-by-one";
    one.deleteBank(4);
    ASSERT_EQ(takeChain(one.save(nullptr)), "");
    EXPECT_EQ(bankNames(one), "P/0,one-new/0,Q/1,R-by-one/0");

    // Two, still holding the entry as first read: adds at the end, renames
    // Q (its rename wins over one's edit), deletes P.
    two.insertBank(4, "two-new");
    two.getBank(1)->name = "Q-by-two";
    two.deleteBank(0);
    ASSERT_EQ(takeChain(two.save(nullptr)), "");
    EXPECT_EQ(bankNames(two), "one-new/0,Q-by-two/0,R-by-one/0,two-new/0");

    CSharedBankStore reader;
    reader.setEntry(entry.c_str(), false);
    ASSERT_EQ(takeChain(reader.load(true, changed)), "");
    EXPECT_EQ(bankNames(reader), "one-new/0,Q-by-two/0,R-by-one/0,two-new/0");
}

namespace {

std::string int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string stringBytes(const std::string& text)
{
    return int32Bytes(int32_t(text.size())) + text;
}

// A list payload of the named banks byte by byte, as every build has written
// one: "Mine" holds one preset, every other bank none.
std::string listBytes(const std::vector<std::string>& names)
{
    std::string bytes = int32Bytes(int32_t(names.size()));
    for (const std::string& name : names) {
        bytes += stringBytes(name);
        if (name != "Mine") {
            bytes += int32Bytes(0);
            continue;
        }
        bytes += int32Bytes(1) + stringBytes("p6wd:A") + int32Bytes(1) + stringBytes("modTidewell.delay") +
                 int32Bytes(2) + std::string("\x07\x07", 2);
    }
    return bytes;
}

}  // namespace

// A bank deleted and another made before the next save (as after a save
// that failed) is a new bank, even where it takes the deleted one's address:
// it keeps its place here, never stands in for the deleted bank, and is
// never taken for that bank deleted elsewhere. Each holder starts from a
// file in the format every build reads, and the save stores that format:
// the banks, then (where a bank was deleted) what every reader passes over.
TEST(SharedBankStore, ABankMadeAfterADeleteIsNeverTheDeletedOne)
{
    struct Case {
        const char* name;
        const char* otherAdds;    // the other holder appends this bank and saves first
        bool otherDeletesFirst;   // the other holder deletes "First" and saves first
        const char* made;         // made here at `madeAt` once "First" is deleted here; null: nothing done here
        int32_t madeAt;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"an old file read and saved back", nullptr, false, nullptr, 0, {"First", "Mine"}},
        {"the order kept", nullptr, false, "Empty", 1, {"Mine", "Empty"}},
        {"not in the deleted bank's place", "Other", false, "New", 1, {"Mine", "New", "Other"}},
        {"made again where another holder deleted it", nullptr, true, "First", 0, {"First", "Mine"}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = entryFor("made-after-delete-" + std::to_string(row++));
        ASSERT_TRUE(CLocalData::instance.write(entry.c_str(), Buffer(listBytes({"First", "Mine"})), nullptr,
                                               kChunkIdList));
        CSharedBankStore here, other;
        bool changed = false;
        for (CSharedBankStore* holder : {&here, &other}) {
            holder->setEntry(entry.c_str(), false);
            ASSERT_EQ(takeChain(holder->load(true, changed)), "");
            EXPECT_EQ(bankNames(*holder), "First/0,Mine/1");
        }
        if (c.otherAdds)
            other.insertBank(other.getCount(), c.otherAdds);
        if (c.otherDeletesFirst)
            other.deleteBank(0);
        ASSERT_EQ(takeChain(other.save(nullptr)), "");

        if (c.made) {
            const uintptr_t deleted = reinterpret_cast<uintptr_t>(here.getBank(0));
            here.deleteBank(0);
            const uintptr_t made = reinterpret_cast<uintptr_t>(here.insertBank(c.madeAt, c.made));
            ASSERT_EQ(made, deleted) << "the bank made takes the deleted one's address";
        }
        ASSERT_EQ(takeChain(here.save(nullptr)), "");

        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        std::string expected;
        for (const std::string& name : c.stored)
            expected += (expected.empty() ? "" : ",") + name + (name == "Mine" ? "/1" : "/0");
        EXPECT_EQ(bankNames(reader), expected);
        CByteBuffer stored;
        CLocalData::instance.read(entry.c_str(), stored, kChunkIdList, true);
        const std::string banks = listBytes(c.stored);
        EXPECT_TRUE(bytesOf(stored).substr(0, banks.size()) == banks) << "stored as every build stores it";
        if (!c.made && !c.otherDeletesFirst) {
            EXPECT_EQ(bytesOf(stored).size(), banks.size()) << "nothing follows the banks when none was deleted";
        }
    }
}

namespace {

// A preset as the product saves one: the delay's three members.
void fillProductPreset(CAudioPreset& preset, int n)
{
    preset.name = ("p6wd:" + std::to_string(n)).c_str();
    for (const char* key : {"modTidewell.delay", "modTidewell.adelay", "modTidewell.sdelay"}) {
        CByteBuffer& blob = preset.setEntry(key);
        blob.allocate(8);
        memset(blob.getData(), n & 0xff, 8);
    }
}

// A list payload made record by record, as any earlier build wrote one.
std::string listPayload(const std::vector<const CAudioPresetBank*>& banks)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(takeChain(buffer.writeInt32(int32_t(banks.size()))), "");
    for (const CAudioPresetBank* bank : banks)
        EXPECT_EQ(takeChain(bank->save(buffer)), "");
    CByteBuffer bytes;
    buffer.moveTo(bytes, true);
    return presettest::bytesOf(bytes);
}

// The presets of three entries each that one bank may hold in memory.
int32_t largestBank()
{
    return (CPresetReadBudget::kMaxItems - 1) / 4;  // the bank, then a preset and its three values each
}

}  // namespace

// A list the previous build wrote and read, 5 banks of 1,000 presets, reads
// whole, nothing of it is called damaged, and a bank added is kept with them.
TEST(SharedBankStore, AListOfFiveThousandPresetsReadsAndTakesAnotherBank)
{
    const std::string entry = entryFor("five-thousand");
    const std::wstring file = entryFile(entry);
    std::vector<CAudioPresetBank*> made;
    for (int b = 0; b < 5; ++b) {
        made.push_back(new CAudioPresetBank());
        made.back()->name = ("Bank " + std::to_string(b)).c_str();
        made.back()->setCount(1000);
        for (int p = 0; p < 1000; ++p)
            fillProductPreset(*made.back()->getPreset(p), b * 1000 + p);
    }
    ASSERT_TRUE(CLocalData::instance.write(entry.c_str(), Buffer(listPayload({made.begin(), made.end()})), nullptr,
                                           kChunkIdList));

    CSharedBankStore holder;
    holder.setEntry(entry.c_str(), false);
    bool changed = false;
    EXPECT_EQ(takeChain(holder.load(true, changed)), "");
    EXPECT_EQ(bankNames(holder), "Bank 0/1000,Bank 1/1000,Bank 2/1000,Bank 3/1000,Bank 4/1000");
    EXPECT_EQ(str(CSharedBankStore::takeDamageNotice()), "");
    EXPECT_EQ(readRaw(file + L".damaged"), "<missing>");

    holder.insertBank(5, "Added")->setCount(1);
    fillProductPreset(*holder.getBank(5)->getPreset(0), 7);
    EXPECT_EQ(takeChain(holder.save(nullptr)), "");
    CSharedBankStore reader;
    reader.setEntry(entry.c_str(), false);
    EXPECT_EQ(takeChain(reader.load(true, changed)), "");
    EXPECT_EQ(bankNames(reader), "Bank 0/1000,Bank 1/1000,Bank 2/1000,Bank 3/1000,Bank 4/1000,Added/1");
    EXPECT_EQ(recordOf(*reader.getBank(4)->getPreset(999)), recordOf(*made[4]->getPreset(999)));
    for (CAudioPresetBank* bank : made)
        delete bank;
}

// The largest bank a file may hold in memory is written, loaded, and added
// to the shared banks, which read it back; one preset more is refused, and
// the refusal names the limit. A list beyond the limit (written elsewhere)
// is not damage: it is kept as it is, a save does not write over it, and
// the user is told why.
TEST(SharedBankStore, TheLargestBankALoadAcceptsIsAddedAndALimitIsNamed)
{
    zemtest::FileTestFolder folder;
    const int32_t largest = largestBank();
    CAudioPresetBank bank;
    bank.name = "Largest";
    bank.setCount(largest);
    for (int32_t p = 0; p < largest; ++p)
        fillProductPreset(*bank.getPreset(p), p);
    const CString path = folder.path("largest.cbf");
    ASSERT_EQ(takeChain(CPresetFile::writeBank(path, bank)), "");
    CAudioPresetBank loaded;
    ASSERT_EQ(takeChain(CPresetFile::readBank(path, loaded)), "");
    ASSERT_EQ(loaded.getCount(), largest);

    const std::string entry = entryFor("largest-bank");
    const std::wstring file = entryFile(entry);
    CSharedBankStore holder;
    holder.setEntry(entry.c_str(), false);
    holder.insertBank(0, "Largest")->copyFrom(loaded);
    EXPECT_EQ(takeChain(holder.save(nullptr)), "");
    CSharedBankStore reader;
    reader.setEntry(entry.c_str(), false);
    bool changed = false;
    EXPECT_EQ(takeChain(reader.load(true, changed)), "");
    EXPECT_EQ(bankNames(reader), "Largest/" + std::to_string(largest));

    // One more: a bank file, and a bank added beside it, say the limit.
    bank.setCount(largest + 1);
    fillProductPreset(*bank.getPreset(largest), largest);
    const std::string refused = takeMessage(CPresetFile::writeBank(folder.path("over.cbf"), bank));
    EXPECT_NE(refused.find("more than 131072 banks, presets and values together"), std::string::npos) << refused;
    reader.insertBank(1, "One more")->setCount(1);
    fillProductPreset(*reader.getBank(1)->getPreset(0), 1);
    const std::string notSaved = takeMessage(reader.save(nullptr));
    EXPECT_NE(notSaved.find("more than one list may (131072 banks, presets and values together, or 16 MB)"),
              std::string::npos)
        << notSaved;
    EXPECT_NE(str(reader.takeLimitNotice()).find("the change is not saved"), std::string::npos);

    // The same list written elsewhere: kept whole, never damage.
    CAudioPresetBank second;
    second.name = "One more";
    second.setCount(1);
    fillProductPreset(*second.getPreset(0), 1);
    const std::string over = listPayload({&loaded, &second});
    ASSERT_TRUE(CLocalData::instance.write(entry.c_str(), Buffer(over), nullptr, kChunkIdList));
    const std::string stored = readRaw(file);
    CSharedBankStore other;
    other.setEntry(entry.c_str(), false);
    other.insertBank(0, "Mine");
    const std::string message = takeMessage(other.load(true, changed));
    EXPECT_NE(message.find("more than one list may (131072 banks, presets and values together)"), std::string::npos)
        << message;
    EXPECT_FALSE(changed);
    EXPECT_EQ(bankNames(other), "Mine/0");
    EXPECT_EQ(str(CSharedBankStore::takeDamageNotice()), "");
    EXPECT_EQ(readRaw(file + L".damaged"), "<missing>");
    EXPECT_NE(takeMessage(other.save(nullptr)), "");
    EXPECT_TRUE(readRaw(file) == stored) << "the list is never written over";
}

namespace {

// Another program holding an entry's file open without sharing its deletion:
// no save can replace the file until it lets go.
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path)
        : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool isHeld() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

using BankEdit = void (*)(CSharedBankStore&);

void addPreset(CAudioPresetBank& bank, uint8_t value)
{
    bank.setCount(bank.getCount() + 1);
    fillPreset(*bank.getPreset(bank.getCount() - 1), "p6wd:Added", value);
}

}  // namespace

// The user edits the banks while another program holds their file, so every
// save fails; the hold ends, another holder saves a change, and the entry is
// read again, as on that holder's notice. Its change comes in, ours stay,
// the entry shows nothing of ours until a save succeeds, and the next one
// writes them.
TEST(SharedBankStore, EditsMadeWhileSavesFailSurviveTheReadOfAnotherHoldersSave)
{
    struct Case {
        const char* name;
        std::vector<BankEdit> edits;  // each followed by a save that fails
        const char* kept;             // the banks after the read, and stored by the next save
    };
    const Case cases[] = {
        {"added", {[](CSharedBankStore& s) { s.insertBank(1, "Mine"); }}, "A/1,Mine/0,B/1,C/1,D/2,Other/0"},
        {"changed", {[](CSharedBankStore& s) { addPreset(*s.getBank(1), 9); }}, "A/1,B/2,C/1,D/2,Other/0"},
        {"renamed", {[](CSharedBankStore& s) { s.getBank(2)->name = "C-here"; }}, "A/1,B/1,C-here/1,D/2,Other/0"},
        {"deleted", {[](CSharedBankStore& s) { s.deleteBank(1); }}, "A/1,C/1,D/2,Other/0"},
        // A bank moved is a copy made elsewhere and the bank deleted.
        {"reordered",
         {[](CSharedBankStore& s) { s.insertBank(3, "A")->copyFrom(*s.getBank(0)); },
          [](CSharedBankStore& s) { s.deleteBank(0); }},
         "B/1,C/1,A/1,D/2,Other/0"},
        {"each kind in turn",
         {[](CSharedBankStore& s) { s.insertBank(0, "First"); },
          [](CSharedBankStore& s) { addPreset(*s.getBank(2), 9); },
          [](CSharedBankStore& s) { s.deleteBank(3); },
          [](CSharedBankStore& s) { s.getBank(1)->name = "A-here"; }},
         "First/0,A-here/1,B/2,D/2,Other/0"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entry = entryFor("held-" + std::to_string(row++));
        {
            CSharedBankStore start;
            start.setEntry(entry.c_str(), false);
            for (const char* name : {"A", "B", "C", "D"})
                addPreset(*start.insertBank(start.getCount(), name), uint8_t(name[0]));
            ASSERT_EQ(takeChain(start.save(nullptr)), "");
        }
        CSharedBankStore here, other;
        bool changed = false;
        for (CSharedBankStore* holder : {&here, &other}) {
            holder->setEntry(entry.c_str(), false);
            ASSERT_EQ(takeChain(holder->load(true, changed)), "");
        }
        {
            HeldFile held(entryFile(entry));
            ASSERT_TRUE(held.isHeld());
            for (BankEdit edit : c.edits) {
                edit(here);
                EXPECT_NE(takeMessage(here.save(nullptr)), "") << "the file is held";
            }
        }
        // The other holder gives D a preset and adds a bank.
        addPreset(*other.getBank(3), 7);
        other.insertBank(4, "Other");
        ASSERT_EQ(takeChain(other.save(nullptr)), "");

        ASSERT_EQ(takeChain(here.load(false, changed)), "");
        EXPECT_EQ(bankNames(here), c.kept);
        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        EXPECT_EQ(bankNames(reader), "A/1,B/1,C/1,D/2,Other/0") << "nothing of ours is stored yet";

        ASSERT_EQ(takeChain(here.save(nullptr)), "");
        EXPECT_EQ(bankNames(here), c.kept);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        EXPECT_EQ(bankNames(reader), c.kept);
    }
}

namespace {

// The shortest start of a list file whose chunk still gives `payloadBytes`
// bytes of its payload (a longer start never gives fewer).
size_t cutGiving(const std::string& file, int32_t payloadBytes)
{
    size_t lo = size_t(kChunkHeaderSize) + 1, hi = file.size();
    while (lo < hi) {
        const size_t length = (lo + hi) / 2;
        CByteBuffer salvaged;
        salvageChunk(Buffer(file.substr(0, length)), kChunkIdList, salvaged);
        if (salvaged.getSize() >= payloadBytes)
            hi = length;
        else
            lo = length + 1;
    }
    EXPECT_LT(lo, file.size()) << "only the whole file gives " << payloadBytes << " bytes";
    return lo;
}

}  // namespace

// Two holders hold six banks; the entry's file is cut short where the row
// says. The first, with changes of its own not saved (B renamed, E deleted,
// a bank added), reads it and keeps every bank it holds. Then the entry is
// written whole: by the second holder, which held every bank and adds one,
// or by a holder that read only the damaged file and adds one; or the
// second writes it whole and then deletes F, a bank the damage cut off.
// The first reads that, as its notice makes it, and saves: each bank is
// stored once, the first's changes with them, the banks the damage cut off
// that no other holder had stay, and none deleted since the entry was
// written whole comes back.
TEST(SharedBankStore, ADamagedReadNeverStoresABankTwice)
{
    using Ends = std::vector<int32_t>;  // where each bank's record ends in the payload
    struct Cut {
        const char* name;
        size_t (*length)(const std::string& file, const Ends& ends);  // what stays of the file
        int readable;  // banks the cut file still gives whole; -1: not checked
    };
    const Cut cuts[] = {
        {"inside the chunk's header", [](const std::string&, const Ends&) { return size_t(6); }, 0},
        {"inside the bank count", [](const std::string& f, const Ends&) { return cutGiving(f, 2); }, 0},
        {"inside the first bank's name", [](const std::string& f, const Ends&) { return cutGiving(f, 6); }, 0},
        {"between the third and the fourth bank", [](const std::string& f, const Ends& e) { return cutGiving(f, e[3]); },
         3},
        {"inside the fourth bank", [](const std::string& f, const Ends& e) { return cutGiving(f, e[3] + 3000); }, 3},
        {"at 50 % of the file", [](const std::string& f, const Ends&) { return f.size() / 2; }, -1},
        {"at 75 % of the file", [](const std::string& f, const Ends&) { return f.size() * 3 / 4; }, -1},
    };
    enum Writer { kHolderOfAll, kHolderOfTheReadable, kHolderOfAllThenDeletesF };
    const char* const writerNames[] = {", written by a holder of every bank",
                                       ", written by a holder of the readable banks",
                                       ", written by a holder of every bank, which then deletes F"};
    const char* const names[] = {"A", "B", "C", "D", "E", "F"};
    int row = 0;
    for (const Cut& cut : cuts) {
        for (Writer writer : {kHolderOfAll, kHolderOfTheReadable, kHolderOfAllThenDeletesF}) {
            SCOPED_TRACE(std::string(cut.name) + writerNames[writer]);
            const std::string entry = entryFor("damaged-read-" + std::to_string(row++));
            const std::wstring file = entryFile(entry);
            Ends ends{4};  // the count, then each bank's record
            {
                CSharedBankStore start;
                start.setEntry(entry.c_str(), false);
                for (int i = 0; i < 6; ++i) {
                    CAudioPresetBank* bank = start.insertBank(i, names[i]);
                    fillNoisyBank(*bank, unsigned(40 + i));
                    CMemoryWriteBuffer record;
                    ASSERT_EQ(takeChain(bank->save(record)), "");
                    int64_t size = 0;
                    ASSERT_EQ(takeChain(record.getSize(size)), "");
                    ends.push_back(ends.back() + int32_t(size));
                }
                ASSERT_EQ(takeChain(start.save(nullptr)), "");
            }
            CSharedBankStore one, two;
            bool changed = false;
            for (CSharedBankStore* holder : {&one, &two}) {
                holder->setEntry(entry.c_str(), false);
                ASSERT_EQ(takeChain(holder->load(true, changed)), "");
            }
            one.getBank(1)->name = "B-here";
            one.deleteBank(4);
            one.insertBank(one.getCount(), "Mine");
            const std::string held = "A/2,B-here/2,C/2,D/2,F/2,Mine/0";
            ASSERT_EQ(bankNames(one), held);

            const std::string whole = readRaw(file);
            const std::string damaged = whole.substr(0, cut.length(whole, ends));
            if (cut.readable >= 0) {
                CByteBuffer salvaged;
                salvageChunk(Buffer(damaged), kChunkIdList, salvaged);
                CPresetBankList readable;
                delete CPresetFile::readBanks(salvaged, readable);
                EXPECT_EQ(readable.getCount(), cut.readable) << "the cut falls where the row says";
                CPresetFile::clearBanks(readable);
            }
            writeFile(file, damaged);
            EXPECT_NE(takeMessage(one.load(true, changed)), "");
            EXPECT_EQ(bankNames(one), held) << "every bank held stays";

            std::string added;
            if (writer != kHolderOfTheReadable) {
                added = "Two";
                two.insertBank(two.getCount(), added.c_str());
                ASSERT_EQ(takeChain(two.save(nullptr)), "");
                if (writer == kHolderOfAllThenDeletesF) {
                    ASSERT_EQ(str(two.getBank(5)->name), "F");
                    two.deleteBank(5);
                    ASSERT_EQ(takeChain(two.save(nullptr)), "");
                }
            } else {
                added = "Three";
                CSharedBankStore three;
                three.setEntry(entry.c_str(), false);
                EXPECT_NE(takeMessage(three.load(true, changed)), "");
                three.insertBank(three.getCount(), added.c_str());
                ASSERT_EQ(takeChain(three.save(nullptr)), "");
            }
            CSharedBankStore::takeDamageNotice();

            ASSERT_EQ(takeChain(one.load(false, changed)), "");
            ASSERT_EQ(takeChain(one.save(nullptr)), "");
            std::vector<std::string> stored = storedNames(entry);
            std::vector<std::string> kept;  // the first six, in their order
            for (const std::string& name : stored)
                if (name.size() == 1 || name == "B-here")
                    kept.push_back(name);
            std::vector<std::string> expected{"A", "B-here", "C", "D", "F"};
            if (writer == kHolderOfAllThenDeletesF)
                expected.pop_back();
            EXPECT_EQ(kept, expected) << ::testing::PrintToString(stored);
            std::sort(stored.begin(), stored.end());
            expected.push_back("Mine");
            expected.push_back(added);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(stored, expected) << "each bank once";
        }
    }
}

namespace {

// The banks' records; with `unmarked`, each as a damaged read gave it: the
// mark a version kept beside the bank held takes off its name.
std::vector<std::string> bankRecordsOf(const CSharedBankStore& store, bool unmarked = false)
{
    const std::string mark = " (recovered)";
    std::vector<std::string> records;
    for (int i = 0; i < store.getCount(); ++i) {
        CAudioPresetBank bank;
        bank.copyFrom(*store.getBank(i));
        const std::string name = str(bank.name);
        if (unmarked && name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
            bank.name = name.substr(0, name.size() - mark.size()).c_str();
        CByteBuffer record;
        EXPECT_EQ(takeChain(CPresetFile::bankRecord(bank, record)), "");
        records.push_back(bytesOf(record));
    }
    return records;
}

// Stores A (one preset), B (two) and C, filled by `fillC`, as the entry.
void storeABC(const std::string& entry, void (*fillC)(CAudioPresetBank&))
{
    CSharedBankStore start;
    start.setEntry(entry.c_str(), false);
    addPreset(*start.insertBank(0, "A"), 1);
    CAudioPresetBank* b = start.insertBank(1, "B");
    addPreset(*b, 2);
    addPreset(*b, 3);
    fillC(*start.insertBank(2, "C"));
    ASSERT_EQ(takeChain(start.save(nullptr)), "");
}

}  // namespace

// Another holder's change is written whole, then the file is damaged in the
// check of its compressed data (its last byte): it reads as damaged and
// still gives every bank, each row's bank altered as damage may alter one.
// A damaged read never replaces a bank held here: the read and the save
// keep the banks held as they are and store them whole, and the read's
// version of each goes beside it under its name marked " (recovered)"
// (damage or the other holder's change, it cannot tell); a bank the file
// holds beside them stays. Once the other
// holder writes its change whole, the read still holds both.
TEST(SharedBankStore, ADamagedReadNeverReplacesABankHeldHere)
{
    struct Case {
        const char* name;
        BankEdit damage;   // what the damaged file holds in place of the banks held
        const char* kept;  // after the read and the save here: each bank held, then the read's version
    };
    const Case cases[] = {
        {"a value of a preset altered",
         [](CSharedBankStore& s) { s.getBank(1)->getPreset(0)->setEntry("modTidewell.delay").getData()[2] ^= 4; },
         "A/1,B/2,B (recovered)/2,C/1"},
        {"a preset's name altered", [](CSharedBankStore& s) { s.getBank(1)->getPreset(1)->name = "p6wd:Addee"; },
         "A/1,B/2,B (recovered)/2,C/1"},
        {"the bank's name altered", [](CSharedBankStore& s) { s.getBank(1)->name = "b"; },
         "A/1,B/2,b (recovered)/2,C/1"},
        {"a preset cut off", [](CSharedBankStore& s) { s.getBank(1)->setCount(1); }, "A/1,B/2,B (recovered)/1,C/1"},
        {"every bank altered, and a bank added",
         [](CSharedBankStore& s) {
             s.getBank(0)->getPreset(0)->setEntry("modTidewell.delay").getData()[0] ^= 1;
             s.getBank(1)->name = "b";
             s.getBank(2)->setCount(0);
             s.insertBank(3, "Other");
         },
         "A/1,A (recovered)/1,B/2,b (recovered)/2,C/1,C (recovered)/0,Other/0"},
    };
    enum Then { kReadThenSaved, kSaved, kReadThenWrittenWholeThere };
    const char* const thenNames[] = {", read then saved", ", saved", ", read, then written whole there"};
    int row = 0;
    for (const Case& c : cases) {
        for (Then then : {kReadThenSaved, kSaved, kReadThenWrittenWholeThere}) {
            SCOPED_TRACE(std::string(c.name) + thenNames[then]);
            const std::string entry = entryFor("damaged-held-" + std::to_string(row++));
            const std::wstring file = entryFile(entry);
            storeABC(entry, [](CAudioPresetBank& c) { addPreset(c, 4); });
            CSharedBankStore here, other;
            bool changed = false;
            for (CSharedBankStore* holder : {&here, &other}) {
                holder->setEntry(entry.c_str(), false);
                ASSERT_EQ(takeChain(holder->load(true, changed)), "");
            }
            const std::vector<std::string> held = bankRecordsOf(here);
            c.damage(other);
            ASSERT_EQ(takeChain(other.save(nullptr)), "");
            std::string bytes = readRaw(file);
            bytes.back() ^= 1;
            writeFile(file, bytes);
            CByteBuffer salvaged;
            salvageChunk(Buffer(bytes), kChunkIdList, salvaged);
            CPresetBankList readable;
            EXPECT_EQ(takeChain(CPresetFile::readBanks(salvaged, readable)), "");
            EXPECT_EQ(readable.getCount(), other.getCount()) << "every bank still read";
            CPresetFile::clearBanks(readable);

            // The banks held, byte for byte and in their order, and every
            // bank the file gives (a version beside a bank held under its
            // marked name).
            const std::vector<std::string> given = bankRecordsOf(other);
            auto keepsTheBanksHeld = [&](const CSharedBankStore& holder, const char* when) {
                EXPECT_EQ(bankNames(holder), c.kept) << when;
                const std::vector<std::string> records = bankRecordsOf(holder);
                const std::vector<std::string> unmarked = bankRecordsOf(holder, true);
                size_t at = 0;
                for (const std::string& bank : held) {
                    while (at < records.size() && records[at] != bank)
                        ++at;
                    EXPECT_LT(at++, records.size()) << when << ": a bank held was replaced";
                }
                for (const std::string& bank : given)
                    EXPECT_TRUE(std::find(unmarked.begin(), unmarked.end(), bank) != unmarked.end())
                        << when << ": a bank the file gives is gone";
            };
            if (then != kSaved) {
                EXPECT_NE(takeMessage(here.load(true, changed)), "");
                keepsTheBanksHeld(here, "read");
            }
            if (then == kReadThenWrittenWholeThere) {
                ASSERT_EQ(takeChain(other.save(nullptr)), "");
                CSharedBankStore::takeDamageNotice();
                ASSERT_EQ(takeChain(here.load(false, changed)), "");
                keepsTheBanksHeld(here, "written whole there");
                continue;
            }
            ASSERT_EQ(takeChain(here.save(nullptr)), "");
            EXPECT_TRUE(readRaw(file + L".damaged") == bytes) << "read as damaged";
            CSharedBankStore::takeDamageNotice();
            keepsTheBanksHeld(here, "saved");
            CSharedBankStore reader;
            reader.setEntry(entry.c_str(), false);
            ASSERT_EQ(takeChain(reader.load(true, changed)), "");
            keepsTheBanksHeld(reader, "stored");
        }
    }
}

// Banks of equal content (two or three empty "New Bank" banks between A and
// Z) are told apart by where they stand in the entry and by their identity
// here: each holder changes one, the other holder saves first, and the read
// and the save here take each change for the bank it was made to. No bank
// deleted comes back and none changes its place. Which of equal banks the
// other holder deleted the entry cannot tell: of empty banks it is taken as
// one not changed here, so that both holders' changes stay; of banks
// holding presets, as one changed or deleted here too, so that no bank goes
// that neither holder deleted (the untouched twin stays, and of a copy both
// deleted, or each one of its own, one stays).
TEST(SharedBankStore, EqualBanksAreToldApartWhereverTheMergePairsThem)
{
    struct Case {
        const char* name;
        int copies;
        BankEdit there;      // by the other holder, saved first (A is bank 0)
        BankEdit here;       // not saved until after the other's save
        const char* stored;  // after the read and the save here
        int presets = 0;     // each copy holds that many equal presets
    };
    const BankEdit renameFirst = [](CSharedBankStore& s) { s.getBank(1)->name = "R"; };
    const BankEdit renameSecond = [](CSharedBankStore& s) { s.getBank(2)->name = "R"; };
    const Case cases[] = {
        {"first renamed there, second deleted here", 2, renameFirst, [](CSharedBankStore& s) { s.deleteBank(2); },
         "A/1,R/0,Z/1"},
        {"first renamed there, first deleted here", 2, renameFirst, [](CSharedBankStore& s) { s.deleteBank(1); },
         "A/1,New Bank/0,Z/1"},
        {"first renamed there, second renamed here", 2, renameFirst,
         [](CSharedBankStore& s) { s.getBank(2)->name = "S"; }, "A/1,R/0,S/0,Z/1"},
        {"first renamed there and here", 2, renameFirst, [](CSharedBankStore& s) { s.getBank(1)->name = "S"; },
         "A/1,S/0,New Bank/0,Z/1"},
        {"second renamed there, first deleted here", 2, renameSecond, [](CSharedBankStore& s) { s.deleteBank(1); },
         "A/1,R/0,Z/1"},
        {"first given a preset there, second deleted here", 2, [](CSharedBankStore& s) { addPreset(*s.getBank(1), 5); },
         [](CSharedBankStore& s) { s.deleteBank(2); }, "A/1,New Bank/1,Z/1"},
        {"second of three renamed there, third deleted here", 3, renameSecond,
         [](CSharedBankStore& s) { s.deleteBank(3); }, "A/1,New Bank/0,R/0,Z/1"},
        {"second of three renamed there, first renamed here", 3, renameSecond,
         [](CSharedBankStore& s) { s.getBank(1)->name = "S"; }, "A/1,S/0,R/0,New Bank/0,Z/1"},
        {"one deleted there, another deleted here", 2, [](CSharedBankStore& s) { s.deleteBank(1); },
         [](CSharedBankStore& s) { s.deleteBank(2); }, "A/1,Z/1"},
        {"one deleted there, the second renamed here", 2, [](CSharedBankStore& s) { s.deleteBank(1); },
         [](CSharedBankStore& s) { s.getBank(2)->name = "S"; }, "A/1,S/0,Z/1"},
        {"one deleted there, the first renamed here", 2, [](CSharedBankStore& s) { s.deleteBank(2); },
         [](CSharedBankStore& s) { s.getBank(1)->name = "S"; }, "A/1,S/0,Z/1"},
        {"one of three deleted there, the first renamed here", 3, [](CSharedBankStore& s) { s.deleteBank(2); },
         [](CSharedBankStore& s) { s.getBank(1)->name = "S"; }, "A/1,S/0,New Bank/0,Z/1"},
        {"Z given a preset there, the second renamed here", 2, [](CSharedBankStore& s) { addPreset(*s.getBank(3), 6); },
         [](CSharedBankStore& s) { s.getBank(2)->name = "S"; }, "A/1,New Bank/0,S/0,Z/2"},
        {"of two holding presets, the first given one more there, the first deleted here", 2,
         [](CSharedBankStore& s) { addPreset(*s.getBank(1), 5); }, [](CSharedBankStore& s) { s.deleteBank(1); },
         "A/1,New Bank/1,Z/1", 1},
        {"of two holding presets, the first deleted there, the first given one more here", 2,
         [](CSharedBankStore& s) { s.deleteBank(1); }, [](CSharedBankStore& s) { addPreset(*s.getBank(1), 5); },
         "A/1,New Bank/2,New Bank/1,Z/1", 1},
        {"of two holding presets, the second deleted there, the second renamed here", 2,
         [](CSharedBankStore& s) { s.deleteBank(2); }, [](CSharedBankStore& s) { s.getBank(2)->name = "S"; },
         "A/1,New Bank/1,S/1,Z/1", 1},
        {"of two holding presets, the first renamed there, the first deleted here", 2, renameFirst,
         [](CSharedBankStore& s) { s.deleteBank(1); }, "A/1,New Bank/1,Z/1", 1},
        {"of two holding presets, the first deleted there and here", 2, [](CSharedBankStore& s) { s.deleteBank(1); },
         [](CSharedBankStore& s) { s.deleteBank(1); }, "A/1,New Bank/1,Z/1", 1},
        {"of two holding presets, one deleted there, the other here", 2, [](CSharedBankStore& s) { s.deleteBank(1); },
         [](CSharedBankStore& s) { s.deleteBank(2); }, "A/1,New Bank/1,Z/1", 1},
        {"of three holding presets, the second deleted there, the second given one more here", 3,
         [](CSharedBankStore& s) { s.deleteBank(2); }, [](CSharedBankStore& s) { addPreset(*s.getBank(2), 5); },
         "A/1,New Bank/1,New Bank/2,New Bank/1,Z/1", 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        for (bool readFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (readFirst ? ", read then saved" : ", saved"));
            const std::string entry = entryFor("equal-banks-" + std::to_string(row++));
            {
                CSharedBankStore start;
                start.setEntry(entry.c_str(), false);
                addPreset(*start.insertBank(0, "A"), 1);
                for (int i = 0; i < c.copies; ++i) {
                    CAudioPresetBank* copy = start.insertBank(start.getCount(), "New Bank");
                    for (int p = 0; p < c.presets; ++p)
                        addPreset(*copy, 3);
                }
                addPreset(*start.insertBank(start.getCount(), "Z"), 2);
                ASSERT_EQ(takeChain(start.save(nullptr)), "");
            }
            CSharedBankStore here, other;
            bool changed = false;
            for (CSharedBankStore* holder : {&here, &other}) {
                holder->setEntry(entry.c_str(), false);
                ASSERT_EQ(takeChain(holder->load(true, changed)), "");
            }
            c.there(other);
            ASSERT_EQ(takeChain(other.save(nullptr)), "");
            c.here(here);
            if (readFirst) {
                ASSERT_EQ(takeChain(here.load(false, changed)), "");
                EXPECT_EQ(bankNames(here), c.stored) << "read";
            }
            ASSERT_EQ(takeChain(here.save(nullptr)), "");
            EXPECT_EQ(bankNames(here), c.stored) << "saved";
            CSharedBankStore reader;
            reader.setEntry(entry.c_str(), false);
            ASSERT_EQ(takeChain(reader.load(true, changed)), "");
            EXPECT_EQ(bankNames(reader), c.stored) << "stored";
        }
    }
}

namespace {

// How a holder that has not read since the entry was damaged meets it: its
// own fresh read, the read the notice of another holder's save makes (a
// holder of this process that also held the entry as it was saves into the
// damaged file), or a save of its own straight away.
enum class ReadPath { kFresh, kNotice, kSave };
const char* const readPathNames[] = {", read fresh", ", read on the notice of a save", ", saved straight away"};

bool holdsRecord(const std::vector<std::string>& records, const std::string& record)
{
    return std::find(records.begin(), records.end(), record) != records.end();
}

}  // namespace

// Another holder changes bank B and saves it whole; then the file's tail is
// cut, or one byte in its last tenth inverted, where bank C lies. A fresh
// reader of the damaged file sees the change whole. A holder that has not
// read since keeps the bank B it holds, as it is, and takes the changed one
// beside it, under its name marked " (recovered)": the damage cannot be
// told from the change, so neither is lost, here or in the entry it stores.
TEST(SharedBankStore, ADamagedReadKeepsAChangeSavedWholeElsewhereBesideTheBankHeld)
{
    struct Edit {
        const char* name;
        BankEdit there;  // by the other holder, to B (bank 1)
    };
    const Edit edits[] = {
        {"B renamed there", [](CSharedBankStore& s) { s.getBank(1)->name = "B-there"; }},
        {"a preset stored into B there", [](CSharedBankStore& s) { addPreset(*s.getBank(1), 9); }},
        {"a preset of B deleted there", [](CSharedBankStore& s) { s.getBank(1)->setCount(1); }},
    };
    int row = 0;
    for (const Edit& edit : edits) {
        for (bool cut : {true, false}) {
            for (ReadPath path : {ReadPath::kFresh, ReadPath::kNotice, ReadPath::kSave}) {
                SCOPED_TRACE(std::string(edit.name) + (cut ? ", the tail cut" : ", a byte inverted") +
                             readPathNames[int(path)]);
                const std::string entry = entryFor("damaged-change-" + std::to_string(row++));
                const std::wstring file = entryFile(entry);
                storeABC(entry, [](CAudioPresetBank& c) { fillNoisyBank(c, 77u); });
                CSharedBankStore here, other, third;
                bool changed = false;
                for (CSharedBankStore* holder : {&here, &other, &third}) {
                    holder->setEntry(entry.c_str(), false);
                    ASSERT_EQ(takeChain(holder->load(true, changed)), "");
                }
                const std::vector<std::string> held = bankRecordsOf(here);
                edit.there(other);
                ASSERT_EQ(takeChain(other.save(nullptr)), "");
                const std::string change = bankRecordsOf(other)[1];

                std::string bytes = readRaw(file);
                const size_t at = bytes.size() - bytes.size() / 20;
                if (cut)
                    bytes.resize(at);
                else
                    bytes[at] = char(~bytes[at]);
                writeFile(file, bytes);
                {
                    CSharedBankStore fresh;
                    fresh.setEntry(entry.c_str(), false);
                    EXPECT_NE(takeMessage(fresh.load(true, changed)), "");
                    ASSERT_GE(fresh.getCount(), 2);
                    EXPECT_TRUE(bankRecordsOf(fresh)[1] == change) << "a fresh reader sees the change whole";
                }

                switch (path) {
                case ReadPath::kFresh:
                    EXPECT_NE(takeMessage(here.load(true, changed)), "");
                    break;
                case ReadPath::kNotice:
                    ASSERT_EQ(takeChain(third.save(nullptr)), "");
                    ASSERT_EQ(takeChain(here.load(false, changed)), "");
                    break;
                case ReadPath::kSave:
                    break;
                }
                ASSERT_EQ(takeChain(here.save(nullptr)), "");
                CSharedBankStore::takeDamageNotice();

                CSharedBankStore reader;
                reader.setEntry(entry.c_str(), false);
                ASSERT_EQ(takeChain(reader.load(true, changed)), "");
                for (const CSharedBankStore* holder : {&here, &reader}) {
                    const char* const who = holder == &here ? "here" : "stored";
                    const std::vector<std::string> records = bankRecordsOf(*holder);
                    const std::vector<std::string> unmarked = bankRecordsOf(*holder, true);
                    EXPECT_TRUE(holdsRecord(unmarked, change)) << who << ": the change is gone, " << bankNames(*holder);
                    for (size_t i = 0; i < held.size(); ++i)
                        EXPECT_TRUE(holdsRecord(records, held[i]))
                            << who << ": bank " << i << " held is gone, " << bankNames(*holder);
                    ASSERT_GE(holder->getCount(), 3);
                    EXPECT_TRUE(records[1] == held[1] && unmarked[2] == change && records[2] != change)
                        << who << ": the bank held, then the change beside it, " << bankNames(*holder);
                }
            }
        }
    }
}

// Holders read A, B and C; another adds D; the file is then cut inside C,
// and a holder reads it: C and D are kept, lost to the damage. Then the
// entry is written whole without D, by someone who never had it or wants
// it gone: a holder whose view predates D saves into the damaged file, a
// backup the user puts back, or a holder that read only the damaged file
// and puts C back from a bank file. D stays, here and in what this holder
// stores, whichever way it next reads the entry: nobody that had D deleted
// it. Only when a holder that had D deletes it (the entry then says so)
// does it go, even after a whole read that kept it.
TEST(SharedBankStore, ABankLostToDamageStaysUntilAHolderThatHadItDeletesIt)
{
    enum Then { kPredatingHolderSaves, kBackupPutBack, kOneLostBankPutBack, kDeletedByAHolderOfIt, kBackupThenDeleted };
    struct Case {
        const char* name;
        Then then;
        const char* kept;  // here after its read, and stored by its save
    };
    const Case cases[] = {
        {"a holder whose view predates D saves", kPredatingHolderSaves, "A/1,B/1,C/2,D/2,Old-new/0"},
        {"a backup without D put back", kBackupPutBack, "A/1,B/1,C/2,D/2"},
        {"C put back from a bank file", kOneLostBankPutBack, "A/1,B/1,C/2,D/2"},
        {"D deleted by a holder that had it", kDeletedByAHolderOfIt, "A/1,B/1,C/2"},
        {"a backup put back, then D deleted by a holder that had it", kBackupThenDeleted, "A/1,B/1,C/2"},
    };
    int row = 0;
    for (const Case& c : cases) {
        for (ReadPath path : {ReadPath::kFresh, ReadPath::kNotice, ReadPath::kSave}) {
            SCOPED_TRACE(std::string(c.name) + readPathNames[int(path)]);
            const std::string entry = entryFor("lost-kept-" + std::to_string(row++));
            const std::wstring file = entryFile(entry);
            {
                CSharedBankStore start;
                start.setEntry(entry.c_str(), false);
                addPreset(*start.insertBank(0, "A"), 1);
                addPreset(*start.insertBank(1, "B"), 2);
                fillNoisyBank(*start.insertBank(2, "C"), 50u);
                ASSERT_EQ(takeChain(start.save(nullptr)), "");
            }
            CByteBuffer backup;
            CLocalData::instance.read(entry.c_str(), backup, kChunkIdList, true);
            CSharedBankStore here, old, other;
            bool changed = false;
            for (CSharedBankStore* holder : {&here, &old, &other}) {
                holder->setEntry(entry.c_str(), false);
                ASSERT_EQ(takeChain(holder->load(true, changed)), "");
            }
            fillNoisyBank(*other.insertBank(3, "D"), 51u);
            ASSERT_EQ(takeChain(other.save(nullptr)), "");
            ASSERT_EQ(takeChain(here.load(false, changed)), "");
            ASSERT_EQ(bankNames(here), "A/1,B/1,C/2,D/2");
            CAudioPresetBank c2;
            c2.copyFrom(*here.getBank(2));

            const std::string whole = readRaw(file);
            writeFile(file, whole.substr(0, whole.size() * 3 / 10));
            EXPECT_NE(takeMessage(here.load(true, changed)), "");
            ASSERT_EQ(bankNames(here), "A/1,B/1,C/2,D/2");

            switch (c.then) {
            case kPredatingHolderSaves:
                old.insertBank(old.getCount(), "Old-new");
                ASSERT_EQ(takeChain(old.save(nullptr)), "");
                break;
            case kBackupPutBack:
            case kBackupThenDeleted:
                ASSERT_TRUE(CLocalData::instance.write(entry.c_str(), backup, nullptr, kChunkIdList));
                break;
            case kOneLostBankPutBack: {
                CSharedBankStore fresh;
                fresh.setEntry(entry.c_str(), false);
                EXPECT_NE(takeMessage(fresh.load(true, changed)), "");
                ASSERT_EQ(bankNames(fresh), "A/1,B/1");
                fresh.insertBank(2, "C")->copyFrom(c2);
                ASSERT_EQ(takeChain(fresh.save(nullptr)), "");
                break;
            }
            case kDeletedByAHolderOfIt:
                other.deleteBank(3);
                ASSERT_EQ(takeChain(other.save(nullptr)), "");
                break;
            }
            CSharedBankStore::takeDamageNotice();

            switch (path) {
            case ReadPath::kFresh:
                ASSERT_EQ(takeChain(here.load(true, changed)), "");
                break;
            case ReadPath::kNotice:
                ASSERT_EQ(takeChain(here.load(false, changed)), "");
                break;
            case ReadPath::kSave:
                ASSERT_EQ(takeChain(here.save(nullptr)), "");
                break;
            }
            if (c.then == kBackupThenDeleted) {
                // A whole read has kept D; a holder that had it, and has not
                // read since, deletes it.
                EXPECT_EQ(bankNames(here), "A/1,B/1,C/2,D/2");
                ASSERT_EQ(str(other.getBank(3)->name), "D");
                other.deleteBank(3);
                ASSERT_EQ(takeChain(other.save(nullptr)), "");
                ASSERT_EQ(takeChain(here.load(false, changed)), "");
            }
            EXPECT_EQ(bankNames(here), c.kept) << "read";
            ASSERT_EQ(takeChain(here.save(nullptr)), "");
            EXPECT_EQ(bankNames(here), c.kept) << "saved";
            CSharedBankStore reader;
            reader.setEntry(entry.c_str(), false);
            ASSERT_EQ(takeChain(reader.load(true, changed)), "");
            EXPECT_EQ(bankNames(reader), c.kept) << "stored";
        }
    }
}

namespace {

// A bank as the product stores them: presets of a few small settings.
void fillSettingsBank(CAudioPresetBank& bank, unsigned seed)
{
    static const char* const keys[] = {"modTidewell.delay", "modTidewell.mix", "modTidewell.unit"};
    bank.setCount(2);
    srand(seed);
    for (int i = 0; i < 2; ++i) {
        CAudioPreset& preset = *bank.getPreset(i);
        preset.name = i ? "p6wd:Slap" : "p6wd:Wide";
        for (const char* key : keys) {
            CByteBuffer& blob = preset.setEntry(key);
            blob.allocate(8);
            for (int k = 0; k < 8; ++k)
                blob.getData()[k] = uint8_t(rand());
        }
    }
}

// Stores the payload as the entry with its compressed data's check broken:
// a reader meets it as damaged and still gets every byte of it.
void writeDamaged(const std::string& entry, const std::string& payload)
{
    ASSERT_TRUE(CLocalData::instance.write(entry.c_str(), Buffer(payload), nullptr, kChunkIdList));
    std::string bytes = readRaw(entryFile(entry));
    bytes.back() ^= 1;
    writeFile(entryFile(entry), bytes);
}

// Two holders of an entry, each of which has read it once, that save into
// damage met again: in each round one of them (the first, or each in turn)
// adds a bank "Mine-<round>", reads the damaged entry or not, and saves.
struct RecurringSaves {
    std::string entry;
    bool inTurn = false;
    CSharedBankStore one, two;
    std::vector<std::string> added;
    std::vector<const CSharedBankStore*> addedBy;
    std::string names;  // after a round, the banks the entry holds

    void open(const std::string& name, bool holdersInTurn)
    {
        entry = name;
        inTurn = holdersInTurn;
        bool changed = false;
        for (CSharedBankStore* holder : {&one, &two}) {
            holder->setEntry(entry.c_str(), false);
            ASSERT_EQ(takeChain(holder->load(true, changed)), "");
        }
    }

    // A round, the damaged entry written. The entry, read fresh, holds what
    // the holder that saved holds, each bank of `held` (records) once, and
    // each bank added once (at most once when the damage cuts off banks,
    // `allRead` false, and another holder added it). `others` gets the names
    // of the other banks it holds.
    void save(int round, bool readFirst, const std::vector<std::string>& held, bool allRead,
              std::vector<std::string>& others)
    {
        CSharedBankStore& holder = inTurn && round % 2 ? two : one;
        added.push_back("Mine-" + std::to_string(round));
        addedBy.push_back(&holder);
        holder.insertBank(holder.getCount(), added.back().c_str());
        bool changed = false;
        if (readFirst) {
            EXPECT_NE(takeMessage(holder.load(true, changed)), "");
        }
        ASSERT_EQ(takeChain(holder.save(nullptr)), "");
        CSharedBankStore::takeDamageNotice();

        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        names = bankNames(reader);
        EXPECT_EQ(bankNames(holder), names) << "the holder holds what it stored";
        const std::vector<std::string> records = bankRecordsOf(reader);
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(std::count(records.begin(), records.end(), held[i]), 1) << "bank " << i << " held, in " << names;
        for (int i = 0; i < reader.getCount(); ++i) {
            const std::string name = str(reader.getBank(i)->name);
            if (std::find(held.begin(), held.end(), records[size_t(i)]) == held.end() &&
                std::find(added.begin(), added.end(), name) == added.end())
                others.push_back(name);
        }
        for (size_t a = 0; a < added.size(); ++a) {
            int count = 0;
            for (int i = 0; i < reader.getCount(); ++i)
                count += str(reader.getBank(i)->name) == added[a] ? 1 : 0;
            if (allRead || addedBy[a] == &holder)
                EXPECT_EQ(count, 1) << added[a] << " added, in " << names;
            else
                EXPECT_LE(count, 1) << added[a] << " added, in " << names;
        }
    }
};

}  // namespace

// A, B and C are stored; nobody edits B. One byte of B's record is
// inverted (swept across it), or B comes with settings missing, and the
// damage is put back after every save: one holder reads and saves, or
// saves straight away, three times, or two holders that read the entry
// once do so in turn, each adding a bank first. Every bank held and added
// is stored once (of the banks a damaged B cuts off, those the saving
// holder has); of what the damage makes of B, one version at most is kept,
// under its name marked " (recovered)", and none when B only lost settings.
TEST(SharedBankStore, DamageThatRecursLeavesOneMarkedVersionAtMost)
{
    CAudioPresetBank b;
    fillSettingsBank(b, 61u);
    b.name = "B";
    CByteBuffer bRecordBuffer;
    ASSERT_EQ(takeChain(CPresetFile::bankRecord(b, bRecordBuffer)), "");
    const std::string bRecord = bytesOf(bRecordBuffer);
    struct Damage {
        std::string name;
        size_t at;         // the byte of B's record inverted
        int settingsCut;   // else: of B's presets, the first (1), the second (2) or both (3) lose a setting
    };
    std::vector<Damage> damages;
    // B's head, its first preset's head and first setting every third byte
    // (a byte of each length, count, name and key), then a byte in each
    // stretch of the rest.
    for (size_t at = 0; at < bRecord.size(); at += at < 60 ? 3 : 17)
        damages.push_back({"byte " + std::to_string(at) + " of B inverted", at, 0});
    for (int cut : {1, 2, 3})
        damages.push_back({"settings missing in B's presets " + std::to_string(cut), 0, cut});
    std::string cutRecord[4];
    for (int cut : {1, 2, 3}) {
        CAudioPresetBank lacking;
        lacking.copyFrom(b);
        for (int p = 0; p < 2; ++p) {
            if (!(cut & (1 << p)))
                continue;
            ASSERT_TRUE(lacking.getPreset(p)->entries.erase(CString("modTidewell.mix")));
        }
        CByteBuffer record;
        ASSERT_EQ(takeChain(CPresetFile::bankRecord(lacking, record)), "");
        cutRecord[cut] = bytesOf(record);
    }

    enum Holders { kOneHolder, kTwoInTurn };
    const char* const holderNames[] = {", one holder", ", two holders in turn"};
    const char* const mark = " (recovered)";
    int row = 0;
    for (const Damage& damage : damages) {
        for (Holders holders : {kOneHolder, kTwoInTurn}) {
            for (bool readFirst : {true, false}) {
                SCOPED_TRACE(damage.name + holderNames[holders] + (readFirst ? ", read then saved" : ", saved"));
                const std::string entry = entryFor("recurring-" + std::to_string(row++));
                std::vector<std::string> held;  // the records of A, B and C
                {
                    CSharedBankStore start;
                    start.setEntry(entry.c_str(), false);
                    fillSettingsBank(*start.insertBank(0, "A"), 60u);
                    start.insertBank(1, "B")->copyFrom(b);
                    fillSettingsBank(*start.insertBank(2, "C"), 62u);
                    ASSERT_EQ(takeChain(start.save(nullptr)), "");
                    held = bankRecordsOf(start);
                }
                ASSERT_EQ(held[1], bRecord);
                RecurringSaves saves;
                saves.open(entry, holders == kTwoInTurn);
                ASSERT_FALSE(HasFatalFailure());
                for (int round = 0; round < 3; ++round) {
                    SCOPED_TRACE("round " + std::to_string(round));
                    CByteBuffer stored;
                    CLocalData::instance.read(entry.c_str(), stored, kChunkIdList, true);
                    std::string payload = bytesOf(stored);
                    const size_t at = payload.find(bRecord);
                    ASSERT_NE(at, std::string::npos) << "B is stored as it was";
                    if (damage.settingsCut)
                        payload.replace(at, bRecord.size(), cutRecord[damage.settingsCut]);
                    else
                        payload[at + damage.at] = char(~payload[at + damage.at]);
                    writeDamaged(entry, payload);
                    // Damage that stops the reading of B cuts off the banks
                    // after it: a holder that never had one cannot keep it.
                    CPresetBankList readable;
                    const bool allRead = takeChain(CPresetFile::readBanks(Buffer(payload), readable)).empty();
                    CPresetFile::clearBanks(readable);

                    std::vector<std::string> others;
                    saves.save(round, readFirst, held, allRead, others);
                    EXPECT_LE(others.size(), damage.settingsCut ? 0u : 1u) << "versions kept, in " << saves.names;
                    for (const std::string& name : others)
                        EXPECT_TRUE(name.size() > strlen(mark) && name.compare(name.size() - strlen(mark),
                                                                               std::string::npos, mark) == 0)
                            << "a version kept under the bank's name: " << saves.names;
                    if (HasFailure())
                        return;
                }
            }
        }
    }
}

// The entry holds B, A, a version of A kept earlier ("A (recovered)", A but
// for one setting: the compressor stores most of it as a copy of A) and C.
// One byte of the stored file's compressed data is inverted where the row
// says, and put back after every save: one holder reads and saves five
// times, or two holders that read the entry once do so in turn, each adding
// a bank first. Every bank held and added is stored once (of the banks the
// damage cuts off, those the saving holder has), and every other bank is a
// marked version, one at most of each bank: damage met again that reaches
// A and its kept version alike keeps no version of the kept version, nor a
// second one of A.
TEST(SharedBankStore, DamageInTheCompressedDataThatRecursKeepsOneVersionOfABankAtMost)
{
    struct Damage {
        size_t at;         // the byte of the zlib stream inverted
        bool reachesA;     // the first damaged read gives A otherwise than held
        bool reachesKept;  // and A's kept version otherwise than held
    };
    const Damage damages[] = {{136, true, true}, {190, true, true}, {192, true, true},
                              {189, true, false}, {215, false, true}, {217, false, true}};
    const std::string mark = " (recovered";  // " (recovered)" or " (recovered N)"
    int row = 0;
    for (const Damage& damage : damages) {
        for (bool inTurn : {false, true}) {
            SCOPED_TRACE("byte " + std::to_string(damage.at) + " inverted" +
                         (inTurn ? ", two holders in turn" : ", one holder"));
            const std::string entry = entryFor("recurring-compressed-" + std::to_string(row++));
            const std::wstring file = entryFile(entry);
            std::vector<std::string> held;  // the records of B, A, A's kept version and C
            {
                CSharedBankStore start;
                start.setEntry(entry.c_str(), false);
                fillSettingsBank(*start.insertBank(0, "B"), 91u);
                CAudioPresetBank* a = start.insertBank(1, "A");
                fillSettingsBank(*a, 90u);
                CAudioPresetBank* kept = start.insertBank(2, "A (recovered)");
                kept->copyFrom(*a);
                kept->name = "A (recovered)";
                kept->getPreset(1)->setEntry("modTidewell.unit").getData()[5] ^= 0x20;
                fillSettingsBank(*start.insertBank(3, "C"), 92u);
                ASSERT_EQ(takeChain(start.save(nullptr)), "");
                held = bankRecordsOf(start);
            }
            RecurringSaves saves;
            saves.open(entry, inTurn);
            ASSERT_FALSE(HasFatalFailure());
            for (int round = 0; round < 5; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                std::string bytes = readRaw(file);
                const size_t at = size_t(kChunkHeaderSize) + damage.at;
                ASSERT_LT(at + 4, bytes.size()) << "a byte of the stream before its check";
                bytes[at] = char(~bytes[at]);
                writeFile(file, bytes);
                CByteBuffer salvaged;
                salvageChunk(Buffer(bytes), kChunkIdList, salvaged);
                CPresetBankList readable;
                const bool allRead = takeChain(CPresetFile::readBanks(salvaged, readable)).empty();
                if (round == 0) {
                    CSharedBankStore given;
                    for (CAudioPresetBank* bank : readable)
                        given.insertBank(given.getCount(), "")->copyFrom(*bank);
                    const std::vector<std::string> records = bankRecordsOf(given);
                    bool aAltered = false, keptAltered = false;
                    for (int i = 0; i < given.getCount(); ++i) {
                        const std::string name = str(given.getBank(i)->name);
                        aAltered = aAltered || (name == "A" && records[size_t(i)] != held[1]);
                        keptAltered = keptAltered || (name == "A (recovered)" && records[size_t(i)] != held[2]);
                    }
                    EXPECT_EQ(aAltered, damage.reachesA) << "the damage reaches A as the row says";
                    EXPECT_EQ(keptAltered, damage.reachesKept) << "the damage reaches the kept version as the row says";
                }
                CPresetFile::clearBanks(readable);

                std::vector<std::string> others;
                saves.save(round, true, held, allRead, others);
                ASSERT_FALSE(HasFatalFailure());
                // Of each marked bank, the bank it goes beside: A's kept
                // version is held.
                std::vector<std::string> versionsOf{"A"};
                for (const std::string& name : others) {
                    EXPECT_NE(name.find(mark), std::string::npos) << "neither held, added nor marked: " << saves.names;
                    versionsOf.push_back(name.substr(0, name.find(mark)));
                }
                std::sort(versionsOf.begin(), versionsOf.end());
                EXPECT_TRUE(std::adjacent_find(versionsOf.begin(), versionsOf.end()) == versionsOf.end())
                    << "one marked version of a bank at most: " << saves.names;
            }
        }
    }
}

// The entry holds B and a version of it kept earlier; one byte of that
// version's settings is inverted, and put back after every save. A version
// of a kept version is never kept: the banks held stay as they are.
TEST(SharedBankStore, AVersionOfAKeptVersionIsNeverKept)
{
    const std::string entry = entryFor("version-of-a-version");
    std::string kept;  // the record of the version kept earlier
    {
        CSharedBankStore start;
        start.setEntry(entry.c_str(), false);
        fillSettingsBank(*start.insertBank(0, "A"), 70u);
        fillSettingsBank(*start.insertBank(1, "B"), 71u);
        fillSettingsBank(*start.insertBank(2, "B (recovered)"), 72u);
        ASSERT_EQ(takeChain(start.save(nullptr)), "");
        kept = bankRecordsOf(start)[2];
    }
    CSharedBankStore holder;
    holder.setEntry(entry.c_str(), false);
    bool changed = false;
    ASSERT_EQ(takeChain(holder.load(true, changed)), "");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CByteBuffer stored;
        CLocalData::instance.read(entry.c_str(), stored, kChunkIdList, true);
        std::string payload = bytesOf(stored);
        const size_t at = payload.find(kept);
        ASSERT_NE(at, std::string::npos);
        payload[at + kept.size() - 3] = char(~payload[at + kept.size() - 3]);
        writeDamaged(entry, payload);
        EXPECT_NE(takeMessage(holder.load(true, changed)), "");
        ASSERT_EQ(takeChain(holder.save(nullptr)), "");
        CSharedBankStore::takeDamageNotice();
        EXPECT_EQ(bankNames(holder), "A/2,B/2,B (recovered)/2");
        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        EXPECT_EQ(bankNames(reader), bankNames(holder));
    }
}

// One byte of B's first preset is inverted, then one of its second, in
// turn, each put back after every save: the first version is kept, right
// after B, and no other, as a bank has one version kept at most.
TEST(SharedBankStore, TwoDamagesOfOneBankKeepOneVersionOfIt)
{
    const std::string entry = entryFor("two-damages");
    std::string b;  // B's record
    {
        CSharedBankStore start;
        start.setEntry(entry.c_str(), false);
        fillSettingsBank(*start.insertBank(0, "A"), 80u);
        fillSettingsBank(*start.insertBank(1, "B"), 81u);
        fillSettingsBank(*start.insertBank(2, "C"), 82u);
        ASSERT_EQ(takeChain(start.save(nullptr)), "");
        b = bankRecordsOf(start)[1];
    }
    CSharedBankStore holder;
    holder.setEntry(entry.c_str(), false);
    bool changed = false;
    ASSERT_EQ(takeChain(holder.load(true, changed)), "");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CByteBuffer stored;
        CLocalData::instance.read(entry.c_str(), stored, kChunkIdList, true);
        std::string payload = bytesOf(stored);
        const size_t at = payload.find(b);
        ASSERT_NE(at, std::string::npos);
        // A byte of the first preset's last setting, or the last of the second's.
        const size_t inB = round % 2 ? b.size() - 1 : b.size() / 2 - 1;
        payload[at + inB] = char(~payload[at + inB]);
        writeDamaged(entry, payload);
        EXPECT_NE(takeMessage(holder.load(true, changed)), "");
        ASSERT_EQ(takeChain(holder.save(nullptr)), "");
        CSharedBankStore::takeDamageNotice();
        EXPECT_EQ(bankNames(holder), "A/2,B/2,B (recovered)/2,C/2");
        CSharedBankStore reader;
        reader.setEntry(entry.c_str(), false);
        ASSERT_EQ(takeChain(reader.load(true, changed)), "");
        EXPECT_EQ(bankNames(reader), bankNames(holder));
    }
}
