/*
 * Checks how a parameter set answers reads: a stored value converts to the asked type, and the
 * caller's default comes back when the name is missing, the value does not convert or the set
 * itself is null. The tests share the same five sample entries.
 */
#include "Core/CEventParams.h"

#include <gtest/gtest.h>

using namespace zem;

namespace {

CEventParams sample()
{
    CEventParams p;
    p.param("x").setDouble(12.5);
    p.param("count").setInt(3);
    // Stored as text, so getBool has to convert it; is-ctrl is a real bool.
    p.param("is-shift").setCString("true");
    p.param("is-ctrl").setBool(false);
    p.param("label").setCString("abc");
    return p;
}

}  // namespace

TEST(CEventParams, ReadsConvertOrGiveTheDefault)
{
    const CEventParams p = sample();
    EXPECT_EQ(p.getDouble("x", -1.0), 12.5);
    EXPECT_EQ(p.getDouble("count", -1.0), 3.0);
    EXPECT_EQ(p.getInt("count", -1), 3);
    EXPECT_TRUE(p.getBool("is-shift", false));
    EXPECT_FALSE(p.getBool("is-ctrl", true));
    EXPECT_TRUE(p.getString("label") == CString("abc"));
    // A value that does not convert reads as the default.
    EXPECT_EQ(p.getDouble("label", -1.0), -1.0);
    EXPECT_EQ(p.getInt("label", -7), -7);
}

TEST(CEventParams, AMissingNameReadsAsTheDefaultAndIsNotInserted)
{
    const CEventParams p = sample();
    // The count is compared again after the reads, so a read that quietly added "y" would fail the
    // test.
    const int before = p.getCount();
    EXPECT_EQ(p.getDouble("y", -2.0), -2.0);
    EXPECT_EQ(p.getInt("y", -3), -3);
    EXPECT_TRUE(p.getBool("y", true));
    EXPECT_TRUE(p.getString("y").isEmpty());
    EXPECT_EQ(paramDouble(&p, "y", 4.0), 4.0);
    EXPECT_TRUE(paramBool(&p, "y", true));
    EXPECT_EQ(p.getCount(), before);
    EXPECT_FALSE(p.find("y"));
}

TEST(CEventParams, NullSetReadsAsEmpty)
{
    const CEventParams p = sample();
    EXPECT_EQ(paramDouble(&p, "x"), 12.5);
    EXPECT_TRUE(paramBool(&p, "is-shift"));
    EXPECT_EQ(paramDouble(nullptr, "x"), 0.0);
    EXPECT_EQ(paramDouble(nullptr, "x", 9.0), 9.0);
    EXPECT_FALSE(paramBool(nullptr, "is-shift"));
    EXPECT_TRUE(paramBool(nullptr, "is-shift", true));
}
