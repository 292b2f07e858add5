/*
 * Resolves a set path and a range name to one image through the shared object tree, giving null as
 * soon as the object or its set is missing.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/Log.h"

namespace zem {

CImage* findSharedImage(const CString& path, const CString& rangeName, bool fallBack)
{
    CObject* shared = CObject::getSharedRoot();
    CImageSetObject* object = shared ? dynamic_cast<CImageSetObject*>(shared->findObject(path)) : nullptr;
    CImageSet* set = object ? object->getImageSet() : nullptr;
    if (!set)
        return nullptr;
    CImage* image = nullptr;
    auto range = set->ranges.find(rangeName);
    if (range) {
        image = set->getImage(range.value().first);
    } else {
        if (!rangeName.isEmpty()) {
            CString line("Range not found <");
            line.append(rangeName.narrowedCopy());
            line.appendText(">");
            logLine(line);
        }
        image = set->getImage(0);
    }
    // Reached with null when the range starts at a gap or outside the images.
    if (!image && fallBack)
        image = set->getImage(0);
    return image;
}

}  // namespace zem
