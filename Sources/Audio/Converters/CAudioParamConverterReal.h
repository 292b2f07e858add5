#pragma once
// "audio:cvt-real": a plain number with a fixed number of decimals;
// its normalised mapping is the base's linear one.
// Contracts and threads as for every converter (CAudioParamConverter.h).

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

// A number shown with "decimals" decimals (0 to 10; none in the compact display).
class CAudioParamConverterReal : public CAudioParamConverter {
public:
    // Reads and checks "decimals".
    [[nodiscard]] CErrorList* init() override;
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;

    int32_t decimals = 0;
};

}  // namespace zem
