/*
 * Carries a bank command across the wait for the engine: forBank notes the target's index and
 * name, add files the request under an id, take hands it back once, and storeReceived checks the
 * target again before writing. The table and the banks are touched in separate steps, so a caller
 * takes the request first and then stores.
 */
#include "UI/Presets/CPresetRequests.h"

#include "UI/Presets/CSharedBankStore.h"

namespace zem {

int32_t CPresetRequests::add(const CPresetRequest& request)
{
    const int32_t id = ++lastRequestId;
    requests.findOrInsert(id) = request;
    return id;
}

bool CPresetRequests::take(int32_t id, CPresetRequest& request)
{
    auto it = requests.find(id);
    if (!it)
        return false;
    request = it.value();
    requests.erase(id);
    return true;
}

CPresetRequest CPresetRequests::forBank(const CSharedBankStore& banks, int32_t bank, bool replace, int32_t preset,
                                        bool insert)
{
    CPresetRequest request;
    request.addToBank = true;
    // Replace wins when both flags are passed.
    request.insertAtSelection = insert && !replace;
    request.replaceSelected = replace;
    request.bankIndex = bank;
    if (bank >= 0 && bank < banks.getCount()) {
        const CAudioPresetBank* target = banks.getBank(bank);
        request.bankName = target->name;
        if (replace && preset >= 0 && preset < target->getCount()) {
            request.presetIndex = preset;
            request.presetName = target->getPreset(preset)->name;
        }
    }
    return request;
}

int32_t CPresetRequests::storeReceived(const CPresetRequest& request, CSharedBankStore& banks, int32_t selectedPreset,
                                       const CAudioPreset& received, const CString& newName)
{
    const int32_t b = request.bankIndex;
    // Index and name must both still match, so a bank renamed or moved meanwhile yields -1.
    if (b < 0 || b >= banks.getCount() || banks.getBank(b)->name != request.bankName)
        return -1;
    CAudioPresetBank& bank = *banks.getBank(b);
    if (request.replaceSelected) {
        const int32_t p = request.presetIndex;
        // A preset without a name can't be replaced, as an empty name identifies nothing.
        if (p < 0 || p >= bank.getCount() || bank.getPreset(p)->name != request.presetName ||
            request.presetName.isEmpty())
            return -1;
        CAudioPreset& target = *bank.getPreset(p);
        // Saved before copyFrom, so the name survives whatever that copies.
        const CString kept = target.name;
        target.copyFrom(received);
        target.name = kept;
        return p;
    }
    int32_t at = bank.getCount();
    if (request.insertAtSelection && selectedPreset >= 0 && selectedPreset < bank.getCount())
        at = selectedPreset;
    CAudioPreset* made = new CAudioPreset();
    made->copyFrom(received);
    made->name = newName;
    bank.presets.append(made);
    // Runs downwards so no pointer is overwritten before it is moved: with A B C and at = 1, A B C
    // N becomes A B B C, then A N B C.
    for (int32_t i = bank.getCount() - 1; i > at; --i)
        bank.presets[i] = bank.presets[i - 1];
    bank.presets[at] = made;
    return at;
}

}  // namespace zem
