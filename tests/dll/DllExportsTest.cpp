// What the plug-in DLL exports: exactly the names its module definition
// lists, nothing of the code inside it.

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

namespace {

std::wstring besideThisProgram(const wchar_t* name)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + name;
}

// The names in a mapped module's export directory.
std::set<std::string> exportedNames(HMODULE module)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (entry.VirtualAddress == 0 || entry.Size == 0)
        return names;
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
    for (DWORD i = 0; i < dir->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

TEST(DllExports, OnlyTheNamesOfTheModuleDefinition)
{
    // Mapped without running its entry.
    HMODULE module = LoadLibraryExW(besideThisProgram(L"Tidewell.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    const std::set<std::string> names = exportedNames(module);
    FreeLibrary(module);
    EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"})) << names.size() << " names exported";
}

}  // namespace
