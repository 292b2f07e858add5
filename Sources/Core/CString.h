#pragma once
// The one string type: 8-bit characters (code points 0 to 255) or 16-bit
// UTF-16 code units, a width flag per string, always terminated. Up to 47
// 8-bit characters or 23 16-bit units live in the inline buffer; longer
// content moves to a block of the small-object allocator and never returns
// inline. No lock: whoever shares a string guards it.

#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CStringArray;

class CString {
public:
    static constexpr int kInlineBytes = 48;

    // Constant-initialised where it can be, so that emptyString is ready
    // before any other static object's constructor runs.
    constexpr CString() : inlineBuffer{}, data(inlineBuffer), capacity(0), length(0), wide(0) {}
    CString(const char* text);  // byte by byte as 8-bit characters; null gives ""
    CString(const CString& other);
    ~CString();
    CString& operator=(const CString& other)
    {
        assign(other);
        return *this;
    }
    CString& operator=(const char* text);

    // Strings held by pointer live on the small-object allocator.
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Storage and width.
    void* setLength(int units, bool keep);
    void clear();
    void toWide();
    void toNarrow();
    CString narrowedCopy() const;

    // Assignment and concatenation (the result takes the wider width).
    void assign(const CString& other);
    void append(const CString& other);
    void appendText(const char* text);
    void appendChar(char c);
    void appendWideChar(int unit);
    CString concat(const char* text) const;
    CString& operator+=(const CString& other)
    {
        append(other);
        return *this;
    }
    CString& operator+=(const char* text)
    {
        appendText(text);
        return *this;
    }

    // Access and comparison, by code-unit value whatever the widths.
    unsigned charAt(int index) const
    {
        return wide ? unsigned(static_cast<const uint16_t*>(data)[index])
                    : unsigned(static_cast<const uint8_t*>(data)[index]);
    }
    bool operator==(const CString& other) const;
    bool operator!=(const CString& other) const { return !(*this == other); }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    int differs(const char* text) const { return *this == text ? 0 : 1; }
    // Negative, zero or positive: the one total order of the string-keyed maps.
    int compare(const CString& other) const;
    bool operator<(const CString& other) const { return compare(other) < 0; }

    // UTF-8 decoding; a code point above 255 widens the string.
    void setUTF8(const char* utf8);
    void setUTF8(const char* utf8, int byteCount);

    int getLength() const { return length; }
    bool isEmpty() const { return length == 0; }
    bool isWide() const { return wide != 0; }
    bool isInline() const { return data == inlineBuffer; }
    int getCapacity() const { return capacity; }  // heap block size in bytes
    // The content: 8-bit characters (when not wide) or 16-bit units (when wide).
    const char* text() const { return static_cast<const char*>(data); }
    const uint16_t* wideText() const { return static_cast<const uint16_t*>(data); }
    void* getData() { return data; }
    const void* getData() const { return data; }

    // Numbers to text (8-bit results).
    static CString fromInt(int value, int minDigits = 0, int radix = 10);
    static CString fromDouble(double value, int decimals);
    static CString fromFixedPoint(int64_t value, int decimals);
    static CString fromInt64(int64_t value);
    static CString fromBool(bool value);

    // Text to numbers; a refused text gives the default and *ok = false.
    int toInt(int defaultValue = 0, bool* ok = nullptr) const;
    double toDouble(double defaultValue = 0.0, bool* ok = nullptr) const;

    // Substrings and search.
    CString mid(int start, int count = -1) const;
    CString trimmed() const;
    int find(char c, int from = 0) const;
    int reverseFind(char c, int from = -1) const;
    int reverseFindString(const CString& sub, int from = -1) const;
    bool matchWildcard(const CString& pattern, int textPos = 0, int patternPos = 0) const;

    // Editing in place.
    void replaceChar(char from, char to);
    void replaceAll(const char* find, const char* replacement);
    void replaceRange(int start, int count, const CString& text);

    // Splitting and the "%1".."%9" message formatter.
    void split(CStringArray& out, int separator, bool skipEmpty) const;
    CString format(const CStringArray& args) const;

private:
    char inlineBuffer[kInlineBytes];
    void* data;
    int32_t capacity;
    int32_t length;
    uint8_t wide;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const char* text, const CString& b);

// The shared empty string: the default of every optional string argument.
extern const CString emptyString;
const CString& getEmptyString();

}  // namespace zem
