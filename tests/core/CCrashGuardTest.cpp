// Hardware faults raised by our code inside guardEntry come back to the guard,
// which logs them and answers neutrally; every other exception is left to
// whoever handles it after us.

#include "Core/CCrashGuard.h"
#include "Core/CEntryGuard.h"
#include "Core/CThread.h"

#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <float.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

using namespace zem;

namespace {

// ---- Faults, each in a function of its own so its address range is known --------

volatile int* volatile nullTarget = nullptr;
// Volatile, so the division in divideByZero is really carried out at run time and faults there.
volatile int divisor = 0;
volatile int dividend = 7;
// An address reserved but never committed: reading it faults.
volatile int* unmapped = nullptr;

// Returns an address 64 bytes into the reserved block, so the logged target is a specific nonzero
// value that cannot be confused with the null write.
volatile int* reserveUnmapped()
{
    void* block = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    return static_cast<volatile int*>(block) + 16;
}

// Kept out of line so that the faulting instruction lies in this function's own range, which
// liesIn checks. The return value differs from the neutral -1, so a write that did not fault would
// be noticed.
__attribute__((noinline)) int writeNull()
{
    *nullTarget = 1;
    return 1;
}

__attribute__((noinline)) int readUnmapped()
{
    // The test must set unmapped first; while it is null this would be a fault at address 0.
    return *unmapped;
}

__attribute__((noinline)) int divideByZero()
{
    return dividend / divisor;
}

__attribute__((noinline)) int illegalInstruction()
{
    // Becomes an undefined instruction on x86, and control does not come back, so no return
    // follows.
    __builtin_trap();
}

__attribute__((noinline)) int privilegedInstruction()
{
    // The processor allows hlt in kernel mode only, so in a user process it raises the privileged
    // instruction fault.
    asm volatile("hlt");
    return 1;
}

volatile float floatZero = 0.0f;

// With the divide-by-zero exception unmasked, as a host may leave it.
__attribute__((noinline)) int floatDivideByZero()
{
    // Flags left from earlier arithmetic are cleared first, so that unmasking does not report an
    // old condition at some other instruction.
    _clearfp();
    // A clear bit in the control word means unmasked. The second argument limits the change to the
    // exception bits, leaving rounding and precision alone. The change outlives this function, so
    // the caller has to contain it.
    _controlfp(_MCW_EM & ~_EM_ZERODIVIDE, _MCW_EM);
    return int(1.0f / floatZero);
}

// The system's raise called straight from our code: the exception's address
// is the call's return address, here.
__attribute__((noinline)) int raiseBoundsFault()
{
    using Raise = void(NTAPI*)(EXCEPTION_RECORD*);
    static const auto raise =
        reinterpret_cast<Raise>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlRaiseException")));
    // The zeroed flags leave the exception continuable; the decision table below expects a
    // non-continuable one to be refused.
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
    raise(&record);
    return 1;
}

// The address of the fault's offset in the log line, as an address in this
// module; 0 when the line has none.
uintptr_t loggedAddress(const std::string& line)
{
    // Searches from the end because the module name stands earlier in the line and could contain
    // the same characters.
    const size_t plus = line.rfind("+0x");
    if (plus == std::string::npos)
        return 0;
    const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    // Skips the three characters of the marker, and parsing stops at the closing period. With a
    // base of 0x140000000, a line ending in "+0x1a2b." gives 0x140001a2b.
    return base + uintptr_t(std::strtoull(line.c_str() + plus + 3, nullptr, 16));
}

// The 256 bytes are a generous bound for these tiny functions, not their true length, so a
// neighbour just behind may match too. The 0 from loggedAddress falls below start and fails.
bool liesIn(uintptr_t address, int (*function)())
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(function);
    return address >= start && address < start + 256;
}

// The log names the module without its folder, so everything up to the last backslash is dropped.
std::string exeName()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// The body serves twice: guardEntry runs it, and its address is the start of the range in which
// the logged fault must lie.
struct FaultCase {
    const char* name;
    int (*body)();
    std::string what;  // as logged between the entry and " at "
};

TEST(CrashGuard, FaultsInTheBodyAreLoggedAndAnsweredNeutrally)
{
    // Without the handler the first fault would end the whole test process, so the test stops here
    // instead.
    ASSERT_TRUE(CCrashGuard::isInstalled());
    unmapped = reserveUnmapped();
    char target[32];
    // Formats the address the way the log is expected to print it: lower-case hex without leading
    // zeros.
    snprintf(target, sizeof target, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(unmapped)));
    const FaultCase cases[] = {
        {"null write", writeNull, "access violation writing 0x0"},
        {"read of an unmapped address", readUnmapped, std::string("access violation reading ") + target},
        {"integer divide by zero", divideByZero, "integer divide by zero"},
        {"illegal instruction", illegalInstruction, "illegal instruction"},
        {"privileged instruction", privilegedInstruction, "privileged instruction"},
        {"hardware code raised from here", raiseBoundsFault, "array bounds exceeded"},
        {"unmasked float divide by zero", floatDivideByZero, "floating-point divide by zero"},
    };
    const std::string exe = exeName();
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so the count of one line below belongs to this fault
        // alone.
        zemtest::CLineRecorder log;
        bool crashed = false;
        {
            CFloatingPointGuard floatingPoint;
            EXPECT_EQ(guardEntry("the entry", -1, crashed, c.body), -1);
            // Clears the status flags raised by the float case while the block is still open, so
            // they do not reach the next case.
            _clearfp();
        }
        EXPECT_TRUE(crashed);
        const auto lines = log.taken();
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = "Crash in the entry: " + c.what + " at " + exe + "+0x";
        // Only the start is compared, as the offset after it changes with each build; the checks
        // below cover the rest.
        EXPECT_EQ(lines[0].compare(0, prefix.size(), prefix), 0) << lines[0];
        EXPECT_EQ(lines[0].back(), '.');
        EXPECT_TRUE(liesIn(loggedAddress(lines[0]), c.body)) << lines[0];
        // The thread is outside every guard again.
        EXPECT_FALSE(CCrashGuard::catches(EXCEPTION_ACCESS_VIOLATION, 0, reinterpret_cast<uintptr_t>(c.body)));
    }
    VirtualFree(const_cast<int*>(unmapped), 0, MEM_RELEASE);
}

TEST(CrashGuard, TheVoidFormAndExceptionsKeepTheirPaths)
{
    zemtest::CLineRecorder log;
    // The void form has no neutral value to return, so reaching the next statement and the log
    // line are the evidence.
    guardEntry("the void entry", [] { writeNull(); });
    // Starts as true, so the two checks for false show that guardEntry resets it for a C++
    // exception and for a normal return.
    bool crashed = true;
    EXPECT_EQ(guardEntry("the throwing entry", -1, crashed,
                         []() -> int { throw std::runtime_error("thrown after a crash"); }),
              -1);
    EXPECT_FALSE(crashed);
    EXPECT_EQ(guardEntry("the plain entry", -1, crashed, [] { return 5; }), 5);
    EXPECT_FALSE(crashed);
    const auto lines = log.taken();
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    EXPECT_EQ(lines[0].rfind("Crash in the void entry: access violation writing 0x0 at ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Exception in the throwing entry: thrown after a crash");
    // A C++ exception thrown and caught inside a guarded body stays there.
    EXPECT_EQ(guardEntry("the catching entry", -1, [] {
                  try {
                      throw std::logic_error("inside");
                  } catch (const std::exception&) {
                      return 9;
                  }
              }),
              9);
    // Still the two lines from before: taken leaves the lines in the recorder, and the catching
    // entry added none.
    EXPECT_EQ(log.taken().size(), 2u);
}

TEST(CrashGuard, TheInnermostGuardTakesTheFault)
{
    zemtest::CLineRecorder log;
    // Collects one letter per stage reached. Expected are a and b on the way in, c when the inner
    // guard answers -2, and d when the quiet guard returns 1; the last fault then gives the outer
    // -1.
    std::string steps;
    const int outer = guardEntry("the outer entry", -1, [&] {
        steps += "a";
        const int inner = guardEntry("the inner entry", -2, [&] {
            steps += "b";
            return writeNull();
        });
        steps += inner == -2 ? "c" : "?";
        // A guard that returns normally unlinks itself too.
        steps += guardEntry("the quiet entry", -3, [] { return 1; }) == 1 ? "d" : "?";
        // The outer guard is the innermost again.
        return divideByZero();
    });
    EXPECT_EQ(outer, -1);
    EXPECT_EQ(steps, "abcd");
    const auto lines = log.taken();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Crash in the inner entry: access violation", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Crash in the outer entry: integer divide by zero", 0), 0u) << lines[1];
}

// Each thread alternates divide by zero (even i) and null write (odd i), both answered with 1.
// After 200 crashes and the 1000 added by the catch, its total must be 1200.
TEST(CrashGuard, ManyCrashesOnManyThreadsLeaveEachThreadUsable)
{
    zemtest::CLineRecorder log;
    constexpr int kThreads = 4;
    constexpr int kCrashes = 200;
    // Each thread adds to its own element, and the totals are read after the joins, so no locking
    // is needed.
    int neutral[kThreads] = {};
    std::thread threads[kThreads];
    for (int t = 0; t < kThreads; ++t)
        threads[t] = std::thread([&neutral, t] {
            for (int i = 0; i < kCrashes; ++i)
                neutral[t] += guardEntry("a worker's entry", 1, [i] { return i % 2 ? writeNull() : divideByZero(); });
            // After all that the thread still throws and catches.
            try {
                throw std::runtime_error("still works");
            } catch (const std::exception&) {
                neutral[t] += 1000;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(neutral[t], kCrashes + 1000) << "thread " << t;
    // Since writeNull also returns 1, the totals cannot tell a crash from a normal return there;
    // the 800 log lines can.
    EXPECT_EQ(log.taken().size(), size_t(kThreads * kCrashes));
}

// ---- The handler's decision --------------------------------------------------------

constexpr uint32_t kCppException = 0xE06D7363;
constexpr uint32_t kGccException = 0x20474343;
constexpr uint32_t kThreadName = 0x406D1388;

// The expected answer applies inside a guard; outside one, false is expected whatever the row
// says.
struct DecisionCase {
    const char* name;
    uint32_t code;
    uint32_t flags;
    bool ownAddress;
    bool caught;  // inside a guard
};

TEST(CrashGuard, TakesOnlyOurHardwareFaultsInsideAGuard)
{
    // No fault is raised in this test: the address is merely passed to catches as the place where
    // one would have happened.
    const uintptr_t own = reinterpret_cast<uintptr_t>(&writeNull);
    const uintptr_t foreign =
        reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlRaiseException"));
    // The table depends on these two classifications; if either were wrong, its rows would test
    // something else.
    ASSERT_TRUE(CCrashGuard::isOwnAddress(own));
    ASSERT_FALSE(CCrashGuard::isOwnAddress(foreign));

    // Refused rows each break one condition: a foreign address, the non-continuable flag, or a
    // code that is not taken. Stack overflow is refused even at an address of ours.
    const DecisionCase cases[] = {
        {"access violation", EXCEPTION_ACCESS_VIOLATION, 0, true, true},
        {"in-page error", EXCEPTION_IN_PAGE_ERROR, 0, true, true},
        {"integer divide by zero", EXCEPTION_INT_DIVIDE_BY_ZERO, 0, true, true},
        {"illegal instruction", EXCEPTION_ILLEGAL_INSTRUCTION, 0, true, true},
        {"privileged instruction", EXCEPTION_PRIV_INSTRUCTION, 0, true, true},
        {"array bounds", EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 0, true, true},
        {"float divide by zero", EXCEPTION_FLT_DIVIDE_BY_ZERO, 0, true, true},
        {"float invalid operation", EXCEPTION_FLT_INVALID_OPERATION, 0, true, true},
        {"SSE traps", STATUS_FLOAT_MULTIPLE_TRAPS, 0, true, true},
        {"a host's access violation", EXCEPTION_ACCESS_VIOLATION, 0, false, false},
        {"a host's divide by zero", EXCEPTION_INT_DIVIDE_BY_ZERO, 0, false, false},
        {"non-continuable", EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, true, false},
        {"stack overflow", EXCEPTION_STACK_OVERFLOW, 0, true, false},
        {"C++ exception of another compiler", kCppException, 0, true, false},
        {"C++ exception of ours", kGccException, 0, true, false},
        {"thread naming", kThreadName, 0, true, false},
        {"breakpoint", EXCEPTION_BREAKPOINT, 0, true, false},
        {"single step", EXCEPTION_SINGLE_STEP, 0, true, false},
        {"guard page", STATUS_GUARD_PAGE_VIOLATION, 0, true, false},
        {"control-C", DBG_CONTROL_C, 0, true, false},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uintptr_t address = c.ownAddress ? own : foreign;
        EXPECT_FALSE(CCrashGuard::catches(c.code, c.flags, address)) << "outside any guard";
        // The question is asked from within the body, since the answer depends on a guard being
        // active on the calling thread.
        const bool inside = guardEntry("the entry", false, [&] { return CCrashGuard::catches(c.code, c.flags, address); });
        EXPECT_EQ(inside, c.caught) << "inside a guard";
    }
    // On a thread that never entered a guard.
    bool onOtherThread = true;
    // Starting from true, the variable becomes false only through the call. The join ends the
    // thread before the value is read.
    std::thread([&] { onOtherThread = CCrashGuard::catches(EXCEPTION_ACCESS_VIOLATION, 0, own); }).join();
    EXPECT_FALSE(onOtherThread);
}

TEST(CrashGuard, NamesTheCodes)
{
    struct NameCase {
        uint32_t code;
        const char* text;
    };
    // The last row has no name of its own and falls back to its hex code: 20 characters, which fit
    // the 32-byte buffer with the terminator.
    const NameCase cases[] = {
        {EXCEPTION_ACCESS_VIOLATION, "access violation"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer divide by zero"},
        {EXCEPTION_FLT_OVERFLOW, "floating-point overflow"},
        {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
        {0xE0001234, "exception 0xE0001234"},
    };
    for (const NameCase& c : cases) {
        char buffer[32];
        EXPECT_STREQ(CCrashGuard::describe(c.code, buffer, sizeof buffer), c.text);
    }
}

// ---- Faults we leave alone reach the handlers after ours -----------------------------

constexpr int kSeenByNextHandler = 42;

// Stands in for a host's handler: its exit code 42 proves that the access violation got past ours.
// Other codes are passed on.
LONG CALLBACK exitOnAccessViolation(EXCEPTION_POINTERS* pointers)
{
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        // TerminateProcess does not flush the C streams, so pending output is written first.
        std::fflush(stdout);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kSeenByNextHandler);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Each block runs in a child process, so the added handler and the exit do not touch this one. The
// first argument 0 puts the handler at the end of the list, behind ours. If our guard took the
// fault, the child would go on to exit with 0 instead of 42, and the test would fail.
TEST(CrashGuardDeathTest, LeavesFaultsOutsideAGuardOrOutsideOurCodeToOthers)
{
    // No guard on the faulting thread.
    EXPECT_EXIT(
        {
            AddVectoredExceptionHandler(0, exitOnAccessViolation);
            std::thread([] { writeNull(); }).join();
            std::exit(0);
        },
        testing::ExitedWithCode(kSeenByNextHandler), "");
    // A guard, but the faulting instruction is in a system DLL.
    EXPECT_EXIT(
        {
            AddVectoredExceptionHandler(0, exitOnAccessViolation);
            using Length = size_t(__cdecl*)(const char*);
            const auto length =
                reinterpret_cast<Length>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "strlen")));
            guardEntry("the entry", size_t(0), [&] { return length(const_cast<const char*>(
                                                         reinterpret_cast<volatile char*>(nullTarget))); });
            std::exit(0);
        },
        testing::ExitedWithCode(kSeenByNextHandler), "");
    // A guard, but raised through kernel32, whose address the record carries.
    EXPECT_EXIT(
        {
            AddVectoredExceptionHandler(0, exitOnAccessViolation);
            guardEntry("the entry", [] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); });
            std::exit(0);
        },
        testing::ExitedWithCode(kSeenByNextHandler), "");
}

}  // namespace
