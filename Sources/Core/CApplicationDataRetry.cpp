// The writes a data store left pending because another program held their
// entries. No thread of the store's own writes them: the user-interface
// thread tries each once, without waiting, from the editor's timers and idle
// calls and at every write of the store, so that it never waits for a holder
// longer than a brief moment; the last instance's close tries once more.

#include "Core/CApplicationData.h"

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CStoreWriteLock.h"

#include <windows.h>

#include <cstring>

namespace zem {

std::atomic<int> CApplicationData::pendingWrites{0};

namespace {

void copyInto(CByteBuffer& to, const CByteBuffer& from)
{
    if (from.getSize() == 0) {
        to.release();
        return;
    }
    to.allocate(from.getSize());
    memcpy(to.getData(), from.getData(), size_t(from.getSize()));
}

int64_t systemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return int64_t((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

}  // namespace

unsigned long long CApplicationData::tickNow()
{
    return GetTickCount64();
}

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
    write.changeTime = systemTimeNow();
    if (isNew) {
        write.since = tickNow();
        pendingWrites.fetch_add(1);
    }
}

void CApplicationData::dropPending(int32_t id)
{
    auto it = pending.find(id);
    if (!it)
        return;
    pending.erase(it);
    pendingWrites.fetch_sub(1);
}

CApplicationData::CTry CApplicationData::tryOne(int32_t id, CString& name)
{
    CString target;
    {
        CLock held(lock);
        auto it = pending.find(id);
        if (!it)
            return CTry::kDone;
        name = it.value().name;
        target = userFolder + name;
    }
    CStoreWriteLock entryLock(target, 0);
    {
        CLock held(lock);
        auto it = pending.find(id);
        if (!it)
            return CTry::kDone;  // a later write landed meanwhile
        if (!entryLock.isHeld())
            return CTry::kWaiting;
        // The file is stamped with the time of the change it holds: one made
        // after this one (another host's) wins, and reads here take it.
        if (fileWriteTime(target) <= it.value().changeTime) {
            // Copies: a landed write takes the entry out of the map.
            const int32_t chunkId = it.value().chunkId;
            const int64_t changeTime = it.value().changeTime;
            CByteBuffer payload;
            payload.moveFrom(it.value().payload);
            bool busy = false;
            int32_t stored = 0;
            if (storeEntry(name, payload, chunkId, stored, 0, &busy, changeTime))
                return CTry::kDone;
            if (!busy) {
                dropPending(id);  // failed for good: logged
                return CTry::kFailed;
            }
            pending.find(id).value().payload.moveFrom(payload);
            return CTry::kWaiting;
        }
        cache.erase(id);
        dropPending(id);
    }
    CBridgeNotice notice{nullptr, id};
    notify(&notice);
    return CTry::kDone;
}

void CApplicationData::tryPending(int32_t except, bool giveUp, CErrorList*& givenUp)
{
    CArray<int32_t, 8> ids;
    {
        CLock held(lock);
        for (auto it = pending.begin(); !it.isEnd(); ++it)
            if (it.key() != except)
                ids.append(it.key());
    }
    for (int32_t id : ids) {
        CString name;
        const CTry result = tryOne(id, name);
        if (result == CTry::kDone)
            continue;
        CLock held(lock);
        auto it = pending.find(id);
        if (result == CTry::kFailed) {
            givenUp = ZEM_ERROR(givenUp, emptyString,
                                "@zemstr_CApplicationData_retry_Failed Data store entry '%1' could not be written.",
                                name);
        } else if (giveUp && it && tickNow() - it.value().since >= ULONGLONG(kPendingLimitMs)) {
            givenUp = ZEM_ERROR(givenUp, emptyString,
                                "@zemstr_CApplicationData_write_Held Data store entry '%1' not saved: another program "
                                "kept it open for %2 s.",
                                it.value().name, CString::fromInt(kPendingLimitMs / 1000));
            dropPending(id);
        }
    }
}

CErrorList* CApplicationData::retryPending()
{
    if (!hasPendingWrites())
        return nullptr;
    {
        CLock held(lock);
        const unsigned long long now = tickNow();
        if (pending.getCount() == 0 || now - lastRetry < ULONGLONG(kRetryPauseMs))
            return nullptr;
        lastRetry = now;
    }
    CErrorList* givenUp = nullptr;
    tryPending(0, true, givenUp);
    return givenUp;
}

void CApplicationData::finishPending()
{
    CErrorList* failed = nullptr;
    tryPending(0, false, failed);
    logError(failed);
    CLock held(lock);
    CArray<int32_t, 8> left;
    for (auto it = pending.begin(); !it.isEnd(); ++it) {
        logError(ZEM_ERROR(nullptr, emptyString,
                           "@zemstr_CApplicationData_finishPending_Held Data store entry '%1' not saved: another "
                           "program held it when the plug-in closed.",
                           it.value().name));
        left.append(it.key());
    }
    for (int32_t id : left)
        dropPending(id);
}

CErrorList* retryPendingStoreWrites()
{
    CErrorList* givenUp = CGlobalData::instance.retryPending();
    CErrorList* local = CLocalData::instance.retryPending();
    if (!givenUp || !local)
        return givenUp ? givenUp : local;
    for (int i = 0; i < local->getLineCount(); ++i)
        givenUp->lines.append(local->getLine(i));
    delete local;
    return givenUp;
}

void finishPendingStoreWrites()
{
    CGlobalData::instance.finishPending();
    CLocalData::instance.finishPending();
}

}  // namespace zem
