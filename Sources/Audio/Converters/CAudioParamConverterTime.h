#pragma once
// "audio:cvt-time": a value stored in its own unit (seconds here) and shown
// divided by "scale" (milliseconds with the default 0.001), with fewer
// decimals as the number grows. "is-log" picks the logarithmic mapping,
// "is-exact" the linear one and a fixed number of decimals, otherwise the
// mapping is a square law; "is-precise" adds one decimal.

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

class CAudioParamConverterTime : public CAudioParamConverter {
public:
    // Reads "is-log", "scale", "is-exact" and "is-precise".
    [[nodiscard]] CErrorList* init() override;
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
    double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const override;
    double valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const override;

    bool isLog = false;
    double scale = 0.0;
    bool isExact = false;
    int32_t precise = 0;
};

}  // namespace zem
