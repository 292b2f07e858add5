// The data stores, on the real application-data folders of the test's Wine
// prefix. Every entry name is unique to its test and process, and every file
// and folder a test makes is removed when it ends.

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CSystem.h"

#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using zemtest::LogCapture;
using zemtest::readRaw;

namespace {

const int32_t kStr = kChunkIdString;
const int32_t kList = kChunkIdList;

std::wstring knownFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer)));
    return buffer;
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

CString text(const std::string& s)
{
    return CString(s.c_str());
}

CByteBuffer* bytesOf(const std::string& s)
{
    CByteBuffer* b = new CByteBuffer;
    b->allocate(int(s.size()));
    if (!s.empty())
        memcpy(b->getData(), s.data(), s.size());
    return b;
}

std::string bytesOf(const CByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), size_t(b.getSize()));
}

// The file bytes of one compressed chunk.
std::string chunkBytes(const std::string& payload, int32_t id)
{
    std::unique_ptr<CByteBuffer> data(bytesOf(payload));
    CMemoryWriteBuffer buffer;
    CErrorList* err = buffer.writeCompressedData(*data, id);
    EXPECT_EQ(err, nullptr);
    delete err;
    CByteBuffer out;
    buffer.moveTo(out, true);
    return bytesOf(out);
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Files in `folder` whose names begin with `prefix`.
std::vector<std::wstring> filesStartingWith(const std::wstring& folder, const std::wstring& prefix)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

// Which store a case runs on, and where its files live.
struct StoreKind {
    const char* label;
    bool global;
    const wchar_t* folder;     // below an application-data root
    const wchar_t* subfolder;  // below the module folder
    const char* prefix;        // of the embedded default
};

const StoreKind kGlobal = {"global", true, L"\\Quorvane\\Audio Plug-Ins", L"", "AppDataGlobal_"};
const StoreKind kLocal = {"local", false, L"\\Quorvane\\Audio Plug-Ins\\Tidewell", L"\\Tidewell", "AppDataLocal_"};

// A store of its own over the same folders as the static one of that kind:
// its cache and entry ids start empty.
std::unique_ptr<CApplicationData> freshStore(const StoreKind& kind)
{
    return std::make_unique<CApplicationData>("Quorvane", "Audio Plug-Ins", kind.global ? "" : "Tidewell",
                                              kind.prefix);
}

class RecordingBridge : public CApplicationDataBridge<void> {
public:
    void update(const CBridgeNotice* notice) override
    {
        ++count;
        senders.push_back(notice ? notice->sender : nullptr);
        keys.push_back(notice ? notice->key : -1);
        if (onUpdate)
            onUpdate();
    }
    int count = 0;
    std::vector<const void*> senders;
    std::vector<CBridgeKey> keys;
    std::function<void()> onUpdate;
};

// The stores make their folders on their first write, and the static stores
// rely on them for the rest of the run: the ones that were not there before
// the run are removed after the last test, when empty.
class StoreFolderCleanup : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (int csidl : {CSIDL_APPDATA, CSIDL_COMMON_APPDATA}) {
            const std::wstring root = knownFolder(csidl);
            for (const wchar_t* sub :
                 {L"\\Quorvane", L"\\Quorvane\\Audio Plug-Ins", L"\\Quorvane\\Audio Plug-Ins\\Tidewell"}) {
                const std::wstring folder = root + sub;
                if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
                    made.push_back(folder);
            }
        }
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            RemoveDirectoryW(it->c_str());
    }

private:
    std::vector<std::wstring> made;  // parents first
};

::testing::Environment* const storeFolderCleanup = ::testing::AddGlobalTestEnvironment(new StoreFolderCleanup);

// Files and folders made by a test, removed (files first, folders deepest
// first, only when empty) when it ends.
class StoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::wstring& f : files)
            DeleteFileW(f.c_str());
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            RemoveDirectoryW(it->c_str());
    }

    // A name no other test or run uses.
    std::string entryName(const std::string& what)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return "zem-test-" + std::string(info->name()) + "-" + what + "-" + std::to_string(GetCurrentProcessId());
    }

    std::wstring userFile(const StoreKind& kind, const std::string& name)
    {
        std::wstring path = knownFolder(CSIDL_APPDATA) + kind.folder + L"\\" + wide(name);
        files.push_back(path);
        return path;
    }

    std::wstring commonFile(const StoreKind& kind, const std::string& name)
    {
        std::wstring path = knownFolder(CSIDL_COMMON_APPDATA) + kind.folder + L"\\" + wide(name);
        files.push_back(path);
        return path;
    }

    // Makes every missing folder of the file's path, remembering the new ones.
    void makeFoldersFor(const std::wstring& file)
    {
        for (size_t at = file.find(L'\\', 3); at != std::wstring::npos; at = file.find(L'\\', at + 1)) {
            const std::wstring folder = file.substr(0, at);
            if (CreateDirectoryW(folder.c_str(), nullptr))
                folders.push_back(folder);
        }
    }

    void writeRaw(const std::wstring& path, const std::string& bytes)
    {
        makeFoldersFor(path);
        files.push_back(path);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr));
        CloseHandle(h);
    }

    static std::string read(CApplicationData& store, const std::string& name, int32_t id, bool bypass = false)
    {
        CByteBuffer out;
        store.read(text(name), out, id, bypass);
        return bytesOf(out);
    }

    static void write(CApplicationData& store, const std::string& name, const std::string& payload,
                      const void* sender = nullptr, int32_t id = kStr)
    {
        std::unique_ptr<CByteBuffer> data(bytesOf(payload));
        store.write(text(name), *data, sender, id);
    }

    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
};

}  // namespace

TEST_F(StoreTest, StaticStoresUseTheMakersFolders)
{
    EXPECT_TRUE(CGlobalData::instance.getFolderPath() == "Quorvane/Audio Plug-Ins/");
    EXPECT_TRUE(CLocalData::instance.getFolderPath() == "Quorvane/Audio Plug-Ins/Tidewell/");
    EXPECT_TRUE(CGlobalData::instance.getResourcePrefix() == "AppDataGlobal_");
    EXPECT_TRUE(CLocalData::instance.getResourcePrefix() == "AppDataLocal_");
    EXPECT_TRUE(CBridgeBase::isRegistered(&CGlobalData::instance));
    EXPECT_TRUE(CBridgeBase::isRegistered(&CLocalData::instance));
}

TEST_F(StoreTest, MissingEntryReadsEmpty)
{
    const std::string name = entryName("never");
    CByteBuffer out;
    out.allocate(100);
    CLocalData::instance.read(text(name), out, kStr, false);
    EXPECT_EQ(out.getSize(), 0);
    EXPECT_EQ(out.getData(), nullptr);
}

TEST_F(StoreTest, WriteMakesOneChunkFileNamedByTheEntry)
{
    struct Case {
        const StoreKind* kind;
        CApplicationData* store;
        const StoreKind* otherKind;
    };
    const std::vector<Case> cases = {
        {&kGlobal, &CGlobalData::instance, &kLocal},
        {&kLocal, &CLocalData::instance, &kGlobal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->label);
        const std::string name = entryName(c.kind->label);
        const std::wstring path = userFile(*c.kind, name);
        const std::string payload(3000, 'q');  // beyond the inline bytes
        write(*c.store, name, payload);

        EXPECT_EQ(readRaw(path), chunkBytes(payload, kStr));
        EXPECT_FALSE(exists(userFile(*c.otherKind, name)));
        // No temporary stays beside the entry.
        const std::wstring folder = path.substr(0, path.rfind(L'\\'));
        EXPECT_EQ(filesStartingWith(folder, wide(name)), std::vector<std::wstring>{wide(name)});

        EXPECT_EQ(read(*c.store, name, kStr), payload);
        EXPECT_EQ(read(*freshStore(*c.kind), name, kStr), payload);
        // A second write replaces the first whole.
        write(*c.store, name, "short");
        EXPECT_EQ(readRaw(path), chunkBytes("short", kStr));
        EXPECT_EQ(read(*freshStore(*c.kind), name, kStr), "short");
    }
}

TEST_F(StoreTest, CacheServesLaterReadsUnlessBypassed)
{
    const std::string name = entryName("cache");
    const std::wstring path = userFile(kLocal, name);
    auto store = freshStore(kLocal);
    write(*store, name, "cached");
    ASSERT_TRUE(DeleteFileW(path.c_str()));

    // Served from memory without the file.
    EXPECT_EQ(read(*store, name, kStr), "cached");
    // Another id reads as empty, from the cache too.
    EXPECT_EQ(read(*store, name, kList), "");
    // Bypassing finds no file and falls back to the cached payload, but only
    // as the kind of chunk that was stored.
    EXPECT_EQ(read(*store, name, kStr, true), "cached");
    EXPECT_EQ(read(*store, name, kList, true), "");

    // A file changed behind the store's back is seen only when bypassing.
    writeRaw(path, chunkBytes("on disk", kStr));
    EXPECT_EQ(read(*store, name, kStr), "cached");
    EXPECT_EQ(read(*store, name, kStr, true), "on disk");
    EXPECT_EQ(read(*store, name, kStr), "on disk");
}

TEST_F(StoreTest, ChunkOfAnotherKindReadsEmpty)
{
    const std::string name = entryName("kind");
    writeRaw(userFile(kGlobal, name), chunkBytes("a list", kList));
    auto store = freshStore(kGlobal);
    EXPECT_EQ(read(*store, name, kStr), "");
    EXPECT_EQ(read(*store, name, kList), "a list");
}

TEST_F(StoreTest, EntryIdsAreChannelKeys)
{
    auto store = freshStore(kLocal);
    const CString first("alpha"), sameName("alpha"), second("beta");
    RecordingBridge a, b, c;
    a.attach(store.get(), entryChannel(first));
    b.attach(store.get(), entryChannel(sameName));
    c.attach(store.get(), entryChannel(second));
    EXPECT_EQ(a.getKey(), 1);
    EXPECT_EQ(b.getKey(), 1);
    EXPECT_EQ(c.getKey(), 2);
    EXPECT_EQ(store->getBridgeCount(1), 2);
    EXPECT_EQ(store->getChannelKey(entryChannel(CString("gamma"))), 3);
    EXPECT_EQ(store->getChannelKey(entryChannel(second)), 2);
    a.attach(nullptr, 0);
    b.attach(nullptr, 0);
    c.attach(nullptr, 0);
}

TEST_F(StoreTest, WriteNotifiesTheEntrysBridgesAfterReleasingTheLock)
{
    const std::string name = entryName("notify");
    userFile(kLocal, name);
    const CString entry = text(name);
    const CString otherEntry = text(entryName("other"));
    auto store = freshStore(kLocal);

    RecordingBridge listener, second, other;
    listener.attach(store.get(), entryChannel(entry));
    second.attach(store.get(), entryChannel(CString(entry)));
    other.attach(store.get(), entryChannel(otherEntry));

    // From the update, another thread reads the entry: were the store still
    // locked by the writer, that read could not finish while the update
    // waits (the wait is bounded only so that a failure does not hang).
    struct Seen {
        std::string payload;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Seen() { CloseHandle(done); }
    };
    auto seen = std::make_shared<Seen>();
    CApplicationData* storePointer = store.get();
    bool finishedInUpdate = false;
    listener.onUpdate = [&] {
        std::thread reader([seen, storePointer, name] {
            seen->payload = read(*storePointer, name, kStr);
            SetEvent(seen->done);
        });
        finishedInUpdate = WaitForSingleObject(seen->done, 20000) == WAIT_OBJECT_0;
        if (finishedInUpdate)
            reader.join();
        else
            reader.detach();
    };

    const int writer = 0;
    write(*store, name, "fresh", &writer);
    ASSERT_TRUE(finishedInUpdate);
    EXPECT_EQ(seen->payload, "fresh");
    ASSERT_EQ(listener.count, 1);
    EXPECT_EQ(listener.senders[0], &writer);
    EXPECT_EQ(listener.keys[0], listener.getKey());
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(other.count, 0);
    listener.attach(nullptr, 0);
    second.attach(nullptr, 0);
    other.attach(nullptr, 0);
}

TEST_F(StoreTest, ReadFallsBackInOrder)
{
    // Sources: 0 user folder, 1 all-users folder, 2 module folder, 3 the
    // default's name (no resource of that name is embedded here, so the
    // resource reader opens a file of that name).
    struct Case {
        const char* label;
        bool present[4];
        int expected;  // the source that must win; -1 for none
    };
    const std::vector<Case> cases = {
        {"none", {false, false, false, false}, -1},
        {"default only", {false, false, false, true}, 3},
        {"module before default", {false, false, true, true}, 2},
        {"common before module", {false, true, true, true}, 1},
        {"user before all", {true, true, true, true}, 0},
        {"user alone", {true, false, false, false}, 0},
        {"common alone", {false, true, false, false}, 1},
    };

    const std::wstring moduleRoot = knownFolder(CSIDL_APPDATA) + L"\\zem-test-module-" +
                                    std::to_wstring(GetCurrentProcessId());
    const CString savedModuleFolder = CSystem::moduleFolder;
    CSystem::moduleFolder.clear();
    for (wchar_t ch : moduleRoot)
        CSystem::moduleFolder.appendChar(ch == L'\\' ? '/' : char(ch));
    CSystem::moduleFolder.appendChar('/');

    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);

    for (const StoreKind* kind : {&kGlobal, &kLocal}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind->label) + ": " + c.label);
            const std::string name = entryName(std::string(kind->label) + std::to_string(&c - &cases[0]));
            const std::wstring paths[4] = {
                userFile(*kind, name),
                commonFile(*kind, name),
                moduleRoot + kind->subfolder + L"\\" + wide(name),
                std::wstring(cwd) + L"\\" + wide(kind->prefix + name),
            };
            files.push_back(paths[2]);
            files.push_back(paths[3]);
            for (int s = 0; s < 4; ++s)
                if (c.present[s])
                    writeRaw(paths[s], chunkBytes("source " + std::to_string(s), kStr));

            auto store = freshStore(*kind);
            EXPECT_EQ(read(*store, name, kStr), c.expected < 0 ? "" : "source " + std::to_string(c.expected));
        }
    }
    CSystem::moduleFolder = savedModuleFolder;
}

TEST_F(StoreTest, DamagedFileReadsAsMissingAndLeavesTheCache)
{
    const std::string good = chunkBytes(std::string(200, 'v'), kStr);
    struct Case {
        const char* label;
        std::string bytes;
    };
    std::string flippedSize = good;
    flippedSize[4] ^= 0x01;  // the header's check no longer matches
    std::string flippedData = good;
    flippedData[20] ^= 0x40;  // inside the zlib stream
    std::string flippedTrailer = good;
    flippedTrailer[good.size() - 1] ^= 0x01;  // the stream's own check
    // A forged size beyond what any writer makes, with a matching check.
    std::string hugeSize = good;
    const unsigned char sizeBytes[4] = {0xff, 0xff, 0xff, 0x7f};
    const uint32_t sizeCheck = uint32_t(adler32(adler32(0, Z_NULL, 0), sizeBytes, 4));
    for (int i = 0; i < 4; ++i) {
        hugeSize[4 + i] = char(sizeBytes[i]);
        hugeSize[8 + i] = char((sizeCheck >> (8 * i)) & 0xff);
    }
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"id only", good.substr(0, 4)},
        {"header only", good.substr(0, kChunkHeaderSize)},
        {"truncated data", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"size bit flipped", flippedSize},
        {"data bit flipped", flippedData},
        {"trailer bit flipped", flippedTrailer},
        {"forged size", hugeSize},
        {"text", "ui-scale=2.0\r\n"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = entryName(std::to_string(&c - &cases[0]));
        const std::wstring path = userFile(kLocal, name);

        // Nothing cached: the entry reads as missing, with a log line that
        // names the file.
        writeRaw(path, c.bytes);
        {
            LogCapture log;
            auto store = freshStore(kLocal);
            CByteBuffer out;
            out.allocate(8);
            store->read(text(name), out, kStr, false);
            EXPECT_EQ(out.getSize(), 0);
            bool named = false;
            for (const std::string& line : log.lines())
                named |= line.find("damaged") != std::string::npos && line.find(name) != std::string::npos;
            EXPECT_TRUE(named);
        }

        // Something cached: the damaged file changes nothing in memory.
        auto store = freshStore(kLocal);
        write(*store, name, "kept");
        writeRaw(path, c.bytes);
        EXPECT_EQ(read(*store, name, kStr, true), "kept");
        EXPECT_EQ(read(*store, name, kStr), "kept");
    }
}

namespace {

// A file stream that lets `budget` bytes through and then fails, as a full
// disk or a dying process does half-way through a write.
class FailingStream : public COutputStream {
public:
    FailingStream(COutputStream& inner, int budget) : inner(inner), budget(budget) {}
    CErrorList* write(const void* data, int32_t count) override
    {
        const int32_t through = count < budget ? count : budget;
        if (through > 0) {
            if (CErrorList* err = inner.write(data, through))
                return err;
            budget -= through;
        }
        if (through < count)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_write Disk full.");
        return nullptr;
    }

private:
    COutputStream& inner;
    int budget;
};

// A store whose file writes go through a hook.
class HookedStore : public CApplicationData {
public:
    HookedStore() : CApplicationData("Quorvane", "Audio Plug-Ins", "Tidewell", "AppDataLocal_") {}
    std::function<CErrorList*(COutputStream&, const CByteBuffer&, int32_t)> hook;

protected:
    CErrorList* writeChunk(COutputStream& file, const CByteBuffer& payload, int32_t id) override
    {
        return hook ? hook(file, payload, id) : CApplicationData::writeChunk(file, payload, id);
    }
};

}  // namespace

TEST_F(StoreTest, WriteFailingHalfWayKeepsTheOldFileWhole)
{
    const std::string oldPayload(500, 'o');
    const std::string newPayload(5000, 'n');
    const int newChunkSize = int(chunkBytes(newPayload, kStr).size());
    for (int budget : {0, 3, kChunkHeaderSize, kChunkHeaderSize + 5, newChunkSize - 1}) {
        SCOPED_TRACE(budget);
        const std::string name = entryName(std::to_string(budget));
        const std::wstring path = userFile(kLocal, name);
        const CString entry = text(name);

        HookedStore store;
        write(store, name, oldPayload);
        const std::string before = readRaw(path);
        ASSERT_EQ(before, chunkBytes(oldPayload, kStr));

        RecordingBridge listener;
        listener.attach(&store, entryChannel(entry));
        store.hook = [budget](COutputStream& file, const CByteBuffer& payload, int32_t id) {
            FailingStream failing(file, budget);
            return failing.writeCompressedData(payload, id);
        };
        write(store, name, newPayload);

        EXPECT_EQ(readRaw(path), before);
        EXPECT_EQ(read(*freshStore(kLocal), name, kStr), oldPayload);
        const std::wstring folder = path.substr(0, path.rfind(L'\\'));
        EXPECT_EQ(filesStartingWith(folder, wide(name)), std::vector<std::wstring>{wide(name)});
        // No notice; this process keeps the new payload in memory.
        EXPECT_EQ(listener.count, 0);
        EXPECT_EQ(read(store, name, kStr), newPayload);

        // The next write that succeeds replaces the entry.
        store.hook = nullptr;
        write(store, name, "after");
        EXPECT_EQ(read(*freshStore(kLocal), name, kStr), "after");
        EXPECT_EQ(listener.count, 1);
        listener.attach(nullptr, 0);
    }
}

TEST_F(StoreTest, TemporaryIsBesideTheEntryAndNotWriteShared)
{
    const std::string name = entryName("temp");
    const std::wstring path = userFile(kLocal, name);
    HookedStore store;
    write(store, name, "old");

    std::wstring tempName;
    DWORD secondWriterError = 0;
    std::string entryDuringWrite;
    store.hook = [&](COutputStream& file, const CByteBuffer& payload, int32_t id) {
        CFileWriter* writer = dynamic_cast<CFileWriter*>(&file);
        EXPECT_NE(writer, nullptr);
        if (writer)
            for (int i = 0; i < writer->getName().getLength(); ++i)
                tempName += wchar_t(writer->getName().charAt(i) == '/' ? '\\' : writer->getName().charAt(i));
        // A second writer (another host) cannot open the temporary.
        HANDLE h = CreateFileW(tempName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        secondWriterError = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        CErrorList* err = file.writeCompressedData(payload, id);
        // Until the replace, readers see the old entry whole.
        entryDuringWrite = readRaw(path);
        return err;
    };
    write(store, name, "new");

    const std::wstring folder = path.substr(0, path.rfind(L'\\') + 1);
    EXPECT_EQ(tempName.substr(0, folder.size()), folder);
    EXPECT_NE(tempName, path);
    EXPECT_EQ(tempName.substr(folder.size(), name.size()), wide(name));
    EXPECT_EQ(secondWriterError, DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(entryDuringWrite, chunkBytes("old", kStr));
    EXPECT_FALSE(exists(tempName));
    EXPECT_EQ(readRaw(path), chunkBytes("new", kStr));
}

TEST_F(StoreTest, LeftoverTemporaryFromACrashChangesNothing)
{
    const std::string name = entryName("crash");
    const std::wstring path = userFile(kGlobal, name);
    write(CGlobalData::instance, name, "whole");

    // A process that died half-way through its write left its temporary.
    const std::wstring leftover = path + L".4242-4242.tmp";
    writeRaw(leftover, chunkBytes("half-written", kStr).substr(0, 9));

    EXPECT_EQ(read(*freshStore(kGlobal), name, kStr), "whole");
    write(CGlobalData::instance, name, "next");
    EXPECT_EQ(read(*freshStore(kGlobal), name, kStr), "next");
    EXPECT_EQ(readRaw(leftover).size(), 9u);  // not ours to touch
}

TEST_F(StoreTest, EntryHeldOpenByAReaderIsNotReplacedHalfWay)
{
    const std::string name = entryName("held");
    const std::wstring path = userFile(kLocal, name);
    auto store = freshStore(kLocal);
    write(*store, name, "first");

    // Another host reading the entry without letting it be replaced: the
    // write fails as a whole and sends no notice.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const CString entry = text(name);
    RecordingBridge listener;
    listener.attach(store.get(), entryChannel(entry));
    {
        LogCapture log;
        write(*store, name, "second");
        // The failure is reported, not dropped.
        ASSERT_FALSE(log.lines().empty());
        const std::string& line = log.lines().front();
        EXPECT_EQ(line.rfind("Data store entry '" + name + "' not saved: replacing '", 0), 0u) << line;
        // Sharing violation on Windows, access denied under Wine.
        const std::string tail = "/" + name + "' failed (error ";
        EXPECT_TRUE(line.find(tail + std::to_string(ERROR_SHARING_VIOLATION) + ").") != std::string::npos ||
                    line.find(tail + std::to_string(ERROR_ACCESS_DENIED) + ").") != std::string::npos)
            << line;
    }
    CloseHandle(reader);

    EXPECT_EQ(readRaw(path), chunkBytes("first", kStr));
    EXPECT_EQ(listener.count, 0);
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    EXPECT_EQ(filesStartingWith(folder, wide(name)), std::vector<std::wstring>{wide(name)});

    write(*store, name, "third");
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(read(*freshStore(kLocal), name, kStr), "third");
    listener.attach(nullptr, 0);
}

TEST_F(StoreTest, UnusableUserFolderStoresNothing)
{
    // A file where the store's folder would be: the folder cannot be made.
    const std::string maker = entryName("maker");
    const std::wstring blocker = knownFolder(CSIDL_APPDATA) + L"\\" + wide(maker);
    writeRaw(blocker, "not a folder");

    const std::string name = entryName("entry");
    // A readable copy in the all-users folder shows that reads stop trying.
    const std::wstring common = knownFolder(CSIDL_COMMON_APPDATA) + L"\\" + wide(maker) + L"\\Audio Plug-Ins\\" +
                                wide(name);
    writeRaw(common, chunkBytes("common", kStr));

    CApplicationData store(text(maker), "Audio Plug-Ins", CString(), "AppDataGlobal_");
    const CString entry = text(name);
    RecordingBridge listener;
    listener.attach(&store, entryChannel(entry));

    // Before any write the store still reads its other sources.
    EXPECT_EQ(read(store, name, kStr), "common");
    {
        LogCapture log;
        write(store, name, "lost");
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().front().rfind("Data store entry '" + name + "' not saved: the folder '", 0), 0u);
    }
    EXPECT_EQ(listener.count, 0);
    EXPECT_EQ(read(store, name, kStr), "");
    EXPECT_EQ(read(store, name, kStr, true), "");
    EXPECT_EQ(readRaw(blocker), "not a folder");
    listener.attach(nullptr, 0);
}
