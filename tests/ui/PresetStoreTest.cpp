// The shared banks' list store and the default preset record in the data
// stores: what is kept, what a damaged entry does to the banks held, and
// failed store writes reported to the caller.

#include "ChainText.h"
#include "FileTestFolder.h"
#include "PresetTestSupport.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CStream.h"
#include "UI/Presets/CPresetFile.h"
#include "UI/Presets/CSharedBankStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// Each test uses entries of its own name in the product's store.
std::string entryFor(const char* test)
{
    return std::string("presets-test-") + test;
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

    // A count of 0 or below leaves no bank.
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
        EXPECT_EQ(reader.getCount(), 0);
    }
}

// A damaged entry keeps the banks held, and its payload is kept aside before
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

    bool changed = true;
    EXPECT_NE(takeMessage(store.load(false, changed)), "");
    EXPECT_FALSE(changed);
    EXPECT_EQ(bankNames(store), "Mine/3,Second/0");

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
