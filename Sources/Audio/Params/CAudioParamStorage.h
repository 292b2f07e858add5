#pragma once
// The values of one parameter: per group a list of elements of esize values
// (doubles, or for string and raw data one item id per element into the
// storage's own dictionary), plus the default elements that fill whatever a
// change skips. Every change arrives as a CAudioParamChange through
// applyChange; the storage record (save/load) carries the groups in preset
// entries and host chunks.
//
// No lock and no thread of its own: the holder serialises every access (the
// parameter's lock for its storages, the audio thread for a process's slot).
// A change of doubles inside the elements a group holds allocates nothing,
// nor does one of string or raw data there with prepared items (see
// applyChange); a group's block grows to exactly the size a change needs
// and keeps its room when the group shrinks or a whole-storage change
// empties the storage, so growing back within it allocates nothing either,
// nor does a group taking room reserved for it (reserve).

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamLayout.h"
#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CAudioParamInfo;
class CInputStream;
class COutputStream;

class CAudioParamStorage {
public:
    CAudioParamStorage() = default;
    ~CAudioParamStorage();
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Empties the storage, takes the layout and becomes valid.
    void reset(const CAudioParamLayout& newLayout);
    // Frees every group, item and default; layout and valid stay.
    void clear();
    // Rebuilds from the info's layout and defaults: every default group
    // (group -1) or only the one given, every element (lastElement -1) or
    // only elements 0..lastElement.
    void resetFromInfo(const CAudioParamInfo& info, int32_t group = -1, int32_t lastElement = -1);
    // Replaces the defaults with copies of the values; for string and raw
    // data the ids are items of `source`, copied into this dictionary.
    void importValues(const CAudioParamValueBuffer& values, const CAudioParamData& source);
    void importValues(const double* values, int32_t count, const CAudioParamData& source);
    // An independent copy of the other storage.
    void copyFrom(const CAudioParamStorage& other);
    // Grows (empty groups) or shrinks (their items removed, their blocks
    // freed, reserved ones beyond too) to n groups.
    void setGroupCount(int32_t n);
    // Room for `values` values in each of groups 0..groups-1, held or not:
    // no group, element or value changes. Allocates: never on the audio
    // thread.
    void reserve(int32_t groups, int32_t values);
    // Applies one change. Ignored without a report: a single-group change
    // before the storage is valid or with another layout, and a change this
    // storage refuses as malformed (a negative group other than
    // kParamGroupAll, a group index of kMaxGroups or more, a negative element
    // or count, an end beyond kMaxValues values, missing values, or an id the
    // change's dictionary lacks).
    // `prepared`, when given, holds copies of the change's items under the
    // same ids (an event's engine items): an element the change overwrites
    // takes its copy from there in exchange for the item it held, which
    // `prepared` keeps, so such a change of string or raw data allocates and
    // frees nothing. Elements added or cut, and a whole-storage change, still
    // copy and free items.
    void applyChange(const CAudioParamChange& change, CAudioParamData* prepared = nullptr);
    // Limits every value to the info's range of its value index; NaN stays.
    void clampToInfo(const CAudioParamInfo& info);

    // The storage record of every group (-1) or of one group below
    // groupCount, written as a one-group record.
    [[nodiscard]] CErrorList* save(COutputStream& out, int32_t group = -1) const;
    // Replaces the groups with those of a record of this storage's esize and
    // dtype; layout, valid and defaults stay. A malformed record (counts that
    // are negative, beyond the data or beyond the limits below, an id its
    // dictionary lacks, a value that is not finite, short data) is refused
    // and leaves the storage as it was.
    [[nodiscard]] CErrorList* load(CInputStream& in);

    // Read access.
    int32_t getGroupCount() const { return groupCount; }
    int32_t getElementCount(int32_t group) const { return groupCounts[group]; }
    const double* getGroupValues(int32_t group) const { return groupValues[group]; }
    // The first value of an element as readers see it: the group's element
    // when held, else the default element of that index, else the first
    // default; 0 when the storage is not valid or has no defaults.
    double getElementValue(int32_t group, int32_t element) const;
    // The default elements held.
    int32_t getDefaultElementCount() const { return layout.esize > 0 ? defaults.getCount() / layout.esize : 0; }

    // Limits of what a change or a record may hold: groups, and values in
    // one group.
    static constexpr int32_t kMaxGroups = 4096;
    static constexpr int64_t kMaxValues = int64_t(1) << 20;

    CAudioParamLayout layout;
    CAudioParamData data;
    // One entry per group, and one per reserved group beyond groupCount
    // (no elements, its block kept).
    CArray<double*, 8> groupValues;
    CArray<int32_t, 8> groupCounts;
    CArray<int32_t, 8> groupCapacities;  // values each group's block holds
    int32_t groupCount = 0;
    bool valid = false;
    CAudioParamValueBuffer defaults;

private:
    bool isItemData() const { return layout.dtype != kParamDataDouble; }
    // Grows a group's block to exactly n elements, keeping its values; a
    // block with room for n already stays.
    void resizeBlock(int32_t group, int32_t elements);
    // Removes the items of elements from..to-1 of a group.
    void removeItems(int32_t group, int32_t from, int32_t to);
    // Frees every group block and drops the groups.
    void dropGroups();
    // Writes the default element j (or a zero / empty item without defaults)
    // into element j of a group whose block holds it.
    void fillElement(int32_t group, int32_t j);
    // Whether p points into the defaults or a group's elements.
    bool isOwnBlock(const double* p) const;
    // Whether a change may be applied at all (see applyChange).
    bool isSound(const CAudioParamChange& change) const;
};

}  // namespace zem
