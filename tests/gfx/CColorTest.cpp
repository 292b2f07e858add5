/*
 * Checks the colour record, the shade ramps and the colour space conversions of CColor. A record
 * is the opacity followed by the red, green and blue tables, and it is compared as bytes in both
 * directions. Ramps are judged by their end shades within one level, conversions by known values
 * and round trips.
 */
#include "UI/Resources/CColor.h"

#include "GfxTestSupport.h"

#include <cmath>

using namespace zem;
using namespace zemtest;

TEST(Color, WritesAndReadsTheRecordByteForByte)
{
    CColor c = testColor(0.75);
    Bytes bytes = bytesOf(c);
    // 8 bytes of opacity plus 3 x 256 table bytes.
    ASSERT_EQ(bytes.size(), 776u);
    ByteWriter expected;
    expected.f64(0.75);
    for (int k = 0; k < 256; ++k)
        expected.u8(uint8_t(k));
    for (int k = 0; k < 256; ++k)
        expected.u8(uint8_t(255 - k));
    for (int k = 0; k < 256; ++k)
        expected.u8(uint8_t(k / 2 + 7));
    EXPECT_EQ(bytes, expected.bytes);

    CColor back;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(takeChain(back.read(reader)), "");
    EXPECT_EQ(bytesOf(back), bytes);
}

TEST(Color, ShortRecordReturnsTheStreamErrorWithATraceEntry)
{
    CColor c = testColor();
    Bytes bytes = bytesOf(c);
    // Keeps the opacity whole and cuts off all three tables, so the read fails only after its
    // first field.
    bytes.resize(8);
    CColor back;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    const std::string chain = takeChain(back.read(reader));
    EXPECT_NE(chain.find("Premature end of memory resource while reading"), std::string::npos) << chain;
    EXPECT_NE(chain.find("UI/Resources/CColor.cpp"), std::string::npos) << chain;
}

TEST(Color, LinearRampEndsAtTheBaseColour)
{
    CColor c;
    // The fourth argument shapes the ramp: 0.5 runs from black at shade 0 to the base colour at
    // 255, while 1.0 makes it flat. The fifth becomes the opacity.
    c.buildRamp(200, 120, 40, 0.5, 0.8, 0.0);
    EXPECT_EQ(c.opacity, 0.8);
    EXPECT_NEAR(c.red[255], 200, 1);
    EXPECT_NEAR(c.green[255], 120, 1);
    EXPECT_NEAR(c.blue[255], 40, 1);
    // Shades grow darker towards 0.
    EXPECT_LT(c.red[100], c.red[200]);

    CColor grey;
    grey.buildRamp(128, 128, 128, 0.5, 1.0, 0.0);
    EXPECT_LE(grey.red[0], 1);
    EXPECT_LE(grey.green[0], 1);
    EXPECT_LE(grey.blue[0], 1);
}

TEST(Color, CurveOneKeepsEveryShadeAtTheBaseColour)
{
    CColor c;
    c.buildRamp(30, 160, 220, 1.0, 1.0, 0.0);
    for (int k = 0; k < 256; ++k) {
        EXPECT_NEAR(c.red[k], 30, 1) << k;
        EXPECT_NEAR(c.green[k], 160, 1) << k;
        EXPECT_NEAR(c.blue[k], 220, 1) << k;
    }
}

TEST(Color, ConversionsFollowSrgbAndLab)
{
    const double white[3] = {255, 255, 255};
    double lab[3];
    CColor::rgbToLab(white, lab);
    EXPECT_NEAR(lab[0], 100.0, 0.01);
    EXPECT_NEAR(lab[1], 0.0, 0.05);
    EXPECT_NEAR(lab[2], 0.0, 0.05);

    // Round trips through each pair of conversions.
    const double colours[][3] = {{0, 0, 0}, {255, 0, 0}, {12, 200, 99}, {250, 250, 10}};
    // An error of 0.2 is below half a level, so rounding to bytes would restore the starting
    // colour.
    for (const auto& rgb : colours) {
        double l[3], back[3], xyz[3], viaXyz[3];
        CColor::rgbToLab(rgb, l);
        CColor::labToRgb(l, back);
        CColor::rgbToXyz(rgb, xyz);
        CColor::xyzToRgb(xyz, viaXyz);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i], rgb[i], 0.2);
            EXPECT_NEAR(viaXyz[i], rgb[i], 0.2);
        }
    }
    // sRGB red has the standard's Y.
    const double red[3] = {255, 0, 0};
    double xyz[3];
    CColor::rgbToXyz(red, xyz);
    // Y is on a scale of 100, so full red gives its sRGB luminance weight 0.2126 x 100.
    EXPECT_NEAR(xyz[1], 21.26, 1e-9);
    // The RGB result is not clamped.
    const double outside[3] = {0, 100, 0};
    // With X and Z at 0, linear sRGB red is about -1.54 x Y, well below zero; a caller that stores
    // bytes has to clamp the result itself.
    double rgb[3];
    CColor::xyzToRgb(outside, rgb);
    EXPECT_LT(rgb[0], 0.0);
}
