// The ruler's scale: label texts (titles, kilo, "-0"), checked formats, the
// value-to-offset map, and the tick and label layout on a vertical ruler of
// 300 pixels with labels 13 pixels long.

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CRuler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using zem::CRulerLabelList;
using zem::CRulerScale;
using zem::CRulerTicks;

namespace {

// The result owns its characters, so it doesn't depend on the narrowed copy once the expression
// ends. Plain std::string also lets gtest compare and print the texts.
std::string str(const zem::CString& s)
{
    return std::string(s.narrowedCopy().text());
}

// Builds a scale over offsets 0 to 300, with the maximum at 0 and the minimum at 300 in a vertical
// layout. Titles, kilo, logarithm and waveform are left at their defaults, so a test sets just the
// one it is about.
CRulerScale scale(double min, double max, double major, double minor, const char* format)
{
    CRulerScale s;
    s.extentStart = 0;
    s.extentEnd = 300;
    s.minValue = min;
    s.maxValue = max;
    s.labelSize = 13;
    s.stepMajor = major;
    s.stepMinor = minor;
    // The checked format has to be stored before the next line reads it. For "%s" the stored text
    // is "%g", and the whole-number flag must describe that text, not the one passed in.
    s.labelFormat = CRulerScale::checkedFormat(zem::CString(format));
    s.isIntegerFormat = CRulerScale::isIntegerFormatText(s.labelFormat);
    return s;
}

// A plain copy of one layout result. On a linear scale level 2 holds the ends and the zero, level
// 1 the major steps and level 0 the minor steps; a logarithmic scale puts everything in level 0.
struct Layout {
    std::vector<double> levels[3];
    std::vector<std::pair<double, std::string>> labels;
};

// Runs layoutTicks, which fills both containers by reference, and copies them in the order they
// were filled. That order is part of what the tests check, so nothing is sorted by position here.
Layout layout(const CRulerScale& s, bool vertical = true)
{
    CRulerTicks ticks;
    CRulerLabelList labels;
    s.layoutTicks(vertical, ticks, labels);
    Layout out;
    for (int k = 0; k < 3; ++k)
        for (double p : ticks.levels[k])
            out.levels[k].push_back(p);
    for (int i = 0; i < labels.getCount(); ++i)
        out.labels.emplace_back(labels.get(i).position, str(labels.get(i).text));
    return out;
}

// Compares element by element, so the order counts as well as the values. The size check has to be
// an ASSERT because the loop indexes `want` by the size of `got`; a failure leaves this helper,
// and the calling test runs on.
void expectPositions(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << what << " " << i;
}

// Keeps the layout order of the labels, which shows their priority: the ends come first, then the
// coarser steps, then the finer ones.
std::vector<std::string> texts(const Layout& l)
{
    std::vector<std::string> out;
    for (const auto& label : l.labels)
        out.push_back(label.second);
    return out;
}

TEST(RulerLabel, TitlesMapTheRangeOntoTheirIndex)
{
    zem::CStringArray titles;
    for (const char* t : {"low", "mid", "high"})
        titles.appendText(t);
    CRulerScale s = scale(0, 100, 6, 3, "%.0f");
    s.titles = &titles;
    // The index is the value's share of the range times the last index, 2, rounded to nearest. 24
    // gives 0.48 and stays at "low", 25 gives 0.5 and reaches "mid", 75 gives 1.5 and reaches
    // "high". 150 would give 3 and is held to the last title.
    const std::pair<double, const char*> cases[] = {{0, "low"},   {24, "low"},   {25, "mid"},
                                                    {75, "high"}, {150, "high"}, {-10, "low"}};
    for (const auto& c : cases)
        EXPECT_EQ(str(s.formatLabel(c.first)), c.second) << c.first;
    s.minValue = s.maxValue = 20;  // an empty range: always the first
    for (double v : {0.0, 20.0, 1e9})
        EXPECT_EQ(str(s.formatLabel(v)), "low") << v;
    // The range is opened again so that the NaN alone decides the result; with the empty range any
    // value gives the first title anyway.
    s.minValue = 0;
    s.maxValue = 100;
    EXPECT_EQ(str(s.formatLabel(std::numeric_limits<double>::quiet_NaN())), "low");
    // A list that is set but has no entries gives an empty text. It doesn't fall back to the
    // number format, which would have printed 50.
    zem::CStringArray none;
    s.titles = &none;
    EXPECT_EQ(str(s.formatLabel(50)), "");
}

TEST(RulerLabel, NumbersTakeTheFormatTheKiloSuffixAndNoNegativeZero)
{
    // The kilo decision is made on the value, not on the printed text: 999.9 rounds to "1000" and
    // gets no suffix, while 12400 is divided to 12.4 and prints "12k". -0.3 would print as "-0"
    // and loses its sign. "%%" is not a conversion, so "%.0f%%" passes the check, whereas "%*.1f"
    // would need a second argument for its width and is replaced.
    struct Case {
        const char* format;
        bool kilo;
        double value;
        const char* text;
    } cases[] = {
        {"%.0f", true, 1000, "1k"},    {"%.0f", true, 999.9, "1000"}, {"%.0f", true, 12400, "12k"},
        {"%.0f", false, 1000, "1000"}, {"%.0f", false, -0.3, "0"},    {"%.2f", false, 0.5, "0.50"},
        {"%.1f Hz", false, 2, "2.0 Hz"}, {"%.0f%%", false, 50, "50%"},
        // Not one floating conversion: "%g".
        {"%s", false, 2.5, "2.5"},     {"%d", false, 2.5, "2.5"},     {"%f %f", false, 2.5, "2.5"},
        {"", false, 3, "3"},           {"%*.1f", false, 1, "1"},
    };
    for (const Case& c : cases) {
        CRulerScale s = scale(0, 1, 6, 3, c.format);
        s.isKilo = c.kilo;
        EXPECT_EQ(str(s.formatLabel(c.value)), c.text) << c.format << " " << c.value;
    }
    // A long text is cut, never overrun.
    CRulerScale s = scale(0, 1, 6, 3, "%.99f");
    // The full text would have 301 digits, a point and 99 decimals, 401 characters in all. The
    // exact length shows that the cut fills the limit and does not drop the text.
    EXPECT_EQ(s.formatLabel(1e300).getLength(), CRulerScale::kMaxLabelText);
}

// The answer comes from the format text alone. "%g" counts as a whole-number format although it
// can print decimals, a width such as in "%5.0f" does no harm, and text after the conversion makes
// the answer false.
TEST(RulerLabel, IntegerFormats)
{
    const std::pair<const char*, bool> cases[] = {{"%.0f", true}, {"%.2f", false}, {"%g", true},
                                                  {"%.0f k", false}, {"%5.0f", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CRulerScale::isIntegerFormatText(zem::CString(c.first)), c.second) << c.first;
}

TEST(RulerLayout, LinearScaleFromZeroToOne)
{
    // A value v sits at 300 x (1 - v), so 0.75 is at 75 and 0.9 at 30. The minor step also reaches
    // 0.5, but 150 is already a major tick and is missing from level 0. The closest labels, 0.80
    // at 60 and 0.75 at 75, are 15 pixels apart and so both fit with a length of 13.
    const Layout l = layout(scale(0, 1, 0.25, 0.1, "%.2f"));
    expectPositions(l.levels[2], {0, 300}, "level 2");
    expectPositions(l.levels[1], {75, 150, 225}, "level 1");
    expectPositions(l.levels[0], {30, 60, 90, 120, 180, 210, 240, 270}, "level 0");
    EXPECT_EQ(texts(l), (std::vector<std::string>{"1.00", "0.00", "0.75", "0.50", "0.25", "0.90", "0.80", "0.70",
                                                  "0.60", "0.40", "0.30", "0.20", "0.10"}));
    // Label 5 is the first of the minor steps, after two ends and three major steps; 0.9 sits at
    // 300 x 0.1.
    EXPECT_NEAR(l.labels[5].first, 30, 1e-9);
}

TEST(RulerLayout, TheZeroInsideTheRangeIsAFixedTick)
{
    // Zero is halfway between -1 and 1, hence offset 150. The major step of 0.5 lands there too,
    // but the tick is listed once, in level 2 behind the two ends, and its label comes third for
    // the same reason.
    const Layout l = layout(scale(-1, 1, 0.5, 0.25, "%.1f"));
    expectPositions(l.levels[2], {0, 300, 150}, "level 2");
    expectPositions(l.levels[1], {75, 225}, "level 1");
    expectPositions(l.levels[0], {37.5, 112.5, 187.5, 262.5}, "level 0");
    // Stops the test before labels[2] is read from a list that is too short.
    ASSERT_GE(l.labels.size(), 3u);
    EXPECT_EQ(l.labels[2].second, "0.0");
    EXPECT_NEAR(l.labels[2].first, 150, 1e-9);
}

TEST(RulerLayout, WholeNumberFormatsKeepOneLabelPerText)
{
    // The minor step adds 2.5, 1.5 and 0.5, which "%.0f" can print only as whole numbers that
    // other ticks carry already. Four texts remain, and the positions below make sure that the "2"
    // belongs to the value 2, at 300 x (1 - 2/3) = 100, and not to a neighbour that rounds to it.
    const Layout l = layout(scale(0, 3, 1, 0.5, "%.0f"));
    EXPECT_EQ(texts(l), (std::vector<std::string>{"3", "0", "2", "1"}));
    EXPECT_NEAR(l.labels[2].first, 100, 1e-9) << "the 2 of value 2";
    EXPECT_NEAR(l.labels[3].first, 200, 1e-9);
}

TEST(RulerLayout, StepsWiderThanTheRangeGiveOnlyTheEnds)
{
    // A step of 1 equals the range, so its first candidate would fall on an end; a step of 6 would
    // pass it. Neither may add a second tick at the ends.
    for (double step : {1.0, 6.0}) {
        const Layout l = layout(scale(0, 1, 6, step, "%.0f"));
        expectPositions(l.levels[2], {0, 300}, "level 2");
        EXPECT_TRUE(l.levels[1].empty());
        EXPECT_TRUE(l.levels[0].empty());
        EXPECT_EQ(texts(l), (std::vector<std::string>{"1", "0"}));
    }
}

TEST(RulerLayout, LogarithmicScale)
{
    // The step sizes do not space these ticks: the candidates are round numbers within each
    // decade, and all of them go to level 0, behind the maximum at index 0 and the minimum at
    // index 1.
    CRulerScale s = scale(20, 20000, 6, 1, "%.0f");
    s.isLog = s.isKilo = true;
    const Layout l = layout(s);
    EXPECT_TRUE(l.levels[1].empty());
    EXPECT_TRUE(l.levels[2].empty());
    EXPECT_EQ(l.levels[0][0], 0);
    EXPECT_EQ(l.levels[0][1], 300);
    // Both passes walk the same candidates: every accepted tick twice.
    const size_t steps = l.levels[0].size() - 2;
    // The loop below compares the first half with the second, which makes sense only for an even
    // number of steps.
    ASSERT_EQ(steps % 2, 0u);
    for (size_t i = 0; i < steps / 2; ++i)
        EXPECT_EQ(l.levels[0][2 + i], l.levels[0][2 + steps / 2 + i]) << i;
    // The suffix starts at 1000, so "1k" is followed by "700". A label for 4000 would sit 9.7
    // pixels from the "5k", less than the label length of 13, whereas 7k and 5k are 14.6 apart.
    EXPECT_EQ(texts(l), (std::vector<std::string>{"20k", "20", "10k", "7k", "5k", "3k", "2k", "1k", "700", "500",
                                                  "300", "200", "100", "70", "50", "30"}));
    // 10000 sits at 300 x (1 - ln 500 / ln 1000).
    EXPECT_NEAR(l.labels[2].first, 300 * (1 - std::log(500.0) / std::log(1000.0)), 1e-9);
}

TEST(RulerLayout, ALogarithmicTopOnTheSequenceKeepsTheNextTick)
{
    // The top, 100, is itself a round candidate. The next one, 90, sits about 6.9 pixels below it,
    // closer than the 13 pixels of a label, so its tick is expected without a text.
    CRulerScale s = scale(1, 100, 6, 1, "%.0f");
    s.isLog = true;
    const Layout l = layout(s);
    const double p90 = s.valueToOffset(90);
    // Level 0 also holds the ends and repeats its ticks, so the test looks for the position
    // anywhere in the list and not at a fixed index.
    bool tick90 = false;
    for (double p : l.levels[0])
        tick90 |= std::fabs(p - p90) < 1e-9;
    EXPECT_TRUE(tick90);
    for (const auto& label : l.labels)
        EXPECT_NE(label.second, "90");

    // Just above a candidate, the step below the top goes altogether.
    s.maxValue = 95;
    const Layout below = layout(s);
    // The offset has to be computed again because it depends on the maximum: with 95 at the top,
    // 90 moves up to about 3.6 pixels.
    const double q = s.valueToOffset(90);
    for (double p : below.levels[0])
        EXPECT_GT(std::fabs(p - q), 1e-9);
}

TEST(RulerLayout, AWaveformIsHalvedAndMirrored)
{
    // The range takes the upper half, so the maximum is at 0 and the minimum at 150, and a
    // position p is repeated at 300 - p. 0.75 gives 37.5 and 262.5. Each tick in level 0 is
    // followed directly by its mirror.
    CRulerScale s = scale(0, 1, 0.5, 0.25, "%.2f");
    s.isWaveform = true;
    const Layout l = layout(s);
    expectPositions(l.levels[2], {0, 300, 150}, "level 2");
    expectPositions(l.levels[1], {75, 225}, "level 1");
    expectPositions(l.levels[0], {37.5, 262.5, 112.5, 187.5}, "level 0");
    // The mirrored labels of the steps come after all the upper ones, unlike the ticks, where each
    // pair stays together.
    const std::vector<std::pair<double, std::string>> want = {{0, "1.00"},    {300, "1.00"},  {150, "0.00"},
                                                              {75, "0.50"},   {37.5, "0.75"}, {112.5, "0.25"},
                                                              {225, "0.50"},  {262.5, "0.75"}, {187.5, "0.25"}};
    ASSERT_EQ(l.labels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(l.labels[i].first, want[i].first, 1e-9) << i;
        EXPECT_EQ(l.labels[i].second, want[i].second) << i;
    }
}

TEST(RulerLayout, NoMinorStepMeansOnlyTheEndsAndZero)
{
    // A minor step of 0 switches off the major steps as well, although 0.5 alone would be usable.
    // The fixed ticks don't depend on a step and remain.
    const Layout l = layout(scale(-1, 1, 0.5, 0, "%.0f"));
    expectPositions(l.levels[2], {0, 300, 150}, "level 2");
    EXPECT_TRUE(l.levels[1].empty());
    EXPECT_TRUE(l.levels[0].empty());
    EXPECT_EQ(texts(l), (std::vector<std::string>{"1", "-1", "0"}));
    // A waveform: the zero and its mirror, no label mirrored.
    CRulerScale wave = scale(-1, 1, 0.5, 0, "%.0f");
    wave.isWaveform = true;
    // Halving puts the range -1 to 1 on 0 to 150, so the minimum is in the middle and the zero at
    // 75 with its mirror at 225. The maximum is labelled at both ends, but the zero only once.
    const Layout w = layout(wave);
    expectPositions(w.levels[2], {0, 300, 150, 75, 225}, "waveform level 2");
    EXPECT_EQ(texts(w), (std::vector<std::string>{"1", "1", "-1", "0"}));
}

TEST(RulerLayout, LabelsLinearAreTheTitlesEvenlySpaced)
{
    zem::CStringArray titles;
    for (const char* t : {"a", "b", "c"})
        titles.appendText(t);
    // The range and the steps are set but must have no influence: title i of n sits at 300 x i /
    // (n - 1), with the first title at offset 0.
    CRulerScale s = scale(0, 10, 6, 3, "%.0f");
    s.isLabelsLinear = true;
    s.titles = &titles;
    const Layout l = layout(s);
    EXPECT_TRUE(l.levels[0].empty() && l.levels[1].empty() && l.levels[2].empty());
    const std::vector<std::pair<double, std::string>> want = {{0, "a"}, {150, "b"}, {300, "c"}};
    EXPECT_EQ(l.labels, want);
    // Without titles this mode has nothing to place, and it does not fall back to numbers.
    s.titles = nullptr;
    EXPECT_TRUE(layout(s).labels.empty());
}

TEST(RulerLayout, AnEmptyExtentHasOneLabel)
{
    // With the start and the end both at 0 there is no length to divide by. The maximum's label
    // remains, at the start, and no tick is made.
    CRulerScale s = scale(0, 5, 1, 1, "%.0f");
    s.extentEnd = 0;
    const Layout l = layout(s);
    EXPECT_TRUE(l.levels[0].empty() && l.levels[1].empty() && l.levels[2].empty());
    EXPECT_EQ(l.labels, (std::vector<std::pair<double, std::string>>{{0, "5"}}));
}

// Steps and ranges that give no usable walk end the layout instead of
// looping, and nothing that is not a number reaches a position.
TEST(RulerLayout, DegenerateStepsAndRangesEndAndStayFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The wide range with the tiny step would need 1e21 steps, and near 1e12 neighbouring doubles
    // lie about 0.0001 apart, so subtracting 1e-9 would not even change the value. The two
    // logarithmic ranges have a minimum for which no finite logarithm exists.
    struct Case {
        const char* name;
        double min, max, major, minor;
        bool log;
    } cases[] = {
        {"zero major step", 0, 1, 0, 0.1, false},
        {"negative steps", 0, 1, -0.25, -0.1, false},
        {"not-a-number step", 0, 1, nan, nan, false},
        {"infinite step", 0, 1, inf, 0.1, false},
        {"tiny step over a wide range", 0, 1e12, 1e-9, 1e-9, false},
        {"empty linear range", 2, 2, 1, 0.5, false},
        {"logarithmic range through zero", 0, 100, 6, 1, true},
        {"negative logarithmic range", -10, 100, 6, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRulerScale s = scale(c.min, c.max, c.major, c.minor, "%.0f");
        s.isLog = c.log;
        const Layout l = layout(s);
        for (const auto& level : l.levels)
            for (double p : level)
                EXPECT_TRUE(std::isfinite(p));
        for (const auto& label : l.labels)
            EXPECT_TRUE(std::isfinite(label.first)) << label.second;
        // The limit on candidates applies to each of the two stepped levels, hence the factor 2.
        // Level 2 is left out because it holds the fixed ticks.
        EXPECT_LE(l.levels[0].size() + l.levels[1].size(), size_t(2 * CRulerScale::kMaxCandidates));
    }
}

TEST(RulerLabelList, CopiesAreDeepAndOwned)
{
    CRulerLabelList a, b;
    a.appendCopy(zem::CRulerLabel(1.5, zem::CString("one")));
    a.appendCopy(zem::CRulerLabel(2.5, zem::CString("two")));
    // An entry that must disappear: assignCopies replaces the content, so the count afterwards is
    // 2 and not 3.
    b.appendCopy(zem::CRulerLabel(9, zem::CString("gone")));
    b.assignCopies(a);
    ASSERT_EQ(b.getCount(), 2);
    // Changing the source after the copy shows that the two lists share no label.
    a.get(0).text = zem::CString("changed");
    EXPECT_EQ(str(b.get(0).text), "one");
    EXPECT_EQ(b.get(1).position, 2.5);
    // Assigning a list to itself must not empty it first, since the source would then be gone.
    b.assignCopies(b);
    EXPECT_EQ(b.getCount(), 2);
    b.deleteAll();
    EXPECT_EQ(b.getCount(), 0);
}

}  // namespace

// ---- The ruler view ---------------------------------------------------------------

#include "ControlTestSupport.h"

namespace {

using zem::CRuler;

// A root 200 x 100 with a ruler on the left (10 wide) of its ruled view
// "center", which fills the rest.
class RulerViewTest : public zemtest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Makes the class name "ui:ruler" known, which build() asks for; the base set-up has to
        // come first.
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ruler"});
    }
    // `bar`, when given, is a view docked before the ruler and its ruled
    // view, which moves the ruled view's origin off the root's.
    CRuler* build(const zemtest::Attrs& extra = {}, const zemtest::Attrs& bar = {})
    {
        root = openRoot();
        if (!bar.empty())
            view(root, "bar", bar);
        // A full set of defaults, with the label tag left empty. `extra` can replace a value by
        // name in the loop below, but a name that isn't listed here is silently ignored, so a new
        // attribute must be added to this list first.
        zemtest::Attrs attrs = {{"placement", "left"},        {"width", "10"},
                                {"height", "full"},           {"ruled-view", "^center"},
                                {"label-tag", ""},            {"label-format", "%.0f"},
                                {"label-font-height", "14"},  {"label-shift", "3"},
                                {"label-size", "13"},         {"ruler-size", "10"},
                                {"step-major", "6"},          {"step-minor", "1"},
                                {"is-show-hairlines", "true"}, {"is-show-labels", "false"},
                                {"is-waveform", "false"},     {"is-labels-linear", "false"},
                                {"is-hairline-inward", "false"}, {"image-set", "/is"}};
        for (const auto& e : extra)
            for (auto& a : attrs)
                if (a.first == e.first)
                    a.second = e.second;
        // The ruler is made before the view it names as "^center", so the name can be resolved
        // only after both exist. finish() therefore runs last.
        CRuler* ruler = view<CRuler>(root, "ruler", attrs, "ui:ruler");
        center = view(root, "center", {{"placement", "full"}, {"width", "full"}, {"height", "full"}});
        EXPECT_EQ(finish(root), "");
        return ruler;
    }
    // Turns the points of one level into pairs, which gtest can compare and print.
    static std::vector<std::pair<int, int>> points(CRuler* r, int level)
    {
        std::vector<std::pair<int, int>> out;
        for (const CRuler::Point& p : r->getHairlines(level))
            out.emplace_back(p.x, p.y);
        return out;
    }
    zem::CView* root = nullptr;
    zem::CView* center = nullptr;
};

TEST_F(RulerViewTest, WithoutARangeOnlyTheEndsGetHairlinesInsideTheVisiblePart)
{
    CRuler* r = build();
    ASSERT_EQ(r->getRuledView(), center);
    EXPECT_TRUE(r->getIsVertical());
    const int ex = int(center->getClipRect().x);
    // The maximum's hairline on the top row moves one pixel down.
    EXPECT_EQ(points(r, 2), (std::vector<std::pair<int, int>>{{ex, 1}, {ex, 100}}));
    EXPECT_TRUE(points(r, 1).empty());
    EXPECT_TRUE(points(r, 0).empty());
    // Hairlines alone are enough to make the ruler drawable; the labels are off by default in
    // build().
    EXPECT_TRUE(r->isDrawable());
    EXPECT_EQ(r->getLabelViewCount(), 0) << "no labels without \"is-show-labels\"";
}

TEST_F(RulerViewTest, StepsChangeTheTicksAtTheNextLayout)
{
    CRuler* r = build();
    ASSERT_EQ(set(r, "step-major", "0.5"), "");
    ASSERT_EQ(set(r, "step-minor", "0.25"), "");
    // The ticks are computed during layout, so the new steps show only after this call. On 100
    // pixels 0.5 sits at 50, and 0.75 and 0.25 at 25 and 75.
    ASSERT_EQ(relayout(root), "");
    const int ex = int(center->getClipRect().x);
    EXPECT_EQ(points(r, 1), (std::vector<std::pair<int, int>>{{ex, 50}}));
    EXPECT_EQ(points(r, 0), (std::vector<std::pair<int, int>>{{ex, 25}, {ex, 75}}));
}

TEST_F(RulerViewTest, HairlinePositionsAreFractionsOfTheExtent)
{
    CRuler* r = build();
    ASSERT_EQ(set(r, "step-major", "0.5"), "");
    ASSERT_EQ(set(r, "step-minor", "0.25"), "");
    ASSERT_EQ(relayout(root), "");
    // Returns the positions of all levels in one list: level 0, then level 1, then level 2.
    auto positions = [&] {
        zem::CArray<double, 8> got;
        got.append(-1.0);  // emptied first
        r->getHairlinePositions(got);
        return std::vector<double>(got.begin(), got.end());
    };
    // The ruled view's extent 0..100; the top end sits one pixel down.
    expectPositions(positions(), {0.25, 0.75, 0.5, 0.01, 1.0}, "ruled view");
    // From 20 to 80 the 0.75 lies at pixel 35, which is (35 - 20) / 60 = 0.25 of the extent. The
    // maximum is no longer on the top row, so it isn't moved and gives exactly 0. An extent of
    // half a pixel leaves no positions.
    struct Case {
        double start, end;
        std::vector<double> want;
    } cases[] = {
        {20, 80, {0.25, 0.75, 0.5, 0.0, 1.0}},
        // Reversed: measured from the end; this layout keeps only the ends.
        {80, 20, {1.0, 0.0}},
        {50, 50.5, {}},
    };
    for (const Case& c : cases) {
        r->setExtent(c.start, c.end);
        ASSERT_EQ(relayout(root), "");
        expectPositions(positions(), c.want, "fixed extent");
    }
}

// A ruled view away from the window's origin: the points lie along its
// edge, offset by its origin, and the positions are fractions of its
// extent. Range 0 to 1, steps 0.5 and 0.25: ticks at the maximum, 0.75, 0.5,
// 0.25 and the minimum.
TEST_F(RulerViewTest, ARuledViewOffTheOriginShiftsThePointsNotThePositions)
{
    using Points = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        zemtest::Attrs ruler, bar;
        bool fixed;  // extent 20..60 along the ruled view
        Points levels[3];
        std::vector<double> positions;
    } cases[] = {
        // Ruled view at (10, 20), 190 x 80; the maximum's point moves one
        // pixel down off the top row.
        {"left, below a bar of 20",
         {},
         {{"placement", "top"}, {"width", "full"}, {"height", "20"}},
         false,
         {{{10, 40}, {10, 80}}, {{10, 60}}, {{10, 21}, {10, 100}}},
         {20.0 / 80, 60.0 / 80, 40.0 / 80, 1.0 / 80, 80.0 / 80}},
        // The same ruled view with the extent given: 40 pixels from y 20 + 20.
        {"left, below a bar of 20, fixed extent",
         {},
         {{"placement", "top"}, {"width", "full"}, {"height", "20"}},
         true,
         {{{10, 50}, {10, 70}}, {{10, 60}}, {{10, 40}, {10, 80}}},
         // Measured from the extent's start alone: the ruled view's origin
         // is already in a fixed extent's frame, so it is not taken off.
         {0.75, 1.25, 1.0, 0.5, 1.5}},
        // Ruled view at (30, 10), 170 x 90; the maximum on the right, its
        // point one pixel in from the right edge; 0.75 at 30 + 127.5 and
        // 0.25 at 30 + 42.5, rounded half away from zero.
        {"top, beside a bar of 30",
         {{"placement", "top"}, {"width", "full"}, {"height", "10"}},
         {{"placement", "left"}, {"width", "30"}, {"height", "full"}},
         false,
         {{{158, 10}, {73, 10}}, {{115, 10}}, {{199, 10}, {30, 10}}},
         {128.0 / 170, 43.0 / 170, 85.0 / 170, 169.0 / 170, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps are the same for every case; the placement of the ruler is added behind them,
        // and build() applies both by name.
        zemtest::Attrs extra = {{"step-major", "0.5"}, {"step-minor", "0.25"}};
        extra.insert(extra.end(), c.ruler.begin(), c.ruler.end());
        CRuler* r = build(extra, c.bar);
        ASSERT_EQ(r->getRuledView(), center);
        // Must come before the layout that uses it. In this case 0.75 lies 10 pixels into the 40,
        // at y 20 + 20 + 10 = 50.
        if (c.fixed)
            r->setExtent(20, 60);
        ASSERT_EQ(relayout(root), "");
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(points(r, k), c.levels[k]) << "level " << k;
        zem::CArray<double, 8> got;
        r->getHairlinePositions(got);
        expectPositions(std::vector<double>(got.begin(), got.end()), c.positions, "positions");
        // build() opens a new root for each case, so the old tree is let go here.
        root->release();
    }
}

TEST_F(RulerViewTest, HiddenHairlinesAreStillComputed)
{
    // The flag affects drawing alone: the two end points are still there for callers that read
    // them.
    CRuler* r = build({{"is-show-hairlines", "false"}});
    EXPECT_FALSE(r->isDrawable());
    EXPECT_EQ(points(r, 2).size(), 2u);
}

TEST(RulerImages, EightPerLevelTwoPerSide)
{
    // The image number is 8 x level + 2 x side, plus 1 when not inward, with the sides in the
    // order top, bottom, left, right. Level 2 on the left, outward, gives 16 + 4 + 1 = 21. A full
    // placement counts as top: 8 + 0 + 1 = 9.
    struct Case {
        int level, placement;
        bool inward;
        int image;
    } cases[] = {{0, zem::placementTop, true, 0},    {0, zem::placementTop, false, 1},
                 {1, zem::placementBottom, true, 10}, {2, zem::placementLeft, false, 21},
                 {2, zem::placementRight, true, 22},  {2, zem::placementRight, false, 23},
                 {1, zem::placementFull, false, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(CRuler::hairlineImage(c.level, c.placement, c.inward), c.image);
}

}  // namespace
