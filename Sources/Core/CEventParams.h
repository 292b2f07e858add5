#pragma once
// The named parameters of one event or method call: parameter name -> value.
// The notify server writes "sender" and "event-name" into them; posting adds
// "listener", "listener-id" and "listener-proc" for the receiving side.
//
// No lock: a parameter set belongs to the thread that sends it. An event
// bridge copies the set on the way in and on the way out, so no set is ever
// reached from two threads.

#include "Core/CAttrValue.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CEventParams : public CAttrMap {
public:
    CEventParams() = default;
    // A deep copy: names, types, values and cached conversions.
    CEventParams(const CEventParams& other) = default;
    CEventParams& operator=(const CEventParams& other) = default;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The value of that name; a missing one is inserted as an empty string.
    CAttrValue& param(const CString& name) { return findOrInsert(name); }

    // Reads that never insert: the default when the name is missing or its
    // value does not convert.
    int getInt(const CString& name, int defaultValue) const;
    double getDouble(const CString& name, double defaultValue) const;
    // A flag as written ("true", "1", a bool or a number).
    bool getBool(const CString& name, bool defaultValue) const;
    CString getString(const CString& name) const;
};

// The same reads through a set that may be null: a call made without
// parameters reads as one without the name.
inline bool paramBool(const CEventParams* params, const CString& name, bool defaultValue = false)
{
    return params ? params->getBool(name, defaultValue) : defaultValue;
}

inline double paramDouble(const CEventParams* params, const CString& name, double defaultValue = 0.0)
{
    return params ? params->getDouble(name, defaultValue) : defaultValue;
}

}  // namespace zem
