// The writes a data store left pending because another program held their
// entries. No thread of the store's own writes them: the user-interface
// thread tries each once, without waiting, from the editor's timers and idle
// calls, at every write of the store and at the end of an engine command
// (on that command's thread), so that it never waits for a holder
// longer than a brief moment, and pauses longer after each try that finds
// it still held; the last instance's close tries once more.

#include "Core/CApplicationData.h"

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CStoreWriteLock.h"
#include "Core/Log.h"
#include "Core/WideText.h"

#include <windows.h>

#include <cstdio>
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

// The lines of `more` appended to `failed`.
CErrorList* joinErrors(CErrorList* failed, CErrorList* more)
{
    if (!failed || !more)
        return failed ? failed : more;
    for (int i = 0; i < more->getLineCount(); ++i)
        failed->lines.append(more->getLine(i));
    delete more;
    return failed;
}

// A FILETIME value as "2026-12-15 08:30:01.250 UTC".
CString timeText(int64_t time)
{
    FILETIME file;
    file.dwLowDateTime = DWORD(uint64_t(time));
    file.dwHighDateTime = DWORD(uint64_t(time) >> 32);
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&file, &t))
        return CString::fromInt64(time);
    char text[40];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", unsigned(t.wYear), unsigned(t.wMonth),
             unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond),
             unsigned(t.wMilliseconds));
    return CString(text);
}

}  // namespace

unsigned long long CApplicationData::tickNow()
{
    return GetTickCount64();
}

int64_t CApplicationData::systemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return int64_t((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

int64_t CApplicationData::fileTimeStep(const CString& folder)
{
    return zem::fileTimeStep(folder);
}

void CApplicationData::leavePending(int32_t id, const CString& name, const CByteBuffer& payload, int32_t chunkId,
                                    unsigned long error)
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
    write.fileTimeSeen = fileWriteTime(userFolder + name);
    write.error = error;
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

void CApplicationData::abandonPending(int32_t id)
{
    // The payload was never saved: it must not go on looking stored.
    cache.erase(id);
    dropPending(id);
}

void CApplicationData::keepUntold(CErrorList* failed)
{
    if (!untold && failed)
        pendingWrites.fetch_add(1);
    untold = joinErrors(untold, failed);
}

CApplicationData::CTry CApplicationData::tryOne(int32_t id, CString& name, bool now)
{
    CString target;
    {
        CLock held(lock);
        auto it = pending.find(id);
        if (!it)
            return CTry::kDone;
        name = it.value().name;
        if (!now && tickNow() < it.value().nextTry)
            return CTry::kWaiting;
        target = userFolder + name;
    }
    CStoreWriteLock entryLock(target, 0);
    CTry result = CTry::kDone;
    {
        CLock held(lock);
        auto it = pending.find(id);
        if (!it)
            return CTry::kDone;  // a later write landed meanwhile
        if (!entryLock.isHeld()) {
            it.value().error = WAIT_TIMEOUT;
            return CTry::kWaiting;
        }
        // The file is stamped with the time of the change it holds: one made
        // after this one (another host's) wins, and reads here take it. A
        // time the file already had when this change was left pending, or
        // one in the future, is no change, and times the file system cannot
        // tell apart count as equal.
        const int64_t fileTime = fileWriteTime(target);
        const int64_t changeTime = it.value().changeTime;
        if (fileTime == it.value().fileTimeSeen || fileTime - changeTime < fileTimeStep(userFolder) ||
            fileTime > systemTimeNow()) {
            // Copies: a landed write takes the entry out of the map.
            const int32_t chunkId = it.value().chunkId;
            CByteBuffer payload;
            payload.moveFrom(it.value().payload);
            unsigned long busy = 0;
            int32_t stored = 0;
            if (storeEntry(name, payload, chunkId, stored, 0, &busy, changeTime))
                return CTry::kDone;
            if (!busy) {
                abandonPending(id);  // failed for good: logged
                result = CTry::kFailed;
            } else {
                CPendingWrite& write = pending.find(id).value();
                write.payload.moveFrom(payload);
                write.error = busy;
                // A holder the probe cannot see costs a temporary per try.
                write.pauseMs = write.pauseMs == 0 ? kRetryPauseMs : write.pauseMs * 2;
                if (write.pauseMs > kRetryPauseLongestMs)
                    write.pauseMs = kRetryPauseLongestMs;
                write.nextTry = tickNow() + ULONGLONG(write.pauseMs);
                return CTry::kWaiting;
            }
        } else {
            logFormatted(emptyString,
                         "data store entry '%s': the change of %s gives way to the later one of %s in its file",
                         name.narrowedCopy().text(), timeText(changeTime).narrowedCopy().text(),
                         timeText(fileTime).narrowedCopy().text());
            abandonPending(id);
        }
    }
    CBridgeNotice notice{nullptr, id};
    notify(&notice);
    return result;
}

void CApplicationData::tryPending(int32_t except, CTurn turn, CErrorList*& failed, unsigned long long deadline)
{
    CArray<int32_t, 8> ids;
    {
        CLock held(lock);
        for (auto it = pending.begin(); !it.isEnd(); ++it)
            if (it.key() != except)
                ids.append(it.key());
    }
    for (int32_t id : ids) {
        // The rest wait for the next turn.
        if (tickNow() >= deadline)
            break;
        CString name;
        const CTry result = tryOne(id, name, turn == CTurn::kLast);
        if (result == CTry::kDone)
            continue;
        if (result == CTry::kFailed) {
            failed = ZEM_ERROR(failed, emptyString,
                               "@zemstr_CApplicationData_retry_Failed Data store entry '%1' could not be written.",
                               name);
            continue;
        }
        if (turn != CTurn::kRetry)
            continue;
        {
            CLock held(lock);
            auto it = pending.find(id);
            if (!it || tickNow() - it.value().since < ULONGLONG(kPendingLimitMs))
                continue;
            failed = ZEM_ERROR(failed, emptyString,
                               "@zemstr_CApplicationData_write_Held Data store entry '%1' not saved: it could not be "
                               "replaced for %2 s (error %3).",
                               name, CString::fromInt(kPendingLimitMs / 1000), systemErrorText(it.value().error));
            abandonPending(id);
        }
        CBridgeNotice notice{nullptr, id};
        notify(&notice);
    }
}

void CApplicationData::tryPendingForWrite(int32_t except, unsigned long long deadline)
{
    CErrorList* failed = nullptr;
    tryPending(except, CTurn::kWrite, failed, deadline);
    if (failed) {
        CLock held(lock);
        keepUntold(failed);
    }
}

void CApplicationData::tryPendingWrites()
{
    if (hasPendingWrites())
        tryPendingForWrite(0, ~0ull);
}

CErrorList* CApplicationData::retryPending()
{
    if (!hasPendingWrites())
        return nullptr;
    CErrorList* failed = nullptr;
    {
        CLock held(lock);
        if (untold) {
            failed = untold;
            untold = nullptr;
            pendingWrites.fetch_sub(1);
        }
        const unsigned long long now = tickNow();
        if (pending.getCount() == 0 || now - lastRetry < ULONGLONG(kRetryPauseMs))
            return failed;
        lastRetry = now;
    }
    tryPending(0, CTurn::kRetry, failed);
    return failed;
}

void CApplicationData::finishPending()
{
    CErrorList* failed = nullptr;
    {
        CLock held(lock);
        if (untold) {
            failed = untold;
            untold = nullptr;
            pendingWrites.fetch_sub(1);
        }
    }
    tryPending(0, CTurn::kLast, failed);
    logError(failed);
    CArray<int32_t, 8> left;
    {
        CLock held(lock);
        for (auto it = pending.begin(); !it.isEnd(); ++it) {
            logError(ZEM_ERROR(nullptr, emptyString,
                               "@zemstr_CApplicationData_finishPending_Held Data store entry '%1' not saved: it could "
                               "still not be replaced when the plug-in closed (error %2).",
                               it.value().name, systemErrorText(it.value().error)));
            left.append(it.key());
        }
        for (int32_t id : left)
            abandonPending(id);
    }
    for (int32_t id : left) {
        CBridgeNotice notice{nullptr, id};
        notify(&notice);
    }
}

CErrorList* retryPendingStoreWrites()
{
    CErrorList* givenUp = CGlobalData::instance.retryPending();
    return joinErrors(givenUp, CLocalData::instance.retryPending());
}

void tryPendingStoreWrites()
{
    CGlobalData::instance.tryPendingWrites();
    CLocalData::instance.tryPendingWrites();
}

void finishPendingStoreWrites()
{
    CGlobalData::instance.finishPending();
    CLocalData::instance.finishPending();
}

}  // namespace zem
