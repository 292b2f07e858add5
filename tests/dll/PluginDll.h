#pragma once
// Where the DLL tests find the plug-in: the build puts it beside the test program.

#include <windows.h>

#include <string>

namespace zemtest {

inline std::wstring pluginDllPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"Tidewell.dll";
}

}  // namespace zemtest
