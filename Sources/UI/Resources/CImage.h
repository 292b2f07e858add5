#pragma once
// One image: a stack of layers in drawing order, each tinted by the colour
// of its own slot. Views take an image's size, colour slot and fill level
// from its first layer.
//
// Image record: int32 layer count, then the layer records.

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CImageLayer;
class CImageResampler;
class CInputStream;
class COutputStream;

// Reads a picture file: top-down pixels of 4 bytes (blue, green, red,
// alpha) when bitsPerPixel is 32, else 3, and the picture's placement.
using CImageImporter = CErrorList* (*)(const CString& fileName, CByteBuffer& pixels, int32_t& width,
                                       int32_t& height, int32_t& bitsPerPixel, int32_t& x, int32_t& y);

// File extension (after the last ".", case-sensitive) to importer; empty
// unless an authoring tool registers importers. Used on one thread.
extern CMap<CString, CImageImporter> imageImporters;

class CImage {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage();

    // Replaces the layers by those of an image record; a damaged record
    // leaves the image as it was.
    [[nodiscard]] CErrorList* read(CInputStream& stream);
    [[nodiscard]] CErrorList* write(COutputStream& stream) const;
    // Deletes every layer.
    void clear();
    // Imports a picture file through the importer of its extension as a new
    // last layer with the standard scale variants (4 bytes per pixel, else 2).
    [[nodiscard]] CErrorList* addLayer(CImageResampler& resampler, double sourceScale, const CString& fileName,
                                       int32_t slot, bool fourBytes, int32_t dx, int32_t dy, int32_t widthAdjust,
                                       int32_t heightAdjust);

    CArray<CImageLayer*, 8> layers;  // owned
};

}  // namespace zem
