#pragma once
// The preset manager's pending engine requests: a preset or bank asked of
// the engine whose reply (message 39, matched by request id) completes the
// command later: a preset added to or replacing one of a shared bank, a
// preset or bank written to a file, or a preset stored as the default.
//
// Between the command and the reply the shared banks may change (a delete,
// a re-read after another editor wrote the store), so a request keeps what
// it targets as it was when the command ran: the bank's index and name and,
// for a replace, the preset's index and full name. A reply whose target is
// gone or is no longer the same is dropped, never put somewhere else.
//
// User-interface thread only; no lock.

#include "Audio/Params/CAudioPreset.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CSharedBankStore;

struct CPresetRequest {
    bool addToBank = false;
    bool insertAtSelection = false;
    bool replaceSelected = false;
    bool savePresetToFile = false;
    bool saveBankToFile = false;
    bool setAsDefault = false;
    int32_t bankIndex = -1;
    CString bankName;       // the shared bank's name when the command ran
    int32_t presetIndex = -1;  // replace: the selected preset when the command ran
    CString presetName;        // replace: its full name then
    CString fileName;
};

class CPresetRequests {
public:
    // Records the request under the next id (the first is 0).
    int32_t add(const CPresetRequest& request);
    // Moves the request of that id out of the table; false when none.
    bool take(int32_t id, CPresetRequest& request);
    int32_t getCount() const { return requests.getCount(); }
    int32_t getLastId() const { return lastRequestId; }

    // A request that targets shared bank `bank` (and, for a replace,
    // preset `preset` of it) as the banks are now.
    static CPresetRequest forBank(const CSharedBankStore& banks, int32_t bank, bool replace, int32_t preset,
                                  bool insert);

    // Puts a received preset into its shared bank: inserted before the
    // selected preset (insertAtSelection), into the preset chosen when the
    // command ran (replaceSelected, keeping its name), else appended, named
    // `newName`. The index it went to, or -1 when the target is gone or
    // changed (nothing is changed then).
    static int32_t storeReceived(const CPresetRequest& request, CSharedBankStore& banks, int32_t selectedPreset,
                                 const CAudioPreset& received, const CString& newName);

private:
    int32_t lastRequestId = -1;
    CMap<int32_t, CPresetRequest> requests;
};

}  // namespace zem
