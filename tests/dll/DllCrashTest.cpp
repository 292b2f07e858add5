// Faults in the code of a DLL linked as the plug-in is come back to the
// guarded entry they happened in, with the DLL named in the log.

#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace zemtest;

namespace {

constexpr DWORD kProbeCode = 0xE0C0FFEE;

// Lets the probe's raise return.
LONG CALLBACK continueProbe(EXCEPTION_POINTERS* pointers)
{
    return pointers->ExceptionRecord->ExceptionCode == kProbeCode ? EXCEPTION_CONTINUE_EXECUTION
                                                                  : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

TEST(DllCrash, FaultsInsideTheDllReturnToTheirGuard)
{
    HMODULE module = LoadLibraryW(dllBesideTest(L"RuntimeUser.dll").c_str());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    using Crashes = int (*)(char*, int);
    auto crashes = reinterpret_cast<Crashes>(reinterpret_cast<void*>(GetProcAddress(module, "runtimeUserCrashes")));
    ASSERT_NE(crashes, nullptr);
    char line[256] = {};
    EXPECT_EQ(crashes(line, sizeof line), 4);
    const std::string text = line;
    EXPECT_EQ(text.rfind("Crash in the fixture's entry: ", 0), 0u) << text;
    EXPECT_NE(text.find(" at RuntimeUser.dll+0x"), std::string::npos) << text;
    // The process goes on: the DLL still answers and is freed.
    EXPECT_EQ(crashes(line, sizeof line), 4);
    EXPECT_TRUE(FreeLibrary(module));
    // Its handler went with it: an exception raised now passes every
    // handler still registered, which would include one left in freed code.
    void* probe = AddVectoredExceptionHandler(0, continueProbe);
    ASSERT_NE(probe, nullptr);
    RaiseException(kProbeCode, 0, 0, nullptr);
    RemoveVectoredExceptionHandler(probe);
}
