#pragma once
// The window back buffer: a CLinearBitmap whose pixels live in a 32-bit
// top-down DIB section selected into a memory device context, so the editor
// draws with the ordinary primitives and the paint handler copies the result
// to the screen with one BitBlt.
//
// User-interface thread only. The pixel memory belongs to the DIB section
// and is never freed through the allocator; GdiFlush runs before it is given
// up and after a new section is selected.

#include "UI/Resources/CLinearBitmap.h"

#include <windows.h>

namespace zem {

class CLinearBitmapDC : public CLinearBitmap {
public:
    CLinearBitmapDC() = default;
    // Releases the GDI objects, then the stroke buffer.
    ~CLinearBitmapDC() override;

    // Rebuilds the DIB section and device context. Passes through the empty
    // state first, so a failure leaves the bitmap empty; the stroke buffer is
    // kept.
    [[nodiscard]] CErrorList* resize(int32_t width, int32_t height) override;
    // The creation steps of resize on an empty bitmap.
    [[nodiscard]] CErrorList* initBitmapDC(int32_t width, int32_t height);
    // BitBlt (SRCCOPY) of the whole bitmap to (x, y) of the target; 0 without
    // a device context.
    BOOL blitTo(HDC target, int32_t x, int32_t y);
    // Empties the bitmap and releases the GDI objects.
    void releaseBitmapDC();

    HDC getDC() const { return dc; }
    HBITMAP getDIBSection() const { return dibSection; }

private:
    HDC dc = nullptr;
    HBITMAP dibSection = nullptr;
    HGDIOBJ previousObject = nullptr;
};

#if defined(__i386__)
static_assert(sizeof(CLinearBitmapDC) == 36, "the bitmap, device context, DIB section, previous object");
#endif

}  // namespace zem
