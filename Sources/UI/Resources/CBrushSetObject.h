#pragma once
// The "brushset" element: the brush set named by its "file".

#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CDataSetFile.h"

namespace zem {

class CBrushSetObject : public CDataSetObject<CBrushSet> {
public:
    CBrushSet* getBrushSet() const { return set; }
};

}  // namespace zem
