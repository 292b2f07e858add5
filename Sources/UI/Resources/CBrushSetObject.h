#pragma once
// The "brushset" element: loads the brush set named by its "file".
// Built with the shared tree; the set lives as long as the object.

#include "Core/CObject.h"

namespace zem {

class CBrushSet;

class CBrushSetObject : public CObject {
public:
    ~CBrushSetObject() override;
    // The handler of "file".
    virtual CErrorList* attrFile();
    // The base registration and the handler of "file".
    static void initClassInfo(CClassInfo* info);

    CBrushSet* getBrushSet() const { return brushSet; }

private:
    CBrushSet* brushSet = nullptr;  // owned
};

}  // namespace zem
