#pragma once
// "ui:view-state": one named state of its parent view. All its attributes
// form the state's attribute set, which the view applies while the state is
// set (CViewBaseState); it registers under its "state-name" once its
// children exist and unregisters in detach. The view never owns it through
// the registration. User-interface thread only.

#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace zem {

class CView;

class CViewState : public CObject {
public:
    CViewState() = default;
    ~CViewState() override = default;

    // After the children: registers with the parent view under the state
    // name, which must not be empty.
    [[nodiscard]] CErrorList* initChilds() override;
    void detach() override;

    const CString& getStateName() const { return stateName; }

private:
    CString stateName;
    CView* parentView = nullptr;
};

}  // namespace zem
