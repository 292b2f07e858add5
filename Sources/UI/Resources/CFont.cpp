/*
 * Loads and stores a font as a version word, the inherited image-set record and three metrics.
 * Reading gathers the parts in locals and hands them over last, so an error leaves the font
 * untouched.
 */
#include "UI/Resources/CFont.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/OwnedArray.h"

namespace zem {

CErrorList* CFont::read(CInputStream& stream)
{
    int32_t version = 0;
    CErrorList* err = stream.readInt32(version);
    if (err)
        return ZEM_ERROR(err);
    // Another version counts as success, with only the version word consumed.
    if (version != 1)
        return nullptr;
    CArray<CImage*, 8> glyphs;
    CMap<CString, CImageRange> names;
    bool versionOne = false;
    int32_t metrics[3] = {};
    // An inner record of another version holds no glyphs; the metrics follow
    // its version word.
    err = readRecord(stream, glyphs, names, versionOne);
    for (int i = 0; i < 3 && !err; ++i)
        err = stream.readInt32(metrics[i]);
    if (err) {
        // The glyphs are still owned by the local array here.
        deleteOwned(glyphs);
        return ZEM_ERROR(err);
    }
    // From here on nothing can fail, so glyphs and metrics change together.
    takeContent(glyphs, names);
    ascent = metrics[0];
    descent = metrics[1];
    superscriptGap = metrics[2];
    return nullptr;
}

CErrorList* CFont::write(COutputStream& stream)
{
    CErrorList* err = stream.writeInt32(1);
    if (!err)
        err = writeRecord(stream);
    if (!err)
        err = stream.writeInt32(ascent);
    if (!err)
        err = stream.writeInt32(descent);
    if (!err)
        err = stream.writeInt32(superscriptGap);
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
