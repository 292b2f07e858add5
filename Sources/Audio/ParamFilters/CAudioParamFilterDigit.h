#pragma once
// The digit filter: reads the elements of one group of its source as decimal
// digits (element 0 the ones) and writes the number they make, times its
// scale ("multiplier" divided by ten "decimals" times), into element 0 of
// the same group of its first destination, limited to the destination's
// range. The product turns the host's delay digits into "audio-delay"
// (seconds) and "sample-delay" (samples) with it.

#include "Audio/ParamFilters/CAudioParamFilter.h"

namespace zem {

class CAudioParamFilterDigit : public CAudioParamFilter {
public:
    // The base init, then "decimals" (0..32, missing: 0) and "multiplier"
    // (missing: 1.0) from the definition.
    [[nodiscard]] CErrorList* init(CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                   const CStringArray& sourceNames, const CStringArray& destinationNames) override;
    // Recomputes group `change.group` from the source's stored digits and
    // applies it to the destination under the destination's own outermost
    // lock context when it differs from what the destination holds. A
    // destination without a valid storage, of strings, or a result that is
    // not a number, is left alone.
    void apply(CAudioParam* source, const CAudioParamChange& change, const CAudioParamChangeOptions& options) override;

    double getScale() const { return scale; }

    static constexpr int32_t kMaxDecimals = 32;

private:
    double scale = 0.0;
};

}  // namespace zem
