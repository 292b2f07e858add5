#pragma once
// The shared banks of a preset manager or a preset list, and their list
// store: one 'alst' entry of a data store (CLocalData, or CGlobalData when
// global) that every manager and list of the process naming the same entry
// reads. Each holder keeps its own copy; a write notifies the entry's
// bridges, whose owners re-read it.
//
// A damaged entry never replaces the banks held: they stay as they were, and
// the damaged payload is kept once in the entry name + ".damaged", so that a
// later write of the banks held does not lose what the user had.
//
// User-interface thread only; the data store takes its own lock.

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

    // Re-reads the entry (fresh: from its files, else the store's memory).
    // `changed` tells whether the banks were replaced: a missing or empty
    // entry changes nothing. A damaged one changes nothing and returns its
    // error.
    [[nodiscard]] CErrorList* load(bool fresh, bool& changed);
    // Writes the banks as the entry; an error when they cannot be
    // serialised or the store cannot write its file.
    [[nodiscard]] CErrorList* save(const void* sender);

    int32_t getCount() const { return banks.getCount(); }
    CAudioPresetBank* getBank(int32_t index) const { return banks[index]; }
    // Inserts a new bank of that name at the index (clamped to the list).
    CAudioPresetBank* insertBank(int32_t index, const CString& name);
    void deleteBank(int32_t index);

    CPresetBankList banks;

private:
    CString entryName;
    bool isGlobal = false;
};

}  // namespace zem
