#pragma once
// One change of a parameter's values, and its record on the engine link.
// A change is built by its caller (usually on the stack) and only read by
// the callee; it points at values and a dictionary it does not own.

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamLayout.h"

#include <cstdint>

namespace zem {

class CInputStream;
class COutputStream;

// The group that stands for the whole storage: its layout and default
// elements are replaced and every group emptied.
constexpr int32_t kParamGroupAll = 9999;

struct CAudioParamChange {
    int32_t group = 0;
    int32_t element = 0;
    int32_t count = 0;
    bool truncate = false;
    const void* source = nullptr;  // the maker, so listeners can skip their own changes
    int32_t esize = 0;
    int32_t dtype = 0;
    int32_t revision = 0;
    const double* values = nullptr;       // count x esize doubles; ids for string and raw data
    const CAudioParamData* data = nullptr;  // where those ids live

    // One value for one element, the common edit; `value` (and `items`)
    // must outlive the change.
    static CAudioParamChange single(int32_t group, int32_t element, const CAudioParamLayout& layout,
                                    const double* value, const void* source, const CAudioParamData* items = nullptr)
    {
        CAudioParamChange change;
        change.group = group;
        change.element = element;
        change.count = 1;
        change.source = source;
        change.setLayout(layout);
        change.values = value;
        change.data = items;
        return change;
    }

    CAudioParamLayout getLayout() const { return CAudioParamLayout{esize, dtype, revision}; }
    void setLayout(const CAudioParamLayout& layout)
    {
        esize = layout.esize;
        dtype = layout.dtype;
        revision = layout.revision;
    }

    // The change record: group, element, count, truncate, esize, dtype,
    // revision, then the doubles, or the ids 1..count followed by a
    // dictionary holding just their items. Every id must name an item of
    // `data`.
    [[nodiscard]] CErrorList* save(COutputStream& out) const;
};

#if defined(__i386__)
static_assert(sizeof(CAudioParamLayout) == 12, "esize, dtype, revision");
static_assert(sizeof(CAudioParamChange) == 40, "the change descriptor's 32-bit layout");
#endif

// The owner of what a change record read holds: its values and the items
// they name. One holder per record; the change filled by load points into
// it and is valid while the holder lives.
class CAudioParamChangeData {
public:
    CAudioParamChangeData() = default;
    CAudioParamChangeData(const CAudioParamChangeData&) = delete;
    CAudioParamChangeData& operator=(const CAudioParamChangeData&) = delete;

    // Reads one change record. On success the change holds the record's
    // fields and points at this holder's values and dictionary (its source
    // stays as set). A malformed record (negative or oversized count or
    // element size, an id the record's dictionary lacks, short data) is
    // refused and leaves the change untouched.
    [[nodiscard]] CErrorList* load(CInputStream& in, CAudioParamChange& change);

    CAudioParamData data;
    CAudioParamValueBuffer values;
};

}  // namespace zem
