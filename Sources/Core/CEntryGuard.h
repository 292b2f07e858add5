#pragma once
// Entries that the host or the operating system calls (the DLL entry, window
// and timer procedures, thread procedures, the plug-in's entry points) run
// their body through guardEntry: an exception must never unwind into the
// caller's frames, which know nothing of C++ and would end the host. An
// exception that reaches the guard is logged with the entry's name and the
// entry gives the neutral answer.
//
// Any thread; the guard itself takes no lock and never throws.

#include <exception>
#include <utility>

namespace zem {

// Logs "Exception in <entry>: <what>" (or "Unknown exception in <entry>.").
void logEscapedException(const char* entry, const std::exception* caught) noexcept;

template <typename Result, typename Body>
Result guardEntry(const char* entry, Result neutral, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        logEscapedException(entry, &e);
    } catch (...) {
        logEscapedException(entry, nullptr);
    }
    return neutral;
}

template <typename Body>
void guardEntry(const char* entry, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        logEscapedException(entry, &e);
    } catch (...) {
        logEscapedException(entry, nullptr);
    }
}

}  // namespace zem
