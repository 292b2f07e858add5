// tidewell-host: a command-line VST 2.4 host (see usageText in CommandLine.cpp
// and the README).

#include "Actions.h"
#include "TextUtil.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <new>

namespace {

// A plug-in that crashes ends the run with one line naming where, in the
// module's own addresses, instead of a debugger or a dialog.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const void* address = record->ExceptionAddress;
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = L"an unknown module";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module)) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(module, path, MAX_PATH);
        const wchar_t* leaf = wcsrchr(path, L'\\');
        wcsncpy(name, leaf ? leaf + 1 : path, MAX_PATH - 1);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "tidewell-host: crashed: exception 0x%08lx at %ls+0x%llx\n",
                 static_cast<unsigned long>(record->ExceptionCode), name,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                 reinterpret_cast<uintptr_t>(module)));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), zem::host::kExitFailure);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main()
{
    SetUnhandledExceptionFilter(&reportCrash);
    // Lines end in "\n" alone, in a console and in a pipe alike.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Arguments as UTF-16 from Windows, carried as UTF-8 from here on.
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; argv && i < count; ++i)
        args.push_back(zem::host::narrow(argv[i]));
    LocalFree(argv);
    try {
        return zem::host::runHost(args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "tidewell-host: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "tidewell-host: " << e.what() << "\n";
    }
    return zem::host::kExitFailure;
}
