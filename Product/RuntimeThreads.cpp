// The C and C++ runtimes' use of the threads runtime, for a DLL that is freed
// while the process lives. Linked with --wrap for the functions below, so
// every call from outside the threads runtime comes here: the unwinder's
// frame registration at every attach (i686), the guards of function-local
// statics, emulated thread_local and the exception state behind it.
//
// The threads runtime's own versions make the calling thread known to it: a
// TLS index for the whole load and, per thread, a duplicated thread handle,
// an event and a block, none of which it gives back when the DLL is freed. A
// host that loads and frees the plug-in over and over (a scanner) runs out of
// TLS indexes after about 1,080 loads and is ended. These keep their state in
// the once word and in fiber-local storage indexes that the DLL frees when it
// is unloaded, which also hands every thread's value to the key's destructor.
// The C++ runtime's emergency arena for exceptions thrown when the heap is
// exhausted (about 71 KB, taken at start) and the small-object pool's chunks
// are given back then too.

#include "Core/CMemPool.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <cerrno>

// The C++ runtime's release of its own start-up blocks.
namespace __gnu_cxx {
void __freeres();
}

namespace {

// Values of the once word; 0 is PTHREAD_ONCE_INIT.
constexpr LONG kOnceUntouched = 0;
constexpr LONG kOnceDone = 1;
constexpr LONG kOnceRunning = 2;

// Keys: the runtimes take one or two (emulated thread_local, thread exit
// handlers). Each has its own callback, since a fiber-local storage callback
// is told the value only.
constexpr int kMaxKeys = 8;

struct CRuntimeKey {
    volatile LONG used;
    DWORD index;
    void (*volatile destructor)(void*);
};

CRuntimeKey keys[kMaxKeys];

template <int N>
void WINAPI destroyValue(void* value)
{
    if (void (*destructor)(void*) = keys[N].destructor)
        if (value)
            destructor(value);
}

const PFLS_CALLBACK_FUNCTION keyCallbacks[kMaxKeys] = {
    &destroyValue<0>, &destroyValue<1>, &destroyValue<2>, &destroyValue<3>,
    &destroyValue<4>, &destroyValue<5>, &destroyValue<6>, &destroyValue<7>,
};

// Frees the keys still held when the DLL is unloaded (or the process ends),
// after every other static: each thread's value goes to its destructor. Then
// the exception arena (nothing throws any more) and the closed small-object
// pool's chunks (no block of theirs is freed any more).
struct CRuntimeRelease {
    ~CRuntimeRelease()
    {
        for (CRuntimeKey& key : keys) {
            if (key.used) {
                FlsFree(key.index);
                key.destructor = nullptr;
                key.used = 0;
            }
        }
        __gnu_cxx::__freeres();
        zem::memPoolRelease();
    }
};

CRuntimeRelease runtimeRelease ZEM_STATIC_ORDER(zem::kStaticRuntimeRelease);

}  // namespace

extern "C" {

// Runs `init` once per word; a caller that finds another running it waits
// until it has finished. Always succeeds. `init` must not throw (the
// runtimes' never do): the word would stay running.
int __wrap_pthread_once(volatile LONG* once, void (*init)(void))
{
    if (InterlockedCompareExchange(once, kOnceUntouched, kOnceUntouched) == kOnceDone)
        return 0;
    if (InterlockedCompareExchange(once, kOnceRunning, kOnceUntouched) == kOnceUntouched) {
        init();
        InterlockedExchange(once, kOnceDone);
        return 0;
    }
    while (InterlockedCompareExchange(once, kOnceUntouched, kOnceUntouched) != kOnceDone)
        SwitchToThread();
    return 0;
}

int __wrap_pthread_key_create(unsigned* key, void (*destructor)(void*))
{
    for (int k = 0; k < kMaxKeys; ++k) {
        if (InterlockedCompareExchange(&keys[k].used, 1, 0) != 0)
            continue;
        keys[k].destructor = destructor;
        const DWORD index = FlsAlloc(keyCallbacks[k]);
        if (index == FLS_OUT_OF_INDEXES) {
            keys[k].destructor = nullptr;
            InterlockedExchange(&keys[k].used, 0);
            return EAGAIN;
        }
        keys[k].index = index;
        *key = unsigned(k);
        return 0;
    }
    return EAGAIN;
}

// As the threads runtime does: the values still set are not destroyed.
int __wrap_pthread_key_delete(unsigned key)
{
    if (key >= unsigned(kMaxKeys) || !keys[key].used)
        return EINVAL;
    keys[key].destructor = nullptr;
    FlsFree(keys[key].index);
    InterlockedExchange(&keys[key].used, 0);
    return 0;
}

void* __wrap_pthread_getspecific(unsigned key)
{
    if (key >= unsigned(kMaxKeys) || !keys[key].used)
        return nullptr;
    // FlsGetValue clears the thread's last error; a caller may be between a
    // failed call and its GetLastError.
    const DWORD lastError = GetLastError();
    void* value = FlsGetValue(keys[key].index);
    SetLastError(lastError);
    return value;
}

int __wrap_pthread_setspecific(unsigned key, const void* value)
{
    if (key >= unsigned(kMaxKeys) || !keys[key].used)
        return EINVAL;
    return FlsSetValue(keys[key].index, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"
