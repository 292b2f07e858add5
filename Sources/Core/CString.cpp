#include "Core/CString.h"

#include <cstring>

namespace zem {

// The layout is fixed: 48 inline bytes, then the data pointer, capacity,
// length and width flag.
static_assert(CString::kInlineBytes == 48, "inline buffer size");
static_assert(sizeof(CString) == (sizeof(void*) == 4 ? 64 : 72), "CString layout");

const CString emptyString;

const CString& getEmptyString()
{
    return emptyString;
}

namespace {

// Growth slack in bytes: room for a few more units without a new block.
inline uint32_t growthSlack(bool wide)
{
    return wide ? 16u : 8u;
}

// Whether p points into the content of s (terminator included).
bool pointsInside(const CString& s, const void* p)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(s.getData());
    const uintptr_t end = begin + (uintptr_t(s.getLength()) + 1u) * (s.isWide() ? 2u : 1u);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at < end;
}

}  // namespace

CString::CString(const char* text) : CString()
{
    if (!text)
        return;
    const size_t n = strlen(text);
    memcpy(setLength(int(n), false), text, n);
}

CString::CString(const CString& other) : CString()
{
    assign(other);
}

CString::~CString()
{
    if (!isInline())
        memFree(data);
}

CString& CString::operator=(const char* text)
{
    if (text && pointsInside(*this, text)) {
        CString copy(text);
        assign(copy);
        return *this;
    }
    if (wide) {
        setLength(0, false);
        toNarrow();
    }
    const size_t n = text ? strlen(text) : 0;
    memcpy(setLength(int(n), false), text ? text : "", n);
    return *this;
}

void* CString::setLength(int units, bool keep)
{
    const uint32_t unitSize = wide ? 2u : 1u;
    const uint32_t need = (uint32_t(units) + 1u) * unitSize;
    if (isInline()) {
        if (need > uint32_t(kInlineBytes)) {
            const uint32_t size = need + growthSlack(wide);
            void* block = memAlloc(size);
            if (keep)
                memcpy(block, inlineBuffer, (uint32_t(length) + 1u) * unitSize);
            data = block;
            capacity = int32_t(size);
        }
    } else if (need > uint32_t(capacity)) {
        const uint32_t size = need + growthSlack(wide);
        if (keep) {
            data = memRealloc(data, size);
        } else {
            memFree(data);
            data = memAlloc(size);
        }
        capacity = int32_t(size);
    } else if (uint32_t(capacity) >= 2u * need) {
        // At least half the block would stand empty: shrink to exactly need.
        if (keep) {
            data = memRealloc(data, need);
        } else {
            memFree(data);
            data = memAlloc(need);
        }
        capacity = int32_t(need);
    }
    length = units;
    if (wide)
        static_cast<uint16_t*>(data)[units] = 0;
    else
        static_cast<uint8_t*>(data)[units] = 0;
    return data;
}

void CString::clear()
{
    setLength(0, false);
}

void CString::toWide()
{
    if (wide)
        return;
    const uint32_t need = 2u * uint32_t(length) + 2u;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    if (isInline()) {
        if (need > uint32_t(kInlineBytes)) {
            // Exactly the room needed: a widened string rarely grows further.
            data = memAlloc(need);
            capacity = int32_t(need);
        }
    } else if (need > uint32_t(capacity)) {
        data = memRealloc(data, need);
        capacity = int32_t(need);
        src = static_cast<const uint8_t*>(data);
    }
    // Backwards from the terminator, so that the conversion works in place.
    uint16_t* dst = static_cast<uint16_t*>(data);
    for (int i = length; i >= 0; --i)
        dst[i] = src[i];
    wide = 1;
}

void CString::toNarrow()
{
    if (!wide)
        return;
    const uint16_t* src = static_cast<const uint16_t*>(data);
    uint8_t* dst = static_cast<uint8_t*>(data);
    // Forwards: byte i is written after unit i (at byte 2i) has been read.
    for (int i = 0; i <= length; ++i)
        dst[i] = uint8_t(src[i]);
    wide = 0;
}

CString CString::narrowedCopy() const
{
    CString result;
    uint8_t* dst = static_cast<uint8_t*>(result.setLength(length, false));
    if (wide) {
        const uint16_t* src = wideText();
        for (int i = 0; i < length; ++i)
            dst[i] = uint8_t(src[i]);
    } else {
        memcpy(dst, data, size_t(length));
    }
    return result;
}

void CString::assign(const CString& other)
{
    if (this == &other)
        return;
    if (wide != other.wide) {
        setLength(0, false);
        if (other.wide)
            toWide();
        else
            toNarrow();
    }
    const int n = other.length;
    void* dst = setLength(n, false);
    memcpy(dst, other.data, size_t(n) * (wide ? 2u : 1u));
}

void CString::append(const CString& other)
{
    if (other.wide && !wide)
        toWide();
    const int added = other.length;  // taken before a self-append changes it
    const int old = length;
    void* dst = setLength(old + added, true);
    if (!wide) {
        memcpy(static_cast<uint8_t*>(dst) + old, other.data, size_t(added));
    } else if (other.wide) {
        memcpy(static_cast<uint16_t*>(dst) + old, other.data, size_t(added) * 2u);
    } else {
        const uint8_t* src = static_cast<const uint8_t*>(other.data);
        uint16_t* out = static_cast<uint16_t*>(dst) + old;
        for (int i = 0; i < added; ++i)
            out[i] = src[i];
    }
}

void CString::appendText(const char* text)
{
    const int added = int(strlen(text));
    if (added == 0)
        return;
    // A text taken from this string's own buffer would not survive a move.
    if (pointsInside(*this, text)) {
        append(CString(text));
        return;
    }
    const int old = length;
    void* dst = setLength(old + added, true);
    if (!wide) {
        memcpy(static_cast<uint8_t*>(dst) + old, text, size_t(added));
    } else {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(text);
        uint16_t* out = static_cast<uint16_t*>(dst) + old;
        for (int i = 0; i < added; ++i)
            out[i] = src[i];
    }
}

void CString::appendChar(char c)
{
    const int old = length;
    void* dst = setLength(old + 1, true);
    if (wide)
        static_cast<uint16_t*>(dst)[old] = uint8_t(c);
    else
        static_cast<uint8_t*>(dst)[old] = uint8_t(c);
}

void CString::appendWideChar(int unit)
{
    if (unit > 255 && !wide)
        toWide();
    const int old = length;
    void* dst = setLength(old + 1, true);
    if (wide)
        static_cast<uint16_t*>(dst)[old] = uint16_t(unit);
    else
        static_cast<uint8_t*>(dst)[old] = uint8_t(unit);
}

CString CString::concat(const char* text) const
{
    CString result(*this);
    result.appendText(text);
    return result;
}

CString operator+(const CString& a, const CString& b)
{
    CString result(a);
    result.append(b);
    return result;
}

CString operator+(const char* text, const CString& b)
{
    CString result(text);
    result.append(b);
    return result;
}

// Unit by unit as unsigned values up to the first difference or the first
// zero unit; 8-bit characters compare as their zero-extended values, so both
// widths share one total order.
int CString::compare(const CString& other) const
{
    if (!wide && !other.wide)
        return strcmp(text(), other.text());  // compares as unsigned char
    if (wide && other.wide) {
        const uint16_t* a = wideText();
        const uint16_t* b = other.wideText();
        for (;; ++a, ++b) {
            if (*a != *b)
                return *a < *b ? -1 : 1;
            if (*a == 0)
                return 0;
        }
    }
    for (int i = 0;; ++i) {
        const unsigned a = charAt(i);
        const unsigned b = other.charAt(i);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}

bool CString::operator==(const CString& other) const
{
    return compare(other) == 0;
}

bool CString::operator==(const char* text) const
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text ? text : "");
    if (!wide)
        return strcmp(this->text(), reinterpret_cast<const char*>(b)) == 0;
    const uint16_t* a = wideText();
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == 0)
            return true;
    }
}

namespace {

// Decodes UTF-8 into a string, one sequence at a time. byteCount < 0 means a
// NUL-terminated text; there a NUL also ends the text where it stands in
// place of a continuation byte.
void decodeUTF8(CString& s, const uint8_t* in, int byteCount)
{
    s.setLength(0, false);
    s.toNarrow();
    const bool counted = byteCount >= 0;
    int pos = 0;   // next byte
    int out = 0;   // units written
    for (;;) {
        if (counted && pos >= byteCount)
            break;
        const uint32_t lead = in[pos];
        int extra;
        uint32_t cp;
        if (lead < 0x80) {
            extra = 0;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            ++pos;  // stray continuation byte or 0xF8..0xFF
            continue;
        }
        ++pos;
        bool cut = false;
        for (int k = 0; k < extra; ++k) {
            if (counted ? pos >= byteCount : in[pos] == 0) {
                cut = true;
                break;
            }
            cp = (cp << 6) | (in[pos] & 0x3Fu);
            ++pos;
        }
        if (cut || cp == 0)
            break;
        if (out == s.getLength())
            s.setLength(s.getLength() + 32, true);
        if (cp > 255 && !s.isWide())
            s.toWide();
        // Code points beyond 0xFFFF keep their low 16 bits: no surrogates.
        if (s.isWide())
            static_cast<uint16_t*>(s.getData())[out] = uint16_t(cp);
        else
            static_cast<uint8_t*>(s.getData())[out] = uint8_t(cp);
        ++out;
    }
    s.setLength(out, true);
}

}  // namespace

void CString::setUTF8(const char* utf8)
{
    decodeUTF8(*this, reinterpret_cast<const uint8_t*>(utf8 ? utf8 : ""), -1);
}

void CString::setUTF8(const char* utf8, int byteCount)
{
    decodeUTF8(*this, reinterpret_cast<const uint8_t*>(utf8), utf8 && byteCount > 0 ? byteCount : 0);
}

}  // namespace zem
