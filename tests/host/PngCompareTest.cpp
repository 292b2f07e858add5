// The screenshots' comparison: the tolerance, the count and box of what
// differs inside a rectangle, the diff image, and a reference check that
// writes the shot and the diff image when it fails and, when references are
// retaken, the shot over a reference it differs from.

#include "HostTestSupport.h"
#include "PngCompare.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace hosttest;

namespace {

zemtest::PngImage filled(int width, int height, uint32_t colour)
{
    zemtest::PngImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height), colour);
    return image;
}

void setPixel(zemtest::PngImage& image, int x, int y, uint32_t colour)
{
    image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = colour;
}

bool sameRect(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A pixel just inside the tolerance passes, one just outside, in any
// channel, fails, and so does a different size.
TEST(PixelCompare, TheComparisonHasASmallTolerance)
{
    zemtest::PngImage a;
    a.width = 2;
    a.height = 1;
    a.pixels = {0x102030, 0x808080};
    struct Case {
        uint32_t second;
        bool same;
    } cases[] = {
        {0x808080, true}, {0x848080, true}, {0x807C80, true}, {0x808084, true},
        {0x858080, false}, {0x807B80, false}, {0x808085, false}, {0x000000, false},
    };
    for (const Case& c : cases) {
        zemtest::PngImage b = a;
        b.pixels[1] = c.second;
        EXPECT_EQ(difference(b, a).empty(), c.same) << std::hex << c.second;
    }
    zemtest::PngImage narrow = a;
    narrow.width = 1;
    narrow.pixels.resize(1);
    EXPECT_EQ(difference(narrow, a), "size 1 x 1, not 2 x 1");
    EXPECT_EQ(changedPixels(narrow, a, Rect{0, 0, 3, 2}), 6);
}

// Two pixels differ, at (1, 1) and (4, 3) of a 6 x 5 image: a rectangle
// counts those inside it (clipped to the image) and bounds them.
TEST(PixelCompare, ARectangleCountsAndBoundsTheDifferingPixelsInsideIt)
{
    const zemtest::PngImage a = filled(6, 5, 0x204060);
    zemtest::PngImage b = a;
    setPixel(b, 1, 1, 0x204070);
    setPixel(b, 4, 3, 0x000000);
    struct Case {
        Rect area;
        int count;
        Rect box;
        int firstX, firstY;
    } const cases[] = {
        {{0, 0, 6, 5}, 2, {1, 1, 4, 3}, 1, 1},
        {{0, 0, 3, 3}, 1, {1, 1, 1, 1}, 1, 1},
        {{2, 2, 10, 10}, 1, {4, 3, 1, 1}, 4, 3},
        {{-4, -4, 6, 6}, 1, {1, 1, 1, 1}, 1, 1},
        {{2, 0, 2, 5}, 0, {0, 0, 0, 0}, 0, 0},
        {{7, 7, 3, 3}, 0, {0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.area.x) + ", " + std::to_string(c.area.y));
        const zemtest::PixelDifference d = compareImages(a, b, c.area);
        EXPECT_TRUE(d.sameSize);
        EXPECT_EQ(d.count, c.count);
        EXPECT_TRUE(sameRect(d.box, c.box)) << d.box.x << ", " << d.box.y << " " << d.box.width << " x " << d.box.height;
        EXPECT_EQ(d.none(), c.count == 0);
        if (c.count) {
            EXPECT_EQ(d.firstX, c.firstX);
            EXPECT_EQ(d.firstY, c.firstY);
        }
    }
    EXPECT_EQ(compareImages(a, b).text(),
              "2 pixels differ inside the 4 x 3 box at (1, 1); the first, (1, 1), is 204060, not 204070");
    EXPECT_EQ(compareImages(a, b, 16).count, 1);  // the blue step of 16 is within a tolerance of 16
}

// The diff image is the first image faded, the differing pixels inside the
// area in red; one outside the area stays faded.
TEST(PixelCompare, TheDiffImageMarksTheDifferingPixelsInRed)
{
    const zemtest::PngImage a = filled(4, 3, 0xF0C090);
    zemtest::PngImage b = a;
    setPixel(b, 1, 1, 0x000000);
    setPixel(b, 3, 2, 0x000000);
    const zemtest::PngImage diff = zemtest::diffImage(a, b, Rect{0, 0, 2, 2});
    ASSERT_EQ(diff.width, 4);
    ASSERT_EQ(diff.height, 3);
    EXPECT_EQ(diff.at(1, 1), zemtest::kDiffMark);
    EXPECT_EQ(diff.at(3, 2), 0x504030u);
    EXPECT_EQ(diff.at(0, 0), 0x504030u);
}

// Sets TIDEWELL_RETAKE for its lifetime ("": unset), then puts it back.
class RetakeSetting {
public:
    explicit RetakeSetting(const char* value)
    {
        char old[64] = {};
        const DWORD n = GetEnvironmentVariableA("TIDEWELL_RETAKE", old, sizeof old);
        had = n > 0 && n < sizeof old;
        before = old;
        SetEnvironmentVariableA("TIDEWELL_RETAKE", *value ? value : nullptr);
    }
    ~RetakeSetting() { SetEnvironmentVariableA("TIDEWELL_RETAKE", had ? before.c_str() : nullptr); }

private:
    bool had = false;
    std::string before;
};

class ReferenceImages : public ::testing::Test {
protected:
    // A 20 x 10 reference in the folder, and a shot of it with one pixel,
    // (12, 7), changed by `step` in the red channel.
    void SetUp() override
    {
        reference = filled(20, 10, 0x406080);
        ASSERT_EQ(savePng(reference, path), "");
    }

    zemtest::PngImage shotWithStep(int step) const
    {
        zemtest::PngImage shot = reference;
        setPixel(shot, 12, 7, 0x406080 + (uint32_t(step) << 16));
        return shot;
    }

    std::string file(const char* name) const { return pathIn(folder, name); }
    bool exists(const char* name) const
    {
        return GetFileAttributesW(zem::host::widen(file(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::string bytes(const char* name) const { return zemtest::readRaw(zem::host::widen(file(name))); }

    zemtest::FileTestFolder folder;
    zemtest::PngImage reference;
    const std::string path = file("ref.png");
};

TEST_F(ReferenceImages, AShotWithinTheToleranceMatchesAndWritesNothing)
{
    RetakeSetting off("");
    struct Case {
        int step;
        ReferenceCheck check;
    } const cases[] = {
        {0, {}},
        {4, {}},
        {60, {{0, 0, 12, 10}}},  // the pixel lies outside the area
        {60, {{}, 1}},           // one pixel may differ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(matchReference(shotWithStep(c.step), path, c.check), "");
    }
    EXPECT_FALSE(exists("ref.actual.png"));
    EXPECT_FALSE(exists("ref.diff.png"));
}

// A failure names the count and the box, and writes the shot and the diff
// image beside the reference; it names the files as the machine running
// Wine does, and says how to retake the references.
TEST_F(ReferenceImages, AFailureWritesTheShotAndTheDiffImageBesideTheReference)
{
    RetakeSetting off("0");
    const zemtest::PngImage shot = shotWithStep(5);
    const std::string text = matchReference(shot, path);
    EXPECT_NE(text.find("1 pixel differs inside the 1 x 1 box at (12, 7)"), std::string::npos) << text;
    EXPECT_EQ(text.rfind(hostPath(path) + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(hostPath(file("ref.actual.png"))), std::string::npos) << text;
    EXPECT_NE(text.find(hostPath(file("ref.diff.png"))), std::string::npos) << text;
    EXPECT_NE(text.find("bash scripts/retake-references.sh"), std::string::npos) << text;
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
    zemtest::PngImage actual, diff;
    ASSERT_EQ(loadPng(file("ref.actual.png"), actual), "");
    EXPECT_TRUE(compareImages(actual, shot, 0).none());
    ASSERT_EQ(loadPng(file("ref.diff.png"), diff), "");
    ASSERT_EQ(diff.width, 20);
    EXPECT_EQ(diff.at(12, 7), zemtest::kDiffMark);
    EXPECT_EQ(diff.at(0, 0), 0x15202Au);

    // A check of an area names its files after the area's corner.
    EXPECT_NE(matchReference(shot, path, {{10, 5, 5, 5}}).find(hostPath(file("ref-at-10-5.diff.png"))),
              std::string::npos);
    EXPECT_TRUE(exists("ref-at-10-5.actual.png"));
    // A shot of another size, or a reference that is missing, fails too.
    EXPECT_NE(matchReference(filled(20, 11, 0x406080), path).find("size 20 x 11, not 20 x 10"), std::string::npos);
    const std::string missing = matchReference(shot, file("none.png"));
    EXPECT_EQ(missing.rfind(hostPath(file("none.png")) + ": cannot open '" + hostPath(file("none.png")) + "'", 0), 0u)
        << missing;
    EXPECT_NE(missing.find("bash scripts/retake-references.sh"), std::string::npos) << missing;
}

// Under Wine a path reads as the machine running it names it: a Z: path is
// the Unix path, its folder there or not, and one of the prefix's C: a Unix
// path to the same file (read back through Z:); elsewhere the path stays as
// it is.
TEST(HostPaths, AWinePathReadsAsTheHostNamesIt)
{
    if (!GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")) {
        EXPECT_EQ(hostPath("C:\\a\\b.png"), "C:\\a\\b.png");
        return;
    }
    struct Case {
        const char* path;
        const char* host;  // the whole host path, or its end
        bool whole;
    } const cases[] = {
        {"Z:\\tmp\\x.actual.png", "/tmp/x.actual.png", true},
        {"Z:\\no such folder\\a b\\shot.png", "/no such folder/a b/shot.png", true},
        {"C:\\windows\\win.ini", "/windows/win.ini", false},
    };
    for (const Case& c : cases) {
        const std::string host = hostPath(c.path);
        if (c.whole) {
            EXPECT_EQ(host, c.host);
        } else {
            EXPECT_EQ(host.front(), '/') << host;
            EXPECT_EQ(host.find('\\'), std::string::npos) << host;
            EXPECT_EQ(host.substr(host.size() - std::string(c.host).size()), c.host) << host;
            std::string again = "Z:" + host;
            std::replace(again.begin(), again.end(), '/', '\\');
            EXPECT_NE(GetFileAttributesA(again.c_str()), INVALID_FILE_ATTRIBUTES) << again;
        }
    }
}

// Retaking writes the shot over a reference it differs from; a reference
// within the tolerance keeps its bytes, and one that another test owns is
// left alone.
TEST_F(ReferenceImages, ARetakeWritesTheShotOverAReferenceItDiffersFrom)
{
    RetakeSetting on("1");
    const std::string before = bytes("ref.png");
    EXPECT_EQ(matchReference(shotWithStep(3), path), "");
    EXPECT_EQ(bytes("ref.png"), before);
    EXPECT_EQ(matchReference(shotWithStep(90), path, {{}, 0, false}), "");
    EXPECT_EQ(bytes("ref.png"), before);

    EXPECT_EQ(matchReference(shotWithStep(90), path), "");
    zemtest::PngImage written;
    ASSERT_EQ(loadPng(path, written), "");
    EXPECT_TRUE(compareImages(written, shotWithStep(90), 0).none());
    EXPECT_EQ(matchReference(shotWithStep(7), file("new.png")), "");
    EXPECT_TRUE(exists("new.png"));
    EXPECT_FALSE(exists("ref.diff.png"));
}

}  // namespace
