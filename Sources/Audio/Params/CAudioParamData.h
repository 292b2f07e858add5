#pragma once
// The data dictionary of string and raw parameter values: int32 ids mapped
// to owned items. Ids mean something only in the dictionary that issued
// them; a value moves to another holder by copyItem, which re-registers the
// item there under a new id.
//
// No lock: the holder's lock covers the dictionary (the parameter's lock for
// its storages, the undo lock for undo states).

#include "Core/CByteBuffer.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CInputStream;
class COutputStream;

// The shared empty byte value, never modified: what getRaw answers for a
// missing item and what addRaw without argument copies.
extern const CByteBuffer emptyByteBuffer;

class CAudioParamDataItem {
public:
    virtual ~CAudioParamDataItem() = default;
    virtual CAudioParamDataItem* clone() const = 0;
    [[nodiscard]] virtual CErrorList* save(COutputStream& out) const = 0;
    // Replaces the value with one read from the stream; on failure the value
    // is left as it was.
    [[nodiscard]] virtual CErrorList* load(CInputStream& in) = 0;
    virtual int32_t getType() const = 0;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }
};

// Type 1: a text, 8-bit or 16-bit as given.
class CAudioParamDataItemString final : public CAudioParamDataItem {
public:
    CAudioParamDataItem* clone() const override;
    [[nodiscard]] CErrorList* save(COutputStream& out) const override;
    [[nodiscard]] CErrorList* load(CInputStream& in) override;
    int32_t getType() const override { return 1; }

    CString value;
};

// Type 2: bytes, inline up to 32.
class CAudioParamDataItemRaw final : public CAudioParamDataItem {
public:
    CAudioParamDataItem* clone() const override;
    [[nodiscard]] CErrorList* save(COutputStream& out) const override;
    // An int32 size and that many bytes; a negative size, or one larger than
    // the stream holds, is refused.
    [[nodiscard]] CErrorList* load(CInputStream& in) override;
    int32_t getType() const override { return 2; }

    void setBytes(const uint8_t* bytes, int32_t size);

    CByteBuffer value;
};

class CAudioParamData {
public:
    CAudioParamData() = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Same next id and equal items under the same ids as `other`.
    void copyFrom(const CAudioParamData& other);
    // Each stores a copy under the next id and returns that id.
    int32_t addString(const CString& text);
    int32_t addRaw(const CByteBuffer& bytes = emptyByteBuffer);
    // Stores a clone of the source's item under the next id of this
    // dictionary and returns it; -1, with nothing stored, when the source
    // holds no item of that id.
    int32_t copyItem(int32_t id, const CAudioParamData& source);
    // Swaps this dictionary's item `id` with the other's item `otherId`, both
    // of one type; false, changing nothing, when either is missing or their
    // types differ. Allocates and frees nothing.
    bool exchangeItem(int32_t id, CAudioParamData& other, int32_t otherId);
    // Deletes the item; an absent id is ignored. The next id stays.
    void remove(int32_t id);
    // Deletes every item; the next id becomes 0.
    void clear();
    // Drops the own items, then takes over the other's items and next id,
    // leaving the other empty.
    void adoptFrom(CAudioParamData& other);
    bool contains(int32_t id) const { return bool(items.find(id)); }
    // The item's text or bytes; the shared empty value for a missing id or
    // an item of the other type.
    const CString& getString(int32_t id) const;
    const CByteBuffer& getRaw(int32_t id) const;
    int32_t getNextId() const { return nextId; }
    int32_t getCount() const { return items.getCount(); }

    // The dictionary record: count, then per item in id order its id, type
    // and value.
    [[nodiscard]] CErrorList* save(COutputStream& out) const;
    // Replaces the whole content with a record; a malformed record (negative
    // or oversized count, unknown type, short data) is refused and leaves the
    // dictionary as it was.
    [[nodiscard]] CErrorList* load(CInputStream& in);

    // Refuses a count read from a record that is negative, or whose items,
    // at least minItemBytes each, cannot fit in what the stream still holds
    // (or in kMaxRecordBytes when the stream cannot tell). Every record
    // reader of the parameters checks its counts here before it allocates.
    [[nodiscard]] static CErrorList* checkCount(CInputStream& in, int32_t count, int64_t minItemBytes);
    static constexpr int64_t kMaxRecordBytes = int64_t(64) << 20;

private:
    using ItemMap = CMap<int32_t, CAudioParamDataItem*, CMapOwnedRule<CAudioParamDataItem>>;

    void store(int32_t id, CAudioParamDataItem* item);


    int32_t nextId = 0;
    ItemMap items;
};

}  // namespace zem
