#pragma once
// Where the benchmarks that load the product find it: Tidewell.dll in the
// folder above the benchmark's own.

#include <windows.h>

#include <string>

inline std::string builtPlugin()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/"));
    path.resize(path.find_last_of(L"\\/") + 1);
    std::string out;
    for (wchar_t c : path)
        out += char(c);
    return out + "Tidewell.dll";
}
