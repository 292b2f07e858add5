// The surface's cursor read-out: the values under the pointer or of the
// pressed point, as text with note names and detune, exported through the
// surface's "curpos-" attributes. User-interface thread only.

#include "UI/Controls/CControlSurfaceBase.h"

#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Core/CAttrValue.h"
#include "Core/CMath.h"
#include "UI/Controls/ControlSurfaceValues.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Window/CHIDInfo.h"

#include <cmath>

namespace zem {

// Turns a frequency into the nearest note, its octave and the distance to it in cents, counted
// from A4 at 440 Hz. Both outputs are cleared first, so a false result leaves an empty note and 0
// cents.
bool CControlSurfaceBase::getNoteName(double frequency, CString& note, int32_t& cents)
{
    note = emptyString;
    cents = 0;
    if (!std::isfinite(frequency) || !(frequency > 0.0))
        return false;
    // The factor is 12 divided by the natural logarithm of 2, which makes n the number of
    // semitones from 440 Hz: 880 Hz gives 12.
    const double n = std::log(frequency / 440.0) * 17.312340490667562;
    if (!std::isfinite(n) || std::fabs(n) > 1.0e6)
        return false;
    const int32_t s = roundToInt(n);
    // Index into the tables, which start at A. The remainder of a negative number is zero or
    // negative in C++, hence the second form: -1 gives 11, G sharp, and -12 gives 0, A.
    const int32_t k = s >= 0 ? s % 12 : ((s + 1) % 12) + 11;
    static const char letters[] = "AABCCDDEFFGG";
    static const char sharps[] = " #  # #  # #";
    char text[3] = {letters[k], 0, 0};
    if (sharps[k] != ' ')
        text[1] = '#';
    note = text;
    // The octave number changes at C, three semitones above A: 2 is B4 and 3 is C5; downwards, -9
    // is C4 and -10 is B3.
    const int32_t octave = s >= 0 ? (s + 9) / 12 + 4 : (s - 2) / 12 + 4;
    note.append(CString::fromInt(octave));
    // For 450 Hz n is about 0.39, so the note is A4 with 39 cents.
    cents = roundToInt((n - s) * 100.0);
    return true;
}

CErrorList* CControlSurfaceBase::updateCursorReadout()
{
    // The minimum of 1.1 keeps the divisors w - 1 and h - 1 above zero while the plot area has no
    // real size.
    const double w = plotArea.width < 1.1 ? 1.1 : plotArea.width;
    const double h = plotArea.height < 1.1 ? 1.1 : plotArea.height;
    if ((!isExportX && !isExportY && !isExportBw) || groups.getCount() != 1)
        return nullptr;
    // The first query only decides whether the pointer counts as outside; the position used below
    // comes from the second.
    CHIDPoint visible{0, 0};
    bool outside = isMouseOutside || !getLocalMousePos(visible, true);
    CHIDPoint m{0, 0};
    getLocalMousePos(m, false);
    // The hovered point comes first, then the cursor band during a drag. With -1 the pointer's own
    // position is read out.
    int hp = hoverPoint.point;
    if (hp < 0)
        hp = (isPointRefValid(cursorBand) && mainDrag.isActive) ? cursorBand.point : -1;
    GroupRecord* g = groups[0];
    CErrorList* err = nullptr;
    double py = 0.0;
    if (isExportX && !outside) {
        // Dividing by the width less one puts the last pixel at 1: in a plot 201 wide, a pointer
        // 200 from the left edge gives 1.0. A point's value is clamped after mapping, as a point
        // can lie beyond the parameter's reach.
        const double px = hp >= 0 ? g->pointAt(hp).x : (m.x - plotArea.x) / (w - 1.0);
        double fx = mapAxisValue(false, 0, px, true);
        if (hp >= 0)
            fx = clamp01(fx);
        CString text;
        double frequency = 0.0;
        // A parameter with a bridge supplies both text and frequency. Failing that, the x range is
        // read as a frequency, and with neither the text stays empty and the frequency 0.
        CUIParam* source = g->xyParam && g->xyParam->getBridge() ? g->xyParam
                           : (g->xParam && g->xParam->getBridge() ? g->xParam : nullptr);
        if (source) {
            source->getBridge()->formatValue(text, fx, 0, -1);
            frequency = source->getDisplayNumber(fx, 0);
        } else if (g->minMaxX) {
            frequency = minMaxValueAt(g->minMaxX, fx);
            text = CAudioParamConverterFreq::formatFrequency(frequency, 0);
        }
        CString note;
        int32_t cents = 0;
        // No frequency (or none above zero): no note and no detune.
        const bool hasNote = getNoteName(frequency, note, cents);
        err = setAttribute("curpos-x", text, true);
        if (!err)
            err = setAttribute("curpos-note", note, true);
        if (!err)
            err = setAttribute("curpos-detone", hasNote ? CString::fromInt(cents) : CString(), true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    const bool yRan = isExportY && !outside;
    if (yRan) {
        // Screen y grows downwards and plot y upwards, hence the reversal. The position is kept
        // for the alignment step further down.
        py = hp >= 0 ? g->pointAt(hp).y : 1.0 - (m.y - plotArea.y) / (h - 1.0);
        double fy = mapAxisValue(true, 0, py, true);
        if (hp >= 0)
            fy = clamp01(fy);
        CString text;
        if (g->xyParam && g->xyParam->getBridge())
            g->xyParam->getBridge()->formatValue(text, fy, 1, -1);
        else if (g->yParam && g->yParam->getBridge())
            g->yParam->getBridge()->formatValue(text, fy, 0, -1);
        CString alt;
        if (g->minMaxYAlt)
            alt = CString::fromDouble(minMaxValueAt(g->minMaxYAlt, fy), 1);
        CHIDInfo* hid = getMousePos();
        const bool ctrl = hid && hid->isCtrl;
        // The value shows if gain display is on or Ctrl is held; the alternative value is exported
        // either way.
        if (isGainShown || ctrl) {
            err = setAttribute("curpos-y", text, true);
            if (!err)
                err = setDoubleAttr("curpos-y-opacity", text.isEmpty() ? 0.0 : 1.0, true);
        } else {
            err = setAttribute("curpos-y", emptyString, true);
            if (!err)
                err = setDoubleAttr("curpos-y-opacity", 0.0, true);
        }
        if (!err)
            err = setAttribute("curpos-y-alt", alt, true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    if (isExportBw && !outside) {
        // Bandwidth belongs to a point, so a free pointer leaves the text empty and the opacity 0.
        CString text;
        if (hp >= 0 && g->bwParam && g->bwParam->getBridge())
            g->bwParam->getBridge()->formatValue(text, g->pointAt(hp).bandwidth, 0, -1);
        err = setAttribute("curpos-bw", text, true);
        if (!err)
            err = setDoubleAttr("curpos-bw-opacity", text.isEmpty() ? 0.0 : 1.0, true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    // The side flips only within 30 units of the edge it is on, and stays put in between, so it
    // does not flicker. In a visible span from 0 to 200, "bottom" turns to "top" beyond 170 and
    // returns below 30.
    if (yRan && area) {
        const bool bottom = getStringAttrCopy("curpos-alignment", emptyString) == "bottom";
        const double yw = (1.0 - py) * area->getTotalRect().height + area->getTotalRect().y;
        const double top = area->getClipRect().y;
        const double vh = area->getClipRect().height;
        if (bottom && yw > top + vh - 30.0)
            err = setAttribute("curpos-alignment", "top", true);
        else if (!bottom && yw < top + 30.0)
            err = setAttribute("curpos-alignment", "bottom", true);
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    // Outside the plot the last texts remain in their attributes, and these flags tell the layout
    // to hide them.
    err = setIntAttrChecked("curpos-hide-labels", outside ? 1 : 0, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-spectrum", outside ? 1 : 0, true);
    if (!err)
        err = setIntAttrChecked("curpos-hide-values", isPointRefValid(cursorBand) ? 0 : 1, true);
    if (!err && isPointRefValid(cursorBand))
        for (PointArea* a : pointAreas)
            if (a->ref() == cursorBand) {
                err = setAttribute("curpos-active-color", a->colorName, true);
                break;
            }
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CControlSurfaceBase::setCursorBand(const PointRef& ref)
{
    // An invalid reference means no cursor band, exported as -1. A valid one also joins the
    // selection, while clearing the band leaves the selection alone.
    const PointRef before = cursorBand;
    const bool valid = ref.group >= 0 && ref.point >= 0 && isPointRefValid(ref);
    if (valid) {
        cursorBand = ref;
        if (CErrorList* err = setIntAttrChecked("curpos-band-sel", ref.point, true))
            return ZEM_ERROR(err, fullName);
        appendOnce(selection, ref);
    } else {
        if (CErrorList* err = setIntAttrChecked("curpos-band-sel", -1, true))
            return ZEM_ERROR(err, fullName);
        cursorBand = PointRef();
    }
    if (cursorBand != before)
        requestAreaUpdate();
    return nullptr;
}

}  // namespace zem
