/*
 * Checks how CString stores text, switches between 8-bit and 16-bit units, compares and decodes
 * UTF-8. Capacities are in bytes and include the terminator, which takes one unit. Texts needing
 * up to 48 bytes fit in the inline buffer; longer ones go to a heap block, which grows with room
 * for 8 extra units and is cut down once the need falls to half or less. The exact capacities
 * expected here follow from these rules, so a change to the growth policy changes them too.
 */
#include "Core/CString.h"

#include "StringUnits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zem;
using zemtest::unitsOf;
using zemtest::wideOf;

namespace {

// The text passes through a C string, so c must not be the zero character, which would end it at
// once.
CString repeated(char c, int n)
{
    return CString(std::string(size_t(n), c).c_str());
}

// The terminator must stand right after the content in either width.
void expectTerminated(const CString& s)
{
    // The accessor must match the width, since the terminator is one byte in one case and a 16-bit
    // unit in the other.
    if (s.isWide())
        EXPECT_EQ(s.wideText()[s.getLength()], 0u);
    else
        EXPECT_EQ(s.text()[s.getLength()], '\0');
}

}  // namespace

TEST(CStringStorage, NewStringIsEmptyNarrowAndInline)
{
    CString s;
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_FALSE(s.isWide());
    EXPECT_TRUE(s.isInline());
    EXPECT_STREQ(s.text(), "");

    // The cast gives the null pointer the type of C text; such a text counts as empty.
    CString fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.getLength(), 0);
    EXPECT_TRUE(fromNull.isInline());
}

TEST(CStringStorage, InlineLimitAndFirstHeapBlock)
{
    CString s = repeated('x', 47);
    EXPECT_TRUE(s.isInline());
    // With its terminator the text now needs 49 bytes, one more than the inline buffer holds. The
    // added character has no defined content, so just the first 47 are compared.
    s.setLength(48, true);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.getCapacity(), 57);  // 49 + 8
    for (int i = 0; i < 47; ++i)
        ASSERT_EQ(s.charAt(i), unsigned('x')) << i;
    expectTerminated(s);

    CString w = wideOf(std::string(23, 'y').c_str());
    EXPECT_TRUE(w.isInline());
    // 24 units and the terminator take 50 bytes, so a 16-bit string leaves the inline buffer at
    // about half the length.
    w.setLength(24, true);
    EXPECT_FALSE(w.isInline());
    EXPECT_EQ(w.getCapacity(), 66);  // 50 + 16
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(w.charAt(i), unsigned('y')) << i;
    expectTerminated(w);
}

TEST(CStringStorage, HeapBlockShrinksOnlyWhenHalfEmptyAndNeverReturnsInline)
{
    CString s;
    s.setLength(91, false);  // 92 + 8
    ASSERT_EQ(s.getCapacity(), 100);
    s.setLength(59, true);  // needs 60: stays
    EXPECT_EQ(s.getCapacity(), 100);
    // Half of 100 is still a reason to shrink, and the new block has no spare room, unlike one
    // that grows.
    s.setLength(49, true);  // needs 50: exactly half, shrinks to need
    EXPECT_EQ(s.getCapacity(), 50);
    expectTerminated(s);

    s.setLength(0, false);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.getCapacity(), 1);
    // The block of 1 byte must grow again for the 11 needed; the text stays on the heap although
    // it would fit inline.
    s.appendText("0123456789");
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.getCapacity(), 19);  // 11 + 8
    EXPECT_STREQ(s.text(), "0123456789");

    CString w = wideOf(std::string(40, 'w').c_str());
    w.clear();
    EXPECT_FALSE(w.isInline());
    // The two bytes left are a single 16-bit terminator.
    EXPECT_EQ(w.getCapacity(), 2);
    expectTerminated(w);
}

TEST(CStringStorage, HeapGrowthKeepsContentOnlyWhenAsked)
{
    CString s = repeated('k', 60);
    const int capacity = s.getCapacity();
    s.setLength(200, true);
    // 200 characters and the terminator need 201 bytes, plus 8 spare.
    EXPECT_EQ(s.getCapacity(), 209);
    EXPECT_GT(s.getCapacity(), capacity);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(s.charAt(i), unsigned('k')) << i;
    EXPECT_EQ(s.text()[200], '\0');
}

TEST(CStringStorage, ToWideAllocatesExactlyAndConvertsInPlace)
{
    // The literal is split after \xE9 because the letters b to f are hexadecimal digits and would
    // be read as part of the escape.
    CString s("\xE9" "bcdefghijklmnopqrstuvwxyz1234");  // 30 characters
    ASSERT_EQ(s.getLength(), 30);
    s.toWide();
    EXPECT_TRUE(s.isWide());
    EXPECT_FALSE(s.isInline());
    // 31 units take 62 bytes, too many for the inline buffer; widening adds no spare room.
    EXPECT_EQ(s.getCapacity(), 62);
    EXPECT_EQ(s.charAt(0), 0xE9u);  // zero-extended, not sign-extended
    EXPECT_EQ(s.charAt(29), unsigned('4'));
    expectTerminated(s);

    CString small("abc");
    // Each byte becomes two within the same buffer, so converting from the front would overwrite
    // "b" before it was read; the work has to run from the end.
    small.toWide();
    EXPECT_TRUE(small.isInline());
    EXPECT_EQ(unitsOf(small), (std::vector<unsigned>{'a', 'b', 'c'}));
    expectTerminated(small);

    // On the heap with too small a block: reallocated to exactly the need.
    CString heap = repeated('h', 50);  // block of 59
    heap.toWide();
    // The 59 bytes cannot hold 51 units of 2 bytes, so the new block has exactly 102.
    EXPECT_EQ(heap.getCapacity(), 102);
    EXPECT_EQ(unitsOf(heap), std::vector<unsigned>(50, 'h'));
}

TEST(CStringStorage, ToNarrowKeepsLowBytesAndStorage)
{
    CString w = wideOf(std::string(30, 'n').c_str());
    w.appendWideChar(0x20AC);
    const int capacity = w.getCapacity();
    w.toNarrow();
    EXPECT_FALSE(w.isWide());
    // Narrowing halves the need but leaves the block alone; unlike setLength, it does not shrink
    // it.
    EXPECT_EQ(w.getCapacity(), capacity);
    EXPECT_EQ(w.getLength(), 31);
    EXPECT_EQ(w.charAt(30), 0xACu);
    expectTerminated(w);

    CString e;
    e.appendWideChar(0x20AC);
    CString copy = e.narrowedCopy();
    EXPECT_FALSE(copy.isWide());
    EXPECT_EQ(unitsOf(copy), std::vector<unsigned>{0xAC});
    EXPECT_TRUE(e.isWide());  // the source is untouched
}

TEST(CStringWidth, AssignAppendAndConcatenationWidths)
{
    const CString narrow("ab");
    const CString wide = wideOf("cd");

    CString a = narrow;
    // Appending widens the target when the added text is 16-bit, and never narrows it. Assignment
    // instead takes over the width of its source, in both directions, as the checks on c show.
    a.append(wide);
    EXPECT_TRUE(a.isWide());
    EXPECT_EQ(unitsOf(a), (std::vector<unsigned>{'a', 'b', 'c', 'd'}));

    CString b = wide;
    EXPECT_TRUE(b.isWide());
    b.append(narrow);
    EXPECT_TRUE(b.isWide());
    EXPECT_EQ(unitsOf(b), (std::vector<unsigned>{'c', 'd', 'a', 'b'}));

    CString c = wide;
    c = narrow;
    EXPECT_FALSE(c.isWide());
    EXPECT_STREQ(c.text(), "ab");
    c.assign(wide);
    EXPECT_TRUE(c.isWide());
    EXPECT_EQ(unitsOf(c), (std::vector<unsigned>{'c', 'd'}));
    c = "xyz";
    EXPECT_FALSE(c.isWide());
    EXPECT_STREQ(c.text(), "xyz");

    EXPECT_TRUE((narrow + wide).isWide());
    EXPECT_TRUE((wide + narrow).isWide());
    EXPECT_FALSE((narrow + narrow).isWide());
    EXPECT_TRUE(("pre" + wide).isWide());
    EXPECT_EQ(unitsOf("pre" + narrow), (std::vector<unsigned>{'p', 'r', 'e', 'a', 'b'}));
    // A null prefix counts as empty text.
    EXPECT_EQ(unitsOf(static_cast<const char*>(nullptr) + narrow), (std::vector<unsigned>{'a', 'b'}));

    CString d = wide.concat("\xE9");
    EXPECT_TRUE(d.isWide());
    EXPECT_EQ(unitsOf(d), (std::vector<unsigned>{'c', 'd', 0xE9}));
    CString e = narrow;
    e.appendText("\xFF");
    e.appendChar('\xE9');
    EXPECT_FALSE(e.isWide());
    EXPECT_EQ(unitsOf(e), (std::vector<unsigned>{'a', 'b', 0xFF, 0xE9}));
    CString f = wide;
    f.appendChar('\xE9');
    // The char is stored as its unsigned value; sign extension would give 0xFFE9 in a 16-bit
    // string.
    EXPECT_EQ(f.charAt(2), 0xE9u);
}

TEST(CStringWidth, AppendWideCharWidensOnlyAbove255)
{
    CString s("a");
    s.appendWideChar(0xFF);
    EXPECT_FALSE(s.isWide());
    // 255 is the last value an 8-bit string can hold. Widening must carry over the earlier 0xFF
    // unchanged.
    s.appendWideChar(0x100);
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(unitsOf(s), (std::vector<unsigned>{'a', 0xFF, 0x100}));
    expectTerminated(s);
}

TEST(CStringWidth, SelfAppendAcrossAReallocation)
{
    CString s = repeated('s', 40);
    // The 81 bytes needed force a move to the heap while the source is the old buffer, so that
    // buffer must stay readable until the copy is done.
    s.append(s);
    EXPECT_EQ(s.getLength(), 80);
    EXPECT_EQ(unitsOf(s), std::vector<unsigned>(80, 's'));
    s = s;
    EXPECT_EQ(s.getLength(), 80);

    CString t("tail");
    // The source "il" lies inside the target, and the first character added overwrites the
    // terminator that ends it. The length therefore has to be known before copying, or the copy
    // would run on.
    t.appendText(t.text() + 2);
    EXPECT_STREQ(t.text(), "tailil");
}

TEST(CStringWidth, AssigningLongAndShortContent)
{
    CString s = wideOf(std::string(100, 'w').c_str());
    const CString shortNarrow("hi");
    s = shortNarrow;
    EXPECT_FALSE(s.isWide());
    // A short text assigned to a string on the heap stays there, while the copy constructed below
    // starts with its own inline buffer.
    EXPECT_FALSE(s.isInline());
    EXPECT_STREQ(s.text(), "hi");

    CString copy(s);
    EXPECT_TRUE(copy.isInline());
    EXPECT_TRUE(copy == s);
}

TEST(CStringCompare, OneOrderByCodeUnitValueAcrossWidths)
{
    struct Case {
        CString a;
        CString b;
        int sign;
    };
    CString wideHigh;
    wideHigh.appendWideChar(0x100);
    // Units are compared as unsigned numbers, with no regard to letter case or language: "B"
    // (0x42) comes before "a" (0x61), and as a signed byte 0xE9 would wrongly sort before "z". A
    // text that is the beginning of another comes first.
    const std::vector<Case> cases = {
        {"abc", wideOf("abc"), 0},
        {wideOf("abc"), wideOf("abc"), 0},
        {"ab", "abc", -1},
        {wideOf("ab"), "abc", -1},
        {"B", "a", -1},
        {wideOf("B"), "a", -1},
        {"a", "B", 1},
        {"\xE9", "z", 1},               // unsigned bytes
        {wideOf("\xE9"), "z", 1},
        {"\xFF", wideHigh, -1},         // 255 < 256 across widths
        {wideHigh, wideOf("\xFF"), 1},
        {"", "", 0},
        {"", wideOf(""), 0},
        {"", "a", -1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const int got = c.a.compare(c.b);
        // Just the sign of the result counts, so it is reduced to -1, 0 or 1. Comparing in the
        // other direction must give the opposite sign.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << "case " << i;
        const int back = c.b.compare(c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "case " << i;
        EXPECT_EQ(c.a == c.b, c.sign == 0) << "case " << i;
        EXPECT_EQ(c.a != c.b, c.sign != 0) << "case " << i;
        EXPECT_EQ(c.a < c.b, c.sign < 0) << "case " << i;
    }
}

TEST(CStringCompare, EqualityWithCText)
{
    struct Case {
        CString s;
        const char* text;
        bool equal;
    };
    // Null C text equals the empty string and differs from any other case here.
    const std::vector<Case> cases = {
        {"abc", "abc", true},
        {wideOf("abc"), "abc", true},
        {"abc", "abd", false},
        {wideOf("abc"), "ab", false},
        {wideOf("\xE9"), "\xE9", true},
        {"", "", true},
        {"", nullptr, true},
        {"x", nullptr, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.s == c.text, c.equal) << "case " << i;
        EXPECT_EQ(c.s != c.text, !c.equal) << "case " << i;
        EXPECT_EQ(c.s.differs(c.text) != 0, !c.equal) << "case " << i;
    }
    CString hi;
    hi.appendWideChar(0x141);  // low byte 'A' must not match "A"
    EXPECT_FALSE(hi == "A");
}

TEST(CStringUTF8, DecodesByLeadByte)
{
    struct Case {
        std::string bytes;
        bool counted;
        int count;
        std::vector<unsigned> units;
        bool wide;
    };
    // Stray bytes such as 0x80, 0xF8 and 0xFF are skipped, while a sequence cut off at the end is
    // dropped. C0 80 decodes to zero and ends the text, like a real zero byte, even within the
    // given count. Values above 16 bits lose their upper part: F0 9F 98 80 is 0x1F600 and is
    // stored as 0xF600. The result becomes 16-bit just for units above 255.
    const std::vector<Case> cases = {
        {"A\xC3\xA9", false, 0, {0x41, 0xE9}, false},
        {"\xE2\x82\xAC", false, 0, {0x20AC}, true},
        {"\xF0\x9F\x98\x80", false, 0, {0xF600}, true},
        {"a\x80" "b", false, 0, {'a', 'b'}, false},
        {"a\xFF" "b", false, 0, {'a', 'b'}, false},
        {"a\xF8" "b", false, 0, {'a', 'b'}, false},
        {"a\xC0\x80" "b", false, 0, {'a'}, false},
        {"a\xC3", false, 0, {'a'}, false},
        {"a\xE2\x82", false, 0, {'a'}, false},
        {"\xC3\xA9\xE2\x82\xAC" "z", false, 0, {0xE9, 0x20AC, 'z'}, true},
        {"", false, 0, {}, false},
        {"abc", true, 2, {'a', 'b'}, false},
        {"a\xE2\x82\xAC", true, 3, {'a'}, false},
        {std::string("a\0b", 3), true, 3, {'a'}, false},
        {"\xC3\xA9", true, 2, {0xE9}, false},
        {"abc", true, 0, {}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The earlier content must be replaced, also when the new text is empty.
        CString s("previous");
        if (c.counted)
            s.setUTF8(c.bytes.data(), c.count);
        else
            s.setUTF8(c.bytes.c_str());
        EXPECT_EQ(unitsOf(s), c.units) << "case " << i;
        EXPECT_EQ(s.isWide(), c.wide) << "case " << i;
        expectTerminated(s);
    }
}

TEST(CStringUTF8, MakesRoomThirtyTwoUnitsAtATime)
{
    // 100 characters: room 32 (inline), 64 (73 bytes), 96 (105), 128 (137);
    // the final length of 100 needs 101 bytes, so the block stays.
    CString s;
    s.setUTF8(std::string(100, 'u').c_str());
    EXPECT_EQ(s.getLength(), 100);
    // The 101 bytes needed are more than half of 137, so setting the final length leaves the block
    // as it is.
    EXPECT_EQ(s.getCapacity(), 137);
    expectTerminated(s);

    // 33 characters: room 64 (73 bytes), then shrunk to exactly 34.
    CString t;
    t.setUTF8(std::string(33, 't').c_str());
    EXPECT_EQ(t.getLength(), 33);
    // The 34 bytes needed are less than half of 73, so here the final length does shrink the
    // block.
    EXPECT_EQ(t.getCapacity(), 34);
}

TEST(CStringUTF8, StartsFromAnEmptyNarrowString)
{
    CString s = wideOf(std::string(60, 'w').c_str());
    s.setUTF8("ok");
    // Decoding starts again in 8 bits whatever the width before, yet keeps the string on the heap.
    EXPECT_FALSE(s.isWide());
    EXPECT_FALSE(s.isInline());
    EXPECT_STREQ(s.text(), "ok");

    CString n("x");
    n.setUTF8(nullptr);
    EXPECT_EQ(n.getLength(), 0);
}

TEST(CStringGlobal, EmptyStringIsSharedEmptyAndNarrow)
{
    // Comparing addresses shows that the function returns the shared object itself and not a copy.
    EXPECT_EQ(&getEmptyString(), &emptyString);
    EXPECT_EQ(emptyString.getLength(), 0);
    EXPECT_FALSE(emptyString.isWide());
    EXPECT_TRUE(emptyString.isInline());
    EXPECT_TRUE(emptyString == "");
}

TEST(CStringGlobal, HeapStringsUseTheSmallObjectAllocator)
{
    // The text has 55 characters, over the inline limit of 47, so both the object and its text are
    // allocated and the delete has to release both.
    CString* s = new CString("held by pointer, long enough to leave the inline buffer");
    EXPECT_FALSE(s->isInline());
    EXPECT_TRUE(*s == "held by pointer, long enough to leave the inline buffer");
    delete s;
}
