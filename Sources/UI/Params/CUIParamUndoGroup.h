#pragma once
// One gesture over several UI parameters as one named undo step. The group
// keeps one edit transaction open at the engine, hands its id to the bridge
// of every UI parameter added to the gesture, and at the end closes it under
// a label made of the visual names that changed (and their group names), or
// cancels it when nothing changed. A plain member of its owner (the control
// surface), not a definition object.
//
// The owner calls detach when it de-initialises: the open step is cancelled
// there, so no transaction is left open at the engine when the owner goes.
//
// User-interface thread only; no lock. Neither the client nor the UI
// parameters are owned.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CUIParam;

class CUIParamUndoGroup {
public:
    CUIParamUndoGroup() = default;
    ~CUIParamUndoGroup() = default;
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;

    // Stores the client and opens the first step.
    void attach(CAudioInterfaceClient* client);
    // Cancels the open step, releases the bridges and forgets the client.
    void detach();
    void addParam(CUIParam* param);
    void commit(const CString& label);
    void commitMerging();
    void restart();

    int32_t getStepId() const { return stepId; }
    int getParamCount() const { return params.getCount(); }

private:
    void collectParam(int index);
    CString buildLabel(const CString& label) const;
    void closeStep(const CString& label);
    void openStep(bool merge);
    void releaseParams();

    CArray<CUIParam*, 8> params;
    CAudioInterfaceClient* interfaceClient = nullptr;
    CMap<CString, CStringArray> changedNames;
    bool allSingleGroup = true;
    int32_t stepId = -1;
};

}  // namespace zem
