/*
 * These tests follow how a view's record turns colour names, states and a palette into colours.
 * Names and states are only noted when set; the lookup happens on the next getColor or update
 * while the record is dirty, and covers every state at once. A record gets its palette through
 * rootColors, and the root record points to itself. The last test covers a swatch object that
 * collects colour names from its children.
 */
#include "UI/Resources/CViewDrawData.h"

#include "ObjectTestSupport.h"
#include "PaletteTestSupport.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/GfxClassRows.h"

using namespace zem;
using namespace zemtest;

namespace {

// Provides a root record with a palette, plus a second palette with the same names but ids from
// 1000, so an id also tells which palette a colour came from.
class ViewColors : public ::testing::Test {
protected:
    void SetUp() override
    {
        names = paletteNames({"Panel", "Panel_Hover", "Knob", "Knob_Hover", "KnobIndicator", "KnobIndicator_Hover",
                              "Custom1", "Custom1_Hover", "ButtonText_ActiveHover", "Slot", "KnobSlot_Hover"});
        ASSERT_TRUE(loadPalette(palette, paletteRecord(names, {{"Alarm", 32}})));
        ASSERT_TRUE(loadPalette(red, paletteRecord(names, {{"Alarm", 32}}, 1000)));
        // The root must refer to itself, since the palette is reached through this pointer for the
        // root as well.
        root.rootColors = &root;
        root.palette = &palette;
        root.setColorName("Panel");
    }
    // Pass 1000 as the first id for colours expected from the second palette.
    int id(const std::string& name, int first = 1) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i) + first;
        return -1;
    }
    std::vector<std::string> names;
    CPalette palette, red;
    CViewDrawData root;
};

}  // namespace

// No update is called first: getColor resolves the names itself and clears the dirty mark.
TEST_F(ViewColors, ANewRecordResolvesItsOwnColour)
{
    EXPECT_EQ(idOf(root.getColor(0)), id("Panel"));
    EXPECT_EQ(root.colors.getCount(), 1);
    EXPECT_FALSE(root.dirty);
    EXPECT_EQ(idOf(root.disabledColor), id("Disabled"));
    EXPECT_EQ(idOf(root.disabledTextColor), id("DisabledText"));
}

TEST_F(ViewColors, NewStatesAreAppendedAndKnownOnesOnlySelected)
{
    root.update();
    root.selectColorState("Hover");
    EXPECT_TRUE(root.dirty);
    EXPECT_EQ(idOf(root.getColor(0)), id("Panel_Hover"));
    ASSERT_EQ(root.colors.getCount(), 2);
    // The default state's colour stays in its place and the new state's colour follows it, so
    // known states can be selected without another lookup.
    EXPECT_EQ(idOf(root.colors[0]), id("Panel"));
    root.selectColorState("");
    EXPECT_FALSE(root.dirty);
    EXPECT_EQ(root.state, 0);
    root.selectColorState("Hover");
    EXPECT_FALSE(root.dirty);
    EXPECT_EQ(root.state, 1);
    EXPECT_EQ(root.stateNames.getCount(), 2);
}

// A plain name is joined to the view's own name, a leading slash makes it stand alone, and a state
// other than the empty one adds "_" and its name.
TEST_F(ViewColors, NamesAreRelativeAbsoluteAndStateSuffixed)
{
    CViewDrawData knob;
    knob.rootColors = &root;
    knob.setColorName("Knob");
    knob.setColorNameAt(1, "Indicator");
    knob.setColorNameAt(3, "/Custom1");
    knob.setSlotNameAt(1, "Slot");
    knob.selectColorState("Hover");
    // Both states are known before the first lookup, so getColor below resolves them together and
    // later selections merely switch between them.
    knob.selectColorState("");
    EXPECT_EQ(idOf(knob.getColor(0)), id("Knob"));
    EXPECT_EQ(idOf(knob.getColor(1)), id("KnobIndicator"));
    EXPECT_EQ(idOf(knob.getColor(3)), id("Custom1"));
    knob.selectColorState("Hover");
    EXPECT_EQ(idOf(knob.getColor(1)), id("KnobIndicator_Hover"));
    EXPECT_EQ(idOf(knob.getColor(3)), id("Custom1_Hover"));
    // Slots: state-major, two slot names.
    ASSERT_EQ(knob.slotColors.getCount(), 4);
    // The index is slot + state x slot count: slot 1 of state 1 with two slots is entry 3.
    EXPECT_EQ(idOf(knob.slotColors[1 + 1 * 2]), id("KnobSlot_Hover"));
    // Entry 2 was grown empty: it is the view's own colour.
    EXPECT_EQ(idOf(knob.getColor(2)), id("Knob_Hover"));

    LogCapture log;
    CViewDrawData button;
    button.rootColors = &root;
    button.setColorName("Button");
    button.setColorNameAt(0, "Text");
    // A lone slash leaves an empty name, so the two states look up '' and '_ActiveHover'. Each is
    // logged once.
    button.setColorNameAt(1, "/");
    button.selectColorState("ActiveHover");
    EXPECT_EQ(idOf(button.getColor(0)), id("ButtonText_ActiveHover"));
    EXPECT_EQ(button.getColor(1), palette.getFallback());
    EXPECT_EQ(log.count("Color not found: '_ActiveHover'"), 1);
    EXPECT_EQ(log.count("Color not found: ''"), 1);
}

// Only the root is marked dirty; the view notices it on its next getColor and takes over the new
// palette pointer. Setting the palette has to go together with setting the mark.
TEST_F(ViewColors, APaletteChangeAtTheRootReachesEveryRecord)
{
    CViewDrawData view;
    view.rootColors = &root;
    view.setColorName("Knob");
    EXPECT_EQ(idOf(view.getColor(0)), id("Knob"));
    root.palette = &red;
    root.dirty = true;
    EXPECT_EQ(idOf(view.getColor(0)), id("Knob", 1000));
    EXPECT_EQ(view.palette, &red);
}

TEST_F(ViewColors, AnIndexOutsideTheColoursGivesTheFallback)
{
    LogCapture log;
    // Setting entry 2 grows the list to three, which makes 3 the first index outside it.
    root.setColorNameAt(2, "X");
    EXPECT_EQ(root.getColor(3), palette.getFallback());
    EXPECT_EQ(root.getColor(-1), palette.getFallback());
    EXPECT_EQ(log.count("WRONG COLOR INDEX 3"), 1);
    EXPECT_EQ(log.count("WRONG COLOR INDEX -1"), 1);
}

TEST_F(ViewColors, MissingRootOrPaletteIsLoggedAndNeverNull)
{
    LogCapture log;
    CViewDrawData orphan;
    EXPECT_NE(orphan.getColor(0), nullptr);
    EXPECT_EQ(log.count("RootColors IS NULL"), 1);
    log.clear();
    CViewDrawData top;
    top.rootColors = &top;
    EXPECT_NE(top.getColor(0), nullptr);
    // The failed attempt is not repeated while nothing changes, so the message count stays at one.
    // Setting a name makes the record dirty again and brings the second message.
    top.update();
    EXPECT_EQ(log.count("PALETTE IS NULL"), 1);
    top.setColorName("Panel");
    top.update();
    EXPECT_EQ(log.count("PALETTE IS NULL"), 2);
    top.palette = &palette;  // the root sets its palette with dirty
    top.dirty = true;
    EXPECT_EQ(idOf(top.getColor(0)), id("Panel"));
}

TEST(ColorSwatch, MapsNumbersToColourNames)
{
    SharedRootScope shared;
    zemtest::registerRowsOf(zem::gfxClassRows(), {"ui:color-swatch"});
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(shared.root->addChild(made, "ui:color-swatch", "color-swatch", false)), "");
    auto* swatch = dynamic_cast<CColorSwatch*>(made);
    ASSERT_NE(swatch, nullptr);
    // The last child has no index and falls back to 0, where it replaces the first child's name
    // because it comes later. The third is not marked as a colour, so its index stays empty.
    const std::vector<std::vector<std::pair<const char*, const char*>>> children = {
        {{"is-color", "true"}, {"index", "0"}, {"color", "Custom1"}},
        {{"is-color", "true"}, {"index", "3"}, {"color", "Custom4"}},
        {{"is-color", "false"}, {"index", "4"}, {"color", "Custom5"}},
        {{"is-color", "true"}, {"color", "Custom9"}},
    };
    // The children and their attributes have to be in place before the swatch is initialised,
    // since that is when they are read.
    for (const auto& attrs : children) {
        CObject* child = nullptr;
        ASSERT_EQ(takeChain(swatch->addChild(child, "core:object", "c", false)), "");
        for (const auto& a : attrs)
            ASSERT_EQ(takeChain(child->setAttribute(a.first, a.second, false)), "");
    }
    LogCapture log;
    ASSERT_EQ(takeChain(swatch->init()), "");
    ASSERT_EQ(takeChain(swatch->initAttributes()), "");
    ASSERT_EQ(takeChain(swatch->initChilds()), "");
    EXPECT_EQ(str(swatch->getColorName(0)), "Custom9");  // no index: stored under 0
    EXPECT_EQ(str(swatch->getColorName(3)), "Custom4");
    EXPECT_EQ(str(swatch->getColorName(4)), "");
    EXPECT_EQ(str(swatch->getColorName(7)), "");
    // The children share one name, so the log tells them apart by a zero-based number: #3 is the
    // fourth.
    EXPECT_EQ(log.count("attr not found: index (int) // color-swatch.c#3"), 1);
}
