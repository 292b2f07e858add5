/*
 * Turns two textual coefficient lists into a description with a single filter stage. All checking
 * happens in init, because generate has no way to report an error and the stage's kernels read a
 * fixed number of values whatever the lists hold. After that, generate only picks the kind and
 * gain by type and copies the stored lists.
 */
#include "Audio/Filters/CAudioFilterHBFGen.h"

#include "Audio/Kernels/FilterKernels.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

namespace {

// Half-band kinds by "a" count (pairs); 0 never reaches a stage.
const int32_t kHalfBandKinds[CAudioFilterHBFGen::kMaxPairs + 1] = {0, 13, 14, 15, 16, 17, 18, 19, 20};

// The digits from `i` on (at most 18) into `value`; false when there are none
// or too many.
bool readDigits(const CString& text, int& i, int64_t& value, int& count)
{
    value = 0;
    count = 0;
    const int length = text.getLength();
    while (i < length && text.charAt(i) >= unsigned('0') && text.charAt(i) <= unsigned('9')) {
        // Eighteen nines stay below the int64_t limit of about 9.22e18, so the multiplication
        // cannot overflow; a 19th digit fails before it is added.
        if (++count > 18)
            return false;
        value = value * 10 + int(text.charAt(i) - unsigned('0'));
        ++i;
    }
    return count > 0;
}

}  // namespace

double CAudioFilterHBFGen::parseCoefficient(const CString& piece)
{
    int i = 0;
    const int length = piece.getLength();
    const bool negative = length > 0 && piece.charAt(0) == unsigned('-');
    if (negative)
        i = 1;
    int64_t whole = 0;
    int wholeDigits = 0;
    // At least one digit must stand before the separator: "-" and ".5" both give 0.
    if (!readDigits(piece, i, whole, wholeDigits))
        return 0.0;
    double value = double(whole);
    if (i < length && (piece.charAt(i) == unsigned('.') || piece.charAt(i) == unsigned(','))) {
        ++i;
        int64_t fraction = 0;
        int fractionDigits = 0;
        if (!readDigits(piece, i, fraction, fractionDigits))
            return 0.0;
        // The digit count, not the fraction's value, sets the scale, so leading zeros count:
        // "-0.05" gives fraction 5 with 2 digits, scale 100, and 0 + 5 / 100 is negated at the
        // end.
        double scale = 1.0;
        for (int d = 0; d < fractionDigits; ++d)
            scale *= 10.0;
        value += double(fraction) / scale;
    }
    // Leftover text voids the whole piece: "1e3" stops at the 'e' and gives 0, not 1.
    if (i != length)
        return 0.0;
    return negative ? -value : value;
}

void CAudioFilterHBFGen::readList(CArray<double, 4>& list, const char* attribute)
{
    CStringArray pieces;
    getStringAttr(attribute).split(pieces, ',', true);
    // An unreadable piece still takes its place as 0.0, so the counts checked in init are counts
    // of pieces, not of valid numbers.
    for (int i = 0; i < pieces.getCount(); ++i)
        list.append(parseCoefficient(pieces.get(i)));
}

CErrorList* CAudioFilterHBFGen::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    type = getIntAttr("type", 0);
    if (type < 0 || type > 2)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioFilterHBFGen_init_FilterTypeError Invalid filter type '%1' specified.",
                         getStringAttr("type"));
    // readList appends, so it relies on the list being empty at this point.
    readList(a, "a");
    if (a.getCount() == 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients defined.");
    readList(b, "b");
    if (type == 0) {
        if (b.getCount() == 0)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients defined.");
        if (b.getCount() != a.getCount())
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should match in "
                             "'a' and 'b' coefficient lists.");
    }
    // The stage's kernels read a fixed count from the A list followed by the
    // B list: half-band kinds 2n values (n = the "a" count, at most 8), the
    // all-pass chain six.
    if (type != 1 && a.getCount() > kMaxPairs)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioFilterHBFGen_init_TooManyCoeffs Too many 'a' coefficients defined: at most "
                         "%1 are allowed.",
                         CString::fromInt(kMaxPairs));
    // Type 2 with three "a" values needs 6 in all, so at least three "b" values. Type 0 already
    // meets this through its equal counts. Type 1 may split its six freely, such as 2 and 4, as
    // long as "a" is not empty.
    const int needed = type == 1 ? 6 : 2 * a.getCount();
    if (a.getCount() + b.getCount() < needed)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioFilterHBFGen_init_NotEnoughCoeffs Filter type '%1' needs %2 coefficients "
                         "in 'a' and 'b' together.",
                         CString::fromInt(type), CString::fromInt(needed));
    return nullptr;
}

void CAudioFilterHBFGen::generate(CAudioFilterDesc& desc, double, const double*, int32_t)
{
    // The new record comes with empty coefficient lists, which the appends at the end rely on.
    desc.clear();
    CAudioFilterKernelDesc* k = desc.addKernel();
    // Keeps the table index in range: five "a" values select kind 17. Type 1 may carry more than
    // kMaxPairs values, but it does not use the table.
    const int pairs = a.getCount() <= kMaxPairs ? a.getCount() : 0;
    switch (type) {
    case 1:
        k->kind = kFilterKindAllPass;
        k->gain = 1.0;
        break;
    case 2:
        k->kind = kHalfBandKinds[pairs];
        k->gain = 1.0;
        break;
    default:
        k->kind = kHalfBandKinds[pairs];
        k->gain = 0.5;
        break;
    }
    k->branchDelay = 0;
    for (int i = 0; i < a.getCount(); ++i)
        k->a.append(a[i]);
    for (int i = 0; i < b.getCount(); ++i)
        k->b.append(b[i]);
}

}  // namespace zem
