// The user's shared banks on the built Tidewell.dll when their file is
// damaged: the preset manager shows the banks that still read, tells the
// user where the damaged file's copy is, and a bank added then is stored
// with them while the copy keeps the damaged bytes. And when another
// program holds it: what the user changed then, and could not save, stays
// through another editor's save, and goes with the next save.

#include "EditorPoints.h"
#include "HostTestSupport.h"
#include "PngCompare.h"

#include "Core/CByteBuffer.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

std::wstring sharedBanksFile()
{
    wchar_t folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder), S_OK);
    return std::wstring(folder) + L"\\Quorvane\\Audio Plug-Ins\\Tidewell\\shared-banks";
}

void writeFile(const std::wstring& path, const std::string& bytes)
{
    SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr));
    CloseHandle(h);
}

// A list store file of empty banks of these names, as the plug-in writes it.
std::string listFile(const std::vector<std::string>& names)
{
    zem::CMemoryWriteBuffer payload;
    EXPECT_EQ(payload.writeInt32(int32_t(names.size())), nullptr);
    for (const std::string& name : names) {
        EXPECT_EQ(payload.writeString(name.c_str()), nullptr);
        EXPECT_EQ(payload.writeInt32(0), nullptr);
    }
    zem::CByteBuffer bytes;
    payload.moveTo(bytes, true);
    zem::CMemoryWriteBuffer file;
    EXPECT_EQ(file.writeCompressedData(bytes, zem::kChunkIdList), nullptr);
    zem::CByteBuffer chunk;
    file.moveTo(chunk, true);
    return std::string(reinterpret_cast<const char*>(chunk.getData()), size_t(chunk.getSize()));
}

// The bank names of a list store file; "<damaged>" when it does not read.
std::vector<std::string> bankNames(const std::string& file)
{
    zem::CMemoryReader reader(file.data(), int32_t(file.size()));
    zem::CByteBuffer payload;
    if (zem::CErrorList* err = reader.readCompressedData(payload, zem::kChunkIdList)) {
        delete err;
        return {"<damaged>"};
    }
    zem::CMemoryReader banks(payload.getData(), payload.getSize());
    int32_t count = 0;
    std::vector<std::string> names;
    EXPECT_EQ(banks.readInt32(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        zem::CString name;
        int32_t presets = -1;
        EXPECT_EQ(banks.readString(name), nullptr);
        EXPECT_EQ(banks.readInt32(presets), nullptr);
        EXPECT_EQ(presets, 0);
        names.push_back(name.narrowedCopy().text());
    }
    return names;
}

std::string click(const std::string& point, int frames)
{
    return std::string("click ") + point + "\nframes " + std::to_string(frames) + "\n";
}

}  // namespace

TEST(TidewellSharedBanks, ADamagedFileIsKeptAndItsReadableBanksStay)
{
    const std::wstring file = sharedBanksFile();
    struct Clean {
        std::wstring file;
        ~Clean()
        {
            DeleteFileW(file.c_str());
            DeleteFileW((file + L".damaged").c_str());
        }
    } clean{file};
    DeleteFileW((file + L".damaged").c_str());
    std::string damaged = listFile({"Kept bank", "Lost bank"});
    damaged.resize(damaged.size() - 10);  // the second bank cut off
    writeFile(file, damaged);

    zemtest::FileTestFolder folder;
    const std::string told = pathIn(folder, "told.png");
    const std::string added = pathIn(folder, "added.png");
    // The manager opens on the notice; OK closes it; a bank is added.
    const std::string text = "frames 5\n" + click(zemtest::at("preset-manager"), 12) + "shot " + told + "\n" +
                             click(zemtest::at("buttons.ok:notice over the manager"), 6) +
                             click(zemtest::at("banks.buttons.add"), 6) + click(zemtest::at("win-preset-manager:title"), 6) +
                             "shot " + added + "\n";
    const HostRunResult run =
        runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "banks.txt", text)});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;

    EXPECT_TRUE(zemtest::readRaw(file + L".damaged") == damaged) << "the copy holds the damaged bytes";
    EXPECT_EQ(bankNames(zemtest::readRaw(file)), (std::vector<std::string>{"Kept bank", "Bank"}));

    // The notice covers the middle of the manager; once closed, the lists
    // are seen again.
    zemtest::PngImage toldImage, addedImage;
    ASSERT_EQ(loadPng(told, toldImage), "");
    ASSERT_EQ(loadPng(added, addedImage), "");
    EXPECT_GT(changedPixels(toldImage, addedImage, Rect{150, 160, 240, 130}), 2000);
}

// Two editors in one host, on one thread. While another program holds the
// shared banks' file, the first one's user deletes a bank and is told it
// is not saved. The hold ends; the user changes a bank in the second editor
// (the message goes, the first's manager stays open) and the first's manager
// reads that save. The first's delete stays, and its next change, a bank
// added, stores it. Two banks of one name and no presets are told apart: the
// one the second editor renamed is not the one the first deleted.
TEST(TidewellSharedBanks, ABankDeletedWhileTheFileIsHeldStaysThroughAnotherEditorsSave)
{
    // The second editor lies right of the first by its width and 20.
    auto first = [](int row) { return zemtest::at("banks.frame.list:third", 1.0, 0, row * 19); };
    auto second = [](int row) { return zemtest::at("banks.frame.list:third", 1.0, 460, row * 19); };
    const std::string secondManager = zemtest::at("preset-manager", 1.0, 460);
    struct Case {
        const char* name;
        std::vector<std::string> banks;
        int deletedFirst;          // the row of the bank the first editor deletes
        std::string secondChange;  // in the second editor's open manager
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"another bank deleted there",
         {"One", "Two", "Three", "Four"},
         0,
         click(second(3), 6) + click(zemtest::at("banks.buttons.delete", 1.0, 460), 10) +
             click(zemtest::at("buttons.ok:confirmation", 1.0, 460), 10),
         {"Two", "Three", "Bank"}},
        // The click on the selected bank opens its name once the double-click
        // time has passed.
        {"the other of two equal banks renamed there",
         {"One", "Bank", "Bank", "Four"},
         2,
         click(second(1), 40) + click(second(1), 30) + "key ctrl+a\ntype Renamed\nkey enter\nframes 10\n",
         {"One", "Renamed", "Four", "Bank"}},
    };
    const std::wstring file = sharedBanksFile();
    struct Clean {
        std::wstring file;
        ~Clean() { DeleteFileW(file.c_str()); }
    } clean{file};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, listFile(c.banks));
        HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        zemtest::FileTestFolder folder;
        // The holder lets go once the script has shot this.
        const std::string letGo = pathIn(folder, "let-go.png");
        std::thread holder([&] {
            for (int i = 0; i < 24000 && GetFileAttributesA(letGo.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
                Sleep(5);
            CloseHandle(held);
        });
        const std::string text = "frames 5\n" + click(zemtest::at("preset-manager"), 12) +
                                 click(first(c.deletedFirst), 6) + click(zemtest::at("banks.buttons.delete"), 10) +
                                 click(zemtest::at("buttons.ok:confirmation"), 10) + "shot " + letGo + "\nframes 40\n" +
                                 click(secondManager, 12) + c.secondChange + click(zemtest::at("banks.buttons.add"), 10);
        const std::string log = pathIn(folder, "run.log");
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--editor", "--second-editor", "--script",
                                           writeScript(folder, "banks.txt", text), "--log", log});
        holder.join();
        // The failed save is logged: the run ends with a mismatch.
        EXPECT_EQ(run.code, kExitMismatch) << run.out << run.err;
        EXPECT_TRUE(run.logged("Data store entry 'shared-banks' could not be written.")) << run.out;
        EXPECT_EQ(bankNames(zemtest::readRaw(file)), c.stored) << run.out;
    }
}
