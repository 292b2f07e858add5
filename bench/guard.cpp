// The entry guard's fixed cost per call, as the process entries pay it: the
// same small body called bare, under a guard that catches exceptions only,
// and under guardEntry (exceptions and crashes), timed side by side in one
// run. The target: guardEntry adds at most 50 ns per call over the bare
// call (a 64-frame block at 48 kHz lasts 1.3 ms). --smoke checks the answers
// and that a fault in the body comes back as the neutral answer.

#include "Core/CEntryGuard.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr double kTargetNs = 50.0;

// A body the compiler cannot fold away: a short sum over a block.
float block[64];
volatile int* volatile nowhere = nullptr;

__attribute__((noinline)) float body(int salt)
{
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
        sum += block[(salt + i) & 63];
    return sum;
}

// What the guard was before it caught crashes: zero-cost exception tables.
template <typename Result, typename Body>
__attribute__((noinline)) Result exceptionsOnly(Result neutral, Body&& run) noexcept
{
    try {
        return run();
    } catch (const std::exception&) {
    } catch (...) {
    }
    return neutral;
}

__attribute__((noinline)) float bare(int salt)
{
    return body(salt);
}

__attribute__((noinline)) float guardedOld(int salt)
{
    return exceptionsOnly(0.0f, [&] { return body(salt); });
}

__attribute__((noinline)) float guardedNew(int salt)
{
    return zem::guardEntry("the benchmark", 0.0f, [&] { return body(salt); });
}

double nowSeconds()
{
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// Nanoseconds per call; the sum goes to `sink` so the calls stay.
double timeCalls(float (*call)(int), int calls, float& sink)
{
    const double start = nowSeconds();
    float sum = 0.0f;
    for (int i = 0; i < calls; ++i)
        sum += call(i);
    const double seconds = nowSeconds() - start;
    sink += sum;
    return seconds * 1e9 / calls;
}

int smoke()
{
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        const float expected = body(i);
        if (bare(i) != expected || guardedOld(i) != expected || guardedNew(i) != expected)
            ++failures;
    }
    bool crashed = false;
    const float answer = zem::guardEntry("the benchmark", -1.0f, crashed, [] {
        *nowhere = 1;
        return 1.0f;
    });
    if (!crashed || answer != -1.0f)
        ++failures;
    std::printf("%s\n", failures ? "smoke: wrong answers" : "smoke: answers right");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 0; i < 64; ++i)
        block[i] = float(i) * 0.5f;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0)
        return smoke();

    constexpr int kCalls = 5000000;
    constexpr int kRounds = 7;
    float sink = 0.0f;
    double best[3] = {1e30, 1e30, 1e30};
    float (*const calls[3])(int) = {bare, guardedOld, guardedNew};
    // Interleaved rounds, best of each: the machine's noise hits all alike.
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k)
            best[k] = std::min(best[k], timeCalls(calls[k], kCalls, sink));

    const double added = best[2] - best[0];
    std::printf("bare call                %7.2f ns\n", best[0]);
    std::printf("exceptions-only guard    %7.2f ns (+%.2f)\n", best[1], best[1] - best[0]);
    std::printf("guardEntry               %7.2f ns (+%.2f)\n", best[2], added);
    std::printf("(checksum %g)\n", double(sink));
    std::printf("%s: guardEntry adds %.2f ns per call, target at most %.0f ns\n", added <= kTargetNs ? "PASS" : "FAIL",
                added, kTargetNs);
    return 0;
}
