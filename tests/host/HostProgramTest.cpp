// The host program itself, started as a child process: its exit codes and
// where its report and its errors go.

#include "HostTestSupport.h"
#include "TextUtil.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace hosttest;

namespace {

struct ChildRun {
    DWORD code = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

std::string drain(HANDLE pipe)
{
    std::string text;
    char block[4096];
    DWORD done = 0;
    while (ReadFile(pipe, block, sizeof block, &done, nullptr) && done > 0)
        text.append(block, done);
    return text;
}

ChildRun runProgram(const std::string& arguments)
{
    ChildRun run;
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

}  // namespace

TEST(HostProgram, ReportsOnStdoutAndFailsWithOneLineAndACode)
{
    const ChildRun info = runProgram("\"" + fixturePath() + "\" --info --click --param \"Latency=100\"");
    EXPECT_EQ(info.code, 0u) << info.err;
    EXPECT_NE(info.out.find("effect name: Host fixture"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("click delay: 100 samples on all 8 outputs"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("they agree"), std::string::npos) << info.out;
    EXPECT_TRUE(info.err.empty()) << info.err;

    const ChildRun usage = runProgram("--block 0 x.dll");
    EXPECT_EQ(usage.code, 2u);
    EXPECT_EQ(usage.err, "tidewell-host: --block needs a whole number from 1 to 1048576, not '0' (see --help)\n");
    EXPECT_TRUE(usage.out.empty()) << usage.out;

    {
        FixtureFault fault("crash");
        const ChildRun crash = runProgram("\"" + fixturePath() + "\" --click");
        EXPECT_EQ(crash.code, 1u);
        EXPECT_EQ(crash.err.rfind("tidewell-host: crashed: exception 0xc0000005 at HostFixture.dll+0x", 0), 0u)
            << crash.err;
        EXPECT_EQ(crash.err.find('\n'), crash.err.size() - 1) << crash.err;
    }

    const ChildRun help = runProgram("--help");
    EXPECT_EQ(help.code, 0u);
    EXPECT_EQ(help.out.rfind("usage: tidewell-host PLUGIN.dll [options]", 0), 0u) << help.out;
}
