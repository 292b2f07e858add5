// The C and C++ runtimes' one-time initialisation, for this DLL only (linked
// with --wrap=pthread_once, so every call from outside the threads runtime
// comes here): the unwinder's frame registration at every attach (i686), the
// guards of function-local statics, emulated thread_local.
//
// The threads runtime's own pthread_once makes the calling thread known to
// it: a TLS index for the whole load and, per thread, a duplicated thread
// handle, an event and a block, none of which it gives back when the DLL is
// freed. A host that loads and frees the plug-in over and over (a scanner)
// runs out of TLS indexes after about 1,080 loads and is ended. This one uses
// nothing but the once word.

#include <windows.h>

namespace {

// Values of the once word; 0 is PTHREAD_ONCE_INIT.
constexpr LONG kOnceUntouched = 0;
constexpr LONG kOnceDone = 1;
constexpr LONG kOnceRunning = 2;

}  // namespace

// Runs `init` once per word; a caller that finds another running it waits
// until it has finished. Always succeeds.
extern "C" int __wrap_pthread_once(volatile LONG* once, void (*init)(void))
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
