/*
 * Checks how CString turns numbers into text and back, and how it searches, edits, splits and
 * formats text. Tables of cases run through one call, and helpers turn the results into
 * std::string or into lists of code units for comparison. Many cases are repeated with 16-bit
 * strings, since a string may hold 8-bit or 16-bit units. Several of those contain a unit whose
 * low byte equals a character being looked for, such as 0x12F for "/", so that code comparing just
 * the low byte fails.
 */
#include "Core/CMath.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include "StringUnits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zem;
using zemtest::unitsOf;
using zemtest::wideOf;

namespace {

// A string made of arbitrary units, 16-bit when asked.
CString ofUnits(const std::vector<unsigned>& units, bool wide)
{
    CString s;
    // Widening first makes the string 16-bit even if the units would all fit in 8 bits. Without
    // it, the string becomes 16-bit once a unit above 255 is appended.
    if (wide)
        s.toWide();
    for (unsigned u : units)
        s.appendWideChar(int(u));
    return s;
}

// Also checks that the result is 8-bit, so each use tests the width along with the text. The
// length is passed explicitly, so a zero byte inside the content would not cut the comparison
// short.
std::string narrowText(const CString& s)
{
    EXPECT_FALSE(s.isWide());
    return std::string(s.text(), size_t(s.getLength()));
}

// Pieces are narrowed to their low bytes, so this suits expectations that fit in 8 bits; the width
// of a piece has to be checked separately.
std::vector<std::string> piecesOf(const CStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.getCount(); ++i)
        out.push_back(a.get(i).narrowedCopy().text());
    return out;
}

}  // namespace

TEST(CStringConvertNumbers, FromInt)
{
    struct Case {
        int value;
        int minDigits;
        int radix;
        std::string text;
    };
    // The minimum counts digits and leaves out the sign, so -5 with 4 digits becomes "-0005".
    // INT_MIN is the hard case: its magnitude 2147483648 does not fit in an int, so plain negation
    // would overflow. In radix 2 it needs a sign and 32 digits.
    const std::vector<Case> cases = {
        {-5, 4, 10, "-0005"},
        {255, 0, 16, "FF"},
        {0, 0, 10, "0"},
        {0, 3, 10, "000"},
        {12345, 2, 10, "12345"},
        {35, 0, 36, "Z"},
        {-1, 0, 2, "-1"},
        {INT_MAX, 0, 10, "2147483647"},
        {INT_MIN, 0, 10, "-2147483648"},
        {INT_MIN, 0, 16, "-80000000"},
        {INT_MIN, 0, 2, "-1" + std::string(31, '0')},   // 33 characters
        {-1, 40, 10, "-" + std::string(39, '0') + "1"},  // beyond 31 characters
        {42, 0, 1, "42"},    // radix out of range: decimal
        {42, 0, 37, "42"},
        {42, 0, 0, "42"},
        {-42, 0, -16, "-42"},
    };
    for (const Case& c : cases) {
        const CString s = CString::fromInt(c.value, c.minDigits, c.radix);
        EXPECT_EQ(narrowText(s), c.text) << c.value << " " << c.minDigits << " " << c.radix;
    }
    // Padding is bounded, however large the request.
    const CString padded = CString::fromInt(7, INT_MAX, 10);
    // The limit of 255 covers the whole text, and the digit itself must survive at the last index,
    // 254.
    EXPECT_EQ(padded.getLength(), 255);
    EXPECT_EQ(padded.charAt(254), unsigned('7'));
}

TEST(CStringConvertNumbers, FromDoubleRoundsHalfAwayFromZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // The expected texts follow from scaling by a power of ten, rounding to a 64-bit integer and
    // placing the point. For example, -0.005 with 2 decimals scales to -0.5 and rounds to -1,
    // giving "-0.01", while -0.004 scales to -0.4 and rounds to 0, so no sign is left. Saturation
    // applies to the scaled integer, which is why 1e300 with 2 decimals shows the digits of
    // INT64_MAX with a point before the last two. Decimals are held between 0 and 20.
    const std::vector<Case> cases = {
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {-0.005, 2, "-0.01"},
        {-0.004, 2, "0.00"},
        {0.0, 2, "0.00"},
        {1234.5678, 2, "1234.57"},
        {1.0, 4, "1.0000"},
        {-12.25, 1, "-12.3"},
        {1e-20, 20, "0.00000000000000000001"},
        {0.5, 18, "0.500000000000000000"},
        // Out-of-range requests are bounded instead of reading past the table.
        {1e-20, 25, "0.00000000000000000001"},
        {0.0, 40, "0.00000000000000000000"},
        {1.5, -3, "2"},
        // Beyond the 64-bit range: saturated, NaN gives zero.
        {nan, 2, "0.00"},
        {inf, 0, "9223372036854775807"},
        {-inf, 0, "-9223372036854775808"},
        {1e300, 2, "92233720368547758.07"},
        {-1e300, 2, "-92233720368547758.08"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrowText(CString::fromDouble(c.value, c.decimals)), c.text) << c.value << " " << c.decimals;
}

TEST(CStringConvertNumbers, FixedPointInt64AndBool)
{
    struct Case {
        int64_t value;
        int decimals;
        const char* text;
    };
    // The value counts units of the last decimal, so 5 with 2 decimals is "0.05" and zeros must be
    // filled in up to the point. For -1 the integer part is 0, which has no sign of its own, so
    // the minus must come from the whole value.
    const std::vector<Case> fixed = {
        {-1, 2, "-0.01"},
        {5, 2, "0.05"},
        {123, 2, "1.23"},
        {0, 3, "0.000"},
        {100, 2, "1.00"},
        {-123456, 3, "-123.456"},
        {INT64_MIN, 2, "-92233720368547758.08"},
        {7, 0, "7"},
    };
    for (const Case& c : fixed)
        EXPECT_EQ(narrowText(CString::fromFixedPoint(c.value, c.decimals)), c.text) << c.value;

    EXPECT_EQ(narrowText(CString::fromInt64(0)), "0");
    EXPECT_EQ(narrowText(CString::fromInt64(-42)), "-42");
    EXPECT_EQ(narrowText(CString::fromInt64(INT64_MAX)), "9223372036854775807");
    // INT64_MIN has no positive counterpart in 64 bits, so its digits cannot come from simply
    // negating it.
    EXPECT_EQ(narrowText(CString::fromInt64(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(narrowText(CString::fromBool(true)), "true");
    EXPECT_EQ(narrowText(CString::fromBool(false)), "false");
}

TEST(CStringConvertNumbers, RoundHalfAway)
{
    // Halves are exact in binary, so these ties are real and exact comparison is sound. Adding 0.5
    // and taking the floor would fail here: -2.5 would give -2 instead of -3.
    const std::vector<std::pair<double, double>> cases = {
        {0.5, 1.0}, {-0.5, -1.0}, {1.49, 1.0}, {-1.49, -1.0}, {2.5, 3.0}, {-2.5, -3.0}, {0.0, 0.0}, {7.0, 7.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfAway(c.first), c.second) << c.first;
}

TEST(CStringConvertNumbers, ToInt)
{
    struct Case {
        CString text;
        bool ok;
        int value;
    };
    const int kDefault = 77;
    // A sign may come first, then "0x", "#" or "$" selects hexadecimal and a leading zero octal:
    // "017" is 1 * 8 + 7 = 15, and "08" fails because 8 is no octal digit. The whole text has to
    // be used, with at least one digit, so blanks, a plus sign or trailing letters give the
    // default. Overflow is not a failure: 4294967297 is 2^32 + 1 and comes back as 1.
    const std::vector<Case> cases = {
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"#1f", true, 31},
        {"$1F", true, 31},
        {"017", true, 15},
        {"08", false, kDefault},
        {"0", true, 0},
        {"-0", true, 0},
        {"00", true, 0},
        {"-0x10", true, -16},
        {"123", true, 123},
        {"-123", true, -123},
        {"", false, kDefault},
        {"-", false, kDefault},
        {"#", false, kDefault},
        {"$", false, kDefault},
        {"0x", false, kDefault},
        {"12a", false, kDefault},
        {" 12", false, kDefault},
        {"12 ", false, kDefault},
        {"+3", false, kDefault},
        {"--3", false, kDefault},
        {"1-2", false, kDefault},
        {"0xG", false, kDefault},
        // 32-bit arithmetic wraps without notice.
        {"2147483647", true, INT_MAX},
        {"2147483648", true, INT_MIN},
        {"-2147483648", true, INT_MIN},
        {"4294967295", true, -1},
        {"4294967297", true, 1},
        {"0xFFFFFFFF", true, -1},
        {wideOf("0x1F"), true, 31},
        {wideOf("-017"), true, -15},
        // 0x131 has the low byte of "1": a 16-bit unit is taken whole.
        {ofUnits({'1', 0x131}, true), false, kDefault},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The flag starts with the opposite of the expected result, so a call that forgets to set
        // it fails the test.
        bool ok = !c.ok;
        EXPECT_EQ(c.text.toInt(kDefault, &ok), c.value) << "case " << i;
        EXPECT_EQ(ok, c.ok) << "case " << i;
        EXPECT_EQ(c.text.toInt(kDefault), c.value) << "case " << i;  // ok may be null
    }
}

TEST(CStringConvertNumbers, ToDouble)
{
    struct Case {
        CString text;
        bool ok;
        double value;
    };
    const double kDefault = -7.5;
    // Point and comma both serve as the decimal separator, but one text may hold just one of them.
    // Unlike toInt, an empty text or a lone separator succeeds with zero. Exponents, blanks and
    // plus signs are refused and give the default.
    const std::vector<Case> cases = {
        {"1,5", true, 1.5},
        {"1.5", true, 1.5},
        {"-.25", true, -0.25},
        {"1.", true, 1.0},
        {"", true, 0.0},
        {".", true, 0.0},
        {",", true, 0.0},
        {"42", true, 42.0},
        {"-3,125", true, -3.125},
        {"0.000001", true, 0.000001},
        {"1e3", false, kDefault},
        {"1.2.3", false, kDefault},
        {"1,2.3", false, kDefault},
        {"--1", false, kDefault},
        {"1-", false, kDefault},
        {" 1", false, kDefault},
        {"+1", false, kDefault},
        {"1 ", false, kDefault},
        {wideOf("2,5"), true, 2.5},
        {ofUnits({'2', 0x12E, '5'}, true), false, kDefault},  // low byte of 0x12E is "."
        // Long texts stay close instead of wrapping the accumulators.
        {"0.1234567890123456789012345678901234567890123456789012345678901234567890", true, 0.12345678901234568},
        {"123456789012345678901234", true, 1.2345678901234568e23},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        bool ok = !c.ok;
        const double got = c.text.toDouble(kDefault, &ok);
        // Values built up digit by digit may differ from the compiler's literal in the last bits,
        // so this comparison allows a few units of rounding.
        EXPECT_DOUBLE_EQ(got, c.value) << "case " << i;
        EXPECT_EQ(ok, c.ok) << "case " << i;
    }
    bool ok = false;
    // A lone minus is accepted and yields negative zero. Because -0.0 == 0.0 holds, the sign needs
    // its own check with signbit.
    const double negativeZero = CString("-").toDouble(1.0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(negativeZero, 0.0);
    EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(CStringConvertText, MidAndTrimmed)
{
    const CString s("abcdef");
    // A count of -1, or none, means up to the end, and a larger count is cut there: mid(4, 10)
    // gives the two characters left. A start equal to the length is allowed and gives an empty
    // string.
    EXPECT_EQ(narrowText(s.mid(2, -1)), "cdef");
    EXPECT_EQ(narrowText(s.mid(2)), "cdef");
    EXPECT_EQ(narrowText(s.mid(4, 10)), "ef");
    EXPECT_EQ(narrowText(s.mid(6, 1)), "");
    EXPECT_EQ(narrowText(s.mid(1, 0)), "");
    EXPECT_EQ(narrowText(s.mid(0, 3)), "abc");

    const CString w = wideOf("abcdef");
    EXPECT_TRUE(w.mid(1, 2).isWide());
    EXPECT_EQ(unitsOf(w.mid(1, 2)), (std::vector<unsigned>{'b', 'c'}));
    EXPECT_FALSE(w.mid(3, 0).isWide());  // empty results are the 8-bit empty string

    struct Case {
        CString text;
        std::vector<unsigned> units;
        bool wide;
    };
    // Blanks between other characters stay; trimming works at the two ends. A 16-bit text keeps
    // its width unless nothing is left, when the result is 8-bit.
    const std::vector<Case> cases = {
        {" \t a b \r\n", {'a', ' ', 'b'}, false},
        {"   ", {}, false},
        {"", {}, false},
        {"\t", {}, false},
        {"x", {'x'}, false},
        {"\x0B" "x\x0C", {0x0B, 'x', 0x0C}, false},  // only tab, LF, CR and blank are white
        {wideOf("  wide \n"), {'w', 'i', 'd', 'e'}, true},
        {wideOf(" \r "), {}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const CString t = cases[i].text.trimmed();
        EXPECT_EQ(unitsOf(t), cases[i].units) << "case " << i;
        EXPECT_EQ(t.isWide(), cases[i].wide) << "case " << i;
    }
}

TEST(CStringConvertText, FindAndReverseFind)
{
    const CString s("a/b/c");
    EXPECT_EQ(s.find('/', 2), 3);
    EXPECT_EQ(s.find('/'), 1);
    EXPECT_EQ(s.find('/', 4), -1);
    EXPECT_EQ(s.find('/', 5), -1);
    EXPECT_EQ(s.find('x'), -1);
    EXPECT_EQ(s.reverseFind('/'), 3);
    // The start index is included and the search runs towards the front: from index 2 the slash at
    // 3 is out of reach and the one at 1 is found. A start beyond the end, such as 100, counts as
    // the last character.
    EXPECT_EQ(s.reverseFind('/', 2), 1);
    EXPECT_EQ(s.reverseFind('/', 100), 3);
    EXPECT_EQ(s.reverseFind('a', 0), 0);
    EXPECT_EQ(s.reverseFind('/', 0), -1);
    EXPECT_EQ(CString().reverseFind('/'), -1);
    EXPECT_EQ(CString().find('/'), -1);

    // In a 16-bit string only units up to 255 match; 0x12F has the low byte "/".
    const CString w = ofUnits({0x12F, '/', 0xE9}, true);
    EXPECT_EQ(w.find('/'), 1);
    EXPECT_EQ(w.reverseFind('/'), 1);
    // Where char is signed, '\xE9' is a negative number; it has to be compared as 233 to match the
    // unit 0xE9.
    EXPECT_EQ(w.find('\xE9'), 2);
    EXPECT_EQ(CString("x\xE9").reverseFind('\xE9'), 1);
}

TEST(CStringConvertText, ReverseFindString)
{
    struct Case {
        CString text;
        CString sub;
        int from;
        int expected;
    };
    // The start limits where an occurrence may begin, not where it ends: in "abcabc", "bc" from 3
    // finds index 1, because the later one begins at 4. With -1 the search starts at the end. An
    // empty text to find gives -1, and the two strings may differ in width.
    const std::vector<Case> cases = {
        {"abcabc", "bc", -1, 4},
        {"abcabc", "bc", 3, 1},
        {"abcabc", "bc", 1, 1},
        {"abcabc", "bc", 0, -1},
        {"abcabc", "bc", 100, 4},
        {"abcabc", "abc", -1, 3},
        {"abc", "abcd", -1, -1},
        {"abc", "", -1, -1},
        {"", "a", -1, -1},
        {wideOf("x.y.z"), ".", -1, 3},
        {"x.y.z", wideOf(".y"), -1, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.text.reverseFindString(c.sub, c.from), c.expected) << "case " << i;
    }
}

TEST(CStringConvertText, MatchWildcard)
{
    struct Case {
        CString text;
        CString pattern;
        bool match;
    };
    // The pattern must cover the whole text, with "?" taking exactly one character. A star may
    // have to give up its first fit: for "*bc" on "abcbc", stopping at the "bc" at index 1 leaves
    // text over, so the star must grow to cover "abc".
    const std::vector<Case> cases = {
        {"knob.is", "*.is", true},
        {"knob.is", "k?ob*", true},
        {"", "*", true},
        {"a", "a*b", false},
        {"Knob.is", "k*", false},  // case-sensitive
        {"knob.is", "*.IS", false},
        {"abc", "a*c", true},
        {"ac", "a*c", true},  // a star matches an empty run
        {"abd", "a*c", false},
        {"abcbc", "*bc", true},
        {"aXbYc", "a*b*c", true},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"abc", "", false},
        {"", "", true},
        {"", "?", false},
        {"xx", "**", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"abc", "*?", true},
        {wideOf("knob.is"), "*.is", true},
        {"knob.is", wideOf("k*s"), true},
        {ofUnits({0x169, 'x'}, true), "ix", false},  // 0x169 is not "i"
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.text.matchWildcard(c.pattern), c.match) << "case " << i;
    }
    // With 2 and 0 as starting positions in text and pattern, "abc" is matched. From the start of
    // the text, "x" would not fit "a".
    EXPECT_TRUE(CString("xxabc").matchWildcard("a*", 2, 0));
}

TEST(CStringConvertEdit, ReplaceChar)
{
    CString s("a/b/c");
    s.replaceChar('/', '.');
    EXPECT_EQ(narrowText(s), "a.b.c");

    CString w = ofUnits({0x12F, '/', 'x'}, true);
    w.replaceChar('/', '\xE9');
    // The replacement must go in as 0xE9; a sign-extended char would store 0xFFE9.
    EXPECT_EQ(unitsOf(w), (std::vector<unsigned>{0x12F, 0xE9, 'x'}));
}

TEST(CStringConvertEdit, ReplaceAll)
{
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        std::string expected;
    };
    // Occurrences are taken from the left without overlap, so "aaa" with "aa" replaced gives "ba".
    // An empty search text changes nothing, which also avoids an endless search at one position.
    const std::vector<Case> cases = {
        {"aba", "a", "aa", "aabaa"},  // the replacement is never searched again
        {"hello world", "o", "0", "hell0 w0rld"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"abc", "b", "", "ac"},
        {"abc", "abc", "", ""},
        {"abc", "x", "y", "abc"},
        {"%1%1", "%1", "value", "valuevalue"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        s.replaceAll(c.find, c.replacement);
        EXPECT_EQ(narrowText(s), c.expected) << c.text << " / " << c.find;
    }

    // Growing from the inline buffer onto the heap.
    CString grow(std::string(40, 'a').c_str());
    // 40 characters still fit the inline buffer, whose limit is 47, but the resulting 80 do not.
    grow.replaceAll("a", "bb");
    EXPECT_EQ(narrowText(grow), std::string(80, 'b'));

    CString w = wideOf("x-y-z");
    w.appendWideChar(0x12D);  // low byte "-": not an occurrence
    // Each replacement is longer than what it replaces, so the rest of the text has to move, and
    // the bytes must arrive as 0xE9 in the 16-bit string.
    w.replaceAll("-", "\xE9\xE9");
    EXPECT_TRUE(w.isWide());
    EXPECT_EQ(unitsOf(w), (std::vector<unsigned>{'x', 0xE9, 0xE9, 'y', 0xE9, 0xE9, 'z', 0x12D}));
}

TEST(CStringConvertEdit, ReplaceRange)
{
    CString s("abcdef");
    // The arguments are a start and the number of characters to drop: "bc" goes and "XYZ" takes
    // its place. A count of 0, as used below, makes it a plain insertion.
    s.replaceRange(1, 2, CString("XYZ"));
    EXPECT_EQ(narrowText(s), "aXYZdef");
    s.replaceRange(4, 3, CString("!"));
    EXPECT_EQ(narrowText(s), "aXYZ!");
    s.replaceRange(0, 0, CString(">"));
    EXPECT_EQ(narrowText(s), ">aXYZ!");

    CString w("ab");
    // Inserting 16-bit text widens the target, including the characters on both sides of the gap.
    w.replaceRange(1, 0, ofUnits({0x20AC}, true));
    EXPECT_TRUE(w.isWide());
    EXPECT_EQ(unitsOf(w), (std::vector<unsigned>{'a', 0x20AC, 'b'}));

    CString self("xy");
    // The inserted text is the string being changed, so its old content "xy" must be read before
    // the edit disturbs it: "x" stays and "y" becomes "xy".
    self.replaceRange(1, 1, self);
    EXPECT_EQ(narrowText(self), "xxy");
}

TEST(CStringConvertSplit, PiecesWithAndWithoutSkipEmpty)
{
    struct Case {
        const char* text;
        int separator;
        bool skipEmpty;
        std::vector<std::string> pieces;
    };
    // A separator closes the piece before it, so one at the very end adds no further empty piece:
    // ",a,,b," gives 4 pieces without skipping, and "," gives one. An empty text has no pieces in
    // either mode.
    const std::vector<Case> cases = {
        {",a,,b,", ',', true, {"a", "b"}},
        {",a,,b,", ',', false, {"", "a", "", "b"}},
        {"", ',', false, {}},
        {"", ',', true, {}},
        {"abc", ',', false, {"abc"}},
        {",", ',', false, {""}},
        {"a b  c", ' ', true, {"a", "b", "c"}},
        {"k=v", '=', true, {"k", "v"}},
        {"one\ntwo\n", '\n', true, {"one", "two"}},
    };
    for (const Case& c : cases) {
        CStringArray out;
        // An old entry is put in first to show that split replaces the array's content instead of
        // adding to it.
        out.appendText("stale");
        CString(c.text).split(out, c.separator, c.skipEmpty);
        EXPECT_EQ(piecesOf(out), c.pieces) << '"' << c.text << "\" skip " << c.skipEmpty;
    }

    CStringArray out;
    wideOf("p;q").split(out, ';', true);
    ASSERT_EQ(out.getCount(), 2);
    EXPECT_TRUE(out.get(0).isWide());
    EXPECT_TRUE(out.get(1) == "q");
}

TEST(CStringConvertFormat, Placeholders)
{
    CStringArray xy;
    xy.appendText("x");
    xy.appendText("y");
    struct Case {
        const char* pattern;
        std::string expected;
    };
    // A placeholder is "%" and a single digit, so "%10" is argument 1 followed by "0". A number
    // without an argument, including 0, produces nothing. An unknown character after "%"
    // disappears with it, as does a lone "%" at the end.
    const std::vector<Case> cases = {
        {"Error %1 at %2%%", "Error x at y%"},
        {"%3", ""},
        {"[%3]", "[]"},
        {"abc%", "abc"},
        {"a%xb", "ab"},
        {"%10", "x0"},
        {"%2%1", "yx"},
        {"%0", ""},
        {"", ""},
        {"100%%", "100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrowText(CString(c.pattern).format(xy)), c.expected) << c.pattern;

    CStringArray wideArg;
    wideArg.append(ofUnits({0x20AC}, true));
    // One argument with a unit above 255 is enough to make the whole result 16-bit, although the
    // template is 8-bit.
    const CString priced = CString("%1 5").format(wideArg);
    EXPECT_TRUE(priced.isWide());
    EXPECT_EQ(unitsOf(priced), (std::vector<unsigned>{0x20AC, ' ', '5'}));

    const CString wideTemplate = ofUnits({0x20AC, '%', '1'}, true);
    const CString filled = wideTemplate.format(xy);
    EXPECT_EQ(unitsOf(filled), (std::vector<unsigned>{0x20AC, 'x'}));

    // The width of the template is not passed on: all units here fit in 8 bits, so the result is
    // 8-bit although the template is 16-bit.
    const CString narrowTemplate = wideOf("%1!");
    EXPECT_FALSE(narrowTemplate.format(xy).isWide());
}
