#pragma once
// The order in which the process-wide statics are built before the DLL entry
// runs (GCC init_priority: smaller first; destroyed in the reverse order at
// process end). Statics without a priority are built after all of these.
// Each library names its statics in a range of its own: the foundation and
// object model 101-199 (here), windows and input 201-299 (UI/UIStaticOrder.h);
// the libraries above take the next hundreds.
//
// The shared tree has no place here: its release is registered when the
// shared root is published, after every static, so it runs before any of
// them is destroyed (the tree points into the class infos and the stores).

namespace zem {

enum StaticOrder : int {
    kStaticRuntimeRelease = 101,  // the DLL's runtime release (Product): destroyed last
    kStaticMemPool = 102,         // built before, destroyed after, every other static here
    kStaticEmptyString = 103,     // constant-initialised, listed for its place
    kStaticSystemStrings = 104,
    kStaticCrashGuard = 105,  // the crash handler: outlives every guarded entry above
    kStaticThreadNames = 106,
    kStaticLinkDepth = 107,
    kStaticBridgeRegistry = 108,
    kStaticLockOrder = 109,  // the test build's lock-order records (CLockOrder.cpp)
    kStaticResourceMap = 110,
    kStaticGlobalData = 111,
    kStaticLocalData = 112,
    kStaticCallOut = 113,  // the calls to the host waiting for their entry's end (CCallOut.cpp)
    kStaticEntryCount = 117,  // the thread counts guarded entries set back (CEntryCount.cpp)
    kStaticDefaultClassInfo = 114,
    kStaticCreatorMap = 115,
    kStaticNotifyServers = 116,
    kStaticClassInfos = 118,
    kStaticTimerClass = 119,
};

}  // namespace zem

#define ZEM_STATIC_ORDER(order) __attribute__((init_priority(order)))
