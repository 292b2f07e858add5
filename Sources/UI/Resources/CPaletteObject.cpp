/*
 * Connects the "file" attribute to a handler that loads the element's palette and adds the
 * element's full name to a load error; the destructor frees the palette.
 */
#include "UI/Resources/CPaletteObject.h"

#include "UI/Resources/CDataSetFile.h"
#include "UI/Resources/CPalette.h"

namespace zem {

CPaletteObject::~CPaletteObject()
{
    delete palette;
}

CErrorList* CPaletteObject::attrFile()
{
    CErrorList* err = loadFileAttribute(*this, palette);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

void CPaletteObject::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("file", attrHandler<CPaletteObject, &CPaletteObject::attrFile>);
}

}  // namespace zem
