// The threads functions a DLL of the product links in place of the threads
// runtime's own (once and keys), called from a DLL linked as the plug-in is.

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
