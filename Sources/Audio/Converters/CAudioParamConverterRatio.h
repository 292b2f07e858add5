#pragma once
// "audio:cvt-ratio": ratios shown "1:v" (v about 1 or more) or "1/v:1",
// typed as "a:b" (b / a) or a single number x (x:1), mapped to the
// normalised position linearly in the arctangent of the value.

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

class CAudioParamConverterRatio : public CAudioParamConverter {
public:
    // Reads and checks "decimals" (1 to 10).
    [[nodiscard]] CErrorList* init() override;
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
    double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const override;
    double valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const override;

    // Reads "a:b" or "x"; false for anything else or a zero denominator.
    // A ratio within 0.001 of 1 reads as 0.999.
    static bool parseRatio(const CString& text, double& value);

    int32_t decimals = 0;
};

}  // namespace zem
