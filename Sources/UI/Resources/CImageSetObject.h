#pragma once
// The "imageset" element: the image set named by its "file", and the lookup
// of images by set path and range name used by the text engine.

#include "UI/Resources/CDataSetFile.h"
#include "UI/Resources/CImageSet.h"

namespace zem {

class CImage;

class CImageSetObject : public CDataSetObject<CImageSet> {
public:
    CImageSet* getImageSet() const { return set; }
};

// The first image of the named range of the image set at `path` in the
// shared tree. A name the set lacks logs "Range not found <NAME>" (unless
// empty) and gives image 0; a range starting outside the images gives null.
// fallBack turns a null image into image 0 when the set has any. Null when
// the path names no loaded image set.
CImage* findSharedImage(const CString& path, const CString& rangeName, bool fallBack);

}  // namespace zem
