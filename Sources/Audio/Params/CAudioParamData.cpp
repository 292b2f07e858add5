/*
 * Keeps text and byte values under int32 ids and moves them to and from streams as one record.
 * Adding or copying a value raises nextId and hands the new item to store, which frees whatever
 * the slot held before. Loading fills a separate dictionary and takes it over through adoptFrom
 * only at the end, so a failed read costs nothing already held. The item count and the raw sizes
 * found in a stream pass checkCount before memory is allocated for them.
 */
#include "Audio/Params/CAudioParamData.h"

#include "Core/CStream.h"

#include <cstring>

namespace zem {

// A const at namespace scope is private to its file unless declared extern earlier, so the
// header's declaration must come before this line.
const CByteBuffer emptyByteBuffer{};

// ---- Items --------------------------------------------------------------------------

CAudioParamDataItem* CAudioParamDataItemString::clone() const
{
    CAudioParamDataItemString* copy = new CAudioParamDataItemString();
    copy->value = value;
    return copy;
}

CErrorList* CAudioParamDataItemString::save(COutputStream& out) const
{
    if (CErrorList* err = out.writeString(value))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CAudioParamDataItemString::load(CInputStream& in)
{
    // Reading into a local keeps the old value intact when the stream fails.
    CString text;
    if (CErrorList* err = in.readString(text))
        return ZEM_ERROR(err);
    value = text;
    return nullptr;
}

void CAudioParamDataItemRaw::setBytes(const uint8_t* bytes, int32_t size)
{
    // The bytes must not come from this item's own value, because allocate runs before the copy.
    value.allocate(size);
    // For size 0 the source may be null, which memcpy does not permit even when it copies nothing.
    if (size > 0)
        memcpy(value.getData(), bytes, size_t(size));
}

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const
{
    CAudioParamDataItemRaw* copy = new CAudioParamDataItemRaw();
    copy->setBytes(value.getData(), value.getSize());
    return copy;
}

CErrorList* CAudioParamDataItemRaw::save(COutputStream& out) const
{
    if (CErrorList* err = out.writeInt32(value.getSize()))
        return ZEM_ERROR(err);
    if (value.getSize() > 0)
        if (CErrorList* err = out.write(value.getData(), value.getSize()))
            return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CAudioParamDataItemRaw::load(CInputStream& in)
{
    int32_t size = 0;
    if (CErrorList* err = in.readInt32(size))
        return ZEM_ERROR(err);
    // With one byte per item the count check becomes a size check: with 10 bytes left, 10 passes,
    // while 11 and -1 are refused.
    if (CErrorList* err = CAudioParamData::checkCount(in, size, 1))
        return ZEM_ERROR(err);
    CByteBuffer bytes;
    bytes.allocate(size);
    if (size > 0)
        if (CErrorList* err = in.read(bytes.getData(), size))
            return ZEM_ERROR(err);
    setBytes(bytes.getData(), size);
    return nullptr;
}

// ---- Dictionary ---------------------------------------------------------------------

void CAudioParamData::store(int32_t id, CAudioParamDataItem* item)
{
    // Takes ownership of the item. An id already present loses its old item, so the last store
    // under an id wins.
    CAudioParamDataItem*& slot = items.findOrInsert(id);
    delete slot;
    slot = item;
}

void CAudioParamData::copyFrom(const CAudioParamData& other)
{
    // Without this test a self-copy would clear the very items it is about to clone.
    if (&other == this)
        return;
    items.clear();
    nextId = other.nextId;
    for (const auto& e : other.items)
        store(e.key(), e.value()->clone());
}

void CAudioParamData::adoptFrom(CAudioParamData& other)
{
    // The other must be a different dictionary, since its items are read after this one's are
    // cleared.
    items.clear();
    nextId = other.nextId;
    for (auto& e : other.items) {
        store(e.key(), e.value());
        // The map deletes the values it owns, so each slot is nulled before the clear below;
        // otherwise the items just handed over would be freed.
        e.value() = nullptr;
    }
    other.items.clear();
    other.nextId = 0;
}

int32_t CAudioParamData::addString(const CString& text)
{
    CAudioParamDataItemString* item = new CAudioParamDataItemString();
    item->value = text;
    // The id is raised before use, so a new or cleared dictionary issues 1 first and 0 is not
    // handed out.
    store(++nextId, item);
    return nextId;
}

int32_t CAudioParamData::addRaw(const CByteBuffer& bytes)
{
    CAudioParamDataItemRaw* item = new CAudioParamDataItemRaw();
    item->setBytes(bytes.getData(), bytes.getSize());
    store(++nextId, item);
    return nextId;
}

int32_t CAudioParamData::copyItem(int32_t id, const CAudioParamData& source)
{
    auto it = source.items.find(id);
    if (!it || !it.value())
        return -1;
    // The clone comes first: the source may be this dictionary.
    CAudioParamDataItem* copy = it.value()->clone();
    store(++nextId, copy);
    return nextId;
}

bool CAudioParamData::exchangeItem(int32_t id, CAudioParamData& other, int32_t otherId)
{
    auto mine = items.find(id);
    auto theirs = other.items.find(otherId);
    if (!mine || !theirs || !mine.value() || !theirs.value() || mine.value()->getType() != theirs.value()->getType())
        return false;
    // Only pointers trade places: both ids and both next ids stay valid, and each item is now
    // owned by the other map.
    CAudioParamDataItem* held = mine.value();
    mine.value() = theirs.value();
    theirs.value() = held;
    return true;
}

void CAudioParamData::remove(int32_t id)
{
    // With ids 1 to 3 issued, removing 3 still makes 4 the next id, so a stale id does not find a
    // newer value.
    items.erase(id);
}

void CAudioParamData::clear()
{
    items.clear();
    nextId = 0;
}

const CString& CAudioParamData::getString(int32_t id) const
{
    auto it = items.find(id);
    // The type number is what makes the static_cast valid. The reference points into the item and
    // ends with it.
    if (it && it.value() && it.value()->getType() == 1)
        return static_cast<const CAudioParamDataItemString*>(it.value())->value;
    return emptyString;
}

const CByteBuffer& CAudioParamData::getRaw(int32_t id) const
{
    auto it = items.find(id);
    if (it && it.value() && it.value()->getType() == 2)
        return static_cast<const CAudioParamDataItemRaw*>(it.value())->value;
    return emptyByteBuffer;
}

CErrorList* CAudioParamData::save(COutputStream& out) const
{
    if (CErrorList* err = out.writeInt32(items.getCount()))
        return ZEM_ERROR(err);
    for (const auto& e : items) {
        if (CErrorList* err = out.writeInt32(e.key()))
            return ZEM_ERROR(err);
        if (CErrorList* err = out.writeInt32(e.value()->getType()))
            return ZEM_ERROR(err);
        if (CErrorList* err = e.value()->save(out))
            return ZEM_ERROR(err);
    }
    return nullptr;
}

CErrorList* CAudioParamData::load(CInputStream& in)
{
    int32_t count = 0;
    if (CErrorList* err = in.readInt32(count))
        return ZEM_ERROR(err);
    // An item is at least its id, type and a four-byte length.
    if (CErrorList* err = checkCount(in, count, 12))
        return ZEM_ERROR(err);
    // The local dictionary owns the items read so far, so an early return frees them and leaves
    // this one untouched.
    CAudioParamData read;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0, type = 0;
        if (CErrorList* err = in.readInt32(id))
            return ZEM_ERROR(err);
        if (CErrorList* err = in.readInt32(type))
            return ZEM_ERROR(err);
        CAudioParamDataItem* item = nullptr;
        if (type == 1)
            item = new CAudioParamDataItemString();
        else if (type == 2)
            item = new CAudioParamDataItemRaw();
        else
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             CString::fromInt(type));
        // The item is not in the dictionary yet, so a failure here has to delete it by hand.
        if (CErrorList* err = item->load(in)) {
            delete item;
            return ZEM_ERROR(err);
        }
        // Keeps later ids clear of loaded ones: after ids 3, 7 and 5 the next id is 7, and the
        // next add returns 8.
        if (id > read.nextId)
            read.nextId = id;
        read.store(id, item);
    }
    adoptFrom(read);
    return nullptr;
}

CErrorList* CAudioParamData::checkCount(CInputStream& in, int32_t count, int64_t minItemBytes)
{
    int64_t left = kMaxRecordBytes;
    if (CPosInputStream* pos = dynamic_cast<CPosInputStream*>(&in)) {
        int64_t position = 0, size = 0;
        CErrorList* err = pos->getPosition(position);
        if (!err)
            err = pos->getSize(size);
        if (err)
            return ZEM_ERROR(err);
        left = size - position;
    }
    // The product is formed in 64 bits so a large count cannot wrap. With 100 bytes left and 12
    // per item, 8 items need 96 and pass, while 9 need 108 and are refused.
    if (count < 0 || int64_t(count) * minItemBytes > left)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioParamData_checkCount_CountError Invalid count %1 in parameter data.",
                         CString::fromInt(count));
    return nullptr;
}

}  // namespace zem
