#pragma once
// The value converters: objects of the shared tree (under "audio.paramcvt")
// that turn a parameter's stored value into display text and back, and map
// it to and from a normalised position. Every operation gets the parameter's
// info and the value index it serves (`element`) and reads that index's
// minimum and maximum from the info.
//
// Threads: after initChilds a converter never changes, so any thread may call
// the conversion operations at any time without a lock. normToValue and
// valueToNorm allocate nothing (they run on the audio thread for automation);
// the text operations allocate only the string they return.

#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CAudioParamData;
class CAudioParamInfo;

// Display modes of valueToText.
constexpr int32_t kConvertNormal = 0;
constexpr int32_t kConvertCompact = 1;
constexpr int32_t kConvertHost = 2;

class CAudioParamConverter : public CObject {
public:
    // Reads "label".
    [[nodiscard]] CErrorList* initChilds() override;

    // The value a text denotes, limited to the element's range; *ok (when
    // given) tells whether the text parsed, and a failed text gives the
    // class's fallback.
    virtual double textToValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                               bool* ok) const = 0;
    // The same without the limit (definition texts).
    virtual double parseValue(const CAudioParamInfo& info, int32_t element, const CString& text,
                              bool* ok) const = 0;
    // The display text without the label. `data` is the value holder's
    // dictionary; only the text converter reads it (null gives "").
    virtual CString valueToText(const CAudioParamInfo& info, int32_t element, double value,
                                const CAudioParamData* data, int32_t mode) const = 0;
    // A normalised position, taken as 0 when not a number and limited to 0..1,
    // to a value; linear by default.
    virtual double normToValue(const CAudioParamInfo& info, int32_t element, double norm) const;
    // A value to its normalised position, not limited; linear by default.
    virtual double valueToNorm(const CAudioParamInfo& info, int32_t element, double value) const;

    // The unit shown after the value ("%", "dB", "ms" or empty).
    CString label;

protected:
    // Limits a value to the element's range, whichever bound is the larger.
    static double limitToRange(const CAudioParamInfo& info, int32_t element, double value);
    // NaN gives 0; otherwise limited to 0..1.
    static double limitNorm(double norm);
    // Mappings shared by several classes: logarithmic (lo at 0, hi at 1, the
    // geometric mean at 0.5) and square law (value - lo grows with norm^2).
    static double logNormToValue(double lo, double hi, double norm);
    static double logValueToNorm(double lo, double hi, double value);
    static double squareNormToValue(double lo, double hi, double norm);
    static double squareValueToNorm(double lo, double hi, double value);
    // Reads "decimals" (default -1); outside lo..hi it fails with `message`,
    // %1 the attribute's text.
    [[nodiscard]] CErrorList* readDecimals(int32_t& decimals, int32_t lo, int32_t hi, const char* message);
};

}  // namespace zem
