// Numbers to text and back, substrings, search, editing, splitting, wildcard
// matching and the message formatter. Every operation works on both widths;
// a result built from part of a string keeps its width, one built from
// nothing is 8-bit.

#include "Core/CMath.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cmath>
#include <cstring>

namespace zem {

namespace {

// The largest index into the table below; fromDouble clamps to it before the lookup.
constexpr int kMaxDecimals = 20;
// Padding beyond this serves no caller and would only risk huge blocks.
constexpr int kMaxMinDigits = 255;

// These powers are all exact in a double, so scaling by one adds no error beyond the rounding of
// the multiplication itself.
const double kPowersOfTen[kMaxDecimals + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20,
};

// A double already rounded to an integer, as int64: out-of-range values
// saturate and NaN gives 0 instead of the undefined plain conversion.
int64_t saturateToInt64(double r)
{
    // NaN is the one value that differs from itself.
    if (r != r)
        return 0;
    // The bound is 2^63, which a double holds exactly. INT64_MAX is not representable and would
    // round up to this same value, so the test has to be >= and not >.
    if (r >= 9223372036854775808.0)
        return INT64_MAX;
    if (r <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(r);
}

// Two's-complement reinterpretation without implementation-defined casts.
int32_t wrapToInt32(uint32_t v)
{
    // For the upper half, ~v fits in an int32_t, so each step stays in range: 0xFFFFFFFE has ~v =
    // 1 and gives -1 - 1 = -2.
    return v <= uint32_t(INT32_MAX) ? int32_t(v) : -int32_t(~v) - 1;
}

// Least significant digit first into buf; returns the digit count.
int decimalDigitsReversed(uint64_t magnitude, char* buf)
{
    int n = 0;
    // The body runs at least once, so zero yields the digit '0'. The largest 64-bit value has 20
    // digits, which is the size buf must have.
    do {
        buf[n++] = char('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    return n;
}

// Magnitude of a signed value, well defined for the most negative one.
uint64_t magnitudeOf(int64_t v)
{
    // Unsigned subtraction wraps by definition: -5 converts to 2^64 - 5, and taking that from 0
    // leaves 5. INT64_MIN becomes 2^63.
    return v < 0 ? 0u - uint64_t(v) : uint64_t(v);
}

// Makes dst hold count units of src from start, in src's width.
void copyUnits(CString& dst, const CString& src, int start, int count)
{
    // The target becomes wide before it is sized, so that its buffer is made of two-byte units.
    // Start and count must already lie inside src; callers clamp them first. A narrow source
    // relies on dst being a new 8-bit string, as the callers pass.
    if (src.isWide()) {
        dst.toWide();
        memcpy(dst.setLength(count, false), src.wideText() + start, size_t(count) * 2u);
    } else {
        memcpy(dst.setLength(count, false), src.text() + start, size_t(count));
    }
}

CString unitsCopy(const CString& src, int start, int count)
{
    CString result;
    copyUnits(result, src, start, count);
    return result;
}

bool isWhite(unsigned u)
{
    return u == 9 || u == 10 || u == 13 || u == 32;
}

// Value of a hex digit in either case, or -1. The result can be as high as 15, so a caller working
// in a smaller radix must still compare it with that radix.
int digitValue(unsigned u)
{
    if (u >= '0' && u <= '9')
        return int(u - '0');
    if (u >= 'A' && u <= 'F')
        return int(u - 'A' + 10);
    if (u >= 'a' && u <= 'f')
        return int(u - 'a' + 10);
    return -1;
}

}  // namespace

// An unsupported radix falls back to 10. minDigits counts digits without the sign, so -5 with 3
// digits gives "-005". Other radices also print sign and magnitude: -255 in radix 16 is "-FF".
CString CString::fromInt(int value, int minDigits, int radix)
{
    if (radix < 2 || radix > 36)
        radix = 10;
    if (minDigits > kMaxMinDigits)
        minDigits = kMaxMinDigits;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps INT_MIN well defined; its magnitude is 2^31.
    uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
    char digits[32];  // 32 binary digits at most
    int count = 0;
    do {
        const uint32_t d = magnitude % uint32_t(radix);
        digits[count++] = char(d < 10 ? '0' + d : 'A' + (d - 10));
        magnitude /= uint32_t(radix);
    } while (magnitude != 0);
    const int padded = count < minDigits ? minDigits : count;
    const int sign = negative ? 1 : 0;
    CString result;
    char* out = static_cast<char*>(result.setLength(sign + padded, false));
    if (negative)
        *out++ = '-';
    for (int i = count; i < padded; ++i)
        *out++ = '0';
    // The digits were produced lowest first, so they are read back from the end.
    while (count > 0)
        *out++ = digits[--count];
    return result;
}

CString CString::fromInt64(int64_t value)
{
    char digits[20];
    int count = decimalDigitsReversed(magnitudeOf(value), digits);
    const int sign = value < 0 ? 1 : 0;
    CString result;
    char* out = static_cast<char*>(result.setLength(sign + count, false));
    if (sign)
        *out++ = '-';
    while (count > 0)
        *out++ = digits[--count];
    return result;
}

// Treats value as a count of 10^-decimals units. -1234 with 2 decimals gives "-12.34"; 5 with 2
// decimals has one digit but total is 3, so it gives "0.05".
CString CString::fromFixedPoint(int64_t value, int decimals)
{
    if (decimals < 1)
        return fromInt64(value);
    if (decimals > kMaxMinDigits)
        decimals = kMaxMinDigits;
    char digits[20];
    int count = decimalDigitsReversed(magnitudeOf(value), digits);
    // Zero-fill above the digits up to the fraction plus one integer digit.
    const int total = count > decimals ? count : decimals + 1;
    const int sign = value < 0 ? 1 : 0;
    CString result;
    // The extra unit is for the decimal point.
    char* out = static_cast<char*>(result.setLength(sign + total + 1, false));
    if (sign)
        *out++ = '-';
    // i is the power-of-ten position counted from the lowest digit, so the point goes in just
    // before position decimals - 1, the first fraction digit.
    for (int i = total - 1; i >= 0; --i) {
        if (i == decimals - 1)
            *out++ = '.';
        *out++ = i < count ? digits[i] : '0';
    }
    return result;
}

CString CString::fromDouble(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > kMaxDecimals)
        decimals = kMaxDecimals;
    // The value is scaled to an integer and printed as fixed point: 2.5 with 1 decimal becomes 25,
    // then "2.5". The scaled value is what has to fit 64 bits, so more decimals leave less range
    // before saturation. A small negative that rounds to zero loses its sign.
    const int64_t rounded = saturateToInt64(roundHalfAway(value * kPowersOfTen[decimals]));
    return decimals == 0 ? fromInt64(rounded) : fromFixedPoint(rounded, decimals);
}

CString CString::fromBool(bool value)
{
    return CString(value ? "true" : "false");
}

// Accepts an optional '-', then decimal, hex after "0x", "#" or "$", or octal after a leading 0.
// The whole text must be digits of that radix: "017" gives 15, while "08", a bare "0x", a lone
// sign, blanks and the empty text give defaultValue with ok false.
int CString::toInt(int defaultValue, bool* ok) const
{
    const int n = length;
    int i = 0;
    bool negative = false;
    if (i < n && charAt(i) == '-') {
        negative = true;
        ++i;
    }
    uint32_t radix = 10;
    bool accepted = false;
    uint32_t value = 0;
    if (i < n && charAt(i) == '0') {
        // Without this case a plain "0" would be taken as an octal prefix with no digits after it
        // and be refused.
        if (i + 1 == n) {
            accepted = true;  // a lone "0"
            i = n;
        } else if (charAt(i + 1) == 'x' || charAt(i + 1) == 'X') {
            radix = 16;
            i += 2;
        } else {
            radix = 8;
            i += 1;
        }
    } else if (i < n && (charAt(i) == '#' || charAt(i) == '$')) {
        radix = 16;
        ++i;
    }
    if (!accepted && i < n) {
        accepted = true;
        // Unsigned so that long texts wrap instead of overflowing.
        for (; i < n; ++i) {
            const int d = digitValue(charAt(i));
            if (d < 0 || uint32_t(d) >= radix) {
                accepted = false;
                break;
            }
            value = value * radix + uint32_t(d);
        }
    }
    if (ok)
        *ok = accepted;
    if (!accepted)
        return defaultValue;
    // The sign is applied before the conversion, so "-2147483648" comes out exactly. Values beyond
    // 32 bits wrap: "4294967295" gives -1.
    return wrapToInt32(negative ? 0u - value : value);
}

// Collects the integer part and the fraction separately and joins them at the end: "3.25" is 3 +
// 25 / 100. Either '.' or ',' serves as the point, but only once, so "1,234.5" is refused, as are
// exponents, blanks and a plus sign. A text without digits, such as the empty one, gives zero with
// ok true.
double CString::toDouble(double defaultValue, bool* ok) const
{
    // Fraction digits beyond the 18th add less than 1e-18 and would overflow
    // the denominator; integer digits beyond the 64-bit range go on in a double.
    constexpr uint64_t kMaxDenominator = 1000000000000000000ull;
    // The largest integer that can still take one more digit, even a 9, without overflowing 64
    // bits.
    constexpr uint64_t kIntegerLimit = (UINT64_MAX - 9u) / 10u;
    const int n = length;
    int i = 0;
    bool negative = false;
    if (n > 0 && charAt(0) == '-') {
        negative = true;
        i = 1;
    }
    uint64_t integer = 0;
    double bigInteger = 0.0;
    bool big = false;
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    bool fraction = false;
    for (; i < n; ++i) {
        const unsigned u = charAt(i);
        if (u >= '0' && u <= '9') {
            const unsigned d = u - '0';
            if (fraction) {
                // Once the denominator reaches 10^18, further digits are still checked but no
                // longer counted.
                if (denominator < kMaxDenominator) {
                    numerator = numerator * 10u + d;
                    denominator *= 10u;
                }
            } else if (big) {
                bigInteger = bigInteger * 10.0 + d;
            } else if (integer > kIntegerLimit) {
                big = true;
                // The digit that would no longer fit starts the double; from here on the integer
                // variable is not used for the result.
                bigInteger = double(integer) * 10.0 + d;
            } else {
                integer = integer * 10u + d;
            }
        } else if ((u == '.' || u == ',') && !fraction) {
            fraction = true;
        } else {
            if (ok)
                *ok = false;
            return defaultValue;
        }
    }
    double value = (big ? bigInteger : double(integer)) + double(numerator) / double(denominator);
    if (ok)
        *ok = true;
    return negative ? -value : value;
}

CString CString::mid(int start, int count) const
{
    // A start equal to length passes this test and ends up as the empty string below, since no
    // units remain.
    if (start < 0 || start > length)
        return emptyString;
    // -1 asks for everything up to the end; other negative counts give the empty string. Comparing
    // with length - start avoids a sum that could overflow for a huge count.
    if (count == -1 || count > length - start)
        count = length - start;
    if (count < 1)
        return emptyString;
    return unitsCopy(*this, start, count);
}

CString CString::trimmed() const
{
    int first = 0;
    while (first < length && isWhite(charAt(first)))
        ++first;
    int last = length - 1;
    // The bound is first, not 0, so a text of nothing but white space stops with last just below
    // first.
    while (last >= first && isWhite(charAt(last)))
        --last;
    if (last < first)
        return emptyString;
    return unitsCopy(*this, first, last - first + 1);
}

int CString::find(char c, int from) const
{
    if (from < 0)
        from = 0;
    // Going through uint8_t makes characters above 127 compare as 128 to 255; a signed char would
    // turn negative and match nothing.
    const unsigned u = uint8_t(c);
    for (int i = from; i < length; ++i) {
        if (charAt(i) == u)
            return i;
    }
    return -1;
}

int CString::reverseFind(char c, int from) const
{
    if (length == 0)
        return -1;
    // -1 and positions past the end both start at the last unit. Any other negative position skips
    // the loop and finds nothing.
    if (from == -1 || from >= length)
        from = length - 1;
    const unsigned u = uint8_t(c);
    for (int i = from; i >= 0; --i) {
        if (charAt(i) == u)
            return i;
    }
    return -1;
}

int CString::reverseFindString(const CString& sub, int from) const
{
    const int subLength = sub.getLength();
    if (subLength == 0)
        return -1;
    const int latest = length - subLength;
    // from is the last position where a match may begin. In "abcabc", "bc" is found at 4 by
    // default and at 1 with from = 3. When sub is longer than the text, start is negative and the
    // loop does not run.
    int start = from == -1 || from > latest ? latest : from;
    for (int p = start; p >= 0; --p) {
        int k = 0;
        while (k < subLength && charAt(p + k) == sub.charAt(k))
            ++k;
        if (k == subLength)
            return p;
    }
    return -1;
}

// Recursive only at stars: the depth is bounded by the number of star runs.
bool CString::matchWildcard(const CString& pattern, int textPos, int patternPos) const
{
    const int textLength = length;
    const int patternLength = pattern.getLength();
    int t = textPos;
    int p = patternPos;
    if (p >= patternLength)
        return t >= textLength;
    while (pattern.charAt(p) != '*') {
        if (t >= textLength)
            return false;
        const unsigned pc = pattern.charAt(p);
        if (pc != '?' && pc != charAt(t))
            return false;
        ++t;
        ++p;
        if (p >= patternLength)
            return t >= textLength;
    }
    // A run of stars means the same as one star, and skipping it whole leaves p on a non-star unit
    // or at the end.
    while (p < patternLength && pattern.charAt(p) == '*')
        ++p;
    if (p >= patternLength)
        return true;
    // What follows the star needs at least one unit, so an exhausted text cannot match.
    if (t >= textLength)
        return false;
    const unsigned c = pattern.charAt(p);
    for (; t < textLength; ++t) {
        // Recursion starts only where the next pattern unit fits. With "a*c" on "abcc", the try at
        // 2 fails because a 'c' is left over, and the one at 3 succeeds.
        if ((c == '?' || charAt(t) == c) && matchWildcard(pattern, t, p))
            return true;
    }
    return false;
}

// Rewrites units in place; the length and width stay as they are, since both characters fit in 8
// bits.
void CString::replaceChar(char from, char to)
{
    const uint8_t f = uint8_t(from);
    const uint8_t r = uint8_t(to);
    if (wide) {
        uint16_t* units = static_cast<uint16_t*>(data);
        for (int i = 0; i < length; ++i) {
            if (units[i] == f)
                units[i] = r;
        }
    } else {
        uint8_t* bytes = static_cast<uint8_t*>(data);
        for (int i = 0; i < length; ++i) {
            if (bytes[i] == f)
                bytes[i] = r;
        }
    }
}

void CString::replaceAll(const char* find, const char* replacement)
{
    if (!find || !*find)
        return;
    if (!replacement)
        replacement = "";
    // Copies, in case either text lies inside this string.
    const CString findCopy(find);
    const CString replacementCopy(replacement);
    const uint8_t* f = reinterpret_cast<const uint8_t*>(findCopy.text());
    const uint8_t* r = reinterpret_cast<const uint8_t*>(replacementCopy.text());
    const int findLength = findCopy.getLength();
    const int replacementLength = replacementCopy.getLength();
    const size_t unitSize = wide ? 2u : 1u;
    int pos = 0;
    for (;;) {
        int at = -1;
        // charAt hides the width, so the 8-bit search text can be compared with a wide string as
        // well.
        for (int p = pos; p <= length - findLength; ++p) {
            int k = 0;
            while (k < findLength && charAt(p + k) == f[k])
                ++k;
            if (k == findLength) {
                at = p;
                break;
            }
        }
        if (at < 0)
            return;
        const int tail = length - at - findLength;
        const int newLength = length - findLength + replacementLength;
        // When growing, the room must exist before the tail moves up; when shrinking, the tail
        // must move down before the end is cut off. For "abcd" with "b" replaced by "xyz", the
        // length becomes 6 first and then "cd" moves from 2 to 4.
        if (replacementLength > findLength)
            setLength(newLength, true);
        // Read after the possible growth, because setLength may have moved the buffer.
        char* base = static_cast<char*>(data);
        memmove(base + size_t(at + replacementLength) * unitSize, base + size_t(at + findLength) * unitSize,
                size_t(tail) * unitSize);
        if (replacementLength <= findLength)
            setLength(newLength, true);
        if (wide) {
            uint16_t* units = static_cast<uint16_t*>(data) + at;
            for (int k = 0; k < replacementLength; ++k)
                units[k] = r[k];
        } else {
            memcpy(static_cast<uint8_t*>(data) + at, r, size_t(replacementLength));
        }
        // The search resumes behind the inserted text, so replacing "a" with "aa" ends instead of
        // matching its own output.
        pos = at + replacementLength;
    }
}

// Start is clamped into the string and a negative count reaches to its end. "abcdef" with start 2,
// count 1 and "XY" gives "abXYdef".
void CString::replaceRange(int start, int count, const CString& text)
{
    if (start < 0)
        start = 0;
    if (start > length)
        start = length;
    if (count < 0 || count > length - start)
        count = length - start;
    // The tail has to be saved before the string is cut at start.
    const CString tail = mid(start + count);
    // Cutting this string would also cut the text being inserted, so it is copied first.
    if (&text == this) {
        const CString copy(text);
        setLength(start, true);
        append(copy);
    } else {
        setLength(start, true);
        append(text);
    }
    append(tail);
}

// "a;;b" gives "a", "" and "b", or just "a" and "b" with skipEmpty. A separator at the very end
// adds no empty piece. This string must not be an element of out, because clearing out deletes its
// strings.
void CString::split(CStringArray& out, int separator, bool skipEmpty) const
{
    out.clear();
    const unsigned sep = unsigned(separator);
    int pos = 0;
    while (pos < length) {
        int end = pos;
        while (end < length && charAt(end) != sep)
            ++end;
        if (end > pos) {
            copyUnits(*out.addNew(), *this, pos, end - pos);
        } else if (!skipEmpty) {
            out.addNew();
        }
        pos = end + 1;
    }
}

// Replaces %1 to %9 by the arguments and %% by a percent sign. Only one digit is read, so "%10" is
// the first argument followed by '0'. A number without an argument inserts nothing, and a '%'
// before any other unit is dropped together with it. Inserted text is not scanned again.
CString CString::format(const CStringArray& args) const
{
    CString result;
    for (int i = 0; i < length; ++i) {
        const unsigned u = charAt(i);
        if (u != '%') {
            result.appendWideChar(int(u));
            continue;
        }
        if (i + 1 >= length)
            break;
        const unsigned next = charAt(++i);
        if (next >= '1' && next <= '9') {
            const int index = int(next - '1');
            if (index < args.getCount())
                result.append(args.get(index));
        } else if (next == '%') {
            result.appendChar('%');
        }
    }
    return result;
}

}  // namespace zem
