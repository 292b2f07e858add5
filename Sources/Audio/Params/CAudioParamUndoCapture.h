#pragma once
// What a change records into an undo step: the state of one group of a
// parameter before and after it. The undo record implements it.
//
// Threads: called under the changed parameter's lock, by the thread that
// owns the undo step; the record takes no lock of its own here.

#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CAudioParamStorage;

class CAudioParamUndoCapture {
public:
    virtual ~CAudioParamUndoCapture() = default;
    // The first call per (parameter, group) of a step keeps the state; later
    // ones are ignored. `empty` makes the group count as absent.
    virtual void captureBefore(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                               bool empty) = 0;
    // Replaces the after state of the group.
    virtual void captureAfter(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                              bool empty) = 0;
};

}  // namespace zem
