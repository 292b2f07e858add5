#pragma once
// The write lock of one data-store entry, shared by every process of the
// user's session: a named mutex whose name comes from the entry's path, so
// that a read-modify-write of the entry in one host is never interleaved
// with a write of it in another. A lock whose holder died passes on.
//
// Owned by one thread for its life (a mutex belongs to the thread that took
// it). Taken before the store's own critical section, never inside it.
//
// Rank 3 (LockRank::StoreEntry, Core/CLock.h): it waits on other processes,
// so at most the host's serialising lock and the editor's event deliveries
// and drains may be held when it is taken; never an engine lock (an engine
// command's, the undo, a registry's or a parameter's) nor a leaf. In the test build the checker sees every entry's lock as
// one lock of that rank, held from the try until it is released.

#include "Core/CLockOrder.h"
#include "Core/CString.h"

namespace zem {

class CStoreWriteLock {
public:
    static constexpr unsigned long kWaitMs = 10000;

    // Waits up to waitMs for the lock of the file `path`.
    explicit CStoreWriteLock(const CString& path, unsigned long waitMs = kWaitMs ZEM_LOCK_SITE_PARAMS);
    ~CStoreWriteLock();
    CStoreWriteLock(const CStoreWriteLock&) = delete;
    CStoreWriteLock& operator=(const CStoreWriteLock&) = delete;

    bool isHeld() const { return held; }

private:
    void* mutex = nullptr;
    bool held = false;
};

}  // namespace zem
