// The test build's lock-order checker (Core/CLockOrder.h): what it reports,
// what it lets pass, and that another thread's locks do not count for the
// rank; equal-rank pairs taken in both orders, calls out under a lock, a lock
// taken off its own thread.

#include "Core/CLock.h"
#include "Core/CLockOrder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace zem;

namespace {

// Shared between the reporter and the test bodies: the reporter is a plain function pointer and
// can capture nothing, so what it receives lands at namespace scope. It has no guard of its own; a
// test that starts a second thread joins it before reading the messages.
std::vector<std::string> reported;

// Copies the text into a string, so a message stays readable after the checker returns. It then
// returns normally, which lets a test run on past an inversion and count what was reported.
void capture(const char* message)
{
    reported.push_back(message);
}

// Captures what the checker reports for the test's duration.
class LockOrderTest : public testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        // The setter hands back the reporter it replaces. It is kept so that TearDown can restore
        // it, and the tests nest inside whatever was installed before.
        previous = setLockOrderReporter(&capture);
    }
    void TearDown() override
    {
        setLockOrderReporter(previous);
        // A lock still counted here would pass into the next test on this thread and change what
        // that test sees as held.
        EXPECT_EQ(lockOrderHeldCount(), 0);
    }

    LockOrderReporter previous = nullptr;
};

// Builds the "file:line" form in which a report names a site. The file is this one, so it fits
// only locks taken and calls made in this file.
std::string here(int line)
{
    return std::string(__FILE__) + ":" + std::to_string(line);
}

// Builds the form in which a report names a lock, with the rank as its number: the registry lock
// gives "registry (rank 5)".
std::string ranked(const char* name, LockRank rank)
{
    return std::string(name) + " (rank " + std::to_string(int(rank)) + ")";
}

// How the lower lock is taken after the higher one.
struct Entry {
    const char* name;
    // Takes and leaves the lock, and writes to line where it was taken. The site lies inside the
    // callable, so the test can't work it out from outside.
    std::function<void(CCriticalSection&, int& line)> take;
};

}  // namespace

// Takes the registry lock (rank 5) under the parameter lock (rank 8), once for each way of
// entering a section, and expects one report with both sites.
TEST_F(LockOrderTest, AnInversionNamesBothLocksAndWhereEachWasTaken)
{
    const std::vector<Entry> entries = {
        {"CLock",
         [](CCriticalSection& s, int& line) {
             // The lock must stay on the very next line: the expected site is this line plus one,
             // so a line put between them breaks the match.
             line = __LINE__ + 1;
             CLock lock(s);
         }},
        {"enterSection",
         [](CCriticalSection& s, int& line) {
             line = __LINE__ + 1;
             enterSection(s);
             leaveSection(s);
         }},
    };
    CCriticalSection registry(LockRank::Registry, "registry");
    CCriticalSection param(LockRank::Param, "parameter");
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // SetUp clears just once for the whole test. Without this, the second entry would find the
        // first one's report and the count of one would fail.
        reported.clear();
        int takenLine = 0;
        {
            const int heldLine = __LINE__ + 1;
            CLock held(param);
            entry.take(registry, takenLine);
            // Stops the test before the first element is read, which would be undefined on an
            // empty vector.
            ASSERT_EQ(reported.size(), 1u);
            const std::string& m = reported[0];
            EXPECT_NE(m.find(ranked("registry", LockRank::Registry) + " taken at " + here(takenLine)), std::string::npos)
                << m;
            EXPECT_NE(m.find("while holding " + ranked("parameter", LockRank::Param) + " taken at " + here(heldLine)),
                      std::string::npos)
                << m;
        }
    }
}

// The cases run in the order listed and share their locks, so an equal-rank order seen in one case
// still stands in the later ones. Moving a case or adding a nesting can therefore change what
// another case proves.
TEST_F(LockOrderTest, TheOrderReEntryEqualRanksAndUnrankedLocksPass)
{
    CCriticalSection collector(LockRank::Collector, "collector");
    CCriticalSection paramA(LockRank::Param, "parameter");
    CCriticalSection paramB(LockRank::Param, "parameter link");
    CCriticalSection env(LockRank::Env, "audio environment");
    CCriticalSection unranked;
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"lower, then higher ranks",
         [&] {
             CLock a(collector);
             CLock b(paramA);
             CLock c(env);
         }},
        {"a held lock re-entered under a higher one",
         [&] {
             // The last takes are of rank 8 under a higher rank, yet pass because this thread
             // already holds that lock and can't block on it.
             CLock a(paramA);
             CLock b(env);
             CLock c(paramA);
             enterSection(paramA);
             leaveSection(paramA);
         }},
        {"equal ranks, a held one re-entered",
         [&] {
             // The first two takes set the order paramA, then paramB. The third takes paramA while
             // paramB is held, but as a re-entry it must not count as the opposite order.
             CLock a(paramA);
             CLock b(paramB);
             CLock c(paramA);
         }},
        {"equal ranks, the same order again",
         [&] {
             CLock a(paramA);
             CLock b(paramB);
         }},
        {"equal ranks, another pair the other way",
         [&] {
             // A lock of its own, so that paramA comes second here though it came first with
             // paramB. The order is kept for each pair of locks, not for a lock or a name alone.
             CCriticalSection paramC(LockRank::Param, "parameter");
             CLock c(paramC);
             CLock a(paramA);
         }},
        {"an unranked lock under a ranked one",
         [&] {
             CLock a(env);
             CLock b(unranked);
         }},
        {"a ranked lock under an unranked one",
         [&] {
             CLock b(unranked);
             CLock a(collector);
         }},
        {"a null lock",
         [&] {
             CLock a(env);
             // The cast picks the pointer constructor. A null lock must neither be reported nor
             // stay on the held count, which is checked after the case.
             CLock b(static_cast<CCriticalSection*>(nullptr));
         }},
        {"a known nesting at its site: a parameter under a data store's bridge provider",
         [&] {
             CCriticalSection provider(LockRank::BridgeProvider, "bridge provider");
             CLock a(provider);
             // The site is passed by hand, so the take counts as made in that source file. The
             // same nesting taken from this file is reported further down.
             enterSection(paramA, "Sources/Audio/Wrapper/CAudioWrapperGlobalParam.cpp", 1);
             leaveSection(paramA);
         }},
        {"the lower lock after the higher one is left",
         [&] {
             { CLock a(env); }
             // The inner braces have already released the higher lock, so the rank check compares
             // with what is held now and not with what was held earlier.
             CLock b(collector);
         }},
    };
    for (const auto& c : cases) {
        c.second();
        EXPECT_TRUE(reported.empty()) << c.first << ": " << (reported.empty() ? "" : reported[0]);
        EXPECT_EQ(lockOrderHeldCount(), 0) << c.first;
        reported.clear();
    }
    // Known nestings hold by name and site only; the registry under a
    // parameter's link lock is none.
    {
        // The same two ranks and names as in the known nesting above, but with this file as the
        // site, so the exception doesn't apply and the first of the two reports is made.
        CCriticalSection provider(LockRank::BridgeProvider, "bridge provider");
        CLock a(provider);
        CLock b(paramA);
    }
    {
        CCriticalSection registry(LockRank::Registry, "registry");
        // The held lock has the rank of a parameter but another name, and the registry below it
        // gives the second report.
        CLock a(paramB);
        CLock b(registry);
    }
    EXPECT_EQ(reported.size(), 2u);
}

// Holds the parameter lock on a second thread while this one takes the registry lock. If held
// locks were counted across threads, that would be rank 5 under rank 8 and be reported.
TEST_F(LockOrderTest, AnotherThreadsLocksDoNotCount)
{
    CCriticalSection registry(LockRank::Registry, "registry");
    CCriticalSection param(LockRank::Param, "parameter");
    // Both events are manual-reset and start unset, so a wait that begins after the event was set
    // still passes.
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        CLock held(param);
        // Set only after the lock is taken, so when the main thread's wait ends, the parameter
        // lock is known to be held over there.
        SetEvent(holding);
        WaitForSingleObject(done, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(holding, 60000), WAIT_OBJECT_0);
    {
        CLock lower(registry);
        // Held by the other thread: this one only tries it.
        EXPECT_FALSE(tryEnterSection(param));
    }
    // The order matters: the other thread waits without limit, so done has to be set before the
    // join, and the handles are closed only once that thread no longer uses them.
    SetEvent(done);
    other.join();
    CloseHandle(holding);
    CloseHandle(done);
    EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
}

TEST_F(LockOrderTest, ACallOutUnderARankedLockNamesTheCallAndTheHighestLock)
{
    CCriticalSection collector(LockRank::Collector, "collector");
    CCriticalSection param(LockRank::Param, "parameter");
    CCriticalSection env(LockRank::Env, "audio environment");
    CCriticalSection link(LockRank::Param, "parameter link");
    CCriticalSection unranked;
    struct Case {
        const char* name;
        std::vector<CCriticalSection*> held;
        // In the last case the parameter and link locks share the highest rank, at index 1 and 2,
        // so the newer one, 2, is named. The collector entered again after them is newer still but
        // ranks lower, and doesn't win.
        int named;  // the index of the lock the report names; -1: no report
    };
    const std::vector<Case> cases = {
        {"no lock held", {}, -1},
        {"an unranked lock held", {&unranked}, -1},
        {"one ranked lock", {&param}, 0},
        {"the highest of three", {&collector, &param, &env}, 2},
        {"the newest of equals", {&collector, &param, &link, &collector}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        // Keeps the locks held until the round ends, so the call out below is made under the whole
        // set.
        std::vector<std::unique_ptr<CLock>> locks;
        std::vector<int> lines;
        for (CCriticalSection* s : c.held) {
            lines.push_back(__LINE__);
            // The site is passed explicitly because the lock is constructed inside make_unique,
            // not on this line. The lines are stored in step with the held list, so one index
            // serves both.
            locks.push_back(std::make_unique<CLock>(*s, __FILE__, lines.back()));
        }
        const int callLine = __LINE__ + 1;
        lockOrderCallOut("audioMasterBeginEdit");
        if (c.named < 0) {
            EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
            continue;
        }
        ASSERT_EQ(reported.size(), 1u);
        const std::string& m = reported[0];
        EXPECT_NE(m.find("lock order broken: audioMasterBeginEdit called at " + here(callLine) + " while holding " +
                         ranked(c.held[c.named]->getName(), LockRank(c.held[c.named]->getRank())) +
                         " taken at " + here(lines[c.named])),
                  std::string::npos)
            << m;
        // The report also carries the id of the thread that made the call, here the test's own.
        EXPECT_NE(m.find("(thread " + std::to_string(GetCurrentThreadId()) + ")"), std::string::npos) << m;
    }
}

// Neither order breaks the ranks, as both locks have rank 8; the fault is only in the pair. The
// two orders never overlap in time, so the report comes from the remembered order and not from a
// real deadlock.
TEST_F(LockOrderTest, AnEqualRankPairTakenInBothOrdersIsReportedOnceWithBothSites)
{
    // Where the first order is taken: this thread or another.
    const std::vector<std::pair<const char*, bool>> cases = {{"one thread", false}, {"two threads", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        reported.clear();
        // New locks for each case, so the order learned in the first case doesn't reach the
        // second.
        CCriticalSection source(LockRank::Param, "filter source");
        CCriticalSection destination(LockRank::Param, "filter destination");
        int firstLine = 0;
        DWORD firstThread = 0;
        const auto firstOrder = [&] {
            CLock a(source);
            firstLine = __LINE__ + 1;
            CLock b(destination);
            // The callable runs twice, and in the second case on two threads. Keeping the first id
            // matters because the report names the thread on which the order was first seen, not
            // the latest.
            if (!firstThread)
                firstThread = GetCurrentThreadId();
        };
        if (c.second)
            std::thread(firstOrder).join();
        else
            firstOrder();
        firstOrder();
        EXPECT_TRUE(reported.empty()) << "the first order again: " << (reported.empty() ? "" : reported[0]);
        int heldLine = 0, takenLine = 0;
        // The second round repeats the same inversion and must stay silent. Both rounds write the
        // same two line numbers, so the values left after the loop also fit the report from the
        // first.
        for (int round = 0; round < 2; ++round) {
            heldLine = __LINE__ + 1;
            CLock b(destination);
            takenLine = __LINE__ + 1;
            CLock a(source);
        }
        ASSERT_EQ(reported.size(), 1u) << "reported once";
        const std::string& m = reported[0];
        EXPECT_NE(m.find("lock order broken: " + ranked("filter source", LockRank::Param) + " taken at " +
                         here(takenLine) + " while holding " + ranked("filter destination", LockRank::Param) +
                         " taken at " + here(heldLine) + "; the opposite order was first seen at " + here(firstLine)),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find(" on thread " + std::to_string(firstThread)), std::string::npos) << m;
    }
}

// Records member before first, destroys first, then nests a new lock at the same address the other
// way round. If the old pair outlived its lock, the new one would inherit it and the second
// nesting would be reported as an inversion.
TEST_F(LockOrderTest, ADestroyedLocksPairsDoNotMatchANewLockAtItsAddress)
{
    CCriticalSection member(LockRank::Param, "member");
    // Raw storage, aligned for the lock, lets the test choose the address. It also means that both
    // locks must be destroyed by hand.
    alignas(CCriticalSection) unsigned char place[sizeof(CCriticalSection)];
    auto* first = new (place) CCriticalSection(LockRank::Param, "linked name");
    {
        CLock a(member);
        CLock b(*first);
    }
    first->~CCriticalSection();
    auto* second = new (place) CCriticalSection(LockRank::Param, "linked name");
    // Without the same address the rest would pass even if old pairs were kept, and so prove
    // nothing.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    {
        CLock b(*second);
        CLock a(member);
    }
    second->~CCriticalSection();
    EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
}

TEST_F(LockOrderTest, ALockTakenOffItsOwnThreadNamesTheLockAndBothThreads)
{
    CCriticalSection drain(LockRank::EditorDrain, "drain");
    const DWORD own = GetCurrentThreadId();
    // Two calls that must pass: the thread given is the current one, and then 0, which stands for
    // no owning thread and turns the check off.
    lockOrderOnThread(&drain, own);
    lockOrderOnThread(&drain, 0);
    EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
    DWORD other = 0;
    int line = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        line = __LINE__ + 1;
        lockOrderOnThread(&drain, own);
    }).join();
    ASSERT_EQ(reported.size(), 1u);
    // Compares the whole message, unlike most tests here, so any change of its wording or of the
    // order of its parts shows up.
    EXPECT_EQ(reported[0], "lock order broken: " + ranked("drain", LockRank::EditorDrain) + " taken at " + here(line) +
                               " on thread " + std::to_string(other) + ", not on its own thread " +
                               std::to_string(own));
}

// A try can't block, so it can't complete a deadlock itself and is let through against the order.
// Once it succeeds the lock is held like any other, and blocking takes under it are checked
// against it.
TEST_F(LockOrderTest, ATryLockAgainstTheOrderPassesAndWhatIsTakenUnderItIsChecked)
{
    CCriticalSection registry(LockRank::Registry, "registry");
    CCriticalSection param(LockRank::Param, "parameter");
    CCriticalSection link(LockRank::Param, "parameter link");
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* reported;  // what the one report names as held; null: no report
    };
    const std::vector<Case> cases = {
        {"a try under a higher lock",
         [&] {
             CLock held(param);
             ASSERT_TRUE(tryEnterSection(registry));
             // The tried lock counts as held beside the first one, which is what lets later takes
             // be checked against it.
             EXPECT_EQ(lockOrderHeldCount(), 2);
             leaveSection(registry);
         },
         nullptr},
        {"a try of an equal rank adds no order",
         [&] {
             {
                 CLock a(param);
                 ASSERT_TRUE(tryEnterSection(link));
                 leaveSection(link);
             }
             // The blocking order here is link, then param, the reverse of the try above. Had the
             // try recorded param before link, this would be reported.
             CLock b(link);
             CLock a(param);
         },
         nullptr},
        {"a blocking take under a tried lock",
         [&] {
             // The tried lock has rank 8 and the registry 5, so the blocking take below it is the
             // inversion, though no blocking take of the higher lock came before.
             ASSERT_TRUE(tryEnterSection(param));
             { CLock lower(registry); }
             leaveSection(param);
         },
         "while holding parameter (rank 8)"},
        {"a blocking take against the order",
         [&] {
             CLock held(param);
             CLock lower(registry);
         },
         "while holding parameter (rank 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        c.run();
        // Checked before the branch below, so it covers the cases that expect a report as well as
        // those that don't.
        EXPECT_EQ(lockOrderHeldCount(), 0);
        if (!c.reported) {
            EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
            continue;
        }
        ASSERT_EQ(reported.size(), 1u);
        // The line is left out because the take is inside the callable. The ranks are written as
        // numbers here and in the cases, so renumbering them means changing these strings too.
        EXPECT_NE(reported[0].find(std::string("lock order broken: registry (rank 5) taken at ") + __FILE__),
                  std::string::npos)
            << reported[0];
        EXPECT_NE(reported[0].find(c.reported), std::string::npos) << reported[0];
    }
}

// Pairs alone don't show these: in a, b, c no two locks are taken in both orders, yet three
// threads could each hold one and wait for the next.
TEST_F(LockOrderTest, ACycleOfEqualRanksIsReportedOnceNamingItsLocks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> nestings;  // (held, taken), by index into the locks
        // The cycle starts at the lock whose take closes it and follows the recorded orders back.
        // In the third case the last nesting takes d while holding c; from d the orders lead to a,
        // b and c, which gives "d > a > b > c > d".
        const char* cycle;                          // the report's cycle; null: no report
    };
    const std::vector<Case> cases = {
        {"three locks", {{0, 1}, {1, 2}, {2, 0}}, "a > b > c > a"},
        {"four locks", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, "a > b > c > d > a"},
        {"four locks, the last order first", {{3, 0}, {1, 2}, {0, 1}, {2, 3}}, "d > a > b > c > d"},
        {"a chain and a shortcut", {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}}, nullptr},
        {"two chains that meet", {{0, 1}, {1, 3}, {0, 2}, {2, 3}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        // Fresh locks for each case, as orders left from an earlier one could close a cycle that
        // the case doesn't describe.
        CCriticalSection a(LockRank::Param, "a"), b(LockRank::Param, "b"), cc(LockRank::Param, "c"),
            d(LockRank::Param, "d");
        CCriticalSection* locks[] = {&a, &b, &cc, &d};
        // Each nesting twice: a cycle is reported once.
        for (int round = 0; round < 2; ++round)
            for (const auto& n : c.nestings) {
                CLock held(*locks[n.first]);
                CLock taken(*locks[n.second]);
            }
        if (!c.cycle) {
            EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
            continue;
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find(std::string("closes a cycle of locks of equal rank, each taken while holding the "
                                               "one before: ") +
                                   c.cycle + " (thread "),
                  std::string::npos)
            << reported[0];
    }
}

// Makes and destroys locks in pairs for many rounds, then checks that a plain inversion is still
// caught. The second case shows that one dead lock is enough to free a pair, even while its
// partner lives on.
TEST_F(LockOrderTest, PairsOfDestroyedLocksAreFreedSoALongSessionStaysChecked)
{
    // More rounds than the table has records: a pair kept for ever would
    // fill it, and the inversion at the end would go unseen.
    constexpr int kRounds = 40000;
    struct Case {
        const char* name;
        bool longLived;  // one lock lives through every round, nested over each new one
    };
    const std::vector<Case> cases = {{"two new locks a round", false}, {"a long-lived lock over a new one", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        CCriticalSection hub(LockRank::Param, "member map");
        for (int round = 0; round < kRounds; ++round) {
            auto inner = std::make_unique<CCriticalSection>(LockRank::Param, "member");
            auto outer = c.longLived ? nullptr : std::make_unique<CCriticalSection>(LockRank::Param, "member map");
            // The guards are declared after the locks they hold, so they release them before the
            // locks are destroyed at the end of the round.
            CLock held(outer ? *outer : hub);
            CLock taken(*inner);
        }
        // The message is evaluated only when the check fails, and then there is a first element to
        // read.
        ASSERT_TRUE(reported.empty()) << reported[0];
        CCriticalSection late(LockRank::Param, "late member");
        {
            // Sets the order hub, then late. The block after it takes them the other way, so the
            // report names the hub, "member map", as the lock taken.
            CLock held(hub);
            CLock taken(late);
        }
        {
            CLock held(late);
            CLock taken(hub);
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find("lock order broken: member map (rank 8) taken at "), std::string::npos)
            << reported[0];
    }
}

TEST_F(LockOrderTest, AGroupNestsBothWaysOnItsOwnThreadOnly)
{
    // Event deliveries of the servers whose roots were made on one thread:
    // their locks nest both ways on that thread, and nowhere else.
    const DWORD own = GetCurrentThreadId();
    // The kinds are told apart by address, not by text, as setGroup receives them as untyped
    // pointers.
    const char delivery[] = "delivery", other[] = "other";
    struct Case {
        const char* name;
        const void* secondKind;      // null: neither lock has a group
        bool secondOfNestingThread;  // the second lock's group is the first nesting's thread's, not this one's
        bool firstOnAnotherThread;   // where the first lock is taken, then the second under it
        bool oppositeOnAnotherThread;
        bool reportedBothWays;
    };
    const std::vector<Case> cases = {
        {"one thread's locks, both orders on it", delivery, false, false, false, false},
        {"one thread's locks, the other order on another thread", delivery, false, false, true, true},
        // Each order on the thread of the lock taken: no lock is off its own
        // thread, yet the two threads can close a cycle.
        {"two threads' locks of one kind", delivery, true, true, false, true},
        {"two kinds on one thread", other, false, false, false, true},
        {"locks of no group", nullptr, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        CCriticalSection first(LockRank::EventDelivery, "event delivery");
        CCriticalSection second(LockRank::EventDelivery, "event delivery");
        if (c.secondKind)
            first.setGroup(delivery, own);
        const auto nest = [&] {
            // Set inside the callable because the group may need the id of the thread that runs
            // it, which is known only there.
            if (c.secondKind)
                second.setGroup(c.secondKind, c.secondOfNestingThread ? GetCurrentThreadId() : own);
            CLock a(first);
            CLock b(second);
        };
        const auto opposite = [&] {
            CLock b(second);
            CLock a(first);
        };
        // Joined before the opposite order starts, so the two nestings can't block each other in
        // the test itself.
        if (c.firstOnAnotherThread)
            std::thread(nest).join();
        else
            nest();
        if (c.oppositeOnAnotherThread)
            std::thread(opposite).join();
        else
            opposite();
        if (!c.reportedBothWays) {
            EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
            continue;
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find("lock order broken: event delivery (rank 3) taken at "), std::string::npos)
            << reported[0];
    }
}

// Uses no fixture, as the point is the behaviour with no reporter installed. The statement runs in
// a child process, so removing the reporter there leaves this process as it was.
TEST(LockOrderDeathTest, WithoutAReporterAnInversionEndsTheProcess)
{
    // If the inversion were let through, the child would reach its own exit with code 0 and fail
    // the expected 3. The pattern is matched against the child's error output, with the
    // parentheses around the rank escaped.
    EXPECT_EXIT(
        {
            setLockOrderReporter(nullptr);
            CCriticalSection registry(LockRank::Registry, "registry");
            CCriticalSection param(LockRank::Param, "parameter");
            CLock held(param);
            CLock lower(registry);
            std::exit(0);
        },
        testing::ExitedWithCode(3), "lock order broken: registry \\(rank 5\\) taken at .* while holding parameter");
}
