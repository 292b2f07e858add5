/*
 * Loads, stores and looks up images kept in an array indexed by image number, beside a map of
 * named number ranges. Reading fills local containers through readRecord, and takeContent replaces
 * the current content only after the whole record was read. writeRecord produces the same field
 * order that readRecord expects, so the two must change together. The set owns its images, and
 * clear deletes them.
 */
#include "UI/Resources/CImageSet.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/OwnedArray.h"

namespace zem {

CImageSet::~CImageSet()
{
    clear();
}

void CImageSet::clear()
{
    deleteOwned(images);
    ranges.clear();
}

CImage* CImageSet::getImage(int32_t number) const
{
    return number >= 0 && number < images.getCount() ? images[number] : nullptr;
}

void CImageSet::takeContent(CArray<CImage*, 8>& newImages, CMap<CString, CImageRange>& newRanges)
{
    replaceOwned(images, newImages);
    ranges = newRanges;
}

CErrorList* CImageSet::readRecord(CInputStream& stream, CArray<CImage*, 8>& list, CMap<CString, CImageRange>& names,
                                  bool& versionOne)
{
    int32_t version = 0, count = 0;
    // Tells a record of another version, which returns without error and with nothing read, from a
    // version 1 record that happens to be empty.
    versionOne = false;
    CErrorList* err = stream.readInt32(version);
    if (err)
        return ZEM_ERROR(err);
    if (version != 1)
        return nullptr;
    versionOne = true;
    if ((err = stream.readInt32(count)) != nullptr)
        return ZEM_ERROR(err);
    // A negative count runs no iteration and so reads like zero.
    for (int32_t i = 0; i < count; ++i) {
        CString name;
        CImageRange range;
        err = stream.readString(name);
        if (!err)
            err = stream.readInt32(range.first);
        if (!err)
            err = stream.readInt32(range.last);
        if (err)
            return ZEM_ERROR(err);
        names.findOrInsert(name) = range;  // a repeated name keeps the later values
    }
    if ((err = stream.readInt32(count)) != nullptr)
        return ZEM_ERROR(err);
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        if ((err = stream.readInt32(number)) != nullptr)
            return ZEM_ERROR(err);
        // Checked before the number sizes the array, which therefore never grows past 65536 slots.
        if (number < 0 || number > kMaxImageNumber)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_CImageSet_read_ImageNumber Image number %1 out of range.",
                             CString::fromInt(number));
        CImage* image = new CImage();
        if ((err = image->read(stream)) != nullptr) {
            // Not in the list yet, so the caller's clean-up would miss it.
            delete image;
            return ZEM_ERROR(err);
        }
        // Numbers may arrive in any order and with gaps; the delete below relies on added slots
        // being null.
        if (number >= list.getCount())
            list.resize(number + 1);
        delete list[number];  // a repeated number keeps the later image
        list[number] = image;
    }
    return nullptr;
}

CErrorList* CImageSet::read(CInputStream& stream)
{
    CArray<CImage*, 8> newImages;
    CMap<CString, CImageRange> newRanges;
    bool versionOne = false;
    CErrorList* err = readRecord(stream, newImages, newRanges, versionOne);
    if (err) {
        // On failure readRecord leaves the images read so far in the list, and they are released
        // here.
        deleteOwned(newImages);
        return ZEM_ERROR(err);
    }
    takeContent(newImages, newRanges);
    return nullptr;
}

CErrorList* CImageSet::writeRecord(COutputStream& stream) const
{
    CErrorList* err = stream.writeInt32(1);
    if (!err)
        err = stream.writeInt32(ranges.getCount());
    for (auto it = ranges.begin(); !err && it != ranges.end(); ++it) {
        err = stream.writeString(it.key());
        if (!err)
            err = stream.writeInt32(it.value().first);
        if (!err)
            err = stream.writeInt32(it.value().last);
    }
    // The count precedes the images in the record, so it is taken first. Gaps are left out: images
    // at 0 and 2 give a count of 2 and the numbers 0 and 2.
    int32_t present = 0;
    for (const CImage* image : images)
        present += image != nullptr;
    if (!err)
        err = stream.writeInt32(present);
    for (int32_t n = 0; !err && n < images.getCount(); ++n) {
        if (!images[n])
            continue;
        err = stream.writeInt32(n);
        if (!err)
            err = images[n]->write(stream);
    }
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* CImageSet::write(COutputStream& stream)
{
    CErrorList* err = writeRecord(stream);
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
