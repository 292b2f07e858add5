#pragma once
// Preset (*.cpf) and bank (*.cbf) files, the list store of the shared banks
// and the default preset record: what the preset manager, the preset lists
// and the plug-in control read and write.
//
// A preset file is one 'aprs' compressed chunk around a preset record, a bank
// file one 'abnk' chunk around a bank record (Audio/Params/CAudioPreset.h).
// The list store entry is an 'alst' chunk around an int32 bank count and the
// bank records; the default preset entry ("default-preset") an 'aprs' chunk
// around one preset record.
//
// Files the user chose are read from the file system only, never from an
// embedded resource of the same name, and written whole through a temporary
// that replaces them: a failure leaves the old file as it was. A record that
// cannot be serialised, or that no reader would accept back, is never
// written.
//
// Every reader leaves its output untouched unless the whole input is valid.
// All static; no lock: callers own what they pass.

#include "Audio/Params/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CApplicationData;
class COutputStream;

using CPresetBankList = CArray<CAudioPresetBank*, 8>;

class CPresetFile {
public:
    // The content step of a file write; a seam for tests that make the write
    // fail part-way. The default writes one compressed chunk.
    using ChunkWriter = CErrorList* (*)(COutputStream& file, const CByteBuffer& record, int32_t chunkId);

    [[nodiscard]] static CErrorList* readPreset(const CString& fileName, CAudioPreset& preset);
    [[nodiscard]] static CErrorList* readBank(const CString& fileName, CAudioPresetBank& bank);
    [[nodiscard]] static CErrorList* writePreset(const CString& fileName, const CAudioPreset& preset);
    [[nodiscard]] static CErrorList* writeBank(const CString& fileName, const CAudioPresetBank& bank);
    // The writer of every write that names none (the preset manager's):
    // tests put one that fails like a full disk; null restores the default.
    // User-interface thread only.
    static void setDefaultWriter(ChunkWriter writer);
    // Writes one chunk of that id around the record, through a temporary.
    [[nodiscard]] static CErrorList* writeChunkFile(const CString& fileName, const CByteBuffer& record, int32_t chunkId,
                                                    ChunkWriter writer = nullptr);

    // The records, refused when serialising fails or the record is larger,
    // or holds more, than a reader accepts.
    [[nodiscard]] static CErrorList* presetRecord(const CAudioPreset& preset, CByteBuffer& record);
    [[nodiscard]] static CErrorList* bankRecord(const CAudioPresetBank& bank, CByteBuffer& record);

    // The list store's payload: int32 count, then the bank records.
    // `tooLarge` (optional) tells that the banks are beyond what one list
    // may hold: more items (CPresetReadBudget) or more bytes
    // (kMaxChunkPayload) than a reader takes.
    [[nodiscard]] static CErrorList* bankListRecord(const CPresetBankList& banks, CByteBuffer& record,
                                                    bool* tooLarge = nullptr);
    // Parses a list store payload into `banks` (whose banks are deleted and
    // replaced) only when the whole payload is valid; a count of 0 or below
    // gives no banks. All its banks together stay within one record's
    // count of items (CPresetReadBudget).
    [[nodiscard]] static CErrorList* parseBankList(const CByteBuffer& record, CPresetBankList& banks);
    // Appends a list store payload's banks to `banks` up to the first that
    // does not read whole (the caller owns them); an error when not all of
    // them read. `overLimit` (optional) tells that the reading stopped at
    // the limit of what one list may hold: the list is whole, only larger.
    // `end` (optional) receives where the last bank's record ends when all
    // of them read: every reader passes over what follows.
    [[nodiscard]] static CErrorList* readBanks(const CByteBuffer& record, CPresetBankList& banks,
                                               bool* overLimit = nullptr, int32_t* end = nullptr);
    // Deletes every bank and empties the list.
    static void clearBanks(CPresetBankList& banks);

    // Stores a preset record as the "default-preset" entry; an error when
    // the record cannot be made or the store cannot write its file (an entry
    // left pending is none: the store writes it later, or the editor tells).
    [[nodiscard]] static CErrorList* writeDefaultPreset(CApplicationData& store, const CByteBuffer& record,
                                                        const void* sender);
    // Reads the "default-preset" entry into `preset`; false (preset
    // untouched) when there is none or it is not a valid preset record.
    static bool readDefaultPreset(CApplicationData& store, CAudioPreset& preset);
    // Stores a payload as an entry; an error when the store cannot write it
    // (one left pending is none).
    [[nodiscard]] static CErrorList* writeEntry(CApplicationData& store, const CString& name, const CByteBuffer& payload,
                                                int32_t chunkId, const void* sender);

    static const char* const kDefaultPresetEntry;  // "default-preset"
};

}  // namespace zem
