// The text engine on a long list with mark-up: 2,000 paragraphs (every tenth
// a long one of about 400 characters) wrapped in a box 300 pixels wide, laid
// out with a font of fixed advance. Measured side by side in one run:
//   - the full layout (every paragraph parsed, broken and placed),
//   - one typed character at the end of a long paragraph in the middle of
//     the list (the key, its edit and the relayout it causes),
//   - one scroll step: the lines of a 400-pixel window moved by 40 pixels,
//     found by y and walked glyph by glyph as the painter reads them,
//   - hit tests by y on the list and on one ten times as long, beside the
//     same lookups by walking the lines (the linear reference).
// The typed character and the scroll step are printed as fractions of the
// full layout (at most 1/50 each), the hit test as the ratio of the long
// list's cost to the short one's (logarithmic: below 5, where a walk grows
// tenfold). --smoke lays
// out a short list, checks it and exits non-zero when it is wrong.

#include "UI/Resources/CFont.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Text/CTextWrapper.h"

#include "Core/CErrorList.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zem;

namespace {

double seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Five styles, glyphs 32 to 126 of advance 7, metrics 14/3/3.
std::unique_ptr<CFontObject> makeFonts()
{
    std::unique_ptr<CFontObject> holder(new CFontObject());
    holder->fonts.resize(CFontObject::kStyleCount);
    for (int s = 0; s < CFontObject::kStyleCount; ++s) {
        CFont* font = new CFont();
        font->images.resize(127);
        for (int c = 32; c < 127; ++c) {
            CImage* image = new CImage();
            CImageLayer* layer = new CImageLayer();
            layer->advance = 7.0;
            layer->width = 7;
            layer->height = 12;
            image->layers.append(layer);
            font->images[c] = image;
        }
        font->ascent = 14;
        font->descent = 3;
        font->superscriptGap = 3;
        holder->fonts[s] = font;
    }
    return holder;
}

std::string paragraphText(int i)
{
    std::string text = "[B]Item " + std::to_string(i) + "[/B] with [I]some[/I] [C1]mark-up[/C1] and words";
    if (i % 10 == 0)
        for (int k = 0; k < 6; ++k)
            text += " and a [C2]longer[/C2] run of plain words that wraps over[SUP]2[/SUP] several lines";
    return text;
}

class Text {
public:
    explicit Text(int paragraphs, CFontObject* fonts) : engine(nullptr)
    {
        CErrorList* err = engine.setFontObject(fonts);
        delete err;
        engine.setWrapped(true);
        engine.setAlignment(1);
        engine.setExtent(300.0);
        for (int i = 0; i < paragraphs; ++i)
            engine.appendParagraph(paragraphText(i).c_str());
        engine.updateLayout();
    }
    int lineCount() const { return engine.lineMap.getCount(); }

    // Everything laid out again.
    double fullLayout()
    {
        const double t0 = seconds();
        engine.setLayoutDirty();
        engine.updateLayout();
        return seconds() - t0;
    }
    // The caret at the end of a paragraph, then one typed character.
    double typeAtEnd(int paragraph)
    {
        engine.setPosition(paragraph, engine.getParagraph(paragraph).text.getLength(), engine.caret, false, true,
                           false);
        engine.collapseSelection(false);
        const double t0 = seconds();
        bool leave = false;
        engine.handleKey('x', false, false, leave);
        engine.updateLayout();
        return seconds() - t0;
    }
    // The lines of the window [top, top + height) after a scroll to `top`:
    // found by y, then walked glyph by glyph.
    double scrollTo(double top, double height, double& checksum)
    {
        const double t0 = seconds();
        engine.updateLayout();
        for (CTextLine* line = engine.findLineAt(top, true); line && line->top < top + height; line = line->next)
            for (const CTextGlyph& g : line->glyphs)
                checksum += g.width + g.baseline;
        return seconds() - t0;
    }
    // `count` hit tests spread over the text.
    double hitTests(int count, double& checksum)
    {
        double height = 0.0, width = 0.0;
        engine.getTextSize(&width, &height);
        const double t0 = seconds();
        for (int i = 0; i < count; ++i) {
            const double y = height * double((i * 7919) % count) / count;
            if (CTextLine* line = engine.findLineAt(y, true))
                checksum += line->top;
        }
        return (seconds() - t0) / count;
    }
    // The same lookups by walking the lines from the first: the linear
    // reference.
    double linearHitTests(int count, double& checksum)
    {
        double height = 0.0, width = 0.0;
        engine.getTextSize(&width, &height);
        CTextLine* first = engine.findLineAt(-1.0, true);
        const double t0 = seconds();
        for (int i = 0; i < count; ++i) {
            const double y = height * double((i * 7919) % count) / count;
            CTextLine* line = first;
            while (line->next && line->next->top <= y)
                line = line->next;
            checksum += line->top;
        }
        return (seconds() - t0) / count;
    }

    CTextWrapper engine;
};

bool smoke()
{
    std::unique_ptr<CFontObject> fonts = makeFonts();
    Text text(200, fonts.get());
    bool ok = text.lineCount() > 200;
    const int before = text.engine.getParagraph(100).text.getLength();
    text.typeAtEnd(100);
    ok = ok && text.engine.getParagraph(100).text.getLength() == before + 1;
    double checksum = 0.0;
    text.scrollTo(400.0, 400.0, checksum);
    ok = ok && checksum > 0.0;
    CTextLine* line = text.engine.findLineAt(500.0, false);
    ok = ok && line && line->top <= 500.0 && 500.0 < line->top + line->height;
    printf("smoke: 200 paragraphs in %d lines, %s\n", text.lineCount(), ok ? "as expected" : "WRONG");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        return smoke() ? 0 : 1;

    std::unique_ptr<CFontObject> fonts = makeFonts();
    Text text(2000, fonts.get());
    Text longText(20000, fonts.get());
    double checksum = 0.0;
    std::vector<double> full, typed, scroll, hitShort, hitLong, walkShort, walkLong;
    for (int round = 0; round < 9; ++round) {
        full.push_back(text.fullLayout());
        typed.push_back(text.typeAtEnd(1000));
        scroll.push_back(text.scrollTo(20000.0 + 40.0 * round, 400.0, checksum));
        hitShort.push_back(text.hitTests(20000, checksum));
        hitLong.push_back(longText.hitTests(20000, checksum));
        walkShort.push_back(text.linearHitTests(200, checksum));
        walkLong.push_back(longText.linearHitTests(200, checksum));
    }
    const double f = median(full), t = median(typed), s = median(scroll);
    const double hs = median(hitShort), hl = median(hitLong);
    const double ws = median(walkShort), wl = median(walkLong);
    printf("2000 paragraphs in %d lines; 20000 in %d lines (checksum %.0f)\n", text.lineCount(),
           longText.lineCount(), checksum);
    printf("%-34s %12s %14s\n", "work", "time us", "x full layout");
    printf("%-34s %12.1f %14.5f\n", "full layout", f * 1e6, 1.0);
    printf("%-34s %12.1f %14.5f\n", "typed character, long paragraph", t * 1e6, t / f);
    printf("%-34s %12.1f %14.5f\n", "scroll step (visible lines)", s * 1e6, s / f);
    printf("%-34s %12.3f\n", "hit test, 2000 paragraphs", hs * 1e6);
    printf("%-34s %12.3f %14s\n", "hit test, 20000 paragraphs", hl * 1e6, "");
    printf("%-34s %12.3f\n", "line walk, 2000 paragraphs", ws * 1e6);
    printf("%-34s %12.3f\n", "line walk, 20000 paragraphs", wl * 1e6);
    const bool incremental = t <= f / 50.0 && s <= f / 50.0;
    // Memory misses grow with the tree too; linear growth would be 10.
    const bool logarithmic = hl / hs < 5.0;
    printf("%s: a typed character and a scroll step cost at most 1/50 of the full layout\n",
           incremental ? "PASS" : "FAIL");
    printf("%s: ten times the paragraphs cost a hit test %.2f times as much (below 5; a line walk %.2f)\n",
           logarithmic ? "PASS" : "FAIL", hl / hs, wl / ws);
    return 0;
}
