#pragma once
// The data stores: named entries kept on disk, one file per entry holding one
// compressed chunk, shared by every instance of the plug-in in the process
// (and across processes through the files). Two live for the life of the
// module: CGlobalData::instance, the maker's shared store in
// "<maker>/Audio Plug-Ins/", and CLocalData::instance, this product's store
// in "<maker>/Audio Plug-Ins/<product>/" (Core/ProductIdentity.h), both below the application-data
// folders.
//
// A store is also a bridge provider: a bridge attached with the store as
// provider and the address of a CString holding an entry name as channel
// (entryChannel) is notified after every successful write of that entry.
//
// Reading tries, in order: the user's folder, the all-users folder, the
// module's folder (plus the product's subfolder for the per-product store),
// then the embedded default resourcePrefix + name. Readers open the files
// with delete sharing, so a writer elsewhere can replace an entry while it
// is read. Writes go to the user's folder only, through a temporary file in
// the same folder that then replaces the entry in one step, so a crash or a
// second host never leaves a half-written entry; temporaries of writers that
// were killed are removed when the store first resolves its folders.
//
// Threads: any thread may read, write and map names; one critical section per
// store serialises them, file work included. Every write also holds the
// entry's write lock, shared by all processes (CStoreWriteLock), taken
// before that critical section. The notice of a write goes out on the
// writer's thread after both are released.
//
// Locks: the store's critical section is rank 25 (LockRank::StoreData,
// Core/CLock.h), a leaf: any lock may be held when it is taken (a
// store-bound parameter reads under its parameter's lock, inside a store's
// notice), and nothing ranked is taken under it. The entry's write lock
// waits on other processes and is rank 3 (CStoreWriteLock.h): a write that
// may wait on it, or on a held file, is never made under an engine lock. A
// writer that may hold one (a parameter's listener inside an engine
// command) writes with kNever.
//
// A write that may only wait briefly (the user-interface thread's) and
// finds the entry held by another program past that wait, or one that may
// not wait at all, writes nothing and is left pending: this process reads the payload and the notice goes out,
// but the write does not count as saved. The store starts no thread of its
// own: the pending writes are tried again on the user-interface thread, by
// the editor's timers and idle calls (retryPending, which hands back the
// writes it gave up or that failed for good, so that the editor tells the
// user), by every write of the store, and by a thread that has just left
// the locks under which it could only leave its writes pending
// (tryPendingWrites, at the end of an engine command); each try that finds
// the entry still held doubles that write's pause before its next, up to
// kRetryPauseLongestMs, and a brief write of the entry in that pause waits
// in its place at once. When the last plug-in instance closes,
// finishPending tries once more and logs every entry still unwritten. A
// pending write that ends unwritten (given up, failed, or left at the last
// close) leaves the cache to what the file holds, and the entry's bridges
// are notified. Nothing of a store waits on a thread, at an unload or ever:
// the stores are destroyed at the module's detach, on the thread that frees
// the module (the host's, as a rule its user-interface thread) under the
// loader's lock, and their destructor only drops what is still pending.
//
// Between hosts, the later change of an entry wins: a pending write stamps
// the file with the time of its change, and gives way (logged, with both
// times) when the file holds a change of a later time. A file time later
// than the present is no such change, nor one the file already had when
// the write was left pending (a clock set ahead may have stamped it, and
// the present passes it meanwhile), and times closer than the file system
// keeps apart (2 s on FAT) count as equal: the pending write is written.

#include "Core/CBridge.h"
#include "Core/CByteBuffer.h"
#include "Core/CEntryDamage.h"
#include "Core/CLock.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <atomic>
#include <cstdint>

namespace zem {

class COutputStream;
class CErrorList;

// The channel under which a bridge listens to one entry of a store. The
// string must stay unchanged while the bridge is attached.
inline CBridgeChannel entryChannel(const CString& entryName)
{
    return reinterpret_cast<CBridgeChannel>(&entryName);
}

// How long a write may keep its caller waiting for another program that
// holds the entry (a reader, or a writer of another host).
enum class CStoreWait {
    kUntilWritten,  // seconds, then the write fails
    kBriefly,       // kBriefWaitMs in all, then the write is left pending
    // No wait and no file: the write is left pending at once, for the next
    // turn at the pending writes. For writers that may hold locks of ours.
    kNever,
};

class CApplicationData : public CBridgeBase {
public:
    static constexpr int kBriefWaitMs = 100;
    // A pending write whose entry stays held this long is given up.
    static constexpr int kPendingLimitMs = 60000;
    // The least time between two attempts at the pending writes.
    static constexpr int kRetryPauseMs = 50;
    // The longest pause of a pending write whose entry stays held.
    static constexpr int kRetryPauseLongestMs = 5000;

    // The folder below the application-data roots is maker/category/, plus
    // product/ when the product is not empty.
    CApplicationData(const CString& maker, const CString& category, const CString& product,
                     const CString& resourcePrefix);
    ~CApplicationData() override;

    // The entry id of the name at the address `channel` (a CString), made
    // when the name is new. Ids start at 1 and never change.
    CBridgeKey getChannelKey(CBridgeChannel channel) override;

    // Fills `out` with the entry's payload, or empties it (size 0, no block)
    // when there is none, its chunk has another id, or the store's user
    // folder is unusable. Served from the cache after the first read unless
    // bypassCache. A damaged file is logged and read as missing; the cache
    // keeps what it held. With `damage`, a damaged file of the user's folder
    // is also kept in a copy beside it, `out` receives what its chunk still
    // gives, and `damage` says so.
    void read(const CString& name, CByteBuffer& out, int32_t expectedId, bool bypassCache,
              CEntryDamage* damage = nullptr);

    // Stores the payload (the cache takes it even when the file write fails),
    // replaces the entry's file, and when that succeeded notifies the entry's
    // bridges with {sender, entry id}. Nothing is stored when the user folder
    // cannot be made. True when the file was written; a failure is logged
    // here, and the caller decides whether the user must see it. A failure
    // that waiting cannot cure (a folder or a read-only file in the entry's
    // place, no rights) fails at once. With kBriefly, an entry held by
    // another program past the brief wait is left pending (see above): this
    // process reads the payload and the notice goes out, but the answer is
    // false, with *leftPending (when given) set. The store's other pending
    // writes are tried first, within the same brief wait; one that fails for
    // good then is handed out by the next retryPending. With kNever, the
    // write is left pending so at once: neither the entry's write lock nor
    // its file is touched, and the other pending writes wait for their turn.
    bool write(const CString& name, const CByteBuffer& payload, const void* sender, int32_t chunkId,
               CStoreWait wait = CStoreWait::kUntilWritten, bool* leftPending = nullptr);
    // Whether a write of the entry is still pending.
    bool isPending(const CString& name);
    // Whether any store has a write pending, or a failure of one still to
    // hand out; no lock.
    static bool hasPendingWrites() { return pendingWrites.load() > 0; }

    // The user-interface thread's turn at the pending writes, at most once
    // per kRetryPauseMs: each whose pause is over is tried once, without
    // waiting. A write whose entry stayed held for kPendingLimitMs is given
    // up, with the system's last answer, and returned in the error (with
    // those that failed for good), which the caller shows; null when none
    // ended so.
    [[nodiscard]] CErrorList* retryPending();
    // A turn at the pending writes as a write of the store gives them: each
    // whose pause is over is tried once, without waiting, and one that fails
    // for good is handed out by the next retryPending. Nothing is given up.
    // For a thread that has just left the locks under which it could only
    // leave its writes pending; it must hold no lock that ranks above the
    // entry's write lock.
    void tryPendingWrites();
    // At the last plug-in instance's close: one last try of every pending
    // write, then a log line for each entry still unwritten, with the
    // system's last answer; none is left pending.
    void finishPending();

    // Read-modify-write across processes: holding the entry's write lock,
    // reads the entry as it is now (from its files, as read with bypassCache
    // and damage), lets `merge` make the new payload from it, and writes and
    // caches that as write does. It waits for another program's hold as a
    // kBriefly write does, kBriefWaitMs in all for the lock and the file,
    // but leaves nothing pending: the caller keeps what it could not write.
    // An error of merge, the lock or the file write is returned, and then
    // nothing is written.
    using CEntryMerge = CErrorList* (*)(const CByteBuffer& current, const CEntryDamage& damage, CByteBuffer& result,
                                        void* context);
    [[nodiscard]] CErrorList* update(const CString& name, int32_t chunkId, CEntryMerge merge, void* context,
                                     const void* sender);

    // For a payload its reader found damaged: keeps the bytes of the entry's
    // file in the user's folder in a copy beside it (CEntryDamage.h). The
    // copy's name, or empty when there is no such file or no copy was made.
    CString keepDamagedFile(const CString& name);

    const CString& getFolderPath() const { return folderPath; }
    const CString& getResourcePrefix() const { return resourcePrefix; }

protected:
    // Writes the entry's bytes into the open temporary file. A seam for tests
    // that make the write fail part-way.
    [[nodiscard]] virtual CErrorList* writeChunk(COutputStream& file, const CByteBuffer& payload, int32_t chunkId);
    // The tick count the writes are timed by. A seam for tests that let a
    // minute pass.
    virtual unsigned long long tickNow();
    // The system time (FILETIME) changes are stamped with, and the step of
    // the file times in `folder`. Seams for tests of changes between hosts.
    virtual int64_t systemTimeNow();
    virtual int64_t fileTimeStep(const CString& folder);

private:
    struct CCachedEntry {
        int32_t chunkId = 0;
        CByteBuffer bytes;
    };

    // Under the lock, at most once: the user and all-users folders.
    bool resolveFolders();
    // Under the lock: resolves and creates the user folder as a write needs
    // it; false (logged) when it cannot be had.
    bool prepareUserFolder(const CString& name);
    // Under the lock: the entry's payload for a write, cached; the file
    // replaced, waiting up to waitMs for a holder, stamped with changeTime
    // when not 0. False on a failure (logged, unless `held` is given and the
    // entry was only held: then *held has the system's answer, not 0).
    bool storeEntry(const CString& name, const CByteBuffer& payload, int32_t chunkId, int32_t& id, int waitMs,
                    unsigned long* held, int64_t changeTime = 0);
    // Under the lock.
    int32_t entryId(const CString& name);
    // Under the lock: writes the file through a temporary and replaces the
    // entry; false, with nothing of the entry changed, on any failure.
    bool replaceEntryFile(const CString& name, const CByteBuffer& payload, int32_t chunkId, int waitMs,
                          unsigned long* held, int64_t changeTime);
    // Under the lock: the payload is cached and waits as the entry's pending
    // write, stamped with the time of this change and noting the file's;
    // `error` is the system's answer to the attempt.
    void leavePending(int32_t id, const CString& name, const CByteBuffer& payload, int32_t chunkId,
                      unsigned long error);
    // Under the lock: drops the entry's pending write.
    void dropPending(int32_t id);
    // Under the lock: drops the entry's pending write unwritten; the cache
    // then reads the file again. The caller notifies the entry's bridges.
    void abandonPending(int32_t id);
    // Under the lock: keeps failures for the next retryPending.
    void keepUntold(CErrorList* failed);
    // Whose turn at the pending writes: a write's (within its deadline), the
    // user-interface thread's (which gives up), the last close's (which
    // tries each, pause or not).
    enum class CTurn { kWrite, kRetry, kLast };
    // One try, without waiting, at each pending write but the one of
    // `except` (0: none), until the tick `deadline`; each failed for good,
    // or given up past kPendingLimitMs (kRetry), is added to `failed`.
    // Takes the lock per entry.
    void tryPending(int32_t except, CTurn turn, CErrorList*& failed, unsigned long long deadline = ~0ull);
    // A write's turn (kWrite) at the pending writes but `except`'s, until
    // `deadline`; what fails for good is kept for the next retryPending.
    void tryPendingForWrite(int32_t except, unsigned long long deadline);
    // One try at the pending write of the entry, whose name it gives;
    // skipped while its pause lasts, unless `now`.
    enum class CTry { kWaiting, kDone, kFailed };
    CTry tryOne(int32_t id, CString& name, bool now);
    // Under the lock: the payload of the first source that opens; false when
    // none opens or its chunk cannot be read (then, with `damage`, what the
    // damaged file still gives).
    bool readSources(const CString& name, CByteBuffer& out, int32_t expectedId, CEntryDamage* damage);

    CString folderPath;     // maker/category/[product/]
    CString productFolder;  // product/ for the per-product store, else empty
    CString userFolder;     // resolved, ending in '/'; empty until then
    CString commonFolder;   // resolved all-users folder; empty when not had
    CString resourcePrefix;
    bool foldersResolved = false;
    bool userFolderChecked = false;
    bool userFolderReady = false;
    CCriticalSection lock{LockRank::StoreData, "data store"};
    int32_t lastEntryId = 0;
    CMap<CString, int32_t> entryIds;
    CMap<int32_t, CCachedEntry> cache;  // the last payload read or written, by entry id

    struct CPendingWrite {
        CString name;
        int32_t chunkId = 0;
        CByteBuffer payload;
        unsigned long long since = 0;     // tick of the first attempt
        int64_t changeTime = 0;           // system time (FILETIME) of the change
        int64_t fileTimeSeen = 0;         // the file's time when the change was left pending
        unsigned long long nextTry = 0;   // tick before which it is not tried
        int pauseMs = 0;                  // the pause after its last try
        unsigned long error = 0;          // the system's answer to its last try
    };
    // Under the lock: the writes left pending, by entry id.
    CMap<int32_t, CPendingWrite> pending;
    unsigned long long lastRetry = 0;  // tick of retryPending's last turn
    CErrorList* untold = nullptr;      // failures for the next retryPending
    // Pending writes of all stores, and stores with failures untold.
    static std::atomic<int> pendingWrites;
};

// The maker's store, shared by all its products.
class CGlobalData : public CApplicationData {
public:
    CGlobalData();
    static CGlobalData instance;
};

// This product's store.
class CLocalData : public CApplicationData {
public:
    CLocalData();
    static CLocalData instance;
};

// Both stores' retryPending and finishPending (user-interface thread).
[[nodiscard]] CErrorList* retryPendingStoreWrites();
// Both stores' tryPendingWrites (any thread but the audio thread).
void tryPendingStoreWrites();
void finishPendingStoreWrites();

// A bridge attached to a store on the channel of one entry name.
template <typename T>
class CApplicationDataBridge : public COwnedBridge<T> {
public:
    explicit CApplicationDataBridge(T* bridgeOwner = nullptr) : COwnedBridge<T>(bridgeOwner) {}
};

}  // namespace zem
