/*
 * Supplies the table that ties each graphics class name to its object factory and class-info
 * initialiser.
 */
#include "UI/Resources/GfxClassRows.h"

#include "Core/CObject.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

namespace zem {

namespace {

// The table is handed out without a count, so the last row, with its null pointers, marks the end;
// new rows go before it.
const CClassTableRow rows[] = {
    {"brushset", objectFactory<CBrushSetObject>, CBrushSetObject::initClassInfo},
    {"font", objectFactory<CFontObject>, CObject::initClassInfo},
    {"imageset", objectFactory<CImageSetObject>, CImageSetObject::initClassInfo},
    {"palette", objectFactory<CPaletteObject>, CPaletteObject::initClassInfo},
    {"ui:color-swatch", objectFactory<CColorSwatch>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* gfxClassRows()
{
    return rows;
}

}  // namespace zem
