// The shared tree's graphic resources: every "is", "font", "pal" and "bs"
// object loads the embedded block its "file" names.

#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "Core/CResource.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CPaletteObject.h"

#include "ObjectTestSupport.h"
#include "ProductTestSupport.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;
using producttest::registerProductRow;

namespace {

// The classes and resources the shared graphics objects need to load.
void registerGraphicsClasses()
{
    initDefaultClassInfo();
    initResourceMap();
    for (const char* tag : {"brushset", "font", "imageset", "palette"})
        registerProductRow(tag);
}

}  // namespace

TEST(ProductGraphics, SharedTreeLoadsEveryResource)
{
    registerGraphicsClasses();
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
        EXPECT_EQ(pal->getPalette()->colors.getCount(), 725) << name;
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
    registerGraphicsClasses();
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* shared = CObject::getSharedRoot();

    const CResource* source = findResource("UserInterface.source.xml");
    ASSERT_NE(source, nullptr);
    const std::string text(reinterpret_cast<const char*>(source->data), size_t(source->size));
    std::set<std::string> names;
    const std::regex color("\\scolor=\"([^\"]*)\"");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), color); m != std::sregex_iterator(); ++m)
        // An empty colour draws nothing; a number is a colour index (of a
        // control surface's swatch), no name.
        if ((*m)[1].length() > 0 && (*m)[1].str().find_first_not_of("0123456789") != std::string::npos)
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

// The settings windows' sets: the colour-scheme icon in four colour slots,
// the check box's box and mark, the slider images at the indexes the
// control surface asks for and anchored on their points, and the ruler's
// 24 ticks running from the ruled view's edge.
TEST(ProductGraphics, SettingsWindowSets)
{
    registerGraphicsClasses();
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* shared = CObject::getSharedRoot();
    auto set = [&](const char* name) {
        auto* is = dynamic_cast<CImageSetObject*>(shared->findObject(name));
        EXPECT_NE(is, nullptr) << name;
        return is ? is->getImageSet() : nullptr;
    };
    auto slots = [](const CImage* image) {
        std::vector<int> out;
        for (const CImageLayer* layer : image->layers)
            out.push_back(layer->colorSlot);
        return out;
    };

    const zem::CImageSet* palicon = set("is.palicon");
    ASSERT_NE(palicon, nullptr);
    EXPECT_EQ(slots(palicon->getImage(0)), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(palicon->getImage(0)->layers[0]->width, 30);
    const zem::CImageSet* checkbox = set("is.checkbox");
    ASSERT_NE(checkbox, nullptr);
    EXPECT_EQ(slots(checkbox->getImage(0)), (std::vector<int>{0, 1}));
    const zem::CImageSet* screenshots = set("is.screenshots");
    ASSERT_NE(screenshots, nullptr);
    EXPECT_TRUE(bool(screenshots->ranges.find(CString("Tidewell"))));

    const zem::CImageSet* surface = set("is.csurface");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getImageCount(), 205);
    const struct {
        int index, x0, y0, width, height;
    } sliders[] = {
        {200, -5, -9, 10, 18}, {201, -5, -9, 10, 18}, {202, -3, -3, 6, 6}, {203, 0, -3, 1600, 6}, {204, -3, -3, 6, 6},
        {100, -9, -5, 18, 10}, {103, -3, 0, 6, 1600},
    };
    for (const auto& s : sliders) {
        const CImageLayer* layer = surface->getImage(s.index)->layers[0];
        EXPECT_EQ(layer->x0, s.x0) << s.index;
        EXPECT_EQ(layer->y0, s.y0) << s.index;
        EXPECT_EQ(layer->width, s.width) << s.index;
        EXPECT_EQ(layer->height, s.height) << s.index;
    }

    const zem::CImageSet* ruler = set("is.ruler");
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->getImageCount(), 24);
    // Image 8 x level + 2 x side + outward; sides top, bottom, left, right.
    const struct {
        int level, side;
        bool outward;
        int x0, y0, width, height;
    } ticks[] = {
        {0, 0, false, 0, 0, 1, 3},  {0, 0, true, 0, -3, 1, 3},  {2, 1, false, 0, -8, 1, 8},
        {2, 2, false, 0, 0, 8, 1},  {2, 2, true, -8, 0, 8, 1},  {1, 3, false, -5, 0, 5, 1},
    };
    for (const auto& t : ticks) {
        const CImageLayer* layer = ruler->getImage(8 * t.level + 2 * t.side + (t.outward ? 1 : 0))->layers[0];
        SCOPED_TRACE(8 * t.level + 2 * t.side + (t.outward ? 1 : 0));
        EXPECT_EQ(layer->x0, t.x0);
        EXPECT_EQ(layer->y0, t.y0);
        EXPECT_EQ(layer->width, t.width);
        EXPECT_EQ(layer->height, t.height);
    }
    CApplication::releaseSharedObject();
}
