#pragma once
// Resource holders whose sets a test hands in: the holder owns the set from
// then on, as it owns one it loaded itself.

#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

namespace zemtest {

template <class Base, class Set>
class HandedSetObject : public Base {
public:
    void give(Set* s)
    {
        delete this->set;
        this->set = s;
    }
};
using HandedPaletteObject = HandedSetObject<zem::CPaletteObject, zem::CPalette>;
using HandedImageSetObject = HandedSetObject<zem::CImageSetObject, zem::CImageSet>;
using HandedBrushSetObject = HandedSetObject<zem::CBrushSetObject, zem::CBrushSet>;

}  // namespace zemtest
