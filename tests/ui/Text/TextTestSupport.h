#pragma once
// The text engine headless: a fake font (every style one layer per glyph of a
// fixed advance, metrics 14/3/3: ascent 14, descent 3, cap height 11), a view
// that records what the engine asks of it, a clipboard in memory, and image
// sets in the shared tree for inline images.

#include "Core/CObject.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Text/CTextWrapper.h"

#include "ChainText.h"
#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace zemtest {

// An image of one layer: its advance, bitmap width and height.
inline zem::CImage* oneLayerImage(double advance, int32_t width, int32_t height)
{
    zem::CImage* image = new zem::CImage();
    zem::CImageLayer* layer = new zem::CImageLayer();
    layer->advance = advance;
    layer->width = width;
    layer->height = height;
    image->layers.append(layer);
    return image;
}

// A font with glyphs for the code units 32 to 126 (and U+0416), each of
// `advance`, and the given metrics.
inline zem::CFont* fakeFont(double advance = 10.0, int32_t ascent = 14, int32_t descent = 3, int32_t gap = 3)
{
    zem::CFont* font = new zem::CFont();
    font->images.resize(0x417);
    for (int c = 32; c < 127; ++c)
        font->images[c] = oneLayerImage(advance, int32_t(advance), 12);
    font->images[0x416] = oneLayerImage(advance, int32_t(advance), 12);
    font->ascent = ascent;
    font->descent = descent;
    font->superscriptGap = gap;
    return font;
}

// A font object with a font in each style that `styles` names (bit i for
// style i); every font has the same advance and metrics.
inline std::unique_ptr<zem::CFontObject> fakeFontObject(unsigned styles = 0x1F, double advance = 10.0)
{
    std::unique_ptr<zem::CFontObject> holder(new zem::CFontObject());
    holder->fonts.resize(zem::CFontObject::kStyleCount);
    for (int i = 0; i < zem::CFontObject::kStyleCount; ++i)
        if (styles & (1u << i))
            holder->fonts[i] = fakeFont(advance);
    return holder;
}

// A font object holding the fake font in every style, glyphs as wide as its
// "advance" attribute (10 without one).
class FakeFontObject : public zem::CFontObject {
public:
    zem::CErrorList* init() override
    {
        if (zem::CErrorList* err = zem::CFontObject::init())
            return err;
        fonts.resize(kStyleCount);
        const double advance = getDoubleAttr("advance", 10.0);
        for (int i = 0; i < kStyleCount; ++i)
            fonts[i] = fakeFont(advance);
        return nullptr;
    }
};

// Adds a fake font object of that advance under `parent` (the shared tree's
// "font" folder, where views look fonts up by name), initialised as the
// loader would.
inline zem::CObject* addFakeFont(zem::CObject* parent, const char* name, double advance)
{
    registerTestClass("test:fake-font", zem::objectFactory<FakeFontObject>, zem::CObject::initClassInfo);
    zem::CObject* font = nullptr;
    EXPECT_EQ(takeChain(parent->addChild(font, "test:fake-font", name, false)), "");
    if (!font)
        return nullptr;
    EXPECT_EQ(takeChain(font->setAttribute("advance", std::to_string(advance).c_str(), false)), "");
    EXPECT_EQ(takeChain(font->init()), "");
    EXPECT_EQ(takeChain(font->initAttributes()), "");
    EXPECT_EQ(takeChain(font->initChilds()), "");
    return font;
}

// What the engine asked of its view.
class RecordingTextOwner : public zem::CTextWrapperOwner {
public:
    void updateAreaSlots() override
    {
        ++slotUpdates;
        slotsFresh = true;
    }
    void invalidateRect(const zem::LayoutRect& rect) override
    {
        // The engine brings the slots up to date before each repaint.
        EXPECT_TRUE(slotsFresh);
        slotsFresh = false;
        rects.push_back(rect);
    }
    void invalidate() override { ++wholeRepaints; }
    void requestReport() override { ++reports; }

    void clear()
    {
        slotUpdates = 0;
        rects.clear();
        wholeRepaints = 0;
        reports = 0;
    }
    bool repainted(double x, double y, double width, double height) const
    {
        for (const zem::LayoutRect& r : rects)
            if (r.x == x && r.y == y && r.width == width && r.height == height)
                return true;
        return false;
    }

    int slotUpdates = 0;
    bool slotsFresh = false;
    std::vector<zem::LayoutRect> rects;
    int wholeRepaints = 0;
    int reports = 0;
};

class MemoryClipboard : public zem::CTextClipboard {
public:
    void setText(const zem::CString& text) override
    {
        content = text;
        ++writes;
    }
    void getText(zem::CString& out) override { out = content; }
    zem::CString content;
    int writes = 0;
};

// A string's code units as 8-bit text (units above 255 as '?').
inline std::string textOf(const zem::CString& s)
{
    std::string out;
    for (int i = 0; i < s.getLength(); ++i)
        out += s.charAt(i) < 256 ? char(s.charAt(i)) : '?';
    return out;
}

// An engine with the fake font and a recording view, wrapping off, left
// aligned, a box of 200.
class TextEngineTest : public ::testing::Test {
protected:
    TextEngineTest() : engine(&owner) { configure(); }

    void configure()
    {
        EXPECT_EQ(takeChain(engine.setFontObject(font.get())), "");
        engine.setExtent(200.0);
        engine.setAlignment(1);
        engine.setClipboard(&clipboard);
    }
    // A new engine in place of the old one (its undo history and settings go).
    void renew()
    {
        engine.~CTextWrapper();
        ::new (static_cast<void*>(&engine)) zem::CTextWrapper(&owner);
        configure();
    }

    // Replaces the text by these paragraphs and lays it out.
    void setTexts(const std::vector<std::string>& texts)
    {
        engine.clearParagraphs();
        for (const std::string& t : texts)
            engine.appendParagraph(t.c_str());
        engine.updateLayout();
    }
    std::vector<std::string> texts()
    {
        engine.updateLayout();
        std::vector<std::string> out;
        for (int i = 0; i < engine.getParagraphCount(); ++i)
            out.push_back(textOf(engine.getParagraph(i).text));
        return out;
    }
    // Puts the caret at a paragraph's character, with an empty selection.
    void caretAt(int paragraph, int charIndex)
    {
        engine.setPosition(paragraph, charIndex, engine.caret, false, true, false);
        engine.collapseSelection(false);
    }
    int caretParagraph() { return engine.paragraphOf(engine.caret); }
    void key(int code, bool ctrl = false, bool shift = false)
    {
        bool leave = false;
        engine.handleKey(code, ctrl, shift, leave);
    }
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            key(int(static_cast<unsigned char>(*c)));
    }

    std::unique_ptr<zem::CFontObject> font = fakeFontObject();
    RecordingTextOwner owner;
    MemoryClipboard clipboard;
    zem::CTextWrapper engine;
};

// An image-set object of the tests: its set is filled in place.
class TestImageSetObject : public zem::CImageSetObject {
public:
    void put(zem::CImageSet* newSet)
    {
        delete set;
        set = newSet;
    }
};

// A shared tree with the image sets "is.button" (range "HR": a rule image
// 1 wide and 4 high) and "is.icons" (range "Tall": 30 high and 8 wide,
// "Small": 6 high and 5 wide, "Empty": an image without layers).
class SharedTextImages {
public:
    SharedTextImages()
    {
        registerTestClass("test:imageset", zem::objectFactory<TestImageSetObject>,
                          TestImageSetObject::initClassInfo);
        zem::CObject* is = addInitialised(shared.root, "core:object", "is");
        auto* button = dynamic_cast<TestImageSetObject*>(addInitialised(is, "test:imageset", "button"));
        auto* icons = dynamic_cast<TestImageSetObject*>(addInitialised(is, "test:imageset", "icons"));
        zem::CImageSet* buttons = new zem::CImageSet();
        buttons->images.append(oneLayerImage(0.0, 1, 4));
        buttons->ranges.findOrInsert("HR") = zem::CImageRange{0, 0};
        button->put(buttons);
        zem::CImageSet* set = new zem::CImageSet();
        set->images.append(oneLayerImage(0.0, 8, 30));
        set->images.append(oneLayerImage(0.0, 5, 6));
        set->images.append(new zem::CImage());
        set->ranges.findOrInsert("Tall") = zem::CImageRange{0, 0};
        set->ranges.findOrInsert("Small") = zem::CImageRange{1, 1};
        set->ranges.findOrInsert("Empty") = zem::CImageRange{2, 2};
        icons->put(set);
        tall = set->images[0];
        small = set->images[1];
        rule = buttons->images[0];
    }
    SharedRootScope shared;
    zem::CImage* tall = nullptr;
    zem::CImage* small = nullptr;
    zem::CImage* rule = nullptr;
};

}  // namespace zemtest
