#pragma once
// "audio:fltgen-array" and its items ("audio:fltgen-array-item"): small
// indices mapped to filter generators, so that an integer parameter of a
// filter module can choose among the filters of one family.

#include "Core/CArray.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject {
public:
    // Collects the items (its children, not owned) into their slots; a later
    // item with the same index replaces an earlier one.
    [[nodiscard]] CErrorList* initChilds() override;

    // The generator of the item in that slot; null outside the slots or for
    // a slot no item claims.
    CAudioFilterGen* getGenerator(int32_t index) const;
    int getSlotCount() const { return slots.getCount(); }

private:
    CArray<CAudioFilterGenArrayItem*, 8> slots;
};

class CAudioFilterGenArrayItem : public CObject {
public:
    // Needs a CAudioFilterGenArray parent, a generator named by "fltgen" and
    // an "index" from 0 to kMaxIndex (a negative one other than -1 leaves
    // the item out of the array).
    [[nodiscard]] CErrorList* init() override;

    static constexpr int32_t kMaxIndex = 1023;

    CAudioFilterGen* generator = nullptr;
    int32_t index = -1;
};

}  // namespace zem
