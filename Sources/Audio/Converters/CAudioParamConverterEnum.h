#pragma once
// "audio:cvt-enum": whole-numbered states shown by name. State i names the
// value round(minimum) + i; each state may carry a host name of at most 7
// characters ("Lo-shelf|Lo-shlf"). Typed text is read as an integer, never
// as a name. The name lists change only in readStateNames, which runs while
// the shared tree is built; afterwards every operation only reads.

#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CStringArray.h"

namespace zem {

class CAudioParamConverterEnum : public CAudioParamConverter {
public:
    // The base registration and the handler of "state-names".
    static void initClassInfo(CClassInfo* info);

    double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text, bool* ok) const override;
    // The state name (mode 2: the host name), or "Reserve" outside the list.
    CString valueToText(const CAudioParamInfo& info, int32_t element, double value, const CAudioParamData* data,
                        int32_t mode) const override;
    // Rounded to a whole state.
    double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const override;
    // Rebuilds both name lists from "state-names" (';'-separated, empty
    // pieces skipped). Never fails.
    [[nodiscard]] virtual CErrorList* readStateNames();

    // Host names keep at most this many characters.
    static constexpr int kHostNameLength = 7;

    CStringArray stateNames;
    CStringArray shortNames;
};

}  // namespace zem
