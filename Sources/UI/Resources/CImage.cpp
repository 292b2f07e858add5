/*
 * Owns a stack of layers and moves it to and from streams, or grows it from picture files. Loading
 * builds the new layers apart and swaps them in when each one has been read. Importing picks a
 * function by file extension, checks the pixels it returns and lets a new layer build its scale
 * variants from them.
 */
#include "UI/Resources/CImage.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"
#include "Core/CString.h"
#include "Core/StaticOrder.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/GfxStaticOrder.h"
#include "UI/Resources/OwnedArray.h"

namespace zem {

CMap<CString, CImageImporter> imageImporters ZEM_STATIC_ORDER(kStaticImageImporters);

CImage::~CImage()
{
    clear();
}

void CImage::clear()
{
    deleteOwned(layers);
}

CErrorList* CImage::read(CInputStream& stream)
{
    int32_t count = 0;
    if (CErrorList* err = stream.readInt32(count))
        return ZEM_ERROR(err);
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CImage_read_LayerCount Invalid layer count %1.",
                         CString::fromInt(count));
    // Layers are appended as they are read, so a damaged count ends at the
    // stream's end instead of sizing an array up front.
    CArray<CImageLayer*, 8> loaded;
    CErrorList* err = nullptr;
    for (int32_t k = 0; k < count && !err; ++k) {
        CImageLayer* layer = new CImageLayer();
        // The layer joins the array before it is read, so the cleanup below also deletes one that
        // failed halfway.
        loaded.append(layer);
        err = layer->read(stream);
    }
    if (err) {
        deleteOwned(loaded);
        return ZEM_ERROR(err);
    }
    replaceOwned(layers, loaded);
    return nullptr;
}

CErrorList* CImage::addLayer(CImageResampler& resampler, double sourceScale, const CString& fileName, int32_t slot,
                             bool fourBytes, int32_t dx, int32_t dy, int32_t widthAdjust, int32_t heightAdjust)
{
    const int dot = fileName.reverseFind('.');
    if (dot < 0)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CImage_addLayer_NoExtension No extension in file '%1'.",
                         fileName);
    // Only the part after the last dot counts: "a.b.png" looks up "png".
    const CString extension = fileName.mid(dot + 1);
    CByteBuffer pixels;
    int32_t width = 0, height = 0, bits = 0, x = 0, y = 0;
    auto importer = imageImporters.find(extension);
    if (importer) {
        if (CErrorList* err = importer.value()(fileName, pixels, width, height, bits, x, y))
            return ZEM_ERROR(err);
    }
    // An importer that reports success but delivers no bytes is treated like an unknown extension.
    if (!importer || pixels.getSize() == 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CImage_addLayer_UnsupporedFormat Unsupported format in file '%1'.", fileName);
    // The 64-bit product can't wrap for large sizes. A 10 x 10 picture of 24 bits needs 300 bytes.
    // Two negative sides would give a positive product, so the signs are tested separately.
    const int64_t needed = int64_t(width) * height * (bits == 32 ? 4 : 3);
    if (width < 0 || height < 0 || needed > pixels.getSize())
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CImage_addLayer_UnsupporedFormat Unsupported format in file '%1'.", fileName);
    CImageLayer* layer = new CImageLayer();
    // The layer is appended only once its variants are built, so a failed import leaves the stack
    // as it was. Bit depths other than 32 are passed on as 24.
    if (CErrorList* err = layer->buildVariants(resampler, sourceScale, slot, pixels.getData(), width, height,
                                               bits == 32 ? 32 : 24, x + dx, y + dy, widthAdjust, heightAdjust, 0.0,
                                               fourBytes ? 4 : 2)) {
        delete layer;
        return ZEM_ERROR(err);
    }
    layers.append(layer);
    return nullptr;
}

CErrorList* CImage::write(COutputStream& stream) const
{
    CErrorList* err = stream.writeInt32(layers.getCount());
    for (int i = 0; !err && i < layers.getCount(); ++i)
        err = layers[i]->write(stream);
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
