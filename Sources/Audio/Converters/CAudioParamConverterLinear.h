#pragma once
// The converters whose normalised mapping is linear: percent ("audio:cvt-percent"),
// plain numbers with a fixed number of decimals ("audio:cvt-real") and the
// texts of string parameters ("audio:cvt-text"). Contracts and threads as
// for every converter (CAudioParamConverter.h).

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

// A number shown with "decimals" decimals (0 to 10; none in the compact display).
class CAudioParamConverterReal : public CAudioParamConverter {
public:
    // Reads and checks "decimals".
    CErrorList* init() override;
    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;

    int32_t decimals = 0;
};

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
