/*
 * Loads a plug-in DLL, finds its entry point under either of two export names and unloads the DLL
 * on destruction, after which the entry pointer is dead.
 */
#include "CPluginModule.h"

#include "TextUtil.h"

#include <windows.h>

namespace zem {
namespace host {

CPluginModule::~CPluginModule()
{
    if (library_)
        FreeLibrary(static_cast<HMODULE>(library_));
}

bool CPluginModule::load(const std::string& path, std::string& error)
{
    // No error box for a DLL that cannot be loaded: the reason goes to the caller.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryW(widen(path).c_str());
    // Read before the error mode is restored, since another system call may overwrite it.
    const DWORD code = GetLastError();
    SetErrorMode(oldMode);
    if (!library) {
        error = "cannot load the plug-in '" + path + "' (Windows error " + std::to_string(code) + ")";
        return false;
    }
    const char* name = "VSTPluginMain";
    FARPROC proc = GetProcAddress(library, name);
    if (!proc) {
        name = "main";
        proc = GetProcAddress(library, name);
    }
    if (!proc) {
        FreeLibrary(library);
        error = "'" + path + "' exports neither VSTPluginMain nor main: not a VST 2.4 plug-in";
        return false;
    }
    // The members are set only once both library and entry are found, so a failed load leaves them
    // as they were.
    library_ = library;
    entry_ = reinterpret_cast<vst::PluginEntry>(reinterpret_cast<void*>(proc));
    entryName_ = name;
    path_ = path;
    return true;
}

}  // namespace host
}  // namespace zem
