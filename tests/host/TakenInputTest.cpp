// The time left of an input wait's bound: the whole bound at its start, less
// as the tick count goes on (across its wrap too), and none once the bound
// has passed, however far past it the waiting thread runs again.

#include "TakenInput.h"

#include <gtest/gtest.h>

using namespace zem::host;

TEST(TakenInput, TheTimeLeftOfABoundNeverWrapsPastIt)
{
    constexpr DWORD kWrap = 0xFFFFFFFFu;
    const struct {
        const char* what;
        DWORD start, now, left;
    } cases[] = {
        {"at the start", 1000, 1000, 30000},
        {"a third in", 1000, 11000, 20000},
        {"a tick before the bound", 1000, 30999, 1},
        {"at the bound", 1000, 31000, 0},
        {"run again a second past the bound", 1000, 32000, 0},
        {"run again after nearly a wrap of the count", 1000, 999, 0},
        {"a third in, across the count's wrap", kWrap - 4999, 5000, 20000},
        {"past the bound, across the count's wrap", kWrap - 4999, 40000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remainingMs(c.start, c.now, 30000), c.left) << c.what;
}
