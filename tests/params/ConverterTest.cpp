// The value converters of the product's shared tree: display modes, text
// input, normalised mappings and their attribute checks.

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Params/CAudioParamInfo.h"

#include "ParamTestSupport.h"

#include <cmath>
#include <limits>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// NaN makes both v < lo and v > hi false, so plain range comparisons let it through. The cases
// that pass it check that each converter gives a definite result instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Range {
    // The bounds are handed on in the order given and not sorted, which lets tests build falling
    // ranges such as Range(10, 0).
    Range(double lo, double hi) { setRange(info, lo, hi); }
    CAudioParamInfo info;
};

// No data dictionary is passed here, so a converter that looks its text up in one has to be called
// directly.
std::string text(const CAudioParamConverter* c, const Range& r, double v, int mode = 0)
{
    return str(c->valueToText(r.info, 0, v, nullptr, mode));
}

struct Parsed {
    double value;
    bool ok;
};

// Goes through textToValue, which brings an accepted value into the range. Compare parsed below:
// on 0..9 the enum converter types "0x0A" as 9, while parsing "$ff" leaves 255.
Parsed typed(const CAudioParamConverter* c, const Range& r, const char* t)
{
    // The flag starts false, so an expected true proves that the converter wrote it.
    Parsed p{0, false};
    p.value = c->textToValue(r.info, 0, t, &p.ok);
    return p;
}

Parsed parsed(const CAudioParamConverter* c, const Range& r, const char* t)
{
    Parsed p{0, false};
    p.value = c->parseValue(r.info, 0, t, &p.ok);
    return p;
}

// Gives the message of a failed creation, or an empty string when the attributes were accepted, so
// both outcomes can be compared in one table.
std::string creationError(const char* tag, const Attrs& attrs)
{
    return createProbe(tag, attrs);
}

}  // namespace

TEST(ConverterLinear, PercentOnZeroToOne)
{
    auto* c = converter<CAudioParamConverterPercent>("percent");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(str(c->label), "%");
    Range r(0, 1);
    // The stored value is a fraction: 0.256 * 100 = 25.6. Modes 0 and 2 keep one decimal, while
    // mode 1 rounds to a whole 26.
    EXPECT_EQ(text(c, r, 0.256), "25.6");
    EXPECT_EQ(text(c, r, 0.256, 2), "25.6");
    EXPECT_EQ(text(c, r, 0.256, 1), "26");
    // Being out of range is not a refusal: "150" becomes 1.5, is limited to 1 and still reports
    // ok. Empty text counts as 0, but a unit, a leading space or a plus sign is refused.
    struct Case {
        const char* t;
        double value;
        bool ok;
    } cases[] = {{"12,5", 0.125, true}, {"150", 1, true}, {"-5", 0, true}, {"12.5%", 0, false},
                 {" 12", 0, false},    {"", 0, true},     {"+5", 0, false}};
    for (const Case& k : cases) {
        const Parsed p = typed(c, r, k.t);
        EXPECT_DOUBLE_EQ(p.value, k.value) << k.t;
        EXPECT_EQ(p.ok, k.ok) << k.t;
    }
    EXPECT_DOUBLE_EQ(parsed(c, r, "50").value, 0.5);
    const Parsed bad = parsed(c, r, "abc");
    EXPECT_EQ(bad.value, 0);
    EXPECT_FALSE(bad.ok);
    // ok may be null.
    EXPECT_DOUBLE_EQ(c->textToValue(r.info, 0, "50", nullptr), 0.5);
}

TEST(ConverterLinear, RealDecimalsAndText)
{
    auto* c = converter<CAudioParamConverterReal>("real");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->decimals, 2);
    Range r(-10, 10);
    EXPECT_EQ(text(c, r, 2.5), "2.50");
    // Halves round away from zero in both directions. Rounding half to even would show 2 and -2
    // here.
    EXPECT_EQ(text(c, r, 2.5, 1), "3");
    EXPECT_EQ(text(c, r, -2.5, 1), "-3");
    // A value that rounds to zero must lose its minus sign, otherwise -0.004 would appear as
    // "-0.00".
    EXPECT_EQ(text(c, r, -0.004), "0.00");
    EXPECT_EQ(text(c, r, 0.05), "0.05");
    EXPECT_EQ(text(c, r, kNaN), "0.00");
    EXPECT_EQ(typed(c, r, "20").value, 10);
    const Parsed bad = typed(c, r, "x");
    // Refused text yields the low end of the range. With -10 as that end, the result can't be
    // confused with a plain zero.
    EXPECT_EQ(bad.value, -10);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(converter<CAudioParamConverterReal>("phase")->decimals, 1);

    // Decimals from 0 to 10 are accepted. A missing attribute is reported like a bad one, with
    // nothing between the two spaces of the message.
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        const char* message;
    } cases[] = {{{{"label", ""}}, "Invalid decimals  specified."},
                 {{{"label", ""}, {"decimals", "11"}}, "Invalid decimals 11 specified."},
                 {{{"label", ""}, {"decimals", "-1"}}, "Invalid decimals -1 specified."},
                 {{{"label", ""}, {"decimals", "two"}}, "Invalid decimals two specified."},
                 {{{"label", ""}, {"decimals", "0"}}, ""},
                 {{{"label", ""}, {"decimals", "10"}}, ""}};
    for (const Case& k : cases)
        EXPECT_EQ(creationError("audio:cvt-real", k.attrs), k.message);
}

TEST(ConverterLinear, TextShowsTheDictionaryItem)
{
    auto* c = converter<CAudioParamConverterText>("text");
    ASSERT_NE(c, nullptr);
    CAudioParamData data;
    data.addString("one");
    data.addString("two");
    data.addString("three");
    const double raw = data.addRaw();
    Range r(0, 8388608);
    // The value is an index whose fraction is dropped: 2.5 picks item 2, "three", where rounding
    // would have asked for item 3. A negative index, an entry that is not a string and an absent
    // dictionary all show empty text.
    EXPECT_EQ(str(c->valueToText(r.info, 0, 2.5, &data, 0)), "three");
    EXPECT_EQ(str(c->valueToText(r.info, 0, -1.5, &data, 0)), "");
    EXPECT_EQ(str(c->valueToText(r.info, 0, raw, &data, 0)), "");
    EXPECT_EQ(str(c->valueToText(r.info, 0, 1, nullptr, 0)), "");
    // Typed text is accepted but not looked up: the result is 0 with ok true, whatever was
    // entered.
    const Parsed p = typed(c, r, "anything");
    EXPECT_EQ(p.value, 0);
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(parsed(c, r, "x").ok);
}

TEST(ConverterLinear, LinearMappingLimitsTheNorm)
{
    auto* c = converter<CAudioParamConverterReal>("real");
    Range r(0, 10), reversed(10, 0);
    EXPECT_EQ(c->normToValue(r.info, 0, 0), 0);
    EXPECT_EQ(c->normToValue(r.info, 0, 1), 10);
    // A falling range needs no special case in the linear formula: 10 + 0.25 * (0 - 10) = 7.5.
    EXPECT_EQ(c->normToValue(reversed.info, 0, 0.25), 7.5);
    // Only the direction from norm to value is limited. This one extrapolates: (-5 - 0) / 10 =
    // -0.5.
    EXPECT_EQ(c->valueToNorm(r.info, 0, -5), -0.5);
    // Norms outside 0..1 and NaN are limited.
    EXPECT_EQ(c->normToValue(r.info, 0, 1.5), 10);
    EXPECT_EQ(c->normToValue(r.info, 0, -3), 0);
    EXPECT_EQ(c->normToValue(r.info, 0, kNaN), 0);
}

TEST(ConverterEnum, StateNamesAndHostNames)
{
    auto* c = converter<CAudioParamConverterEnum>("enum-enable");
    ASSERT_NE(c, nullptr);
    Range r(0, 1);
    // The value is rounded to the nearest state, so 0.4 is still "Off" and 0.5 is "On". Values
    // without a name show "Reserve". The 1e300 cases matter because converting a double that
    // doesn't fit an integer type is undefined in C++, so the bounds must be dealt with first.
    struct Case {
        double v;
        const char* t;
    } cases[] = {{0, "Off"}, {1, "On"}, {0.4, "Off"}, {0.5, "On"}, {2, "Reserve"}, {-1, "Reserve"},
                 {kNaN, "Off"}, {1e300, "Reserve"}, {-1e300, "Reserve"}};
    for (const Case& k : cases)
        EXPECT_EQ(text(c, r, k.v), k.t) << k.v;

    auto* std = converter<CAudioParamConverterEnum>("enum-filters-std");
    Range r6(0, 5);
    EXPECT_EQ(text(std, r6, 2), "Lo-shelf");
    EXPECT_EQ(text(std, r6, 2, 1), "Lo-shelf");
    // Mode 2 takes the short name, which differs from the full one only where needed: "Lo-shelf"
    // has eight characters and is shortened, "Peaking" has seven and stays.
    EXPECT_EQ(text(std, r6, 2, 2), "Lo-shlf");
    EXPECT_EQ(text(std, r6, 1, 2), "Peaking");
    EXPECT_EQ(converter<CAudioParamConverterEnum>("enum")->stateNames.getCount(), 0);
    EXPECT_EQ(text(converter<CAudioParamConverterEnum>("enum"), r6, 3), "Reserve");
    EXPECT_EQ(converter<CAudioParamConverterEnum>("enum-dcfilter")->shortNames.get(1).getLength(), 6);

    CAudioParamConverterEnum* probe = nullptr;
    CObject* child = nullptr;
    // The loop below rewrites state-names, so it works on a converter made for this test and
    // leaves the ones other tests look up unchanged.
    ASSERT_EQ(takeChain(productSharedRoot()->addChild(child, "audio:cvt-enum", "names", false)), "");
    probe = dynamic_cast<CAudioParamConverterEnum*>(child);
    ASSERT_NE(probe, nullptr);
    // Empty items between semicolons are skipped. In "A|B|C" the first part is shown and the
    // second goes to the host. A bar with nothing before or after it is kept as part of the name.
    // Without a separate host name the full one is cut to seven characters, so "Gaussian" becomes
    // "Gaussia".
    struct NamesCase {
        const char* names;
        std::vector<std::string> shown, host;
    } names[] = {
        {"Off;;On;", {"Off", "On"}, {"Off", "On"}},
        {"", {}, {}},
        {"A|B|C;|B;A|;Gaussian", {"A", "|B", "A|", "Gaussian"}, {"B", "|B", "A|", "Gaussia"}},
    };
    for (const NamesCase& k : names) {
        // Setting the attribute again must replace both lists. The exact comparison below would
        // fail if names from the previous pass remained.
        ASSERT_EQ(takeChain(probe->setAttribute("state-names", k.names, true)), "");
        std::vector<std::string> shown, host;
        for (int i = 0; i < probe->stateNames.getCount(); ++i) {
            shown.push_back(str(probe->stateNames.get(i)));
            host.push_back(str(probe->shortNames.get(i)));
        }
        EXPECT_EQ(shown, k.shown) << k.names;
        EXPECT_EQ(host, k.host) << k.names;
    }
    ASSERT_EQ(takeChain(probe->setAttribute("state-names", "A;B;C", true)), "");
    // Names count from the low end of the range, so 1 in 1..3 is "A". In 0.5..2.5 the value 1 is
    // also "A": rounding the difference 1 - 0.5 = 0.5 would have given index 1, "B".
    Range r13(1, 3), half(0.5, 2.5);
    EXPECT_EQ(text(probe, r13, 1), "A");
    EXPECT_EQ(text(probe, r13, 3), "C");
    EXPECT_EQ(text(probe, half, 1), "A");
    child->release();
}

TEST(ConverterEnum, IntegerInputAndRoundedMapping)
{
    auto* c = converter<CAudioParamConverterEnum>("enum-dec");
    Range r(0, 9);
    // Prefixes choose the base: "0x0A" is 10, then limited to 9, and "010" is octal 8. Unlike the
    // percent input, empty text is refused here.
    struct Case {
        const char* t;
        double value;
        bool ok;
    } cases[] = {{"7", 7, true},    {"0x0A", 9, true}, {"010", 8, true}, {"On", 0, false}, {"1.5", 0, false},
                 {" 1", 0, false}, {"", 0, false},    {"-3", 0, true}};
    for (const Case& k : cases) {
        const Parsed p = typed(c, r, k.t);
        EXPECT_EQ(p.value, k.value) << k.t;
        EXPECT_EQ(p.ok, k.ok) << k.t;
    }
    EXPECT_EQ(parsed(c, r, "$ff").value, 255);
    // The leading zero selects octal, where 8 is not a digit, so the text is refused rather than
    // read as decimal 8.
    const Parsed octal = parsed(c, r, "08");
    EXPECT_EQ(octal.value, 0);
    EXPECT_FALSE(octal.ok);

    Range r2(0, 2), neg(-2, 0);
    // The mapped value is rounded to a whole state: 0.25 * 2 = 0.5 gives 1, while 0.24 * 2 = 0.48
    // gives 0. On -2..0 the result -1.5 goes to -2, so halves move away from zero.
    EXPECT_EQ(c->normToValue(r2.info, 0, 0.25), 1);
    EXPECT_EQ(c->normToValue(r2.info, 0, 0.24), 0);
    EXPECT_EQ(c->normToValue(neg.info, 0, 0.25), -2);
    EXPECT_EQ(c->normToValue(r2.info, 0, 1.5), 2);  // limited
    EXPECT_EQ(c->normToValue(r2.info, 0, kNaN), 0);
    EXPECT_EQ(c->normToValue(r.info, 0, 1e6), 9);
    // The way back does not round, so 0.5 / 2 stays 0.25.
    EXPECT_DOUBLE_EQ(c->valueToNorm(r2.info, 0, 0.5), 0.25);
}

TEST(ConverterRatio, DisplayParseAndMapping)
{
    auto* c = converter<CAudioParamConverterRatio>("ratio");
    ASSERT_NE(c, nullptr);
    Range r(1, 100);
    // Values below 1 are inverted and shown on the left: 1 / 0.25 = 4 gives "4.0:1". Zero is kept
    // out of that division and shows as "1:0.0". The decimal is dropped once the rounded number
    // reaches 10, so 9.94 is "1:9.9" but 9.96 is "1:10".
    struct Shown {
        double v;
        const char* t;
    } shown[] = {{4, "1:4.0"},     {20, "1:20"},    {9.94, "1:9.9"},  {9.96, "1:10"},  {1, "1:1.0"},
                 {0.25, "4.0:1"}, {0.05, "20:1"}, {0.999, "1.0:1"}, {0, "1:0.0"}};
    for (const Shown& s : shown)
        EXPECT_EQ(text(c, r, s.v), s.t) << s.v;
    EXPECT_EQ(text(converter<CAudioParamConverterRatio>("ratio2"), r, 4, 1), "1:4.0");

    // The result is right divided by left, so "2,5:5" is 5 / 2.5 = 2. A single number stands on
    // the left: "4" means 4:1, or 0.25. Equal sides give 0.999 instead of 1, which displays as
    // "1.0:1". A zero on the left is refused since it would be the divisor.
    struct Read {
        const char* t;
        bool ok;
        double v;
    } reads[] = {{"1:4", true, 4},      {"4:1", true, 0.25}, {"4", true, 0.25},  {" 2 : 8 ", true, 4},
                 {"2,5:5", true, 2},    {"1:1", true, 0.999}, {"3:3", true, 0.999}, {"1:0", true, 0},
                 {":4", true, 0.25},    {"0:1", false, 0},   {"1:2:3", false, 0}, {":", false, 0},
                 {"", false, 0},        {"1:x", false, 0},   {"1/4", false, 0}};
    for (const Read& k : reads) {
        double v = -1;
        EXPECT_EQ(CAudioParamConverterRatio::parseRatio(k.t, v), k.ok) << k.t;
        if (k.ok) {
            EXPECT_DOUBLE_EQ(v, k.v) << k.t;
        }
    }
    EXPECT_EQ(typed(c, r, "1:200").value, 100);
    const Parsed bad = typed(c, r, "abc");
    EXPECT_EQ(bad.value, 1);
    EXPECT_FALSE(bad.ok);
    // The failure value of parseValue is not limited: 0.5 lies below this range, whereas
    // textToValue returned the low end, 1.
    EXPECT_EQ(parsed(c, r, "abc").value, 0.5);

    EXPECT_NEAR(c->normToValue(r.info, 0, 0), 1, 1e-9);
    EXPECT_NEAR(c->normToValue(r.info, 0, 1), 100, 1e-9);
    // The norm is linear in the arctangent of the ratio. Halfway between atan(1) = 0.785 and
    // atan(100) = 1.561 is 1.173, and its tangent is about 2.38, so low ratios get most of the
    // travel.
    EXPECT_NEAR(c->normToValue(r.info, 0, 0.5), std::tan((std::atan(1.0) + std::atan(100.0)) / 2), 1e-12);
    EXPECT_NEAR(c->normToValue(r.info, 0, 0.5), 2.38, 0.01);
    EXPECT_NEAR(c->valueToNorm(r.info, 0, 10), 0.884, 0.001);

    // At least one decimal is required here, unlike the real and gain converters, which accept 0.
    EXPECT_EQ(creationError("audio:cvt-ratio", {{"label", ""}, {"decimals", "0"}}), "Invalid decimals 0 specified.");
    EXPECT_EQ(creationError("audio:cvt-ratio", {{"label", ""}, {"decimals", "1"}}), "");
    EXPECT_EQ(creationError("audio:cvt-ratio", {{"label", ""}, {"decimals", "10"}}), "");
}

TEST(ConverterGain, DecibelsAndLogMapping)
{
    auto* c = converter<CAudioParamConverterGain>("gain");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(str(c->label), "dB");
    Range r(0.001, 1);
    EXPECT_EQ(text(c, r, 1.0), "0.0");
    // Decibels are 20 * log10(value), so 0.5 is -6.02 and shows as "-6.0". Input reverses this:
    // 10^(-6 / 20) = 0.501.
    EXPECT_EQ(text(c, r, 0.5), "-6.0");
    EXPECT_EQ(text(c, r, 2.0), "6.0");
    EXPECT_EQ(text(c, r, 0.5, 1), "-6");
    EXPECT_EQ(text(c, r, 0.5, 2), "-6.0");
    for (const char* t : {"-6", "-6,0"})
        EXPECT_DOUBLE_EQ(parsed(c, r, t).value, 0.5011872336272722);
    for (const char* t : {"+6", "6 dB", " 6", "6e1"}) {
        const Parsed p = typed(c, r, t);
        EXPECT_FALSE(p.ok) << t;
        EXPECT_EQ(p.value, 0.001) << t;
    }
    // Empty text and a lone minus are taken as 0 dB, which is a factor of 1, and not as a refusal.
    for (const char* t : {"", "-"}) {
        const Parsed p = typed(c, r, t);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.value, 1.0);
    }
    // The mapping is logarithmic, so the middle is the geometric mean of the ends: sqrt(0.001 * 1)
    // = 0.0316.
    EXPECT_NEAR(c->valueToNorm(r.info, 0, 0.0316227766), 0.5, 1e-9);
    EXPECT_NEAR(c->normToValue(r.info, 0, 0.5), 0.0316227766, 1e-9);
    EXPECT_EQ(typed(c, r, "12").value, 1.0);
    Range reversed(1, 0.001);
    // 12 dB is a factor of about 3.98. The limit must use the larger bound even when the range
    // falls, so both ranges give 1.
    EXPECT_EQ(typed(c, reversed, "12").value, 1.0);
    const Parsed letters = parsed(c, r, "abc");
    // A refused parse returns the value of 0 dB, the same as valid empty text. Only ok tells them
    // apart.
    EXPECT_EQ(letters.value, 1.0);
    EXPECT_FALSE(letters.ok);
    EXPECT_NEAR(parsed(c, r, "-60").value, 0.001, 1e-15);
    for (const char* d : {"11", "-1", "abc"})
        EXPECT_EQ(creationError("audio:cvt-gain", {{"label", ""}, {"decimals", d}}),
                  std::string("Invalid decimals ") + d + " specified.");
    EXPECT_EQ(creationError("audio:cvt-gain", {{"label", ""}}), "Invalid decimals  specified.");
    EXPECT_EQ(creationError("audio:cvt-gain", {{"label", ""}, {"decimals", "0"}}), "");
}

TEST(ConverterFreq, DisplaysInputAndMappings)
{
    auto* f = converter<CAudioParamConverterFreq>("freq");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(str(f->label), "Hz");
    // The unit is chosen after rounding: 999.4 stays "999", but 999.6 would round to 1000 and
    // becomes "1.00k". The compact form switches later, with 999.7 still "1000" and 999.96 already
    // "1.0k", so the two columns can't share one threshold.
    struct Shown {
        double hz;
        const char* normal;
        const char* compact;
    } shown[] = {{20, "20.0", "20"},        {99.94, "99.9", "100"},    {99.97, "100", "100"},
                 {440, "440", "440"},       {999.4, "999", "999"},     {999.6, "1.00k", "1000"},
                 {999.7, "1.00k", "1000"}, {999.96, "1.00k", "1.0k"}, {1500, "1.50k", "1.5k"},
                 {9994, "9.99k", "10.0k"}, {9996, "10.0k", "10.0k"},  {20000, "20.0k", "20k"},
                 {-5, "-5.0", "-5"},        {0, "0.0", "0"}};
    for (const Shown& s : shown) {
        EXPECT_EQ(str(CAudioParamConverterFreq::formatFrequency(s.hz, 0)), s.normal) << s.hz;
        EXPECT_EQ(str(CAudioParamConverterFreq::formatFrequency(s.hz, 1)), s.compact) << s.hz;
    }
    Range r(20, 20000);
    EXPECT_EQ(text(f, r, 1500, 2), "1.50k");
    // A trailing k in either case multiplies by 1000. Alone it means 0 * 1000, which is limited to
    // 20. The values listed beside refused texts are not compared.
    struct Read {
        const char* t;
        double v;
        bool ok;
    } reads[] = {{"1.5k", 1500, true}, {"1,5K", 1500, true}, {"440", 440, true}, {"k", 20, true},
                 {"1.5 k", 20000, false}, {"1.5kHz", 20, false}};
    for (const Read& k : reads) {
        const Parsed p = typed(f, r, k.t);
        EXPECT_EQ(p.ok, k.ok) << k.t;
        if (k.ok) {
            EXPECT_DOUBLE_EQ(p.value, k.v) << k.t;
        }
    }
    EXPECT_EQ(parsed(f, r, "20k").value, 20000);
    EXPECT_EQ(parsed(f, r, "abc").value, 0);
    // The norm is logarithmic, so its middle is sqrt(20 * 20000) = 632.46 Hz.
    EXPECT_NEAR(f->valueToNorm(r.info, 0, 632.4555320336759), 0.5, 1e-12);
    EXPECT_NEAR(f->normToValue(r.info, 0, 0.5), 632.4555320336759, 1e-9);

    auto* bw = converter<CAudioParamConverterBW>("bw");
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(str(bw->label), "Oct");
    Range b(0, 4);
    for (int mode : {0, 1, 2})
        EXPECT_EQ(text(bw, b, 1, mode), "1.00");
    EXPECT_EQ(text(bw, b, 0.125), "0.13");
    // The norm is squared before scaling: 0.5 * 0.5 * 4 = 1. The reverse takes the root, sqrt(1 /
    // 4) = 0.5.
    EXPECT_EQ(bw->normToValue(b.info, 0, 0.5), 1);
    EXPECT_EQ(bw->valueToNorm(b.info, 0, 1), 0.5);
    Range b1(1, 5);
    // Values 0 and 2 lie 1 below and 1 above the low end. The root is taken of the distance's
    // magnitude, so both give sqrt(1 / 4) = 0.5; a negative argument would give NaN, which
    // compares unequal even to itself.
    EXPECT_EQ(bw->valueToNorm(b1.info, 0, 0), bw->valueToNorm(b1.info, 0, 2));
    const Parsed p = parsed(bw, b, "abc");
    EXPECT_EQ(p.value, 0.001);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(typed(bw, b, "abc").value, 0);
}

TEST(ConverterTime, DisplaysInputAndMappings)
{
    auto* t = converter<CAudioParamConverterTime>("time");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(str(t->label), "ms");
    Range r(0, 9.99999);
    // Values are in seconds and the normal text in milliseconds. The compact text turns to
    // seconds, marked with a star, for long times: 0.05 is "50" but 0.5 is "0.5*". The switch
    // already applies at 0.0999, which is 99.9 ms.
    struct Shown {
        double v;
        const char* normal;
        const char* compact;
    } shown[] = {{0.005, "5.00", "5.0"}, {0.05, "50.0", "50"},   {0.5, "500", "0.5*"},
                 {5.0, "5000", "5.0*"}, {0.0999, "100", "0.1*"}, {-0.05, "-50.0", "-50"}};
    for (const Shown& s : shown) {
        EXPECT_EQ(text(t, r, s.v), s.normal) << s.v;
        EXPECT_EQ(text(t, r, s.v, 1), s.compact) << s.v;
    }
    EXPECT_DOUBLE_EQ(typed(t, r, "250").value, 0.25);
    EXPECT_DOUBLE_EQ(typed(t, r, "1,5").value, 0.0015);
    for (const char* bad : {"5 ms", "+5", "2e2"})
        EXPECT_FALSE(typed(t, r, bad).ok) << bad;
    EXPECT_DOUBLE_EQ(parsed(t, r, "9999.99").value, 9.99999);
    EXPECT_EQ(parsed(t, r, "abc").value, 0);
    Range unit(0, 1);
    EXPECT_EQ(t->normToValue(unit.info, 0, 0.5), 0.25);
    EXPECT_EQ(t->valueToNorm(unit.info, 0, 0.25), 0.5);
    // As with the bandwidth mapping, the root uses the magnitude, so -0.25 and 0.25 share the norm
    // 0.5.
    EXPECT_EQ(t->valueToNorm(unit.info, 0, -0.25), 0.5);

    auto* exact = converter<CAudioParamConverterTime>("time-exact");
    // The exact variant keeps three decimals at every size shown here and maps linearly, but its
    // compact text follows the ordinary rules.
    EXPECT_EQ(text(exact, r, 0.5), "500.000");
    EXPECT_EQ(text(exact, r, 0.005), "5.000");
    EXPECT_EQ(text(exact, r, 0.5, 1), "0.5*");
    EXPECT_EQ(text(exact, r, 0.005, 1), "5.0");
    EXPECT_EQ(exact->normToValue(unit.info, 0, 0.5), 0.5);

    CObject* child = nullptr;
    // This variant is built by hand: the attributes have to be in place before init is called. The
    // result shows one digit more than the ordinary display, "50.00" against "50.0".
    ASSERT_EQ(takeChain(productSharedRoot()->addChild(child, "audio:cvt-time", "precise", false)), "");
    for (const char* a : {"label", "is-log", "scale", "is-exact"})
        EXPECT_EQ(takeChain(child->setAttribute(a, a == std::string("scale") ? "0.001" : "", false)), "");
    EXPECT_EQ(takeChain(child->setAttribute("is-precise", "true", false)), "");
    ASSERT_EQ(takeChain(child->init()), "");
    auto* precise = dynamic_cast<CAudioParamConverterTime*>(child);
    ASSERT_NE(precise, nullptr);
    EXPECT_EQ(text(precise, r, 0.05), "50.00");
    EXPECT_EQ(text(precise, r, 0.5), "500.0");
    child->release();

    auto* log = converter<CAudioParamConverterTime>("timelog");
    // A logarithmic mapping needs a low end above zero, hence 0.001 here where the other time
    // mappings start at 0.
    Range lr(0.001, 1);
    EXPECT_NEAR(log->normToValue(lr.info, 0, 0.5), 0.0316227766, 1e-9);
    EXPECT_NEAR(log->valueToNorm(lr.info, 0, 0.0316227766), 0.5, 1e-9);
    EXPECT_EQ(converter<CAudioParamConverterTime>("time-sec")->scale, 1.0);
}

TEST(ConverterBase, AMissingLabelIsLoggedNotAnError)
{
    // The capture has to exist before the converter is created, because the message is logged
    // during creation.
    LogCapture log;
    CObject* object = nullptr;
    ASSERT_EQ(createProbe("audio:cvt-percent", {}, &object, "unlabelled"), "");
    auto* c = dynamic_cast<CAudioParamConverter*>(object);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->label.isEmpty());
    EXPECT_EQ(log.count("attr not found: label (string) // " + str(object->getFullName())), 1);
    object->release();
}

TEST(ConverterBase, EveryMappingLimitsTheNorm)
{
    struct Case {
        const char* name;
        double lo, hi;
    } cases[] = {{"percent", 0, 1},     {"real", -10, 10}, {"enum", 0, 9},       {"ratio", 1, 100},
                 {"gain", 0.001, 1},    {"freq", 20, 20000}, {"bw", 0, 4},       {"time", 0, 1},
                 {"timelog", 0.001, 1}, {"time-exact", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* conv = converter<CAudioParamConverter>(c.name);
        ASSERT_NE(conv, nullptr);
        Range r(c.lo, c.hi);
        // The results at the two ends are kept as references. They match the bounds only within
        // 1e-9, since logarithms and tangents round, but a limited norm must take exactly the same
        // path and so is compared for equality.
        const double atLo = conv->normToValue(r.info, 0, 0), atHi = conv->normToValue(r.info, 0, 1);
        EXPECT_NEAR(atLo, c.lo, 1e-9);
        EXPECT_NEAR(atHi, c.hi, 1e-9);
        EXPECT_EQ(conv->normToValue(r.info, 0, 1.5), atHi);
        EXPECT_EQ(conv->normToValue(r.info, 0, 1e300), atHi);
        EXPECT_EQ(conv->normToValue(r.info, 0, -0.5), atLo);
        EXPECT_EQ(conv->normToValue(r.info, 0, -std::numeric_limits<double>::infinity()), atLo);
        EXPECT_EQ(conv->normToValue(r.info, 0, kNaN), atLo);
    }
}
