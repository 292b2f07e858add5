#pragma once
// The "palette" element: the palette named by its "file". Root views find it
// as "pal." followed by a palette name in the shared tree.

#include "UI/Resources/CDataSetFile.h"
#include "UI/Resources/CPalette.h"

namespace zem {

class CPaletteObject : public CDataSetObject<CPalette> {
public:
    CPalette* getPalette() const { return set; }
};

}  // namespace zem
