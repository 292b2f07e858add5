#pragma once
// The frame ("ui:frame"): a view that draws a panel from a frame image set,
// a fill and eight border pieces on a 3 x 3 grid over its area. The eight
// pieces are images 0 to 7 of the view's range: bottom edge, left edge,
// right edge, top edge, bottom-left, bottom-right, top-left and top-right
// corner. The fill is the colour of the first layer of image 5. A frame
// without borders only fills its whole area.
//
// "has-borders" and "is-fixed-frame" are read once, in init. The grid is
// laid out lazily: a view-area update only marks it dirty; the first
// drawability query after it computes the cells and piece positions, and
// painting draws from them. The base of buttons and window-drag areas.
//
// User-interface thread only, like every view.

#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CFrame : public CView {
public:
    CFrame() = default;
    ~CFrame() override = default;

    // CView's init, then the two attributes and, with borders, the nine grid
    // slots.
    [[nodiscard]] CErrorList* init() override;
    void paint() override;
    // Rebuilds a dirty layout; whether anything can be drawn.
    bool isDrawable() override;
    // The nine cell rectangles (view-relative) into the grid slots.
    virtual void updatePieceSizes();
    // The eight piece positions, aligned to the frame's outer edges.
    virtual void placePieces();
    // CView's handling, then marks the grid dirty.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;

    // Cell (column c, row r) is at index c * 3 + r.
    static constexpr int32_t kCells = 9;
    static constexpr int32_t kCentre = 4;
    // The image of each cell, relative to the range; -1 for the centre.
    static const int32_t cellImage[kCells];

    struct Position {
        int32_t x;
        int32_t y;
    };

    bool getHasBorders() const { return hasBorders; }
    bool getIsFixedFrame() const { return isFixedFrame; }
    bool getIsLayoutValid() const { return isLayoutValid; }
    bool getIsLayoutDirty() const { return isLayoutDirty; }
    int32_t getPieceSlot(int32_t cell) const { return pieceSlots[cell]; }
    const Position& getPiecePosition(int32_t cell) const { return piecePositions[cell]; }

protected:
    int32_t pieceSlots[kCells] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    Position piecePositions[kCells] = {};
    bool hasBorders = true;
    bool isFixedFrame = false;
    bool isLayoutValid = false;
    bool isLayoutDirty = true;
};

}  // namespace zem
