#include "Core/CEntryGuard.h"

#include "Core/Log.h"

#include <cstdio>

namespace zem {

void logEscapedException(const char* entry, const std::exception* caught) noexcept
{
    // Formatted on the stack: the heap may be why we are here.
    char line[512];
    if (caught)
        snprintf(line, sizeof line, "Exception in %s: %s", entry, caught->what());
    else
        snprintf(line, sizeof line, "Unknown exception in %s.", entry);
    try {
        logLineText(line);
    } catch (...) {
        // Nothing more can be said.
    }
}

void runCallOutsAfterException(const char* entry) noexcept
{
    bool crashed;
    guardEntry(entry, false, crashed, [] {
        CCallOut::runWaiting();
        return true;
    });
    if (crashed)
        CCallOut::dropWaiting(entry);
}

}  // namespace zem
