/*
 * Loads a brush set when the element's "file" attribute is handled, and deletes it with the
 * element.
 */
#include "UI/Resources/CBrushSetObject.h"

#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CDataSetFile.h"

namespace zem {

CBrushSetObject::~CBrushSetObject()
{
    delete brushSet;
}

CErrorList* CBrushSetObject::attrFile()
{
    CErrorList* err = loadFileAttribute(*this, brushSet);
    // The full name tells which element's file failed to load.
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

void CBrushSetObject::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("file", attrHandler<CBrushSetObject, &CBrushSetObject::attrFile>);
}

}  // namespace zem
