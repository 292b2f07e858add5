#pragma once
// "audio:cvt-freq": a frequency in hertz, shown with a "k" suffix from about
// 1 kHz, typed with or without it, mapped logarithmically; and
// "audio:cvt-bw": a bandwidth with two decimals, mapped by a square law.

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

class CAudioParamConverterFreq : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
    double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const override;
    double valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const override;

    // The display of a frequency; needs no converter object (the control
    // surface editor calls it directly).
    static CString formatFrequency(double hertz, int32_t mode);

private:
    // The text as hertz, a trailing 'k' or 'K' meaning thousands.
    static double readHertz(const CString& text, double defaultValue, bool* ok);
};

class CAudioParamConverterBW : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
    double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const override;
    double valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const override;
};

}  // namespace zem
