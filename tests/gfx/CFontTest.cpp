/*
 * Checks the font record and the font object that loads one font file per style. A font is an
 * image set wrapped in a version number and three metrics, so the expected bytes are put together
 * from a plain image set filled with the same glyphs. The object tests write two font files, build
 * a small object tree whose children name a style and a file, and run the initialisation steps in
 * order. Loading happens in the last step, whose error text the tests examine.
 */
#include "UI/Resources/CFont.h"

#include "ImageSetTestSupport.h"
#include "ObjectTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/GfxClassRows.h"

using namespace zem;
using namespace zemtest;

namespace {

// Glyphs for ' ', 'A' and 'z' with the base font's metrics.
void fillFont(CFont& font, int32_t ascent = 14)
{
    fillSet(font, {32, 65, 122}, {});
    font.ascent = ascent;
    font.descent = 3;
    font.superscriptGap = 3;
}

Bytes fontBytes(int32_t ascent = 14)
{
    CFont font;
    fillFont(font, ascent);
    return bytesOf(font);
}

}  // namespace

TEST(Font, WritesVersionImageSetAndMetrics)
{
    CFont font;
    fillFont(font);
    // Filled by the same call as the font, so its record must equal the font's middle part byte
    // for byte.
    CImageSet plain;
    fillSet(plain, {32, 65, 122}, {});
    ByteWriter want;
    want.i32(1).raw(bytesOf(plain)).i32(14).i32(3).i32(3);
    EXPECT_EQ(bytesOf(font), want.bytes);
    EXPECT_EQ(font.getType(), makeDataSetType('f', 'o', 'n', 't'));

    CFont back;
    const Bytes bytes = want.bytes;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeChain(back.read(reader)), "");
    EXPECT_EQ(back.ascent, 14);
    EXPECT_EQ(back.descent, 3);
    EXPECT_EQ(back.superscriptGap, 3);
    // Images are indexed by character code, so the count is the highest code plus one, 122 + 1,
    // and codes without a glyph, such as 31, give null.
    EXPECT_EQ(back.getImageCount(), 123);
    EXPECT_EQ(back.getImage(31), nullptr);
    ASSERT_NE(back.getImage(65), nullptr);
    // The two sides keep the advance in different places: a read layer has the chosen variant in
    // its own fields, while the font built here still has it in the variants map under scale 1.0.
    EXPECT_EQ(back.getImage(65)->layers[0]->advance,
              font.getImage(65)->layers[0]->variants.findOrInsert(1.0).advance);
}

TEST(Font, OtherVersionsKeepTheFontAndDamageChangesNothing)
{
    const Bytes bytes = fontBytes();
    CFont font;
    {
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(takeChain(font.read(reader)), "");
    }
    const Bytes before = bytesOf(font);
    // Unlike a brush set, which becomes empty on another version, a font keeps its glyphs and
    // metrics, again without an error.
    const Bytes version2 = ByteWriter().i32(2).i32(1).i32(0).bytes;
    {
        CMemoryReader reader(version2.data(), int32_t(version2.size()));
        EXPECT_EQ(takeChain(font.read(reader)), "");
        EXPECT_EQ(bytesOf(font), before);
    }
    // Two bytes short cuts into the superscript gap, the last field. The glyphs have been read by
    // then, so they must not replace the old ones before the metrics are in too.
    const Bytes cut(bytes.begin(), bytes.end() - 2);
    CMemoryReader reader(cut.data(), int32_t(cut.size()));
    EXPECT_NE(takeChain(font.read(reader)), "");
    EXPECT_EQ(bytesOf(font), before);
}

TEST(Font, AnInnerRecordOfAnotherVersionHasNoGlyphs)
{
    // Outer version 1, inner version 7, then the metrics. The inner reader may consume only its
    // version number: taking one more integer would shift 11, 3 and 2 into the wrong fields.
    const Bytes bytes = ByteWriter().i32(1).i32(7).i32(11).i32(3).i32(2).bytes;
    CFont font;
    fillFont(font);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeChain(font.read(reader)), "");
    EXPECT_EQ(font.getImageCount(), 0);
    EXPECT_EQ(font.ascent, 11);
    EXPECT_EQ(font.descent, 3);
    EXPECT_EQ(font.superscriptGap, 2);
}

namespace {

// Fixture that writes a regular and a bold font file and builds a font object at the path
// font.base from lists of child attributes.
class FontObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        zemtest::registerRowsOf(zem::gfxClassRows(), {"font"});
        regular = folder.path("regular.fnt");
        bold = folder.path("bold.fnt");
        // The ascents 14 and 17 are what tells the tests which file a style was loaded from.
        const Bytes r = fontBytes(14), b = fontBytes(17);
        FileTestFolder::writeFile(regular, std::string(r.begin(), r.end()));
        FileTestFolder::writeFile(bold, std::string(b.begin(), b.end()));
    }

    // A font object with the given style children, initialised; the error
    // of its initialisation.
    std::string build(const std::vector<std::vector<std::pair<std::string, std::string>>>& children)
    {
        CObject* fontRoot = addInitialised(shared.root, "core:object", "font");
        CObject* made = nullptr;
        EXPECT_EQ(takeChain(fontRoot->addChild(made, "font", "base", false)), "");
        object = dynamic_cast<CFontObject*>(made);
        // The first pair of each list must be the name: its value becomes the child's name and
        // only the later pairs are set as attributes.
        for (const auto& attrs : children) {
            CObject* child = nullptr;
            EXPECT_EQ(takeChain(object->addChild(child, "core:object", attrs[0].second.c_str(), false)), "");
            for (size_t i = 1; i < attrs.size(); ++i)
                EXPECT_EQ(takeChain(child->setAttribute(attrs[i].first.c_str(), attrs[i].second.c_str(), false)), "");
        }
        // The children must be in place before this, since initChilds loads their fonts. The first
        // two steps are expected to succeed, so only the last one's error is returned.
        EXPECT_EQ(takeChain(object->init()), "");
        EXPECT_EQ(takeChain(object->initAttributes()), "");
        return takeChain(object->initChilds());
    }

    SharedRootScope shared;
    FileTestFolder folder;
    CString regular, bold;
    CFontObject* object = nullptr;
};

}  // namespace

TEST_F(FontObjects, StylesComeFromChildrenAndMissingOnesStayNull)
{
    // Has to exist before build, which is when the missing attribute is logged.
    LogCapture log;
    const std::string err = build({{{"name", "regular"}, {"is-font-style", "true"}, {"file", str(regular)}},
                                   {{"name", "bold"}, {"is-font-style", "true"}, {"file", str(bold)}},
                                   {{"name", "italic"}, {"is-font-style", "false"}, {"file", str(bold)}},
                                   {{"name", "notes"}}});
    EXPECT_EQ(err, "");
    // There is one slot per style. Bold is 0 and superscript 4, and with 1, 2 and 4 empty here
    // regular must be 3. A child whose is-font-style is false, or absent as for notes, is passed
    // over without an error.
    ASSERT_EQ(object->fonts.getCount(), 5);
    ASSERT_NE(object->getFont(CFontObject::kRegular), nullptr);
    EXPECT_EQ(object->getFont(CFontObject::kRegular)->ascent, 14);
    ASSERT_NE(object->getFont(0), nullptr);
    EXPECT_EQ(object->getFont(0)->ascent, 17);
    EXPECT_EQ(object->getFont(1), nullptr);
    EXPECT_EQ(object->getFont(2), nullptr);
    EXPECT_EQ(object->getFont(4), nullptr);
    EXPECT_EQ(log.count("attr not found: is-font-style (bool) // font.base.notes"), 1);
}

TEST_F(FontObjects, AnUnknownStyleEndsWithAnError)
{
    const std::string err = build({{{"name", "regular"}, {"is-font-style", "true"}, {"file", str(regular)}},
                                   {{"name", "Bold"}, {"is-font-style", "true"}, {"file", str(bold)}},
                                   {{"name", "italic"}, {"is-font-style", "true"}, {"file", str(bold)}}});
    // Style names are case-sensitive. The first line of the chain is the message itself; the trace
    // with the object's path comes after it. Children are handled in order, so regular is already
    // loaded.
    EXPECT_EQ(err.substr(0, err.find('\n')), "Unknown font style 'Bold'.");
    EXPECT_NE(err.find("font.base"), std::string::npos);
    EXPECT_NE(object->getFont(CFontObject::kRegular), nullptr);
    EXPECT_EQ(object->getFont(2), nullptr);  // children after it are not looked at
}

TEST_F(FontObjects, AMissingFontFileEndsWithTheLoadersError)
{
    const std::string err = build({{{"name", "bold"}, {"is-font-style", "true"}, {"file", str(folder.path("none.fnt"))}}});
    EXPECT_NE(err, "");
    EXPECT_NE(err.find("font.base"), std::string::npos);
    EXPECT_EQ(object->getFont(0), nullptr);
    EXPECT_EQ(CFontObject::findStyle("superscript"), 4);
    EXPECT_EQ(CFontObject::findStyle("Regular"), -1);
}
