#pragma once
// "audio:cvt-gain": a linear gain shown and typed in decibels, mapped to the
// normalised position logarithmically (linear in decibels). The limits are
// gains; definitions give them in decibels.

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

class CAudioParamConverterGain : public CAudioParamConverter {
public:
    // Reads and checks "decimals" (0 to 10).
    [[nodiscard]] CErrorList* init() override;
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
    double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const override;
    double valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const override;

    // 20 / ln 10: decibels = kDecibelsPerNeper * ln(gain).
    static constexpr double kDecibelsPerNeper = 8.685889638065037;

    int32_t decimals = 0;
};

}  // namespace zem
