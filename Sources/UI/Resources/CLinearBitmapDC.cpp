/*
 * Manages the GDI memory behind a bitmap: a memory device context with a 32-bit DIB section
 * selected into it, whose bits the inherited pixel pointer addresses. A change of size releases
 * the old pair before creating a new one, and the fields are filled only after each creation step
 * has succeeded. Drawing goes through the pixel pointer, and blitTo then copies the result to a
 * target context.
 */
#include "UI/Resources/CLinearBitmapDC.h"

#include "Core/CErrorList.h"
#include "Core/CString.h"

namespace zem {

CLinearBitmapDC::~CLinearBitmapDC()
{
    // Clears pixels before the base destructor runs, which would otherwise free memory that the
    // section owns.
    releaseBitmapDC();
    freeStrokeBuffer();
}

void CLinearBitmapDC::releaseBitmapDC()
{
    width = height = stride = 0;
    pixels = nullptr;  // the section's memory, not ours to free
    GdiFlush();
    if (dc) {
        // A bitmap cannot be deleted while it is selected into a context, so the object it
        // displaced goes back in first.
        SelectObject(dc, previousObject);
        DeleteDC(dc);
        dc = nullptr;
        previousObject = nullptr;
    }
    if (dibSection) {
        DeleteObject(dibSection);
        dibSection = nullptr;
    }
}

CErrorList* CLinearBitmapDC::resize(int32_t newWidth, int32_t newHeight)
{
    // An unchanged size keeps the section and its contents. A size of 0 x 5 asked of an empty
    // bitmap passes this test and still ends empty.
    if (newWidth == width && newHeight == height)
        return nullptr;
    releaseBitmapDC();
    if (newWidth == 0 || newHeight == 0)
        return nullptr;
    if (CErrorList* err = initBitmapDC(newWidth, newHeight))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CLinearBitmapDC::initBitmapDC(int32_t newWidth, int32_t newHeight)
{
    if (dc || dibSection)
        releaseBitmapDC();
    // Dividing instead of multiplying keeps the test itself from overflowing and width x height x
    // 4 within int32: at height 1080 the widest accepted is 497102.
    if (newWidth <= 0 || newHeight <= 0 || newWidth > INT32_MAX / 4 / newHeight)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CLinearBitmap_resize_InvalidSize Invalid bitmap size %1 x %2.",
                         CString::fromInt(newWidth), CString::fromInt(newHeight));
    HDC newDC = CreateCompatibleDC(nullptr);
    if (!newDC)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CLinearBitmapDC_resize_CreateCompatibleDC CreateCompatibleDC() execution error %1.",
                         CString::fromInt(int(GetLastError())));
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = newWidth;
    info.bmiHeader.biHeight = -newHeight;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(newDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
        // Read before the clean-up calls, which could replace the thread's last error.
        const DWORD code = GetLastError();
        if (section)
            DeleteObject(section);
        DeleteDC(newDC);
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CLinearBitmapDC_resize_CreateDIBSection CreateDIBSection() error %1 (width=%2, "
                         "height=%3).",
                         CString::fromInt(int(code)), CString::fromInt(newWidth), CString::fromInt(newHeight));
    }
    HGDIOBJ previous = SelectObject(newDC, section);
    if (!previous) {
        const DWORD code = GetLastError();
        DeleteDC(newDC);
        DeleteObject(section);
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CLinearBitmapDC_initBitmapDC_SelectObject SelectObject() error %1.",
                         CString::fromInt(int(code)));
    }
    GdiFlush();
    dibSection = section;
    previousObject = previous;
    pixels = static_cast<uint8_t*>(bits);
    dc = newDC;
    // DIB rows are aligned to four bytes, so 32-bit pixels need no padding.
    stride = newWidth * 4;
    width = newWidth;
    height = newHeight;
    return nullptr;
}

BOOL CLinearBitmapDC::blitTo(HDC target, int32_t x, int32_t y)
{
    if (!dc)
        return 0;
    return BitBlt(target, x, y, width, height, dc, 0, 0, SRCCOPY);
}

}  // namespace zem
