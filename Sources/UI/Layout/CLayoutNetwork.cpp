/*
 * Keeps a graph of float cells, where a cell holds either a constant or a small stack program that
 * reads other cells. Each cell stores its program and, in the other direction, the ids of the
 * cells that read it; updateDependencies keeps the two in step. A change enters through
 * setConstant or setProgram and spreads as setValue stores a value and evaluate runs the readers,
 * which call setValue in turn. Changed cells put their owner on the read-back queue, one of four
 * area queues that a layout pass takes over, and a listener hears when a queue stops being empty.
 */
#include "UI/Layout/CLayoutNetwork.h"

#include "Core/Log.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

namespace zem {

namespace {

// Readers a cell can hold before its list moves to the heap.
constexpr int kInlineDependants = 4;
// Kinds of refused work, each logged the first time only.
constexpr unsigned kFaultStack = 1;
constexpr unsigned kFaultCellId = 2;
constexpr unsigned kFaultFull = 4;

}  // namespace

// A cell without program words (count 0) is a constant. Both pointers may point into the cell
// itself, so a cell must not be copied or moved; memory is freed only when they point elsewhere.
struct CLayoutNetwork::Cell {
    uint16_t inlineWords[CLayoutProgram::kInlineWords];
    uint16_t* words;
    uint16_t capacity;
    uint16_t count;
    CViewArea* owner;
    // Next id in the free list; meaningful only while isFree is set.
    uint16_t nextFree;
    bool isFree;
    float value;
    uint16_t dependantCount;
    uint16_t inlineDependants[kInlineDependants];
    // Ids of the cells whose programs read this one, each listed once.
    uint16_t* dependants;
    uint16_t dependantCapacity;
};

int CViewAreaList::indexOf(const CViewArea* area) const
{
    for (int i = 0; i < getCount(); ++i)
        if ((*this)[i] == area)
            return i;
    return -1;
}

void CViewAreaList::appendOnce(CViewArea* area)
{
    if (!contains(area))
        append(area);
}

// Removing the first match is enough, as appendOnce keeps an area from being listed twice.
void CViewAreaList::remove(const CViewArea* area)
{
    int i = indexOf(area);
    if (i >= 0)
        removeAt(i);
}

CLayoutNetwork::CLayoutNetwork() = default;

// Cells are raw memory without destructors, so heap blocks are released cell by cell before their
// page. Only lists still held here are deleted; a taken one belongs to its taker.
CLayoutNetwork::~CLayoutNetwork()
{
    for (int page = pageCount - 1; page >= 0; --page) {
        Cell* cells = pages[page];
        for (int i = 0; i < kPageCells; ++i) {
            releaseProgram(cells + i);
            releaseDependants(cells + i);
        }
        memFree(cells);
        pages[page] = nullptr;
    }
    delete pendingAreas;
    delete compactAreas;
    delete dirtyAreas;
    delete readBackAreas;
}

// Each kind is one bit of reportedFaults, so the kinds must be distinct powers of two.
void CLayoutNetwork::reportFault(unsigned kind, const char* text)
{
    if (reportedFaults & kind)
        return;
    reportedFaults |= kind;
    logLineText(text);
}

// Id 1030 is slot 6 of page 2, as 1030 = 2 * 512 + 6. There is no range check, so callers first
// compare the id with cellCapacity.
CLayoutNetwork::Cell* CLayoutNetwork::cellAt(uint16_t id) const
{
    return pages[id / kPageCells] + id % kPageCells;
}

// Runs only when the free list is empty, so setting freeHead loses no free cell. The second page
// starts at id 512 and chains 512 to 1023 in rising order, the last one ending the list.
void CLayoutNetwork::addPage()
{
    Cell* cells = static_cast<Cell*>(memAlloc(uint32_t(sizeof(Cell)) * kPageCells));
    const int first = cellCapacity;
    pageCount = (cellCapacity + kPageCells) / kPageCells;
    pages[pageCount - 1] = cells;
    cellCapacity = pageCount * kPageCells;
    for (int i = 0; i < kPageCells; ++i) {
        Cell* c = cells + i;
        memset(static_cast<void*>(c), 0, sizeof(Cell));
        c->words = c->inlineWords;
        c->capacity = CLayoutProgram::kInlineWords;
        c->dependants = c->inlineDependants;
        c->dependantCapacity = kInlineDependants;
        c->isFree = true;
        c->nextFree = i + 1 < kPageCells ? uint16_t(first + i + 1) : kNoCell;
    }
    freeHead = uint16_t(first);
}

uint16_t CLayoutNetwork::allocateCell(CViewArea* owner, float** value)
{
    // 64 pages of 512 give ids up to 32767, so kNoCell can never be the id of a real cell.
    if (freeHead == kNoCell) {
        if (pageCount == kMaxPages) {
            reportFault(kFaultFull, "Layout network full: no more than 32768 cells");
            // Reset on each refusal, since refused callers share this float and may have written
            // to it.
            spareValue = 0.0f;
            *value = &spareValue;
            return kNoCell;
        }
        addPage();
    }
    const uint16_t id = freeHead;
    Cell* c = cellAt(id);
    freeHead = c->nextFree;
    c->nextFree = kNoCell;
    c->isFree = false;
    c->words = c->inlineWords;
    c->capacity = CLayoutProgram::kInlineWords;
    c->count = 0;
    c->dependants = c->inlineDependants;
    c->dependantCapacity = kInlineDependants;
    c->dependantCount = 0;
    c->value = 0.0f;
    c->owner = owner;
    *value = &c->value;
    return id;
}

// Frees the words only. Call updateDependencies with remove set beforehand: it reads those words
// to find the lists this cell is on.
void CLayoutNetwork::releaseProgram(Cell* cell)
{
    if (cell->words != cell->inlineWords)
        memFree(cell->words);
    cell->words = cell->inlineWords;
    cell->capacity = 0;
    cell->count = 0;
}

void CLayoutNetwork::releaseDependants(Cell* cell)
{
    if (cell->dependants != cell->inlineDependants)
        memFree(cell->dependants);
    cell->dependants = cell->inlineDependants;
    cell->dependantCapacity = kInlineDependants;
    cell->dependantCount = 0;
}

// A program that reads the same cell twice is recorded once, so a change runs it once from this
// list and a single removal clears it.
void CLayoutNetwork::addDependant(Cell* cell, uint16_t id)
{
    for (int i = 0; i < cell->dependantCount; ++i)
        if (cell->dependants[i] == id)
            return;
    if (cell->dependantCount == cell->dependantCapacity) {
        // Grows by two entries, 4 to 6 to 8; the old block is freed only if it was on the heap.
        const uint16_t grown = uint16_t(cell->dependantCapacity + 2);
        uint16_t* block = static_cast<uint16_t*>(memAlloc(uint32_t(grown) * 2u));
        memcpy(block, cell->dependants, size_t(cell->dependantCount) * 2u);
        if (cell->dependants != cell->inlineDependants)
            memFree(cell->dependants);
        cell->dependants = block;
        cell->dependantCapacity = grown;
    }
    cell->dependants[cell->dependantCount++] = id;
}

void CLayoutNetwork::removeDependant(Cell* cell, uint16_t id)
{
    for (int i = 0; i < cell->dependantCount; ++i) {
        if (cell->dependants[i] == id) {
            // Closes the gap and keeps the order, which is the order in which readers are
            // evaluated.
            memmove(cell->dependants + i, cell->dependants + i + 1, size_t(cell->dependantCount - i - 1) * 2u);
            --cell->dependantCount;
            return;
        }
    }
}

// Adds the cell to, or takes it from, the reader list of each cell its current program reads.
// Remove before the words are replaced or released, and add after the new words and count are in
// place.
void CLayoutNetwork::updateDependencies(uint16_t id, bool remove)
{
    const Cell* c = cellAt(id);
    for (int i = 0; i < c->count; ++i) {
        const uint16_t word = c->words[i];
        if (word == opPushConstant) {
            // Steps over the constant's index, which could otherwise be mistaken for an opcode.
            ++i;
        } else if (word == opPushCell && i + 1 < c->count) {
            const uint16_t read = c->words[++i];
            if (read >= cellCapacity)
                continue;  // evaluation refuses the program
            if (remove)
                removeDependant(cellAt(read), id);
            else
                addDependant(cellAt(read), id);
        }
    }
}

void CLayoutNetwork::freeCell(uint16_t id)
{
    if (id >= cellCapacity || cellAt(id)->isFree) {
        reportFault(kFaultCellId, "Layout network: a cell id that names no cell was refused");
        return;
    }
    Cell* c = cellAt(id);
    // The cells reading this one become constants keeping their values, and
    // leave the lists of every cell they read: left there, a later change of
    // such a cell would evaluate them again and overwrite whatever they hold
    // by then. Their values stay, because the cells that read them were
    // computed from those values: a value changed here without propagating
    // would leave them stale, and a new program giving the changed value
    // would not propagate either.
    CArray<uint16_t, 16> readers;
    // Works on a copy, because updateDependencies below shortens the very list being walked.
    for (int i = 0; i < c->dependantCount; ++i)
        readers.append(c->dependants[i]);
    for (uint16_t reader : readers) {
        // A cell that reads itself is dealt with after the loop, together with its own program.
        if (reader >= cellCapacity || reader == id)
            continue;
        updateDependencies(reader, true);
        releaseProgram(cellAt(reader));
    }
    updateDependencies(id, true);
    releaseProgram(c);
    releaseDependants(c);
    c->value = 0.0f;
    c->owner = nullptr;
    c->isFree = true;
    c->nextFree = freeHead;
    freeHead = id;
}

// The cell leaves its old sources before the value is set, so later changes there no longer
// overwrite the constant.
void CLayoutNetwork::setConstant(uint16_t id, double value)
{
    if (id >= cellCapacity || cellAt(id)->isFree) {
        reportFault(kFaultCellId, "Layout network: a cell id that names no cell was refused");
        return;
    }
    updateDependencies(id, true);
    releaseProgram(cellAt(id));
    setValue(id, float(value), 0);
}

// Replaces the old program in a fixed order: leave the old sources, free the old words, copy the
// new ones, join the new sources, evaluate. If evaluation refuses the program, it stays stored and
// the value is unchanged. An empty program makes the cell 0.
void CLayoutNetwork::setProgram(uint16_t id, const CLayoutProgram& program)
{
    if (id >= cellCapacity || cellAt(id)->isFree) {
        reportFault(kFaultCellId, "Layout network: a cell id that names no cell was refused");
        return;
    }
    updateDependencies(id, true);
    Cell* c = cellAt(id);
    releaseProgram(c);
    const uint16_t n = program.getCount();
    if (n > CLayoutProgram::kInlineWords)
        c->words = static_cast<uint16_t*>(memAlloc(uint32_t(n) * 2u));
    if (n)
        memcpy(c->words, program.getWords(), size_t(n) * 2u);
    c->count = n;
    c->capacity = n;
    updateDependencies(id, false);
    evaluate(id, 0);
}

// The readers need no evaluation, since the value they were computed from has not changed.
void CLayoutNetwork::clearProgram(uint16_t id)
{
    if (id >= cellCapacity || cellAt(id)->isFree) {
        reportFault(kFaultCellId, "Layout network: a cell id that names no cell was refused");
        return;
    }
    updateDependencies(id, true);
    releaseProgram(cellAt(id));
}

// The index is the operand of opPushConstant. With 0.5 in the pool, asking for 0.50005 returns the
// same index. Entries are not removed, so indexes in stored programs stay valid.
uint16_t CLayoutNetwork::findOrAddConstant(float value)
{
    for (int i = 0; i < constantPool.getCount(); ++i)
        if (std::fabs(constantPool[i] - value) <= 0.0001f)
            return uint16_t(i);
    if (constantPool.getCount() >= 0xFFFF)
        return 0;  // no program of this system comes near 65535 constants
    constantPool.append(value);
    return uint16_t(constantPool.getCount() - 1);
}

float CLayoutNetwork::getValue(uint16_t id) const
{
    return id < cellCapacity ? cellAt(id)->value : 0.0f;
}

bool CLayoutNetwork::isConstantCell(uint16_t id) const
{
    // False for an id outside the pages, true for a free cell, which has no program words.
    return id < cellCapacity && cellAt(id)->count == 0;
}

CViewArea* CLayoutNetwork::getOwner(uint16_t id) const
{
    return id < cellCapacity ? cellAt(id)->owner : nullptr;
}

int CLayoutNetwork::getDependantCount(uint16_t id) const
{
    return id < cellCapacity ? cellAt(id)->dependantCount : 0;
}

// Needs a valid id and an index below getDependantCount; neither is checked.
uint16_t CLayoutNetwork::getDependant(uint16_t id, int index) const
{
    return cellAt(id)->dependants[index];
}

// Runs the program on the network's one shared stack. That works despite the recursion because
// setValue is called last, with the result passed by value, so nested runs may overwrite the
// stack.
void CLayoutNetwork::evaluate(uint16_t id, int depth)
{
    const Cell* c = cellAt(id);
    ++evaluationCount;
    if (c->count == 0) {
        setValue(id, 0.0f, depth + 1);
        return;
    }
    float* s = stack;
    int sp = 0;
    const uint16_t* words = c->words;
    const int n = c->count;
    for (int i = 0; i < n; ++i) {
        const uint16_t word = words[i];
        // A word beyond the last opcode does nothing; updateDependencies passes over it too.
        if (word > kLayoutOpcodeLast)
            continue;
        // Operands present and the stack inside its bounds, else the cell
        // stays as it is.
        static const int8_t kPops[] = {0, 2, 3, 1, 1, 2, 1, 2, 2, 2, 1, 0};
        // kPops is indexed by opcode and gives the number of values that must be on the stack, so
        // a new opcode needs an entry. The two pushes instead need an operand word and a free
        // slot, which keeps sp within 256.
        if (sp < kPops[word] || ((word == opPushConstant || word == opPushCell) && (i + 1 >= n || sp >= kStackSize))) {
            reportFault(kFaultStack, "Layout program refused: its stack runs over or under, or an operand is missing");
            return;
        }
        switch (word) {
        case opPushConstant: {
            const uint16_t index = words[++i];
            if (index >= constantPool.getCount()) {
                reportFault(kFaultStack, "Layout program refused: its stack runs over or under, or an operand is missing");
                return;
            }
            s[sp++] = constantPool[index];
            break;
        }
        case opDivide:
            --sp;
            s[sp - 1] = s[sp - 1] / s[sp];
            break;
        // Pushed as dividend, divisor, fallback: 10, 2, 4 gives 5, while 10, 0, 4 gives the
        // fallback 4.
        case opDivideOrDefault: {
            const float fallback = s[--sp];
            const float b = s[--sp];
            s[sp - 1] = std::fabs(b) <= 0.0001f ? fallback : s[sp - 1] / b;
            break;
        }
        case opHalve:
            s[sp - 1] = s[sp - 1] * 0.5f;
            break;
        case opFloor:
            s[sp - 1] = layoutFloor(s[sp - 1]);
            break;
        case opMax: {
            const float b = s[--sp];
            if (!(b < s[sp - 1]))
                s[sp - 1] = b;
            break;
        }
        case opMaxOfN: {
            // The count lies on top of its values: with 3, 7, 5, 3 the count 3 is popped, sp is 3,
            // and the three values are replaced by 7. A count of 0 pushes 0. The test below is
            // written so that NaN is refused as well.
            const float count = layoutRound(s[--sp]);
            // A negative or too large count is a malformed program.
            if (!(count >= 0.0f) || count > float(sp)) {
                reportFault(kFaultStack, "Layout program refused: its stack runs over or under, or an operand is missing");
                return;
            }
            const int values = int(count);
            float best = -1e20f;
            for (int k = sp - values; k < sp; ++k)
                if (s[k] > best)
                    best = s[k];
            sp -= values;
            s[sp++] = values ? best : 0.0f;
            break;
        }
        case opSubtract:
            --sp;
            s[sp - 1] = s[sp - 1] - s[sp];
            break;
        case opMultiply:
            --sp;
            s[sp - 1] = s[sp - 1] * s[sp];
            break;
        case opAdd:
            --sp;
            s[sp - 1] = s[sp - 1] + s[sp];
            break;
        case opRound:
            s[sp - 1] = layoutRound(s[sp - 1]);
            break;
        case opPushCell: {
            const uint16_t read = words[++i];
            if (read >= cellCapacity) {
                reportFault(kFaultCellId, "Layout program refused: it reads a cell id that names no cell");
                return;
            }
            s[sp++] = cellAt(read)->value;
            break;
        }
        }
    }
    // Exactly one value must remain; otherwise the cell keeps its old value and nothing
    // propagates.
    if (sp == 1)
        setValue(id, s[0], depth + 1);
}

// Stores the value and runs the readers at once, depth first. If B = A * 2, C = A + 1 and D = B +
// C, raising A from 1 to 2 takes D from 4 to 6 after B, then to 7 after C, so D is final only when
// the outermost call returns.
void CLayoutNetwork::setValue(uint16_t id, float value, int depth)
{
    // Ends the propagation when programs read each other in a circle and do not settle; the value
    // is then not stored.
    if (depth > kMaxDepth) {
        logLineText("Too many recursions");
        return;
    }
    Cell* c = cellAt(id);
    // A change this small is dropped and the old value stays: 2.0 set to 2.00005 remains 2.0.
    if (std::fabs(c->value - value) <= 0.0001f)
        return;
    // Stored before the loop, because the readers fetch it from the cell.
    c->value = value;
    // Evaluations never change a dependants list, so the list is stable here.
    for (int i = 0; i < c->dependantCount; ++i) {
        const uint16_t dependant = c->dependants[i];
        if (dependant < cellCapacity)
            evaluate(dependant, depth);
    }
    if (c->owner)
        addReadBackArea(c->owner);
}

void CLayoutNetwork::addTo(CViewAreaList*& list, CViewArea* area)
{
    if (!list)
        list = new CViewAreaList;
    // Noted before the append, so the listener is told once per filling of a queue. After take the
    // next area starts a new list and is announced again.
    const bool first = list->getCount() == 0;
    list->appendOnce(area);
    if (first && workListener)
        workListener->renderWorkQueued();
}

bool CLayoutNetwork::hasQueuedWork() const
{
    for (const CViewAreaList* list : {pendingAreas, compactAreas, dirtyAreas, readBackAreas})
        if (list && list->getCount() > 0)
            return true;
    return false;
}

CViewAreaList* CLayoutNetwork::take(CViewAreaList*& list)
{
    CViewAreaList* taken = list;
    list = nullptr;
    return taken;
}

void CLayoutNetwork::removeFromQueues(const CViewArea* area)
{
    for (CViewAreaList* list : {pendingAreas, compactAreas, dirtyAreas, readBackAreas})
        if (list)
            list->remove(area);
    // Entries here are blanked instead of removed, so positions in a list being walked do not
    // shift; whoever walks it must skip nulls.
    for (WorkingList* w = workingLists; w; w = w->previous)
        for (CViewArea*& entry : *w->list)
            if (entry == area)
                entry = nullptr;
}

// The node is linked, not copied, so it must stay alive until popped. Nesting lets
// removeFromQueues reach the lists of outer loops too.
void CLayoutNetwork::pushWorkingList(WorkingList& working, CViewAreaList* list)
{
    working.list = list;
    working.previous = workingLists;
    workingLists = &working;
}

void CLayoutNetwork::popWorkingList(WorkingList& working)
{
    // Restores the head from before this node's push, so the latest pushed must be popped first.
    workingLists = working.previous;
}

}  // namespace zem
