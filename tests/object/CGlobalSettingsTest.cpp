/*
 * Tests how the settings object turns its attributes into fields that are ready to use. Setting an
 * attribute, at creation, later or through a link from another object, runs a handler that reads
 * the value and stores a factor, a flag or a level. The three precisions run from 0 to 1 and map
 * onto factors on a logarithmic scale, with 0 as the coarse end. The fixture builds a new root and
 * parent for each test and captures the log, because the number of lines written is part of what
 * is checked.
 */
#include "Core/CGlobalSettings.h"
#include "Core/CoreClassRows.h"

#include "ObjectTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

class GlobalSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered first, because create() asks for the class by this name.
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings"});
        root = newRoot();
        ui = addInitialised(root, "core:object", "ui");
        // Drops what was logged while the tree was built, so a test sees only its own lines.
        log.clear();
    }
    void TearDown() override { root->release(); }

    // A settings object made as the loader makes one: attributes deferred,
    // then the init phases.
    CGlobalSettings* create(const std::vector<std::pair<const char*, const char*>>& attrs)
    {
        CAttrMap values;
        for (const auto& a : attrs)
            values.findOrInsert(a.first).setCString(a.second);
        CGlobalSettings* settings = nullptr;
        EXPECT_EQ(takeChain(ui->createChild(settings, "core:global-settings", "global-settings", false, &values,
                                            nullptr)),
                  "");
        // The EXPECT above records a failure but does not stop the test, so a failed creation can
        // return null here.
        return settings;
    }

    // Declared before log, so it is destroyed after it. Both are still alive while TearDown
    // releases the root.
    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    CObject* ui = nullptr;
};

// Equal up to the last few bits of rounding.
void expectClose(double actual, double expected)
{
    // The tolerance is relative: for an expected 0.05 it is 5e-14. An expected 0 would allow no
    // difference at all.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12) << actual << " vs " << expected;
}

TEST_F(GlobalSettings, ConstructionGivesTheInitialFields)
{
    // Built directly, outside the tree and without attributes, so these are the values a field
    // keeps until its attribute is set.
    CGlobalSettings s;
    EXPECT_EQ(s.dragFactor, 0.0);
    EXPECT_EQ(s.wheelFactor, 0.0);
    EXPECT_EQ(s.shiftFactor, 0.0);
    EXPECT_EQ(s.oversamplingLevel, 0);
    EXPECT_FALSE(s.builtinRefresh);
    EXPECT_FALSE(s.radialKnobMode);
    EXPECT_FALSE(s.tabletMode);
    EXPECT_TRUE(s.showKnobLabels);
    EXPECT_TRUE(s.showVirtualKeyboard);
}

TEST_F(GlobalSettings, HandlersAreRegisteredInAttributeOrder)
{
    CClassInfo* info = newClassInfo();
    CGlobalSettings::initClassInfo(info);
    const char* names[] = {"builtin-refresh",  "drag-precision",   "mouse-wheel-precision",
                           "oversampling-level", "radial-knob-mode", "shift-key-precision",
                           "show-knob-labels", "show-virtual-keyboard", "tablet-mode"};
    ASSERT_EQ(info->getAttrHandlerCount(), 9);
    // A handler's index must equal the name's place in the list above. A handler inserted in
    // between shifts the later ones and fails here.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(info->findAttrHandler(names[i]), i) << names[i];
    EXPECT_NE(info->findMethod("release-child-bridged"), nullptr);
}

// Digits past the double range: a number that is not finite.
const std::string kPastDoubles = "1" + std::string(400, '0');

// At 0.5 the factor is the geometric mean of the two ends: for the wheel sqrt(0.2 * 0.005) =
// 0.0316, for the shift key sqrt((1 / 1.5) * 0.1) = 0.258. Equal steps in precision therefore
// multiply the factor by an equal amount.
TEST_F(GlobalSettings, PrecisionsMapLogarithmicallyOntoFactors)
{
    // The factor for 0.8, going from 0.05 down to 0.001: 0.05 * (0.001 / 0.05)^0.8 = 0.05 *
    // 0.02^0.8, about 0.00219.
    constexpr double kDragDefault = 0.0021867241478865562;
    struct Case {
        const char* attr;
        std::string text;
        // A pointer to member lets one loop reset and check whichever field the row names.
        double CGlobalSettings::*field;
        double expected;
        bool logged;
    } cases[] = {
        {"drag-precision", "0.8", &CGlobalSettings::dragFactor, kDragDefault, false},
        {"drag-precision", "0", &CGlobalSettings::dragFactor, 0.05, false},
        {"drag-precision", "1", &CGlobalSettings::dragFactor, 0.001, false},
        {"mouse-wheel-precision", "0", &CGlobalSettings::wheelFactor, 0.2, false},
        {"mouse-wheel-precision", "0.5", &CGlobalSettings::wheelFactor, 0.031622776601683791, false},
        {"mouse-wheel-precision", "1", &CGlobalSettings::wheelFactor, 0.005, false},
        {"shift-key-precision", "0", &CGlobalSettings::shiftFactor, 1.0 / 1.5, false},
        {"shift-key-precision", "0.5", &CGlobalSettings::shiftFactor, 0.25819888974716115, false},
        {"shift-key-precision", "1", &CGlobalSettings::shiftFactor, 0.1, false},
        // An empty text, or one that does not convert, reads as 0: the
        // coarse end, without a line.
        {"drag-precision", "", &CGlobalSettings::dragFactor, 0.05, false},
        {"mouse-wheel-precision", "", &CGlobalSettings::wheelFactor, 0.2, false},
        {"shift-key-precision", " ", &CGlobalSettings::shiftFactor, 1.0 / 1.5, false},
        {"drag-precision", "fine", &CGlobalSettings::dragFactor, 0.05, false},
        {"drag-precision", "nan", &CGlobalSettings::dragFactor, 0.05, false},
        {"drag-precision", "1e308", &CGlobalSettings::dragFactor, 0.05, false},
        {"mouse-wheel-precision", "inf", &CGlobalSettings::wheelFactor, 0.2, false},
        // Values outside 0..1 (a hand-edited store) are held to it...
        {"shift-key-precision", "-3", &CGlobalSettings::shiftFactor, 1.0 / 1.5, false},
        {"drag-precision", "40", &CGlobalSettings::dragFactor, 0.001, false},
        {"drag-precision", "100", &CGlobalSettings::dragFactor, 0.001, false},
        // ...and digits past the double range keep the setting's default
        // (0.8 for drags, 0.5 for the wheel and the fine key), with one line.
        {"drag-precision", kPastDoubles, &CGlobalSettings::dragFactor, kDragDefault, true},
        {"mouse-wheel-precision", "-" + kPastDoubles, &CGlobalSettings::wheelFactor, 0.031622776601683791, true},
        {"shift-key-precision", kPastDoubles, &CGlobalSettings::shiftFactor, 0.25819888974716115, true},
    };
    CGlobalSettings* s = create({});
    for (const Case& c : cases) {
        // The label keeps 20 characters of the text, as some rows hold more than 400 digits.
        SCOPED_TRACE(std::string(c.attr) + "=" + c.text.substr(0, 20));
        // No row expects -1, so a handler that did not run cannot pass on the value left by an
        // earlier row.
        s->*c.field = -1.0;
        log.clear();
        ASSERT_EQ(takeChain(s->setAttribute(c.attr, c.text.c_str(), true)), "");
        expectClose(s->*c.field, c.expected);
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
    }
    log.clear();
    // The exact doubles behind the rounded names.
    EXPECT_EQ(CGlobalSettings::wheelFactorOf(0.5), std::exp(std::log(0.2) + 0.5 * std::log(0.024999999999999998)));
    // The shift scale runs over a divisor, from 1.5 up to 1.5 * 6.667 = 10, and is inverted at the
    // end. That gives 1 / 1.5 at precision 0 and 0.1 at precision 1.
    EXPECT_EQ(CGlobalSettings::shiftFactorOf(0.5),
              1.0 / std::exp(std::log(1.5) + 0.5 * std::log(6.666666666666667)));
    EXPECT_TRUE(log.lines().empty());
}

// A store entry's text is repeated in the log line cut short, whatever its
// length: a hand-edited or damaged store must not swell the log. (Only
// digits past the double range are logged, so every such text is long.)
TEST_F(GlobalSettings, AnUnreadablePrecisionIsLoggedCutShort)
{
    CGlobalSettings* s = create({});
    for (size_t length : {size_t(400), size_t(61440)}) {
        SCOPED_TRACE(length);
        log.clear();
        const std::string text = "1" + std::string(length - 1, '0');
        ASSERT_EQ(takeChain(s->setAttribute("drag-precision", text.c_str(), true)), "");
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string& line = log.lines()[0];
        // The same bound holds for 400 and for 61440 digits, so the line does not grow with the
        // text.
        EXPECT_LT(line.size(), 200u) << line;
        // The line keeps the first 64 characters, the 1 and 63 zeros, then gives the full length:
        // "... (400 characters)" for the shorter text.
        const std::string quoted = "'1" + std::string(63, '0') + "... (" + std::to_string(length) + " characters)'";
        EXPECT_NE(line.find(quoted), std::string::npos) << line;
    }
}

TEST_F(GlobalSettings, FlagsAndLevelFollowTheirAttributes)
{
    struct Case {
        const char* attr;
        bool CGlobalSettings::*field;
    } flags[] = {
        {"builtin-refresh", &CGlobalSettings::builtinRefresh},
        {"radial-knob-mode", &CGlobalSettings::radialKnobMode},
        {"show-knob-labels", &CGlobalSettings::showKnobLabels},
        {"show-virtual-keyboard", &CGlobalSettings::showVirtualKeyboard},
        {"tablet-mode", &CGlobalSettings::tabletMode},
    };
    CGlobalSettings* s = create({});
    // Both values are set in turn, so a field has to change at least once whichever value it
    // started with.
    for (const Case& c : flags) {
        SCOPED_TRACE(c.attr);
        ASSERT_EQ(takeChain(s->setAttribute(c.attr, "true", true)), "");
        EXPECT_TRUE(s->*c.field);
        ASSERT_EQ(takeChain(s->setAttribute(c.attr, "false", true)), "");
        EXPECT_FALSE(s->*c.field);
        ASSERT_EQ(takeChain(s->setAttribute(c.attr, "perhaps", true)), "");
        EXPECT_FALSE(s->*c.field);  // does not convert
    }
    // The level follows the attribute whether it is set as a number or as text.
    ASSERT_EQ(takeChain(s->setIntAttr("oversampling-level", 4, true)), "");
    EXPECT_EQ(s->oversamplingLevel, 4);
    ASSERT_EQ(takeChain(s->setAttribute("oversampling-level", "2", true)), "");
    EXPECT_EQ(s->oversamplingLevel, 2);
}

TEST_F(GlobalSettings, TheDefinitionsValuesAreAppliedAtCreation)
{
    // Eight settings as the product's definition gives them (its links
    // deliver the shared attributes' defaults); "oversampling-level" is not set.
    CGlobalSettings* s = create({{"builtin-refresh", "false"},
                                 {"drag-precision", "0.8"},
                                 {"mouse-wheel-precision", "0.5"},
                                 {"radial-knob-mode", "false"},
                                 {"shift-key-precision", "0.5"},
                                 {"show-knob-labels", "true"},
                                 {"show-virtual-keyboard", "true"},
                                 {"tablet-mode", "true"}});
    // Stops here if creation failed, as the checks below go through the pointer.
    ASSERT_NE(s, nullptr);
    expectClose(s->dragFactor, 0.0021867241478865562);
    expectClose(s->wheelFactor, 0.031622776601683791);
    expectClose(s->shiftFactor, 0.25819888974716115);
    EXPECT_TRUE(s->showKnobLabels);
    EXPECT_TRUE(s->showVirtualKeyboard);
    EXPECT_TRUE(s->tabletMode);
    EXPECT_FALSE(s->radialKnobMode);
    EXPECT_FALSE(s->builtinRefresh);
    EXPECT_EQ(s->oversamplingLevel, 0);
    EXPECT_TRUE(log.lines().empty());  // the unset level's handler never ran
}

TEST_F(GlobalSettings, AMissingAttributeLogsOnceAndGivesTheCoarseEnd)
{
    CGlobalSettings* s = create({});
    struct Case {
        // A handler runs when its attribute is set, so the read methods are called directly to
        // reach the case of a missing one.
        CErrorList* (CGlobalSettings::*read)();
        const char* line;
    } cases[] = {
        {&CGlobalSettings::readDragPrecision, "attr not found: drag-precision (double) // ui.global-settings"},
        {&CGlobalSettings::readMouseWheelPrecision,
         "attr not found: mouse-wheel-precision (double) // ui.global-settings"},
        {&CGlobalSettings::readShiftKeyPrecision, "attr not found: shift-key-precision (double) // ui.global-settings"},
        {&CGlobalSettings::readShowKnobLabels, "attr not found: show-knob-labels (bool) // ui.global-settings"},
        {&CGlobalSettings::readOversamplingLevel, "attr not found: oversampling-level (int) // ui.global-settings"},
    };
    // Not 0, so the 0 checked at the end must have been written by the read.
    s->oversamplingLevel = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        EXPECT_EQ(takeChain((s->*c.read)()), "");
        // One line per read, naming the attribute, the type asked for and the full name of the
        // object.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.line}));
    }
    // A missing precision counts as 0, so the factors equal those of the "0" rows in the precision
    // table.
    expectClose(s->dragFactor, 0.05);
    expectClose(s->wheelFactor, 0.2);
    expectClose(s->shiftFactor, 1.0 / 1.5);
    // This field is true after construction, so false shows that the missing attribute was stored
    // and not skipped.
    EXPECT_FALSE(s->showKnobLabels);
    EXPECT_EQ(s->oversamplingLevel, 0);
}

TEST_F(GlobalSettings, ALinkedSourcePushesEveryChangeIntoTheField)
{
    CObject* data = addInitialised(ui, "core:object", "drag-precision");
    ASSERT_EQ(takeChain(data->setAttribute("drag-precision", "0.8", true)), "");
    // Starts with the same value as the source, so the factors checked below can only come from
    // the later changes.
    CGlobalSettings* s = create({{"drag-precision", "0.8"}});
    ASSERT_TRUE(s->linkAttribute(data, "drag-precision", "drag-precision"));
    // From here on only the source is set. The link carries the value to the settings object,
    // whose handler then updates the factor: 1 gives the fine end, 0.001.
    ASSERT_EQ(takeChain(data->setAttribute("drag-precision", "1", true)), "");
    expectClose(s->dragFactor, 0.001);
    ASSERT_EQ(takeChain(data->setAttribute("drag-precision", "0", true)), "");
    expectClose(s->dragFactor, 0.05);
}

}  // namespace
