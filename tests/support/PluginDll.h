#pragma once
// Where the DLL tests find the DLLs they load: the build puts the plug-in and
// the test DLLs beside the test program.

#include <windows.h>

#include <string>

namespace zemtest {

inline std::wstring dllBesideTest(const wchar_t* file)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + file;
}

inline std::wstring pluginDllPath()
{
    return dllBesideTest(L"Tidewell.dll");
}

}  // namespace zemtest
