// Area slots: clipped rectangle, sector span and per-sector table.

#include "Core/CMath.h"
#include "UI/View/CViewAreaSlot.h"

#include <gtest/gtest.h>

#include <vector>

using zem::CIntRect;
using zem::LayoutRect;
using zem::CViewAreaSlot;

namespace {

// One expected outcome of setRect. The values in entries are sector-local, and their number must
// equal columns * rows, because expectEntries compares counts before it looks at values.
struct SpanCase {
    const char* name;
    LayoutRect rect;
    int firstColumn, firstRow, columns, rows;
    std::vector<CIntRect> entries;
};

// The count is an ASSERT because the loop indexes the table by the expected size. A failed ASSERT
// leaves only this helper, so the caller goes on with its next case.
void expectEntries(const CViewAreaSlot& slot, const std::vector<CIntRect>& entries, const char* name)
{
    ASSERT_EQ(slot.sectors.getCount(), int(entries.size())) << name;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CIntRect& e = slot.sectors[int(i)];
        EXPECT_EQ(e.x, entries[i].x) << name << " entry " << i;
        EXPECT_EQ(e.y, entries[i].y) << name << " entry " << i;
        EXPECT_EQ(e.width, entries[i].width) << name << " entry " << i;
        EXPECT_EQ(e.height, entries[i].height) << name << " entry " << i;
    }
}

}  // namespace

TEST(CViewAreaSlot, SectorTableOfASlotWithoutParent)
{
    // Edges are rounded, not sizes: {10.5, 0.5, 99.9, 19} has its right edge at 110.4, so it runs
    // from 11 to 110 and is 99 wide, though 99.9 alone would round to 100. With 128-pixel sectors,
    // x 100 to 300 gives 128 - 100 = 28, then 128, then 300 - 256 = 44. A right edge of exactly
    // 256 still opens column 2 with width 0. The zero-width slot keeps its uncut height of 300 in
    // each row while y falls by 128.
    const SpanCase cases[] = {
        {"fraction rounds", {10.4, 0, 100, 20}, 0, 0, 1, 1, {{10, 0, 100, 20}}},
        {"half rounds away", {10.5, 0.5, 99.9, 19}, 0, 0, 1, 1, {{11, 1, 99, 19}}},
        {"three columns", {100, 0, 200, 10}, 0, 0, 3, 1, {{100, 0, 28, 10}, {0, 0, 128, 10}, {0, 0, 44, 10}}},
        {"edge on a boundary", {0, 0, 256, 10}, 0, 0, 3, 1, {{0, 0, 128, 10}, {0, 0, 128, 10}, {0, 0, 0, 10}}},
        {"negative left", {-20, 0, 50, 10}, 0, 0, 1, 1, {{0, 0, 30, 10}}},
        {"two rows", {130, 120, 10, 20}, 1, 0, 1, 2, {{2, 120, 10, 8}, {2, 0, 10, 12}}},
        {"second sector", {300, 300, 5, 5}, 2, 2, 1, 1, {{44, 44, 5, 5}}},
        {"rounds to zero width", {10.2, 0, 0.2, 10}, 0, 0, 1, 1, {{10, 0, 0, 10}}},
        {"zero width across a boundary", {127.6, 0, 0.2, 300}, 1, 0, 1, 3,
         {{0, 0, 0, 300}, {0, -128, 0, 300}, {0, -256, 0, 300}}},
    };
    for (const SpanCase& c : cases) {
        // A new slot per case, so no span or table from the case before can hide a missing write.
        CViewAreaSlot slot;
        slot.setRect(c.rect);
        EXPECT_EQ(slot.firstColumn, c.firstColumn) << c.name;
        EXPECT_EQ(slot.firstRow, c.firstRow) << c.name;
        EXPECT_EQ(slot.columns, c.columns) << c.name;
        EXPECT_EQ(slot.rows, c.rows) << c.name;
        expectEntries(slot, c.entries, c.name);
    }
}

TEST(CViewAreaSlot, ChildSlotIsClippedToItsParent)
{
    struct Case {
        const char* name;
        LayoutRect parent, child, clipped;
        int columns;
    };
    // The child {80, 90, 50, 50} ends at 130 and 140, the parent at 100, which leaves 20 x 10. A
    // child wholly outside collapses onto the parent's far edge with size 0. A child that is
    // itself almost without width keeps its rectangle uncut, even at x 300, but still gets no
    // columns.
    const Case cases[] = {
        {"inside", {0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}, 1},
        {"overlaps right and bottom", {0, 0, 100, 100}, {80, 90, 50, 50}, {80, 90, 20, 10}, 1},
        {"overlaps left and top", {50, 50, 100, 100}, {20, 30, 50, 50}, {50, 50, 20, 30}, 1},
        {"entirely outside", {0, 0, 100, 100}, {200, 200, 10, 10}, {100, 100, 0, 0}, 0},
        {"empty parent", {0, 0, 0, 100}, {10, 10, 10, 10}, {0, 0, 0, 0}, 0},
        {"empty child keeps its values", {0, 0, 100, 100}, {300, 5, 0.000001, 10}, {300, 5, 0.000001, 10}, 0},
    };
    for (const Case& c : cases) {
        CViewAreaSlot parent, child;
        child.parent = &parent;
        // The parent gets its rectangle before the child, whose clip is checked right after its
        // own setRect with no update() in between.
        parent.setRect(c.parent);
        child.setRect(c.child);
        EXPECT_DOUBLE_EQ(child.clipped.x, c.clipped.x) << c.name;
        EXPECT_DOUBLE_EQ(child.clipped.y, c.clipped.y) << c.name;
        EXPECT_DOUBLE_EQ(child.clipped.width, c.clipped.width) << c.name;
        EXPECT_DOUBLE_EQ(child.clipped.height, c.clipped.height) << c.name;
        EXPECT_EQ(child.columns, c.columns) << c.name;
        // The requested rectangle is kept as given.
        EXPECT_DOUBLE_EQ(child.requested.x, c.child.x) << c.name;
        EXPECT_DOUBLE_EQ(child.requested.width, c.child.width) << c.name;
    }
}

TEST(CViewAreaSlot, ParentChangeTakesEffectOnUpdate)
{
    CViewAreaSlot parent, child;
    child.parent = &parent;
    parent.setRect({0, 0, 300, 300});
    child.setRect({100, 0, 200, 10});
    EXPECT_EQ(child.columns, 3);
    parent.setRect({0, 0, 0, 0});
    // The child is not given a new rectangle: update() clips the requested one again, now against
    // an empty parent. The span drops from columns 0 to 2 to none, and a lookup then returns null.
    child.update();
    EXPECT_EQ(child.columns, 0);
    EXPECT_EQ(child.sectorEntry(0, 0), nullptr);
}

TEST(CViewAreaSlot, SectorEntryLookup)
{
    CViewAreaSlot slot;
    slot.setRect({100, 0, 156, 10});  // right edge 256: a third column of width 0
    struct Case {
        int column, row;
        bool present;
        int width;
    };
    // Column 0 holds 128 - 100 = 28 pixels. Column 2 is in the span with width 0, yet the lookup
    // reports it as absent, just like indices outside the span.
    const Case cases[] = {{0, 0, true, 28}, {1, 0, true, 128}, {2, 0, false, 0}, {3, 0, false, 0},
                          {0, 1, false, 0}, {-1, 0, false, 0}};
    for (const Case& c : cases) {
        const CIntRect* e = slot.sectorEntry(c.column, c.row);
        EXPECT_EQ(e != nullptr, c.present) << c.column << "," << c.row;
        // A wrongly missing entry has already failed the expectation above; this test keeps it
        // from being dereferenced.
        if (e && c.present) {
            EXPECT_EQ(e->width, c.width) << c.column << "," << c.row;
        }
    }
}

TEST(CViewAreaSlot, TableStorageIsReusedWhileTheSpanDoesNotGrow)
{
    CViewAreaSlot slot;
    slot.setRect({0, 0, 500, 500});  // 4 x 4 sectors
    const CIntRect* storage = slot.sectors.getData();
    // The span shrinks from 16 entries to 2 x 2 = 4, which fit the old storage, so the data
    // pointer must stay the same.
    slot.setRect({0, 0, 200, 200});
    EXPECT_EQ(slot.sectors.getCount(), 4);
    EXPECT_EQ(slot.sectors.getData(), storage);
}

TEST(CViewAreaSlot, NearestIntegerRoundsHalvesAwayFromZero)
{
    // The sign decides the direction: 2.5 gives 3 and -2.5 gives -3, where rounding to even would
    // give 2 and -2. An edge at 127.5 becomes 128 and so falls into the next sector.
    const std::pair<double, int> cases[] = {{0.5, 1}, {0.49, 0}, {-0.5, -1}, {-0.49, 0}, {2.5, 3}, {-2.5, -3},
                                            {-0.6, -1}, {127.5, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(zem::roundToInt(c.first), c.second) << c.first;
}
