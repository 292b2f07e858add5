#include "Core/CStoreWriteLock.h"

#include "Core/WideText.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

namespace zem {

namespace {

// Paths differ in case and separators only as the file system ignores
// them; the name is a hash of the folded path (a mutex name takes no '\'
// and at most MAX_PATH units).
CString mutexName(const CString& path)
{
    const CString wide = systemPath(path);
    const wchar_t* p = wideChars(wide);
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < wide.getLength(); ++i) {
        wchar_t c = p[i];
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
        hash = (hash ^ uint64_t(c)) * 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Quorvane.DataStore.%016llx", static_cast<unsigned long long>(hash));
    return wideString(name, wcslen(name));
}

}  // namespace

CStoreWriteLock::CStoreWriteLock(const CString& path, unsigned long waitMs)
{
    const CString name = mutexName(path);
    mutex = CreateMutexW(nullptr, FALSE, wideChars(name));
    if (!mutex)
        return;
    const DWORD result = WaitForSingleObject(mutex, waitMs);
    held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

CStoreWriteLock::~CStoreWriteLock()
{
    if (held)
        ReleaseMutex(mutex);
    if (mutex)
        CloseHandle(mutex);
}

}  // namespace zem
