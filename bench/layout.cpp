// The layout engine on a tree shaped like an editor: a header row, groups of
// panels (each a docked title row of labels and rows of knobs with their
// labels) and a scrolled list of 200 items. Measured side by side in one run,
// on a tree of about 500 areas and one of about 1200:
//   - the first full layout pass,
//   - one knob's width change deep in a panel (only its row moves),
//   - hiding and showing one panel (only its group moves).
// Each is printed as a ratio to the floor: evaluating the same number of
// cells as straight-line float arithmetic. --smoke builds the small tree,
// checks a few positions and exits non-zero when they are wrong.

#include "UI/Layout/CViewArea.h"

#include "Core/CErrorList.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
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

class CountingHandler : public CViewAreaUpdateHandler {
public:
    CErrorList* handleViewAreaUpdate(const LayoutRect&, const LayoutRect&) override
    {
        ++reports;
        return nullptr;
    }
    long reports = 0;
};

constexpr int kPanelsPerGroup = 3;
constexpr int kKnobRows = 4;
constexpr int kKnobsPerRow = 6;
constexpr int kListItems = 200;

class Editor {
public:
    explicit Editor(int groups)
    {
        root = add(nullptr);
        root->setWidthValue(1600);
        root->setHeightValue(200 + groups * 260);

        CViewArea* header = add(root, placementTop, -1, 30);
        header->setWidthFull(1);
        header->setInlineAlignV(0);
        for (int i = 0; i < 8; ++i)
            add(header, placementInline, 60, 20)->setOuterBorderLeft(4);

        // The list: a scrolled column of items and its bar.
        CViewArea* list = add(root, placementRight, 220, -1, true);
        list->setHeightFull(1);
        list->setScrollerWidth(12);
        list->setRatioY(0.25);
        list->setInlineVertical(true);
        for (int i = 0; i < kListItems; ++i) {
            CViewArea* item = add(list, placementInline, 200, 16);
            item->setOuterBorderTop(1);
        }
        CViewArea* bar = add(list, placementScrollerV, 12, -1);
        bar->setHeightFull(1);

        for (int g = 0; g < groups; ++g) {
            CViewArea* group = add(root, placementTop, -1, 260);
            group->setWidthFull(1);
            for (int p = 0; p < kPanelsPerGroup; ++p)
                panels.push_back(addPanel(group));
        }
    }
    ~Editor()
    {
        for (auto it = areas.rbegin(); it != areas.rend(); ++it)
            delete *it;
    }

    CViewArea* addPanel(CViewArea* group)
    {
        CViewArea* panel = add(group, placementLeft, -1, -1);
        panel->setWidthBalanced();
        panel->setHeightFull(1);
        panel->setInnerBorderLeft(4);
        panel->setInnerBorderTop(4);
        panel->setInnerBorderRight(4);
        panel->setInnerBorderBottom(4);
        panel->setInlineAlignH(0);
        CViewArea* title = add(panel, placementTop, -1, 20);
        title->setWidthFull(1);
        title->setInlineAlignH(-1);
        for (int i = 0; i < 3; ++i)
            add(title, placementInline, 40, 14)->setOuterBorderRight(3);
        for (int r = 0; r < kKnobRows; ++r) {
            for (int k = 0; k < kKnobsPerRow; ++k) {
                CViewArea* knob = add(panel, placementInline, 36, 44);
                knob->setOuterBorderLeft(2);
                knob->setOuterBorderRight(2);
                knob->setOuterBorderTop(2);
                if (k == 0)
                    knob->setNewInlineRow(true);
                CViewArea* label = add(knob, placementBottom, -1, 10);
                label->setWidthFull(1);
                if (r == 1 && k == 2)
                    deepKnobs.push_back(knob);
                if (r == 1 && k == 3)
                    nextKnobs.push_back(knob);
            }
        }
        return panel;
    }

    // An area; a size of -1 is left to the caller.
    CViewArea* add(CViewArea* parent, int placement = placementNone, double w = -1, double h = -1, bool scrollable = false)
    {
        handlers.push_back(std::make_unique<CountingHandler>());
        CViewArea* a = new CViewArea(handlers.back().get(), parent, scrollable);
        areas.push_back(a);
        if (placement != placementNone)
            a->setPlacement(placement);
        if (w >= 0)
            a->setWidthValue(w);
        if (h >= 0)
            a->setHeightValue(h);
        return a;
    }

    bool pass()
    {
        CErrorList* err = root->updateLayout();
        if (!err)
            return true;
        logError(err);
        return false;
    }
    uint32_t evaluations() const { return root->getNetwork()->getEvaluationCount(); }
    // Every area got its cells (a network holds at most 32768).
    bool fits() const { return areas.back()->getCell(cellHeight) != kNoCell; }
    int size() const { return int(areas.size()); }

    CViewArea* root = nullptr;
    std::vector<CViewArea*> panels;
    std::vector<CViewArea*> deepKnobs;
    std::vector<CViewArea*> nextKnobs;

private:
    std::vector<std::unique_ptr<CountingHandler>> handlers;
    std::vector<CViewArea*> areas;
};

// Seconds per cell of straight-line arithmetic of the size of a layout
// program: three reads, a few operations, a maximum and a rounding per cell.
double floorPerCell()
{
    const int n = 4096;
    std::vector<float> cells(n, 1.0f);
    volatile float sink = 0.0f;
    double best = 1e30;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const double start = seconds();
        for (int round = 0; round < 200; ++round) {
            cells[0] = float(round);
            for (int i = 2; i < n; ++i) {
                const float v = std::max(cells[i - 1] + cells[i / 2] * 0.5f - 3.0f, cells[i - 2]);
                cells[i] = std::floor(v + 0.5f);
            }
            sink = sink + cells[n - 1];
        }
        best = std::min(best, (seconds() - start) / (200.0 * (n - 2)));
    }
    return best;
}

struct Cost {
    double seconds = 0;
    double evaluations = 0;
};

Cost median(std::vector<Cost>& runs)
{
    std::sort(runs.begin(), runs.end(), [](const Cost& a, const Cost& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

Cost firstPass(int groups, int repeats)
{
    std::vector<Cost> runs;
    for (int i = 0; i < repeats; ++i) {
        Editor e(groups);
        const uint32_t before = e.evaluations();
        const double start = seconds();
        e.pass();
        const double elapsed = seconds() - start;
        runs.push_back({elapsed, double(e.evaluations() - before)});
    }
    return median(runs);
}

// Median costs of a change and the pass after it, the change made one way
// (even runs) and back (odd runs).
template <typename Change>
std::pair<Cost, Cost> changeCost(Editor& e, int repeats, Change change)
{
    std::vector<Cost> runs[2];
    for (int i = 0; i < 2 * repeats; ++i) {
        const uint32_t before = e.evaluations();
        const double start = seconds();
        change(i % 2 == 0);
        e.pass();
        const double elapsed = seconds() - start;
        runs[i % 2].push_back({elapsed, double(e.evaluations() - before)});
    }
    return {median(runs[0]), median(runs[1])};
}

// Positions the small tree must come out with, and that changes move only
// what they should.
bool smoke()
{
    Editor e(2);
    if (!e.fits() || !e.pass())
        return false;
    CViewArea* knob = e.deepKnobs[0];
    CViewArea* next = e.nextKnobs[0];
    // Three panels share the group's width: 1600 less the list's 220.
    bool ok = std::fabs(e.panels[0]->getCellValue(cellWidth) - 460.0f) < 0.01f;
    // Knobs sit side by side, 36 wide with borders of 2.
    ok = ok && std::fabs(next->getCellValue(cellX) - knob->getCellValue(cellX) - 40.0f) < 0.01f;
    const float knobX = knob->getCellValue(cellX);
    const float nextX = next->getCellValue(cellX);
    const LayoutRect otherPanel = e.panels[1]->getTotalRect();
    knob->setWidthValue(56);
    ok = ok && e.pass();
    // The row is centred: 20 more in one knob moves it 10 left, the next 10 right.
    ok = ok && std::fabs(knob->getCellValue(cellX) - (knobX - 10.0f)) < 0.01f;
    ok = ok && std::fabs(next->getCellValue(cellX) - (nextX + 10.0f)) < 0.01f;
    ok = ok && !rectsDiffer(otherPanel, e.panels[1]->getTotalRect());
    e.panels[0]->setVisible(false);
    ok = ok && e.pass();
    ok = ok && std::fabs(e.panels[1]->getCellValue(cellWidth) - 690.0f) < 0.01f;
    e.panels[0]->setVisible(true);
    ok = ok && e.pass();
    ok = ok && !rectsDiffer(otherPanel, e.panels[1]->getTotalRect());
    printf("smoke: %d areas, %s\n", e.size(), ok ? "positions as expected" : "WRONG positions");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--smoke") == 0)
        return smoke() ? 0 : 1;

    const double floor = floorPerCell();
    printf("floor: %.2f ns per cell of straight-line arithmetic\n", floor * 1e9);
    printf("%-7s %-26s %12s %12s %10s %12s\n", "areas", "work", "time us", "cells", "x floor", "x full pass");
    bool ok = true;
    for (int groups : {2, 6}) {
        Editor e(groups);
        if (!e.fits()) {
            printf("FAIL: %d areas do not fit in one network\n", e.size());
            return 1;
        }
        const Cost full = firstPass(groups, 7);
        e.pass();
        const auto width = changeCost(e, 101, [&](bool wider) { e.deepKnobs[0]->setWidthValue(wider ? 50 : 36); });
        const auto toggle = changeCost(e, 101, [&](bool hide) { e.panels[0]->setVisible(!hide); });
        auto row = [&](const char* what, const Cost& c) {
            printf("%-7d %-26s %12.1f %12.0f %10.1f %12.4f\n", e.size(), what, c.seconds * 1e6, c.evaluations,
                   c.seconds / (std::max(c.evaluations, 1.0) * floor), c.seconds / full.seconds);
            ok = ok && (&c == &full || c.seconds * 20 <= full.seconds);
        };
        row("first full pass", full);
        row("knob 14 wider", width.first);
        row("knob 14 narrower", width.second);
        row("panel hidden", toggle.first);
        row("panel shown", toggle.second);
    }
    printf("%s: each change costs at most 1/20 of the full pass\n", ok ? "PASS" : "FAIL");
    return 0;
}
