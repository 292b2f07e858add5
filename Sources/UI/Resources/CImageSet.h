#pragma once
// A numbered collection of images with named ranges of image numbers
// (data-set type 'imgs'); the range with the empty name is the default.
//
// Stored form: int32 version 1; int32 range count, each range a name string,
// int32 first and int32 last; int32 image count, each image an int32 number
// and the image record. A set of another version reads as empty. Reading is
// all or nothing: a damaged record leaves the set as it was. Image numbers
// run from 0 to kMaxImageNumber.
//
// Loaded at start-up and read afterwards on the user-interface thread; views
// keep plain pointers to its images for the life of the shared tree.

#include "Core/CArray.h"
#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace zem {

class CImage;

struct CImageRange {
    int32_t first = 0;
    int32_t last = -1;
};

class CImageSet : public CDataSet {
public:
    // Glyph numbers are 16-bit character codes; nothing stores more images.
    static constexpr int32_t kMaxImageNumber = 65535;

    CImageSet() = default;
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;
    ~CImageSet() override;

    [[nodiscard]] CErrorList* read(CInputStream& stream) override;
    [[nodiscard]] CErrorList* write(COutputStream& stream) override;
    uint32_t getType() override { return makeDataSetType('i', 'm', 'g', 's'); }

    // Deletes every image, last number first, and every range.
    void clear();
    // The image of that number, null outside the images or for a gap.
    CImage* getImage(int32_t number) const;
    int32_t getImageCount() const { return images.getCount(); }

    CArray<CImage*, 8> images;  // owned; indexed by number, gaps null
    CMap<CString, CImageRange> ranges;

protected:
    // The image-set record into the given containers (shared with fonts).
    [[nodiscard]] static CErrorList* readRecord(CInputStream& stream, CArray<CImage*, 8>& images,
                                                CMap<CString, CImageRange>& ranges, bool& versionOne);
    [[nodiscard]] CErrorList* writeRecord(COutputStream& stream) const;
    // Moves read content in, replacing the current one.
    void takeContent(CArray<CImage*, 8>& newImages, CMap<CString, CImageRange>& newRanges);
};

}  // namespace zem
