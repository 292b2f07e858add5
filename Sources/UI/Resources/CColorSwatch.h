#pragma once
// The "ui:color-swatch" element: maps small numbers to palette colour names,
// from its children with "is-color" true ("index" and "color"), so a control
// can be given a colour by number.

#include "Core/CMap.h"
#include "Core/CObject.h"

namespace zem {

class CColorSwatch : public CObject {
public:
    // Fills the names from the children; a repeated index keeps the later.
    [[nodiscard]] CErrorList* initChilds() override;
    // The name stored for the number, "" for none.
    const CString& getColorName(int32_t number) const;

    CMap<int32_t, CString> names;
};

}  // namespace zem
