#pragma once
// "audio:process-link": a link a composite process makes between its input,
// its children and its output: "src" and "dst" as "name" or "name/port"
// ("*" for the composite itself), the link-state group it belongs to
// ("state-id", -1 = always) and the bypass states that suppress it.
//
// Built while the shared tree loads and read-only afterwards: any thread may
// read the fields.

#include "Core/CArray.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioProcessLinkDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    // Integer text: an optional "-", then "0x"/"0X", "#" or "$" for hex, a
    // leading "0" for octal, else decimal. False for anything else.
    static bool parseInt(const CString& text, int32_t& value);

    int32_t stateId = -1;
    CArray<int32_t, 8> bypassStateIds;
    CString srcProcess;
    int32_t srcPort = 0;
    CString dstProcess;
    int32_t dstPort = 0;
};

}  // namespace zem
