#pragma once
// The half-band filter generator of the definitions.

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/CArray.h"

#include <cstdint>

namespace zem {

// "audio:fltgen-hbf": one stage of a polyphase half-band kind (type 0, gain
// 0.5; type 2, gain 1) or of the first-order all-pass chain (type 1), from
// the comma-separated coefficient lists "a" and "b".
class CAudioFilterHBFGen : public CAudioFilterGen {
public:
    // Checks what the stage's kernels will read: types 0 and 2 take 1 to 8
    // "a" coefficients and at least as many "b"; type 1 takes six in all.
    [[nodiscard]] CErrorList* init() override;
    void generate(CAudioFilterDesc& desc, double sampleRate, const double* extra, int32_t extraCount) override;

    // The value of one coefficient piece: an optional '-', decimal digits,
    // optionally '.' or ',' and decimal digits (at most 18 on either side);
    // any other piece is 0.
    static double parseCoefficient(const CString& piece);

    static constexpr int kMaxPairs = 8;

    int32_t type = 0;
    CArray<double, 4> a;
    CArray<double, 4> b;

private:
    void readList(CArray<double, 4>& list, const char* attribute);
};

}  // namespace zem
