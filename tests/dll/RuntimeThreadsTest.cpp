// The threads functions a DLL of the product links in place of the threads
// runtime's own (once and keys), called from a DLL linked as the plug-in is,
// and its small-object pool after the pool's static is gone.

#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace zemtest;

TEST(RuntimeThreads, OnceAndKeysBehaveAsTheThreadsRuntimeDoes)
{
    HMODULE module = LoadLibraryW(dllBesideTest(L"RuntimeUser.dll").c_str());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    auto check = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "runtimeUserThreadsCheck")));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check(), 0) << "the number is the first check that failed";
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(RuntimeThreads, StaticsDestroyedAfterThePoolAllocateFromTheHeap)
{
    SetEnvironmentVariableW(L"RUNTIME_USER_LATE_BLOCK", nullptr);
    HMODULE module = LoadLibraryW(dllBesideTest(L"RuntimeUser.dll").c_str());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    ASSERT_TRUE(FreeLibrary(module));
    wchar_t where[16] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"RUNTIME_USER_LATE_BLOCK", where, 16), 0u) << "the late static did not run";
    EXPECT_STREQ(where, L"heap");
    SetEnvironmentVariableW(L"RUNTIME_USER_LATE_BLOCK", nullptr);
}
