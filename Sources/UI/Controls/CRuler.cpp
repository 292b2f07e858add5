/*
 * Turns a value range into ticks and labels along a ruled view and shows them. CRulerScale does
 * the arithmetic: layoutTicks sets the ends and zero, then runPass offers candidate values to
 * placeCandidate, which keeps those with enough room. CRuler collects settings into its scale, and
 * its handlers mostly just store a value and request an area update. That update runs layoutTicks,
 * turns the ticks into window points for paint, and moves a growing pool of text views to the
 * labels.
 */
#include "UI/Controls/CRuler.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"

#include <cmath>
#include <cstdio>

using namespace zem;

namespace {

// The tick level of the range's ends and of zero on a linear scale. Major steps use level 1 and
// minor steps level 0.
constexpr int32_t kFixedLevel = 2;

bool withinEpsilon(double a, double b)
{
    return std::fabs(a - b) <= kDoubleEpsilon;
}

}  // namespace

// ---- Label records ------------------------------------------------------------------

CRulerLabel* CRulerLabelList::appendCopy(const CRulerLabel& label)
{
    CRulerLabel* copy = new CRulerLabel(label.position, label.text);
    records.append(copy);
    return copy;
}

void CRulerLabelList::assignCopies(const CRulerLabelList& other)
{
    // Without this test, deleteAll would destroy the records about to be copied.
    if (&other == this)
        return;
    deleteAll();
    for (int32_t i = 0; i < other.getCount(); ++i)
        appendCopy(other.get(i));
}

void CRulerLabelList::deleteAll()
{
    for (int32_t i = records.getCount() - 1; i >= 0; --i)
        delete records[i];
    records.setCount(0);
}

// ---- Formats ---------------------------------------------------------------------------

bool CRulerScale::isIntegerFormatText(const CString& format)
{
    // A format without a dot, such as "%g", counts as an integer format, as does "%.0f"; "%.1f"
    // does not. The answer decides whether layoutTicks removes labels with repeated texts.
    if (!format.matchWildcard(CString("*.*")))
        return true;
    return format.matchWildcard(CString("*.0f"));
}

// Lets a format through only if it has exactly one conversion and that one takes a double, because
// formatLabel passes snprintf a single double. "%5.1f dB" passes, and "%%" is skipped as plain
// text. "%d", "%s", "%*f", "%f %f" and a text with no conversion all become "%g".
CString CRulerScale::checkedFormat(const CString& format)
{
    const CString narrow = format.narrowedCopy();
    const char* p = narrow.text();
    int conversions = 0;
    bool sound = true;
    while (*p && sound) {
        if (*p != '%') {
            ++p;
            continue;
        }
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        // At most three digits of width and two of precision are read. A further digit then meets
        // the switch as an unknown conversion, so "%1000f" is refused.
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 3) {
            ++p;
            ++digits;
        }
        if (*p == '.') {
            ++p;
            digits = 0;
            while (*p >= '0' && *p <= '9' && digits < 2) {
                ++p;
                ++digits;
            }
        }
        if (*p == 'l')
            ++p;
        switch (*p) {
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            ++conversions;
            ++p;
            break;
        // This also catches a lone "%" at the end, where p stands on the terminating zero and must
        // not move past it.
        default:
            sound = false;
        }
    }
    if (!sound || conversions != 1)
        return CString("%g");
    return narrow;
}

// With titles, the value's share of the range picks the nearest title: with 5 titles over 0 to 1,
// 0.5 gives index 2. Otherwise the value is printed through labelFormat.
CString CRulerScale::formatLabel(double value) const
{
    if (titles) {
        const int32_t count = titles->getCount();
        double t = std::fabs(maxValue - minValue) <= kDoubleEpsilon ? 0.0 : (value - minValue) / (maxValue - minValue);
        // Written as a negation so that a t that is not a number also becomes 0.
        if (!(t > 0.0))
            t = 0.0;
        if (t > 1.0)
            t = 1.0;
        const double index = roundHalfAway(double(count - 1) * t);
        // With no titles in the list the index cannot be below count, and the label text is empty.
        if (index >= 0.0 && index < double(count))
            return titles->get(int32_t(index));
        return CString();
    }
    const char* suffix = "";
    // On a kilo scale 12000 prints as "12k" with "%g". Negative values are not shortened.
    if (isKilo && value > 999.9) {
        suffix = "k";
        value /= 1000.0;
    }
    char text[kMaxLabelText + 1];
    const CString format = labelFormat.isEmpty() ? CString("%g") : labelFormat.narrowedCopy();
    // snprintf cuts a longer text to the buffer, as a large value under "%.0f" could need hundreds
    // of digits.
    std::snprintf(text, sizeof text, format.text(), value);
    CString result(text);
    // A small negative value such as -0.2 prints as "-0" under "%.0f". The test comes before the
    // suffix is added.
    if (result == "-0")
        result = CString("0");
    result.appendText(suffix);
    return result;
}

// ---- Layout -------------------------------------------------------------------------------

double CRulerScale::valueToOffset(double value) const
{
    // Gives the distance in pixels from the lower coordinate of the scale, not a window position;
    // callers add base. For 0 to 10 on an extent from 0 to 200, the value 5 gives 100 and 10 gives
    // 0; on an extent from 200 to 0, 10 gives 200. So the maximum lies at extentStart both ways.
    // On a logarithmic scale a value of 0 can give an infinite result, which callers must allow
    // for.
    double a;
    if (isLog)
        a = std::fabs(minValue) > kDoubleEpsilon ? (std::log(value) - std::log(minValue)) / std::log(maxValue / minValue)
                                           : 0.0;
    else
        a = (value - minValue) / (maxValue - minValue);
    // The power bends the share: with a power of 2, half the range becomes 0.25. Shares below 0
    // are set to 0 first, because pow of a negative base with a fractional exponent is not a
    // number.
    if (std::fabs(scalePower - 1.0) > kDoubleEpsilon)
        a = a < 0.0 ? 0.0 : std::pow(a, scalePower);
    // A waveform draws the scale twice, mirrored about the middle, so one scale has half the
    // extent.
    const double k = isWaveform ? 0.5 : 1.0;
    const double f = k * (extentEnd - extentStart);
    return extentEnd > extentStart ? f * (1.0 - a) : f * -a;
}

// Works in a fixed order: the ends and zero first, then major candidates, then minor ones, so that
// each later group gives way to what is already there. Repeated texts are removed before the
// mirror copies are made; otherwise each copy would count as a repeat of its original.
void CRulerScale::layoutTicks(bool vertical, CRulerTicks& ticks, CRulerLabelList& labels) const
{
    ticks.clear();
    labels.deleteAll();
    const double s = extentStart, e = extentEnd;
    // span keeps its sign and is negative when the extent runs backwards; base is the lower
    // coordinate in either case, the one valueToOffset measures from.
    const double span = (e - s) * (isWaveform ? 0.5 : 1.0);
    const double base = s + (span < 0.0 ? span : 0.0);
    // With no length there is no room for ticks, and one label with the maximum stands for the
    // whole scale.
    if (std::fabs(span) <= kDoubleEpsilon) {
        labels.appendCopy(CRulerLabel(s + span, formatLabel(maxValue)));
        return;
    }
    if (isLabelsLinear) {
        const int32_t n = titles ? titles->getCount() : 0;
        for (int32_t i = 0; i < n; ++i) {
            // A single title sits at the start, which also avoids dividing by zero. Five titles on
            // a span of 200 stand at 0, 50, 100, 150 and 200, and formatLabel turns each value
            // back into its title.
            const double t = n == 1 ? 0.0 : double(i) / double(n - 1);
            labels.appendCopy(CRulerLabel(s + t * span, formatLabel(minValue + t * (maxValue - minValue))));
        }
        return;
    }
    const double p0 = valueToOffset(0.0);
    const int32_t edgeLevel = isLog ? 0 : kFixedLevel;
    // Holds the value behind each label under the same index. Whatever appends a label before
    // dropDuplicateTexts runs must append its value too, or the indices there no longer match.
    CArray<double, 4> values;
    auto fixedLabel = [&](double position, double value) {
        labels.appendCopy(CRulerLabel(position, formatLabel(value)));
        values.append(value);
    };
    ticks.levels[edgeLevel].append(s);
    fixedLabel(s, maxValue);
    // A waveform has the maximum at both outer ends and the minimum in the middle, at s + span.
    if (isWaveform) {
        ticks.levels[edgeLevel].append(e);
        fixedLabel(e, maxValue);
    }
    ticks.levels[edgeLevel].append(s + span);
    fixedLabel(s + span, minValue);
    const double zero = base + p0;
    const double low = span < 0.0 ? s + span : s, high = span < 0.0 ? s : s + span;
    // Zero gets a mark of its own only strictly inside the scale; at an end it would repeat the
    // end's tick and label.
    if (!isLog && zero > low && zero < high) {
        ticks.levels[kFixedLevel].append(zero);
        fixedLabel(zero, 0.0);
        if (isWaveform)
            ticks.levels[kFixedLevel].append(e + s - zero);
    }
    // Labels below this index are the ends and zero. They are kept when repeats are dropped, and
    // are not mirrored.
    const int32_t fixed = labels.getCount();
    // A minor step of zero leaves just the fixed marks, on a logarithmic scale as well, although
    // its candidates do not depend on the steps.
    if (std::fabs(stepMinor) <= kDoubleEpsilon)
        return;
    runPass(0, stepMajor, vertical, ticks, labels, values);
    runPass(1, stepMinor, vertical, ticks, labels, values);
    if (isIntegerFormat)
        dropDuplicateTexts(fixed, labels, values);
    // Reflects the other labels about the middle: on an extent from 0 to 200, a label at 30 is
    // copied to 170. The ticks were mirrored as they were placed.
    if (isWaveform) {
        const int32_t count = labels.getCount();
        for (int32_t i = fixed; i < count; ++i) {
            const CRulerLabel copy(e + s - labels.get(i).position, labels.get(i).text);
            labels.appendCopy(copy);
        }
    }
}

// Walks the candidate values from high to low and hands them to placeCandidate. The last tick and
// last label placed are tracked per pass, so a pass spaces its marks against its own earlier ones,
// and minor marks are compared with the major ones separately.
void CRulerScale::runPass(int32_t pass, double step, bool vertical, CRulerTicks& ticks, CRulerLabelList& labels,
                          CArray<double, 4>& values) const
{
    const double span = (extentEnd - extentStart) * (isWaveform ? 0.5 : 1.0);
    // Lies at least a whole span away from offsets on the scale, so that the first candidate is
    // not normally refused for being too close to a previous one.
    double lastTick = 2.0 * span, lastLabel = 2.0 * span;
    if (isLog) {
        const double pmax = valueToOffset(maxValue);
        bool previousAbove = false;
        // Goes from 1000000 down to 10000 in steps of 10000, then 9000, 8000 and so on through
        // each decade to 2, and ends at 1.
        for (double scale = 1e4; scale >= 1.0; scale /= 10.0) {
            for (int b = scale == 1e4 ? 100 : 9; b >= 1; --b) {
                const double v = b * scale;
                if (v == 1.0)
                    return;
                // The first step below the top goes when its label would
                // crowd the top's.
                const bool drop = previousAbove && v < maxValue && std::fabs(pmax - valueToOffset(v)) <= labelSize;
                previousAbove = v > maxValue;
                if (!drop)
                    placeCandidate(pass, v, vertical, lastTick, lastLabel, ticks, labels, values);
            }
        }
        return;
    }
    // Not a finite positive step: no candidates.
    if (!(step > kDoubleEpsilon) || !std::isfinite(step) || !std::isfinite(maxValue) || !std::isfinite(minValue))
        return;
    // Starts above the maximum on a multiple of the step, so candidates are multiples and not
    // distances from the maximum. For 0 to 10 with step 3, v starts at 15; 12 is skipped as too
    // high, and 9, 6, 3 and 0 are offered, the last being refused as an end.
    double v = (roundHalfAway(maxValue / step) + 2.0) * step;
    // The limit also ends the loop when the step is so small beside v that subtracting it changes
    // nothing.
    for (int32_t n = 0; n < kMaxCandidates; ++n) {
        if (withinEpsilon(v, minValue) || v < minValue)
            return;
        v -= step;
        if (v > maxValue)
            continue;
        placeCandidate(pass, v, vertical, lastTick, lastLabel, ticks, labels, values);
    }
}

// Decides on the tick and the label separately, so either can appear without the other. For 0 to
// 10 on 200 pixels with labelSize 30 and step 1, the labels are 8, 6, 4 and 2: 9 and 1 lie 20
// pixels from an end, and 7, 5 and 3 lie 20 pixels from the label before.
void CRulerScale::placeCandidate(int32_t pass, double v, bool vertical, double& lastTick, double& lastLabel,
                                 CRulerTicks& ticks, CRulerLabelList& labels, CArray<double, 4>& values) const
{
    // The ends and zero already have their marks from layoutTicks.
    if (withinEpsilon(v, minValue) || withinEpsilon(v, maxValue) || withinEpsilon(v, 0.0))
        return;
    const double q = valueToOffset(v);
    if (!std::isfinite(q))
        return;
    const double s = extentStart, e = extentEnd;
    const double span = (e - s) * (isWaveform ? 0.5 : 1.0);
    const double base = s + (span < 0.0 ? span : 0.0);
    const double pmin = valueToOffset(minValue), pmax = valueToOffset(maxValue), p0 = valueToOffset(0.0);
    // A tick needs more than 2 pixels to the last one and more than 3 to the ends and zero. The
    // negated tests let it pass where the offset of zero is infinite or not a number, as on a
    // logarithmic scale.
    if (std::fabs(lastTick - q) > 2.0 && !(std::fabs(p0 - q) <= 3.0) && !(std::fabs(pmin - q) <= 3.0) &&
        !(std::fabs(pmax - q) <= 3.0)) {
        const int32_t level = isLog ? 0 : (pass == 0 ? 1 : 0);
        bool keep = true;
        // A minor tick gives way to a major one nearby. The window is shifted by one pixel: a
        // major tick at offset 100 removes minor ticks between 99 and 103, both excluded.
        if (pass == 1)
            for (double m : ticks.levels[1])
                if (std::fabs(m + 1.0 - base - q) < 2.0)
                    keep = false;
        // runPass tests v before subtracting the step, so one value below the minimum can arrive
        // here; on a vertical ruler it would fall beyond the end of the scale.
        if (vertical && base + q > s + span)
            keep = false;
        if (keep) {
            lastTick = q;
            ticks.levels[level].append(base + q);
            if (isWaveform)
                ticks.levels[level].append(e + s - base - q);
        }
    }
    if (!(std::fabs(lastLabel - q) > labelSize) || std::fabs(pmin - q) <= labelSize ||
        std::fabs(pmax - q) <= labelSize || std::fabs(p0 - q) <= labelSize)
        return;
    // In the minor pass the labels of the major pass count too, wherever they stand, since
    // lastLabel knows just this pass.
    if (pass == 1)
        for (int32_t i = 0; i < labels.getCount(); ++i)
            if (std::fabs(labels.get(i).position - base - q) < labelSize)
                return;
    if (v < minValue || v > maxValue)
        return;
    lastLabel = q;
    values.append(v);
    labels.appendCopy(CRulerLabel(base + q, formatLabel(v)));
}

// Keeps one label for each text, the one whose value lies nearest to the number it shows. With
// "%.0f" and a step of 0.5, several neighbours of 2.0 can read "2"; 2.0 has distance 0 and stays.
// A text already shown by a fixed label is dropped altogether.
void CRulerScale::dropDuplicateTexts(int32_t fixed, CRulerLabelList& labels, const CArray<double, 4>& values) const
{
    CRulerLabelList kept;
    for (int32_t i = 0; i < fixed; ++i)
        kept.appendCopy(labels.get(i));
    for (int32_t i = fixed; i < labels.getCount(); ++i) {
        const CString text = labels.get(i).text;
        if (text.isEmpty())
            continue;
        bool isFixedText = false;
        for (int32_t f = 0; f < fixed; ++f)
            isFixedText |= labels.get(f).text == text;
        if (isFixedText)
            continue;
        const double x = text.toDouble(-999.0);
        // If no value lies within 999 of the number read from the text, the first label of the
        // group is kept.
        int32_t best = i;
        double bestDistance = 999.0;
        for (int32_t j = fixed; j < labels.getCount(); ++j)
            if (labels.get(j).text == text && std::fabs(values[j] - x) < bestDistance) {
                bestDistance = std::fabs(values[j] - x);
                best = j;
            }
        kept.appendCopy(labels.get(best));
        // Emptying the texts marks the whole group as done, and the outer loop passes over empty
        // ones.
        for (int32_t j = fixed; j < labels.getCount(); ++j)
            if (labels.get(j).text == text)
                labels.get(j).text = CString();
    }
    // From here on the indices of values no longer match the labels, so values must not be used
    // with them afterwards.
    labels.assignCopies(kept);
}

// ---- The ruler view ------------------------------------------------------------------------

namespace {

// Adapts a member function to the handler signature and adds the object's name to an error on its
// way out.
template <CErrorList* (CRuler::*Method)()>
CErrorList* rulerHandler(CObject* object)
{
    CErrorList* err = (static_cast<CRuler*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

CRuler::~CRuler() = default;

void CRuler::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addAttrHandler("label-size", rulerHandler<&CRuler::attrLabelSize>);
    info->addAttrHandler("step-major", rulerHandler<&CRuler::attrStepMajor>);
    info->addAttrHandler("step-minor", rulerHandler<&CRuler::attrStepMinor>);
    info->addMethodHandlerNoParams("min-max-update", rulerHandler<&CRuler::onMinMaxUpdate>);
    info->addMethodHandlerNoParams("ruled-view-update", rulerHandler<&CRuler::onRuledViewUpdate>);
    info->addMethodHandlerNoParams("titles-update", rulerHandler<&CRuler::onTitlesUpdate>);
}

// Each level has eight images: two for each of four sides, inward first. Level 2 on the right
// side, not inward, gives 16 + 6 + 1 = 23. The top and placements other than the named sides use
// side 0.
int32_t CRuler::hairlineImage(int32_t level, int32_t placement, bool inward)
{
    const int32_t side = placement == placementBottom ? 1
                         : placement == placementLeft ? 2
                         : placement == placementRight ? 3
                                                       : 0;
    return 8 * level + 2 * side + (inward ? 0 : 1);
}

CErrorList* CRuler::init()
{
    if (CErrorList* err = CView::init())
        return ZEM_ERROR(err, fullName);
    scale.extentStart = scale.extentEnd = 0.0;
    isExtentFixed = false;
    isHairlineInward = getBoolAttr("is-hairline-inward", false);
    scale.isLabelsLinear = getBoolAttr("is-labels-linear", false);
    scale.isLog = false;
    isShowHairlines = getBoolAttr("is-show-hairlines", false);
    isShowLabels = getBoolAttr("is-show-labels", false);
    isVertical = true;
    scale.isWaveform = getBoolAttr("is-waveform", false);
    // The format is checked once here, so formatLabel can hand it to snprintf at each label
    // without testing it again.
    scale.labelFormat = CRulerScale::checkedFormat(getStringAttrCopy("label-format", emptyString));
    labelFontHeight = getDoubleAttr("label-font-height", 0.0);
    labelShift = getDoubleAttr("label-shift", 0.0);
    // Converted to whole pixels exactly as in attrLabelSize, so that handler sees no change when
    // the attribute is the same.
    scale.labelSize = roundHalfAway(getDoubleAttr("label-size", 0.0) * uiScale);
    labelTag = getStringAttrCopy("label-tag", emptyString);
    rulerSize = getDoubleAttr("ruler-size", 0.0);
    scale.scalePower = 1.0;
    scale.stepMinor = 3.0;
    scale.stepMajor = 6.0;
    scale.minValue = 0.0;
    scale.maxValue = 1.0;
    // Judges the checked format, so it must follow the assignment above: a refused "%.1d" has
    // become "%g" by now and counts as an integer format.
    scale.isIntegerFormat = CRulerScale::isIntegerFormatText(scale.labelFormat);
    return nullptr;
}

CErrorList* CRuler::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectByAttr<CMinMax>(minMax, "min-max", false))
        return ZEM_ERROR(err, fullName);
    // The logarithmic flag and the power are taken once, here; later notices bring just new
    // limits. The direct call fetches the first limits without waiting for a notice.
    if (minMax) {
        scale.isLog = minMax->isLog;
        scale.isKilo = minMax->isLog;
        scale.scalePower = minMax->scalePower;
        listenObject(minMax->getFullName(), CString("min-max-update"), CString("min-max-update"));
        if (CErrorList* err = onMinMaxUpdate())
            return ZEM_ERROR(err, fullName);
    }
    if (!getStringAttr("titles").isEmpty()) {
        if (CErrorList* err = findObjectByAttr<CValueList>(titleList, "titles", true))
            return ZEM_ERROR(err, fullName);
        // The scale keeps a pointer to the list's own array, not a copy. That is why
        // onTitlesUpdate needs only a new layout, and why the list has to outlive its use here.
        scale.titles = &titleList->getValues(false);
        listenObject(titleList->getFullName(), CString("values-changed"), CString("titles-update"));
    }
    return nullptr;
}

// Nothing is computed at once: the area is asked for a report, and the new layout is made in
// handleViewAreaUpdate. Without an area there is nothing to lay out.
void CRuler::requestUpdate()
{
    if (area)
        area->requestReport();
}

// From this call on, update keeps the given extent instead of taking the ruled view's size; init
// is what clears the flag.
void CRuler::setExtent(double start, double end)
{
    scale.extentStart = start;
    scale.extentEnd = end;
    isExtentFixed = true;
    requestUpdate();
}

// Without an area the last known direction stands, which is vertical after init.
bool CRuler::readVertical()
{
    if (area) {
        const int32_t placement = area->getPlacement();
        isVertical = placement == placementLeft || placement == placementRight;
    }
    return isVertical;
}

CErrorList* CRuler::attrLabelSize()
{
    const double size = roundHalfAway(getDoubleAttr("label-size", 0.0) * uiScale);
    if (std::fabs(size - scale.labelSize) > kDoubleEpsilon) {
        scale.labelSize = size;
        requestUpdate();
    }
    return nullptr;
}

CErrorList* CRuler::attrStepMajor()
{
    const double step = getDoubleAttr("step-major", 0.0);
    if (std::fabs(step - scale.stepMajor) > kDoubleEpsilon) {
        scale.stepMajor = step;
        requestUpdate();
    }
    return nullptr;
}

CErrorList* CRuler::attrStepMinor()
{
    const double step = getDoubleAttr("step-minor", 0.0);
    if (std::fabs(step - scale.stepMinor) > kDoubleEpsilon) {
        scale.stepMinor = step;
        requestUpdate();
    }
    return nullptr;
}

CErrorList* CRuler::onMinMaxUpdate()
{
    if (minMax) {
        scale.minValue = minMax->minValue;
        scale.maxValue = minMax->maxValue;
    }
    requestUpdate();
    return nullptr;
}

CErrorList* CRuler::onRuledViewUpdate()
{
    requestUpdate();
    return nullptr;
}

CErrorList* CRuler::onTitlesUpdate()
{
    requestUpdate();
    return nullptr;
}

// Tried again at each update until the view is found, so the ruled view may be created after the
// ruler. A failed lookup is logged and does not fail the update.
void CRuler::bindRuledView()
{
    if (ruledView)
        return;
    CView* found = nullptr;
    if (CErrorList* err = findObjectByAttr<CView>(found, "ruled-view", false)) {
        logError(err);
        return;
    }
    ruledView = found;
    if (!ruledView)
        return;
    // Set along with the listener below, so that the ruled view's area changes come back as
    // "ruled-view-update" and the ruler follows it.
    ruledView->sendsViewAreaUpdate = true;
    listenObject(ruledView->getFullName(), CString("view-area-update"), CString("ruled-view-update"));
}

CErrorList* CRuler::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CView::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = update())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CRuler::update()
{
    bindRuledView();
    if (!ruledView || !area)
        return nullptr;
    const int32_t placement = area->getPlacement();
    readVertical();
    // The ruler sets only its own thickness; its length comes from the ruled view.
    if (isVertical)
        area->setWidthValue(rulerSize * uiScale);
    else
        area->setHeightValue(rulerSize * uiScale);
    const LayoutRect& total = ruledView->getTotalRect();
    const LayoutRect& clip = ruledView->getClipRect();
    if (!isExtentFixed) {
        // The maximum lies at extentStart, so it comes out at the top of a vertical ruler and at
        // the right of a horizontal one. With a width of 200 and a range of 0 to 10, the value 10
        // is at 200 and 0 at 0.
        scale.extentStart = isVertical ? 0.0 : total.width;
        scale.extentEnd = isVertical ? total.height : 0.0;
    }
    // Along the scale the whole ruled view counts, so marks stay on their values when it is partly
    // clipped; across it the visible part counts, so the ruler keeps to the visible edge.
    const LayoutRect reference = isVertical ? LayoutRect{clip.x, total.y, clip.width, total.height}
                                            : LayoutRect{total.x, clip.y, total.width, clip.height};
    // One coordinate is the edge the hairlines touch, the other the origin that tick positions are
    // added to, depending on the direction.
    const int32_t ex = roundToInt(reference.x + (placement == placementRight ? reference.width : 0.0));
    const int32_t ey = roundToInt(reference.y + (placement == placementBottom ? reference.height : 0.0));
    CRulerTicks ticks;
    CRulerLabelList labels;
    scale.layoutTicks(isVertical, ticks, labels);
    for (auto& level : hairlines)
        level.setCount(0);
    const bool sideways = placement == placementTop || placement == placementBottom;
    for (int32_t k = 0; k < CRulerTicks::kLevels; ++k)
        for (double p : ticks.levels[k]) {
            if (!std::isfinite(p))
                continue;
            Point point{0, 0};
            if (isVertical) {
                const int32_t top = roundToInt(clip.y), bottom = roundToInt(clip.y + clip.height);
                const int32_t y = roundToInt(p + ey);
                // Ticks up to one pixel outside the visible part stay and are pulled inside. With
                // the top at 50, ticks at 49, 50 and 51 are all drawn at 51; on a horizontal ruler
                // the limit is one pixel before the right edge.
                if (y < top - 1 || y > bottom + 1)
                    continue;
                point = Point{ex, y > top + 1 ? y : top + 1};
            } else if (sideways) {
                const int32_t left = roundToInt(clip.x), right = roundToInt(clip.x + clip.width);
                const int32_t x = roundToInt(p + ex);
                if (x < left - 1 || x > right + 1)
                    continue;
                point = Point{x < right - 1 ? x : right - 1, ey};
            }
            hairlines[k].append(point);
        }
    // An empty list still goes to placeLabels, which then hides the label views made earlier.
    if (!isShowLabels)
        labels.deleteAll();
    if (CErrorList* err = placeLabels(ticks, labels, reference))
        return ZEM_ERROR(err, fullName);
    // Sent last, when the hairlines and labels are in place, so a listener calling
    // getHairlinePositions gets the new ones.
    if (CErrorList* err = sendEvent("hairlines-update", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Gives each hairline as a share of the extent, measured from its lower end. The stored points are
// window pixels, so the ruled view's origin is taken off first: with the view at y 50 and 200
// high, a hairline at 150 gives 0.5.
void CRuler::getHairlinePositions(CArray<double, 8>& positions) const
{
    positions.setCount(0);
    const double start = scale.extentStart, end = scale.extentEnd;
    const double length = std::fabs(end - start);
    // Less than one pixel, or a length that is not a number, gives an empty list and no division.
    if (!(length >= 1.0))
        return;
    double origin = 0.0;
    if (!isExtentFixed && ruledView)
        origin = isVertical ? ruledView->getTotalRect().y : ruledView->getTotalRect().x;
    const double from = (end > start ? start : end) + origin;
    for (const auto& level : hairlines)
        for (const Point& p : level)
            positions.append(((isVertical ? p.y : p.x) - from) / length);
}

// Reuses the label views by index: missing ones are created, surplus ones are made transparent and
// kept for later. update calls this only with a ruled view and an area present, and both are used
// here without a test.
CErrorList* CRuler::placeLabels(const CRulerTicks& ticks, const CRulerLabelList& labels, const LayoutRect& reference)
{
    const int32_t n = labels.getCount();
    const int32_t m = labelViews.getCount();
    for (int32_t i = n; i < m; ++i)
        labelViews[i]->setOpacity(0.0);
    for (int32_t i = m; i < n; ++i) {
        CAttrMap attrs;
        attrs.findOrInsert(CString("element")).setInt(i);
        // A new label stays invisible until the loop below has given it its text and place.
        attrs.findOrInsert(CString("opacity")).setInt(0);
        attrs.findOrInsert(CString("title")).setCString("?");
        attrs.findOrInsert(CString("tab-group")).setString(getStringAttrCopy("tab-group", emptyString));
        if (isVertical)
            attrs.findOrInsert(CString("text-alignment-v")).setCString("center");
        CTextView* label = nullptr;
        if (CErrorList* err = createChild(label, labelTag, CString("label"), true, &attrs, nullptr))
            return ZEM_ERROR(err, fullName);
        if (!label)
            return ZEM_ERROR(nullptr, fullName, "@zemstr_CRuler_update_FailLabel Unable to create a label.");
        labelViews.append(label);
        // Keeps one remembered title for each view, under the same index.
        labelTitles.addNew();
    }
    const LayoutRect& clip = ruledView->getClipRect();
    const int32_t placement = area->getPlacement();
    const double s = uiScale;
    const double rx = roundToInt(reference.x), ry = roundToInt(reference.y);
    for (int32_t i = 0; i < n; ++i) {
        const CRulerLabel& label = labels.get(i);
        // Takes the position of the nearest tick, so that text and hairline line up; with no
        // ticks, as for evenly spaced titles, the label keeps its own position.
        double snapped = label.position, best = 9999.0;
        for (const auto& level : ticks.levels)
            for (double p : level)
                if (std::fabs(p - label.position) < best) {
                    best = std::fabs(p - label.position);
                    snapped = p;
                }
        double left = rx, top = ry;
        bool visible = true;
        if (placement == placementTop || placement == placementBottom) {
            const double x = rx + roundToInt(snapped);
            visible = x >= clip.x - 1.0 && x <= clip.x + clip.width + 1.0;
            // Centres a box of labelSize on the mark: at 100 with labelSize 30 it starts at 85.
            // The vertical case moves up by one more scaled unit, to 84 at a scale of 1.
            left = x - scale.labelSize / 2.0;
            top = placement == placementTop ? ry - (labelFontHeight + labelShift) * s
                                            : ry + reference.height + labelShift * s;
        } else if (isVertical) {
            const double y = ry + roundToInt(snapped);
            visible = y >= clip.y - 1.0 && y <= clip.y + clip.height + 1.0;
            top = y - scale.labelSize / 2.0 - s;
            left = placement == placementLeft ? rx - (rulerSize + labelShift) * s
                                              : rx + reference.width + labelShift * s;
        }
        CTextView* view = labelViews[i];
        if (!visible) {
            view->setOpacity(0.0);
            continue;
        }
        // The title is set only when the text differs from the last one, which spares the text
        // view work while the ruler merely moves.
        if (!(label.text == labelTitles.get(i))) {
            labelTitles.get(i) = label.text;
            if (CErrorList* err = view->setAttribute("title", label.text, true))
                return ZEM_ERROR(err, fullName);
        }
        if (CViewArea* labelArea = view->getArea()) {
            // The positions so far are in window pixels, while the borders count from the ruler's
            // own rectangle.
            labelArea->setOuterBorderLeft(left - totalRect.x);
            labelArea->setOuterBorderTop(top - totalRect.y);
            labelArea->setWidthValue(isVertical ? rulerSize * s : scale.labelSize);
            labelArea->setHeightValue(isVertical ? scale.labelSize : rulerSize * s);
        }
        view->setOpacity(1.0);
    }
    return nullptr;
}

// Hairlines are worked out even when they are not shown, because labels align to them, so the flag
// has to be tested here.
bool CRuler::isDrawable()
{
    if (!isShowHairlines)
        return false;
    for (const auto& level : hairlines)
        if (level.getCount() > 0)
            return true;
    return false;
}

// Draws the points stored by the last update. Levels go in rising order, so the marks of the ends
// and zero on a linear scale are drawn over the steps.
void CRuler::paint()
{
    const int32_t placement = area ? area->getPlacement() : placementNone;
    for (int32_t k = 0; k < CRulerTicks::kLevels; ++k)
        for (const Point& p : hairlines[k])
            drawImage(hairlineImage(k, placement, isHairlineInward), true, p.x, p.y, totalSlotIndex, 1.0, false,
                      false);
}
