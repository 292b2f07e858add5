// What a call to the host costs the thread that posts it while the host
// runs a loop inside one of our calls (a box in its begin edit handler)
// with the record full of calls waiting for that loop. Each entry the loop
// dispatches does one of: post an automate, run at its end; post nothing;
// post a drag's begin, which the host then has, or its end (timed as one
// pair); post an automate whose call to the host makes an entry of its own
// posting another parameter's automate (a host asking back), each run at
// its entry's end. Each is timed with nothing waiting below the loop's
// floor and with the record full there (254 calls, 253 beside a drag's
// begin, which holds room for its end), side by side in one run. The
// target: with the record full, an entry that posts costs at most 10 %
// more than with nothing waiting (the waiting calls are never walked).
// Last, the usual post, no loop running: an entry posting an automate.
// --smoke checks that every call posted in the loop reached the host inside
// it and that those waiting below reached it after, round after round.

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
constexpr int32_t kOpener = 1, kAutomate = 2, kCloser = 3, kDragBegin = 4;
// The loop's entries post of kLooped; a host asking back posts of kAsked.
constexpr int32_t kLooped = 7, kAsked = 8;
constexpr int kWaiting = 254;

double nowSeconds()
{
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// What each entry the host's loop dispatches does.
enum class Entry { Automate, Nothing, Drag, AskedBack };
constexpr Entry kEntries[] = {Entry::Automate, Entry::Nothing, Entry::Drag, Entry::AskedBack};
constexpr const char* kEntryNames[] = {
    "entry posting an automate",
    "entry posting nothing",
    "drag's begin and end, its begin at the host",
    "automate whose host call posts another",
};

// Calls the host hears per round of the loop.
int heardPerRound(Entry entry)
{
    return entry == Entry::Automate ? 1 : entry == Entry::Nothing ? 0 : 2;
}

// Calls waiting below the loop's floor that fill the record beside the
// entry's own.
int fullFor(Entry entry)
{
    return entry == Entry::Drag ? kWaiting - 1 : kWaiting;
}

// The host: counts what it gets, runs the timed loop inside the opener's
// call and, asked to, makes an entry inside the loop's automates.
class Host : public zem::CCallOutTarget {
public:
    int rounds = 0;  // of the loop
    Entry entry = Entry::Automate;
    double nsPerRound = 0.0;
    long heard = 0, heardInLoop = 0, waitingInLoop = -1;

    intptr_t runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt) override
    {
        if (!CCallOut::enterHost())
            return 0;
        ++heard;
        if (opcode == kOpener)
            loop();
        else if (opcode == kAutomate && index == kLooped && entry == Entry::AskedBack)
            guardEntry("the host asking back",
                       [&] { CCallOut::post(this, kAutomate, kAsked, 0, opt, CCallOut::Kind::Automation); });
        CCallOut::leaveHost();
        return 1;
    }
    ~Host() { CCallOut::forget(this); }

private:
    void loop()
    {
        const long before = heard;
        const double start = nowSeconds();
        for (int i = 0; i < rounds; ++i)
            if (entry == Entry::Drag) {
                guardEntry("the drag's button down", [&] {
                    CCallOut::post(this, kDragBegin, kLooped, 0, 0.0f, CCallOut::Kind::BeginEdit);
                });
                guardEntry("the drag's button up",
                           [&] { CCallOut::post(this, kCloser, kLooped, 0, 0.0f, CCallOut::Kind::EndEdit); });
            } else {
                guardEntry("a message the host's loop dispatches", [&] {
                    if (entry != Entry::Nothing)
                        CCallOut::post(this, kAutomate, kLooped, 0, float(i), CCallOut::Kind::Automation);
                });
            }
        nsPerRound = (nowSeconds() - start) * 1e9 / rounds;
        heardInLoop = heard - before;
        waitingInLoop = CCallOut::waitingHere();
    }
};

// One round: `waiting` calls wait below the loop's floor while it runs
// `rounds` rounds of `entry`. Nanoseconds per round.
double round(Host& host, int waiting, int rounds, Entry entry)
{
    host.rounds = rounds;
    host.entry = entry;
    guardEntry("the user's gesture", [&] {
        CCallOut::post(&host, kOpener, 0, 0, 0.0f, CCallOut::Kind::BeginEdit);
        for (int j = 0; j < waiting; ++j)
            CCallOut::post(&host, kAutomate, 1000 + j, 0, 0.5f, CCallOut::Kind::Automation);
    });
    // The gesture ends, as a user's does: a begin left open holds room for
    // its end, so each round would leave the next less room.
    guardEntry("the gesture's end",
               [&] { CCallOut::post(&host, kCloser, 0, 0, 0.0f, CCallOut::Kind::EndEdit); });
    return host.nsPerRound;
}

// The usual post, no loop running: `posts` entries each posting an
// automate. Nanoseconds per entry.
double plain(Host& host, int posts)
{
    host.entry = Entry::Automate;
    const double start = nowSeconds();
    for (int i = 0; i < posts; ++i)
        guardEntry("the user's turn",
                   [&] { CCallOut::post(&host, kAutomate, kLooped, 0, float(i), CCallOut::Kind::Automation); });
    return (nowSeconds() - start) * 1e9 / posts;
}

int smoke()
{
    int failures = 0;
    // Two rounds each: the timed run repeats them, so the first must leave
    // the record as it found it.
    for (int e = 0; e < 4; ++e)
        for (int waiting : {0, fullFor(kEntries[e])}) {
            Host host;
            const long inLoop = 100 * heardPerRound(kEntries[e]);
            for (int r = 1; r <= 2; ++r) {
                round(host, waiting, 100, kEntries[e]);
                const bool right = host.heardInLoop == inLoop && host.waitingInLoop == waiting &&
                                   host.heard == r * (1 + inLoop + waiting + 1) && CCallOut::waitingHere() == 0;
                if (!right) {
                    std::printf("%s, %d waiting, round %d: %ld heard in the loop, %ld waiting there, %ld in all\n",
                                kEntryNames[e], waiting, r, host.heardInLoop, host.waitingInLoop, host.heard);
                    ++failures;
                }
            }
        }
    Host host;
    plain(host, 100);
    if (host.heard != 100 || CCallOut::waitingHere() != 0) {
        std::printf("no loop: %ld heard\n", host.heard);
        ++failures;
    }
    std::printf("%s\n", failures ? "smoke: wrong calls" : "smoke: calls right");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0)
        return smoke();

    constexpr int kRounds = 200000;
    constexpr int kRepeats = 7;
    Host host;
    // [entry][nothing waiting or the record full]
    double best[4][2];
    double bestPlain = 1e30;
    for (auto& row : best)
        row[0] = row[1] = 1e30;
    // Interleaved repeats, best of each: the machine's noise hits all alike.
    for (int r = 0; r < kRepeats; ++r) {
        for (int e = 0; e < 4; ++e)
            for (int full = 0; full < 2; ++full)
                best[e][full] = std::min(best[e][full], round(host, full ? fullFor(kEntries[e]) : 0, kRounds, kEntries[e]));
        bestPlain = std::min(bestPlain, plain(host, kRounds));
    }

    bool met = true;
    for (int e = 0; e < 4; ++e) {
        const double ratio = best[e][1] / best[e][0];
        std::printf("%-45s nothing waiting %8.1f ns, %d waiting %8.1f ns (%.3fx)\n", kEntryNames[e], best[e][0],
                    fullFor(kEntries[e]), best[e][1], ratio);
        if (kEntries[e] != Entry::Nothing)
            met = met && ratio <= kTarget;
    }
    std::printf("%-45s no loop running  %8.1f ns\n", kEntryNames[0], bestPlain);
    std::printf("%s: an entry posting with the record full costs at most %.2fx one with nothing waiting\n",
                met ? "PASS" : "FAIL", kTarget);
    return 0;
}
