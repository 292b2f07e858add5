#pragma once
// How a change travels beyond its parameter (CAudioParamChangeOptions), the
// record of a held parameter lock with the calls deferred until the
// outermost one is left (CAudioParamLockContext), and what listeners of a
// parameter receive (CAudioParamChangeNotice).
//
// The held-lock idiom: an operation that may run under a parameter lock its
// caller holds takes an optional context. Without one it enters the lock and
// its context is the outermost; with one it nests and enters nothing. Calls
// out of the system (host automation reports) are appended to the outermost
// context and run, in the order added, after that context has left its lock.
// A caller whose own locks rank before the registry's (an engine-link
// command) opens a context that holds no lock around them (outer()), and
// the contexts that enter parameters' locks under it (enterInside) pass
// their deferred calls to it: those run once the caller's locks are left
// too. Contexts live on the stack of the thread that holds the lock; the
// list of deferred calls keeps two entries inline.

#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CLock.h"

#include <cstdint>

namespace zem {

class CAudioParam;
class CAudioParamChangeQueue;
class CAudioParamUndoCapture;
struct CAudioParamChange;

struct CAudioParamChangeOptions {
    CAudioParamUndoCapture* undo = nullptr;   // captures the changed group's states
    CAudioParamChangeQueue* queue = nullptr;  // a caller's batch instead of the collector's
    bool deliverNow = false;                  // to the processes at once (audio thread callers)
    double time = 0.0;                        // offset for the pending batch; engine time when delivered now
};

// What a deferred call reaches once the outermost parameter lock is left:
// the host wrapper's automation reports, a registry's program rename.
class CAudioParamDeferredReceiver {
public:
    virtual ~CAudioParamDeferredReceiver() = default;
    virtual void runDeferred(int32_t argument, double value) = 0;
};

struct CAudioParamDeferredCall {
    CAudioParamDeferredReceiver* receiver;
    int32_t argument;  // the host index
    double value;      // the normalised value
};

class CAudioParamLockContext {
public:
    // The held-lock idiom. `held` null: enters `section` and is the
    // outermost context. `held` given: its holder holds the lock, so this
    // context enters nothing and nests in held's outermost.
    CAudioParamLockContext(CCriticalSection& section, CAudioParamLockContext* held ZEM_LOCK_SITE_PARAMS)
        : parent(held ? held->getOutermost() : nullptr), lock(&section), entered(held == nullptr)
    {
        if (entered)
            enterSection(section ZEM_LOCK_SITE_ARGS);
    }
    // Holds no lock: an outermost context, opened before its owner's own
    // locks, whose deferred calls run when it ends, after the locks its
    // owner took inside it are left.
    static CAudioParamLockContext outer() { return CAudioParamLockContext(); }
    // Always enters `section` (another parameter's lock, taken inside
    // `outer`) and passes the deferred calls to outer's outermost context.
    static CAudioParamLockContext enterInside(CCriticalSection& section,
                                              CAudioParamLockContext& outer ZEM_LOCK_SITE_PARAMS)
    {
        return CAudioParamLockContext(section, outer ZEM_LOCK_SITE_ARGS);
    }
    // Leaves the lock it entered; the outermost then runs the deferred calls
    // in order.
    ~CAudioParamLockContext();
    CAudioParamLockContext(const CAudioParamLockContext&) = delete;
    CAudioParamLockContext& operator=(const CAudioParamLockContext&) = delete;

    CAudioParamLockContext* getOutermost() { return parent ? parent : this; }
    // Adds a call to the outermost context; a call to the same receiver and
    // argument already there takes the new value instead.
    void defer(CAudioParamDeferredReceiver* receiver, int32_t argument, double value);
    int getDeferredCount() { return getOutermost()->deferredCalls.getCount(); }

    CAudioParamLockContext* const parent;  // the outermost context, or null for the outermost
    CCriticalSection* const lock;

private:
    // Reached by name only (outer, enterInside): given a context, this one
    // enters its lock, while the idiom's form, given a context's address,
    // enters nothing.
    CAudioParamLockContext() : parent(nullptr), lock(nullptr), entered(false) {}
    CAudioParamLockContext(CCriticalSection& section, CAudioParamLockContext& outer ZEM_LOCK_SITE_PARAMS)
        : parent(outer.getOutermost()), lock(&section), entered(true)
    {
        enterSection(section ZEM_LOCK_SITE_ARGS);
    }

    bool entered;
    CArray<CAudioParamDeferredCall, 2> deferredCalls;
};

// The notice a parameter sends through its collector's bridge provider: the
// header's sender is the change's source, its key the parameter's address.
struct CAudioParamChangeNotice : CBridgeNotice {
    CAudioParam* param;
    const CAudioParamChange* change;
    CAudioParamLockContext* lockContext;
};

}  // namespace zem
