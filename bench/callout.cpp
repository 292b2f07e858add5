// What a call to the host costs the thread that posts it while the host
// runs a loop inside one of our calls (a box in its begin edit handler)
// with the record full of calls waiting for that loop: an entry the loop
// dispatches posts an automate and runs it at its end, and an entry that
// posts nothing ends, each timed with nothing waiting below the loop's
// floor and with 254 calls waiting there, side by side in one run. The
// target: with the record full, a post costs at most 10 % more than with
// nothing waiting (the waiting calls are never walked). --smoke checks that
// every call posted in the loop reached the host inside it and that those
// waiting below reached it after, round after round.

#include "Core/CCallOut.h"
#include "Core/CEntryGuard.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using zem::CCallOut;
using zem::guardEntry;

constexpr double kTarget = 1.10;
constexpr int32_t kOpener = 1, kAutomate = 2, kCloser = 3;
constexpr int kWaiting = 254;

double nowSeconds()
{
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// The host: counts what it gets, and runs the timed loop inside the
// opener's call.
class Host : public zem::CCallOutTarget {
public:
    int posts = 0;  // per round, in the loop: 0 times an empty entry
    bool postInLoop = true;
    double nsPerEntry = 0.0;
    long heard = 0, heardInLoop = 0, waitingInLoop = -1;

    intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) override
    {
        if (!CCallOut::enterHost())
            return 0;
        ++heard;
        if (opcode == kOpener)
            loop();
        CCallOut::leaveHost();
        return 1;
    }
    ~Host() { CCallOut::forget(this); }

private:
    void loop()
    {
        const long before = heard;
        const double start = nowSeconds();
        for (int i = 0; i < posts; ++i)
            guardEntry("a message the host's loop dispatches", [&] {
                if (postInLoop)
                    CCallOut::post(this, kAutomate, 7, 0, float(i), CCallOut::Kind::Automation);
            });
        nsPerEntry = (nowSeconds() - start) * 1e9 / posts;
        heardInLoop = heard - before;
        waitingInLoop = CCallOut::waitingHere();
    }
};

// One round: `waiting` calls wait below the loop's floor while it runs
// `posts` entries. Nanoseconds per entry.
double round(Host& host, int waiting, int posts, bool postInLoop)
{
    host.posts = posts;
    host.postInLoop = postInLoop;
    guardEntry("the user's gesture", [&] {
        CCallOut::post(&host, kOpener, 0, 0, 0.0f, CCallOut::Kind::BeginEdit);
        for (int j = 0; j < waiting; ++j)
            CCallOut::post(&host, kAutomate, 1000 + j, 0, 0.5f, CCallOut::Kind::Automation);
    });
    // The gesture ends, as a user's does: a begin left open holds room for
    // its end, so each round would leave the next less room.
    guardEntry("the gesture's end",
               [&] { CCallOut::post(&host, kCloser, 0, 0, 0.0f, CCallOut::Kind::EndEdit); });
    return host.nsPerEntry;
}

int smoke()
{
    int failures = 0;
    // Two rounds each: the timed run repeats them, so the first must leave
    // the record as it found it.
    for (int waiting : {0, kWaiting}) {
        Host host;
        for (int r = 1; r <= 2; ++r) {
            round(host, waiting, 100, true);
            const bool right = host.heardInLoop == 100 && host.waitingInLoop == waiting &&
                               host.heard == r * (1 + 100 + waiting + 1) && CCallOut::waitingHere() == 0;
            if (!right) {
                std::printf("%d waiting, round %d: %ld heard in the loop, %ld waiting there, %ld in all\n", waiting,
                            r, host.heardInLoop, host.waitingInLoop, host.heard);
                ++failures;
            }
        }
    }
    std::printf("%s\n", failures ? "smoke: wrong calls" : "smoke: calls right");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0)
        return smoke();

    constexpr int kPosts = 200000;
    constexpr int kRounds = 7;
    Host host;
    // [post or empty][nothing waiting or the record full]
    double best[2][2] = {{1e30, 1e30}, {1e30, 1e30}};
    // Interleaved rounds, best of each: the machine's noise hits all alike.
    for (int r = 0; r < kRounds; ++r)
        for (int kind = 0; kind < 2; ++kind)
            for (int full = 0; full < 2; ++full)
                best[kind][full] = std::min(best[kind][full], round(host, full ? kWaiting : 0, kPosts, kind == 0));

    const double postRatio = best[0][1] / best[0][0];
    const double emptyRatio = best[1][1] / best[1][0];
    std::printf("entry posting an automate, nothing waiting   %8.1f ns\n", best[0][0]);
    std::printf("entry posting an automate, %d waiting       %8.1f ns (%.3fx)\n", kWaiting, best[0][1], postRatio);
    std::printf("entry posting nothing, nothing waiting       %8.1f ns\n", best[1][0]);
    std::printf("entry posting nothing, %d waiting           %8.1f ns (%.3fx)\n", kWaiting, best[1][1], emptyRatio);
    std::printf("%s: a post with the record full costs %.3fx one with nothing waiting, target at most %.2fx\n",
                postRatio <= kTarget ? "PASS" : "FAIL", postRatio, kTarget);
    return 0;
}
