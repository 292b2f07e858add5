#include "UI/Layout/CLayoutProgram.h"

#include <gtest/gtest.h>

using namespace zem;

TEST(CLayoutProgram, StartsEmpty)
{
    CLayoutProgram p;
    EXPECT_EQ(p.getCount(), 0);
    EXPECT_EQ(p.getCapacity(), 0);
}
