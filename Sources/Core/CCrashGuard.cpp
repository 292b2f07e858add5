#include "Core/CCrashGuard.h"

#include "Core/CSystem.h"
#include "Core/CThreadSlot.h"
#include "Core/Log.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace zem {

namespace {

LONG CALLBACK onException(EXCEPTION_POINTERS* pointers);

// The handler's process-wide state. Built before, and destroyed after, every
// other static of the libraries above that might run a guarded entry.
class CCrashHandler {
public:
    CCrashHandler()
    {
        module = CSystem::getOwnModule();
        if (!module)
            return;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(module) +
                                                                    dos->e_lfanew);
        imageStart = reinterpret_cast<uintptr_t>(module);
        imageEnd = imageStart + nt->OptionalHeader.SizeOfImage;
        // First in the chain: a host's own vectored handler must not see our
        // faults before we do. Without a TLS index of its own the chain
        // would be shared by all threads: then crashes are not caught.
        if (CCrashGuard::frames.hasIndex())
            CCrashGuard::installed = AddVectoredExceptionHandler(1, onException);
    }
    ~CCrashHandler()
    {
        if (CCrashGuard::installed)
            RemoveVectoredExceptionHandler(CCrashGuard::installed);
        CCrashGuard::installed = nullptr;
    }
    CCrashHandler(const CCrashHandler&) = delete;
    CCrashHandler& operator=(const CCrashHandler&) = delete;

    CCrashFrame* innermost() const { return reinterpret_cast<CCrashFrame*>(CCrashGuard::frames.get()); }

    HMODULE module = nullptr;
    uintptr_t imageStart = 0;
    uintptr_t imageEnd = 0;
};

}  // namespace

void* CCrashGuard::installed = nullptr;
// Built before the handler, gone after it.
CThreadSlot CCrashGuard::frames ZEM_STATIC_ORDER(kStaticCrashGuard);

namespace {

CCrashHandler handler ZEM_STATIC_ORDER(kStaticCrashGuard);

// Where a caught fault resumes, on the stack below the guard: unlinks the
// crashed frame and jumps back into its guard.
[[noreturn]] void resumeAtGuard()
{
    CCrashFrame* frame = handler.innermost();
    CCrashGuard::frames.set(reinterpret_cast<intptr_t>(frame->outer));
    // The abandoned frames may have left values on the x87 register stack,
    // which must be empty at a call; the control word is kept.
    unsigned short control;
    asm volatile("fnstcw %0" : "=m"(control));
    asm volatile("fninit");
    asm volatile("fldcw %0" : : "m"(control));
    __builtin_longjmp(frame->jump, 1);
}

LONG CALLBACK onException(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const uintptr_t address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    if (!CCrashGuard::catches(record->ExceptionCode, record->ExceptionFlags, address))
        return EXCEPTION_CONTINUE_SEARCH;

    CCrashFrame* frame = handler.innermost();
    frame->code = record->ExceptionCode;
    frame->address = address;
    const bool touchesMemory =
        record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    if (touchesMemory && record->NumberParameters >= 2) {
        frame->access = record->ExceptionInformation[0];
        frame->target = record->ExceptionInformation[1];
    }

    // Resume in the stub, aligned as at a function's entry, on stack the
    // guard no longer uses (the fault's own stack pointer may be the fault).
    CONTEXT* context = pointers->ContextRecord;
    const uintptr_t top = (frame->stack - 128) & ~uintptr_t(15);
#if defined(__x86_64__)
    context->Rsp = top - sizeof(void*);
    context->Rip = reinterpret_cast<uintptr_t>(&resumeAtGuard);
#else
    context->Esp = top - sizeof(void*);
    context->Eip = reinterpret_cast<uintptr_t>(&resumeAtGuard);
#endif
    // A string instruction may have faulted with the direction flag set.
    context->EFlags &= ~DWORD(0x400);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool CCrashGuard::isHardwareFault(uint32_t code) noexcept
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
        return true;
    default:
        // Among others: stack overflow (see the header), breakpoints and
        // single steps (a debugger's), guard pages, C++ exceptions.
        return false;
    }
}

bool CCrashGuard::isOwnAddress(uintptr_t address) noexcept
{
    return address >= handler.imageStart && address < handler.imageEnd;
}

bool CCrashGuard::isInstalled() noexcept
{
    return installed != nullptr;
}

bool CCrashGuard::catches(uint32_t code, uint32_t flags, uintptr_t address) noexcept
{
    if (!installed || !isHardwareFault(code) || (flags & EXCEPTION_NONCONTINUABLE) || !isOwnAddress(address))
        return false;
    // A frame that has crashed already faulted again on its way back: the
    // next handler decides.
    const CCrashFrame* frame = handler.innermost();
    return frame && frame->code == 0;
}

const char* CCrashGuard::describe(uint32_t code, char* buffer, int size) noexcept
{
    struct Name {
        uint32_t code;
        const char* text;
    };
    static constexpr Name names[] = {
        {EXCEPTION_ACCESS_VIOLATION, "access violation"},
        {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
        {EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data"},
        {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer divide by zero"},
        {EXCEPTION_INT_OVERFLOW, "integer overflow"},
        {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
        {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
        {EXCEPTION_FLT_DENORMAL_OPERAND, "floating-point denormal operand"},
        {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point divide by zero"},
        {EXCEPTION_FLT_INEXACT_RESULT, "floating-point inexact result"},
        {EXCEPTION_FLT_INVALID_OPERATION, "floating-point invalid operation"},
        {EXCEPTION_FLT_OVERFLOW, "floating-point overflow"},
        {EXCEPTION_FLT_STACK_CHECK, "floating-point stack check"},
        {EXCEPTION_FLT_UNDERFLOW, "floating-point underflow"},
        {STATUS_FLOAT_MULTIPLE_FAULTS, "floating-point faults"},
        {STATUS_FLOAT_MULTIPLE_TRAPS, "floating-point traps"},
        {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    };
    for (const Name& name : names)
        if (name.code == code)
            return name.text;
    snprintf(buffer, size_t(size), "exception 0x%08lX", static_cast<unsigned long>(code));
    return buffer;
}

void CCrashGuard::logCrash(const char* entry, const CCrashFrame& frame) noexcept
{
    // Formatted on the stack: the abandoned frames may have held the heap.
    char codeText[32];
    char what[96];
    const char* name = describe(frame.code, codeText, sizeof codeText);
    if (frame.code == EXCEPTION_ACCESS_VIOLATION || frame.code == EXCEPTION_IN_PAGE_ERROR) {
        const char* verb = frame.access == 1 ? "writing" : frame.access == 8 ? "executing" : "reading";
        snprintf(what, sizeof what, "%s %s 0x%llx", name, verb, static_cast<unsigned long long>(frame.target));
    } else {
        snprintf(what, sizeof what, "%s", name);
    }

    char path[MAX_PATH] = "";
    const DWORD length = handler.module ? GetModuleFileNameA(handler.module, path, MAX_PATH) : 0;
    const char* moduleName = "the module";
    if (length > 0 && length < MAX_PATH) {
        const char* slash = std::strrchr(path, '\\');
        const char* forward = std::strrchr(path, '/');
        if (forward > slash)
            slash = forward;
        moduleName = slash ? slash + 1 : path;
    }

    char line[512];
    snprintf(line, sizeof line, "Crash in %s: %s at %s+0x%llx.", entry, what, moduleName,
             static_cast<unsigned long long>(frame.address - handler.imageStart));
    try {
        logLineText(line);
    } catch (...) {
        // Nothing more can be said.
    }
}

}  // namespace zem
