/*
 * Builds, stores and copies the description of a parameter: its layout, flags, names, converters,
 * ranges and default values. The description comes either from definition texts, through the parse
 * methods, or from a binary record, through load, which assembles a local object and copies it
 * over only when complete. Defaults sit in one buffer per group, element after element; for string
 * and raw types the doubles in them are ids into defData, so buffers and dictionary must be
 * replaced together. Converters are found in the shared tree and borrowed, not owned.
 */
#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CMath.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CObject.h"
#include "Core/CStream.h"

#include <initializer_list>

namespace zem {

CAudioParamInfo::~CAudioParamInfo()
{
    clearDefValues();
}

void CAudioParamInfo::clearDefValues()
{
    // The buffers are owned through plain pointers, so they are deleted before the array forgets
    // them.
    for (CAudioParamValueBuffer* buffer : defValues)
        delete buffer;
    defValues.setCount(0);
    // The ids in the buffers refer to this dictionary, so it is emptied along with them.
    defData.clear();
}

CErrorList* CAudioParamInfo::parseConverterNames()
{
    CObject* shared = CObject::getSharedRoot();
    // Results are appended, so converters must be empty on entry; otherwise old entries would
    // shift the match between a converter and its value index.
    for (const CString* name : converterNames) {
        CAudioParamConverter* converter = nullptr;
        if (!name->isEmpty() && shared) {
            // A leading slash marks a full path from the shared root and is cut off; other names
            // get the standard prefix. So "gain" looks up "audio.paramcvt.gain", and "/my.gain"
            // looks up "my.gain".
            const CString path = name->charAt(0) == '/' ? name->mid(1) : CString("audio.paramcvt.") + *name;
            converter = dynamic_cast<CAudioParamConverter*>(shared->findObject(path));
        }
        // Covers an empty name, an absent shared root, an unknown path and an object of another
        // class alike.
        if (!converter)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter "
                             "converter '%1' not found.",
                             *name);
        converters.append(converter);
    }
    // One converter is needed per value of an element. Extra names are accepted, but they must
    // resolve as well.
    if (converters.getCount() < layout.esize)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                         "defined %1 (should be %2).",
                         CString::fromInt(converters.getCount()), CString::fromInt(layout.esize));
    return nullptr;
}

CErrorList* CAudioParamInfo::convertMinMaxValues(const CString& minText, const CString& maxText)
{
    const int32_t n = layout.esize;
    // String and raw values are dictionary ids, so their range is the span of ids, and the given
    // texts are not read.
    if (layout.dtype != kParamDataDouble) {
        minValues.setCount(n);
        maxValues.setCount(n);
        for (int32_t i = 0; i < n; ++i) {
            minValues[i] = 0.0;
            maxValues[i] = kMaxItemId;
        }
        return nullptr;
    }
    // The loops below index converters by value index, so this must hold before either text is
    // parsed.
    if (converters.getCount() < n)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                         "defined %1 (should be %2).",
                         CString::fromInt(converters.getCount()), CString::fromInt(n));
    CStringArray pieces;
    minText.split(pieces, ' ', true);
    if (pieces.getCount() < n)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMin Not enough minimum values "
                         "defined %1 (should be %2).",
                         CString::fromInt(pieces.getCount()), CString::fromInt(n));
    minValues.setCount(n);
    for (int32_t i = 0; i < n; ++i)
        minValues[i] = converters[i]->parseValue(*this, i, pieces.get(i), nullptr);

    maxText.split(pieces, ' ', true);
    if (pieces.getCount() < n)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMax Not enough maximum values "
                         "defined %1 (should be %2).",
                         CString::fromInt(pieces.getCount()), CString::fromInt(n));
    maxValues.setCount(n);
    for (int32_t i = 0; i < n; ++i) {
        maxValues[i] = converters[i]->parseValue(*this, i, pieces.get(i), nullptr);
        // Only equal bounds are refused. A falling range such as 10 to 0 gives -10 and passes.
        if (maxValues[i] - minValues[i] == 0.0)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioParamInfo_convertMinMaxValues_Zero Zero default min-max values "
                             "difference detected in element %1.",
                             CString::fromInt(i));
    }
    return nullptr;
}

CErrorList* CAudioParamInfo::parseDefValues(const CString& text)
{
    // Semicolons separate groups, commas separate elements, and blanks separate the values of one
    // element. With element size 2, "0 1,2 3;4 5" gives group 0 the values 0, 1, 2, 3 and group 1
    // the values 4, 5. With element size 1 a blank is part of the token, so default strings may
    // contain blanks. Groups are counted from 0, so defValues should be empty on entry.
    const int32_t length = text.getLength();
    const bool blankSeparates = layout.esize > 1;
    int32_t group = 0, element = 0, valueIndex = 0, start = 0;
    for (;;) {
        int32_t pos = start;
        // The end of the text acts as a closing semicolon, which lets the last token take the same
        // path as the others.
        unsigned separator = ';';
        for (; pos < length; ++pos) {
            const unsigned c = text.charAt(pos);
            if (c == ',' || c == ';' || (blankSeparates && c == ' ')) {
                separator = c;
                break;
            }
        }
        // An empty token is an error, so empty text, a trailing separator and two separators in a
        // row are all refused.
        if (pos == start || !storeDefValue(text.mid(start, pos - start), group, element, valueIndex))
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioParamInfo_parseDefValues_Error Default values parsing error.");
        // An element may close only after its last value: with element size 2, "0,1" stops at
        // position 1 because value index 1 is still open. Too many values are caught earlier, by
        // the index test in storeDefValue.
        if (separator != ' ' && valueIndex != layout.esize - 1)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioParamInfo_parseDefValues_NoElements Not enough default elements at "
                             "pos %1.",
                             CString::fromInt(pos));
        if (separator == ' ') {
            ++valueIndex;
        } else if (separator == ',') {
            ++element;
            // The value index restarts with each element, and the element index with each group.
            valueIndex = 0;
        } else if (pos >= length) {
            // Reaching the end is told apart from a real semicolon by position, since both arrive
            // here with the same separator.
            return nullptr;
        } else {
            ++group;
            element = 0;
            valueIndex = 0;
        }
        start = pos + 1;
    }
}

bool CAudioParamInfo::storeDefValue(const CString& token, int32_t group, int32_t element, int32_t valueIndex)
{
    const int32_t esize = layout.esize;
    // A group may be an existing one or the next new one, so groups can't be skipped.
    if (valueIndex < 0 || valueIndex >= esize || group < 0 || group > defValues.getCount() || element < 0)
        return false;
    double value = 0.0;
    if (layout.dtype == kParamDataDouble) {
        CAudioParamConverter* converter = getConverter(valueIndex);
        if (!converter)
            return false;
        bool ok = false;
        // Parsing comes before the group buffer is created, so a token that fails to parse adds no
        // empty group.
        value = converter->parseValue(*this, valueIndex, token, &ok);
        if (!ok)
            return false;
    } else if (layout.dtype == kParamDataString) {
        // The text goes into defData and its id becomes the value, held as a double like the
        // numeric defaults.
        value = defData.addString(token);
    } else {
        // The token's text is not used for raw data: each token just registers an empty byte item.
        value = defData.addRaw();
    }
    if (group == defValues.getCount())
        defValues.append(new CAudioParamValueBuffer());
    CAudioParamValueBuffer* buffer = defValues[group];
    const int32_t slot = element * esize + valueIndex;
    // True only for the first value of a new element, as the buffer grows by whole elements. With
    // element size 2, element 1 starts at slot 2 and grows the buffer from 2 to 4; its second
    // value then finds slot 3 ready.
    if (buffer->getCount() <= slot) {
        if (buffer->getCount() != element * esize)
            return false;  // elements are stored in order
        buffer->resize((element + 1) * esize);
    }
    buffer->getValues()[slot] = value;
    return true;
}

CErrorList* CAudioParamInfo::save(COutputStream& out) const
{
    if (!isValid) {
        // An invalid info is just a zero version number, and load answers it by clearing isValid.
        if (CErrorList* err = out.writeInt32(0))
            return ZEM_ERROR(err);
        return nullptr;
    }
    // The version comes first and each flag takes a full int32. The order must match the reads in
    // load.
    const int32_t header[6] = {1, isGlobal, isStorable, isPersistent, isDiscrete, isSingleGroup};
    for (int32_t field : header)
        if (CErrorList* err = out.writeInt32(field))
            return ZEM_ERROR(err);
    for (const CString* text : {&visualName, &name, &registryName})
        if (CErrorList* err = out.writeString(*text))
            return ZEM_ERROR(err);
    for (int32_t field : {layout.esize, layout.dtype, layout.revision})
        if (CErrorList* err = out.writeInt32(field))
            return ZEM_ERROR(err);
    for (int32_t i = 0; i < layout.esize; ++i) {
        const CString& converterName = i < converterNames.getCount() ? converterNames.get(i) : emptyString;
        CErrorList* err = out.writeString(converterName);
        if (!err)
            err = out.writeDouble(getMinValue(i));
        if (!err)
            err = out.writeDouble(getMaxValue(i));
        if (err)
            return ZEM_ERROR(err);
    }
    if (CErrorList* err = out.writeInt32(defValues.getCount()))
        return ZEM_ERROR(err);
    // Numeric defaults need no dictionary, so each group is simply its value count followed by the
    // doubles.
    if (layout.dtype == kParamDataDouble) {
        for (const CAudioParamValueBuffer* buffer : defValues) {
            if (CErrorList* err = out.writeInt32(buffer->getCount()))
                return ZEM_ERROR(err);
            for (int32_t i = 0; i < buffer->getCount(); ++i)
                if (CErrorList* err = out.writeDouble(buffer->getValues()[i]))
                    return ZEM_ERROR(err);
        }
        return nullptr;
    }
    // The used items are copied into a fresh dictionary, so the record carries only those and
    // numbers them from 1: a first default with id 7 is written as id 1. The ids wait in memory
    // because the dictionary must precede them in the record, yet is complete only after the last
    // copy.
    CAudioParamData written;
    CMemoryWriteBuffer ids;
    for (const CAudioParamValueBuffer* buffer : defValues) {
        if (CErrorList* err = ids.writeInt32(buffer->getCount()))
            return ZEM_ERROR(err);
        for (int32_t i = 0; i < buffer->getCount(); ++i) {
            // Ids are held as doubles, so they are rounded back to integers for the lookup. A
            // value whose id is used twice is stored twice in the record.
            const int32_t id = written.copyItem(roundToInt(buffer->getValues()[i]), defData);
            if (id < 0)
                return ZEM_ERROR(nullptr, emptyString,
                                 "@zemstr_CAudioParamInfo_save_ItemError Default item %1 not found.",
                                 CString::fromInt(roundToInt(buffer->getValues()[i])));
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

CErrorList* formatError(const char* what, int32_t value)
{
    return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioParamInfo_load_FormatError Invalid %1 %2 in info record.",
                     CString(what), CString::fromInt(value));
}

}  // namespace

CErrorList* CAudioParamInfo::load(CInputStream& in)
{
    int32_t version = 0;
    if (CErrorList* err = in.readInt32(version))
        return ZEM_ERROR(err);
    if (version == 0) {
        // Only the flag changes; the other fields keep their former contents.
        isValid = false;
        return nullptr;
    }
    if (version != 1)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         CString::fromInt(version));

    // All further reading goes into this local, so an error at any later point leaves the current
    // description as it was, and the local's destructor frees its buffers.
    CAudioParamInfo read;
    int32_t flags[5] = {};
    for (int32_t& flag : flags)
        if (CErrorList* err = in.readInt32(flag))
            return ZEM_ERROR(err);
    read.isGlobal = flags[0] != 0;
    read.isStorable = flags[1] != 0;
    read.isPersistent = flags[2] != 0;
    read.isDiscrete = flags[3] != 0;
    read.isSingleGroup = flags[4] != 0;
    for (CString* text : {&read.visualName, &read.name, &read.registryName})
        if (CErrorList* err = in.readString(*text))
            return ZEM_ERROR(err);
    for (int32_t* field : {&read.layout.esize, &read.layout.dtype, &read.layout.revision})
        if (CErrorList* err = in.readInt32(*field))
            return ZEM_ERROR(err);
    const int32_t esize = read.layout.esize, dtype = read.layout.dtype;
    if (dtype < kParamDataDouble || dtype > kParamDataRaw)
        return ZEM_ERROR(formatError("data type", dtype));
    // The same layout rule as in CAudioParamDef::init: at least one value per element, and exactly
    // one for string and raw data.
    if (esize < 1 || (dtype != kParamDataDouble && esize != 1))
        return ZEM_ERROR(formatError("element size", esize));
    // Per value index at least a name length and two doubles.
    if (CErrorList* err = CAudioParamData::checkCount(in, esize, 20))
        return ZEM_ERROR(err);
    for (int32_t i = 0; i < esize; ++i) {
        CString* converterName = read.converterNames.addNew();
        double range[2] = {};
        CErrorList* err = in.readString(*converterName);
        if (!err)
            err = in.read(&range[0], 8);
        if (!err)
            err = in.read(&range[1], 8);
        if (err)
            return ZEM_ERROR(err);
        read.minValues.append(range[0]);
        read.maxValues.append(range[1]);
    }
    // Converters are not in the record, only their names, so loading fails when a name no longer
    // resolves in the shared tree.
    if (CErrorList* err = read.parseConverterNames())
        return ZEM_ERROR(err);

    int32_t groupCount = 0;
    if (CErrorList* err = in.readInt32(groupCount))
        return ZEM_ERROR(err);
    // Each group needs at least its own four-byte value count.
    if (CErrorList* err = CAudioParamData::checkCount(in, groupCount, 4))
        return ZEM_ERROR(err);
    // The dictionary precedes the groups in the record, as save writes it, and is held apart
    // because its ids are replaced below.
    CAudioParamData recordData;
    if (dtype != kParamDataDouble)
        if (CErrorList* err = recordData.load(in))
            return ZEM_ERROR(err);
    for (int32_t g = 0; g < groupCount; ++g) {
        // The buffer joins the array before it is filled, so it is freed with the local if a later
        // read fails.
        CAudioParamValueBuffer* buffer = read.defValues.append(new CAudioParamValueBuffer());
        int32_t count = 0;
        if (CErrorList* err = in.readInt32(count))
            return ZEM_ERROR(err);
        if (CErrorList* err = CAudioParamData::checkCount(in, count, dtype == kParamDataDouble ? 8 : 4))
            return ZEM_ERROR(err);
        // A group must hold whole elements: with element size 2, counts 0 and 4 pass, and 3 is
        // refused.
        if (count % esize != 0)
            return ZEM_ERROR(formatError("value count", count));
        buffer->allocate(count);
        for (int32_t i = 0; i < count; ++i) {
            if (dtype == kParamDataDouble) {
                if (CErrorList* err = in.read(buffer->getValues() + i, 8))
                    return ZEM_ERROR(err);
                continue;
            }
            int32_t id = 0;
            if (CErrorList* err = in.readInt32(id))
                return ZEM_ERROR(err);
            // Registers the item again and keeps the new id, so items that no default refers to
            // are left behind with recordData. An id absent from the record's dictionary yields -1
            // and ends the load.
            const int32_t own = read.defData.copyItem(id, recordData);
            if (own < 0)
                return ZEM_ERROR(formatError("item id", id));
            buffer->getValues()[i] = own;
        }
    }
    // Must be set before the copy, because copyFrom takes no fields from an invalid source.
    read.isValid = true;
    copyFrom(read);
    return nullptr;
}

void CAudioParamInfo::copyFrom(const CAudioParamInfo& other)
{
    if (&other == this)
        return;
    // An invalid source only clears the flag, so this object's other fields remain but must not be
    // taken as current.
    if (!other.isValid) {
        isValid = false;
        return;
    }
    copyFields(other);
    isValid = true;
}

void CAudioParamInfo::copyFields(const CAudioParamInfo& other)
{
    // A self-copy would otherwise empty the lists and defaults it is about to read.
    if (&other == this)
        return;
    // Unlike copyFrom, this neither checks the source's isValid nor sets its own, so it can also
    // copy a definition's info, which stays marked invalid; the caller decides on validity.
    layout = other.layout;
    isGlobal = other.isGlobal;
    isStorable = other.isStorable;
    isPersistent = other.isPersistent;
    isDiscrete = other.isDiscrete;
    isSingleGroup = other.isSingleGroup;
    visualName = other.visualName;
    name = other.name;
    registryName = other.registryName;
    converterNames.clear();
    for (const CString* s : other.converterNames)
        converterNames.append(*s);
    // Only the pointers are copied, so both objects refer to the same converters, and the shared
    // tree must outlive them.
    converters.setCount(0);
    for (CAudioParamConverter* converter : other.converters)
        converters.append(converter);
    maxValues.setCount(0);
    for (double v : other.maxValues)
        maxValues.append(v);
    minValues.setCount(0);
    for (double v : other.minValues)
        minValues.append(v);
    clearDefValues();
    // Each group gets a buffer of its own, as both objects delete theirs.
    for (const CAudioParamValueBuffer* buffer : other.defValues)
        defValues.append(new CAudioParamValueBuffer())->assign(buffer->getValues(), buffer->getCount());
    // This copy keeps the ids unchanged, so the ids in the buffers just copied still find their
    // items.
    defData.copyFrom(other.defData);
}

}  // namespace zem
