#pragma once
// Turns a hardware fault (access violation, integer divide by zero, illegal
// instruction, in-page error, floating-point fault ...) raised by our own code
// inside guardEntry into a jump back to that guard, which logs it and gives
// the entry's neutral answer, instead of ending the host.
//
// How: guardEntry keeps a CCrashFrame on its stack, marked with
// __builtin_setjmp, and links it into the calling thread's chain (a TLS slot)
// for the time its body runs. A vectored exception handler, installed when
// this module's statics are built and removed when they are destroyed, looks
// at every exception in the process and takes one only when all of these
// hold: the code is a hardware fault, the exception can be continued, the
// faulting instruction lies in this module's image, and the thread is inside
// a guard that has not crashed yet. It then records the code and address in
// the innermost frame and resumes the thread in a small stub that unlinks
// that frame and long-jumps to it. Anything else (the host's own faults,
// C++ exceptions, debugger and thread-naming exceptions, a fault on a thread
// outside every guard) is passed on untouched.
//
// An exception raised through kernel32's RaiseException carries the address
// of that function, not ours, and is passed on like any other from outside
// our image (our code raises none); the system's RtlRaiseException called
// from our code carries its caller's address and is taken.
//
// A stack overflow is passed on too: its guard page is spent, so the thread
// could not survive a second one, and the handler would run on the last page.
//
// What the jump abandons: the frames between the guard and the fault are
// dropped without unwinding. Their destructors do not run (the locks of ours
// they held, which the frame keeps, the guard leaves), memory they owned leaks, and an object they were changing may
// be left half-changed. Callers that own such state must stop using it after
// a crash (the VST effect treats its instance as broken). The jump also
// crosses any system or host frames between the two, so every callback that
// the system or the host calls into our code must be a guarded entry itself
// (window, timer and thread procedures are): then the innermost guard is
// always in the callback, below those frames.
//
// Threads: enter and leave touch only the calling thread's slot; they neither
// allocate nor lock, so the audio thread may use them. The handler runs on the
// faulting thread.

#include "Core/CThreadSlot.h"

#include <cstdint>

namespace zem {

// One guarded entry's mark; lives on the guard's stack while its body runs.
struct CCrashFrame {
    // Locks of ours taken in the body and held now, oldest first: after a
    // crash the guard leaves them (CLock.h). Beyond the array only counted.
    static constexpr int kHeldLocks = 8;
    void* held[kHeldLocks];
    int heldCount;
    void* jump[5];          // __builtin_setjmp's buffer
    CCrashFrame* outer;     // the guard this one runs inside, or null
    uintptr_t stack;        // where the stub may run: below the guard's frame
    uint32_t code;          // the exception code once crashed, else 0
    uintptr_t address;      // the faulting instruction
    uintptr_t access;       // for an access violation: 0 read, 1 write, 8 execute
    uintptr_t target;       // for an access violation: the address touched
};

class CCrashGuard {
public:
    // Links the frame as the calling thread's innermost guard; a no-op while
    // the handler is not installed (before this module's statics are built
    // and after they are destroyed). Inline: every entry's guard runs it.
    static void enter(CCrashFrame& frame) noexcept
    {
        if (!installed)
            return;
        frame.outer = reinterpret_cast<CCrashFrame*>(frames.get());
        // The stub runs below the stack the guard uses now.
        uintptr_t stack;
#if defined(__x86_64__)
        asm volatile("movq %%rsp, %0" : "=r"(stack));
#else
        asm volatile("movl %%esp, %0" : "=r"(stack));
#endif
        frame.stack = stack;
        frame.code = 0;
        frame.address = 0;
        frame.access = 0;
        frame.target = 0;
        frame.heldCount = 0;
        frames.set(reinterpret_cast<intptr_t>(&frame));
    }
    // A lock of ours taken and left on the calling thread (CLock.h): kept in
    // the innermost guard's frame, so that a crash leaves none held.
    static void lockTaken(void* lock) noexcept
    {
        if (!installed)
            return;
        auto* frame = reinterpret_cast<CCrashFrame*>(frames.get());
        if (!frame)
            return;
        if (frame->heldCount < CCrashFrame::kHeldLocks)
            frame->held[frame->heldCount] = lock;
        ++frame->heldCount;
    }
    static void lockLeft(void* lock) noexcept
    {
        if (!installed)
            return;
        for (auto* frame = reinterpret_cast<CCrashFrame*>(frames.get()); frame; frame = frame->outer) {
            const int kept = frame->heldCount < CCrashFrame::kHeldLocks ? frame->heldCount : CCrashFrame::kHeldLocks;
            for (int i = kept - 1; i >= 0; --i)
                if (frame->held[i] == lock) {
                    for (int j = i + 1; j < kept; ++j)
                        frame->held[j - 1] = frame->held[j];
                    --frame->heldCount;
                    return;
                }
            // One of those only counted.
            if (frame->heldCount > CCrashFrame::kHeldLocks) {
                --frame->heldCount;
                return;
            }
        }
    }
    // Unlinks it again (the stub has done so after a crash).
    static void leave(CCrashFrame& frame) noexcept
    {
        if (installed)
            frames.set(reinterpret_cast<intptr_t>(frame.outer));
    }

    // The handler's decision for an exception raised on the calling thread,
    // without side effects: whether it would jump back to the innermost guard.
    static bool catches(uint32_t code, uint32_t flags, uintptr_t address) noexcept;
    // Whether the code is one of the hardware faults a guard takes.
    static bool isHardwareFault(uint32_t code) noexcept;
    // Whether the address lies inside this module's image.
    static bool isOwnAddress(uintptr_t address) noexcept;
    // Whether the handler is installed.
    static bool isInstalled() noexcept;

    // Logs "Crash in <entry>: <what> at <module>+0x<offset>." for a frame
    // the handler jumped back to.
    static void logCrash(const char* entry, const CCrashFrame& frame) noexcept;
    // A readable name for the code ("access violation", "integer divide by
    // zero", ...); "exception 0x<code>" for one without a name, written into
    // the given buffer.
    static const char* describe(uint32_t code, char* buffer, int size) noexcept;

    // The handler's registration (constant-initialised: null until it is
    // installed and once it is removed) and the calling thread's innermost
    // frame, for the inline enter and leave.
    static void* installed;
    static CThreadSlot frames;
};

}  // namespace zem
