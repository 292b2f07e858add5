// Loads the plug-in DLL itself, as a host does, and checks what its start and
// finish leave behind in the process: the window classes, the floating-point
// control word, and that it loads again after it was freed.

#include "PluginDll.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <float.h>
#include <windows.h>

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

const wchar_t* const kClassNames[] = {
    L"QuorvaneTidewellTimer",
    L"QuorvaneTidewellUIWindow",
    L"QuorvaneTidewellBridge",
    L"QuorvaneTidewellFileDialog",
};

bool isRegistered(HMODULE module, const wchar_t* name)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(module, name, &info) != 0;
}

unsigned controlWord()
{
    return _controlfp(0, 0);
}

class DllLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed start must be reported without a window that waits for a user.
        SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
        savedWord = controlWord();
    }
    void TearDown() override
    {
        _controlfp(savedWord, _MCW_RC | _MCW_EM);
        DeleteFileW(uiScaleFile().c_str());
    }

    // Loads and frees the DLL, checking the window classes and the control
    // word on both sides.
    void loadAndFree()
    {
        ASSERT_EQ(GetModuleHandleW(L"Tidewell.dll"), nullptr) << "loaded already";
        // A host that rounds toward zero with every exception masked.
        _controlfp(_RC_CHOP, _MCW_RC);
        const unsigned hostWord = controlWord();

        HMODULE module = LoadLibraryW(pluginDllPath().c_str());
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        EXPECT_EQ(controlWord(), hostWord) << "attach changed the host's control word";
        for (const wchar_t* name : kClassNames) {
            SCOPED_TRACE(std::string(name, name + wcslen(name)));
            WNDCLASSEXW info{};
            info.cbSize = sizeof info;
            ASSERT_TRUE(GetClassInfoExW(module, name, &info));
            EXPECT_EQ(info.hInstance, module);
        }

        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_EQ(controlWord(), hostWord) << "detach changed the host's control word";
        EXPECT_EQ(GetModuleHandleW(L"Tidewell.dll"), nullptr) << "the DLL is still loaded";
        for (const wchar_t* name : kClassNames) {
            SCOPED_TRACE(std::string(name, name + wcslen(name)));
            EXPECT_FALSE(isRegistered(module, name)) << "left registered after unload";
        }
    }

    unsigned savedWord = 0;
};

}  // namespace

TEST_F(DllLoad, LoadsRegistersAndUnloadsCleanly)
{
    loadAndFree();
}

TEST_F(DllLoad, LoadsAgainAfterItWasFreed)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        loadAndFree();
    }
}

TEST_F(DllLoad, StoredInterfaceScalesDoNotStopTheStart)
{
    // Written through the store, as the plug-in's own settings are; each
    // one, sane or not, is read at attach.
    for (const char* text : {"1,5", "0", "-2", "", "nan", "1e308", "2"}) {
        SCOPED_TRACE(text);
        storeUIScale(text);
        loadAndFree();
    }
    // An entry that is no chunk at all.
    HANDLE file = CreateFileW(uiScaleFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "garbage", 7, &written, nullptr);
    CloseHandle(file);
    loadAndFree();
}

TEST_F(DllLoad, AFailedStartKeepsTheDllLoaded)
{
    // Learn where the DLL will live without running its entry, and take the
    // file dialog's class name for that module before it starts.
    HMODULE mapped = LoadLibraryExW(pluginDllPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(mapped, nullptr);
    FreeLibrary(mapped);
    WNDCLASSW taken{};
    taken.lpfnWndProc = DefWindowProcW;
    taken.hInstance = mapped;
    taken.lpszClassName = L"QuorvaneTidewellFileDialog";
    ASSERT_NE(RegisterClassW(&taken), 0);

    HMODULE module = LoadLibraryW(pluginDllPath().c_str());
    if (module != mapped) {
        UnregisterClassW(taken.lpszClassName, mapped);
        if (module)
            FreeLibrary(module);
        GTEST_SKIP() << "the DLL was loaded at another address";
    }
    ASSERT_NE(module, nullptr);
    // The failed start gave back the classes it had registered.
    EXPECT_FALSE(isRegistered(module, L"QuorvaneTidewellTimer"));
    EXPECT_FALSE(isRegistered(module, L"QuorvaneTidewellUIWindow"));
    EXPECT_FALSE(isRegistered(module, L"QuorvaneTidewellBridge"));

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(isRegistered(module, L"QuorvaneTidewellTimer"));
    EXPECT_FALSE(isRegistered(module, L"QuorvaneTidewellUIWindow"));
    EXPECT_FALSE(isRegistered(module, L"QuorvaneTidewellBridge"));
    // Only the class the DLL did not register is left.
    EXPECT_TRUE(isRegistered(mapped, L"QuorvaneTidewellFileDialog"));
    EXPECT_TRUE(UnregisterClassW(taken.lpszClassName, mapped));

    // And a later load starts normally.
    loadAndFree();
}
