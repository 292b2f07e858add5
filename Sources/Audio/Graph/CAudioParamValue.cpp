/*
 * Looks up one value in flat arrays of esize-wide elements, the group's own first, then the
 * defaults.
 */
#include "Audio/Graph/CAudioParamValue.h"

#include "Audio/Params/CAudioParamStorage.h"

namespace zem {

double storageValue(const CAudioParamStorage* s, int32_t g, int32_t e, double fallback)
{
    if (!s || !s->valid)
        return fallback;
    // With esize 2, element 3 is read at index 6; 0 or less counts as 1.
    const int32_t esize = s->layout.esize > 0 ? s->layout.esize : 1;
    if (g >= 0 && g < s->getGroupCount() && e >= 0 && e < s->getElementCount(g) && s->getGroupValues(g))
        return s->getGroupValues(g)[e * esize];
    const int32_t common = s->getDefaultElementCount();
    if (common <= 0)
        return fallback;
    if (e >= 0 && e < common)
        return s->defaults.getValues()[e * esize];
    return s->defaults.getValues()[0];
}

}  // namespace zem
