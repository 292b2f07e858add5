#pragma once
// Helpers of the host tests: the files built beside the test program, whole
// runs of the host with captured output (in this process or as a child
// process), and the fixture's fault switch.

#include "Actions.h"
#include "FileTestFolder.h"
#include "TextUtil.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

// A file beside this program, as a UTF-8 path.
inline std::string beside(const char* name)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    std::string out;
    for (wchar_t c : path)
        out += char(c);
    return out + name;
}

inline std::string fixturePath()
{
    return beside("HostFixture.dll");
}

inline std::string pathIn(const zemtest::FileTestFolder& folder, const char* name)
{
    const zem::CString path = folder.path(name);
    std::string out;
    for (int i = 0; i < path.getLength(); ++i)
        out += char(path.charAt(i));
    return out;
}

struct HostRunResult {
    int code = -1;
    std::string out;
    std::string err;

    bool says(const std::string& text) const { return out.find(text) != std::string::npos; }
    // Whether the log summary has the error line `line`: once ("log error:
    // LINE") or more ("log error: LINE (xN)"). A failure a test causes may be
    // logged again by each retry a slow machine makes, so only its presence
    // is the test's to check.
    bool logged(const std::string& line) const
    {
        const std::string text = "log error: " + line;
        return says(text + "\n") || says(text + " (x");
    }
};

// The host's main path, in this process.
inline HostRunResult runHost(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    HostRunResult run;
    run.code = zem::host::runHost(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The host program run as a child process: its exit code and output.
struct ChildRun {
    DWORD code = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

inline std::string drain(HANDLE pipe)
{
    std::string text;
    char block[4096];
    DWORD done = 0;
    while (ReadFile(pipe, block, sizeof block, &done, nullptr) && done > 0)
        text.append(block, done);
    return text;
}

// Starts tidewell-host.exe from beside this program with the given command
// line and waits for it to end.
inline ChildRun runProgram(const std::string& arguments)
{
    ChildRun run;
    // The desktop exists before the child starts: the desktop process Wine
    // would start for the child inherits its error pipe and outlives it,
    // and the drain below would wait for that process's end.
    GetDesktopWindow();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 0));
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::wstring command = L"\"" + zem::host::widen(beside("tidewell-host.exe")) + L"\" " + zem::host::widen(arguments);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    EXPECT_TRUE(started) << GetLastError();
    if (started) {
        // The reports are short: the error pipe never fills while stdout drains.
        run.out = drain(outRead);
        run.err = drain(errRead);
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &run.code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

// Sets the fixture's fault for the instances started in its lifetime.
class FixtureFault {
public:
    explicit FixtureFault(const char* fault) { SetEnvironmentVariableA("TIDEWELL_FIXTURE_FAULT", fault); }
    ~FixtureFault() { SetEnvironmentVariableA("TIDEWELL_FIXTURE_FAULT", nullptr); }
};

// Writes an editor script into the folder; its path.
inline std::string writeScript(const zemtest::FileTestFolder& folder, const char* name, const std::string& text)
{
    const std::string path = pathIn(folder, name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The texts every "params" of a script printed for one parameter, in order.
inline std::vector<std::string> paramTexts(const std::string& out, const std::string& name)
{
    std::vector<std::string> texts;
    const std::string key = " " + name + " = ";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        const size_t start = at + key.size();
        texts.push_back(out.substr(start, out.find(" (", start) - start));
    }
    return texts;
}

// The user's desktop for the file dialogs (the support's FileTestFolder.h).
using zemtest::makeProfileFolders;

// The text the last "params" printed for a parameter ("" when missing).
inline std::string lastParamText(const std::string& out, const std::string& name)
{
    const std::vector<std::string> texts = paramTexts(out, name);
    return texts.empty() ? std::string() : texts.back();
}

// The click delay a "--click" run printed, in samples ("" when missing).
inline std::string clickDelay(const std::string& out)
{
    const std::string key = "click delay: ";
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size();
    return out.substr(start, out.find(' ', start) - start);
}

// The per-user store's entries these tests write, removed when a test ends
// so that no later test starts in its settings.
class StoreEntries {
public:
    StoreEntries(std::initializer_list<const wchar_t*> local, std::initializer_list<const wchar_t*> global)
    {
        wchar_t folder[MAX_PATH] = {};
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder), S_OK);
        const std::wstring maker = std::wstring(folder) + L"\\Quorvane\\Audio Plug-Ins\\";
        for (const wchar_t* name : local)
            files.push_back(maker + L"Tidewell\\" + name);
        for (const wchar_t* name : global)
            files.push_back(maker + name);
        removeAll();
    }
    ~StoreEntries() { removeAll(); }

private:
    void removeAll()
    {
        for (const std::wstring& file : files)
            DeleteFileW(file.c_str());
    }
    std::vector<std::wstring> files;
};

}  // namespace hosttest
