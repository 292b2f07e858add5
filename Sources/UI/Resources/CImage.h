#pragma once
// One image: a stack of layers in drawing order, each tinted by the colour
// of its own slot. Views take an image's size, colour slot and fill level
// from its first layer.
//
// Image record: int32 layer count, then the layer records.

#include "Core/CArray.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CImageLayer;
class CInputStream;
class COutputStream;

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

    CArray<CImageLayer*, 8> layers;  // owned
};

}  // namespace zem
