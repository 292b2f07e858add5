#pragma once
// "audio:cvt-percent": a fraction shown in percent;
// its normalised mapping is the base's linear one.
// Contracts and threads as for every converter (CAudioParamConverter.h).

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

// Stored 0..1, shown as 0..100 with one decimal (none in the compact display).
class CAudioParamConverterPercent : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
};

}  // namespace zem
