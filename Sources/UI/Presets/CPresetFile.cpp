/*
 * Turns presets, banks and lists of banks into byte records and back, and moves those records to
 * and from chunk files and data store entries. Writing first counts the items against a read
 * budget, then serialises into memory, checks the size, and only then touches a file or entry.
 * Reading unpacks the chunk into a record and parses it from memory. The list functions add rules
 * of ownership, since the lists hold plain pointers to banks that somebody must delete.
 */
#include "UI/Presets/CPresetFile.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"

namespace zem {

const char* const CPresetFile::kDefaultPresetEntry = "default-preset";

namespace {

CErrorList* writeCompressed(COutputStream& file, const CByteBuffer& record, int32_t chunkId)
{
    return file.writeCompressedData(record, chunkId);
}

// A plain file, never a resource: a chosen name may equal an embedded one.
CErrorList* readChunkFile(const CString& fileName, int32_t chunkId, CByteBuffer& record)
{
    CFileReader file;
    if (CErrorList* err = file.open(fileName, kFileShareOnlyRead))
        return ZEM_ERROR(err);
    if (CErrorList* err = file.readCompressedData(record, chunkId))
        return ZEM_ERROR(err, fileName);
    return nullptr;
}

// The buffer's bytes as one block, refused when no chunk reader would take
// them back (`tooLarge` then tells so).
CErrorList* finishRecord(CMemoryWriteBuffer& buffer, CByteBuffer& record, bool* tooLarge = nullptr)
{
    int64_t size = 0;
    if (CErrorList* err = buffer.getSize(size))
        return ZEM_ERROR(err);
    // Set before the refusal, so a caller that gets an error can tell an oversized record from a
    // buffer whose size could not be read.
    if (tooLarge)
        *tooLarge = size > kMaxChunkPayload;
    if (size > kMaxChunkPayload)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CPresetFile_record_TooLarge Record too large to save (%1 bytes, limit %2).",
                         CString::fromInt64(size), CString::fromInt(kMaxChunkPayload));
    buffer.moveTo(record, true);
    return nullptr;
}

CErrorList* tooManyError()
{
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CPresetFile_record_TooMany Record holds more items than a reader accepts.");
}

// Whether a reader would take the preset's counts back.
CErrorList* checkCounts(const CAudioPreset& preset, CPresetReadBudget& budget)
{
    // Two limits apply: this one to a single preset, and the budget to the sum over all presets
    // counted with the same budget object.
    if (preset.getCount() > CAudioPreset::kMaxEntries)
        return tooManyError();
    if (CErrorList* err = budget.takeEntries(preset.getCount()))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* checkCounts(const CAudioPresetBank& bank, CPresetReadBudget& budget)
{
    // The bank itself, its presets and their entries are all charged to the caller's budget.
    // Passing one budget for several banks therefore limits them together, which is how
    // bankListRecord uses it.
    if (CErrorList* err = budget.takeBanks(1))
        return ZEM_ERROR(err);
    if (CErrorList* err = budget.takePresets(bank.getCount()))
        return ZEM_ERROR(err);
    for (const CAudioPreset* preset : bank.presets)
        if (CErrorList* err = checkCounts(*preset, budget))
            return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace

CErrorList* CPresetFile::readPreset(const CString& fileName, CAudioPreset& preset)
{
    CByteBuffer record;
    if (CErrorList* err = readChunkFile(fileName, kChunkIdPreset, record))
        return ZEM_ERROR(err);
    CMemoryReader reader(record.getData(), record.getSize());
    if (CErrorList* err = preset.load(reader))
        return ZEM_ERROR(err, fileName);
    return nullptr;
}

CErrorList* CPresetFile::readBank(const CString& fileName, CAudioPresetBank& bank)
{
    CByteBuffer record;
    if (CErrorList* err = readChunkFile(fileName, kChunkIdBank, record))
        return ZEM_ERROR(err);
    CMemoryReader reader(record.getData(), record.getSize());
    if (CErrorList* err = bank.load(reader))
        return ZEM_ERROR(err, fileName);
    return nullptr;
}

CErrorList* CPresetFile::presetRecord(const CAudioPreset& preset, CByteBuffer& record)
{
    CPresetReadBudget budget;
    // Counting comes before serialising, so a preset that holds too much is refused without
    // building its record.
    if (CErrorList* err = checkCounts(preset, budget))
        return ZEM_ERROR(err);
    CMemoryWriteBuffer buffer;
    if (CErrorList* err = preset.save(buffer))
        return ZEM_ERROR(err);
    if (CErrorList* err = finishRecord(buffer, record))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CPresetFile::bankRecord(const CAudioPresetBank& bank, CByteBuffer& record)
{
    CPresetReadBudget budget;
    if (CErrorList* err = checkCounts(bank, budget))
        return ZEM_ERROR(err);
    CMemoryWriteBuffer buffer;
    if (CErrorList* err = bank.save(buffer))
        return ZEM_ERROR(err);
    if (CErrorList* err = finishRecord(buffer, record))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CPresetFile::writePreset(const CString& fileName, const CAudioPreset& preset)
{
    // The record is complete in memory before the file is touched, so a preset that cannot be
    // serialised never reaches the replacing step.
    CByteBuffer record;
    if (CErrorList* err = presetRecord(preset, record))
        return ZEM_ERROR(err, fileName);
    if (CErrorList* err = writeChunkFile(fileName, record, kChunkIdPreset))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CPresetFile::writeBank(const CString& fileName, const CAudioPresetBank& bank)
{
    CByteBuffer record;
    if (CErrorList* err = bankRecord(bank, record))
        return ZEM_ERROR(err, fileName);
    if (CErrorList* err = writeChunkFile(fileName, record, kChunkIdBank))
        return ZEM_ERROR(err);
    return nullptr;
}

namespace {

CPresetFile::ChunkWriter defaultWriter = nullptr;

}  // namespace

void CPresetFile::setDefaultWriter(ChunkWriter writer)
{
    defaultWriter = writer;
}

CErrorList* CPresetFile::writeChunkFile(const CString& fileName, const CByteBuffer& record, int32_t chunkId,
                                        ChunkWriter writer)
{
    // A writer passed by the caller wins, then the one set through setDefaultWriter, then
    // writeCompressed.
    if (!writer)
        writer = defaultWriter ? defaultWriter : writeCompressed;
    // A lambda without captures converts to a plain function pointer, so the record, the id and
    // the writer travel through the context pointer. The struct lives on this stack frame and is
    // valid only until the function returns.
    struct Content {
        const CByteBuffer* record;
        int32_t chunkId;
        ChunkWriter writer;
    } content{&record, chunkId, writer};
    const CFileContentWriter write = [](COutputStream& file, void* context) {
        const Content* c = static_cast<const Content*>(context);
        return c->writer(file, *c->record, c->chunkId);
    };
    if (CErrorList* err = replaceFileWith(fileName, write, &content))
        return ZEM_ERROR(err);
    return nullptr;
}

// ---- The list store -----------------------------------------------------------

CErrorList* CPresetFile::bankListRecord(const CPresetBankList& banks, CByteBuffer& record, bool* tooLarge)
{
    // Cleared first, so that an early error of another kind does not leave the caller's old value
    // standing.
    if (tooLarge)
        *tooLarge = false;
    CPresetReadBudget budget;
    CErrorList* countErr = nullptr;
    // The loop stops at the first bank that fails, and the budget then tells whether the failure
    // was an overrun of the shared limit.
    for (int32_t i = 0; !countErr && i < banks.getCount(); ++i)
        countErr = checkCounts(*banks[i], budget);
    if (countErr) {
        if (tooLarge)
            *tooLarge = budget.wasOverrun();
        return ZEM_ERROR(countErr);
    }
    CMemoryWriteBuffer buffer;
    // The count goes first because readBanks needs it before the first bank. A list of two banks
    // is the number 2 followed by two bank records; an empty list is just the number 0.
    if (CErrorList* err = buffer.writeInt32(banks.getCount()))
        return ZEM_ERROR(err);
    for (const CAudioPresetBank* bank : banks)
        if (CErrorList* err = bank->save(buffer))
            return ZEM_ERROR(err);
    if (CErrorList* err = finishRecord(buffer, record, tooLarge))
        return ZEM_ERROR(err);
    return nullptr;
}

void CPresetFile::clearBanks(CPresetBankList& banks)
{
    // The list does not own its banks by itself, so each is deleted before the count drops to
    // zero.
    for (CAudioPresetBank* bank : banks)
        delete bank;
    banks.setCount(0);
}

CErrorList* CPresetFile::readBanks(const CByteBuffer& record, CPresetBankList& banks, bool* overLimit, int32_t* end)
{
    if (overLimit)
        *overLimit = false;
    CMemoryReader reader(record.getData(), record.getSize());
    int32_t count = 0;
    if (CErrorList* err = reader.readInt32(count))
        return ZEM_ERROR(err);
    // Each bank record takes at least its name's length and its count; the
    // list is never sized by the file's count before the records are there.
    if (count > 0 && int64_t(count) * 8 > reader.getBytesLeft())
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CPresetFile_parseBankList_Count Invalid bank count %1.",
                         CString::fromInt(count));
    // All the banks share one budget: the list is one record.
    CPresetReadBudget budget;
    // A count of zero or below skips the loop and succeeds with nothing appended. For a positive
    // count the check above asks for 8 bytes a bank: a count of 3 with only 20 bytes left is
    // refused, as 24 are needed.
    for (int32_t i = 0; i < count; ++i) {
        CAudioPresetBank* bank = new CAudioPresetBank();
        if (CErrorList* err = bank->load(reader, &budget)) {
            // Only the bank that failed is deleted here. Those read before it are already in the
            // list and stay there, which lets a caller keep the readable part of a damaged record.
            delete bank;
            if (overLimit)
                *overLimit = budget.wasOverrun();
            return ZEM_ERROR(err);
        }
        banks.append(bank);
    }
    if (end) {
        int64_t position = 0;
        if (CErrorList* err = reader.getPosition(position))
            return ZEM_ERROR(err);
        *end = int32_t(position);
    }
    return nullptr;
}

CErrorList* CPresetFile::parseBankList(const CByteBuffer& record, CPresetBankList& banks)
{
    // Parsing fills a separate list, so a failure deletes only the new banks and leaves the
    // caller's list as it was.
    CPresetBankList read;
    if (CErrorList* err = readBanks(record, read)) {
        clearBanks(read);
        return ZEM_ERROR(err);
    }
    clearBanks(banks);
    for (CAudioPresetBank* bank : read)
        banks.append(bank);
    // The banks now belong to the caller's list; emptying this one without deleting them avoids
    // two owners.
    read.setCount(0);
    return nullptr;
}

// ---- Store entries ---------------------------------------------------------------

CErrorList* CPresetFile::writeEntry(CApplicationData& store, const CString& name, const CByteBuffer& payload,
                                    int32_t chunkId, const void* sender)
{
    bool pending = false;
    // A refused write counts as a failure only when the store has not kept it as pending.
    if (!store.write(name, payload, sender, chunkId, CStoreWait::kBriefly, &pending) && !pending)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CPresetFile_writeEntry_Failed The data store entry '%1' could not be saved.", name);
    return nullptr;
}

CErrorList* CPresetFile::writeDefaultPreset(CApplicationData& store, const CByteBuffer& record, const void* sender)
{
    if (CErrorList* err = writeEntry(store, CString(kDefaultPresetEntry), record, kChunkIdPreset, sender))
        return ZEM_ERROR(err);
    return nullptr;
}

bool CPresetFile::readDefaultPreset(CApplicationData& store, CAudioPreset& preset)
{
    CByteBuffer record;
    // A missing entry shows as an empty record, so the size is tested and no error is reported.
    store.read(CString(kDefaultPresetEntry), record, kChunkIdPreset, false);
    if (record.getSize() == 0)
        return false;
    CMemoryReader reader(record.getData(), record.getSize());
    if (CErrorList* err = preset.load(reader)) {
        // The caller only learns that there is no usable preset, so the error object is released
        // here.
        delete err;
        return false;
    }
    return true;
}

}  // namespace zem
