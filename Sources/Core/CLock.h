#pragma once
// Scoped lock over a Windows critical section, the owned critical section
// every lock of the system is made from (spin count 4000), and the order in
// which the locks the host's threads and the editor's thread share may be
// taken. Inside a guarded entry each lock taken is kept in the guard's
// frame until it is left, so that a crash caught there leaves none held
// (CCrashGuard.h, CEntryGuard.h).
//
// The order: a thread holding a lock of rank N takes only locks of rank N or
// above (re-entering one it holds is always allowed). Each lock's header
// names its rank and what may be held when it is taken. In the test build
// (TIDEWELL_LOCK_ORDER) every entry of a ranked lock through CLock,
// enterSection or tryEnterSection is checked against the locks the thread
// holds (CLockOrder.h); the shipped build carries neither the rank nor the
// check.

#include "Core/CCrashGuard.h"
#include "Core/CLockOrder.h"

#include <windows.h>

namespace zem {

constexpr DWORD kLockSpinCount = 4000;

// Lower ranks are taken first; locks of one rank nest in either order on a
// thread, but two taken in both orders (on any threads), or any cycle of
// them, are reported. A try-lock is checked only for what is taken under
// it. None: not in the order, not checked. Each lock's header says what may be held
// when it is taken.
enum class LockRank : int {
    None = 0,
    // CVstEffect's set-up lock (a whole set-up opcode, one at a time) and,
    // under it, CAudioWrapperVST's serialising lock (a whole host call).
    VstSerial = 1,
    // The editor thread's dispatch: an event's direct handlers run under its
    // delivery lock, a drain's under the drain lock, and each starts the
    // other (an event runs a drain, a drain's handlers send events). The
    // drain lock is only ever taken on its connector's own thread.
    EventDelivery = 3,   // a CNotifyServer event
    EditorDrain = 3,     // CAudioInterfaceClientConnector::lock: a whole drain
    EngineCommand = 4,   // CAudioInterfaceBaseConnector::lock: a whole command
    Registry = 5,        // CAudioParamRegistry::registryLock
    Undo = 6,            // CAudioParamUndo's lock (the engine-side interface's base lock)
    Collector = 7,       // CAudioParamCollector::lock
    // Parameters nest by structure: a filter's source before its
    // destinations, a member before its linked name parameters, a
    // registry's member map before its members, a selector before the
    // member map of the registry it selects for.
    Param = 8,           // CAudioParam::lock and linkLock
    RegistryNames = 8,   // CAudioParamRegistry::nameMapLock
    Bridge = 9,          // CBridge::lock
    BridgeBucket = 10,   // the provider registry's bucket locks (CBridge.cpp)
    BridgeProvider = 11, // CBridgeBase::lock: notify runs the updates under it
    BaseListeners = 12,  // CAudioInterfaceBase::registryLock (its registry listeners)
    LinkClients = 13,    // CAudioInterfaceBaseConnectorVST::clientLock
    // Leaves: nothing ranked is taken under them.
    LinkQueue = 14,       // CAudioInterfaceClientConnector::queueLock
    RegistryPending = 15, // CAudioParamRegistry::pendingLock
    WrapperLabels = 16,   // CAudioWrapper::lock (the host's channel labels)
    Env = 17,             // the audio environment's lock (CAudioEnv; the collector's own stand-in)
    EventReserve = 18,    // a change-event reserve's home (CAudioParamChangeQueue.cpp)
    CCTable = 19,         // CAudioCCTable::tableLock
    Viz = 20,             // CAudioVizCollector's locks 1 to 5 (never two at once)
    VizSlots = 21,        // CAudioVizSlotManager's locks and its holder's
    Kernel = 22,          // the DSP engine's lock, a convolution table's, a filter stage's
    EventBridge = 23,     // CStdEventBridge's pending events
    NotifyIds = 24,       // CNotifyServer's listener ids and event map
    // The data stores (Core/CApplicationData.h). An entry's cross-process
    // write lock (CStoreWriteLock, a named mutex) waits on other processes:
    // it ranks with the editor's dispatch, below every engine lock, so that
    // no engine lock is ever held while it waits. The store's own lock is a
    // leaf: parameters read the store under their locks.
    StoreEntry = 3,
    StoreData = 25,       // CApplicationData::lock
    NotifyRegistry = 26,  // CNotifyServer's server list (a root's release may take it under anything)
    // Leaves of the user-interface and thread services, held for a copy or a
    // map operation, never across a call out.
    KeyboardHook = 27,    // CKeyboardHook's handles
    FileDialog = 28,      // CFileDialog's request table
    ThreadNames = 29,     // the process's thread names (CThread.cpp)
    EffectChunk = 30,     // CAudioWrapperVST::chunkLock: the chunk handed to the host
    CallOut = 40,         // a thread's call-out record (CCallOut): posted under any lock, the last leaf
};

#if defined(TIDEWELL_LOCK_ORDER)

class CCriticalSection {
public:
    CCriticalSection() : serial(lockOrderNextSerial()) { InitializeCriticalSectionAndSpinCount(&section, kLockSpinCount); }
    // A lock in the order: its rank and the name the checker's messages use.
    CCriticalSection(LockRank lockRank, const char* lockName)
        : rank(lockRank), name(lockName), serial(lockOrderNextSerial())
    {
        InitializeCriticalSectionAndSpinCount(&section, kLockSpinCount);
    }
    ~CCriticalSection()
    {
        lockOrderForget(this);
        DeleteCriticalSection(&section);
    }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Locks of one kind whose owners were made on one thread, which nest in
    // both orders on that thread only (set before the lock is first taken):
    // the checker reports them nested on another.
    void setGroup(const void* kind, unsigned long ownerThread)
    {
        node.group = kind;
        node.groupThread = ownerThread;
    }

    // No conversion to the raw section here: an entry must go through CLock
    // or enterSection to be checked.
    CRITICAL_SECTION* get() { return &section; }
    int getRank() const { return int(rank); }
    const char* getName() const { return name; }
    // Unique for the process's life: the checker's pairs of equal rank are
    // keyed by it, not by the address a later lock may reuse.
    unsigned getSerial() const { return serial; }
    // The checker's own record of the lock.
    LockOrderNode& orderNode() const { return node; }

private:
    CRITICAL_SECTION section;
    LockRank rank = LockRank::None;
    const char* name = "unranked";
    unsigned serial;
    mutable LockOrderNode node;
};

// What the crash guard keeps of a raw section: its address tagged, as
// against a ranked one's (leaveLocksAfterCrash tells them apart).
inline void* rawSectionMark(CRITICAL_SECTION* section)
{
    return reinterpret_cast<char*>(section) + 1;
}

inline void enterSection(CCriticalSection& section, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    lockOrderBeforeEnter(&section, section.getRank(), file, line);
    EnterCriticalSection(section.get());
    CCrashGuard::lockTaken(&section);
}

inline bool tryEnterSection(CCriticalSection& section, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE())
{
    // A try never waits: only what it then holds counts.
    if (!TryEnterCriticalSection(section.get()))
        return false;
    lockOrderTaken(&section, section.getRank(), file, line);
    CCrashGuard::lockTaken(&section);
    return true;
}

inline void leaveSection(CCriticalSection& section)
{
    CCrashGuard::lockLeft(&section);
    lockOrderLeft(&section, section.getRank());
    LeaveCriticalSection(section.get());
}

// Enters the section on construction and leaves it on destruction. A null
// section makes a lock that holds nothing: an operation called with its
// object's lock already held passes null instead of its own section. A raw
// section (outside the order) is entered unchecked.
class CLock {
public:
    explicit CLock(CCriticalSection& section, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : ranked(&section), held(nullptr)
    {
        enterSection(section, file, line);
    }
    explicit CLock(CCriticalSection* section, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : ranked(section), held(nullptr)
    {
        if (ranked)
            enterSection(*ranked, file, line);
    }
    explicit CLock(CRITICAL_SECTION* section) : ranked(nullptr), held(section)
    {
        if (held) {
            EnterCriticalSection(held);
            CCrashGuard::lockTaken(rawSectionMark(held));
        }
    }
    ~CLock()
    {
        if (ranked) {
            leaveSection(*ranked);
        } else if (held) {
            CCrashGuard::lockLeft(rawSectionMark(held));
            LeaveCriticalSection(held);
        }
    }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CCriticalSection* ranked;
    CRITICAL_SECTION* held;
};

#else

class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSectionAndSpinCount(&section, kLockSpinCount); }
    // The rank and name are the test build's only.
    CCriticalSection(LockRank, const char*) : CCriticalSection() {}
    ~CCriticalSection() { DeleteCriticalSection(&section); }
    void setGroup(const void*, unsigned long) {}
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    CRITICAL_SECTION* get() { return &section; }
    operator CRITICAL_SECTION*() { return &section; }

private:
    CRITICAL_SECTION section;
};

// The shipped build carries no rank: the section is the bare critical section.
static_assert(sizeof(CCriticalSection) == sizeof(CRITICAL_SECTION), "no lock-order fields in the shipped build");

inline void enterSection(CCriticalSection& section)
{
    EnterCriticalSection(section.get());
    CCrashGuard::lockTaken(section.get());
}

inline bool tryEnterSection(CCriticalSection& section)
{
    if (!TryEnterCriticalSection(section.get()))
        return false;
    CCrashGuard::lockTaken(section.get());
    return true;
}

inline void leaveSection(CCriticalSection& section)
{
    CCrashGuard::lockLeft(section.get());
    LeaveCriticalSection(section.get());
}

// Enters the section on construction and leaves it on destruction. A null
// section makes a lock that holds nothing: an operation called with its
// object's lock already held passes null instead of its own section.
class CLock {
public:
    explicit CLock(CRITICAL_SECTION* section) : held(section)
    {
        if (held) {
            EnterCriticalSection(held);
            CCrashGuard::lockTaken(held);
        }
    }
    explicit CLock(CCriticalSection* section) : CLock(section ? section->get() : nullptr) {}
    ~CLock()
    {
        if (held) {
            CCrashGuard::lockLeft(held);
            LeaveCriticalSection(held);
        }
    }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CRITICAL_SECTION* held;
};

#endif

}  // namespace zem
