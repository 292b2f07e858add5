#pragma once
// Scoped lock over a Windows critical section, and the owned critical section
// every lock of the system is made from (spin count 4000).

#include <windows.h>

namespace zem {

constexpr DWORD kLockSpinCount = 4000;

class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSectionAndSpinCount(&section, kLockSpinCount); }
    ~CCriticalSection() { DeleteCriticalSection(&section); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    CRITICAL_SECTION* get() { return &section; }
    operator CRITICAL_SECTION*() { return &section; }

private:
    CRITICAL_SECTION section;
};

// Enters the section on construction and leaves it on destruction. A null
// section makes a lock that holds nothing: an operation called with its
// object's lock already held passes null instead of its own section.
class CLock {
public:
    explicit CLock(CRITICAL_SECTION* section) : held(section)
    {
        if (held)
            EnterCriticalSection(held);
    }
    ~CLock()
    {
        if (held)
            LeaveCriticalSection(held);
    }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CRITICAL_SECTION* held;
};

}  // namespace zem
