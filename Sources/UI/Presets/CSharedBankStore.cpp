#include "UI/Presets/CSharedBankStore.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"

namespace zem {

CSharedBankStore::~CSharedBankStore()
{
    CPresetFile::clearBanks(banks);
}

void CSharedBankStore::setEntry(const CString& name, bool global)
{
    entryName = name;
    isGlobal = global;
}

CApplicationData& CSharedBankStore::getStore() const
{
    if (isGlobal)
        return CGlobalData::instance;
    return CLocalData::instance;
}

CErrorList* CSharedBankStore::load(bool fresh, bool& changed)
{
    changed = false;
    if (entryName.isEmpty())
        return nullptr;
    CByteBuffer payload;
    getStore().read(entryName, payload, kChunkIdList, fresh);
    if (payload.getSize() == 0)
        return nullptr;
    if (CErrorList* err = CPresetFile::parseBankList(payload, banks)) {
        // Keep what the user had before the next write replaces the entry.
        CString backup = entryName;
        backup.appendText(".damaged");
        getStore().write(backup, payload, this, kChunkIdList);
        return ZEM_ERROR(err, entryName);
    }
    changed = true;
    return nullptr;
}

CErrorList* CSharedBankStore::save(const void* sender)
{
    if (entryName.isEmpty())
        return nullptr;
    CByteBuffer payload;
    if (CErrorList* err = CPresetFile::bankListRecord(banks, payload))
        return ZEM_ERROR(err, entryName);
    if (CErrorList* err = CPresetFile::writeEntry(getStore(), entryName, payload, kChunkIdList, sender))
        return ZEM_ERROR(err);
    return nullptr;
}

CAudioPresetBank* CSharedBankStore::insertBank(int32_t index, const CString& name)
{
    if (index < 0)
        index = 0;
    if (index > banks.getCount())
        index = banks.getCount();
    CAudioPresetBank* bank = new CAudioPresetBank();
    bank->name = name;
    banks.append(bank);
    for (int32_t i = banks.getCount() - 1; i > index; --i)
        banks[i] = banks[i - 1];
    banks[index] = bank;
    return bank;
}

void CSharedBankStore::deleteBank(int32_t index)
{
    if (index < 0 || index >= banks.getCount())
        return;
    delete banks[index];
    banks.removeAt(index);
}

}  // namespace zem
