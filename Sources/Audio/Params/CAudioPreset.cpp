/*
 * Reads, writes and copies presets and banks. Each load builds a local object first and copies it
 * over the target only after the whole record was read, so an error on the way changes nothing. A
 * bank passes its read budget down to its presets, so all items of one record draw on one
 * allowance. Counts are checked against the bytes left before the budget is charged and before
 * anything is made. loadResource unpacks a chunk into memory and runs the same load on it.
 */
#include "Audio/Params/CAudioPreset.h"

#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CStream.h"

#include <cstring>

namespace zem {

namespace {

// A count read from a record: not negative, at most `limit`, and each of
// its items (at least minBytes long) must fit in what the stream still holds.
CErrorList* checkRecordCount(CInputStream& in, int32_t count, int32_t limit, int64_t minBytes)
{
    // A count above the limit gets its own message; a negative one fails the second test below.
    if (count > limit)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioPreset_load_TooMany Invalid count %1 in preset record (limit %2).",
                         CString::fromInt(count), CString::fromInt(limit));
    const int64_t left = in.getBytesLeft();
    // The product is taken in 64 bits, since a large int32 count times 8 would overflow 32. With
    // minBytes 8, a count of 3 needs 24 bytes left and is refused at 23. A negative number of
    // bytes left is refused too.
    if (count >= 0 && (left < 0 || int64_t(count) * minBytes <= left))
        return nullptr;
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CAudioPreset_load_CountError Invalid count %1 in preset record.",
                     CString::fromInt(count));
}

void copyBytes(CByteBuffer& target, const CByteBuffer& source)
{
    target.allocate(source.getSize());
    // An empty blob may have no data pointer, and memcpy requires valid pointers even for a size
    // of 0.
    if (source.getSize() > 0)
        memcpy(target.getData(), source.getData(), size_t(source.getSize()));
}

// Opens the resource or file and reads one compressed chunk of that id.
CErrorList* readChunk(const CString& resourceName, int32_t id, CByteBuffer& out)
{
    CResourceReader reader;
    if (CErrorList* err = reader.open(resourceName))
        return ZEM_ERROR(err);
    if (CErrorList* err = reader.readCompressedData(out, id))
        return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace

// ---- Budget ------------------------------------------------------------------

CErrorList* CPresetReadBudget::take(int32_t n)
{
    // A negative n counts as 0. A refused take leaves itemsLeft as it was, but overrun stays set
    // for the life of the budget.
    const int64_t items = n > 0 ? n : 0;
    if (items > itemsLeft) {
        overrun = true;
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CPresetReadBudget_take_Exhausted The presets would hold more than %1 together, the "
                         "most one file or list may hold.",
                         limitText());
    }
    itemsLeft -= items;
    return nullptr;
}

CString CPresetReadBudget::limitText()
{
    CString text = CString::fromInt(kMaxItems);
    text.appendText(" banks, presets and values");
    return text;
}

// ---- Preset ------------------------------------------------------------------

const CByteBuffer* CAudioPreset::findEntry(const CString& key) const
{
    // The result points into the map, so it must not be used once the entry is removed, as
    // clear(), load and copyFrom do.
    auto it = entries.find(key);
    return it ? &it.value() : nullptr;
}

CErrorList* CAudioPreset::load(CInputStream& in, CPresetReadBudget* budget)
{
    CPresetReadBudget own;
    if (!budget)
        budget = &own;
    CAudioPreset read;
    if (CErrorList* err = in.readString(read.name))
        return ZEM_ERROR(err);
    int32_t count = 0;
    if (CErrorList* err = in.readInt32(count))
        return ZEM_ERROR(err);
    // The count check comes before the budget, so a damaged count is refused without marking the
    // budget as overrun. The charge follows the record's count: 3 entries with one key repeated
    // cost 3, though only 2 remain.
    if (count > 0) {
        if (CErrorList* err = checkRecordCount(in, count, kMaxEntries, 8))
            return ZEM_ERROR(err);
        if (CErrorList* err = budget->takeEntries(count))
            return ZEM_ERROR(err);
    }
    for (int32_t i = 0; i < count; ++i) {
        CString key;
        if (CErrorList* err = in.readString(key))
            return ZEM_ERROR(err);
        if (CErrorList* err = in.readBlock(read.setEntry(key)))
            return ZEM_ERROR(err);
    }
    // Everything up to here went into the local preset; this is the first change to the target.
    copyFrom(read);
    return nullptr;
}

CErrorList* CAudioPreset::save(COutputStream& out) const
{
    if (CErrorList* err = out.writeString(name))
        return ZEM_ERROR(err);
    if (CErrorList* err = out.writeInt32(entries.getCount()))
        return ZEM_ERROR(err);
    for (const auto& entry : entries) {
        const CByteBuffer& blob = entry.value();
        CErrorList* err = out.writeString(entry.key());
        // The size goes out even for an empty blob, because load expects one after each key. The
        // first failure skips the remaining writes of the entry.
        if (!err)
            err = out.writeInt32(blob.getSize());
        if (!err && blob.getSize() > 0)
            err = out.write(blob.getData(), blob.getSize());
        if (err)
            return ZEM_ERROR(err);
    }
    return nullptr;
}

void CAudioPreset::copyFrom(const CAudioPreset& other)
{
    // Without this test, copying a preset onto itself would clear the entries it is about to read.
    if (&other == this)
        return;
    name = other.name;
    entries.clear();
    for (const auto& entry : other.entries)
        copyBytes(setEntry(entry.key()), entry.value());
}

CErrorList* CAudioPreset::loadResource(const CString& resourceName)
{
    CByteBuffer content;
    if (CErrorList* err = readChunk(resourceName, kChunkIdPreset, content))
        return ZEM_ERROR(err, resourceName);
    // The reader works on content's bytes, so content must live until load returns. No budget is
    // passed, so the file gets a full one of its own.
    CMemoryReader reader(content.getData(), content.getSize());
    if (CErrorList* err = load(reader))
        return ZEM_ERROR(err, resourceName);
    return nullptr;
}

// ---- Bank --------------------------------------------------------------------

CAudioPresetBank::~CAudioPresetBank()
{
    // The list holds raw owned pointers, and shrinking to 0 deletes them through the same path as
    // any other shrink.
    setCount(0);
}

void CAudioPresetBank::setCount(int32_t n)
{
    if (n < 0)
        n = 0;
    // Going from 5 to 3 deletes presets 4 and 3; pointers to them become invalid, while the first
    // three objects stay where they are.
    while (presets.getCount() > n) {
        delete presets[presets.getCount() - 1];
        presets.setCount(presets.getCount() - 1);
    }
    while (presets.getCount() < n)
        presets.append(new CAudioPreset());
}

CErrorList* CAudioPresetBank::load(CInputStream& in, CPresetReadBudget* budget)
{
    CPresetReadBudget own;
    if (!budget)
        budget = &own;
    CAudioPresetBank read;
    if (CErrorList* err = in.readString(read.name))
        return ZEM_ERROR(err);
    int32_t count = 0;
    if (CErrorList* err = in.readInt32(count))
        return ZEM_ERROR(err);
    // INT32_MAX switches the fixed limit off, so the bytes left and the budget bound the count.
    // Unlike in a preset record, a negative count is an error here.
    if (CErrorList* err = checkRecordCount(in, count, INT32_MAX, 8))
        return ZEM_ERROR(err);
    // The bank itself costs one item: a bank of 2 presets with 3 entries each takes 1 + 2 + 3 + 3
    // = 9, leaving 131063 of 131072.
    if (CErrorList* err = budget->takeBanks(1))
        return ZEM_ERROR(err);
    if (CErrorList* err = budget->takePresets(count))
        return ZEM_ERROR(err);
    for (int32_t i = 0; i < count; ++i) {
        // Each preset joins the list before it is read, so if its load fails the local bank's
        // destructor frees it with the earlier ones.
        read.presets.append(new CAudioPreset());
        if (CErrorList* err = read.presets[i]->load(in, budget))
            return ZEM_ERROR(err);
    }
    copyFrom(read);
    return nullptr;
}

CErrorList* CAudioPresetBank::save(COutputStream& out) const
{
    if (CErrorList* err = out.writeString(name))
        return ZEM_ERROR(err);
    if (CErrorList* err = out.writeInt32(presets.getCount()))
        return ZEM_ERROR(err);
    // The presets follow in list order without separators; load relies on the count written above
    // and on each record ending itself.
    for (const CAudioPreset* preset : presets)
        if (CErrorList* err = preset->save(out))
            return ZEM_ERROR(err);
    return nullptr;
}

void CAudioPresetBank::copyFrom(const CAudioPresetBank& other)
{
    if (&other == this)
        return;
    name = other.name;
    // Existing presets are reused and overwritten, so pointers to those that remain stay valid but
    // show the new content.
    setCount(other.getCount());
    for (int32_t i = 0; i < other.getCount(); ++i)
        presets[i]->copyFrom(*other.presets[i]);
}

CErrorList* CAudioPresetBank::loadResource(const CString& resourceName)
{
    CByteBuffer content;
    if (CErrorList* err = readChunk(resourceName, kChunkIdBank, content))
        return ZEM_ERROR(err, resourceName);
    CMemoryReader reader(content.getData(), content.getSize());
    if (CErrorList* err = load(reader))
        return ZEM_ERROR(err, resourceName);
    return nullptr;
}

}  // namespace zem
