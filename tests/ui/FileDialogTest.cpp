// The file dialog service: requests queued and run from the message loop,
// the records handed to the system's dialogs (through a stand-in), the
// result events, and requests that can never run. One test opens a real
// save dialog and closes it from another thread.

#include "ChainText.h"
#include "EventBridgeTestSupport.h"
#include "FileTestFolder.h"
#include "ObjectTestSupport.h"

#include "Core/CCallOut.h"
#include "Core/CClassInfo.h"
#include "Core/CEntryGuard.h"
#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/ProductIdentity.h"
#include "Core/WideText.h"
#include "UI/CFileDialog.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

using namespace zem;
using namespace zemtest;

namespace {

void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

std::string narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s += c == 0 ? '|' : char(c);
    return s;
}

// What the stand-in dialogs were handed, and what they answer.
struct Seen {
    int calls = 0;
    std::string which;
    DWORD structSize = 0;
    DWORD flags = 0;
    UINT folderFlags = 0;
    std::string filter;  // NULs shown as '|'
    DWORD filterIndex = 0;
    std::string name;
    DWORD maxFile = 0;
    std::string initialDir = "<none>";
    HWND owner = nullptr;
    std::vector<std::string> told;  // warnings for the user
};
Seen seen;
std::wstring answer;  // the buffer's content; NULs inside separate names
bool answerOk = true;
std::function<void()> whileOpen;  // runs while the stand-in dialog is open

BOOL fileDialog(OPENFILENAMEW* record, const char* which)
{
    ++seen.calls;
    seen.which = which;
    seen.structSize = record->lStructSize;
    seen.flags = record->Flags;
    seen.filterIndex = record->nFilterIndex;
    seen.maxFile = record->nMaxFile;
    seen.owner = record->hwndOwner;
    const wchar_t* f = record->lpstrFilter;
    std::wstring filter;
    while (f && !(f[0] == 0 && f[1] == 0))
        filter += *f++;
    seen.filter = narrow(filter + std::wstring(2, L'\0'));
    seen.name = narrow(record->lpstrFile);
    seen.initialDir = record->lpstrInitialDir ? narrow(record->lpstrInitialDir) : "<none>";
    if (whileOpen)
        whileOpen();
    if (!answerOk)
        return FALSE;
    std::wstring full = answer + std::wstring(2, L'\0');
    memcpy(record->lpstrFile, full.data(), full.size() * sizeof(wchar_t));
    return TRUE;
}

BOOL WINAPI fakeOpen(OPENFILENAMEW* record)
{
    return fileDialog(record, "open");
}

BOOL WINAPI fakeSave(OPENFILENAMEW* record)
{
    return fileDialog(record, "save");
}

PIDLIST_ABSOLUTE WINAPI fakeBrowse(BROWSEINFOW* record)
{
    ++seen.calls;
    seen.which = "folder";
    seen.folderFlags = record->ulFlags;
    seen.owner = record->hwndOwner;
    if (whileOpen)
        whileOpen();
    if (!answerOk)
        return nullptr;
    // The service frees the list with the shell's allocator.
    void* list = CoTaskMemAlloc(2);
    memset(list, 0, 2);
    return static_cast<PIDLIST_ABSOLUTE>(list);
}

BOOL WINAPI fakePath(PCIDLIST_ABSOLUTE, LPWSTR path)
{
    wcscpy(path, answer.c_str());
    return TRUE;
}

void fakeTellUser(HWND, const CString& text)
{
    seen.told.push_back(str(text));
}

const CFileDialogSystem fakeSystem = {fakeOpen, fakeSave, fakeBrowse, fakePath, fakeTellUser};

class Receiver : public CObject {
public:
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addMethodHandler("got", methodHandler<Receiver, &Receiver::onGot>);
    }
    CErrorList* onGot(CEventParams*) { return nullptr; }
};

class FileDialogService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CFileDialog::get().isRegistered()) {
            ASSERT_EQ(takeChain(CFileDialog::get().init("TidewellTestRun")), "");
        }
        CFileDialog::setSystem(&fakeSystem);
        registerTestClass("test:bridge-object", objectFactory<BridgeObject>, CObject::initClassInfo);
        registerTestClass("test:receiver", objectFactory<Receiver>, Receiver::initClassInfo);
        seen = Seen();
        answer.clear();
        answerOk = true;
        whileOpen = nullptr;
        root = newRoot();
        root->setNotifyServer(new CNotifyServer());
        ui = static_cast<BridgeObject*>(addInitialised(root, "test:bridge-object", "ui"));
        ui->setBridge(&bridge);
        target = addInitialised(ui, "test:receiver", "manager");
        ASSERT_NE(target, nullptr);
        target->listenObject("ui.manager", "on-file", "got");
        owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 40, 50, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        whileOpen = nullptr;
        CFileDialog::setSystem(nullptr);
        if (root)
            root->release();
        DestroyWindow(owner);
        pump();
    }

    // Queues a request and answers whether it was taken.
    std::string request(int32_t mode, const char* start = ".", const char* name = "", bool multi = false,
                        const char* extension = "cpf")
    {
        return takeChain(CFileDialog::get().createDialog(owner, target, "on-file", mode, start, name, extension,
                                                         "Compressed preset files", multi));
    }

    // The parameters of the one event posted, as name=value lines.
    std::map<std::string, std::string> result()
    {
        std::map<std::string, std::string> params;
        EXPECT_EQ(bridge.posted.size(), 1u);
        if (bridge.posted.empty())
            return params;
        for (const auto& p : *bridge.posted.back()) {
            const std::string name = str(p.key());
            if (name == "filecount" || name.rfind("filename", 0) == 0 || name.rfind("extension", 0) == 0 ||
                name == "path") {
                CString text;
                p.value().getString(text, CString());
                params[name] = str(text);
            }
        }
        return params;
    }

    SharedRootScope shared;
    RecordingBridge bridge;
    CObject* root = nullptr;
    BridgeObject* ui = nullptr;
    CObject* target = nullptr;
    HWND owner = nullptr;
};

}  // namespace

TEST_F(FileDialogService, TheRequestWaitsForTheMessageLoop)
{
    ASSERT_EQ(request(kFileDialogSave), "");
    ASSERT_EQ(CFileDialog::get().getRequestCount(), 1);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, kFileDialogMessage, kFileDialogMessage, PM_NOREMOVE));
    EXPECT_EQ(msg.message, 0x1403u);
    EXPECT_EQ(msg.wParam, 0u);
    const int32_t firstId = int32_t(msg.lParam);
    EXPECT_GE(firstId, 1);
    EXPECT_EQ(seen.calls, 0) << "nothing runs inside the request";

    // The hidden window: a topmost pop-up of the service's class at the
    // owner's corner, never shown; the dialog's owner.
    const CFileDialogRequest queued = CFileDialog::get().getRequest(firstId);
    ASSERT_NE(queued.window, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(queued.window, className, 64);
    EXPECT_EQ(std::wstring(className), L"TidewellTestRunFileDialog");
    EXPECT_TRUE(GetWindowLongPtrW(queued.window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(IsWindowVisible(queued.window));
    RECT rect{};
    GetWindowRect(queued.window, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(str(queued.targetName), "ui.manager");

    ASSERT_EQ(request(kFileDialogOpen), "");
    answerOk = false;
    pump();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    EXPECT_FALSE(IsWindow(queued.window));
    EXPECT_TRUE(bridge.posted.empty()) << "a cancel sends nothing";

    ASSERT_EQ(request(kFileDialogOpen), "");
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, kFileDialogMessage, kFileDialogMessage, PM_NOREMOVE));
    EXPECT_EQ(int32_t(msg.lParam), firstId + 2) << "ids are never reused";
    pump();
}

namespace {

// The host as the call-outs reach it: each call as "opcode:index".
class HostCalls : public CCallOutTarget {
public:
    std::vector<std::string> calls;
    intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t, float) override
    {
        calls.push_back(std::to_string(opcode) + ":" + std::to_string(index));
        return 1;
    }
    ~HostCalls() { CCallOut::forget(this); }
};

}  // namespace

// While a dialog is open, another editor's gesture (a window message of its
// own, nested in the dialog's loop) reaches the host whole when its message
// ends, not when the dialog closes.
TEST_F(FileDialogService, AnotherEditorsGestureReachesTheHostWhileTheDialogIsOpen)
{
    for (int32_t mode : {kFileDialogOpen, kFileDialogSave, kFileDialogFolder}) {
        SCOPED_TRACE(mode);
        HostCalls host;
        std::vector<std::string> seenWhileOpen;
        whileOpen = [&] {
            guardEntry("another editor's message", [&] {
                CCallOut::post(&host, 1, 4, 0, 0.0f, CCallOut::Kind::BeginEdit);
                CCallOut::post(&host, 3, 4, 0, 0.5f, CCallOut::Kind::Automation);
                CCallOut::post(&host, 2, 4, 0, 0.0f, CCallOut::Kind::EndEdit);
            });
            seenWhileOpen = host.calls;
        };
        answerOk = false;
        ASSERT_EQ(request(mode), "");
        pump();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seenWhileOpen, (std::vector<std::string>{"1:4", "3:4", "2:4"}));
        seen = Seen();
    }
}

// What each mode hands the system's dialog.
TEST_F(FileDialogService, TheDialogRecords)
{
    struct Case {
        const char* name;
        int32_t mode;
        bool multi;
        const char* start;
        const char* which;
        DWORD flags;
        std::string initialDir;
    };
    const Case cases[] = {
        {"open", kFileDialogOpen, false, ".", "open", 0x1804, "<none>"},
        {"open several", kFileDialogOpen, true, "", "open", 0x81A04, "<none>"},
        {"save", kFileDialogSave, false, "C:/Presets", "save", 0x802, "C:/Presets"},
        {"a one-character folder", kFileDialogSave, false, "x", "save", 0x802, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen();
        answerOk = false;
        ASSERT_EQ(request(c.mode, c.start, "Tidewell_Default", c.multi), "");
        pump();
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.which, c.which);
        EXPECT_EQ(seen.structSize, sizeof(OPENFILENAMEW));
        EXPECT_EQ(seen.flags, c.flags);
        EXPECT_EQ(seen.filter, "Compressed preset files (*.cpf)|*.cpf||") << "NULs shown as '|'";
        EXPECT_EQ(seen.filterIndex, 1u);
        EXPECT_EQ(seen.name, "Tidewell_Default");
        EXPECT_EQ(seen.maxFile, 519u);
        EXPECT_EQ(seen.initialDir, c.initialDir);
        EXPECT_NE(seen.owner, nullptr);
    }
    seen = Seen();
    answerOk = false;
    ASSERT_EQ(request(kFileDialogFolder), "");
    pump();
    EXPECT_EQ(seen.which, "folder");
    EXPECT_EQ(seen.folderFlags, 0x50u);
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
}

// The names chosen, as the result event reports them.
TEST_F(FileDialogService, TheResultEvent)
{
    using Params = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        int32_t mode;
        bool multi;
        std::wstring answer;
        Params expected;
    };
    const Case cases[] = {
        {"a name without extension", kFileDialogSave, false, L"C:\\Presets\\preset1",
         {{"path", "C:/Presets/"}, {"filename", "preset1.cpf"}, {"extension", "cpf"}}},
        {"another extension stays", kFileDialogSave, false, L"C:\\Presets\\preset1.txt",
         {{"path", "C:/Presets/"}, {"filename", "preset1.txt"}, {"extension", "txt"}}},
        {"a trailing dot is no extension", kFileDialogSave, false, L"C:\\Presets\\preset1.",
         {{"path", "C:/Presets/"}, {"filename", "preset1..cpf"}, {"extension", "cpf"}}},
        {"a bare name", kFileDialogOpen, false, L"bare.cpf",
         {{"path", ""}, {"filename", "bare.cpf"}, {"extension", "cpf"}}},
        {"one of several", kFileDialogOpen, true, L"C:\\Presets\\a.cpf",
         {{"path", "C:/Presets/"}, {"filecount", "1"}, {"filename1", "a.cpf"}, {"extension1", "cpf"}}},
        {"several", kFileDialogOpen, true, std::wstring(L"C:\\Presets\0a.cpf\0b\0c.txt", 25),
         {{"path", "C:/Presets/"},
          {"filecount", "3"},
          {"filename1", "a.cpf"},
          {"extension1", "cpf"},
          {"filename2", "b.cpf"},
          {"extension2", "cpf"},
          {"filename3", "c.txt"},
          {"extension3", "txt"}}},
        {"a folder", kFileDialogFolder, false, L"C:\\Presets\\Mine",
         {{"path", "C:/Presets/Mine"}, {"filename", ""}, {"extension", ""}}},
        {"a folder, several allowed", kFileDialogFolder, true, L"C:\\Presets",
         {{"path", "C:/Presets"}, {"filecount", "1"}, {"filename1", ""}, {"extension1", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.posted.clear();
        answer = c.answer;
        ASSERT_EQ(request(c.mode, ".", "", c.multi), "");
        pump();
        EXPECT_EQ(result(), c.expected);
        EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    }
}

// A proposed name or folder longer than the dialog's buffers is cut to fit,
// and characters no file name may hold are left out of the proposal.
TEST_F(FileDialogService, LongOrForeignTextNeverOverrunsTheBuffers)
{
    std::string longName;
    for (int i = 0; i < 2000; ++i)
        longName += char('a' + i % 26);
    const std::string longFolder = "C:/" + std::string(1000, 'f');
    answerOk = false;
    ASSERT_EQ(request(kFileDialogSave, longFolder.c_str(), longName.c_str()), "");
    pump();
    EXPECT_EQ(seen.name, longName.substr(0, 519));
    EXPECT_EQ(seen.initialDir, longFolder.substr(0, 259));

    ASSERT_EQ(request(kFileDialogSave, ".", "Tidewell_a/b\\c:d*e?f\"g<h>i|j"), "");
    pump();
    EXPECT_EQ(seen.name, "Tidewell_abcdefghij");

    EXPECT_EQ(str(CFileDialog::cleanFileName("Tidewell_Default")), "Tidewell_Default");
    EXPECT_EQ(str(CFileDialog::cleanFileName("a\tb")), "ab");
}

TEST_F(FileDialogService, TheFilterTextIsBounded)
{
    CMap<CString, CString> filters;
    filters.findOrInsert("cbf") = "Compressed bank files";
    filters.findOrInsert("") = "All";
    const CString text = CFileDialog::buildFilterText(filters);
    const std::wstring units(wideChars(text), size_t(text.getLength()));
    EXPECT_EQ(narrow(units), "All (*.)||Compressed bank files (*.cbf)|*.cbf||");

    CMap<CString, CString> many;
    for (int i = 0; i < 100; ++i)
        many.findOrInsert(CString::fromInt(1000 + i)) = CString(std::string(60, 'd').c_str());
    const CString bounded = CFileDialog::buildFilterText(many);
    EXPECT_LE(bounded.getLength(), CFileDialog::kFilterChars);
    EXPECT_EQ(bounded.charAt(bounded.getLength() - 1), 0u);
    EXPECT_EQ(bounded.charAt(bounded.getLength() - 2), 0u);
}

// A request that can never run is taken down at once with its window; a
// requester closed while its dialog was open receives nothing, and the user
// is told that the name chosen was not used.
TEST_F(FileDialogService, RequestsThatCannotRunLeaveNothingBehind)
{
    ASSERT_EQ(request(3), "");
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, kFileDialogMessage, kFileDialogMessage, PM_REMOVE));
    const int32_t id = int32_t(msg.lParam);
    const HWND window = CFileDialog::get().getRequest(id).window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(takeMessage(CFileDialog::get().handleEvent(id)), "Invalid file dialog mode.");
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(bridge.posted.empty());

    EXPECT_TRUE(seen.told.empty());

    // The requester, then its whole tree, goes away before the dialog
    // answers: the user is told that the chosen name was not used.
    answer = L"C:\\Presets\\late.cpf";
    ASSERT_EQ(request(kFileDialogSave), "");
    target->unlistenObject("ui.manager", "on-file");
    pump();
    ASSERT_EQ(request(kFileDialogOpen), "");
    root->release();
    root = nullptr;
    pump();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_TRUE(bridge.posted.empty());
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    const std::string told = "Nothing was done with \"C:\\Presets\\late.cpf\": the window that asked for it has closed.";
    EXPECT_EQ(seen.told, (std::vector<std::string>{told, told}));
}

namespace {

// A visible dialog window ("#32770") of this process: a file dialog (with
// its name field) or a message box (with its text, and no name field).
HWND findOwnDialog(bool fileDialog)
{
    struct Search {
        bool fileDialog;
        HWND found = nullptr;
    } search{fileDialog};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t name[16] = {};
            GetClassNameW(w, name, 16);
            if (pid != GetCurrentProcessId() || std::wstring(name) != L"#32770" ||
                !IsWindowVisible(w))
                return TRUE;
            const bool hasName = GetDlgItem(w, 0x480) || GetDlgItem(w, 0x47c);
            if (s.fileDialog ? !hasName : hasName || !GetDlgItem(w, 0xFFFF))
                return TRUE;
            s.found = w;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

}  // namespace

// A name chosen for a requester that closed while its dialog was open is
// reported in the system's message box, titled with the product's name (the
// box stands alone on the screen). The system's own save dialog takes the
// name it proposes; another thread presses OK there, then reads the box and
// presses its OK, as a user would.
TEST_F(FileDialogService, TheUserIsToldInABoxTitledWithTheProductsName)
{
    CFileDialog::setSystem(nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    makeProfileFolders();
    zemtest::FileTestFolder folder;
    std::string start = str(folder.path(""));
    for (char& c : start)
        if (c == '/')
            c = '\\';
    std::wstring title = L"<no box>", text;
    std::atomic<bool> going{true};
    // OK pressed in a dialog still filling in its fields may be lost: it is
    // pressed again until the box shows (at most half a minute).
    std::thread user([&] {
        HWND box = nullptr;
        for (int i = 0; i < 600 && going && !box; ++i) {
            Sleep(50);
            box = findOwnDialog(false);
            if (const HWND dialog = box ? nullptr : findOwnDialog(true))
                if (i % 4 == 3)
                    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        if (!box)
            return;
        wchar_t buffer[512] = {};
        GetWindowTextW(box, buffer, 512);
        title = buffer;
        buffer[0] = 0;
        GetDlgItemTextW(box, 0xFFFF, buffer, 512);
        text = buffer;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const std::string queued = request(kFileDialogSave, start.c_str(), "late");
    if (queued.empty()) {
        target->unlistenObject("ui.manager", "on-file");
        pump();  // runs the dialog, then the box, until the other thread closes them
    }
    going = false;
    user.join();
    CoUninitialize();
    ASSERT_EQ(queued, "");
    EXPECT_TRUE(bridge.posted.empty());
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    EXPECT_EQ(title, std::wstring(kProductName, kProductName + sizeof kProductName - 1));
    const std::wstring told = L"Nothing was done with \"";
    EXPECT_EQ(text.substr(0, told.size()), told) << narrow(text);
    EXPECT_NE(text.find(L"late\": the window that asked for it has closed."), std::wstring::npos) << narrow(text);
}

// At unload, requests still queued take their windows with them before the
// class goes.
TEST_F(FileDialogService, TeardownDestroysTheWindowsOfQueuedRequests)
{
    ASSERT_EQ(request(kFileDialogOpen), "");
    ASSERT_EQ(request(kFileDialogSave), "");
    MSG msg;
    std::vector<HWND> windows;
    while (PeekMessageW(&msg, nullptr, kFileDialogMessage, kFileDialogMessage, PM_REMOVE))
        windows.push_back(msg.hwnd);
    ASSERT_EQ(windows.size(), 2u);
    CFileDialog::get().deinit();
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    for (HWND w : windows)
        EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(CFileDialog::get().isRegistered());
    ASSERT_EQ(takeChain(CFileDialog::get().init("TidewellTestRun")), "");
    pump();
    EXPECT_EQ(seen.calls, 0);
}

// The system's own save dialog, opened from the message loop and closed by
// another thread as a user would: no event, no request left.
TEST_F(FileDialogService, ARealDialogOpensAndCloses)
{
    CFileDialog::setSystem(nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::atomic<bool> closed{false};
    std::thread closer([&closed] {
        for (int i = 0; i < 600 && !closed; ++i) {
            Sleep(100);
            struct Search {
                HWND found = nullptr;
            } search;
            EnumWindows(
                [](HWND w, LPARAM p) -> BOOL {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    wchar_t name[16] = {};
                    GetClassNameW(w, name, 16);
                    if (pid == GetCurrentProcessId() && std::wstring(name) == L"#32770" && IsWindowVisible(w)) {
                        reinterpret_cast<Search*>(p)->found = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                LPARAM(&search));
            if (search.found) {
                PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
                closed = true;
            }
        }
    });
    ASSERT_EQ(request(kFileDialogSave, ".", "Tidewell_Default"), "");
    pump();  // runs the dialog until the other thread closes it
    closed = true;
    closer.join();
    EXPECT_TRUE(bridge.posted.empty());
    EXPECT_EQ(CFileDialog::get().getRequestCount(), 0);
    CoUninitialize();
}
