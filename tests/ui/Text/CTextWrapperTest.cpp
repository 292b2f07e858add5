// The text engine's paragraphs, settings, fonts and line positions.

#include "TextTestSupport.h"

#include "PlacementTestSupport.h"

#include <cmath>
#include <limits>

using namespace zem;
using namespace zemtest;

namespace {

using TextStorage = TextEngineTest;

// Everything a layout puts on lines, flattened for comparing two engines.
std::vector<std::string> describeLines(CTextWrapper& engine, const char* what = "")
{
    // Edits may only have queued their work, so positions are brought up to date before they are
    // read.
    engine.updateLayout();
    std::vector<std::string> out;
    // Not reset between paragraphs: prev and next chain the lines of the whole text, from the last
    // line of one paragraph to the first of the next.
    CTextLine* previous = nullptr;
    for (int p = 0; p < engine.getParagraphCount(); ++p) {
        const CTextParagraph& para = engine.getParagraph(p);
        out.push_back("P" + std::to_string(p) + " top " + std::to_string(para.top) + " h " +
                      std::to_string(para.height));
        for (CTextLine* line : para.lines) {
            EXPECT_EQ(line->prev, previous);
            if (previous) {
                EXPECT_EQ(previous->next, line);
            }
            previous = line;
            out.push_back("  line top " + std::to_string(line->top) + " para " + std::to_string(line->paragraph) +
                          " first " + std::to_string(line->firstChar) + " glyphs " +
                          std::to_string(line->glyphs.getCount()));
            // The map is keyed by layoutY, the position before vertical alignment, and not by top.
            auto mapped = engine.lineMap.find(line->layoutY);
            // A zero-height line gives its key up to the line after it.
            const bool held = mapped && (mapped.value() == line ||
                                         (line->height == 0.0 && mapped.value()->paragraph >= p));
            EXPECT_TRUE(held) << what << ": line of paragraph " << p << " not in the map";
        }
    }
    if (previous) {
        EXPECT_EQ(previous->next, nullptr);
    }
    // The lookups above start from living lines and cannot notice an entry left behind by a
    // removed one. The number of entries in the description shows it.
    int mappedLines = 0;
    for (auto& e : engine.lineMap) {
        (void)e;
        ++mappedLines;
    }
    out.push_back("map " + std::to_string(mappedLines) + " size " + std::to_string(engine.textWidth) + " x " +
                  std::to_string(engine.textHeight));
    return out;
}

}  // namespace

// The mark is taken off before the cut: with a limit of 4, "[N/A]abcdef" is stored as "abcd" and
// not as "[N/A". It counts only when complete and at the very start.
TEST_F(TextStorage, StoredTextsLoseTheUnavailableMarkAndAreCut)
{
    struct Case {
        int maxLength;
        const char* given;
        const char* stored;
        bool unavailable;
    } cases[] = {
        {0, "[N/A]abcde", "abcde", true},
        {0, "[N/A", "[N/A", false},
        {0, "x[N/A]", "x[N/A]", false},
        {4, "[N/A]abcdef", "abcd", true},
        {4, "abcdef", "abcd", false},
        {0, "", "", false},
    };
    for (const Case& c : cases) {
        // The limit applies at the moment a text is stored, so it is set before the append.
        engine.maxParagraphLength = c.maxLength;
        const int index = engine.appendParagraph(c.given);
        const CTextParagraph& para = engine.getParagraph(index);
        EXPECT_EQ(textOf(para.text), c.stored) << c.given;
        EXPECT_EQ(para.isUnavailable, c.unavailable) << c.given;
    }
    // The unavailable mark and the cut make a text differ from what is stored.
    engine.maxParagraphLength = 0;
    // Paragraphs 0 and 1 are those of the first two cases. Paragraph 0 holds "abcde", so giving it
    // the marked text again still counts as a change, while the incomplete mark in paragraph 1 was
    // stored as it came and compares equal.
    EXPECT_TRUE(engine.setParagraphText(0, "[N/A]abcde"));
    EXPECT_FALSE(engine.setParagraphText(1, "[N/A"));
    EXPECT_FALSE(engine.setParagraphText(99, "x"));
    EXPECT_FALSE(engine.setParagraphText(-1, "x"));
}

TEST_F(TextStorage, OutOfRangeReadsGiveTheEmptyRecord)
{
    setTexts({"one", "two"});
    // One below the range, the first index past the end, and one far beyond it.
    for (int index : {-1, 2, 1000}) {
        CTextParagraph& para = engine.getParagraph(index);
        // The same record of the engine is returned for each bad index, so callers need no null
        // check.
        EXPECT_EQ(&para, &engine.emptyParagraph);
        EXPECT_EQ(para.lines.getCount(), 0);
        EXPECT_TRUE(para.text.isEmpty());
        EXPECT_FALSE(para.isUnavailable);
    }
    engine.hoverParagraph = 5;
    // The call also writes: a hover index beyond the two paragraphs is reset to -1, not just
    // reported as such.
    EXPECT_EQ(engine.currentParagraph(), -1);
    EXPECT_EQ(engine.hoverParagraph, -1);
    engine.hoverParagraph = 1;
    EXPECT_EQ(engine.currentParagraph(), 1);
}

TEST_F(TextStorage, AnEngineKeepsOneParagraphUnlessAllowedNone)
{
    engine.clearParagraphs();
    engine.allowNoParagraphs = true;
    double w = -1, h = -1;
    // With no paragraphs the text still has the height of one line, 14 + 3. The preset -1 shows
    // that both results are written.
    engine.getTextSize(&w, &h);
    EXPECT_EQ(engine.getParagraphCount(), 0);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 17.0);  // ascent + descent
    engine.allowNoParagraphs = false;
    // Asking for the size is enough to add the missing paragraph and lay it out, so this query can
    // change the paragraph count.
    engine.getTextSize(&w, &h);
    EXPECT_EQ(engine.getParagraphCount(), 1);
    EXPECT_EQ(engine.getParagraph(0).lines.getCount(), 1);
}

TEST_F(TextStorage, ParagraphsStackWithSpacingAndCentre)
{
    // A line is 17 high, so the second paragraph starts at 17 + 4 = 21 and the text ends at 21 +
    // 17 = 38. Spacing stands between paragraphs, not after the last.
    engine.setParagraphSpacing(4.0);
    setTexts({"ab", "cd"});
    EXPECT_EQ(engine.getParagraph(0).top, 0.0);
    EXPECT_EQ(engine.getParagraph(1).top, 21.0);
    EXPECT_EQ(engine.textHeight, 38.0);
    EXPECT_EQ(engine.textWidth, 20.0);

    engine.setBoxHeight(100.0);
    // Vertical alignment 0 centres: (100 - 38) / 2 = 31 is added to each top, giving 31 and 52.
    engine.setAlignmentV(0);
    engine.updateLayout();
    EXPECT_EQ(engine.getParagraph(0).top, 31.0);
    EXPECT_EQ(engine.getParagraph(1).top, 52.0);
    EXPECT_EQ(engine.getParagraph(0).lines[0]->top, 31.0);
    EXPECT_EQ(engine.getParagraph(1).lines[0]->top, 52.0);
    // The keys stay 0 and 21 while the tops have moved by 31. A search by a y on screen has to
    // take that shift off first.
    std::vector<double> keys;
    for (auto& e : engine.lineMap)
        keys.push_back(e.key());
    EXPECT_EQ(keys, (std::vector<double>{0.0, 21.0}));

    // A change of spacing alone moves lines without laying anything out.
    CTextLine* kept = engine.getParagraph(1).lines[0];
    // Now 17 + 10 + 17 = 44. The same line object afterwards proves that the paragraph was moved
    // and not built again.
    engine.setParagraphSpacing(10.0);
    EXPECT_FALSE(engine.layoutDirty);
    EXPECT_EQ(engine.getParagraph(1).lines[0], kept);
    EXPECT_EQ(engine.textHeight, 44.0);
}

TEST_F(TextStorage, GeometrySettersIgnoreChangesBelowTheTolerance)
{
    engine.setBounds(1.0, 2.0, 3.0, 4.0);
    engine.updateLayout();
    struct Case {
        const char* what;
        double left;
        bool dirty;
    } cases[] = {
        {"1e-17", 1.0 + 1e-17, false},
        {"same", 1.0, false},
        {"1e-9", 1.0 + 1e-9, true},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (const Case& c : cases) {
        // Back to the starting bounds and a finished layout, so that the flag read below comes
        // from the one call under test.
        engine.setBounds(1.0, 2.0, 3.0, 4.0);
        engine.updateLayout();
        engine.setBounds(c.left, 2.0, 3.0, 4.0);
        EXPECT_EQ(engine.layoutDirty, c.dirty) << c.what;
        engine.updateLayout();
    }
    engine.setExtent(200.0 + 1e-17);
    EXPECT_FALSE(engine.layoutDirty);
    engine.setAlignment(1);
    engine.setWrapped(false);
    engine.setAlignmentV(1);
    EXPECT_FALSE(engine.layoutDirty);
    // Setting wrapping to the value it already has leaves the layout clean, while switching it on
    // changes where lines break.
    engine.setWrapped(true);
    EXPECT_TRUE(engine.layoutDirty);
}

TEST_F(TextStorage, FontsFoldTheirMetricsAndFallBackToRegular)
{
    {
        // An engine that never had a font object: the failure is reported through the error chain
        // and its fonts stay null.
        CTextWrapper bare(nullptr);
        const std::string err = takeChain(bare.setFontObject(nullptr));
        EXPECT_NE(err.find("Font object is empty."), std::string::npos) << err;
        EXPECT_EQ(bare.fonts[3], nullptr);
    }
    // Regular only: every style takes it.
    std::unique_ptr<CFontObject> regularOnly = fakeFontObject(1u << 3);
    // Just slot 3 is filled in this font object, and the loop below expects that same font in each
    // slot of the engine.
    EXPECT_EQ(takeChain(engine.setFontObject(regularOnly.get())), "");
    for (CFont* f : engine.fonts)
        EXPECT_EQ(f, regularOnly->fonts[3]);
    EXPECT_EQ(engine.ascent, 14.0);
    EXPECT_EQ(engine.descent, 3.0);
    EXPECT_EQ(engine.capHeight, 11.0);

    // Maxima over the styles, each metric rounded at the interface scale.
    std::unique_ptr<CFontObject> mixed = fakeFontObject(0x1F);
    // The highest ascent and the deepest descent are given to different styles, so taking the
    // metrics of a single font would fail the checks.
    mixed->fonts[0]->ascent = 16;
    mixed->fonts[0]->superscriptGap = 2;
    mixed->fonts[2]->descent = 5;
    {
        // Products are rounded one by one before the subtraction: 16 * 1.25 = 20, and 2 * 1.25 =
        // 2.5 becomes 3, which leaves 17. Rounding the difference of 17.5 instead would give 18.
        UIScaleScope scale(1.25);
        EXPECT_EQ(takeChain(engine.setFontObject(mixed.get())), "");
    }
    EXPECT_EQ(engine.ascent, 20.0);     // 16 * 1.25
    EXPECT_EQ(engine.descent, 6.0);     // round(6.25)
    EXPECT_EQ(engine.capHeight, 17.0);  // 20 - round(2.5) = 20 - 3
    EXPECT_TRUE(engine.layoutDirty);

    // The same fonts again leave the layout alone.
    engine.updateLayout();
    EXPECT_EQ(takeChain(engine.setFontObject(mixed.get())), "");
    EXPECT_FALSE(engine.layoutDirty);
}

TEST_F(TextStorage, ActiveParagraphsAreQueuedOnceAndReported)
{
    setTexts({"a", "b", "c"});
    owner.clear();
    engine.setActiveParagraph(1);
    EXPECT_EQ(owner.reports, 1);
    std::vector<int> queued(engine.dirtyParagraphs.begin(), engine.dirtyParagraphs.end());
    // Both the paragraph that was active and the new one are queued, as both change their look.
    // With none active before, the old index is -1, which the layout has to tolerate in its queue.
    EXPECT_EQ(queued, (std::vector<int>{-1, 1}));
    engine.setActivePrefix(">");
    // The new prefix concerns paragraph 1, which is already waiting, so the queue does not grow.
    EXPECT_EQ(engine.dirtyParagraphs.getCount(), 2);
    engine.updateLayout();
    EXPECT_EQ(engine.getParagraph(1).lines[0]->glyphs.getCount(), 2);  // ">" and "b"
    // Making the active paragraph active again neither reports to the owner nor queues anything.
    engine.setActiveParagraph(1);
    EXPECT_EQ(owner.reports, 1);
    EXPECT_EQ(engine.dirtyParagraphs.getCount(), 0);
}

// An appended paragraph waits in the queue; its layout moves the positions.
TEST_F(TextStorage, AnAppendedParagraphIsQueuedForLayout)
{
    setTexts({"ab", "cd"});
    engine.updateLayout();
    ASSERT_FALSE(engine.positionsDirty);
    // No spacing is set here, so the next paragraph has to start exactly where the second one
    // ends.
    const double below = engine.getParagraph(1).top + engine.getParagraph(1).height;
    EXPECT_EQ(engine.appendParagraph("ef"), 2);
    // Appending only puts the index in the queue. The positions become stale when the new lines
    // are made, and the same updateLayout call settles them again.
    EXPECT_FALSE(engine.positionsDirty);
    EXPECT_EQ(std::vector<int>(engine.dirtyParagraphs.begin(), engine.dirtyParagraphs.end()), std::vector<int>{2});
    EXPECT_EQ(engine.paragraphs[2]->lines.getCount(), 0);
    engine.updateLayout();
    EXPECT_FALSE(engine.positionsDirty);
    EXPECT_EQ(engine.dirtyParagraphs.getCount(), 0);
    EXPECT_EQ(engine.getParagraph(2).top, below);
    EXPECT_EQ(engine.getParagraph(2).lines.getCount(), 1);
}

// Indices kept by the engine follow their paragraphs when others come and go.
TEST_F(TextStorage, StoredIndicesFollowTheirParagraphs)
{
    struct Case {
        const char* what;
        bool insert;
        int at;
        int active, hover, selected;  // after
    } cases[] = {
        {"remove before", false, 0, 1, 0, 1},
        {"remove the active and selected", false, 2, -1, 1, -1},
        {"remove after", false, 3, 2, 1, 2},
        {"insert before", true, 0, 3, 2, 3},
        {"insert after", true, 3, 2, 1, 2},
    };
    for (const Case& c : cases) {
        // In each case paragraph 2 is active and selected and 1 is hovered. Removing or inserting
        // at 0 moves these by one, at 3 leaves them alone, and removing 2 itself turns active and
        // selected into -1 while the hover stays at 1.
        setTexts({"p0", "p1", "p2", "p3"});
        engine.setActivePrefix("> ");
        engine.setActiveParagraph(2);
        engine.hoverParagraph = 1;
        engine.selectedParagraph = 2;
        engine.updateLayout();
        if (c.insert)
            engine.insertParagraph(c.at, "new");
        else
            engine.removeParagraph(c.at);
        EXPECT_EQ(engine.activeParagraph, c.active) << c.what;
        EXPECT_EQ(engine.hoverParagraph, c.hover) << c.what;
        EXPECT_EQ(engine.selectedParagraph, c.selected) << c.what;
        // The active paragraph is still the one laid out with the prefix.
        if (c.active >= 0) {
            // The prefix is laid out in front of the text but not stored in it, so the stored text
            // is still plain "p2".
            EXPECT_EQ(textOf(engine.getParagraph(c.active).text), "p2") << c.what;
        }
    }
    setTexts({"a", "b", "c"});
    engine.removeParagraph(0);
    EXPECT_FALSE(engine.layoutDirty);
    EXPECT_EQ(engine.dirtyParagraphs.getCount(), 0);
    // Each line carries the index of its paragraph. The lines of "b" and "c" were made with 1 and
    // 2 and have to be renumbered on removal, since they are not laid out again.
    EXPECT_EQ(engine.paragraphs[0]->lines[0]->paragraph, 0);
    EXPECT_EQ(engine.paragraphs[1]->lines[0]->paragraph, 1);
    // Out of range: removal ignored, insertion at the nearest end.
    engine.removeParagraph(7);
    engine.removeParagraph(-1);
    engine.insertParagraph(99, "end");
    engine.insertParagraph(-5, "start");
    EXPECT_EQ(texts(), (std::vector<std::string>{"start", "b", "c", "end"}));
}

// Line positions are kept incrementally: whatever the edits, the lines,
// their chain and the line map match a layout made from scratch.
TEST_F(TextStorage, IncrementalPositionsMatchAFreshLayout)
{
    engine.setWrapped(true);
    engine.setExtent(95.0);
    engine.setParagraphSpacing(3.0);
    std::vector<std::string> start;
    // One paragraph in three is short enough for a single line of nine characters, the others
    // wrap, so edits meet neighbours of different heights.
    for (int i = 0; i < 12; ++i)
        start.push_back(std::string("para ") + std::to_string(i) + (i % 3 ? " with some more words" : ""));
    setTexts(start);

    // The edits run one after another on the same engine. Each starts from the positions the
    // previous one left, and its index counts in the text as it is by then, so changing their
    // order changes what is tested.
    struct Edit {
        const char* what;
        void (*apply)(CTextWrapper&);
    } edits[] = {
        {"same height", [](CTextWrapper& e) { e.setParagraphText(4, "para 4 with some more wordz"); }},
        {"taller", [](CTextWrapper& e) { e.setParagraphText(2, "a much longer text that wraps on many lines here"); }},
        {"shorter", [](CTextWrapper& e) { e.setParagraphText(7, "x"); }},
        {"remove", [](CTextWrapper& e) { e.removeParagraph(5); }},
        {"insert", [](CTextWrapper& e) { e.insertParagraph(3, "inserted text that wraps around"); }},
        {"empty", [](CTextWrapper& e) { e.setParagraphText(0, ""); }},
        {"append", [](CTextWrapper& e) { e.appendParagraph("last one"); }},
        {"remove last", [](CTextWrapper& e) { e.removeParagraph(e.getParagraphCount() - 1); }},
        {"two apart", [](CTextWrapper& e) {
             // Two edits before one layout, with untouched paragraphs between them: those move by
             // the first change in height alone, the ones behind paragraph 9 by both.
             e.setParagraphText(1, "one two three four five six");
             e.setParagraphText(9, "nine");
         }},
        {"rule", [](CTextWrapper& e) { e.setParagraphText(6, CTextWrapper::kRuleText); }},
        {"first, same height", [](CTextWrapper& e) { e.setParagraphText(0, "x"); }},
        {"insert first", [](CTextWrapper& e) { e.insertParagraph(0, "new first paragraph"); }},
        {"remove first", [](CTextWrapper& e) { e.removeParagraph(0); }},
        {"spacing", [](CTextWrapper& e) { e.setParagraphSpacing(0.0); }},
    };
    for (const Edit& edit : edits) {
        edit.apply(engine);
        // Built anew after each edit with the same settings and texts, so its positions owe
        // nothing to earlier edits.
        CTextWrapper fresh(nullptr);
        EXPECT_EQ(takeChain(fresh.setFontObject(font.get())), "");
        fresh.setAlignment(1);
        fresh.setWrapped(true);
        fresh.setExtent(95.0);
        // Read from the engine and not repeated as 3, because the last edit sets the spacing to 0.
        fresh.setParagraphSpacing(engine.paragraphSpacing);
        for (int i = 0; i < engine.getParagraphCount(); ++i)
            fresh.appendParagraph(engine.paragraphs[i]->text);
        // Describing an engine also checks its line chain and map, so both are verified here
        // besides being compared.
        EXPECT_EQ(describeLines(engine, edit.what), describeLines(fresh)) << edit.what;
    }
}

// A spacing that is no number leaves lines unplaced by y instead of letting
// them take other lines' entries in the line map.
TEST_F(TextStorage, ANonFiniteSpacingKeepsTheLineMapSound)
{
    setTexts({"one", "two", "three"});
    // Any position summed with this spacing is NaN as well. NaN has no place in an order and
    // equals nothing, so such a key could not be found again to remove its line.
    engine.setParagraphSpacing(std::numeric_limits<double>::quiet_NaN());
    engine.updateLayout();
    for (int round = 0; round < 3; ++round) {
        // The text alternates, so it differs from the stored one in each round and its line is
        // really replaced. With the removal and the append, lines are made and dropped while their
        // positions are no numbers.
        engine.setParagraphText(1, round % 2 ? "two" : "TWO");
        engine.removeParagraph(2);
        engine.appendParagraph("three");
        engine.updateLayout();
    }
    for (auto& e : engine.lineMap) {
        EXPECT_FALSE(std::isnan(e.key()));
        // Compares pointers without following them, since an entry left behind would point at a
        // line that no longer exists.
        bool alive = false;
        for (int p = 0; p < engine.getParagraphCount(); ++p)
            for (CTextLine* line : engine.paragraphs[p]->lines)
                alive = alive || line == e.value();
        EXPECT_TRUE(alive) << e.key();
    }
    // A finite spacing must put all lines back into the map: three entries, 5 * 10 wide for
    // "three" and 3 * 17 = 51 high. The summary is the last string of the description.
    engine.setParagraphSpacing(0.0);
    EXPECT_EQ(describeLines(engine).back(), "map 3 size 50.000000 x 51.000000");
}
