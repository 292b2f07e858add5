/*
 * Supplies the linear mapping that converters inherit, and the limiting, logarithmic and
 * square-law arithmetic that derived classes call from their overrides. Bounds are read from the
 * info on every call and never cached; only label is stored, during initChilds.
 */
#include "Audio/Converters/CAudioParamConverter.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

namespace zem {

CErrorList* CAudioParamConverter::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    label = getStringAttr("label");
    return nullptr;
}

double CAudioParamConverter::normToValue(const CAudioParamInfo& info, int32_t element, double norm) const
{
    const double lo = info.getMinValue(element), hi = info.getMaxValue(element);
    // Also holds for a reversed range: lo 10, hi 0 and norm 0.25 give 7.5.
    return lo + (hi - lo) * limitNorm(norm);
}

double CAudioParamConverter::valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const
{
    const double lo = info.getMinValue(element), hi = info.getMaxValue(element);
    // The bounds must differ. A range of 0..10 and a value of 15 give 1.5.
    return (value - lo) / (hi - lo);
}

double CAudioParamConverter::limitToRange(const CAudioParamInfo& info, int32_t element, double value)
{
    const double lo = info.getMinValue(element), hi = info.getMaxValue(element);
    const double low = hi >= lo ? lo : hi, high = hi >= lo ? hi : lo;
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

double CAudioParamConverter::limitNorm(double norm)
{
    if (!(norm > 0.0))
        return 0.0;  // NaN included
    return norm < 1.0 ? norm : 1.0;
}

double CAudioParamConverter::logNormToValue(double lo, double hi, double norm)
{
    // Both bounds must be above zero: 20..20000 at 0.5 gives about 632.5.
    return std::exp(std::log(lo) + norm * std::log(hi / lo));
}

double CAudioParamConverter::logValueToNorm(double lo, double hi, double value)
{
    return std::log(value / lo) / std::log(hi / lo);
}

double CAudioParamConverter::squareNormToValue(double lo, double hi, double norm)
{
    return lo + norm * norm * (hi - lo);
}

double CAudioParamConverter::squareValueToNorm(double lo, double hi, double value)
{
    // fabs keeps the root real for a value beyond lo, which shares its mirror image's position: in
    // 0..4, both -1 and 1 give 0.5.
    return std::sqrt(std::fabs((value - lo) / (hi - lo)));
}

CErrorList* CAudioParamConverter::readDecimals(int32_t& decimals, int32_t lo, int32_t hi, const char* message)
{
    // The gain and real converters pass a lo of 0, so the default of -1 makes a missing attribute
    // fail too.
    decimals = getIntAttr("decimals", -1);
    if (decimals >= lo && decimals <= hi)
        return nullptr;
    return ZEM_ERROR(nullptr, getFullName(), message, getStringAttr("decimals"));
}

}  // namespace zem
