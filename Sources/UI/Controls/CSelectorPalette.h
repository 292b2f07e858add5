#pragma once
// "ui:selector-palette": one button per palette under "shared::pal", each
// drawn in its own palette's icon colours ("PalIcon" + name), whatever
// palette is in use. A click stores the palette's name in the shared
// attribute "shared-attribute"; the windows bound to it repaint, and the
// selector's own "palette-name" follows the same value back.
//
// User-interface thread only; no lock. The names are read once; the shared
// attribute is borrowed from the tree.

#include "Core/CStringArray.h"
#include "UI/Controls/CSelector.h"

namespace zem {

class CSharedAttribute;

class CSelectorPalette : public CSelector {
public:
    CSelectorPalette() = default;
    ~CSelectorPalette() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] CErrorList* selectButton(int index, bool publish) override;
    [[nodiscard]] virtual CErrorList* attrPaletteName();

    const CStringArray& getPaletteNames() const { return paletteNames; }

private:
    // Fields, in this order.
    CStringArray paletteNames;
    CSharedAttribute* sharedAttribute = nullptr;
};

}  // namespace zem
