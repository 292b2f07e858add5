#pragma once
// "audio:cvt-text": the texts of string parameters;
// its normalised mapping is the base's linear one.
// Contracts and threads as for every converter (CAudioParamConverter.h).

#include "Audio/Converters/CAudioParamConverter.h"

namespace zem {

// The value is an item id of the holder's dictionary; the text is that
// item's. Typed text is stored by the caller, never parsed here.
class CAudioParamConverterText : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
};

}  // namespace zem
