#pragma once
// The "palette" element: loads the palette named by its "file". Root views
// find it as "pal." followed by a palette name in the shared tree; the
// palette lives as long as the object.

#include "Core/CObject.h"

namespace zem {

class CPalette;

class CPaletteObject : public CObject {
public:
    ~CPaletteObject() override;
    // The handler of "file".
    virtual CErrorList* attrFile();
    // The base registration and the handler of "file".
    static void initClassInfo(CClassInfo* info);

    CPalette* getPalette() const { return palette; }

private:
    CPalette* palette = nullptr;  // owned
};

}  // namespace zem
