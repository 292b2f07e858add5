/*
 * Compares, intersects and prints layout rectangles, and supplies the default reactions to the
 * layout pass. The read-back clips with intersectRect and reports only what rectsDiffer finds
 * changed. Both default handlers succeed, so a view overrides only what it needs.
 */
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/Log.h"

#include <algorithm>
#include <cmath>

namespace zem {

namespace {

bool differ(double a, double b)
{
    // Negating the <= makes NaN count as different; a plain > would call it equal.
    return !(std::fabs(a - b) <= kDoubleEpsilon);
}

}  // namespace

bool rectsDiffer(const LayoutRect& a, const LayoutRect& b)
{
    return differ(a.x, b.x) || differ(a.y, b.y) || differ(a.width, b.width) || differ(a.height, b.height);
}

CString rectToString(const LayoutRect& r)
{
    CString text("(");
    text += CString::fromDouble(r.x, 2);
    text += " ";
    text += CString::fromDouble(r.y, 2);
    text += "; ";
    text += CString::fromDouble(r.width, 2);
    text += " x ";
    text += CString::fromDouble(r.height, 2);
    text += ")";
    return text;
}

void intersectRect(LayoutRect& r, const LayoutRect& s)
{
    if (r.isEmpty())
        return;
    if (s.isEmpty()) {
        r = LayoutRect();
        return;
    }
    const double sRight = s.x + s.width;
    const double sBottom = s.y + s.height;
    // Both edges of r are clamped into s, so disjoint rectangles collapse to size 0: 0 to 10
    // against 20 to 30 gives left 20, right 20.
    const double left = std::min(std::max(r.x, s.x), sRight);
    const double top = std::min(std::max(r.y, s.y), sBottom);
    const double right = std::min(std::max(r.x + r.width, s.x), sRight);
    const double bottom = std::min(std::max(r.y + r.height, s.y), sBottom);
    r.x = left;
    r.y = top;
    r.width = right - left;
    r.height = bottom - top;
}

CViewAreaUpdateHandler::~CViewAreaUpdateHandler() = default;

CErrorList* CViewAreaUpdateHandler::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (!isDebug)
        return nullptr;
    CString line("handleViewAreaUpdate \"");
    line += debugName;
    line += "\" Total=";
    line += rectToString(total);
    line += " Clip=";
    // A clip equal to the total is logged as "no", meaning that nothing is cut off.
    line += rectsDiffer(total, clip) ? rectToString(clip) : CString("no");
    logLine(line);
    return nullptr;
}

CErrorList* CViewAreaUpdateHandler::updateCompactSize()
{
    return nullptr;
}

}  // namespace zem
