/*
 * Checks how a value stored as bool, double, int, text or pointer answers reads in the other
 * forms, and how maps of such values copy and keep references. A value carries its type and a flag
 * word with one bit for each form that is ready to read. A set leaves only the bit of the stored
 * type, and a typed read that converts successfully adds its own bit, while a refused one returns
 * the caller's default and adds nothing. One test walks the kConversions table through these
 * rules, tracking the expected flags read by read. The others cover non-finite numbers,
 * invalidation by sets, the copying rule and the lifetime of references into a map.
 */
#include "Core/CAttrValue.h"

#include "Core/Log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zem;

namespace {

std::string str(const CString& s)
{
    // Keeps the low 8 bits of each character, so 8-bit and 16-bit strings of the same plain text
    // compare equal. Characters above 0xFF would lose their upper part, so this suits only the
    // simple texts used here.
    std::string out;
    for (int i = 0; i < s.getLength(); ++i)
        out += char(s.charAt(i) & 0xFF);
    return out;
}

class CRecordingConsole : public CConsole {
public:
    void printLine(const CString& line) override { lines.push_back(str(line)); }
    std::vector<std::string> lines;
};

// Records every log line written while a test runs: reads never log.
class AttrValueLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The console in use is remembered because the setting outlives the test.
        previous = getLogConsole();
        setLogConsole(&console);
    }
    // Has to happen before the fixture is destroyed, or the log would keep a pointer to the dead
    // console member.
    void TearDown() override { setLogConsole(previous); }

    CRecordingConsole console;
    CConsole* previous = nullptr;
};

int pointee;  // a pointer target nothing reads

using Store = std::function<void(CAttrValue&)>;

Store text(const char* t)
{
    // The lambda captures the pointer and not the characters, so t must outlive the Store. The
    // callers pass string literals, which do.
    return [t](CAttrValue& v) { v.setCString(t); };
}

Store wideText(const char* t)
{
    return [t](CAttrValue& v) {
        CString s(t);
        // Widened before it is stored; setString keeps the width, so the conversions then run on
        // 16-bit characters.
        s.toWide();
        v.setString(s);
    };
}

Store boolean(bool b)
{
    return [b](CAttrValue& v) { v.setBool(b); };
}

Store integer(int i)
{
    return [i](CAttrValue& v) { v.setInt(i); };
}

Store real(double d)
{
    return [d](CAttrValue& v) { v.setDouble(d); };
}

Store pointer()
{
    // Stores the address of a global, which the table test can later compare with what getPointer
    // returns.
    return [](CAttrValue& v) { v.setPointer(&pointee); };
}

// Lies outside 0 and 1, so asBool can hold a refusal next to the two real results.
constexpr int kRefused = -1;

// One stored value read in all five forms; a null text or a false ok flag
// means the form is refused and the reader's default comes back.
struct ConversionCase {
    const char* label;
    Store store;
    AttrType type;
    // An int is true when it is not 0, so 7 and -42 give 1. A double is refused even for 0 and 1.
    // A text counts only when it is exactly "0", "1", "false" or "true"; "TRUE" and " true" are
    // refused.
    int asBool;  // kRefused, 0 or 1
    // When this is false, asDouble is only a filler and is not compared; intOk and asInt work the
    // same way.
    bool doubleOk;
    double asDouble;
    bool intOk;
    int asInt;
    // Null stands for a refusal, which differs from "", the valid text form of an empty string.
    const char* asString;
};

// Int text takes prefixes: "010" is octal 8, though 10.0 as a double, and "0x1F", "#1f" and "$1F"
// are all 31. "08" is refused as an int since 8 is no octal digit. Doubles round to the nearest
// int with halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Their text has four decimals,
// which turns 0.00004 into "0.0000". A comma serves as a decimal point: "1,5" is 1.5. An empty
// text and "-" are refused as ints but read as 0.0 and -0.0 as doubles.
const std::vector<ConversionCase> kConversions = {
    // label            stored value            type          bool      double          int         text
    {"bool true", boolean(true), kAttrBool, 1, false, 0, true, 1, "true"},
    {"bool false", boolean(false), kAttrBool, 0, false, 0, true, 0, "false"},

    {"double 2.5", real(2.5), kAttrDouble, kRefused, true, 2.5, true, 3, "2.5000"},
    {"double -2.5", real(-2.5), kAttrDouble, kRefused, true, -2.5, true, -3, "-2.5000"},
    {"double -2.4", real(-2.4), kAttrDouble, kRefused, true, -2.4, true, -2, "-2.4000"},
    {"double -2.25", real(-2.25), kAttrDouble, kRefused, true, -2.25, true, -2, "-2.2500"},
    {"double 0.5", real(0.5), kAttrDouble, kRefused, true, 0.5, true, 1, "0.5000"},
    {"double 1", real(1.0), kAttrDouble, kRefused, true, 1.0, true, 1, "1.0000"},
    {"double 44100", real(44100.0), kAttrDouble, kRefused, true, 44100.0, true, 44100, "44100.0000"},
    {"double 0.00004", real(0.00004), kAttrDouble, kRefused, true, 0.00004, true, 0, "0.0000"},
    {"double 0", real(0.0), kAttrDouble, kRefused, true, 0.0, true, 0, "0.0000"},
    // Beyond the int range the rounding saturates instead of being undefined.
    {"double 1e12", real(1e12), kAttrDouble, kRefused, true, 1e12, true, INT_MAX, "1000000000000.0000"},
    {"double -1e12", real(-1e12), kAttrDouble, kRefused, true, -1e12, true, INT_MIN, "-1000000000000.0000"},
    {"double 2147483647.4", real(2147483647.4), kAttrDouble, kRefused, true, 2147483647.4, true, INT_MAX,
     "2147483647.4000"},
    {"double -2147483648.4", real(-2147483648.4), kAttrDouble, kRefused, true, -2147483648.4, true, INT_MIN,
     "-2147483648.4000"},

    {"int 0", integer(0), kAttrInt, 0, true, 0.0, true, 0, "0"},
    {"int 7", integer(7), kAttrInt, 1, true, 7.0, true, 7, "7"},
    {"int -42", integer(-42), kAttrInt, 1, true, -42.0, true, -42, "-42"},
    {"int max", integer(INT_MAX), kAttrInt, 1, true, 2147483647.0, true, INT_MAX, "2147483647"},
    {"int min", integer(INT_MIN), kAttrInt, 1, true, -2147483648.0, true, INT_MIN, "-2147483648"},

    {"text 010", text("010"), kAttrString, kRefused, true, 10.0, true, 8, "010"},
    {"text 0x1F", text("0x1F"), kAttrString, kRefused, false, 0, true, 31, "0x1F"},
    {"text 0X1f", text("0X1f"), kAttrString, kRefused, false, 0, true, 31, "0X1f"},
    {"text #1f", text("#1f"), kAttrString, kRefused, false, 0, true, 31, "#1f"},
    {"text $1F", text("$1F"), kAttrString, kRefused, false, 0, true, 31, "$1F"},
    {"text -0x10", text("-0x10"), kAttrString, kRefused, false, 0, true, -16, "-0x10"},
    {"16-bit text 0x1F", wideText("0x1F"), kAttrString, kRefused, false, 0, true, 31, "0x1F"},
    {"text 0", text("0"), kAttrString, 0, true, 0.0, true, 0, "0"},
    {"text 1", text("1"), kAttrString, 1, true, 1.0, true, 1, "1"},
    {"text false", text("false"), kAttrString, 0, false, 0, false, 0, "false"},
    {"text true", text("true"), kAttrString, 1, false, 0, false, 0, "true"},
    {"16-bit text true", wideText("true"), kAttrString, 1, false, 0, false, 0, "true"},
    {"text TRUE", text("TRUE"), kAttrString, kRefused, false, 0, false, 0, "TRUE"},
    {"text ' true'", text(" true"), kAttrString, kRefused, false, 0, false, 0, " true"},
    {"empty text", text(""), kAttrString, kRefused, true, 0.0, false, 0, ""},
    {"text 0x", text("0x"), kAttrString, kRefused, false, 0, false, 0, "0x"},
    {"text -", text("-"), kAttrString, kRefused, true, -0.0, false, 0, "-"},
    {"text #", text("#"), kAttrString, kRefused, false, 0, false, 0, "#"},
    {"text $", text("$"), kAttrString, kRefused, false, 0, false, 0, "$"},
    {"text 1,5", text("1,5"), kAttrString, kRefused, true, 1.5, false, 0, "1,5"},
    {"text 1.5", text("1.5"), kAttrString, kRefused, true, 1.5, false, 0, "1.5"},
    {"text ,5", text(",5"), kAttrString, kRefused, true, 0.5, false, 0, ",5"},
    {"text 1,", text("1,"), kAttrString, kRefused, true, 1.0, false, 0, "1,"},
    {"text -0.25", text("-0.25"), kAttrString, kRefused, true, -0.25, false, 0, "-0.25"},
    {"text 08", text("08"), kAttrString, kRefused, true, 8.0, false, 0, "08"},
    {"text 12a", text("12a"), kAttrString, kRefused, false, 0, false, 0, "12a"},
    {"text +5", text("+5"), kAttrString, kRefused, false, 0, false, 0, "+5"},
    {"text ' 5'", text(" 5"), kAttrString, kRefused, false, 0, false, 0, " 5"},
    {"text 1e3", text("1e3"), kAttrString, kRefused, false, 0, false, 0, "1e3"},
    {"text 1.2.3", text("1.2.3"), kAttrString, kRefused, false, 0, false, 0, "1.2.3"},
    {"text 5-", text("5-"), kAttrString, kRefused, false, 0, false, 0, "5-"},

    {"pointer", pointer(), kAttrPointer, kRefused, false, 0, false, 0, nullptr},
};

void expectSameDouble(double actual, double expected, const char* label)
{
    EXPECT_EQ(actual, expected) << label;
    // Plain equality takes -0.0 and 0.0 as the same number, so the sign is compared as well; the
    // "-" row depends on it.
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << label;
}

TEST_F(AttrValueLogTest, EveryStoredTypeReadsInEveryFormByTheTable)
{
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.label);
        // Each row gets a fresh value, so no cached form carries over from the row before.
        CAttrValue v;
        c.store(v);
        EXPECT_EQ(v.getType(), c.type);
        EXPECT_EQ(v.getFlags(), attrBit(c.type));
        // Grows along with the reads below, which therefore depend on their order. For "010" it
        // starts as the string bit, stays so after the refused bool read, then gains the double
        // bit and the int bit.
        uint32_t expectedFlags = attrBit(c.type);

        // A refused form gives each reader its own default and caches
        // nothing, so two different defaults both come back.
        if (c.asBool == kRefused) {
            EXPECT_FALSE(v.getBool(false));
            EXPECT_TRUE(v.getBool(true));
        } else {
            EXPECT_EQ(v.getBool(false), c.asBool == 1);
            // The opposite default must make no difference once the conversion has succeeded; at
            // least one of the two calls would expose a returned default.
            EXPECT_EQ(v.getBool(true), c.asBool == 1);
            expectedFlags |= attrBit(kAttrBool);
        }
        EXPECT_EQ(v.getFlags(), expectedFlags);

        if (!c.doubleOk) {
            // An unusual default such as -999.25 cannot be mistaken for a converted result, and
            // the second one shows that the first was not cached.
            expectSameDouble(v.getDouble(-999.25), -999.25, c.label);
            expectSameDouble(v.getDouble(77.5), 77.5, c.label);
        } else {
            expectSameDouble(v.getDouble(-999.25), c.asDouble, c.label);
            expectSameDouble(v.getDouble(123.0), c.asDouble, c.label);
            expectedFlags |= attrBit(kAttrDouble);
        }
        EXPECT_EQ(v.getFlags(), expectedFlags);

        if (!c.intOk) {
            EXPECT_EQ(v.getInt(12345), 12345);
            EXPECT_EQ(v.getInt(-7), -7);
        } else {
            EXPECT_EQ(v.getInt(12345), c.asInt);
            EXPECT_EQ(v.getInt(-7), c.asInt);
            expectedFlags |= attrBit(kAttrInt);
        }
        EXPECT_EQ(v.getFlags(), expectedFlags);

        // Starts with a text that no row expects, so a getString that left its output untouched
        // would be noticed.
        CString out("stale");
        v.getString(out, CString("<default>"));
        if (!c.asString) {
            EXPECT_EQ(str(out), "<default>");
            // A refused text gives a null form here, whereas getString above fell back to the
            // default it was given.
            EXPECT_EQ(v.getStringForm(), nullptr);
        } else {
            EXPECT_EQ(str(out), c.asString);
            // This call is what caches the text of a non-string value, hence the string bit added
            // just below.
            const CString* form = v.getStringForm();
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(str(*form), c.asString);
            expectedFlags |= attrBit(kAttrString);
        }
        EXPECT_EQ(v.getFlags(), expectedFlags);

        // Its address is a default that differs from both null and pointee, so the result shows
        // which of the three came back.
        int other = 0;
        if (c.type == kAttrPointer) {
            EXPECT_EQ(v.getPointer(&other), &pointee);
        } else {
            EXPECT_EQ(v.getPointer(&other), &other);
            EXPECT_EQ(v.getPointer(nullptr), nullptr);
        }
        EXPECT_EQ(v.getFlags(), expectedFlags);
    }
    // Checked after all rows, and so also after the refused conversions: these are silent too.
    EXPECT_EQ(console.lines, std::vector<std::string>{});
}

// The int range's ends: rounding saturates rather than wrapping or being
// undefined, and NaN has no nearer integer than 0.
TEST(AttrValue, NonFiniteDoublesReadAsSaturatedInts)
{
    const struct {
        double stored;
        int asInt;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), INT_MAX},
        {-std::numeric_limits<double>::infinity(), INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CAttrValue v;
        v.setDouble(c.stored);
        EXPECT_EQ(v.getInt(12345), c.asInt);
        // The saturated result, and the 0 for NaN, count as real conversions: they are cached, and
        // the default 12345 is not used.
        EXPECT_TRUE(v.hasForm(kAttrInt));
    }
}

TEST(AttrValue, ANewValueIsTheEmpty8BitString)
{
    CAttrValue v;
    EXPECT_EQ(v.getType(), kAttrString);
    // The string bit alone, written as a number, so the test also fails if that bit's position
    // changes.
    EXPECT_EQ(v.getFlags(), 0x08u);
    ASSERT_NE(v.getStringForm(), nullptr);
    EXPECT_TRUE(v.getStringForm()->isEmpty());
    EXPECT_FALSE(v.getStringForm()->isWide());
}

TEST(AttrValue, SetStringKeepsTheTextsWidthAndSetCStringTakesNullAsEmpty)
{
    CAttrValue v;
    CString wide("abc");
    wide.toWide();
    v.setString(wide);
    EXPECT_TRUE(v.getStringForm()->isWide());
    EXPECT_EQ(str(*v.getStringForm()), "abc");

    // Follows a 16-bit text, which shows that the width comes from the latest set and does not
    // stick to the value.
    v.setCString("xyz");
    EXPECT_FALSE(v.getStringForm()->isWide());
    EXPECT_EQ(str(*v.getStringForm()), "xyz");

    // The value still holds "xyz" at this point, so null has to clear it and not just leave it
    // alone.
    v.setCString(nullptr);
    EXPECT_EQ(v.getType(), kAttrString);
    EXPECT_EQ(v.getFlags(), 0x08u);
    EXPECT_TRUE(v.getStringForm()->isEmpty());
}

// Every set drops the forms cached from the previous value, so the next read
// converts the new one.
TEST(AttrValue, EverySetInvalidatesTheCachedForms)
{
    struct Case {
        const char* label;
        Store store;
        AttrType type;
        int asInt;
        const char* asString;
    };
    // Each new value reads as an int other than the earlier 12, so a leftover cached int would
    // show up: "0x20" gives 32, 14.6 rounds to 15 and true gives 1.
    const std::vector<Case> cases = {
        {"setString", [](CAttrValue& v) { v.setString(CString("13")); }, kAttrString, 13, "13"},
        {"setCString", text("0x20"), kAttrString, 32, "0x20"},
        {"setInt", integer(14), kAttrInt, 14, "14"},
        {"setDouble", real(14.6), kAttrDouble, 15, "14.6000"},
        {"setBool", boolean(true), kAttrBool, 1, "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CAttrValue v;
        v.setCString("12");
        ASSERT_EQ(v.getInt(0), 12);
        ASSERT_EQ(v.getDouble(0.0), 12.0);
        ASSERT_TRUE(v.getBool(true));  // "12" is no bool: the default
        // Three forms are ready now; the refused bool read added no bit.
        ASSERT_EQ(v.getFlags(), attrBit(kAttrString) | attrBit(kAttrInt) | attrBit(kAttrDouble));

        c.store(v);
        EXPECT_EQ(v.getType(), c.type);
        EXPECT_EQ(v.getFlags(), attrBit(c.type));
        EXPECT_EQ(v.getInt(-1), c.asInt);
        CString out;
        v.getString(out, emptyString);
        EXPECT_EQ(str(out), c.asString);
    }

    // A pointer set over a cached text leaves nothing to read as text.
    CAttrValue v;
    v.setInt(5);
    // Caches the text "5", which the pointer set that follows has to drop.
    ASSERT_NE(v.getStringForm(), nullptr);
    v.setPointer(&pointee);
    EXPECT_EQ(v.getFlags(), attrBit(kAttrPointer));
    EXPECT_EQ(v.getStringForm(), nullptr);
    // The default 9 comes back; a 5 would mean that the old int was still being read.
    EXPECT_EQ(v.getInt(9), 9);
}

TEST(AttrValue, GetStringOfANonStringValueCachesNothingButTheStringFormDoes)
{
    CAttrValue v;
    v.setInt(-5);
    CString out;
    // The text goes into the caller's string only, so the flags still show nothing but the int.
    v.getString(out, emptyString);
    EXPECT_EQ(str(out), "-5");
    EXPECT_EQ(v.getFlags(), attrBit(kAttrInt));

    const CString* form = v.getStringForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(str(*form), "-5");
    EXPECT_EQ(v.getFlags(), attrBit(kAttrInt) | attrBit(kAttrString));
    EXPECT_EQ(v.getStringForm(), form);  // the value's own form, not a copy

    // Set again, the same reference shows the new text.
    v.setDouble(0.25);
    EXPECT_EQ(v.getStringForm(), form);
    // Read only after getStringForm has run again: setDouble clears the text bit, and it is that
    // call which converts 0.25 to "0.2500" in the same string object.
    EXPECT_EQ(str(*form), "0.2500");
}

TEST(AttrValue, AssignmentKeepsCachedFormsExceptTheTextOfANonStringValue)
{
    // A text read as int and double: the copy keeps the text and both.
    CAttrValue source;
    // "010" gives 8 as an int and 10.0 as a double, so the copy's raw fields show which cached
    // form each one came from.
    source.setCString("010");
    ASSERT_EQ(source.getInt(0), 8);
    ASSERT_EQ(source.getDouble(0.0), 10.0);

    CAttrValue copy;
    // The copy first gets a type and a cached int of its own, 99, which the assignment has to
    // replace.
    copy.setDouble(99.0);
    ASSERT_EQ(copy.getInt(0), 99);
    copy = source;
    EXPECT_EQ(copy.getType(), kAttrString);
    EXPECT_EQ(copy.getFlags(), source.getFlags());
    EXPECT_EQ(copy.rawInt(), 8);       // cached, not reconverted
    EXPECT_EQ(copy.rawDouble(), 10.0);
    EXPECT_EQ(str(copy.rawString()), "010");

    // An int read as text: the copy's text bit is clear and the text is
    // recomputed on demand; the cached bool is kept.
    CAttrValue number;
    number.setInt(42);
    ASSERT_EQ(str(*number.getStringForm()), "42");
    ASSERT_TRUE(number.getBool(false));
    // Goes through the copy constructor, which has to follow the same rule as the assignment
    // above.
    CAttrValue numberCopy(number);
    EXPECT_EQ(numberCopy.getType(), kAttrInt);
    EXPECT_EQ(numberCopy.getFlags(), attrBit(kAttrInt) | attrBit(kAttrBool));
    EXPECT_TRUE(numberCopy.rawString().isEmpty());
    CString out;
    numberCopy.getString(out, emptyString);
    EXPECT_EQ(str(out), "42");

    // A copy of a pointer still converts into nothing.
    CAttrValue target;
    // Holds a text that would read as 7, so the default 3 returned after the assignment shows that
    // the old content is gone.
    target.setCString("7");
    CAttrValue pointerValue;
    pointerValue.setPointer(&pointee);
    target = pointerValue;
    EXPECT_EQ(target.getFlags(), attrBit(kAttrPointer));
    EXPECT_EQ(target.getPointer(nullptr), &pointee);
    EXPECT_EQ(target.getInt(3), 3);
    target.getString(out, CString("none"));
    EXPECT_EQ(str(out), "none");
}

TEST(AttrMap, ANewEntryIsTheEmptyString)
{
    CAttrMap map;
    CAttrValue& v = map.findOrInsert(CString("count"));
    EXPECT_EQ(map.getCount(), 1);
    EXPECT_EQ(v.getType(), kAttrString);
    EXPECT_EQ(v.getFlags(), 0x08u);
    // An empty text is refused as an int, so the default 5 comes back, while the double read below
    // yields 0.0 in place of its default.
    EXPECT_EQ(v.getInt(5), 5);
    expectSameDouble(v.getDouble(5.0), 0.0, "empty text as double");
    EXPECT_TRUE(v.getBool(true));
    EXPECT_FALSE(v.getBool(false));
    // A second call with the same key finds the existing entry: same address, and the count stays
    // at 1.
    EXPECT_EQ(&map.findOrInsert(CString("count")), &v);
    EXPECT_EQ(map.getCount(), 1);
}

TEST(AttrMap, ReferencesToAValueAndItsTextSurviveOtherInsertsAndErases)
{
    CAttrMap map;
    map.findOrInsert(CString("m")).setCString("kept");
    // Points into the entry for "m", so it stays usable only as long as the map does not move that
    // entry.
    const CString* text = map.find(CString("m")).value().getStringForm();
    // Two hundred inserts followed by a hundred erases: an entry moved by either would have a
    // different text address at the end.
    for (int i = 0; i < 200; ++i)
        map.findOrInsert(CString::fromInt(i, 3)).setInt(i);
    for (int i = 0; i < 200; i += 2)
        map.erase(CString::fromInt(i, 3));
    EXPECT_EQ(map.find(CString("m")).value().getStringForm(), text);
    EXPECT_EQ(str(*text), "kept");
}

// Copying a map copies each value by the assignment rule: cached forms are
// kept, but a value that is not a string carries no text.
TEST(AttrMap, ACopyHoldsEqualValuesAndNonStringValuesCarryNoText)
{
    CAttrMap source;
    source.findOrInsert(CString("a-text")).setCString("0x10");
    // The reads in this setup are there to cache extra forms before the copy is made; here the int
    // 16 joins the text "0x10".
    ASSERT_EQ(source.find(CString("a-text")).value().getInt(0), 16);
    source.findOrInsert(CString("b-int")).setInt(5);
    ASSERT_NE(source.find(CString("b-int")).value().getStringForm(), nullptr);
    source.findOrInsert(CString("c-double")).setDouble(2.5);
    ASSERT_EQ(source.find(CString("c-double")).value().getInt(0), 3);
    // This value now has its double, int and text ready; a copy should keep the first two and lose
    // the text.
    ASSERT_NE(source.find(CString("c-double")).value().getStringForm(), nullptr);
    source.findOrInsert(CString("d-bool")).setBool(true);
    ASSERT_NE(source.find(CString("d-bool")).value().getStringForm(), nullptr);
    source.findOrInsert(CString("e-pointer")).setPointer(&pointee);
    // Adds the keys "z00" to "z19", so the copies hold 25 entries and not just the five special
    // ones.
    for (int i = 0; i < 20; ++i)
        source.findOrInsert(CString("z") + CString::fromInt(i, 2)).setInt(i);

    struct Expected {
        const char* key;
        AttrType type;
        uint32_t flags;
        const char* rawText;
    };
    // Flags and raw text as they should be right after copying. Only "a-text" keeps its text,
    // because there the text is the stored value and not a cached form.
    const std::vector<Expected> expected = {
        {"a-text", kAttrString, attrBit(kAttrString) | attrBit(kAttrInt), "0x10"},
        {"b-int", kAttrInt, attrBit(kAttrInt), ""},
        {"c-double", kAttrDouble, attrBit(kAttrDouble) | attrBit(kAttrInt), ""},
        {"d-bool", kAttrBool, attrBit(kAttrBool), ""},
        {"e-pointer", kAttrPointer, attrBit(kAttrPointer), ""},
    };

    CAttrMap constructed(source);
    CAttrMap assigned;
    // An entry missing from the source; the assignment must remove it and not merge the two maps.
    assigned.findOrInsert(CString("old")).setCString("gone");
    assigned = source;

    for (CAttrMap* copy : {&constructed, &assigned}) {
        SCOPED_TRACE(copy == &constructed ? "copy constructor" : "assignment");
        EXPECT_EQ(copy->getCount(), source.getCount());
        EXPECT_TRUE(copy->find(CString("old")).isEnd());
        // Both maps are walked in step. The check inside the loop catches a copy with too many
        // entries, the one after it a copy with too few.
        auto s = source.begin();
        for (auto c = copy->begin(); c != copy->end(); ++c, ++s) {
            ASSERT_FALSE(s.isEnd());
            EXPECT_EQ(c.key(), s.key());
            // Equal keys but different addresses: each map owns its values.
            EXPECT_NE(&c.value(), &s.value());
        }
        EXPECT_TRUE(s.isEnd());

        // Runs before the typed reads further down, since getStringForm there would set the text
        // bit and fill the raw text of the non-string values.
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.key);
            auto it = copy->find(CString(e.key));
            ASSERT_FALSE(it.isEnd());
            const CAttrValue& v = it.value();
            EXPECT_EQ(v.getType(), e.type);
            EXPECT_EQ(v.getFlags(), e.flags);
            EXPECT_EQ(str(v.rawString()), e.rawText);
        }
        // The values themselves read as in the source.
        EXPECT_EQ(copy->find(CString("a-text")).value().getInt(0), 16);
        EXPECT_EQ(str(*copy->find(CString("b-int")).value().getStringForm()), "5");
        EXPECT_EQ(copy->find(CString("c-double")).value().getInt(0), 3);
        EXPECT_EQ(str(*copy->find(CString("c-double")).value().getStringForm()), "2.5000");
        EXPECT_EQ(str(*copy->find(CString("d-bool")).value().getStringForm()), "true");
        EXPECT_EQ(copy->find(CString("e-pointer")).value().getPointer(nullptr), &pointee);
        EXPECT_EQ(copy->find(CString("z07")).value().getInt(0), 7);
    }

    // The copies are independent of the source.
    source.findOrInsert(CString("a-text")).setCString("1");
    // The source now holds "1", so a shared value would read as 1; the copy still gives 16 from
    // its own "0x10".
    EXPECT_EQ(constructed.find(CString("a-text")).value().getInt(0), 16);
}

}  // namespace
