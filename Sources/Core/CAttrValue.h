#pragma once
// One attribute or event parameter: a value stored in one declared type that
// reads in any of five forms. A form other than the declared one is converted
// on its first read through attrConversionTable and cached (its bit set in
// flags) until the next set, so a number given as text is parsed once.
//
// No lock, and a read is not read-only: converting a form writes the cached
// form and its bit. Two reads of one value must not run at the same time on
// different threads; the owner of the value serialises them.

#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

// The declared type of a value; also the index of its form in the table.
enum AttrType : uint32_t {
    kAttrBool = 0,
    kAttrDouble = 1,
    kAttrInt = 2,
    kAttrString = 3,
    kAttrPointer = 4,
};

constexpr int kAttrTypeCount = 5;

// The flags bit of a form: 1 shifted left by its type id.
constexpr uint32_t attrBit(AttrType type) { return 1u << uint32_t(type); }

class CAttrValue;

// Fills the destination form from the source's declared form; false when the
// value does not convert. A failed conversion may have written the
// destination, which is never read while its bit is clear. The destination is
// a bool (as uint8_t: 0 or 1), double, int32_t, CString or void* slot, by the
// target column.
using AttrConversion = bool (*)(const CAttrValue& source, void* destination);

// Indexed [from * kAttrTypeCount + to]; the diagonal and the cells of
// conversions that do not exist hold null (a null cell always fails).
extern const AttrConversion attrConversionTable[kAttrTypeCount * kAttrTypeCount];

class CAttrValue {
public:
    // The empty 8-bit string.
    CAttrValue() = default;
    // The copy rule of operator=: every cached form is kept except the
    // cached text of a non-string value.
    CAttrValue(const CAttrValue& other) { *this = other; }
    CAttrValue& operator=(const CAttrValue& other);
    ~CAttrValue() = default;

    // Each set makes its type the declared one and drops every cached form.
    void setString(const CString& text);  // in text's own width
    void setCString(const char* text);    // 8-bit; null gives ""
    void setBool(bool value);
    void setInt(int value);
    void setDouble(double value);
    void setPointer(void* value);  // never owned by the value

    AttrType getType() const { return type; }
    // One bit per form that holds a valid value (attrBit).
    uint32_t getFlags() const { return flags; }
    bool hasForm(AttrType form) const { return (flags & attrBit(form)) != 0; }

    // Typed reads: the cached form, else converted and cached; the default
    // when the value does not convert (nothing cached, nothing logged, so the
    // next read tries again).
    bool getBool(bool defaultValue) const;
    int getInt(int defaultValue) const;
    double getDouble(double defaultValue) const;
    void* getPointer(void* defaultValue) const;

    // The text into out without caching it in the value; a copy of
    // defaultValue when the value does not convert (a pointer).
    void getString(CString& out, const CString& defaultValue) const;

    // The string form itself, converted and cached like the other forms;
    // null when the value does not convert. The reference stays valid while
    // the value lives; its text changes when the value is set again.
    const CString* getStringForm() const;

    // The stored forms as they are, for the conversion functions; only a form
    // whose bit is set holds a meaningful value.
    bool rawBool() const { return boolForm != 0; }
    double rawDouble() const { return doubleForm; }
    int rawInt() const { return intForm; }
    const CString& rawString() const { return stringForm; }
    void* rawPointer() const { return pointerForm; }

private:
    // Converts into `form` (whose slot is `slot`) unless it is cached.
    bool readForm(AttrType form, void* slot) const;

    // Fields in this order; the cached forms and their bits change on reads.
    mutable uint32_t flags = attrBit(kAttrString);
    AttrType type = kAttrString;
    mutable uint8_t boolForm = 0;  // 0 false, else true; conversions write 0 or 1
    mutable double doubleForm = 0.0;
    mutable int32_t intForm = 0;
    mutable CString stringForm;
    mutable void* pointerForm = nullptr;
};

// The map's value rule for attribute values: a new entry is the empty string,
// and a copied map keeps each value's cached forms except the text of a
// non-string value, which stays empty in the copy.
struct CAttrValueRule {
    static void construct(CAttrValue* slot) { ::new (static_cast<void*>(slot)) CAttrValue(); }
    static void copy(CAttrValue* slot, const CAttrValue& source)
    {
        ::new (static_cast<void*>(slot)) CAttrValue();
        *slot = source;
    }
    static void destroy(CAttrValue& value) { value.~CAttrValue(); }
};

// Attribute name -> value; the attributes of every object and the parameters
// of every event. An entry never moves while in the map, so references to a
// value and to its string form stay valid until the entry is erased.
using CAttrMap = CMap<CString, CAttrValue, CAttrValueRule>;

}  // namespace zem
