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

#include <ostream>
#include <string>
#include <thread>
#include <utility>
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

// A bank of a list store file: presets of these names with no settings.
struct Bank {
    std::string name;
    std::vector<std::string> presets;
    bool operator==(const Bank& other) const { return name == other.name && presets == other.presets; }
};

std::ostream& operator<<(std::ostream& out, const Bank& bank)
{
    out << bank.name << " {";
    for (const std::string& preset : bank.presets)
        out << " " << preset;
    return out << " }";
}

// A list store file of these banks, as the plug-in writes it.
std::string bankListFile(const std::vector<Bank>& banks)
{
    zem::CMemoryWriteBuffer payload;
    EXPECT_EQ(payload.writeInt32(int32_t(banks.size())), nullptr);
    for (const Bank& bank : banks) {
        EXPECT_EQ(payload.writeString(bank.name.c_str()), nullptr);
        EXPECT_EQ(payload.writeInt32(int32_t(bank.presets.size())), nullptr);
        for (const std::string& preset : bank.presets) {
            EXPECT_EQ(payload.writeString(preset.c_str()), nullptr);
            EXPECT_EQ(payload.writeInt32(0), nullptr);
        }
    }
    zem::CByteBuffer bytes;
    payload.moveTo(bytes, true);
    zem::CMemoryWriteBuffer file;
    EXPECT_EQ(file.writeCompressedData(bytes, zem::kChunkIdList), nullptr);
    zem::CByteBuffer chunk;
    file.moveTo(chunk, true);
    return std::string(reinterpret_cast<const char*>(chunk.getData()), size_t(chunk.getSize()));
}

// A list store file of empty banks of these names.
std::string listFile(const std::vector<std::string>& names)
{
    std::vector<Bank> banks;
    for (const std::string& name : names)
        banks.push_back({name, {}});
    return bankListFile(banks);
}

// The banks of a list store file; one "<damaged>" when it does not read.
std::vector<Bank> banksOf(const std::string& file)
{
    zem::CMemoryReader reader(file.data(), int32_t(file.size()));
    zem::CByteBuffer payload;
    if (zem::CErrorList* err = reader.readCompressedData(payload, zem::kChunkIdList)) {
        delete err;
        return {{"<damaged>", {}}};
    }
    zem::CMemoryReader banks(payload.getData(), payload.getSize());
    auto text = [&banks] {
        zem::CString read;
        EXPECT_EQ(banks.readString(read), nullptr);
        return std::string(read.narrowedCopy().text());
    };
    int32_t count = 0;
    std::vector<Bank> out;
    EXPECT_EQ(banks.readInt32(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        Bank bank{text(), {}};
        int32_t presets = -1;
        EXPECT_EQ(banks.readInt32(presets), nullptr);
        for (int32_t p = 0; p < presets; ++p) {
            bank.presets.push_back(text());
            int32_t settings = -1;
            EXPECT_EQ(banks.readInt32(settings), nullptr);
            EXPECT_EQ(settings, 0);
        }
        out.push_back(bank);
    }
    return out;
}

// The bank names of a list store file of empty banks.
std::vector<std::string> bankNames(const std::string& file)
{
    std::vector<std::string> names;
    for (const Bank& bank : banksOf(file)) {
        EXPECT_EQ(bank.presets.size(), 0u);
        names.push_back(bank.name);
    }
    return names;
}

// The shared banks' file and the copy of a damaged one: the copy is gone
// from the start, and both when the test ends.
struct DamagedCopyGone {
    explicit DamagedCopyGone(std::wstring banks) : file(std::move(banks)) { DeleteFileW(copy().c_str()); }
    ~DamagedCopyGone()
    {
        DeleteFileW(file.c_str());
        DeleteFileW(copy().c_str());
    }
    std::wstring copy() const { return file + L".damaged"; }
    std::wstring file;
};

std::string click(const std::string& point, int frames)
{
    return std::string("click ") + point + "\nframes " + std::to_string(frames) + "\n";
}

// Writes a file as the editor's thread is sent its press number `press`
// (from 1), before the press is handled: the file changes between the
// script's steps, at the one that meets it.
class WriteOnPress {
public:
    WriteOnPress(int press, std::wstring file, std::string bytes)
    {
        at = press;
        path = std::move(file);
        content = std::move(bytes);
        presses = 0;
        hook = SetWindowsHookExW(WH_CALLWNDPROC, &WriteOnPress::onHook, nullptr, GetCurrentThreadId());
    }
    ~WriteOnPress() { UnhookWindowsHookEx(hook); }
    bool isWatching() const { return hook != nullptr; }
    static int presses;

private:
    static LRESULT CALLBACK onHook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lParam)->message == WM_LBUTTONDOWN &&
            ++presses == at)
            writeFile(path, content);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static int at;
    static std::wstring path;
    static std::string content;
    HHOOK hook;
};
int WriteOnPress::presses = 0;
int WriteOnPress::at = 0;
std::wstring WriteOnPress::path;
std::string WriteOnPress::content;

}  // namespace

TEST(TidewellSharedBanks, ADamagedFileIsKeptAndItsReadableBanksStay)
{
    const std::wstring file = sharedBanksFile();
    const DamagedCopyGone clean{file};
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

// The manager is open when the shared banks' file is damaged (as the store
// tests damage one: whole, its check broken), and the user adds a bank: the
// Add's save meets the damage, keeps the bank held beside the read's
// version of it ("Drums (recovered)") and tells the user. The message comes
// alone: no name box waits under it, and what is typed meanwhile goes
// nowhere. Its OK opens the name box on the new bank, whose name is then
// the one typed.
TEST(TidewellSharedBanks, AnAddThatMeetsADamagedFileTellsItFirstThenNamesTheNewBank)
{
    const std::wstring file = sharedBanksFile();
    const DamagedCopyGone clean{file};
    writeFile(file, bankListFile({{"Drums", {"p6wd:Kick"}}}));
    // The read's version of Drums lost its preset.
    std::string damaged = bankListFile({{"Drums", {}}});
    damaged.back() ^= 1;
    // The script's second press is the Add's.
    const WriteOnPress damage(2, file, damaged);
    ASSERT_TRUE(damage.isWatching());

    zemtest::FileTestFolder folder;
    auto shot = [&](const char* name) { return SettledShot{pathIn(folder, name)}; };
    // Each click ends with the mouse on the manager's title, which lights
    // nothing.
    auto clickAt = [](const char* point) {
        return "click " + zemtest::at(point) + "\nmove " + zemtest::at("win-preset-manager:title") + "\n";
    };
    // Each step waits for the look it leads to (the shots not checked below
    // are only that).
    const std::string text = shot("editor").script() + clickAt("preset-manager") + shot("opened").script() +
                             clickAt("banks.buttons.add") + shot("told").script() + "type Lost\n" +
                             shot("typed").script() + clickAt("buttons.ok:notice over the manager") +
                             shot("naming").script() + "key ctrl+a\ntype Loops\nkey enter\n" +
                             shot("named").script();
    const HostRunResult run =
        runHost({beside("Tidewell.dll"), "--editor", "--script", writeScript(folder, "banks.txt", text)});
    ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_EQ(WriteOnPress::presses, 3);

    EXPECT_TRUE(zemtest::readRaw(file + L".damaged") == damaged) << "the copy holds the damaged bytes";
    EXPECT_EQ(banksOf(zemtest::readRaw(file)),
              (std::vector<Bank>{{"Drums", {"p6wd:Kick"}}, {"Drums (recovered)", {}}, {"Loops", {}}}));

    // The message over the veiled manager, the new bank selected: no name
    // box, no on-screen keyboard over the message. The keys typed then
    // change nothing.
    zemtest::PngImage told, typed;
    ASSERT_EQ(shot("told").load(told), "");
    ASSERT_EQ(shot("typed").load(typed), "");
    EXPECT_EQ(matchReference(told, beside("shared-banks-damage-on-add.png")), "");
    EXPECT_EQ(difference(typed, told), "");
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
