#include "UI/Resources/CImage.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"
#include "Core/CString.h"
#include "UI/Resources/CImageLayer.h"

namespace zem {

CImage::~CImage()
{
    clear();
}

void CImage::clear()
{
    for (int i = layers.getCount() - 1; i >= 0; --i)
        delete layers[i];
    layers.setCount(0);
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
        loaded.append(layer);
        err = layer->read(stream);
    }
    if (err) {
        for (CImageLayer* layer : loaded)
            delete layer;
        return ZEM_ERROR(err);
    }
    clear();
    for (CImageLayer* layer : loaded)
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
