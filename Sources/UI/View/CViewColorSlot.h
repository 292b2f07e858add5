#pragma once
// "ui:view-color-slot": writes its "color" into the parent view's image-slot
// names at "slot-index" when it initialises (the list grows with empty
// names); both are read once. User-interface thread only.

#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace zem {

class CView;

class CViewColorSlot : public CObject {
public:
    CViewColorSlot() = default;
    ~CViewColorSlot() override = default;

    // Writes "color" into the parent view's image-slot names at "slot-index"
    // (the list grows with empty names); an index below 0 is logged and
    // ignored.
    [[nodiscard]] CErrorList* init() override;

private:
    CView* parentView = nullptr;
};

}  // namespace zem
