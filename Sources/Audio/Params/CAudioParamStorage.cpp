/*
 * Keeps one parameter's values as a block of doubles per group; for string and raw data each
 * double is the id of an item in the dictionary beside them. Edits run through applyChange, which
 * checks the change, secures input lying in the storage itself, fills gaps from the defaults and
 * then writes. Rebuilding from an info and copying another storage issue such changes too, while
 * loading parses a whole record into temporaries before it replaces the groups. An id counts only
 * with its own dictionary, so ids are translated by copying the item.
 */
#include "Audio/Params/CAudioParamStorage.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/CMath.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"

#include <initializer_list>

#include <cmath>
#include <cstring>

namespace zem {

CAudioParamStorage::~CAudioParamStorage()
{
    clear();
}

// Covers the reserved groups past groupCount as well, since their blocks are owned here too. Items
// named in the blocks stay in the dictionary, which clear empties right afterwards.
void CAudioParamStorage::dropGroups()
{
    for (int32_t g = 0; g < groupValues.getCount(); ++g)
        memFree(groupValues[g]);
    groupValues.setCount(0);
    groupCounts.setCount(0);
    groupCapacities.setCount(0);
    groupCount = 0;
}

void CAudioParamStorage::clear()
{
    dropGroups();
    data.clear();
    defaults.release();
}

void CAudioParamStorage::reset(const CAudioParamLayout& newLayout)
{
    clear();
    layout = newLayout;
    valid = true;
}

// Changes only the room: the caller raises groupCounts and writes the new elements. With esize 2
// and a capacity of 6, 3 elements return early, while 4 need 8 values and reallocate to 64 bytes.
// The block may move then, so pointers into it must be fetched again.
void CAudioParamStorage::resizeBlock(int32_t group, int32_t elements)
{
    // A block that shrank keeps its room: growing back into it (a preset or
    // an undo step committed on the audio thread) calls no allocator.
    const int64_t values = int64_t(elements) * layout.esize;
    if (values <= groupCapacities[group])
        return;
    groupValues[group] = static_cast<double*>(memRealloc(groupValues[group], uint32_t(values * 8)));
    groupCapacities[group] = int32_t(values);
}

void CAudioParamStorage::reserve(int32_t groups, int32_t values)
{
    if (groups > kMaxGroups)
        groups = kMaxGroups;
    if (values < 1 || int64_t(values) > kMaxValues)
        return;
    // New entries have no elements and groupCount stays, so they are mere room until setGroupCount
    // takes them in.
    for (int32_t g = groupValues.getCount(); g < groups; ++g) {
        groupValues.append(nullptr);
        groupCounts.append(0);
        groupCapacities.append(0);
    }
    for (int32_t g = 0; g < groups; ++g) {
        if (groupCapacities[g] >= values)
            continue;
        groupValues[g] = static_cast<double*>(memRealloc(groupValues[g], uint32_t(values) * 8));
        groupCapacities[g] = values;
    }
}

// The slots keep their old ids, so the caller has to overwrite them, cut the count below them or
// free the block.
void CAudioParamStorage::removeItems(int32_t group, int32_t from, int32_t to)
{
    if (!isItemData())
        return;
    const double* block = groupValues[group];
    for (int32_t j = from; j < to; ++j)
        data.remove(roundToInt(block[j]));
}

void CAudioParamStorage::setGroupCount(int32_t n)
{
    if (n < 0)
        n = 0;
    // Items are removed before the blocks are freed, because their ids are read from those blocks.
    // With 3 groups held, 5 entries and n = 2, the items of group 2 go, then blocks 2 to 4.
    if (n < groupCount) {
        for (int32_t g = n; g < groupCount; ++g)
            removeItems(g, 0, groupCounts[g]);
        for (int32_t g = n; g < groupValues.getCount(); ++g)
            memFree(groupValues[g]);
        groupValues.setCount(n);
        groupCounts.setCount(n);
        groupCapacities.setCount(n);
    }
    // Groups beyond the count hold no elements; a reserved one keeps its room.
    for (int32_t g = groupValues.getCount(); g < n; ++g) {
        groupValues.append(nullptr);
        groupCounts.append(0);
        groupCapacities.append(0);
    }
    groupCount = n;
}

// Ids are first stored as they stand in `source`, then replaced in place by the ids of the copies.
// The layout must be set beforehand, as it decides whether the values are ids at all.
void CAudioParamStorage::importValues(const double* values, int32_t count, const CAudioParamData& source)
{
    defaults.assign(values, count);
    if (isItemData())
        for (int32_t i = 0; i < defaults.getCount(); ++i)
            defaults.getValues()[i] = data.copyItem(roundToInt(defaults.getValues()[i]), source);
}

void CAudioParamStorage::importValues(const CAudioParamValueBuffer& values, const CAudioParamData& source)
{
    importValues(values.getValues(), values.getCount(), source);
}

// The block must already have room for element j, and the caller raises the count. An item default
// is copied within the dictionary, so that removing this element's item later leaves the default
// its own.
void CAudioParamStorage::fillElement(int32_t group, int32_t j)
{
    const int32_t esize = layout.esize;
    double* target = groupValues[group] + int64_t(j) * esize;
    const int32_t defaultElements = getDefaultElementCount();
    if (defaultElements == 0) {
        // Without defaults: zeros, or a fresh empty item.
        if (!isItemData())
            memset(target, 0, size_t(esize) * sizeof(double));
        else
            target[0] = layout.dtype == kParamDataString ? data.addString(emptyString) : data.addRaw();
        return;
    }
    // An index past the defaults falls back to element 0: with 3 default elements, element 2 takes
    // default 2 and element 4 takes default 0.
    const double* source = defaults.getValues() + int64_t(j < defaultElements ? j : 0) * esize;
    if (!isItemData()) {
        memcpy(target, source, size_t(esize) * sizeof(double));
        return;
    }
    int32_t id = data.copyItem(roundToInt(source[0]), data);
    if (id < 0)
        id = layout.dtype == kParamDataString ? data.addString(emptyString) : data.addRaw();
    target[0] = id;
}

bool CAudioParamStorage::isSound(const CAudioParamChange& c) const
{
    if (c.count < 0 || c.esize < 1 || (c.dtype != kParamDataDouble && c.esize != 1))
        return false;
    if (c.group != kParamGroupAll && (c.group < 0 || c.group >= kMaxGroups || c.element < 0))
        return false;
    // Computed in 64 bits so that element plus count cannot wrap. With esize 1, element 1048570
    // and count 10 end at 1048580, above the limit of 1048576. The bound also keeps the int32_t
    // sums and products in applyChange in range.
    const int64_t end = (c.group == kParamGroupAll ? 0 : int64_t(c.element)) + c.count;
    if (end * c.esize > kMaxValues)
        return false;
    if (c.count > 0 && !c.values)
        return false;
    if (c.dtype != kParamDataDouble) {
        if (c.count > 0 && !c.data)
            return false;
        for (int32_t i = 0; i < c.count; ++i)
            if (!c.data->contains(roundToInt(c.values[i])))
                return false;
    }
    return true;
}

bool CAudioParamStorage::isOwnBlock(const double* p) const
{
    const auto inside = [p](const double* block, int64_t n) { return block && p >= block && p < block + n; };
    if (inside(defaults.getValues(), defaults.getCount()))
        return true;
    for (int32_t g = 0; g < groupCount; ++g)
        if (inside(groupValues[g], int64_t(groupCounts[g]) * layout.esize))
            return true;
    return false;
}

void CAudioParamStorage::applyChange(const CAudioParamChange& c, CAudioParamData* prepared)
{
    if (!isSound(c))
        return;
    const int32_t n = c.dtype == kParamDataDouble ? c.count * c.esize : c.count;
    if (c.group == kParamGroupAll) {
        // The values may be this storage's own, which the emptying frees.
        CAudioParamValueBuffer values;
        values.assign(c.values, n);
        // The items are copied out for the same reason: c.data may be this storage's own
        // dictionary, which is cleared below. From here the values carry ids of `items`.
        CAudioParamData items;
        if (c.dtype != kParamDataDouble)
            for (int32_t k = 0; k < n; ++k)
                values.getValues()[k] = items.copyItem(roundToInt(values.getValues()[k]), *c.data);
        // The groups go, their blocks stay: the room reserved for the audio
        // thread's commits outlasts a new description.
        for (int32_t g = 0; g < groupCount; ++g)
            groupCounts[g] = 0;
        groupCount = 0;
        data.clear();
        defaults.release();
        // importValues reads the layout to tell ids from doubles, so the new one must be in place
        // first.
        layout = c.getLayout();
        valid = true;
        importValues(values, items);
        return;
    }
    if (!valid || c.getLayout() != layout)
        return;

    // Values taken from this storage's own blocks, and items from its own
    // dictionary, are secured before the group changes under them.
    const double* source = c.values;
    CAudioParamValueBuffer copied;
    CArray<int32_t, 16> ids;
    // Own items get their copies now, since removeItems may drop the originals before the write
    // loop runs. Other values in an own block are copied out because resizeBlock can move that
    // block.
    const bool ownItems = isItemData() && c.data == &data;
    if (ownItems) {
        ids.setCount(c.count);
        for (int32_t k = 0; k < c.count; ++k)
            ids[k] = data.copyItem(roundToInt(c.values[k]), data);
    } else if (n > 0 && isOwnBlock(c.values)) {
        copied.assign(c.values, n);
        source = copied.getValues();
    }

    const int32_t g = c.group;
    if (g >= groupCount)
        setGroupCount(g + 1);
    const int32_t i = c.element;
    // A change starting past the end first fills the gap: with 2 elements held and a start at 5,
    // elements 2, 3 and 4 come from fillElement. The count rises only once they are written.
    if (i > groupCounts[g]) {
        const int32_t e = groupCounts[g];
        resizeBlock(g, i);
        for (int32_t j = e; j < i; ++j)
            fillElement(g, j);
        groupCounts[g] = i;
    }
    // f is the end of the change, e the end of the group. With 5 elements, start 2 and count 2, f
    // is 4 and e is 5: 2 and 3 are overwritten, and 4 survives unless truncate is set.
    const int32_t f = i + c.count;
    const int32_t e = groupCounts[g];
    // Elements i..kept-1 are overwritten; with prepared items they keep
    // their ids and exchange their items.
    const int32_t kept = f < e ? f : e;
    const bool exchange = prepared && isItemData() && !ownItems;
    // Runs while the old ids are still in the block. In that example elements 2 and 3 lose their
    // items, and 4 too with truncate; an exchange leaves 2 and 3 to the loop below.
    removeItems(g, exchange ? kept : i, c.truncate ? e : kept);
    if (f > e) {
        resizeBlock(g, f);
        groupCounts[g] = f;
    } else if (c.truncate) {
        groupCounts[g] = f;
    }
    // Fetched only after the last resizeBlock, which may have moved the block.
    double* block = groupValues[g];
    if (!isItemData()) {
        if (n > 0)
            memcpy(block + int64_t(i) * layout.esize, source, size_t(n) * sizeof(double));
        return;
    }
    for (int32_t k = 0; k < c.count; ++k) {
        double& slot = block[i + k];
        // Only overwritten slots hold an old item to trade. When the exchange does not succeed,
        // that item is removed here, since removeItems skipped it, and a copy is made as usual.
        if (exchange && i + k < kept) {
            if (data.exchangeItem(roundToInt(slot), *prepared, roundToInt(source[k])))
                continue;
            data.remove(roundToInt(slot));
        }
        slot = ownItems ? ids[k] : data.copyItem(roundToInt(source[k]), *c.data);
    }
}

// The defaults come from group 0 of the info whichever group is asked for. Asking for group 3
// alone, if the info has it, still creates groups 0 to 2, empty, because applyChange adds the
// groups below its own.
void CAudioParamStorage::resetFromInfo(const CAudioParamInfo& info, int32_t group, int32_t lastElement)
{
    clear();
    layout = info.layout;
    valid = true;
    if (info.defValues.getCount() > 0)
        importValues(*info.defValues[0], info.defData);
    const int32_t esize = layout.esize > 0 ? layout.esize : 1;
    for (int32_t g = 0; g < info.defValues.getCount(); ++g) {
        if (group != -1 && g != group) {
            if (g > group)
                break;
            continue;
        }
        const CAudioParamValueBuffer& values = *info.defValues[g];
        int32_t n = values.getCount() / esize;
        // lastElement is an inclusive index: 2 out of 6 elements gives a count of 3.
        if (lastElement != -1 && lastElement < n)
            n = lastElement + 1;
        CAudioParamChange change;
        change.group = g;
        change.count = n;
        change.truncate = true;
        change.setLayout(layout);
        change.values = values.getValues();
        change.data = &info.defData;
        applyChange(change);
    }
}

void CAudioParamStorage::copyFrom(const CAudioParamStorage& other)
{
    if (&other == this)
        return;
    clear();
    layout = other.layout;
    valid = true;
    // Defaults and groups are both translated into this dictionary, so ids may differ from the
    // other storage's. Room the other has merely reserved is not taken over.
    importValues(other.defaults, other.data);
    setGroupCount(other.groupCount);
    for (int32_t g = 0; g < other.groupCount; ++g) {
        CAudioParamChange change;
        change.group = g;
        change.count = other.groupCounts[g];
        change.truncate = true;
        change.setLayout(layout);
        change.values = other.groupValues[g];
        change.data = &other.data;
        applyChange(change);
    }
}

// Reading a missing element does not create it. With esize 2 and 3 default elements, missing
// element 1 reads index 2 of the defaults and missing element 7 reads index 0. For item data the
// result is the id.
double CAudioParamStorage::getElementValue(int32_t group, int32_t element) const
{
    if (!valid || layout.esize < 1)
        return 0.0;
    if (group >= 0 && group < groupCount && element >= 0 && element < groupCounts[group])
        return groupValues[group][int64_t(element) * layout.esize];
    const int32_t n = getDefaultElementCount();
    if (n == 0)
        return 0.0;
    return defaults.getValues()[int64_t(element >= 0 && element < n ? element : 0) * layout.esize];
}

void CAudioParamStorage::clampToInfo(const CAudioParamInfo& info)
{
    const int32_t esize = layout.esize;
    for (int32_t g = 0; g < groupCount; ++g) {
        double* block = groupValues[g];
        for (int32_t j = 0; j < groupCounts[g]; ++j) {
            for (int32_t k = 0; k < esize; ++k) {
                double& v = block[int64_t(j) * esize + k];
                const double lo = info.getMinValue(k), hi = info.getMaxValue(k);
                // The bounds are ordered first, so a minimum of 10 with a maximum of -10 still
                // limits to -10..10.
                const double low = hi >= lo ? lo : hi, high = hi >= lo ? hi : lo;
                if (v < low)
                    v = low;
                else if (v > high)
                    v = high;
            }
        }
    }
}

CErrorList* CAudioParamStorage::save(COutputStream& out, int32_t group) const
{
    if (group < -1 || group >= groupCount)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamStorage_save_GroupError Invalid group %1.", CString::fromInt(group));
    // The range is half open: group 2 alone gives 2 and 3, and the record then states one group.
    const int32_t first = group == -1 ? 0 : group;
    const int32_t last = group == -1 ? groupCount : group + 1;
    for (int32_t field : {1, layout.esize, layout.dtype, last - first})
        if (CErrorList* err = out.writeInt32(field))
            return ZEM_ERROR(err);
    if (!isItemData()) {
        for (int32_t g = first; g < last; ++g) {
            if (CErrorList* err = out.writeInt32(groupCounts[g]))
                return ZEM_ERROR(err);
            const int64_t n = int64_t(groupCounts[g]) * layout.esize;
            for (int64_t i = 0; i < n; ++i)
                if (CErrorList* err = out.writeDouble(groupValues[g][i]))
                    return ZEM_ERROR(err);
        }
        return nullptr;
    }
    // The dictionary precedes the ids in the record but is complete only after the groups were
    // walked, so the ids wait in a buffer. Starting from a fresh dictionary keeps out items that
    // only defaults or unsaved groups use.
    CAudioParamData written;
    CMemoryWriteBuffer ids;
    for (int32_t g = first; g < last; ++g) {
        if (CErrorList* err = ids.writeInt32(groupCounts[g]))
            return ZEM_ERROR(err);
        for (int32_t j = 0; j < groupCounts[g]; ++j) {
            const int32_t id = written.copyItem(roundToInt(groupValues[g][j]), data);
            if (CErrorList* err = ids.writeInt32(id))
                return ZEM_ERROR(err);
        }
    }
    if (CErrorList* err = written.save(out))
        return ZEM_ERROR(err);
    if (CErrorList* err = ids.writeTo(out))
        return ZEM_ERROR(err);
    return nullptr;
}

namespace {

CErrorList* countError(int32_t count)
{
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CAudioParamStorage_load_CountError Invalid count %1 in storage record.",
                     CString::fromInt(count));
}

}  // namespace

CErrorList* CAudioParamStorage::load(CInputStream& in)
{
    int32_t version = 0, esize = 0, dtype = 0, n = 0;
    if (CErrorList* err = in.readInt32(version))
        return ZEM_ERROR(err);
    if (version != 1)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                         CString::fromInt(version));
    CErrorList* err = in.readInt32(esize);
    if (!err)
        err = in.readInt32(dtype);
    if (err)
        return ZEM_ERROR(err);
    if (esize != layout.esize || dtype != layout.dtype || esize < 1)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                         "dtype=%2; should be: esize=%3, dtype=%4).",
                         CString::fromInt(esize), CString::fromInt(dtype), CString::fromInt(layout.esize),
                         CString::fromInt(layout.dtype));
    if (CErrorList* e = in.readInt32(n))
        return ZEM_ERROR(e);
    // Each group takes at least the 4 bytes of its element count, which is the size the group
    // count is checked with.
    if (CErrorList* e = CAudioParamData::checkCount(in, n, 4))
        return ZEM_ERROR(e);
    if (n > kMaxGroups)
        return ZEM_ERROR(countError(n));

    // Everything is read and checked before the storage changes.
    const bool items = isItemData();
    // The record's ids refer to this dictionary and are translated only when the groups are filled
    // at the end.
    CAudioParamData recordData;
    if (items)
        if (CErrorList* e = recordData.load(in))
            return ZEM_ERROR(e);
    CArray<int32_t, 8> counts;
    CArray<double, 16> values;
    for (int32_t g = 0; g < n; ++g) {
        int32_t count = 0;
        if (CErrorList* e = in.readInt32(count))
            return ZEM_ERROR(e);
        if (CErrorList* e = CAudioParamData::checkCount(in, count, items ? 4 : int64_t(esize) * 8))
            return ZEM_ERROR(e);
        if (int64_t(count) * esize > kMaxValues)
            return ZEM_ERROR(countError(count));
        counts.append(count);
        const int32_t start = values.getCount();
        const int32_t total = items ? count : count * esize;
        values.setCount(start + total);
        for (int32_t i = 0; i < total; ++i) {
            double& v = values[start + i];
            if (!items) {
                if (CErrorList* e = in.read(&v, 8))
                    return ZEM_ERROR(e);
                // Records come from chunks, files and the store: a value no
                // range can hold is refused, whatever clamping follows.
                if (!std::isfinite(v))
                    return ZEM_ERROR(nullptr, emptyString,
                                     "@zemstr_CAudioParamStorage_load_ValueError Value %1 of group %2 is not a "
                                     "finite number.",
                                     CString::fromInt(i), CString::fromInt(g));
                continue;
            }
            int32_t id = 0;
            if (CErrorList* e = in.readInt32(id))
                return ZEM_ERROR(e);
            if (!recordData.contains(id))
                return ZEM_ERROR(nullptr, emptyString,
                                 "@zemstr_CAudioParamStorage_load_ItemError Item %1 not found in the record.",
                                 CString::fromInt(id));
            v = id;
        }
    }

    // Going through 0 drops the old elements with their items; asking for n directly would keep
    // the first groups as they are. The dictionary is not cleared, because the defaults stay and
    // their ids point into it.
    setGroupCount(0);
    setGroupCount(n);
    // Runs on across the groups: with counts 2 and 3 at esize 1, group 1 starts at values[2].
    int32_t next = 0;
    for (int32_t g = 0; g < n; ++g) {
        resizeBlock(g, counts[g]);
        groupCounts[g] = counts[g];
        const int32_t total = items ? counts[g] : counts[g] * esize;
        for (int32_t i = 0; i < total; ++i, ++next)
            groupValues[g][i] = items ? data.copyItem(int32_t(values[next]), recordData) : values[next];
    }
    return nullptr;
}

}  // namespace zem
