#pragma once
// The shared banks of a preset manager or a preset list, and their list
// store: one 'alst' entry of a data store (CLocalData, or CGlobalData when
// global) that every manager and list naming the same entry reads, in this
// host process and in others. Each holder keeps its own copy; a write
// notifies the entry's bridges in this process, whose owners re-read it.
//
// A save never loses what another holder stored: under the entry's write
// lock it re-reads the entry and merges into it what changed here since
// this holder last read it (banks added here are inserted after the bank
// they follow here; a bank renamed, edited or deleted here is taken as it
// is here; every other bank as the entry holds it now). A load merges the
// same way, so that what changed here and could not be saved stays, still
// unsaved, for the next save. A bank held is known by its identity here; a
// bank of the entry by its place and content (CBankPairing.h), so that of
// equal banks each change goes to the one it was made to. The entry also
// carries, after its banks, the banks deleted from it (CDeletedBanks.h).
//
// A damaged entry never costs the user's banks: the data store keeps the
// damaged file's bytes in a copy beside it before anything is written, the
// banks still readable are taken together with the banks held that it lost,
// and the copy's name is handed out once per process (takeDamageNotice) for
// the user to be told. A bank held is never replaced by what a damaged entry
// gives in its place: damage may alter a bank as an edit elsewhere would,
// and one cannot be told from the other, so the read's version is taken
// beside the bank held, a bank of its own under its name marked
// " (recovered)", or " (recovered N)" when that name is taken
// (kRecoveredMark, CBankPairing.h); the banks the read adds
// are taken as they are. Only what holds something no other bank does is
// taken: of what only a damaged read gives, a bank equal to one held here
// or in the entry (the marks aside), or one held with settings missing, is
// left out, so that damage met again adds nothing more. A bank has one
// version kept at most: none is taken of a kept version, nor of a bank that
// has one here or in the entry, as damage met again may reach a bank and its
// kept version alike (the compressor stores one as a copy of the other).
// The record of what the entry held keeps the banks the damage cut off or
// gave otherwise (marked lost), so that when the entry holds them again
// they are not taken for banks added here (and stored twice). A lost bank
// the entry no longer holds is kept, through whole reads too, until this
// holder writes it back, or the entry says that a holder that had it
// deleted it (CDeletedBanks.h): a whole entry without it may have been
// written by a holder that never had it, or put back from a backup.
//
// User-interface thread only; the data store takes its own locks.

#include "UI/Presets/CPresetFile.h"

namespace zem {

class CSharedBankStore {
public:
    CSharedBankStore() = default;
    // Deletes the banks.
    ~CSharedBankStore();
    CSharedBankStore(const CSharedBankStore&) = delete;
    CSharedBankStore& operator=(const CSharedBankStore&) = delete;

    // The entry; an empty name means no list store (reads and writes do
    // nothing).
    void setEntry(const CString& name, bool isGlobal);
    const CString& getEntryName() const { return entryName; }
    // The data store of the entry.
    CApplicationData& getStore() const;

    // Re-reads the entry (fresh: from its files, else the store's memory)
    // and merges into it what changed here since this holder last read it
    // (see above). `changed` tells whether the banks were rebuilt: a missing
    // or empty entry changes nothing. A damaged one gives its readable banks
    // plus those held that it lost, and returns an error naming the copy.
    // One over the limit (below) changes nothing and returns an error
    // saying it.
    [[nodiscard]] CErrorList* load(bool fresh, bool& changed);
    // Merges the banks into the entry as it is now (see above) and writes
    // it; the banks become the merged ones. An error when they cannot be
    // serialised or the store cannot write its file: then the banks stay.
    [[nodiscard]] CErrorList* save(const void* sender);

    int32_t getCount() const { return banks.getCount(); }
    CAudioPresetBank* getBank(int32_t index) const { return banks[index]; }
    // The bank's identity: kept through saves and loads while the bank is
    // held, and never another bank's.
    uint64_t getBankId(int32_t index) const { return bankIds[index]; }
    // The index of the bank of that identity; -1 when it is gone.
    int32_t findBank(uint64_t id) const;
    // Inserts a new bank of that name at the index (clamped to the list).
    CAudioPresetBank* insertBank(int32_t index, const CString& name);
    void deleteBank(int32_t index);

    // The copy of a damaged list store file met in this process and not
    // yet handed out; empty when none. Each copy is handed out once.
    static CString takeDamageNotice();
    // The message of the last load or save that met the limit of what one
    // list may hold (the items of CPresetReadBudget, the bytes of
    // kMaxChunkPayload), for the user; empty when none. A list over it is
    // never called damaged: none of its banks are shown (the banks held
    // stay), and it is never written over.
    CString takeLimitNotice();

private:
    friend struct CSharedBankMerge;

    // Puts the bank (taken over) at the index under an identity of its own.
    void place(int32_t index, CAudioPresetBank* bank);
    // The banks become those of `read` (taken over), of these identities;
    // so does the record of what the entry held.
    void adopt(CPresetBankList& read, const CArray<uint64_t, 8>& ids);
    // The banks become the merge of `read` (taken over; the entry lost
    // banks to damage when `damaged`; `payload` the entry's bytes, whose
    // bank records end at `banksEnd`) with what changed here, and `read`
    // the record of what the entry held, with the lost banks it keeps.
    void mergeRead(CPresetBankList& read, bool damaged, const CByteBuffer& payload, int32_t banksEnd);
    // The record of what the entry holds: copies of the banks as this holder
    // last read or wrote them (`read`), and for each the identity of the bank
    // of `banks` it was read as. After a damaged read `readOf` pairs each
    // bank of the record before with its bank of `read` (-1 when not given);
    // those given otherwise stay as they were. `lostBefore` marks the banks
    // of the record before that stay, marked lost: each before that bank of
    // `read` (its count: after the last), -1 for those that go.
    // `dropped` marks the banks of `read` the merge did not take: the record
    // keeps none of them.
    void keepAsBase(const CPresetBankList& read, const CArray<uint64_t, 8>& ids,
                    const CArray<int32_t, 8>* readOf = nullptr, const CArray<int32_t, 8>* lostBefore = nullptr,
                    const CArray<uint8_t, 8>* dropped = nullptr);
    // Keeps the error's message as the limit notice; returns the error.
    CErrorList* noteLimit(CErrorList* err);

    CString entryName;
    bool isGlobal = false;
    CString limitNotice;
    CPresetBankList banks;
    // Each bank's identity, in the order of `banks`: memory only, and never
    // given twice by this store, so that a bank made after a delete is never
    // the deleted one (its address may be).
    CArray<uint64_t, 8> bankIds;
    uint64_t lastId = 0;
    CPresetBankList baseBanks;
    CArray<uint64_t, 8> baseIds;
    // Each base bank: 1 when a damaged read did not give it, or gave it
    // otherwise than held. Such a bank, when the entry no longer holds it,
    // is kept as the damage's loss, not taken as deleted elsewhere, unless
    // the entry carries its deletion (see above).
    CArray<uint8_t, 8> baseLost;
};

}  // namespace zem
