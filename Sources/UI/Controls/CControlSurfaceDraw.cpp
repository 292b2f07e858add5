// The surface's visuals: the plot area from the view's rectangle, the display
// lists of points, segments, bands and hairlines built from the groups, and
// the paint pass over them. User-interface thread only.

#include "UI/Controls/CControlSurface.h"

#include "Core/CAttrValue.h"
#include "Core/CMath.h"
#include "Core/Log.h"
#include "UI/Controls/CRuler.h"
#include "UI/Params/CUIParam.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CViewDrawData.h"

#include <cmath>
#include <initializer_list>

namespace zem {

// The order of steps matters: the base class takes the new rectangles first, updatePlotArea
// derives the plot from them, rebuildDisplayLists turns points into pixels with that plot, and
// updateHairlines reads the slider arrays the rebuild has just filled. The first error ends the
// chain.
CErrorList* CControlSurface::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    updatePlotArea();
    if (CErrorList* err = rebuildDisplayLists())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateHairlines())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// The margins are half the largest control image on each axis, so an image centred on the plot's
// edge still fits inside the view. In a 200 by 100 view with 12 by 12 images, mx is 6 + 2 = 8 and
// my is 6, which gives a plot at (8, 6) of 184 by 88. The result is relative to the view's origin,
// not the surface's.
void CControlSurface::updatePlotArea()
{
    double mx = 0.0, my = 0.0;
    if (isUseMargins) {
        if (groups.getCount() == 0) {
            mx = 2.0;
        } else {
            for (GroupRecord* g : groups)
                for (int i = 0; i < g->pointCount; ++i) {
                    const PointRecord& r = g->pointAt(i);
                    // Must pick the same image numbers as rebuildDisplayLists, or the margins
                    // would be measured on images that are not drawn: 100 or 200 for sliders, ten
                    // times the kind otherwise.
                    const int image = isSliderMode ? 10 * (g->isVertical ? 10 : 20) : 10 * r.kind;
                    double w = 0.0, h = 0.0;
                    getImageSize(image, true, w, h);
                    mx = w / 2.0 > mx ? w / 2.0 : mx;
                    my = h / 2.0 > my ? h / 2.0 : my;
                }
            mx += 2.0;
        }
    }
    const LayoutRect& total = getTotalRect();
    PlotRect plot{mx, my, total.width - 2.0 * mx, total.height - 2.0 * my};
    // Margins wider than the view would give a zero or negative size. The negated test also
    // catches NaN, so both sizes stay positive.
    if (!(plot.width > 0.001))
        plot.width = 0.001;
    if (!(plot.height > 0.001))
        plot.height = 0.001;
    // Compared with the old plot before it is overwritten, so that the rulers are laid out again
    // only when the plot really moved or changed size.
    const bool changed = std::fabs(plot.x - plotArea.x) > kDoubleEpsilon || std::fabs(plot.y - plotArea.y) > kDoubleEpsilon ||
                         std::fabs(plot.width - plotArea.width) > kDoubleEpsilon ||
                         std::fabs(plot.height - plotArea.height) > kDoubleEpsilon;
    plotArea = plot;
    if (changed)
        updateRulerRanges();
}

// Throws away both lists and builds them again from the groups, using the current plotArea. Point
// areas are kept relative to the view, while segment ends and image positions include the view's
// origin, so the two kinds of coordinate must not be mixed.
CErrorList* CControlSurface::rebuildDisplayLists()
{
    // Kept to tell at the end whether the number of sliders changed, since the count is built up
    // again from zero.
    const int oldSliders = sliderCount;
    sliderCount = 0;
    // The lists own their records through plain pointers, so each must be deleted before the count
    // is set to 0.
    for (int i = pointAreas.getCount() - 1; i >= 0; --i)
        delete pointAreas[i];
    pointAreas.setCount(0);
    for (int i = segments.getCount() - 1; i >= 0; --i)
        delete segments[i];
    segments.setCount(0);
    const LayoutRect& view = getTotalRect();
    const double vx = view.x, vy = view.y, vw = view.width, vh = view.height;
    const double px = plotArea.x, py = plotArea.y, pw = plotArea.width, ph = plotArea.height;
    const double ox = vx + px, oy = vy + py;
    bool sliderLimitLogged = false;
    // Groups are added from last to first and paint draws in list order, so group 0 ends up on
    // top. The same order decides which points get a slider when there are more than kMaxSliders.
    for (int j = groups.getCount() - 1; j >= 0; --j) {
        GroupRecord* g = groups[j];
        // A group's own swatch wins over the surface's. The test comes before the visibility
        // check, so even a hidden group without any swatch ends the rebuild with an error.
        CColorSwatch* swatch = g->colorSwatch ? g->colorSwatch : colorSwatch;
        if (!swatch)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CControlSurfaceVisual_rebuildDisplayLists_NoSwatch Unable to locate color swatch");
        if (!g->isVisible || g->pointOrder.getCount() == 0)
            continue;
        for (int k = 0; k < g->pointOrder.getCount(); ++k) {
            const int p = g->pointOrder[k];
            // The neighbour in pointOrder, not in storage order. The last point gets {-1, -1},
            // which fails the group test below, so no segment starts there.
            const PointRef next{k + 1 < g->pointOrder.getCount() ? j : -1,
                                k + 1 < g->pointOrder.getCount() ? g->pointOrder[k + 1] : -1};
            const PointRecord r = g->pointAt(p);
            // Written for each point, but since groups run downwards the value that remains comes
            // from the lowest-numbered group that is visible and has points.
            isFirstGroupVertical = g->isVertical ? 1 : 0;
            const int s = g->isVertical ? 100 : 200;
            int image = isSliderMode ? s : r.kind * 10;
            double w = 0.0, h = 0.0;
            getImageSize(image, true, w, h);
            // Narrows only the hit rectangle, across the slider's direction: a 40 pixel wide
            // vertical thumb reacts over 26 pixels. The image itself is not scaled.
            if (isSliderMode)
                (g->isVertical ? w : h) *= 0.65;
            auto* a = pointAreas.append(new PointArea());
            // Values from 0 to 1 run from the first to the last pixel column, hence the - 1.0:
            // with px 8 and pw 184, x 0.5 lands on 99.5. The y axis is flipped, so a value of 1 is
            // at the top of the plot.
            a->x = px + (pw - 1.0) * r.x;
            a->y = py + ph * (1.0 - r.y);
            a->colorName = swatch->getColorName(r.color);
            // A filter mode value of zero for this point replaces its own colour with the swatch's
            // colour 0.
            if (g->filterModeParam && std::fabs(g->filterModeParam->getValue(p).values[0]) <= kDoubleEpsilon)
                a->colorName = swatch->getColorName(0);
            a->imagePos = IntPos{roundToInt(a->x + vx), roundToInt(a->y + vy)};
            // Picks one of four image variants to place a point more finely than whole pixels. An
            // exact x of 10.6 rounds to 11, so dx is 0.4: the position steps back to 10 and the
            // image goes up by 1. An exact 10.4 rounds to 10 and gets the same image at the same
            // place. The y axis adds 2 in the same way, so both together add 3.
            if (!isSliderMode) {
                const double dx = a->imagePos.x - (a->x + vx);
                const double dy = a->imagePos.y - (a->y + vy);
                if (dx > 0.25) {
                    image += 1;
                    a->imagePos.x -= 1;
                } else if (dx < -0.25) {
                    image += 1;
                }
                if (dy > 0.25) {
                    image += 2;
                    a->imagePos.y -= 1;
                } else if (dy < -0.25) {
                    image += 2;
                }
            }
            if (isSliderMode && g->isEditable) {
                // The slider arrays hold kMaxSliders; later points get no
                // slider.
                if (sliderCount >= kMaxSliders) {
                    if (!sliderLimitLogged)
                        logFormatted(fullName, "More than %d sliders: the rest are not shown", kMaxSliders);
                    sliderLimitLogged = true;
                } else {
                    const int i = sliderCount;
                    // Ties the slider index back to its point. The slider arrays share this index,
                    // and the hairline views use it too.
                    sliderPoints[i] = PointRef{j, p};
                    double w4 = 0.0, h4 = 0.0, w2 = 0.0, h2 = 0.0;
                    getImageSize(s + 4, true, w4, h4);
                    getImageSize(s + 2, true, w2, h2);
                    sliderThumbs[i] = a->imagePos;
                    SliderDraw& d = sliderDraws[i];
                    d.imageBase = s;
                    // Both ends start at the thumb; the branch below then moves them along the
                    // slider's axis only, to the two edges of the plot.
                    d.endPos = d.startPos = a->imagePos;
                    LayoutRect bar;
                    if (g->isVertical) {
                        sliderRects[i] = PlotRect{a->x - w2 / 2.0, py, w2, ph};
                        d.endPos.y = roundToInt(vy + py + ph);
                        d.startPos.y = roundToInt(vy + py);
                        // The bar fills the gap between the centres of the two end images. With ph
                        // 88, h2 10 and h4 14 it starts 5 below the plot's top and is 76 long,
                        // ending 7 above the bottom. Across the slider it spans the whole view.
                        bar = LayoutRect{0.0, py + h2 / 2.0, vw, ph - (h2 + h4) / 2.0};
                    } else {
                        sliderRects[i] = PlotRect{px, a->y - h2 / 2.0, pw, h2};
                        d.endPos.x = roundToInt(vx + px + pw);
                        d.startPos.x = roundToInt(vx + px);
                        bar = LayoutRect{px + w2 / 2.0, 0.0, pw - (w2 + w4) / 2.0, vh};
                    }
                    // Slot 0 means none has been made yet. A slot stays with its slider index over
                    // later rebuilds, and only its rectangle is set again.
                    if (d.barSlot == 0)
                        d.barSlot = addAreaSlot();
                    setAreaSlotRect(d.barSlot, bar);
                    ++sliderCount;
                }
            }
            a->image = image;
            a->group = j;
            a->point = p;
            // Stored as left, top, width and height around the point, in the same view-relative
            // coordinates as a->x and a->y.
            a->hitRect[0] = a->x - w / 2.0;
            a->hitRect[1] = a->y - h / 2.0;
            a->hitRect[2] = w;
            a->hitRect[3] = h;
            // Lines join neighbours only in groups whose segments can be dragged, or in the
            // surface's editable group.
            if ((g->isDragSegments || j == editableGroup) && next.group == j && isPointRefValid(next)) {
                const PointRecord& q = g->pointAt(next.point);
                auto* seg = segments.append(new SegmentRecord());
                if (drawData) {
                    drawData->update();
                    seg->color = drawData->getColor(g->isEditable ? 2 : 3);
                }
                seg->from = PointRef{j, p};
                seg->to = next;
                seg->line[0] = CPointD{ox + r.x * pw, oy + (1.0 - r.y) * ph};
                seg->line[1] = CPointD{ox + q.x * pw, oy + (1.0 - q.y) * ph};
                seg->lineCount = 2;
            }
        }
    }
    // Has to follow the loop, because the labels are placed from the finished pointAreas.
    if (CErrorList* err = updatePointNumbers())
        return ZEM_ERROR(err, fullName);
    if (sliderCount != oldSliders)
        if (CErrorList* err = sendEvent("slider-count-changed", false))
            return ZEM_ERROR(err, fullName);
    CErrorList* err = updateCursorReadout();
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// Label views are created when first needed and then reused: label k belongs to pointAreas[k] for
// this rebuild only, so number, place and visibility are set anew each time. A limit of zero or
// less leaves everything untouched.
CErrorList* CControlSurface::updatePointNumbers()
{
    if (maxPointNumberShown <= 0)
        return nullptr;
    const int n = std::min<int>(maxPointNumberShown, pointAreas.getCount());
    while (pointNumberViews.getCount() < n) {
        CObject* made = nullptr;
        if (CErrorList* err = createChild(made, "ui:control-surface-point-num", "point-num", true, nullptr, nullptr))
            return err;
        // A child of another type is appended as null. The list still grows, so the loop ends, and
        // the loops below skip the empty entry.
        pointNumberViews.append(dynamic_cast<CView*>(made));
    }
    // The label is 20 units square, centred on its point.
    const double half = 20.0 * (uiScale > 0.0 ? uiScale : 1.0) / 2.0;
    for (int k = 0; k < n; ++k) {
        const PointArea* a = pointAreas[k];
        CView* label = pointNumberViews[k];
        if (!label)
            continue;
        // Number 0 means the point has none: its label is hidden and keeps its old title and
        // place.
        const int number = getPointNumber(PointRef{a->group, a->point});
        if (number != 0) {
            if (CErrorList* err = label->setIntAttrChecked("title", number, true))
                return err;
            if (label->getArea()) {
                label->getArea()->setOuterBorderLeft(a->x - half);
                label->getArea()->setOuterBorderTop(a->y - half);
            }
        }
        if (CErrorList* err = label->setIntAttrChecked("is-hidden", number != 0 ? 0 : 1, true))
            return err;
    }
    // Labels left over from a time with more points are hidden rather than destroyed.
    for (int k = pointAreas.getCount(); k < pointNumberViews.getCount(); ++k)
        if (CView* label = pointNumberViews[k])
            if (CErrorList* err = label->setIntAttrChecked("is-hidden", 1, true))
                return err;
    return nullptr;
}

// Keeps one hairlines view per slider, in slider mode only. It relies on sliderCount, sliderRects
// and sliderThumbs, so rebuildDisplayLists has to run first.
CErrorList* CControlSurface::updateHairlines()
{
    if (!isSliderMode)
        return nullptr;
    const int n = sliderCount;
    const int m = hairlineViews.getCount();
    if (m < n) {
        hairlineViews.resize(n);
        for (int i = m; i < n; ++i) {
            CAttrMap creation;
            creation.findOrInsert("min-max").setString(getStringAttrCopy("min-max", emptyString));
            creation.findOrInsert("width").setDouble(unscaleUI(sliderRects[i].width));
            CObject* made = nullptr;
            if (CErrorList* err =
                    createChild(made, "ui:control-surface-hairlines", "hairlines", true, &creation, nullptr))
                return ZEM_ERROR(err, fullName);
            CView* view = dynamic_cast<CView*>(made);
            hairlineViews[i] = view;
            if (!view) {
                logFormatted(fullName, "Unable to create hairlines object");
                continue;
            }
            for (const char* name : {".ruler1", ".ruler2"})
                if (CRuler* ruler = dynamic_cast<CRuler*>(view->findObject(name)))
                    rulers.append(ruler);
        }
        // The new rulers have no extent yet, and updatePlotArea sends one only when the plot
        // changes, so it is sent here.
        updateRulerRanges();
    } else if (n < m) {
        for (int i = n; i < m; ++i) {
            CView* view = hairlineViews[i];
            if (!view)
                continue;
            // The view's rulers leave the list before the view is released; otherwise
            // updateRulerRanges would go on calling rulers of a view that has been given up.
            for (const char* name : {".ruler1", ".ruler2"})
                if (CObject* ruler = view->findObject(name))
                    for (int k = 0; k < rulers.getCount(); ++k)
                        if (rulers[k] == ruler) {
                            rulers.removeAt(k);
                            break;
                        }
            view->releaseBridged();
        }
        hairlineViews.setCount(n);
        updateRulerRanges();
    }
    // Centres each view on its thumb, turning surface pixels into view-relative ones: a thumb at
    // 150, a view origin of 20 and a width of 24 give 150 - 0.5 - 20 - 12 = 117.5.
    for (int i = 0; i < n; ++i)
        // A slot left empty by a failed creation is skipped.
        if (CView* view = hairlineViews[i])
            if (view->getArea())
                view->getArea()->setOuterBorderLeft(sliderThumbs[i].x - 0.5 - getTotalRect().x -
                                                    sliderRects[i].width / 2.0);
    return nullptr;
}

void CControlSurface::updateRulerRanges()
{
    // The rulers scale the plot, not the whole view: they get its extent on
    // their axis (surface pixels; the ruled views share the surface's
    // origin) and lay out again.
    for (CRuler* ruler : rulers) {
        if (ruler->readVertical())
            ruler->setExtent(plotArea.y, plotArea.y + plotArea.height);
        else
            ruler->setExtent(plotArea.x, plotArea.x + plotArea.width);
    }
}

// Besides answering, this carries out postponed work, so the lists are up to date before painting
// is decided. Errors can only be logged, as the result is a bool.
bool CControlSurface::isDrawable()
{
    // The flag is cleared before the rebuild, so a request raised during it is kept for the next
    // call.
    if (isRedrawPending) {
        isRedrawPending = false;
        logError(rebuildDisplayLists());
    }
    if (isPointAreasDirty) {
        isPointAreasDirty = false;
        logError(updateCurrentGraphPoint(false));
    }
    // These modes have something to draw even without points, such as the selection band or the
    // middle line.
    if (isSliderMode || isAreaSelecting || segments.getCount() > 0 || isSimpleXYParamMode)
        return true;
    return pointAreas.getCount() > 0;
}

// Draws from back to front: slider bars or segments, then the points, then selection marks, then
// the selection band. It reads only what the rebuild prepared and computes no point positions
// itself.
void CControlSurface::paint()
{
    if (!drawData)
        return;
    // The colour name is state held by drawData, so it is put back at the end.
    const CString remembered = drawData->colorName;
    auto useColor = [this](const CString& name) {
        if (!(drawData->colorName == name))
            drawData->setColorName(name);
    };
    if (isSliderMode) {
        useColor("CSSliderBarPit");
        for (int i = 0; i < sliderCount; ++i) {
            const SliderDraw& d = sliderDraws[i];
            drawImage(d.imageBase + 2, true, d.startPos.x, d.startPos.y, 1, 1.0, false, false);
            drawImage(d.imageBase + 3, true, d.startPos.x, d.startPos.y, d.barSlot, 1.0, false, false);
            drawImage(d.imageBase + 4, true, d.endPos.x, d.endPos.y, 1, 1.0, false, false);
        }
    } else {
        for (const SegmentRecord* s : segments)
            drawPolyline(s->line, s->lineCount, 1.0, s->color, 255, false);
        // With no segments to show, a horizontal line at half the plot's height stands in for
        // them.
        if (isSimpleXYParamMode && segments.getCount() == 0) {
            const LayoutRect& v = getTotalRect();
            const double y = v.y + plotArea.y + plotArea.height * 0.5;
            const CPointD line[2] = {{v.x + plotArea.x, y}, {v.x + plotArea.x + plotArea.width, y}};
            drawData->update();
            drawPolyline(line, 2, 1.0, drawData->getColor(2), 255, false);
        }
    }
    for (const PointArea* a : pointAreas) {
        if (a->ref() == tempPoint)
            continue;
        // While dragging with the right button, all points of a counting group light up, not just
        // those under the pointer.
        const bool hovered = (isRightDragging && isCountingGroup(a->group)) || contains(hoverPoints, a->ref());
        if (hovered) {
            CString name = a->colorName;
            name.appendText("_Hover");
            useColor(name);
        } else {
            useColor(a->colorName);
        }
        int image = a->image;
        if (isSliderMode && contains(selection, a->ref()))
            image += 1;
        // controlPointsAlpha applies outside slider mode only. An inactive group is drawn at a
        // quarter of its opacity, so 0.8 becomes 0.2.
        double opacity = isSliderMode ? 1.0 : controlPointsAlpha;
        if (groups[a->group]->isInactive)
            opacity *= 0.25;
        drawImage(image, true, a->imagePos.x, a->imagePos.y, 1, opacity, false, false);
    }
    // A second pass, so that marks lie over all points, including those drawn later than their
    // own. Sliders show selection through their image number instead.
    if (!isSliderMode) {
        useColor("CSSelectLine");
        for (const PointArea* a : pointAreas) {
            if (a->ref() == tempPoint)
                continue;
            // Previews the selection while the band is being drawn. The left and top edges count
            // as inside, the right and bottom edges do not, and points of groups that are not
            // editable are left out.
            const bool inBand = isAreaSelecting && a->x >= selectionArea.x && a->y >= selectionArea.y &&
                                a->x < selectionArea.x + selectionArea.width &&
                                a->y < selectionArea.y + selectionArea.height && groups[a->group]->isEditable;
            const bool selected = contains(selection, a->ref()) || inBand;
            const bool current = a->ref() == cursorBand;
            // The point at cursorBand takes precedence over selection and is drawn at full
            // opacity. Images 0 to 9 move up by 20, so 3 becomes 23, and higher ones by 10, so 30
            // becomes 40. A merely selected point gets 10 more at half opacity.
            if (current)
                drawImage(a->image >= 0 && a->image <= 9 ? a->image + 20 : a->image + 10, true, a->imagePos.x,
                          a->imagePos.y, 1, 1.0, false, false);
            else if (selected)
                drawImage(a->image + 10, true, a->imagePos.x, a->imagePos.y, 1, 0.5, false, false);
        }
        if (isAreaSelecting) {
            drawData->update();
            // The fill comes first so that the four images that follow stay visible on top of it.
            fillAreaSlot(selectionAreaSlot, drawData->getColor(0), 255);
            const IntPos* c = selectionAreaImageCoords;
            drawImage(50, true, c[1].x, c[1].y, selectionAreaSlot, 1.0, true, false);
            drawImage(50, true, c[3].x, c[3].y, selectionAreaSlot, 1.0, true, false);
            drawImage(60, true, c[0].x, c[0].y, selectionAreaSlot, 1.0, false, true);
            drawImage(60, true, c[2].x, c[2].y, selectionAreaSlot, 1.0, false, true);
        }
    }
    useColor(remembered);
}

}  // namespace zem
