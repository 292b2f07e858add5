#pragma once
// The composite's runtime records of its state definitions: a bypass state
// keeps copies of its one or two parameters and tells whether it is
// engaged; a link state keeps a copy of its parameter and the state id its
// rounded value selects.
//
// Owned by the composite; fed with parameter changes and read on the thread
// that drives it. No lock.

#include "Audio/Params/CAudioParamStorage.h"

#include <cstdint>

namespace zem {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkStateDef;
struct CAudioParamChange;

struct CAudioProcessStateSlot {
    CAudioParamStorage storage;
    const void* key = nullptr;  // null: no parameter
    // 0.0 while the copy holds nothing; else the element's value.
    double value(int32_t group, int32_t element) const;
};

class CAudioProcessBypassState {
public:
    CAudioProcessBypassState(const CAudioProcessBypassStateDef* def, int32_t group) : group(group), def(def) {}
    ~CAudioProcessBypassState();
    CAudioProcessBypassState(const CAudioProcessBypassState&) = delete;
    CAudioProcessBypassState& operator=(const CAudioProcessBypassState&) = delete;

    // The element is used only by a multiband state; the others read 0.
    bool isEngaged(int32_t element) const;
    // False (nothing applied) for a change of another group.
    bool applyChange(const CAudioParamChange& change, bool second);

    int32_t group;
    const CAudioProcessBypassStateDef* def;
    CAudioProcessStateSlot first;
    CAudioProcessStateSlot second;
};

class CAudioProcessLinkState {
public:
    static constexpr int32_t kNoState = -99999;

    CAudioProcessLinkState(const CAudioProcessLinkStateDef* def, int32_t group) : group(group), def(def) {}
    ~CAudioProcessLinkState();
    CAudioProcessLinkState(const CAudioProcessLinkState&) = delete;
    CAudioProcessLinkState& operator=(const CAudioProcessLinkState&) = delete;

    // Applies a change of the record's group (or of every group); true when
    // the state id moved.
    bool update(const CAudioParamChange& change);

    int32_t group;
    int32_t state = kNoState;
    const CAudioProcessLinkStateDef* def;
    CAudioProcessStateSlot slot;
};

}  // namespace zem
