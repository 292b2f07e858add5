#pragma once
// Definition objects of the shared tree that describe parameters; they hold
// no values. "audio:param" builds a CAudioParamInfo from its attributes;
// "audio:param-alloc" names a module's parameter slot; "audio:param-remap"
// redirects one parameter name to another; a scope definition (no element
// type of its own) overrides a binding's group-0 and element-0 choices.
//
// Built while the shared tree loads and unchanged afterwards (a process
// definition sets paramDef and scopeDef of its allocations once), so any
// thread may read them without a lock. Attributes are read once, in init.

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioParamDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    // isValid stays false and revision 0: only the copies runtime
    // parameters take become valid.
    CAudioParamInfo info;
};

class CAudioParamScopeDef;

class CAudioParamAllocDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    const CString* paramName = &emptyString;  // "param-name", owned by the attributes
    int32_t index = 0;
    CAudioParamDef* paramDef = nullptr;        // set by the process definition
    CAudioParamScopeDef* scopeDef = nullptr;   // set by the process definition
};

class CAudioParamRemapDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    const CString* origName = &emptyString;  // "orig"
    const CString* newName = &emptyString;   // "new"
};

class CAudioParamScopeDef : public CObject {
public:
    [[nodiscard]] CErrorList* init() override;

    const CString* paramName = &emptyString;
    bool hasGroup0 = false;
    bool isGroup0 = false;
    bool hasElement0 = false;
    bool isElement0 = false;
};

}  // namespace zem
