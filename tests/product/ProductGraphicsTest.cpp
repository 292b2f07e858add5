// The shared tree's graphic resources: every "is", "font", "pal" and "bs"
// object loads the embedded block its "file" names.

#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "Core/CResource.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CPaletteObject.h"

#include "ObjectTestSupport.h"
#include "ProductTestSupport.h"

#include <regex>
#include <set>
#include <string>

using namespace zem;
using namespace zemtest;
using producttest::registerProductRow;

TEST(ProductGraphics, SharedTreeLoadsEveryResource)
{
    initDefaultClassInfo();
    initResourceMap();
    for (const char* tag : {"brushset", "font", "imageset", "palette"})
        registerProductRow(tag);
    LogCapture log;
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* shared = CObject::getSharedRoot();

    for (const char* name : {"is.button", "is.frame", "is.history", "is.knob", "is.picture", "is.scroller"}) {
        auto* is = dynamic_cast<CImageSetObject*>(shared->findObject(name));
        ASSERT_NE(is, nullptr) << name;
        ASSERT_NE(is->getImageSet(), nullptr) << name;
        EXPECT_GT(is->getImageSet()->getImageCount(), 0) << name;
    }
    EXPECT_EQ(dynamic_cast<CImageSetObject*>(shared->findObject("is.knob"))->getImageSet()->getImageCount(), 101);
    // The scroll bar's thumb: five pieces in one range.
    zem::CImageSet* scroller =
        dynamic_cast<CImageSetObject*>(shared->findObject("is.scroller"))->getImageSet();
    auto vbar = scroller->ranges.find(CString("VBar"));
    ASSERT_TRUE(bool(vbar));
    EXPECT_EQ(vbar.value().last - vbar.value().first, 4);

    // Style slots: 0 bold, 1 bold-italic, 2 italic, 3 regular, 4 superscript.
    const struct {
        const char* name;
        bool superscript;
    } fonts[] = {{"font.base", true}, {"font.micro", false}, {"font.micro-sm", false}, {"font.small", false},
                 {"font.title", false}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.name);
        auto* font = dynamic_cast<CFontObject*>(shared->findObject(f.name));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->getFont(3), nullptr);
        ASSERT_NE(font->getFont(0), nullptr);
        EXPECT_EQ(font->getFont(1), nullptr);
        EXPECT_EQ(font->getFont(2), nullptr);
        EXPECT_EQ(font->getFont(4) != nullptr, f.superscript);
        EXPECT_EQ(font->getFont(3)->getImageCount(), 967);
        EXPECT_GT(font->getFont(0)->getImageCount(), 0);
    }
    // The superscript of base is the small font.
    auto* base = dynamic_cast<CFontObject*>(shared->findObject("font.base"));
    EXPECT_EQ(base->getFont(4)->ascent, 10);

    for (const char* name : {"pal.Default", "pal.Military", "pal.Red", "pal.Blue", "pal.Green"}) {
        auto* pal = dynamic_cast<CPaletteObject*>(shared->findObject(name));
        ASSERT_NE(pal, nullptr) << name;
        ASSERT_NE(pal->getPalette(), nullptr) << name;
        EXPECT_EQ(pal->getPalette()->colors.getCount(), 721) << name;
    }
    auto* bs = dynamic_cast<CBrushSetObject*>(shared->findObject("bs.brushes"));
    ASSERT_NE(bs, nullptr);
    ASSERT_NE(bs->getBrushSet(), nullptr);
    EXPECT_EQ(bs->getBrushSet()->brushes.getCount(), 3);

    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("attr not found"), std::string::npos) << line;
    CApplication::releaseSharedObject();
}

// Every colour the editor's definition names is a colour of every palette:
// a missing one would be drawn in the fallback colour (the text colour).
TEST(ProductGraphics, EditorColoursExistInEveryPalette)
{
    initDefaultClassInfo();
    initResourceMap();
    for (const char* tag : {"brushset", "font", "imageset", "palette"})
        registerProductRow(tag);
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* shared = CObject::getSharedRoot();

    const CResource* source = findResource("UserInterface.source.xml");
    ASSERT_NE(source, nullptr);
    const std::string text(reinterpret_cast<const char*>(source->data), size_t(source->size));
    std::set<std::string> names;
    const std::regex color("\\scolor=\"([^\"]*)\"");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), color); m != std::sregex_iterator(); ++m)
        if ((*m)[1].length() > 0)  // an empty colour draws nothing
            names.insert((*m)[1].str());
    EXPECT_GT(names.size(), 5u);
    EXPECT_EQ(names.count("Panel"), 1u);
    for (const char* name : {"pal.Default", "pal.Military", "pal.Red", "pal.Blue", "pal.Green"}) {
        auto* pal = dynamic_cast<CPaletteObject*>(shared->findObject(name));
        ASSERT_NE(pal, nullptr) << name;
        ASSERT_NE(pal->getPalette(), nullptr) << name;
        for (const std::string& colour : names)
            EXPECT_TRUE(pal->getPalette()->colors.find(CString(colour.c_str()))) << name << " has no " << colour;
    }
    CApplication::releaseSharedObject();
}
