/*
 * Combines the elements of a source group, taken as decimal digits with the lowest first, into one
 * number for the same group of the first destination. init works out the scale; apply then
 * recomputes the whole number on every change and passes it on only if it differs from the
 * destination's present value.
 */
#include "Audio/ParamFilters/CAudioParamFilterDigit.h"

#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParam.h"

#include <cmath>

namespace zem {

CErrorList* CAudioParamFilterDigit::init(CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                         const CStringArray& sourceNames, const CStringArray& destinationNames)
{
    if (CErrorList* err = CAudioParamFilter::init(def, paramCollector, sourceNames, destinationNames))
        return ZEM_ERROR(err, def->getFullName());
    const int32_t decimals = def->getIntAttr("decimals", 0);
    if (decimals < 0 || decimals > kMaxDecimals)
        return ZEM_ERROR(nullptr, def->getFullName(),
                         "@zemstr_CAudioParamFilterDigit_init_InvalidDecimals Invalid 'decimals' attribute '%1' "
                         "defined.",
                         def->getStringAttrCopy("decimals", CString::fromInt(decimals)));
    // With multiplier 1 and decimals 2 the scale becomes 0.01, which puts the last two digits
    // behind the decimal point.
    scale = def->getDoubleAttr("multiplier", 1.0);
    for (int32_t i = 0; i < decimals; ++i)
        scale /= 10.0;
    return nullptr;
}

void CAudioParamFilterDigit::apply(CAudioParam* source, const CAudioParamChange& change,
                                   const CAudioParamChangeOptions&)
{
    if (destinations.getCount() == 0)
        return;
    const int32_t g = change.group;
    // A whole-storage change is followed by one change per group.
    if (g == kParamGroupAll)
        return;
    // The digits come from the source's storage, not from the change, which may hold only some of
    // them. This relies on the caller holding the source's lock.
    const CAudioParamStorage& digits = source->controlStorage;
    double value = 0.0;
    // Digits 5, 2, 1 give 5 + 20 + 100 = 125, and a scale of 0.01 makes that 1.25. A group without
    // valid digits counts as 0 and still goes on to the destination.
    if (digits.valid && g >= 0 && g < digits.getGroupCount() && digits.getElementCount(g) > 0) {
        const int32_t esize = digits.layout.esize > 0 ? digits.layout.esize : 1;
        const double* block = digits.getGroupValues(g);
        double weight = 1.0;
        for (int32_t i = 0; i < digits.getElementCount(g); ++i, weight *= 10.0)
            value += block[int64_t(i) * esize] * weight;
        value *= scale;
    }
    // Must come before the clamp: NaN fails both comparisons there and would pass through
    // unchanged.
    if (!std::isfinite(value))
        return;

    CAudioParam* dst = destinations[0];
    // Held from the read of the target up to applyChange, which receives this context, so the
    // comparison below can't go stale in between.
    CAudioParamLockContext context(dst->getLock(), nullptr);
    const CAudioParamStorage& target = dst->controlStorage;
    if (!target.valid || target.layout.dtype != kParamDataDouble)
        return;
    // Digits far beyond 9 (an unchecked host value) never drive the
    // destination out of its range.
    if (dst->info.isValid) {
        const double lo = dst->info.getMinValue(0), hi = dst->info.getMaxValue(0);
        // The bounds are sorted first, since the minimum may be the larger one: 10 and 0 still
        // clamp to the range 0 to 10.
        const double low = lo < hi ? lo : hi, high = lo < hi ? hi : lo;
        value = value < low ? low : (value > high ? high : value);
    }
    // An equal value sends nothing, which spares the destination a change without effect.
    if (value == target.getElementValue(g, 0))
        return;
    CAudioParamChange result;
    result.group = g;
    result.count = 1;
    result.source = dst;
    result.setLayout(target.layout);
    result.values = &value;
    result.data = &target.data;
    dst->applyChange(result, &context, CAudioParamChangeOptions());
}

}  // namespace zem
