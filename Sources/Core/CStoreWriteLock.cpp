#include "Core/CStoreWriteLock.h"

#include "Core/CLock.h"
#include "Core/WideText.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <new>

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

#if defined(TIDEWELL_LOCK_ORDER)

// Stands for every entry's lock in the order checker, which knows locks by
// their section: never entered, and never destroyed, so that a write late
// in the process's end still finds it.
const CCriticalSection* orderMark()
{
    alignas(CCriticalSection) static unsigned char storage[sizeof(CCriticalSection)];
    static const CCriticalSection* mark =
        new (storage) CCriticalSection(LockRank::StoreEntry, "data store entry write lock");
    return mark;
}

#endif

}  // namespace

#if defined(TIDEWELL_LOCK_ORDER)
CStoreWriteLock::CStoreWriteLock(const CString& path, unsigned long waitMs, const char* file, int line)
#else
CStoreWriteLock::CStoreWriteLock(const CString& path, unsigned long waitMs)
#endif
{
#if defined(TIDEWELL_LOCK_ORDER)
    // Checked before the wait, whether it then gets the lock or not.
    lockOrderBeforeEnter(orderMark(), int(LockRank::StoreEntry), file, line);
#endif
    const CString name = mutexName(path);
    mutex = CreateMutexW(nullptr, FALSE, wideChars(name));
    if (mutex) {
        const DWORD result = WaitForSingleObject(mutex, waitMs);
        held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
#if defined(TIDEWELL_LOCK_ORDER)
    if (!held)
        lockOrderLeft(orderMark(), int(LockRank::StoreEntry));
#endif
}

CStoreWriteLock::~CStoreWriteLock()
{
    if (held) {
        ReleaseMutex(mutex);
#if defined(TIDEWELL_LOCK_ORDER)
        lockOrderLeft(orderMark(), int(LockRank::StoreEntry));
#endif
    }
    if (mutex)
        CloseHandle(mutex);
}

}  // namespace zem
