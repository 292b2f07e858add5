// tidewell-host: a command-line VST 2.4 host (see usageText in CommandLine.cpp
// and the README).

#include "Actions.h"
#include "TextUtil.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

int main()
{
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
    } catch (const std::exception& e) {
        std::cerr << "tidewell-host: " << e.what() << "\n";
    }
    return zem::host::kExitFailure;
}
