/*
 * Exercises the network that holds layout values in cells, each either a constant or the result of
 * a small program over other cells. Setting a constant or a program evaluates at once and carries
 * the change on to the cells that read it, so the tests read results straight through the value
 * pointers. They cover how ids are handed out and reused, how the lists of dependants are kept,
 * which changes are too small or too deep to travel, and what is refused. Most tests use
 * free-standing cells; the tests on border changes and area queues need a real area and take it
 * from a Tree.
 */
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"

#include "LayoutTestSupport.h"
#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace zem;
using layouttest::Tree;

namespace {

// A free-standing cell: its id and value pointer.
struct Cell {
    // For a refused allocation this is kNoCell, while value still points at a readable 0.
    uint16_t id;
    float* value;
};

// Without an owner the cell belongs to no area, so a test can watch values alone.
Cell newCell(CLayoutNetwork& n, CViewArea* owner = nullptr)
{
    Cell c;
    c.id = n.allocateCell(owner, &c.value);
    return c;
}

// cell = source + k (a program reading source).
void setPlus(CLayoutNetwork& n, Cell cell, Cell source, float k)
{
    // Both operands are pushed before the add, which leaves one value on the stack. A program that
    // ends with two values does not change its cell.
    CLayoutProgram p;
    p.pushCell(source.id);
    p.pushConstant(n.findOrAddConstant(k));
    p.add();
    n.setProgram(cell.id, p);
}

int countLines(const std::vector<std::string>& lines, const std::string& text)
{
    return int(std::count(lines.begin(), lines.end(), text));
}

TEST(CLayoutNetwork, HandsOutIdsPageByPageAndReusesTheLastFreedFirst)
{
    CLayoutNetwork n;
    EXPECT_EQ(n.getPageCount(), 0);
    EXPECT_EQ(n.getFreeHead(), kNoCell);
    std::vector<uint16_t> ids;
    // Exactly one page of cells, so the free list is empty at the end and the next request has to
    // open a page.
    for (int i = 0; i < 512; ++i)
        ids.push_back(newCell(n).id);
    EXPECT_EQ(ids.front(), 0);
    EXPECT_EQ(ids.back(), 511);
    EXPECT_EQ(n.getPageCount(), 1);
    EXPECT_EQ(n.getFreeHead(), kNoCell);
    EXPECT_EQ(newCell(n).id, 512);  // the 513th opens the second page
    EXPECT_EQ(n.getPageCount(), 2);
    EXPECT_EQ(n.getCellCapacity(), 1024);

    // The free list works as a stack: 7 was freed last and comes back first, then 5. After that
    // the list goes on with the untouched cells of the second page, so 513 follows.
    n.freeCell(5);
    n.freeCell(7);
    EXPECT_EQ(newCell(n).id, 7);
    EXPECT_EQ(newCell(n).id, 5);
    EXPECT_EQ(newCell(n).id, 513);
}

TEST(CLayoutNetwork, ANewCellIsTheConstantZero)
{
    CLayoutNetwork n;
    Cell a = newCell(n);
    // A value other than 0 goes in first, so the 0 read later shows that reuse resets the cell.
    n.setConstant(a.id, 8);
    n.freeCell(a.id);
    Cell again = newCell(n);
    ASSERT_EQ(again.id, a.id);
    EXPECT_EQ(*again.value, 0.0f);
    EXPECT_TRUE(n.isConstantCell(again.id));
    EXPECT_EQ(n.getDependantCount(again.id), 0);
}

TEST(CLayoutNetwork, AProgramReadingACellTwiceRegistersOnce)
{
    CLayoutNetwork n;
    Cell a = newCell(n);
    Cell b = newCell(n);
    n.setConstant(a.id, 3);
    // b becomes a squared: 3 gives 9 and 4 gives 16. Two entries for b in a's list would evaluate
    // it twice for one change.
    CLayoutProgram p;
    p.pushCell(a.id);
    p.pushCell(a.id);
    p.multiply();
    n.setProgram(b.id, p);
    EXPECT_EQ(*b.value, 9.0f);
    EXPECT_EQ(n.getDependantCount(a.id), 1);
    n.setConstant(a.id, 4);
    EXPECT_EQ(*b.value, 16.0f);
    // A constant again: it leaves the list.
    n.setConstant(b.id, 1);
    EXPECT_EQ(n.getDependantCount(a.id), 0);
    n.setConstant(a.id, 5);
    EXPECT_EQ(*b.value, 1.0f);
}

TEST(CLayoutNetwork, ManyReadersOfOneCellAllFollowIt)
{
    CLayoutNetwork n;
    Cell source = newCell(n);
    std::vector<Cell> readers;
    for (int i = 0; i < 9; ++i) {  // past the four inline dependants
        readers.push_back(newCell(n));
        setPlus(n, readers.back(), source, float(i));
    }
    EXPECT_EQ(n.getDependantCount(source.id), 9);
    // Setting the programs already evaluated the readers, so the count is taken here and only the
    // difference is checked: one evaluation for each of the nine.
    const uint32_t evaluations = n.getEvaluationCount();
    n.setConstant(source.id, 100);
    EXPECT_EQ(n.getEvaluationCount() - evaluations, 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(*readers[i].value, 100.0f + float(i)) << i;
}

TEST(CLayoutNetwork, ChangesOfATenThousandthOrLessAreDropped)
{
    Tree tree;
    ASSERT_EQ(tree.pass(), "");
    CLayoutNetwork& n = tree.network();
    CViewArea* root = tree.root->area;
    const struct {
        double value;
        // A new value is compared with the stored one, not with the last one offered. 4.99992 is
        // 0.00008 from the stored 5 and is dropped, though it is 0.00013 from the dropped 5.00005.
        // 5.0002 is 0.0002 away and is stored.
        bool stored;
    } steps[] = {{5.0, true}, {5.00005, false}, {4.99992, false}, {5.0002, true}};
    float expected = 0.0f;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        // Emptying the list before each step means that a list found afterwards comes from this
        // step. The caller owns a taken list, and deleting a null one does nothing.
        delete n.takeReadBackAreas();
        root->setOuterBorderLeft(s.value);
        if (s.stored)
            expected = float(s.value);
        EXPECT_EQ(root->getCellValue(cellOuterLeft), expected);
        EXPECT_EQ(n.getReadBackAreas() != nullptr, s.stored);
    }
}

TEST(CLayoutNetwork, AChainSettlesTwoHundredLevelsDeep)
{
    const struct {
        int levels;
        bool lastFollows;
        int logged;
    } cases[] = {{200, true, 0}, {201, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        zemtest::CLineRecorder log;
        CLayoutNetwork n;
        Cell top = newCell(n);
        std::vector<Cell> chain;
        Cell previous = top;
        for (int i = 0; i < c.levels; ++i) {
            chain.push_back(newCell(n));
            // While the chain is built all cells are 0, so nothing travels yet. The whole depth is
            // crossed by the single setConstant below.
            setPlus(n, chain.back(), previous, 0.0f);
            previous = chain.back();
        }
        n.setConstant(top.id, 7);
        // Index 199 is the 200th level, the deepest that still follows, and it must do so in the
        // longer chain too.
        EXPECT_EQ(*chain[199].value, 7.0f);
        EXPECT_EQ(*chain.back().value, c.lastFollows ? 7.0f : 0.0f);
        EXPECT_EQ(countLines(log.taken(), "Too many recursions"), c.logged);
    }
}

// The readers of a freed cell keep their values as constants: the cells
// that read them were computed from those values. Zeroed without
// propagating, they would leave those cells stale, and a new program giving
// 0 would not propagate either.
TEST(CLayoutNetwork, FreeingACellTurnsItsReadersIntoConstantsKeepingTheirValues)
{
    CLayoutNetwork n;
    Cell a = newCell(n);
    Cell b = newCell(n);
    Cell c = newCell(n);
    // The values are a = 4, b = 4 + 1 = 5 and c = 5 * 2 = 10. Only b reads a, so freeing a turns b
    // into a constant while c keeps its program.
    n.setConstant(a.id, 4);
    setPlus(n, b, a, 1);
    CLayoutProgram twice;
    twice.pushCell(b.id);
    twice.pushConstant(n.findOrAddConstant(2));
    twice.multiply();
    n.setProgram(c.id, twice);
    ASSERT_EQ(*c.value, 10.0f);

    n.freeCell(a.id);
    EXPECT_TRUE(n.isConstantCell(b.id));
    EXPECT_EQ(*b.value, 5.0f);
    EXPECT_EQ(*c.value, 10.0f);
    // A new program for b reaches c, whatever value it gives.
    CLayoutProgram zero;
    zero.pushConstant(n.findOrAddConstant(0));
    // b goes from 5 to 0, a change large enough to travel, and c becomes 0 * 2.
    n.setProgram(b.id, zero);
    EXPECT_EQ(*c.value, 0.0f);
}

// A freed cell's readers leave the lists of the other cells they read: left
// there, a later change of such a cell would evaluate the reader again as an
// empty program and overwrite whatever it holds by then with 0.
TEST(CLayoutNetwork, AFreedCellsReadersLeaveEveryDependantsList)
{
    CLayoutNetwork n;
    Cell a = newCell(n);
    Cell b = newCell(n);
    Cell sum = newCell(n);
    n.setConstant(a.id, 2);
    n.setConstant(b.id, 3);
    CLayoutProgram p;
    p.pushCell(a.id);
    p.pushCell(b.id);
    p.add();
    n.setProgram(sum.id, p);
    ASSERT_EQ(*sum.value, 5.0f);

    n.freeCell(a.id);
    EXPECT_EQ(n.getDependantCount(b.id), 0);
    // The value 42 differs from the old sum 5, from 3 + 9 and from 0, so any evaluation set off by
    // changing b would show.
    n.setConstant(sum.id, 42);
    n.setConstant(b.id, 9);
    EXPECT_EQ(*sum.value, 42.0f);
}

// One malformed program and the single log line it must give.
struct FaultCase {
    const char* what;
    std::function<void(CLayoutNetwork&, CLayoutProgram&)> build;
    const char* line;
};

// Programs that would run the stack out of its bounds or read a cell that
// does not exist are refused: the cell keeps its value, the first fault of a
// kind is logged and the network goes on working.
TEST(CLayoutNetwork, MalformedProgramsLeaveTheCellUnchanged)
{
    const char* kStackLine = "Layout program refused: its stack runs over or under, or an operand is missing";
    const char* kCellLine = "Layout program refused: it reads a cell id that names no cell";
    const std::vector<FaultCase> cases = {
        {"257 values", [](CLayoutNetwork& n, CLayoutProgram& p) {
             // The 256 adds below would bring these 257 values back to one, so the depth of the
             // stack is the only fault.
             for (int i = 0; i < 257; ++i)
                 p.pushConstant(n.findOrAddConstant(1));
             for (int i = 0; i < 256; ++i)
                 p.add();
         }, kStackLine},
        {"add of one value", [](CLayoutNetwork& n, CLayoutProgram& p) {
             p.pushConstant(n.findOrAddConstant(1));
             p.add();
         }, kStackLine},
        {"divide or default of two", [](CLayoutNetwork& n, CLayoutProgram& p) {
             p.pushConstant(n.findOrAddConstant(1));
             p.pushConstant(n.findOrAddConstant(2));
             // This takes three values: dividend, divisor and fallback.
             p.divideOrDefault();
         }, kStackLine},
        {"halve of nothing", [](CLayoutNetwork&, CLayoutProgram& p) { p.halve(); }, kStackLine},
        {"max of 3 over two values", [](CLayoutNetwork& n, CLayoutProgram& p) {
             p.pushConstant(n.findOrAddConstant(1));
             p.pushConstant(n.findOrAddConstant(2));
             // The count is itself a pooled constant, read at evaluation. It asks for three values
             // where two are on the stack.
             p.maxOfN(n.findOrAddConstant(3));
         }, kStackLine},
        {"max of a negative count", [](CLayoutNetwork& n, CLayoutProgram& p) {
             p.pushConstant(n.findOrAddConstant(1));
             p.maxOfN(n.findOrAddConstant(-2));
         }, kStackLine},
        {"constant index past the pool", [](CLayoutNetwork&, CLayoutProgram& p) { p.pushConstant(900); }, kStackLine},
        {"push without operand", [](CLayoutNetwork&, CLayoutProgram& p) { p.appendWord(opPushConstant); }, kStackLine},
        {"cell id past the pages", [](CLayoutNetwork&, CLayoutProgram& p) { p.pushCell(40000); }, kCellLine},
        {"the no-cell id", [](CLayoutNetwork&, CLayoutProgram& p) { p.pushCell(kNoCell); }, kCellLine},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        zemtest::CLineRecorder log;
        // Each case has its own network, because a network logs a kind of fault only the first
        // time and several cases share a kind.
        CLayoutNetwork n;
        Cell cell = newCell(n);
        n.setConstant(cell.id, 77);
        CLayoutProgram p;
        c.build(n, p);
        n.setProgram(cell.id, p);
        n.setProgram(cell.id, p);  // the same fault again is not logged again
        EXPECT_EQ(*cell.value, 77.0f);
        EXPECT_EQ(log.taken(), std::vector<std::string>{c.line});
        // Still working.
        Cell other = newCell(n);
        n.setConstant(other.id, 3);
        setPlus(n, cell, other, 1);
        EXPECT_EQ(*cell.value, 4.0f);
    }
}

TEST(CLayoutNetwork, OperationsOnIdsThatNameNoCellAreRefused)
{
    zemtest::CLineRecorder log;
    CLayoutNetwork n;
    Cell a = newCell(n);
    n.setConstant(a.id, 6);
    CLayoutProgram p;
    p.pushCell(a.id);
    // One page is open, so ids up to 511 exist and 600 lies past it.
    for (uint16_t bad : {uint16_t(600), kNoCell}) {
        n.setConstant(bad, 1);
        n.setProgram(bad, p);
        n.clearProgram(bad);
        n.freeCell(bad);
    }
    Cell b = newCell(n);
    n.freeCell(b.id);
    // Put on the free list twice, this id would be handed out to two owners. The next two requests
    // give 1 and then 2, so it is listed once.
    n.freeCell(b.id);  // twice: the second is refused
    EXPECT_EQ(newCell(n).id, b.id);
    EXPECT_EQ(newCell(n).id, 2);  // the free list was not corrupted
    // The program offered to the bad ids reads a. A refusal must come before the reader is entered
    // in a's list.
    EXPECT_EQ(n.getDependantCount(a.id), 0);
    EXPECT_EQ(*a.value, 6.0f);
    EXPECT_EQ(log.taken(), std::vector<std::string>{"Layout network: a cell id that names no cell was refused"});
}

TEST(CLayoutNetwork, AFullNetworkRefusesCellsCleanly)
{
    zemtest::CLineRecorder log;
    CLayoutNetwork n;
    // 64 pages of 512 cells give ids 0 to 32767.
    for (int i = 0; i < 64 * 512; ++i)
        ASSERT_EQ(newCell(n).id, i);
    EXPECT_EQ(n.getPageCount(), 64);
    Cell refused = newCell(n);
    Cell refusedAgain = newCell(n);
    EXPECT_EQ(refused.id, kNoCell);
    EXPECT_EQ(refusedAgain.id, kNoCell);
    // Even a refused cell has a value to read, so a caller may use the pointer without testing it
    // for null.
    ASSERT_NE(refused.value, nullptr);
    EXPECT_EQ(*refused.value, 0.0f);
    EXPECT_EQ(log.taken(), std::vector<std::string>{"Layout network full: no more than 32768 cells"});
    // Being full is not final: a freed cell can be handed out again.
    n.freeCell(32767);
    EXPECT_EQ(newCell(n).id, 32767);
}

TEST(CLayoutNetwork, QueuesHoldEachAreaOnceAndAreTakenWhole)
{
    Tree tree;
    CLayoutNetwork& n = tree.network();
    // Building the tree may have queued areas, so both lists are taken and deleted first.
    delete n.takePendingAreas();
    delete n.takeReadBackAreas();
    CViewArea* a = tree.root->area;
    EXPECT_EQ(n.getDirtyAreas(), nullptr);
    n.addDirtyArea(a);
    n.addDirtyArea(a);
    ASSERT_NE(n.getDirtyAreas(), nullptr);
    EXPECT_EQ(n.getDirtyAreas()->getCount(), 1);
    // Taking detaches the whole list and leaves the queue empty. The caller then owns the list,
    // but not the areas in it.
    CViewAreaList* taken = n.takeDirtyAreas();
    EXPECT_EQ(n.getDirtyAreas(), nullptr);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ((*taken)[0], a);
    delete taken;
}

}  // namespace
