#pragma once
// What the collector and the runtime parameters call on a parameter registry:
// membership by name, the end of the binding pass, and the hook every change
// of a member runs. The registry object implements it.
//
// Threads: addParam runs under the collector's lock, onParamsBound after
// the binding pass has left it; onSelectorChanged runs under the changed
// parameter's lock.

#include "Core/CString.h"

namespace zem {

class CAudioParam;
struct CAudioParamChange;
struct CAudioParamChangeOptions;

class CAudioParamRegistryHooks {
public:
    virtual ~CAudioParamRegistryHooks() = default;
    // The "hierarchy" attribute followed by ".".
    virtual const CString& getHierarchyPrefix() const = 0;
    virtual bool isEnumerated() const = 0;
    // Takes the parameter when its name extends the prefix; true when taken.
    virtual bool addParam(const CString& name, CAudioParam* param) = 0;
    // Called once, after the collector's binding pass.
    virtual void onParamsBound() = 0;
    // A member parameter bound to this registry changed.
    virtual void onSelectorChanged(const CAudioParamChange& change, const CAudioParamChangeOptions& options) = 0;
    // The registry object's full name (findRegistry compares it).
    virtual const CString& getRegistryName() const = 0;
};

}  // namespace zem
