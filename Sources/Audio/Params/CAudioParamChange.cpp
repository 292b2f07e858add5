/*
 * Writes a change as a self-contained record and reads it back. Values of string and raw changes
 * are ids into a dictionary, so both directions copy the named items into a fresh dictionary and
 * use the ids it returns. Loading builds everything in locals and hands it to the holder and the
 * change once nothing can fail.
 */
#include "Audio/Params/CAudioParamChange.h"

#include "Core/CArray.h"
#include "Core/CMath.h"
#include "Core/CStream.h"

namespace zem {

CErrorList* CAudioParamChange::save(COutputStream& out) const
{
    // This order is the record's format: load picks the fields by index, such as header[3] for
    // truncate and header[5] for dtype, so both must change together.
    const int32_t header[7] = {group, element, count, truncate ? 1 : 0, esize, dtype, revision};
    for (int32_t field : header)
        if (CErrorList* err = out.writeInt32(field))
            return ZEM_ERROR(err);
    if (dtype == kParamDataDouble) {
        const int64_t n = int64_t(count) * esize;
        for (int64_t i = 0; i < n; ++i)
            if (CErrorList* err = out.writeDouble(values[i]))
                return ZEM_ERROR(err);
        return nullptr;
    }
    // Here `data` must be set if count is above 0. With count 0 the loop writes no ids, but the
    // dictionary still follows.
    CAudioParamData written;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = written.copyItem(roundToInt(values[i]), *data);
        if (id < 0)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioParamChange_save_ItemError Item %1 not found in the change data.",
                             CString::fromInt(roundToInt(values[i])));
        if (CErrorList* err = out.writeInt32(id))
            return ZEM_ERROR(err);
    }
    if (CErrorList* err = written.save(out))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CAudioParamChangeData::load(CInputStream& in, CAudioParamChange& change)
{
    int32_t header[7] = {};
    for (int32_t& field : header)
        if (CErrorList* err = in.readInt32(field))
            return ZEM_ERROR(err);
    const int32_t count = header[2], esize = header[4], dtype = header[5];
    const bool isDouble = dtype == kParamDataDouble;
    // Doubles take esize x 8 bytes per element, ids 4.
    if (esize < 0 || (isDouble && esize > 0x10000))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamChangeData_load_FormatError Invalid element size %1.",
                         CString::fromInt(esize));
    if (CErrorList* err = CAudioParamData::checkCount(in, count, isDouble ? int64_t(esize) * 8 : 4))
        return ZEM_ERROR(err);

    const int32_t n = isDouble ? count * esize : count;
    CAudioParamValueBuffer read;
    read.allocate(n);
    if (isDouble) {
        for (int32_t i = 0; i < n; ++i)
            if (CErrorList* err = in.read(read.getValues() + i, 8))
                return ZEM_ERROR(err);
    } else {
        CArray<int32_t, 8> ids;
        ids.setCount(n);
        for (int32_t i = 0; i < n; ++i)
            if (CErrorList* err = in.readInt32(ids[i]))
                return ZEM_ERROR(err);
        CAudioParamData recordData;
        if (CErrorList* err = recordData.load(in))
            return ZEM_ERROR(err);
        // A second dictionary keeps just the items the ids name, and leaves `data` as it was if an
        // id turns out to be missing.
        CAudioParamData own;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = own.copyItem(ids[i], recordData);
            if (id < 0)
                return ZEM_ERROR(nullptr, emptyString,
                                 "@zemstr_CAudioParamChangeData_load_ItemError Item %1 not found in the record.",
                                 CString::fromInt(ids[i]));
            read.getValues()[i] = id;
        }
        data.adoptFrom(own);
    }
    // Past the last failure point. A holder used again replaces the values that a change from its
    // earlier load points at.
    values.assign(read.getValues(), n);

    change.group = header[0];
    change.element = header[1];
    change.count = count;
    change.truncate = header[3] != 0;
    change.esize = esize;
    change.dtype = dtype;
    change.revision = header[6];
    change.values = values.getValues();
    change.data = &data;
    return nullptr;
}

}  // namespace zem
