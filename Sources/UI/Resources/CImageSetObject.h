#pragma once
// The "imageset" element: loads the image set named by its "file". Views
// and the text engine keep plain pointers into the set for the life of the
// shared tree.

#include "Core/CObject.h"

namespace zem {

class CImage;
class CImageSet;

class CImageSetObject : public CObject {
public:
    ~CImageSetObject() override;
    // The handler of "file".
    virtual CErrorList* attrFile();
    // The base registration and the handler of "file".
    static void initClassInfo(CClassInfo* info);

    CImageSet* getImageSet() const { return imageSet; }

private:
    CImageSet* imageSet = nullptr;  // owned
};

// The first image of the named range of the image set at `path` in the
// shared tree. A name the set lacks logs "Range not found <NAME>" (unless
// empty) and gives image 0; a range starting outside the images gives null.
// fallBack turns a null image into image 0 when the set has any. Null when
// the path names no loaded image set.
CImage* findSharedImage(const CString& path, const CString& rangeName, bool fallBack);

}  // namespace zem
