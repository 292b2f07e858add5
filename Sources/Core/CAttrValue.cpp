/*
 * Holds one attribute value in the type it was set with and converts it to other types when they
 * are asked for. A setter stores one form and leaves only that form's flag bit set; the type then
 * picks the row of the conversion table. The typed getters go through readForm, which keeps a
 * successful conversion in its member slot and sets the bit, so that the next read skips the work.
 * Even a const read can therefore change the object.
 */
#include "Core/CAttrValue.h"

#include "Core/CMath.h"

#include <cmath>
#include <cstring>

namespace zem {

namespace {

// Destination slots by target column.
uint8_t& boolSlot(void* d) { return *static_cast<uint8_t*>(d); }
double& doubleSlot(void* d) { return *static_cast<double*>(d); }
int32_t& intSlot(void* d) { return *static_cast<int32_t*>(d); }
CString& stringSlot(void* d) { return *static_cast<CString*>(d); }

bool boolToInt(const CAttrValue& s, void* d)
{
    intSlot(d) = s.rawBool() ? 1 : 0;
    return true;
}

bool boolToString(const CAttrValue& s, void* d)
{
    stringSlot(d) = s.rawBool() ? "true" : "false";
    return true;
}

// Half away from zero; outside the int range the result saturates (a plain
// cast would be undefined there) and NaN gives 0.
bool doubleToInt(const CAttrValue& s, void* d)
{
    const double r = roundHalfAway(s.rawDouble());
    int32_t v;
    // NaN has to be caught first: both range comparisons are false for it, so it would reach the
    // cast. Otherwise 2.5 gives 3, -2.5 gives -3 and 3e9 gives INT32_MAX.
    if (std::isnan(r))
        v = 0;
    else if (r >= 2147483647.0)
        v = INT32_MAX;
    else if (r <= -2147483648.0)
        v = INT32_MIN;
    else
        v = int32_t(r);
    intSlot(d) = v;
    return true;
}

bool doubleToString(const CAttrValue& s, void* d)
{
    stringSlot(d) = CString::fromDouble(s.rawDouble(), 4);
    return true;
}

bool intToBool(const CAttrValue& s, void* d)
{
    boolSlot(d) = s.rawInt() != 0 ? 1 : 0;
    return true;
}

bool intToDouble(const CAttrValue& s, void* d)
{
    doubleSlot(d) = double(s.rawInt());
    return true;
}

bool intToString(const CAttrValue& s, void* d)
{
    stringSlot(d) = CString::fromInt(s.rawInt(), 0, 10);
    return true;
}

// Exactly "0", "false", "1" or "true", case-sensitive, in either width.
bool stringToBool(const CAttrValue& s, void* d)
{
    const CString& text = s.rawString();
    if (text == "0" || text == "false") {
        boolSlot(d) = 0;
        return true;
    }
    if (text == "1" || text == "true") {
        boolSlot(d) = 1;
        return true;
    }
    // Other text fails and leaves the slot alone. The text "2" is no bool, although the int 2
    // converts to true.
    return false;
}

bool stringToDouble(const CAttrValue& s, void* d)
{
    bool ok = false;
    // The slot is written even when parsing fails; the false result then keeps readForm from
    // setting the flag bit, and the getter returns its default.
    doubleSlot(d) = s.rawString().toDouble(0.0, &ok);
    return ok;
}

bool stringToInt(const CAttrValue& s, void* d)
{
    bool ok = false;
    intSlot(d) = s.rawString().toInt(0, &ok);
    return ok;
}

}  // namespace

// Indexed by source type * kAttrTypeCount + target type, so rows and columns must keep the order
// of AttrType: int to string is 2 * 5 + 3 = 13. A null entry means no conversion, and nothing goes
// through a third type: a double read as bool yields the caller's default, even though double to
// int and int to bool both exist.
const AttrConversion attrConversionTable[kAttrTypeCount * kAttrTypeCount] = {
    // to:  bool          double          int           string          pointer
    nullptr,      nullptr,        boolToInt,    boolToString,   nullptr,  // from bool
    nullptr,      nullptr,        doubleToInt,  doubleToString, nullptr,  // from double
    intToBool,    intToDouble,    nullptr,      intToString,    nullptr,  // from int
    stringToBool, stringToDouble, stringToInt,  nullptr,        nullptr,  // from string
    nullptr,      nullptr,        nullptr,      nullptr,        nullptr,  // from pointer
};

CAttrValue& CAttrValue::operator=(const CAttrValue& other)
{
    if (this == &other)
        return *this;
    uint32_t f = other.flags;
    type = other.type;
    if (type == kAttrString)
        stringForm = other.stringForm;
    else
        f &= ~attrBit(kAttrString);  // a cached text of a non-string value is not carried
    // Numeric forms already converted travel with the copy. A double 2.5 that was read as int and
    // as text arrives with 2.5 and 3, and its text is converted again when needed.
    flags = f;
    if (f & attrBit(kAttrBool))
        boolForm = other.boolForm;
    if (f & attrBit(kAttrDouble))
        doubleForm = other.doubleForm;
    if (f & attrBit(kAttrInt))
        intForm = other.intForm;
    if (f & attrBit(kAttrPointer))
        pointerForm = other.pointerForm;
    return *this;
}

void CAttrValue::setString(const CString& text)
{
    stringForm = text;
    type = kAttrString;
    // Assigned, not or-ed, which drops every form cached from the previous value. After setInt(5)
    // and setString("7"), getInt parses the text instead of returning the old 5.
    flags = attrBit(kAttrString);
}

void CAttrValue::setCString(const char* text)
{
    // A null pointer still makes this a string value, so getString does not fall back to its
    // default.
    stringForm = text ? text : "";
    type = kAttrString;
    flags = attrBit(kAttrString);
}

void CAttrValue::setBool(bool value)
{
    boolForm = value ? 1 : 0;
    type = kAttrBool;
    flags = attrBit(kAttrBool);
}

void CAttrValue::setInt(int value)
{
    intForm = value;
    type = kAttrInt;
    flags = attrBit(kAttrInt);
}

void CAttrValue::setDouble(double value)
{
    doubleForm = value;
    type = kAttrDouble;
    flags = attrBit(kAttrDouble);
}

void CAttrValue::setPointer(void* value)
{
    pointerForm = value;
    type = kAttrPointer;
    flags = attrBit(kAttrPointer);
}

// The slot must be the member that belongs to the form: when the bit is already set nothing is
// written to it, and the caller reads the member. A failed conversion is not remembered and runs
// again at the next read.
bool CAttrValue::readForm(AttrType form, void* slot) const
{
    const uint32_t bit = attrBit(form);
    if (flags & bit)
        return true;
    const AttrConversion convert = attrConversionTable[type * kAttrTypeCount + form];
    if (!convert || !convert(*this, slot))
        return false;
    flags |= bit;
    return true;
}

bool CAttrValue::getBool(bool defaultValue) const
{
    return readForm(kAttrBool, &boolForm) ? boolForm != 0 : defaultValue;
}

int CAttrValue::getInt(int defaultValue) const
{
    return readForm(kAttrInt, &intForm) ? intForm : defaultValue;
}

double CAttrValue::getDouble(double defaultValue) const
{
    return readForm(kAttrDouble, &doubleForm) ? doubleForm : defaultValue;
}

void* CAttrValue::getPointer(void* defaultValue) const
{
    return readForm(kAttrPointer, &pointerForm) ? pointerForm : defaultValue;
}

void CAttrValue::getString(CString& out, const CString& defaultValue) const
{
    if (flags & attrBit(kAttrString)) {
        out = stringForm;
        return;
    }
    // Converts straight into the caller's string and caches nothing, unlike getStringForm.
    const AttrConversion convert = attrConversionTable[type * kAttrTypeCount + kAttrString];
    if (!convert || !convert(*this, &out))
        out = defaultValue;
}

// The result points into this value, so a later setter or assignment can change the text behind
// it. A pointer value has no text form and gives null.
const CString* CAttrValue::getStringForm() const
{
    return readForm(kAttrString, &stringForm) ? &stringForm : nullptr;
}

}  // namespace zem
