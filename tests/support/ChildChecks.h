#pragma once
// Checks made inside a death-test child: a start or a load that changes
// process-wide state (class table, window classes) runs in a process of its
// own. Failures are printed; the exit code tells the parent.

#include "Core/CSystem.h"

#include <windows.h>

#include <cstdio>

namespace zemtest {

inline int childFailures = 0;

inline void childCheck(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "[failed: %s]\n", what);
        ++childFailures;
    }
}

// A window class of this module.
inline bool isClassRegistered(const wchar_t* name)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(zem::CSystem::getOwnModule(), name, &info) != 0;
}

}  // namespace zemtest
