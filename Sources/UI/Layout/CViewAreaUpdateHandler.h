#pragma once
// What a view area reports to its view: the layout rectangles and the
// receiver of the layout pass's results, the second base of every view.
// User-interface thread only.

#include "Core/CCheckedObject.h"
#include "Core/CMath.h"
#include "Core/CString.h"

namespace zem {

class CErrorList;

// Four doubles in window pixels; empty when the width or the height is below
// 0.00001.
struct LayoutRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool isEmpty() const { return width < 0.00001 || height < 0.00001; }
};

// True when any of the four values differs by more than 2^-52 (or compares
// unordered).
bool rectsDiffer(const LayoutRect& a, const LayoutRect& b);
// "(x y; width x height)", each number with two decimals.
CString rectToString(const LayoutRect& r);
// r becomes its part inside s; an empty r stays as it is, an empty s makes r
// (0, 0, 0, 0). The result never has a negative size.
void intersectRect(LayoutRect& r, const LayoutRect& s);

class CViewAreaUpdateHandler : public CCheckedObject {
public:
    ~CViewAreaUpdateHandler() override;

    // The area's rectangles changed (or a report was forced). The arguments
    // live only during the call: a handler copies what it keeps. A handler
    // may change and destroy other areas of its window, never its own area.
    // The base writes the debug line when isDebug is set.
    [[nodiscard]] virtual CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip);
    // The view asked for its compact size to be recomputed (its area was on
    // the network's compact queue). The base does nothing.
    [[nodiscard]] virtual CErrorList* updateCompactSize();

    // The view's "is-debug" and full name, set by the view's init.
    bool isDebug = false;
    CString debugName;
};

}  // namespace zem
