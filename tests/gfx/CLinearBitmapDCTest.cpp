// The back buffer in a DIB section; needs a display (Xvfb under Wine).

#include "UI/Resources/CLinearBitmapDC.h"

#include "GfxTestSupport.h"

#include <cstdlib>

using namespace zem;
using namespace zemtest;

TEST(LinearBitmapDC, ResizeBuildsATopDownSectionAndReleasesOnZero)
{
    CLinearBitmapDC b;
    ASSERT_EQ(takeChain(b.resize(7, 5)), "");
    ASSERT_NE(b.getDC(), nullptr);
    ASSERT_NE(b.getDIBSection(), nullptr);
    // A pixel takes 4 bytes, so 7 pixels make 28 bytes per row.
    EXPECT_EQ(b.getStride(), 28);
    DIBSECTION info{};
    // GetObject fills a whole DIBSECTION only for a bitmap made as a DIB section; for other
    // bitmaps it returns the size of the smaller BITMAP. Checking the returned size therefore
    // proves the kind of bitmap before its fields are read.
    ASSERT_EQ(GetObjectW(b.getDIBSection(), sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.dsBmih.biWidth, 7);
    EXPECT_EQ(std::abs(info.dsBmih.biHeight), 5);  // the row order is checked by the blits below
    EXPECT_EQ(info.dsBmih.biBitCount, 32);
    EXPECT_EQ(info.dsBmih.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(info.dsBm.bmBits, b.getPixels());

    // The same size keeps the memory and the context.
    uint8_t* pixels = b.getPixels();
    HDC dc = b.getDC();
    ASSERT_EQ(takeChain(b.resize(7, 5)), "");
    EXPECT_EQ(b.getPixels(), pixels);
    EXPECT_EQ(b.getDC(), dc);

    // One zero dimension is enough to release everything, and the height reads 0 as well although
    // 5 was asked for.
    ASSERT_EQ(takeChain(b.resize(0, 5)), "");
    EXPECT_EQ(b.getDC(), nullptr);
    EXPECT_EQ(b.getDIBSection(), nullptr);
    EXPECT_EQ(b.getPixels(), nullptr);
    EXPECT_EQ(b.getWidth(), 0);
    EXPECT_EQ(b.getHeight(), 0);
    EXPECT_EQ(b.blitTo(GetDC(nullptr), 0, 0), 0);
}

TEST(LinearBitmapDC, BlitCopiesRowsTopDown)
{
    CLinearBitmapDC source, target;
    ASSERT_EQ(takeChain(source.resize(6, 4)), "");
    ASSERT_EQ(takeChain(target.resize(10, 8)), "");
    memset(target.getPixels(), 0, size_t(target.getStride()) * 8);
    CColor c = testColor();
    source.fillRect(source.bounds(), c, 0, 1.0);
    // A top row of another level makes a vertical flip visible, which a single colour would hide.
    source.fillRect(CIntRect{0, 0, 6, 1}, c, 200, 1.0);  // the top row differs
    ASSERT_NE(source.blitTo(target.getDC(), 2, 3), 0);
    // GDI may queue drawing calls, so the queue is flushed before the section's memory is read
    // directly.
    GdiFlush();
    // The 6 x 4 source lands on columns 2 to 7 and rows 3 to 6. The corners are sampled, then (1,
    // 3) and (2, 7) just outside, which must still be zero. Bytes 0, 1 and 2 of a pixel are blue,
    // green and red.
    EXPECT_EQ(target.pixelAt(2, 3)[2], c.red[200]);
    EXPECT_EQ(target.pixelAt(7, 3)[1], c.green[200]);
    EXPECT_EQ(target.pixelAt(2, 4)[2], c.red[0]);
    EXPECT_EQ(target.pixelAt(7, 6)[0], c.blue[0]);
    EXPECT_EQ(target.pixelAt(1, 3)[2], 0);
    EXPECT_EQ(target.pixelAt(2, 7)[2], 0);
}

TEST(LinearBitmapDC, PixelsReachAWindowInTheirRowOrder)
{
    // A popup without a border has a client area as large as the window, so the 40 x 30 bitmap
    // covers it exactly.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    CLinearBitmapDC b;
    ASSERT_EQ(takeChain(b.resize(40, 30)), "");
    CColor c = testColor();
    b.fillRect(b.bounds(), c, 10, 1.0);
    b.fillRect(CIntRect{0, 0, 40, 5}, c, 250, 1.0);
    HDC dc = GetDC(window);
    ASSERT_NE(b.blitTo(dc, 0, 0), 0);
    GdiFlush();
    // Both pixels are fetched while the context and the window still exist; the comparisons can
    // wait until after the clean-up.
    const COLORREF top = GetPixel(dc, 20, 2), lower = GetPixel(dc, 20, 20);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    EXPECT_EQ(top, RGB(c.red[250], c.green[250], c.blue[250]));
    EXPECT_EQ(lower, RGB(c.red[10], c.green[10], c.blue[10]));
}

TEST(LinearBitmapDC, AFailedResizeLeavesItEmpty)
{
    CLinearBitmapDC b;
    ASSERT_EQ(takeChain(b.resize(8, 8)), "");
    // The refused size also gives up the earlier 8 x 8 bitmap; it isn't kept as a fallback.
    EXPECT_EQ(takeMessage(b.resize(-1, 3)), "Invalid bitmap size -1 x 3.");
    EXPECT_EQ(b.getDC(), nullptr);
    EXPECT_EQ(b.getDIBSection(), nullptr);
    EXPECT_EQ(b.getPixels(), nullptr);
    EXPECT_EQ(b.getWidth(), 0);
    // A later copy sizes it again from the empty state.
    CLinearBitmap source;
    ASSERT_EQ(takeChain(source.resize(3, 2)), "");
    b.copyFrom(source);
    EXPECT_EQ(b.getWidth(), 3);
    EXPECT_NE(b.getDC(), nullptr);
}
