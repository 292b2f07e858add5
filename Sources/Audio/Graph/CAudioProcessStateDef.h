#pragma once
// The state definitions a composite process may hold. A bypass state ("id")
// is engaged when the parameter "param" (and "and-param", when named) is
// within 0.1 of "value" / "and-value" or inside "range" / "and-range",
// optionally inverted; children and links naming an engaged state are left
// out. A link state names the parameter whose rounded value selects the
// link definitions filed under that state id.
//
// Built while the shared tree loads and read-only afterwards: any thread may
// read the fields.

#include "Audio/Graph/CAudioProcessStateRange.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioProcessBypassStateDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    int32_t id = -1;
    CString param;
    double value = 1.0;
    CAudioProcessStateRange range;
    CString andParam;
    double andValue = 1.0;
    CAudioProcessStateRange andRange;
    bool isMultiband = false;
    bool isInverted = false;
    bool isGroup0 = false;
    bool isAndGroup0 = false;
};

class CAudioProcessLinkStateDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    CString param;  // full name, bound as written
};

}  // namespace zem
