/*
 * Runs guardEntry over bodies that return or throw, and checks both the answer and the log line. A
 * body's own result passes through, while an exception is turned into the given fallback answer
 * and one line naming the entry.
 */
#include "Core/CEntryGuard.h"

#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

using namespace zem;

namespace {

struct Case {
    const char* name;
    std::function<int()> body;
    int answer;
    const char* logged;  // null: nothing logged
};

TEST(EntryGuard, AnswersNeutrallyAndLogsWhatWouldEscape)
{
    const Case cases[] = {
        {"no exception", [] { return 7; }, 7, nullptr},
        {"std::exception", []() -> int { throw std::runtime_error("boom"); }, -1, "Exception in the entry: boom"},
        {"bad_alloc", []() -> int { throw std::bad_alloc(); }, -1, "Exception in the entry: std::bad_alloc"},
        {"not an exception class", []() -> int { throw 3; }, -1, "Unknown exception in the entry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so the count of lines below covers this case alone.
        zemtest::CLineRecorder log;
        EXPECT_EQ(guardEntry("the entry", -1, c.body), c.answer);
        if (c.logged) {
            ASSERT_EQ(log.taken().size(), 1u);
            EXPECT_EQ(log.taken()[0], c.logged);
        } else {
            EXPECT_TRUE(log.taken().empty());
        }
    }

    // The void form runs the body and swallows the same way.
    zemtest::CLineRecorder log;
    int runs = 0;
    guardEntry("the void entry", [&] { ++runs; });
    guardEntry("the void entry", [&] {
        ++runs;
        throw std::logic_error("late");
    });
    // The second body counts before it throws, so 2 shows that both bodies ran and that the
    // exception did not leave guardEntry.
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(log.taken().size(), 1u);
    EXPECT_EQ(log.taken()[0], "Exception in the void entry: late");
}

}  // namespace
