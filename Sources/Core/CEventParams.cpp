/*
 * Reads named parameters as typed values through find rather than param, so that asking for a
 * missing name leaves the set unchanged.
 */
#include "Core/CEventParams.h"

namespace zem {

int CEventParams::getInt(const CString& name, int defaultValue) const
{
    auto it = find(name);
    return it ? it.value().getInt(defaultValue) : defaultValue;
}

double CEventParams::getDouble(const CString& name, double defaultValue) const
{
    auto it = find(name);
    return it ? it.value().getDouble(defaultValue) : defaultValue;
}

bool CEventParams::getBool(const CString& name, bool defaultValue) const
{
    auto it = find(name);
    return it ? it.value().getBool(defaultValue) : defaultValue;
}

CString CEventParams::getString(const CString& name) const
{
    // Stays empty for a missing name; emptyString is also the fallback handed to the value's own
    // conversion.
    CString text;
    auto it = find(name);
    if (it)
        it.value().getString(text, emptyString);
    return text;
}

}  // namespace zem
