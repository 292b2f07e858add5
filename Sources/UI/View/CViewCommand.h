#pragma once
// "ui:view-command": one command of its parent view, registered under its
// "on-event" (read once) from init until detach. The view reads the
// command's action attributes anew at every run (CViewBaseState). User-
// interface thread only.

#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace zem {

class CView;

class CViewCommand : public CObject {
public:
    CViewCommand() = default;
    ~CViewCommand() override = default;

    // Registers with the parent view under "on-event".
    [[nodiscard]] CErrorList* init() override;
    void detach() override;

private:
    CView* parentView = nullptr;
};

}  // namespace zem
