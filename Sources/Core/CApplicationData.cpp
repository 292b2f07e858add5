#include "Core/CApplicationData.h"

#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CStoreWriteLock.h"
#include "Core/CStream.h"
#include "Core/CSystem.h"
#include "Core/ProductIdentity.h"
#include "Core/StaticOrder.h"
#include "Core/WideText.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>

namespace zem {

// Built right after the bridge registry (which the first of them builds) and
// before the ordinary statics, so every object tree is released while the
// stores still live.
CGlobalData CGlobalData::instance ZEM_STATIC_ORDER(kStaticGlobalData);
CLocalData CLocalData::instance ZEM_STATIC_ORDER(kStaticLocalData);

namespace {

const char* const kCategory = "Audio Plug-Ins";

void copyBytes(const CByteBuffer& from, CByteBuffer& to)
{
    const int n = from.getSize();
    if (n == 0) {
        to.release();
        return;
    }
    to.allocate(n);
    memcpy(to.getData(), from.getData(), size_t(n));
}

// An application-data root with '/' separators, or empty.
CString knownFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer)))
        return CString();
    CString folder = wideString(buffer, wcsnlen(buffer, MAX_PATH));
    toForwardSlashes(folder);
    return folder;
}

// One chunk from an open source; a failure is logged with the source's name
// and `out` keeps what it held.
bool readChunk(CInputStream& source, const CString& sourceName, CByteBuffer& out, int32_t expectedId)
{
    if (CErrorList* err = source.readCompressedData(out, expectedId)) {
        err = ZEM_ERROR(err, emptyString,
                        "@zemstr_CApplicationData_read_BadEntry Data store entry '%1' is damaged or of another kind "
                        "and counts as missing.",
                        sourceName);
        logError(err);
        return false;
    }
    return true;
}

}  // namespace

CApplicationData::CApplicationData(const CString& maker, const CString& category, const CString& product,
                                   const CString& prefix)
    : resourcePrefix(prefix)
{
    folderPath = maker;
    folderPath.appendChar('/');
    folderPath.append(category);
    folderPath.appendChar('/');
    if (!product.isEmpty()) {
        productFolder = product;
        productFolder.appendChar('/');
        folderPath.append(productFolder);
    }
}

CApplicationData::~CApplicationData()
{
    // Nothing waits here. The last instance's close left nothing pending;
    // what is pending now was left after it, and goes unwritten.
    pendingWrites.fetch_sub(pending.getCount() + (untold ? 1 : 0));
    delete untold;
}

CGlobalData::CGlobalData() : CApplicationData(kMakerName, kCategory, CString(), "AppDataGlobal_") {}

CLocalData::CLocalData() : CApplicationData(kMakerName, kCategory, kProductName, "AppDataLocal_") {}

CBridgeKey CApplicationData::getChannelKey(CBridgeChannel channel)
{
    CLock held(lock);
    return entryId(*reinterpret_cast<const CString*>(channel));
}

int32_t CApplicationData::entryId(const CString& name)
{
    int32_t& id = entryIds.findOrInsert(name);
    if (id == 0)
        id = ++lastEntryId;
    return id;
}

bool CApplicationData::resolveFolders()
{
    userFolder = knownFolder(CSIDL_APPDATA);
    if (userFolder.isEmpty())
        return false;
    commonFolder = knownFolder(CSIDL_COMMON_APPDATA);
    userFolder.appendChar('/');
    userFolder.append(folderPath);
    if (!commonFolder.isEmpty()) {
        commonFolder.appendChar('/');
        commonFolder.append(folderPath);
    }
    removeDeadWritersTemporaries(userFolder);
    return true;
}

void CApplicationData::read(const CString& name, CByteBuffer& out, int32_t expectedId, bool bypassCache,
                            CEntryDamage* damage)
{
    CLock held(lock);
    if (!foldersResolved) {
        foldersResolved = true;
        if (!resolveFolders()) {
            userFolderChecked = true;
            userFolderReady = false;
        }
    }
    if (userFolderChecked && !userFolderReady) {
        out.release();
        return;
    }

    const int32_t id = entryId(name);
    auto cached = cache.find(id);
    if (!cached.isEnd() && !bypassCache) {
        if (cached.value().chunkId == expectedId)
            copyBytes(cached.value().bytes, out);
        else
            out.release();
        return;
    }

    CByteBuffer fresh;
    if (readSources(name, fresh, expectedId, damage)) {
        CCachedEntry& entry = cache.findOrInsert(id);
        entry.chunkId = expectedId;
        copyBytes(fresh, entry.bytes);
        copyBytes(fresh, out);
        return;
    }
    if (damage && damage->damaged) {
        out.moveFrom(fresh);
        return;
    }
    // Nothing readable on disk: a bypassing reader still gets the payload
    // this process holds, but only as the kind of chunk it asked for.
    if (bypassCache && !cached.isEnd() && cached.value().chunkId == expectedId)
        copyBytes(cached.value().bytes, out);
    else
        out.release();
}

bool CApplicationData::readSources(const CString& name, CByteBuffer& out, int32_t expectedId, CEntryDamage* damage)
{
    // The first source that opens is the one read; failures to open are
    // normal (most entries live in one place only) and not logged.
    CString files[3];
    int fileCount = 0;
    files[fileCount++] = userFolder + name;
    if (!commonFolder.isEmpty())
        files[fileCount++] = commonFolder + name;
    if (!CSystem::moduleFolder.isEmpty())
        files[fileCount++] = CSystem::moduleFolder + productFolder + name;

    for (int i = 0; i < fileCount; ++i) {
        CFileReader file;
        // Delete sharing: a writer of another process may replace the entry
        // meanwhile; this read keeps the content it opened.
        if (CErrorList* err = file.open(files[i], kFileShareDelete)) {
            delete err;
            continue;
        }
        CByteBuffer bytes;
        CErrorList* readErr = readWholeFile(file, bytes);
        logError(file.close());
        if (readErr) {
            logError(readErr);
            return false;
        }
        CMemoryReader reader(bytes.getData(), bytes.getSize());
        if (readChunk(reader, files[i], out, expectedId))
            return true;
        if (damage) {
            damage->damaged = true;
            damage->file = files[i];
            // Only the user's folder is ever written: there the bytes are
            // kept before a write can replace them.
            damage->copy = i == 0 ? keepDamagedCopy(files[i], bytes) : CString();
            salvageChunk(bytes, expectedId, out);
        }
        return false;
    }

    const CString resourceName = resourcePrefix + name;
    CResourceReader resource;
    if (CErrorList* err = resource.open(resourceName)) {
        delete err;
        return false;
    }
    return readChunk(resource, resourceName, out, expectedId);
}

bool CApplicationData::prepareUserFolder(const CString& name)
{
    if (!foldersResolved) {
        foldersResolved = true;
        userFolderChecked = true;
        userFolderReady = resolveFolders() && CSystem::createDirectories(userFolder);
    } else if (!userFolderChecked) {
        userFolderChecked = true;
        userFolderReady = CSystem::createDirectories(userFolder);
    }
    if (!userFolderReady)
        logError(ZEM_ERROR(nullptr, emptyString,
                           "@zemstr_CApplicationData_write_NoFolder Data store entry '%1' not saved: the folder "
                           "'%2' cannot be created.",
                           name, userFolder));
    return userFolderReady;
}

bool CApplicationData::storeEntry(const CString& name, const CByteBuffer& payload, int32_t chunkId, int32_t& id,
                                  int waitMs, unsigned long* held, int64_t changeTime)
{
    id = entryId(name);
    CCachedEntry& entry = cache.findOrInsert(id);
    entry.chunkId = chunkId;
    copyBytes(payload, entry.bytes);
    if (!replaceEntryFile(name, payload, chunkId, waitMs, held, changeTime))
        return false;
    // What landed supersedes a write still pending.
    dropPending(id);
    return true;
}

namespace {

CErrorList* lockRefused(const CString& name, unsigned long waitedMs)
{
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CApplicationData_write_Locked Data store entry '%1' not saved: another program kept it "
                     "locked for %2 ms.",
                     name, CString::fromInt(int(waitedMs)));
}

}  // namespace

bool CApplicationData::write(const CString& name, const CByteBuffer& payload, const void* sender, int32_t chunkId,
                             CStoreWait wait, bool* leftPending)
{
    if (leftPending)
        *leftPending = false;
    const bool brief = wait == CStoreWait::kBriefly;
    CString target;
    int32_t id = 0;
    bool left = false;
    unsigned long error = 0;
    {
        CLock held(lock);
        if (!prepareUserFolder(name))
            return false;
        target = userFolder + name;
        id = entryId(name);
        auto it = pending.find(id);
        if (wait == CStoreWait::kNever) {
            // The answer of its last try, if it had one, stays.
            leavePending(id, name, payload, chunkId, it ? it.value().error : 0);
            left = true;
        } else if (brief && it &&
                   (tickNow() < it.value().nextTry || probeReplace(target, &error) == CReplaceProbe::kHeld)) {
            // Its holder still has it (a drag): the newer payload waits in
            // its place at once.
            leavePending(id, name, payload, chunkId, error ? error : it.value().error);
            left = true;
        }
    }
    if (!left) {
        // One deadline for the whole brief wait: the store's other pending
        // writes, which get their try (this one supersedes its entry's own),
        // then the lock, then the file.
        const unsigned long long start = tickNow();
        tryPendingForWrite(id, brief ? start + kBriefWaitMs : ~0ull);

        const unsigned long long spent = tickNow() - start;
        const int briefLeft = spent >= kBriefWaitMs ? 0 : int(kBriefWaitMs - spent);
        CStoreWriteLock entryLock(target, brief ? DWORD(briefLeft) : CStoreWriteLock::kWaitMs);
        CLock held(lock);
        if (!entryLock.isHeld()) {
            if (!brief) {
                // The payload stays this process's value, as after any failed
                // write; an older one pending must not land after it.
                CCachedEntry& entry = cache.findOrInsert(id);
                entry.chunkId = chunkId;
                copyBytes(payload, entry.bytes);
                dropPending(id);
                logError(lockRefused(name, CStoreWriteLock::kWaitMs));
                return false;
            }
            left = true;
            error = WAIT_TIMEOUT;
        } else {
            const unsigned long long lockSpent = tickNow() - start;
            const int waitMs = !brief ? kReplaceWaitMs
                                      : lockSpent >= kBriefWaitMs ? 0 : int(kBriefWaitMs - lockSpent);
            int32_t stored = 0;
            error = 0;
            if (!storeEntry(name, payload, chunkId, stored, waitMs, brief ? &error : nullptr)) {
                if (!error) {
                    dropPending(id);
                    return false;
                }
                left = true;
            }
        }
        if (left)
            leavePending(id, name, payload, chunkId, error);
    }
    CBridgeNotice notice{sender, id};
    notify(&notice);
    if (leftPending)
        *leftPending = left;
    return !left;
}

bool CApplicationData::isPending(const CString& name)
{
    CLock held(lock);
    return bool(pending.find(entryId(name)));
}

CErrorList* CApplicationData::update(const CString& name, int32_t chunkId, CEntryMerge merge, void* context,
                                     const void* sender)
{
    CString target;
    {
        CLock held(lock);
        if (!prepareUserFolder(name))
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CApplicationData_update_NoFolder Data store entry '%1' not saved: no folder.",
                             name);
        target = userFolder + name;
    }
    CBridgeNotice notice{sender, 0};
    {
        // One brief wait, as a brief write's, for the lock and the file.
        const unsigned long long start = tickNow();
        CStoreWriteLock entryLock(target, DWORD(kBriefWaitMs));
        if (!entryLock.isHeld())
            return lockRefused(name, kBriefWaitMs);
        CLock held(lock);
        CByteBuffer current;
        CEntryDamage damage;
        readSources(name, current, chunkId, &damage);
        CByteBuffer result;
        if (CErrorList* err = merge(current, damage, result, context))
            return ZEM_ERROR(err, name);
        const unsigned long long spent = tickNow() - start;
        const int waitMs = spent >= kBriefWaitMs ? 0 : int(kBriefWaitMs - spent);
        int32_t id = 0;
        if (!storeEntry(name, result, chunkId, id, waitMs, nullptr, 0)) {
            // Nothing stays pending: what was not written must not read as stored.
            cache.erase(id);
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CApplicationData_update_Write Data store entry '%1' could not be written.", name);
        }
        notice.key = id;
    }
    notify(&notice);
    return nullptr;
}

CString CApplicationData::keepDamagedFile(const CString& name)
{
    CLock held(lock);
    if (userFolder.isEmpty())
        return CString();
    const CString path = userFolder + name;
    CFileReader file;
    if (CErrorList* err = file.open(path, kFileShareDelete)) {
        delete err;
        return CString();
    }
    CByteBuffer bytes;
    CErrorList* err = readWholeFile(file, bytes);
    logError(file.close());
    if (err) {
        logError(err);
        return CString();
    }
    return keepDamagedCopy(path, bytes);
}

CErrorList* CApplicationData::writeChunk(COutputStream& file, const CByteBuffer& payload, int32_t chunkId)
{
    return file.writeCompressedData(payload, chunkId);
}

bool CApplicationData::replaceEntryFile(const CString& name, const CByteBuffer& payload, int32_t chunkId, int waitMs,
                                        unsigned long* held, int64_t changeTime)
{
    // Writers of this store are serialised by its lock; the temporary's name
    // keeps writers of other processes, or of another copy of this module,
    // apart.
    struct Content {
        CApplicationData* store;
        const CByteBuffer* payload;
        int32_t chunkId;
    } content{this, &payload, chunkId};
    const CFileContentWriter writer = [](COutputStream& file, void* context) {
        Content* c = static_cast<Content*>(context);
        return c->store->writeChunk(file, *c->payload, c->chunkId);
    };
    const CString target = userFolder + name;
    unsigned long replaceError = 0;
    bool wasHeld = false;
    CErrorList* err = replaceFileWith(target, writer, &content, &replaceError, waitMs, &wasHeld, changeTime);
    if (!err)
        return true;
    if (held && wasHeld) {
        // The caller waits on; not a failure yet.
        delete err;
        *held = replaceError ? replaceError : ERROR_SHARING_VIOLATION;
        return false;
    }
    if (replaceError) {
        delete err;
        err = ZEM_ERROR(nullptr, emptyString,
                        "@zemstr_CApplicationData_write_Replace Data store entry '%1' not saved: replacing '%2' "
                        "failed (error %3).",
                        name, target, systemErrorText(DWORD(replaceError)));
    }
    logError(ZEM_ERROR(err, name));
    return false;
}

}  // namespace zem
