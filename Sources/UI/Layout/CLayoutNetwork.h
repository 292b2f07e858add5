#pragma once
// The layout network of one window: every layout cell of the window's view
// areas, each a float that is a constant or the result of a layout program
// reading other cells. Setting a cell re-evaluates, depth first, every cell
// whose program reads it and queues the areas whose cells changed for the
// read-back of the next layout pass. The network also keeps the constant
// pool of its programs and the four area queues of the pass.
//
// Cells live in pages of 512 that never move, so a cell's value pointer stays
// valid while the cell lives; at most 64 pages. A bad cell id, a program that
// over- or underflows the stack and a full network are refused: the cell is
// left as it was and the first fault of each kind is logged.
//
// Owned by the window's root view area. User-interface thread only, no lock.

#include "UI/Layout/CLayoutProgram.h"

#include "Core/CArray.h"

#include <cstdint>

namespace zem {

class CViewArea;

// No cell.
constexpr uint16_t kNoCell = 0xFFFF;

// A queue of view areas; each area is in it at most once.
class CViewAreaList : public CArray<CViewArea*, 8> {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    int indexOf(const CViewArea* area) const;
    bool contains(const CViewArea* area) const { return indexOf(area) >= 0; }
    // Appends unless the area is there already.
    void appendOnce(CViewArea* area);
    // Removes the area when it is there.
    void remove(const CViewArea* area);
};

// Told when work for the next render pass appears where there was none (a
// layout queue's first area, a sector map's first dirty sector): the window
// then has a pass to run.
class CRenderWorkListener {
public:
    virtual void renderWorkQueued() = 0;

protected:
    ~CRenderWorkListener() = default;
};

class CLayoutNetwork {
public:
    static constexpr int kPageCells = 512;
    static constexpr int kMaxPages = 64;
    static constexpr int kStackSize = 256;
    // Propagation deeper than this is refused with "Too many recursions".
    static constexpr int kMaxDepth = 200;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CLayoutNetwork();
    ~CLayoutNetwork();
    CLayoutNetwork(const CLayoutNetwork&) = delete;
    CLayoutNetwork& operator=(const CLayoutNetwork&) = delete;

    // A new cell, the constant 0 without dependants, owned by `owner`; its
    // value pointer goes to `value`. A full network (64 pages) returns kNoCell
    // and points `value` at a spare float that nothing reads.
    uint16_t allocateCell(CViewArea* owner, float** value);
    // Releases the cell: the cells reading it become constants that keep
    // their values and leave every dependants list; the id goes to the head
    // of the free list.
    void freeCell(uint16_t id);
    // Makes the cell the constant value (as a float) and propagates the change.
    void setConstant(uint16_t id, double value);
    // Copies the program into the cell, records the cells it reads and
    // evaluates it.
    void setProgram(uint16_t id, const CLayoutProgram& program);
    // Drops the cell's program; the cell keeps its value as a constant and
    // nothing propagates.
    void clearProgram(uint16_t id);
    // Index of the first pool entry within 0.0001 of value, else of a new one.
    uint16_t findOrAddConstant(float value);

    float getValue(uint16_t id) const;
    bool isConstantCell(uint16_t id) const;
    CViewArea* getOwner(uint16_t id) const;
    int getDependantCount(uint16_t id) const;
    uint16_t getDependant(uint16_t id, int index) const;
    bool isValidCell(uint16_t id) const { return id < cellCapacity; }

    int getCellCapacity() const { return cellCapacity; }
    int getPageCount() const { return pageCount; }
    uint16_t getFreeHead() const { return freeHead; }
    int getConstantCount() const { return constantPool.getCount(); }
    // Programs run so far (for measurements: what a change cost).
    uint32_t getEvaluationCount() const { return evaluationCount; }
    float getConstant(int index) const { return constantPool[index]; }

    // The area queues of the layout pass. add* appends once, creating the
    // list on first use; take* hands the list to the caller (who deletes it)
    // and leaves null, so that later appends start a new list.
    void addPendingArea(CViewArea* area) { addTo(pendingAreas, area); }
    void addCompactArea(CViewArea* area) { addTo(compactAreas, area); }
    void addDirtyArea(CViewArea* area) { addTo(dirtyAreas, area); }
    void addReadBackArea(CViewArea* area) { addTo(readBackAreas, area); }
    CViewAreaList* takePendingAreas() { return take(pendingAreas); }
    CViewAreaList* takeCompactAreas() { return take(compactAreas); }
    CViewAreaList* takeDirtyAreas() { return take(dirtyAreas); }
    CViewAreaList* takeReadBackAreas() { return take(readBackAreas); }
    const CViewAreaList* getPendingAreas() const { return pendingAreas; }
    const CViewAreaList* getCompactAreas() const { return compactAreas; }
    const CViewAreaList* getDirtyAreas() const { return dirtyAreas; }
    const CViewAreaList* getReadBackAreas() const { return readBackAreas; }
    bool hasReadBackWork() const { return readBackAreas && readBackAreas->getCount() > 0; }
    // Whether any of the four queues holds an area.
    bool hasQueuedWork() const;
    // The one listener told of new queue work (null: none); borrowed.
    void setWorkListener(CRenderWorkListener* listener) { workListener = listener; }
    // Removes the area from all four queues, and blanks it (null) in the
    // lists the pass is working through.
    void removeFromQueues(const CViewArea* area);

    // A taken list the pass is working through; entries of areas destroyed
    // meanwhile become null. Pushed and popped in nested order.
    struct WorkingList {
        CViewAreaList* list = nullptr;
        WorkingList* previous = nullptr;
    };
    void pushWorkingList(WorkingList& working, CViewAreaList* list);
    void popWorkingList(WorkingList& working);

private:
    struct Cell;

    Cell* cellAt(uint16_t id) const;
    void addPage();
    void updateDependencies(uint16_t id, bool remove);
    void releaseProgram(Cell* cell);
    void releaseDependants(Cell* cell);
    void addDependant(Cell* cell, uint16_t id);
    void removeDependant(Cell* cell, uint16_t id);
    void evaluate(uint16_t id, int depth);
    void setValue(uint16_t id, float value, int depth);
    // Logs the fault's line the first time that kind of fault happens.
    void reportFault(unsigned kind, const char* text);

    void addTo(CViewAreaList*& list, CViewArea* area);
    static CViewAreaList* take(CViewAreaList*& list);

    CArray<float, 8> constantPool;
    uint16_t freeHead = kNoCell;
    CViewAreaList* pendingAreas = nullptr;
    CViewAreaList* compactAreas = nullptr;
    CViewAreaList* dirtyAreas = nullptr;
    float stack[kStackSize] = {};
    CViewAreaList* readBackAreas = nullptr;
    int cellCapacity = 0;
    int pageCount = 0;
    Cell* pages[kMaxPages] = {};
    WorkingList* workingLists = nullptr;
    float spareValue = 0.0f;
    unsigned reportedFaults = 0;
    uint32_t evaluationCount = 0;
    CRenderWorkListener* workListener = nullptr;
};

}  // namespace zem
