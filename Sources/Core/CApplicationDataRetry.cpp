// The writes a data store left pending because another program held their
// entries: one thread per store writes them as the holders let go, so that
// the thread that asked (as a rule the user-interface thread) never waits
// for a holder longer than a brief moment.

#include "Core/CApplicationData.h"

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CStoreWriteLock.h"
#include "Core/WideText.h"

#include <windows.h>

#include <cstring>

namespace zem {

namespace {

// Between the attempts of one entry; each attempt is one try of the entry's
// lock and file, so the store's lock is never held for long.
constexpr DWORD kRetryPauseMs = 50;

void copyInto(CByteBuffer& to, const CByteBuffer& from)
{
    if (from.getSize() == 0) {
        to.release();
        return;
    }
    to.allocate(from.getSize());
    memcpy(to.getData(), from.getData(), size_t(from.getSize()));
}

}  // namespace

void CApplicationData::leavePending(int32_t id, const CString& name, const CByteBuffer& payload, int32_t chunkId)
{
    CCachedEntry& entry = cache.findOrInsert(id);
    entry.chunkId = chunkId;
    copyInto(entry.bytes, payload);

    const bool isNew = !pending.find(id);
    CPendingWrite& write = pending.findOrInsert(id);
    write.name = name;
    write.chunkId = chunkId;
    copyInto(write.payload, payload);
    if (isNew)
        write.since = GetTickCount64();

    if (retryRunning || retryStopping.load())
        return;
    if (!retryWake)
        retryWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread's own reference keeps the module loaded until it ends.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&CApplicationData::retryMain),
                       &module);
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, retryMain, this, 0, &threadId);
    if (!thread) {
        if (module)
            FreeLibrary(module);
        logError(ZEM_ERROR(nullptr, emptyString,
                           "@zemstr_CApplicationData_write_NoRetry Data store entry '%1' is held by another program and "
                           "cannot be written later (error %2).",
                           name, systemErrorText(GetLastError())));
        return;
    }
    if (retryThread)
        CloseHandle(retryThread);
    retryThread = thread;
    retryThreadId = threadId;
    retryModule = module;
    retryRunning = true;
}

unsigned long __stdcall CApplicationData::retryMain(void* store)
{
    // Returns with the thread marked ended, and from then on nothing of the
    // store is touched: it may be gone.
    HMODULE module = static_cast<HMODULE>(static_cast<CApplicationData*>(store)->retryPending());
    if (module)
        FreeLibraryAndExitThread(module, 0);
    return 0;
}

void* CApplicationData::retryPending()
{
    for (;;) {
        CArray<int32_t, 8> ids;
        {
            // Ends in the same hold that finds nothing left, so a write left
            // pending meanwhile always finds a thread, or starts one.
            CLock held(lock);
            for (auto it = pending.begin(); !it.isEnd(); ++it)
                ids.append(it.key());
            if (ids.getCount() == 0 || retryStopping.load()) {
                void* module = retryModule;
                retryModule = nullptr;
                retryRunning = false;
                return module;
            }
        }
        for (int32_t id : ids)
            if (!retryStopping.load())
                retryOne(id);
        if (!retryWake || WaitForSingleObject(retryWake, kRetryPauseMs) == WAIT_FAILED)
            Sleep(kRetryPauseMs);
    }
}

bool CApplicationData::retryOne(int32_t id)
{
    CString target;
    {
        CLock held(lock);
        auto it = pending.find(id);
        if (!it)
            return true;
        target = userFolder + it.value().name;
    }
    CStoreWriteLock entryLock(target, 0);
    CLock held(lock);
    auto it = pending.find(id);
    if (!it)
        return true;  // a later write landed meanwhile
    if (entryLock.isHeld()) {
        // Copies: a landed write takes the entry out of the map.
        const CString name = it.value().name;
        const int32_t chunkId = it.value().chunkId;
        CByteBuffer payload;
        payload.moveFrom(it.value().payload);
        bool busy = false;
        int32_t stored = 0;
        if (storeEntry(name, payload, chunkId, stored, 0, &busy))
            return true;
        it = pending.find(id);
        if (!busy) {
            pending.erase(it);  // failed for good: logged
            return true;
        }
        it.value().payload.moveFrom(payload);
    }
    if (GetTickCount64() - it.value().since < ULONGLONG(kPendingLimitMs))
        return false;
    logError(ZEM_ERROR(nullptr, emptyString,
                       "@zemstr_CApplicationData_write_Held Data store entry '%1' not saved: another program kept it "
                       "open for %2 s.",
                       it.value().name, CString::fromInt(kPendingLimitMs / 1000)));
    pending.erase(it);
    return true;
}

}  // namespace zem
