#include "UI/Controls/CRuler.h"

#include <cmath>
#include <cstdio>

using namespace zem;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr int32_t kFixedLevel = 2;

bool near(double a, double b)
{
    return std::fabs(a - b) <= kEpsilon;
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

double CRulerScale::roundHalfAway(double v)
{
    return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
}

bool CRulerScale::isIntegerFormatText(const CString& format)
{
    if (!format.matchWildcard(CString("*.*")))
        return true;
    return format.matchWildcard(CString("*.0f"));
}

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
        default:
            sound = false;
        }
    }
    if (!sound || conversions != 1)
        return CString("%g");
    return narrow;
}

CString CRulerScale::formatLabel(double value) const
{
    if (titles) {
        const int32_t count = titles->getCount();
        double t = std::fabs(maxValue - minValue) <= kEpsilon ? 0.0 : (value - minValue) / (maxValue - minValue);
        if (!(t > 0.0))
            t = 0.0;
        if (t > 1.0)
            t = 1.0;
        const double index = roundHalfAway(double(count - 1) * t);
        if (index >= 0.0 && index < double(count))
            return titles->get(int32_t(index));
        return CString();
    }
    const char* suffix = "";
    if (isKilo && value > 999.9) {
        suffix = "k";
        value /= 1000.0;
    }
    char text[kMaxLabelText + 1];
    const CString format = labelFormat.isEmpty() ? CString("%g") : labelFormat.narrowedCopy();
    std::snprintf(text, sizeof text, format.text(), value);
    CString result(text);
    if (result == "-0")
        result = CString("0");
    result.appendText(suffix);
    return result;
}

// ---- Layout -------------------------------------------------------------------------------

double CRulerScale::valueToOffset(double value) const
{
    double a;
    if (isLog)
        a = std::fabs(minValue) > kEpsilon ? (std::log(value) - std::log(minValue)) / std::log(maxValue / minValue)
                                           : 0.0;
    else
        a = (value - minValue) / (maxValue - minValue);
    if (std::fabs(scalePower - 1.0) > kEpsilon)
        a = a < 0.0 ? 0.0 : std::pow(a, scalePower);
    const double k = isWaveform ? 0.5 : 1.0;
    const double f = k * (extentEnd - extentStart);
    return extentEnd > extentStart ? f * (1.0 - a) : f * -a;
}

void CRulerScale::layoutTicks(bool vertical, CRulerTicks& ticks, CRulerLabelList& labels) const
{
    ticks.clear();
    labels.deleteAll();
    const double s = extentStart, e = extentEnd;
    const double span = (e - s) * (isWaveform ? 0.5 : 1.0);
    const double base = s + (span < 0.0 ? span : 0.0);
    if (std::fabs(span) <= kEpsilon) {
        labels.appendCopy(CRulerLabel(s + span, formatLabel(maxValue)));
        return;
    }
    if (isLabelsLinear) {
        const int32_t n = titles ? titles->getCount() : 0;
        for (int32_t i = 0; i < n; ++i) {
            const double t = n == 1 ? 0.0 : double(i) / double(n - 1);
            labels.appendCopy(CRulerLabel(s + t * span, formatLabel(minValue + t * (maxValue - minValue))));
        }
        return;
    }
    const double p0 = valueToOffset(0.0);
    const int32_t edgeLevel = isLog ? 0 : kFixedLevel;
    CArray<double, 4> values;
    auto fixedLabel = [&](double position, double value) {
        labels.appendCopy(CRulerLabel(position, formatLabel(value)));
        values.append(value);
    };
    ticks.levels[edgeLevel].append(s);
    fixedLabel(s, maxValue);
    if (isWaveform) {
        ticks.levels[edgeLevel].append(e);
        fixedLabel(e, maxValue);
    }
    ticks.levels[edgeLevel].append(s + span);
    fixedLabel(s + span, minValue);
    const double zero = base + p0;
    const double low = span < 0.0 ? s + span : s, high = span < 0.0 ? s : s + span;
    if (!isLog && zero > low && zero < high) {
        ticks.levels[kFixedLevel].append(zero);
        fixedLabel(zero, 0.0);
        if (isWaveform)
            ticks.levels[kFixedLevel].append(e + s - zero);
    }
    const int32_t fixed = labels.getCount();
    if (std::fabs(stepMinor) <= kEpsilon)
        return;
    runPass(0, stepMajor, vertical, ticks, labels, values);
    runPass(1, stepMinor, vertical, ticks, labels, values);
    if (isIntegerFormat)
        dropDuplicateTexts(fixed, labels, values);
    if (isWaveform) {
        const int32_t count = labels.getCount();
        for (int32_t i = fixed; i < count; ++i) {
            const CRulerLabel copy(e + s - labels.get(i).position, labels.get(i).text);
            labels.appendCopy(copy);
        }
    }
}

void CRulerScale::runPass(int32_t pass, double step, bool vertical, CRulerTicks& ticks, CRulerLabelList& labels,
                          CArray<double, 4>& values) const
{
    const double span = (extentEnd - extentStart) * (isWaveform ? 0.5 : 1.0);
    double lastTick = 2.0 * span, lastLabel = 2.0 * span;
    if (isLog) {
        const double pmax = valueToOffset(maxValue);
        bool previousAbove = false;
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
    if (!(step > kEpsilon) || !std::isfinite(step) || !std::isfinite(maxValue) || !std::isfinite(minValue))
        return;
    double v = (roundHalfAway(maxValue / step) + 2.0) * step;
    for (int32_t n = 0; n < kMaxCandidates; ++n) {
        if (near(v, minValue) || v < minValue)
            return;
        v -= step;
        if (v > maxValue)
            continue;
        placeCandidate(pass, v, vertical, lastTick, lastLabel, ticks, labels, values);
    }
}

void CRulerScale::placeCandidate(int32_t pass, double v, bool vertical, double& lastTick, double& lastLabel,
                                 CRulerTicks& ticks, CRulerLabelList& labels, CArray<double, 4>& values) const
{
    if (near(v, minValue) || near(v, maxValue) || near(v, 0.0))
        return;
    const double q = valueToOffset(v);
    if (!std::isfinite(q))
        return;
    const double s = extentStart, e = extentEnd;
    const double span = (e - s) * (isWaveform ? 0.5 : 1.0);
    const double base = s + (span < 0.0 ? span : 0.0);
    const double pmin = valueToOffset(minValue), pmax = valueToOffset(maxValue), p0 = valueToOffset(0.0);
    if (std::fabs(lastTick - q) > 2.0 && !(std::fabs(p0 - q) <= 3.0) && !(std::fabs(pmin - q) <= 3.0) &&
        !(std::fabs(pmax - q) <= 3.0)) {
        const int32_t level = isLog ? 0 : (pass == 0 ? 1 : 0);
        bool keep = true;
        if (pass == 1)
            for (double m : ticks.levels[1])
                if (std::fabs(m + 1.0 - base - q) < 2.0)
                    keep = false;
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
        int32_t best = i;
        double bestDistance = 999.0;
        for (int32_t j = fixed; j < labels.getCount(); ++j)
            if (labels.get(j).text == text && std::fabs(values[j] - x) < bestDistance) {
                bestDistance = std::fabs(values[j] - x);
                best = j;
            }
        kept.appendCopy(labels.get(best));
        for (int32_t j = fixed; j < labels.getCount(); ++j)
            if (labels.get(j).text == text)
                labels.get(j).text = CString();
    }
    labels.assignCopies(kept);
}
