#pragma once
// Definitions of parameter filters, children of a process definition: the
// source and destination parameter names ("src" and "dst", ','-separated,
// relative to the process) and, per kind, a factory of the filter. The
// digit kind ("audio:param-filter-digit") also carries "decimals" and
// "multiplier", which its filter reads.
//
// Built while the shared tree loads and unchanged afterwards: any thread may
// read them.

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace zem {

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject {
public:
    // Reads "src" and "dst"; either without a name fails (NoSrcParams
    // first, then NoDstParams).
    [[nodiscard]] CErrorList* init() override;
    // A new, unattached filter of the definition's kind, owned by the caller.
    virtual CAudioParamFilter* createFilter() = 0;

    CStringArray sourceNames;
    CStringArray destinationNames;
};

class CAudioParamFilterDigitDef : public CAudioParamFilterDef {
public:
    CAudioParamFilter* createFilter() override;
};

}  // namespace zem
