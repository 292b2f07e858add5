/*
 * These tests load palettes from built records and check how a colour is found by name and
 * position, what is returned when nothing matches, and what a load leaves behind. The fixture
 * numbers each colour by its place in the record, so a lookup is checked by comparing ids instead
 * of shades. Later tests load again over the filled palette to see which parts survive another
 * version or a damaged record. The last two work without the fixture: one starts from an empty
 * palette, the other loads through an object's file attribute.
 */
#include "UI/Resources/CPalette.h"

#include "ObjectTestSupport.h"
#include "PaletteTestSupport.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/GfxClassRows.h"

using namespace zem;
using namespace zemtest;

namespace {

// Gives each test a freshly loaded palette together with the list of names it was built from. Both
// must stay in step, because expected ids are worked out from the list.
class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "One" exists only as a one-step sequence, while "Both" is a plain colour and a sequence
        // at once, so the tests can tell which of the two wins.
        names = paletteNames({"One|0", "Panel", "Both", "Both|0"});
        ASSERT_TRUE(loadPalette(palette, paletteRecord(names, {{"Alarm", 32}, {"One", 1}, {"Both", 1}})));
    }
    // Ids are one-based places in the list, so the first name has id 1. An unknown name gives -1,
    // which is no place in the list.
    int idOfName(const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i) + 1;
        return -1;
    }
    std::vector<std::string> names;
    CPalette palette;
};

}  // namespace

// The position is scaled by the step count less one and rounded: with 32 steps, 0.5 gives 15.5 and
// so step 16, while 0.48 gives 14.88 and so step 15.
TEST_F(Palette, SequencesPickTheStepNearestThePosition)
{
    struct Case {
        double position;
        const char* step;
    } cases[] = {{0.0, "Alarm|0"}, {1.0, "Alarm|31"}, {0.5, "Alarm|16"}, {0.48, "Alarm|15"}};
    LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(idOf(palette.findColor("Alarm", c.position)), idOfName(c.step)) << c.position;
    // A single step leaves a scale of zero, so each of these positions, even -3.0, lands on step
    // 0.
    for (double p : {0.0, 0.7, 1.0, -3.0})
        EXPECT_EQ(idOf(palette.findColor("One", p)), idOfName("One|0"));
    // A name that already carries its step is found directly and the position has no effect.
    EXPECT_EQ(idOf(palette.findColor("Alarm|5", 0.9)), idOfName("Alarm|5"));
    // The plain colour is preferred to the sequence's "Both|0".
    EXPECT_EQ(idOf(palette.findColor("Both", 0.0)), idOfName("Both"));
    EXPECT_TRUE(log.lines().empty());
}

// Steps are not clamped: 1.1 x 31 = 34.1 asks for step 34 and -0.02 x 31 = -0.62 asks for step -1.
// The log shows the name that was really looked up.
TEST_F(Palette, StepsOutsideTheSequenceAndUnknownNamesGiveTheFallback)
{
    LogCapture log;
    EXPECT_EQ(palette.findColor("Alarm", 1.1), palette.getFallback());
    EXPECT_EQ(palette.findColor("Alarm", -0.02), palette.getFallback());
    EXPECT_EQ(palette.findColor("Nothing", 0.0), palette.getFallback());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Color not found: 'Alarm|34'", "Color not found: 'Alarm|-1'",
                                                     "Color not found: 'Nothing'"}));
    // The fallback is a copy of "Default".
    EXPECT_EQ(idOf(palette.getFallback()), idOfName("Default"));
    // These are pointers, so this proves the fallback is an object of its own and not the
    // palette's entry.
    EXPECT_NE(palette.getFallback(), palette.findColor("Default", 0));
}

TEST_F(Palette, WritesInNameOrderAndReadsBackTheSame)
{
    const Bytes written = bytesOf(palette);
    CPalette back;
    ASSERT_TRUE(loadPalette(back, written));
    EXPECT_EQ(bytesOf(back), written);
    // Ascending names, whatever order the record had.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ByteWriter want;
    want.i32(1).i32(int32_t(sorted.size()));
    for (const std::string& n : sorted) {
        CColor c = numberedColor(idOfName(n));
        want.str(n).raw(bytesOf(c));
    }
    // The sequences are sorted too: the fixture's record had "One" before "Both".
    want.i32(3).str("Alarm").i32(32).str("Both").i32(1).str("One").i32(1);
    EXPECT_EQ(written, want.bytes);
    EXPECT_EQ(palette.getType(), makeDataSetType('p', 'l', 't', 'e'));
}

// The ids are 1, 2 and 3, so the second "X" must answer with 3, and two names remain.
TEST_F(Palette, RepeatedNamesKeepTheLaterColour)
{
    CPalette p;
    ASSERT_TRUE(loadPalette(p, paletteRecord({"Default", "X", "X"}, {})));
    EXPECT_EQ(idOf(p.findColor("X", 0)), 3);
    EXPECT_EQ(p.colors.getCount(), 2);
}

// An unsupported version is not an error. The load succeeds, and the value after the version
// number does not matter to the result.
TEST_F(Palette, OtherVersionEmptiesTheColoursAndKeepsSequencesAndFallback)
{
    const int fallback = idOf(palette.getFallback());
    ASSERT_TRUE(loadPalette(palette, ByteWriter().i32(2).i32(5).bytes));
    EXPECT_EQ(palette.colors.getCount(), 0);
    EXPECT_EQ(palette.sequences.getCount(), 3);
    EXPECT_EQ(idOf(palette.getFallback()), fallback);
}

// The good record uses names the fixture lacks, so anything stored before the failure would show
// in the bytes. The cuts fall one byte before the end and, at 20 bytes, just after the first name
// (4 + 4 + 4 + 7 = 19). The third case announces a name of 70000 bytes that never follows.
TEST_F(Palette, DamagedRecordsChangeNothing)
{
    const Bytes before = bytesOf(palette);
    const Bytes good = paletteRecord({"Default", "A"}, {{"S", 2}});
    const Bytes cases[] = {
        Bytes(good.begin(), good.end() - 1),
        Bytes(good.begin(), good.begin() + 20),
        ByteWriter().i32(1).i32(1).i32(70000).bytes,
    };
    for (const Bytes& c : cases) {
        CMemoryReader reader(c.data(), int32_t(c.size()));
        EXPECT_NE(takeChain(palette.read(reader)), "");
        EXPECT_EQ(bytesOf(palette), before);
    }
}

TEST(PaletteFallback, IsDefinedBeforeAnyRecordAndWithoutDefault)
{
    CPalette fresh;
    LogCapture log;
    CColor* c = fresh.findColor("Panel", 0.0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, fresh.getFallback());
    EXPECT_EQ(c->opacity, 1.0);
    EXPECT_EQ(c->red[200], 128);
    // A record without "Default" keeps the old fallback's colour.
    ASSERT_TRUE(loadPalette(fresh, paletteRecord({"Panel"}, {})));
    EXPECT_EQ(fresh.getFallback()->red[7], 128);
    // Exactly one line: the missing "Default" is reported by the load, and reading the fallback
    // adds nothing.
    EXPECT_EQ(log.count("Color not found: 'Default'"), 1);
    // A version-2 record into a fresh palette: still a fallback.
    CPalette other;
    ASSERT_TRUE(loadPalette(other, ByteWriter().i32(2).bytes));
    EXPECT_NE(other.findColor("x", 0), nullptr);
}

TEST(PaletteObject, LoadsByFileAndKeepsThePaletteOnEmptyOrUnknownNames)
{
    zemtest::registerRowsOf(zem::gfxClassRows(), {"palette"});
    SharedRootScope shared;
    FileTestFolder folder;
    const CString path = folder.path("Default.pal");
    const Bytes bytes = paletteRecord(paletteNames({}), {{"Alarm", 32}});
    FileTestFolder::writeFile(path, std::string(bytes.begin(), bytes.end()));
    CObject* pal = addInitialised(shared.root, "core:object", "pal");
    auto* object = dynamic_cast<CPaletteObject*>(addInitialised(pal, "palette", "Default"));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(takeChain(object->setAttribute("file", path, true)), "");
    CPalette* loaded = object->getPalette();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->colors.getCount(), 35);
    // An empty name is accepted without error, whereas the unknown one below reports an error. In
    // both cases the pointer handed out earlier stays the current one.
    EXPECT_EQ(takeChain(object->setAttribute("file", "", true)), "");
    EXPECT_EQ(object->getPalette(), loaded);
    EXPECT_NE(takeChain(object->setAttribute("file", "no such palette", true)), "");
    EXPECT_EQ(object->getPalette(), loaded);
}
