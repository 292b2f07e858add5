// Data-store writes against other processes: a reader holding the entry (a
// store of another process reading it, or an older reader that does not
// share deletion) never makes a write fail, and the temporaries of a writer
// that was killed are gone at the next start. A "process" here is a store
// object of its own on the same folder: it shares nothing with the other
// but the files and the entry's write lock.

#include "ChainText.h"
#include "LineRecorder.h"
#include "ProcessUse.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CSystem.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

using namespace zem;

namespace {

// A store of the tests' own maker, as another process's copy of it.
class TestStore : public CApplicationData {
public:
    explicit TestStore(const char* product) : CApplicationData("TidewellTests", "Audio Plug-Ins", product, "AppDataTest_") {}
};

std::wstring storeFolder(const char* product)
{
    wchar_t buffer[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buffer)));
    std::string tail = std::string("\\TidewellTests\\Audio Plug-Ins\\") + product + "\\";
    return std::wstring(buffer) + std::wstring(tail.begin(), tail.end());
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

void fill(CByteBuffer& buffer, int value)
{
    const std::string text = "value " + std::to_string(value);
    buffer.allocate(int(text.size()));
    memcpy(buffer.getData(), text.data(), text.size());
}

std::string textOf(const CByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.getData()), size_t(buffer.getSize()));
}

// A store that counts the temporaries it writes and whose clocks the test
// may move on or set.
class CountingStore : public TestStore {
public:
    explicit CountingStore(const char* product) : TestStore(product) {}
    std::atomic<int> chunksWritten{0};
    unsigned long long later = 0;  // added to the clock
    bool slowChunks = false;       // each chunk takes the whole brief wait
    std::string failing;           // a payload whose chunk fails to write
    int64_t systemTime = 0;        // the system time; 0: the real one
    int64_t timeStep = 0;          // the file system's time step; 0: the real one

protected:
    CErrorList* writeChunk(COutputStream& file, const CByteBuffer& payload, int32_t chunkId) override
    {
        chunksWritten.fetch_add(1);
        if (slowChunks)
            later += CApplicationData::kBriefWaitMs;
        if (!failing.empty() && textOf(payload) == failing)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_writeChunk The disk is full.");
        return TestStore::writeChunk(file, payload, chunkId);
    }
    unsigned long long tickNow() override { return TestStore::tickNow() + later; }
    int64_t systemTimeNow() override { return systemTime ? systemTime : TestStore::systemTimeNow(); }
    int64_t fileTimeStep(const CString& folder) override
    {
        return timeStep ? timeStep : TestStore::fileTimeStep(folder);
    }
};

// Counts the notices of the entry it listens to.
class CountingBridge : public CApplicationDataBridge<void> {
public:
    void update(const CBridgeNotice*) override { ++count; }
    int count = 0;
};

// A FILETIME value as the store's log shows it.
std::string timeText(int64_t time)
{
    FILETIME file{DWORD(uint64_t(time)), DWORD(uint64_t(time) >> 32)};
    SYSTEMTIME t;
    EXPECT_TRUE(FileTimeToSystemTime(&file, &t));
    char text[40];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", unsigned(t.wYear), unsigned(t.wMonth),
             unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond),
             unsigned(t.wMilliseconds));
    return text;
}

int64_t realSystemTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return int64_t((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

constexpr int64_t kSecond = 10000000;  // FILETIME units

// The entry's file as another process reads it.
std::string onDisk(const char* product, const CString& entry)
{
    TestStore other(product);
    CByteBuffer read;
    other.read(entry, read, kChunkIdString, true);
    return textOf(read);
}

// Opens the entry's file as a reader that does not share deletion: a
// writer cannot replace it until close.
HANDLE holdEntry(const char* product, const char* entry)
{
    const std::wstring path = storeFolder(product) + wide(entry);
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace

// 300 writes while another process's store keeps reading the entry from
// its file: every write lands, and the last one is what both read.
TEST(DataStoreWrite, WritesWhileAnotherProcessReadsAreNeverLost)
{
    TestStore writer("Sharing"), reader("Sharing");
    const CString entry("shared-entry");
    CByteBuffer first;
    fill(first, -1);
    ASSERT_TRUE(writer.write(entry, first, nullptr, kChunkIdString));

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reading([&] {
        while (!stop.load()) {
            CByteBuffer out;
            reader.read(entry, out, kChunkIdString, true);
            reads.fetch_add(1);
            Sleep(1);  // a host's pace, not a busy loop
        }
    });
    int failed = 0;
    for (int i = 0; i < 300; ++i) {
        CByteBuffer payload;
        fill(payload, i);
        failed += writer.write(entry, payload, nullptr, kChunkIdString) ? 0 : 1;
    }
    stop.store(true);
    reading.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(reads.load(), 0);
    CByteBuffer last;
    reader.read(entry, last, kChunkIdString, true);
    EXPECT_EQ(textOf(last), "value 299");
}

// A reader holding the entry open for a while (an older copy of the
// plug-in, or a system that does not replace a file open for reading)
// delays the write until it lets go, and the write still lands.
TEST(DataStoreWrite, AReaderHoldingTheEntryDoesNotLoseTheWrite)
{
    struct Case {
        const char* name;
        DWORD share;
    };
    const Case cases[] = {
        {"delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"no delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    TestStore store("Holding");
    const CString entry("held-entry");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CByteBuffer before, after;
        fill(before, 1);
        fill(after, 2);
        ASSERT_TRUE(store.write(entry, before, nullptr, kChunkIdString));
        const std::wstring path = storeFolder("Holding") + L"held-entry";
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread letGo([held] {
            Sleep(400);
            CloseHandle(held);
        });
        EXPECT_TRUE(store.write(entry, after, nullptr, kChunkIdString));
        letGo.join();
        CByteBuffer read;
        TestStore other("Holding");
        other.read(entry, read, kChunkIdString, true);
        EXPECT_EQ(textOf(read), "value 2");
    }
}

// An update whose file cannot be replaced (another program holds it) leaves
// nothing of what it merged in this process: the entry reads as the file
// holds it, cached or not.
TEST(DataStoreWrite, AnUpdateThatCannotLandReadsAsTheFileHoldsIt)
{
    TestStore store("UpdateHeld");
    const CString entry("update-entry");
    CByteBuffer before;
    fill(before, 1);
    ASSERT_TRUE(store.write(entry, before, nullptr, kChunkIdString));
    HANDLE held = holdEntry("UpdateHeld", "update-entry");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CErrorList* failed = store.update(
        entry, kChunkIdString,
        [](const CByteBuffer&, const CEntryDamage&, CByteBuffer& result, void*) -> CErrorList* {
            fill(result, 2);
            return nullptr;
        },
        nullptr, nullptr);
    CloseHandle(held);
    ASSERT_NE(failed, nullptr);
    delete failed;
    for (const bool bypassCache : {false, true}) {
        CByteBuffer read;
        store.read(entry, read, kChunkIdString, bypassCache);
        EXPECT_EQ(textOf(read), "value 1") << (bypassCache ? "from the file" : "from memory");
    }
    EXPECT_EQ(onDisk("UpdateHeld", entry), "value 1");
}

// A write that cannot land, three changes in a row (a drag): a folder or a
// read-only file where the entry belongs fails each at once, whatever the
// writer may wait; a file another program holds (no delete sharing) keeps a
// brief writer only a moment, this process has the change at once (though
// it is not saved yet), and the file gets it at the writer's next turn after
// the holder lets go. A second host failing on the same entry meanwhile adds
// no wait. The bound is far from the seconds a stall takes and far above a
// write on a loaded machine.
TEST(DataStoreWrite, AWriteThatCannotLandNeverStallsItsWriter)
{
    enum Kind { kFolder, kReadOnly, kHeld };
    struct Case {
        const char* name;
        Kind kind;
        CStoreWait wait;
        bool rival;  // a second host writes the entry meanwhile
        int kept;    // the changes that count as done; -1: as the system allows
    } const cases[] = {
        {"a folder in the entry's place", kFolder, CStoreWait::kBriefly, false, 0},
        {"a folder, a writer that may wait", kFolder, CStoreWait::kUntilWritten, false, 0},
        {"a folder and a second host failing too", kFolder, CStoreWait::kBriefly, true, 0},
        // Windows refuses to replace it, Wine replaces it.
        {"a read-only file", kReadOnly, CStoreWait::kBriefly, false, -1},
        {"a read-only file, a writer that may wait", kReadOnly, CStoreWait::kUntilWritten, false, -1},
        {"a file another program holds", kHeld, CStoreWait::kBriefly, false, 0},
    };
    constexpr auto kBound = std::chrono::milliseconds(1500);
    const std::wstring path = storeFolder("Failing") + L"failing-entry";
    const CString entry("failing-entry");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store("Failing"), rivalStore("Failing");
        CByteBuffer before;
        fill(before, 0);
        ASSERT_TRUE(store.write(entry, before, nullptr, kChunkIdString));
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.kind == kFolder) {
            ASSERT_TRUE(DeleteFileW(path.c_str()));
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        } else if (c.kind == kReadOnly) {
            ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        std::atomic<bool> stop{false};
        std::thread rival;
        if (c.rival)
            rival = std::thread([&] {
                for (int i = 100; !stop.load(); ++i) {
                    CByteBuffer payload;
                    fill(payload, i);
                    rivalStore.write(entry, payload, nullptr, kChunkIdString, CStoreWait::kBriefly);
                }
            });
        int kept = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= 3; ++i) {
            CByteBuffer payload;
            fill(payload, i);
            kept += store.write(entry, payload, nullptr, kChunkIdString, c.wait) ? 1 : 0;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        stop.store(true);
        if (rival.joinable())
            rival.join();
        EXPECT_LT(took, kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (c.kept >= 0) {
            EXPECT_EQ(kept, c.kept);
        }
        CByteBuffer seen;
        store.read(entry, seen, kChunkIdString, false);
        EXPECT_EQ(textOf(seen), "value 3") << "this process has the change";

        if (c.kind == kHeld) {
            EXPECT_TRUE(store.isPending(entry));
            CloseHandle(held);
            // The last change reaches the file once the holder lets go.
            std::string onDisk;
            for (int tries = 0; tries < 200; ++tries) {
                EXPECT_EQ(zemtest::takeChain(store.retryPending()), "");
                CByteBuffer read;
                TestStore other("Failing");
                other.read(entry, read, kChunkIdString, true);
                onDisk = textOf(read);
                if (onDisk == "value 3" && !store.isPending(entry))
                    break;
                Sleep(50);
            }
            EXPECT_EQ(onDisk, "value 3");
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(path.c_str());
    }
    DeleteFileW(path.c_str());
}

// A brief write that finds the entry held leaves it pending and says so: it
// does not count as saved. No thread of the store's own writes it, and none
// is started: it waits, written by nothing, until its writer's thread gives
// it a turn, and while the holder keeps the entry no turn writes a
// temporary. Then, as each case ends: the turn after the holder let go
// writes it; a minute later the turn gives it up and returns the error the
// editor shows; the last instance's close tries once more and logs the
// entry when it is still held. A write that ended unwritten reads as what
// the file holds, in this process too, and its listeners are told.
TEST(DataStoreWrite, AHeldEntryWaitsForItsWritersTurnsAndIsNeverLostSilently)
{
    enum End { kLetGoThenTurn, kHeldAMinute, kHeldAtTheLastClose, kLetGoBeforeTheLastClose };
    struct Case {
        const char* name;
        End end;
        const char* file;    // what the file holds after the end
        bool told;           // the turn's error or the log names the entry
    } const cases[] = {
        {"let go, then a turn", kLetGoThenTurn, "value 1", false},
        {"held for a minute of turns", kHeldAMinute, "value 0", true},
        {"held at the last close", kHeldAtTheLastClose, "value 0", true},
        {"let go before the last close", kLetGoBeforeTheLastClose, "value 1", false},
    };
    const CString entry("pending-entry");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingStore store("Pending");
        CountingBridge listener;
        listener.attach(&store, entryChannel(entry));
        CByteBuffer before, after;
        fill(before, 0);
        fill(after, 1);
        ASSERT_TRUE(store.write(entry, before, nullptr, kChunkIdString));
        HANDLE held = holdEntry("Pending", "pending-entry");
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const std::set<DWORD> threadsBefore = zemtest::processThreadIds();
        store.chunksWritten.store(0);

        bool pending = false;
        EXPECT_FALSE(store.write(entry, after, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending));
        EXPECT_TRUE(pending);
        EXPECT_TRUE(store.isPending(entry));
        EXPECT_TRUE(CApplicationData::hasPendingWrites());
        CByteBuffer seen;
        store.read(entry, seen, kChunkIdString, false);
        EXPECT_EQ(textOf(seen), "value 1") << "this process has the change";
        EXPECT_EQ(zemtest::processThreadIds(), threadsBefore) << "no thread of the store's own";
        // Turns while the holder keeps it write no temporary.
        for (int turn = 0; turn < 5; ++turn) {
            store.later += CApplicationData::kRetryPauseMs;
            EXPECT_EQ(zemtest::takeChain(store.retryPending()), "");
        }
        EXPECT_EQ(store.chunksWritten.load(), 0);
        EXPECT_TRUE(store.isPending(entry));

        listener.count = 0;
        std::string told;
        if (c.end == kLetGoThenTurn || c.end == kLetGoBeforeTheLastClose) {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
            Sleep(300);
            EXPECT_EQ(onDisk("Pending", entry), "value 0") << "nothing writes it but a turn";
        }
        if (c.end == kLetGoThenTurn || c.end == kHeldAMinute) {
            store.later += CApplicationData::kPendingLimitMs;
            told = zemtest::takeChain(store.retryPending());
        } else {
            zemtest::CLineRecorder log;
            store.finishPending();
            for (const std::string& line : log.taken())
                told += line + "\n";
        }
        EXPECT_EQ(told.find("'pending-entry' not saved") != std::string::npos, c.told) << told;
        EXPECT_FALSE(store.isPending(entry));
        EXPECT_FALSE(CApplicationData::hasPendingWrites());
        EXPECT_EQ(zemtest::processThreadIds(), threadsBefore);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(onDisk("Pending", entry), c.file);
        CByteBuffer shown;
        store.read(entry, shown, kChunkIdString, false);
        EXPECT_EQ(textOf(shown), c.file) << "what this process reads";
        EXPECT_EQ(listener.count, c.told ? 1 : 0);
        listener.attach(nullptr, 0);
    }
    DeleteFileW((storeFolder("Pending") + L"pending-entry").c_str());
}

// Two hosts change one held entry, one after the other, and both are left
// pending: whichever gets its turn first once the holder lets go, the file
// ends with the later change. The host of the older change that finds the
// newer one in the file gives way, and reads the newer one from then on.
TEST(DataStoreWrite, TheLaterOfTwoPendingChangesWins)
{
    const CString entry("contested-entry");
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "the older turn first" : "the newer turn first");
        TestStore older("Contested"), newer("Contested");
        CByteBuffer start, one, two;
        fill(start, 0);
        fill(one, 1);
        fill(two, 2);
        ASSERT_TRUE(older.write(entry, start, nullptr, kChunkIdString));
        HANDLE held = holdEntry("Contested", "contested-entry");
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        bool pending = false;
        older.write(entry, one, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending);
        ASSERT_TRUE(pending);
        Sleep(20);  // the clock of the file system tells the changes apart
        newer.write(entry, two, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending);
        ASSERT_TRUE(pending);
        CloseHandle(held);
        for (int turn = 0; turn < 20 && (older.isPending(entry) || newer.isPending(entry)); ++turn) {
            Sleep(CApplicationData::kRetryPauseMs);
            TestStore& first = olderFirst ? static_cast<TestStore&>(older) : newer;
            TestStore& second = olderFirst ? static_cast<TestStore&>(newer) : older;
            EXPECT_EQ(zemtest::takeChain(first.retryPending()), "");
            EXPECT_EQ(zemtest::takeChain(second.retryPending()), "");
        }
        EXPECT_EQ(onDisk("Contested", entry), "value 2");
        if (!olderFirst) {
            CByteBuffer seen;
            older.read(entry, seen, kChunkIdString, false);
            EXPECT_EQ(textOf(seen), "value 2");
        }
    }
    DeleteFileW((storeFolder("Contested") + L"contested-entry").c_str());
}

// A pending change gives way only to a later change: a file time past the
// change by at least the file system's step, not past the present, and
// changed since the change was left waiting. One that gives way is logged
// with both times; a file time in the future, one the file system cannot
// tell from the change's, or one the file had before the change (a clock set
// ahead, whose time has passed by the retry) is no later change, and the
// pending change is written.
TEST(DataStoreWrite, APendingChangeGivesWayOnlyToALaterChangeInThePast)
{
    struct Case {
        const char* name;
        int64_t step;       // the file system's time step
        int64_t ahead;      // the file's time before the change, after the change's; 0: not set
        int64_t fileAfter;  // the file's time once the change waits, after the change's; 0: not set
        int64_t retry;      // the present at the retry, after the change
        bool written;
    } const cases[] = {
        {"a file time an hour ahead of the present", 1, 0, 3600 * kSecond, 10 * kSecond, true},
        {"a file time 1 s after the change, in 2 s steps (FAT)", 2 * kSecond, 0, kSecond, 10 * kSecond, true},
        {"a later change, in 2 s steps (FAT)", 2 * kSecond, 0, 5 * kSecond, 10 * kSecond, false},
        {"a later change 1 s after, in 100 ns steps", 1, 0, kSecond, 10 * kSecond, false},
        {"a file 2 s ahead before the change, the retry 3 s later", 1, 2 * kSecond, 0, 3 * kSecond, true},
        {"a file 3 s ahead before the change, the retry 5 s later", 1, 3 * kSecond, 0, 5 * kSecond, true},
        {"a file 2 s ahead, then a later change 1 s after", 1, 2 * kSecond, kSecond, 3 * kSecond, false},
    };
    const CString entry("dated-entry");
    const std::wstring path = storeFolder("Dated") + L"dated-entry";
    const int64_t changed = realSystemTime() - 24 * 3600 * kSecond;
    // Another host's change, or a clock set wrong, stamps the file.
    auto stamp = [&](int64_t time) {
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const FILETIME fileTime{DWORD(uint64_t(time)), DWORD(uint64_t(time) >> 32)};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &fileTime));
        CloseHandle(file);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingStore store("Dated");
        CByteBuffer before, after;
        fill(before, 0);
        fill(after, 1);
        ASSERT_TRUE(store.write(entry, before, nullptr, kChunkIdString));
        if (c.ahead)
            stamp(changed + c.ahead);
        HANDLE held = holdEntry("Dated", "dated-entry");
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        store.systemTime = changed;
        store.timeStep = c.step;
        bool pending = false;
        store.write(entry, after, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending);
        ASSERT_TRUE(pending);
        CloseHandle(held);
        if (c.fileAfter)
            stamp(changed + c.fileAfter);
        const int64_t fileTime = changed + (c.fileAfter ? c.fileAfter : c.ahead);
        store.systemTime = changed + c.retry;

        zemtest::CLineRecorder log;
        store.later += CApplicationData::kRetryPauseMs;
        EXPECT_EQ(zemtest::takeChain(store.retryPending()), "");
        EXPECT_FALSE(store.isPending(entry));
        const std::string kept = c.written ? "value 1" : "value 0";
        EXPECT_EQ(onDisk("Dated", entry), kept);
        CByteBuffer shown;
        store.read(entry, shown, kChunkIdString, false);
        EXPECT_EQ(textOf(shown), kept);
        std::string logged;
        for (const std::string& line : log.taken())
            logged += line + "\n";
        const bool gaveWay = logged.find("'dated-entry'") != std::string::npos &&
                             logged.find(timeText(changed)) != std::string::npos &&
                             logged.find(timeText(fileTime)) != std::string::npos;
        EXPECT_EQ(gaveWay, !c.written) << logged;
    }
    DeleteFileW(path.c_str());
}

// A reader that shares deletion passes the probe, yet the replace is
// refused while it reads: a pending write then costs a temporary per try.
// The tries pause longer each time, so a minute of the editor's turns
// writes a few temporaries, not one a turn; the give-up and the last close
// say what the system answered.
TEST(DataStoreWrite, AHolderThatSharesDeletionCostsFewTemporaries)
{
    enum End { kHeldAMinute, kHeldAtTheLastClose };
    struct Case {
        const char* name;
        End end;
    } const cases[] = {
        {"held for a minute of turns", kHeldAMinute},
        {"held at the last close", kHeldAtTheLastClose},
    };
    const CString entry("shared-holder-entry");
    const std::wstring path = storeFolder("SharedHolder") + L"shared-holder-entry";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingStore store("SharedHolder");
        CByteBuffer before, after;
        fill(before, 0);
        fill(after, 1);
        ASSERT_TRUE(store.write(entry, before, nullptr, kChunkIdString));
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        bool pending = false;
        if (store.write(entry, after, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending)) {
            CloseHandle(held);
            GTEST_SKIP() << "this system replaces a file under a reader that shares deletion";
        }
        ASSERT_TRUE(pending);
        ASSERT_EQ(probeReplace(CString(std::string(path.begin(), path.end()).c_str())), CReplaceProbe::kFree);

        store.chunksWritten.store(0);
        std::string told;
        // Turns for most of the minute, short of the give-up.
        const int turns = (CApplicationData::kPendingLimitMs - CApplicationData::kRetryPauseLongestMs) /
                          CApplicationData::kRetryPauseMs;
        for (int turn = 0; turn < turns; ++turn) {
            store.later += CApplicationData::kRetryPauseMs;
            told += zemtest::takeChain(store.retryPending());
        }
        EXPECT_EQ(told, "");
        EXPECT_GT(store.chunksWritten.load(), 0);
        EXPECT_LE(store.chunksWritten.load(), turns / 20) << "of " << turns << " turns";
        if (c.end == kHeldAMinute) {
            store.later += CApplicationData::kPendingLimitMs;
            told = zemtest::takeChain(store.retryPending());
        } else {
            zemtest::CLineRecorder log;
            store.finishPending();
            for (const std::string& line : log.taken())
                told += line + "\n";
        }
        EXPECT_FALSE(store.isPending(entry));
        CloseHandle(held);
        EXPECT_NE(told.find("'shared-holder-entry' not saved"), std::string::npos) << told;
        EXPECT_NE(told.find("(error " + std::to_string(ERROR_ACCESS_DENIED) + ")"), std::string::npos) << told;
        EXPECT_EQ(told.find("another program"), std::string::npos) << told;
    }
    DeleteFileW(path.c_str());
}

// The other pending writes a brief write tries first: one that fails for
// good then is told at the editor's next turn (or logged at the last
// close), and they are tried only within the write's brief wait, the rest
// waiting for the next turn.
TEST(DataStoreWrite, AnotherWritesTurnAtThePendingWritesKeepsItsWaitAndTellsFailures)
{
    enum End { kNextTurn, kLastClose, kSlowTries };
    struct Case {
        const char* name;
        End end;
    } const cases[] = {
        {"a failure told at the next turn", kNextTurn},
        {"a failure logged at the last close", kLastClose},
        {"tries that take the brief wait", kSlowTries},
    };
    const CString first("first-entry"), second("second-entry"), third("third-entry");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingStore store("Turns");
        CByteBuffer before, after;
        fill(before, 0);
        fill(after, 1);
        for (const CString* entry : {&first, &second})
            ASSERT_TRUE(store.write(*entry, before, nullptr, kChunkIdString));
        HANDLE heldFirst = holdEntry("Turns", "first-entry");
        HANDLE heldSecond = holdEntry("Turns", "second-entry");
        ASSERT_NE(heldFirst, INVALID_HANDLE_VALUE);
        ASSERT_NE(heldSecond, INVALID_HANDLE_VALUE);
        bool pending = false;
        store.write(first, after, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending);
        ASSERT_TRUE(pending);
        if (c.end == kSlowTries) {
            store.write(second, after, nullptr, kChunkIdString, CStoreWait::kBriefly, &pending);
            ASSERT_TRUE(pending);
            store.slowChunks = true;
        } else {
            store.failing = "value 1";
        }
        CloseHandle(heldFirst);
        CloseHandle(heldSecond);

        store.chunksWritten.store(0);
        CByteBuffer payload;
        fill(payload, 5);
        EXPECT_TRUE(store.write(third, payload, nullptr, kChunkIdString, CStoreWait::kBriefly));
        if (c.end == kSlowTries) {
            EXPECT_EQ(int(store.isPending(first)) + int(store.isPending(second)), 1);
            EXPECT_EQ(store.chunksWritten.load(), 2) << "one other entry, then its own";
            store.finishPending();
            continue;
        }
        EXPECT_FALSE(store.isPending(first));
        std::string told;
        if (c.end == kNextTurn) {
            store.later += CApplicationData::kRetryPauseMs;
            told = zemtest::takeChain(store.retryPending());
        } else {
            zemtest::CLineRecorder log;
            store.finishPending();
            for (const std::string& line : log.taken())
                told += line + "\n";
        }
        EXPECT_NE(told.find("'first-entry' could not be written"), std::string::npos) << told;
        EXPECT_FALSE(CApplicationData::hasPendingWrites());
    }
    for (const wchar_t* name : {L"first-entry", L"second-entry", L"third-entry"})
        DeleteFileW((storeFolder("Turns") + name).c_str());
}

// A file the user may not replace is told from one another program holds:
// the probe before a write finds a sharing violation only for the held one.
TEST(DataStoreWrite, TheProbeTellsAHeldFileFromOneThatCannotBeReplaced)
{
    const std::wstring folder = storeFolder("Probe");
    ASSERT_TRUE(CSystem::createDirectories(CString(std::string(folder.begin(), folder.end()).c_str())) ||
                GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES);
    const std::wstring path = folder + L"probed";
    const CString name(std::string(path.begin(), path.end()).c_str());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(probeReplace(name), CReplaceProbe::kFree);
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(probeReplace(name), CReplaceProbe::kHeld);
    CloseHandle(held);
    HANDLE sharing = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(probeReplace(name), CReplaceProbe::kFree) << "a reader that shares deletion holds nothing";
    CloseHandle(sharing);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(probeReplace(name), CReplaceProbe::kRefused);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_EQ(probeReplace(name), CReplaceProbe::kRefused);
    RemoveDirectoryW(path.c_str());
    EXPECT_EQ(probeReplace(name), CReplaceProbe::kFree) << "a missing file";
}

// Temporaries named as a writer names them, of a process that no longer
// runs, are removed when a store first finds its folder; those of a running
// process and other files stay.
TEST(DataStoreWrite, TemporariesOfAKilledWriterAreRemovedAtTheNextStart)
{
    const std::wstring folder = storeFolder("Leftovers");
    ASSERT_TRUE(CSystem::createDirectories(CString(std::string(folder.begin(), folder.end()).c_str())) ||
                GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES);
    const std::string own = std::to_string(GetCurrentProcessId());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"shared-banks.4294967280-12.tmp", true},  // no such process
        {"ui-scale.4294967280-7.tmp", true},
        {"shared-banks." + own + "-3.tmp", false},  // this process: may be writing
        {"notes.tmp", false},
        {"shared-banks.x-3.tmp", false},
        {"shared-banks", false},
    };
    for (const Case& c : cases) {
        HANDLE file = CreateFileW((folder + wide(c.name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
        CloseHandle(file);
    }
    {
        TestStore store("Leftovers");
        CByteBuffer out;
        store.read("anything", out, kChunkIdString, false);
    }
    for (const Case& c : cases) {
        const std::wstring path = folder + wide(c.name);
        EXPECT_EQ(GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES, c.removed) << c.name;
        DeleteFileW(path.c_str());
    }
}
