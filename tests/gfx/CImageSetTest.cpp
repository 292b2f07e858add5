/*
 * Checks how an image set is stored, read back and searched by range name. The first tests build
 * sets in memory or write records by hand, pass them through read, and compare bytes, because a
 * set written again shows at once whether anything changed. The SharedImages tests put such a
 * record into a file, load it through the "file" attribute of an object in the tree, and look
 * images up by object path and range name. They depend on that load having succeeded, since the
 * expected images are taken from the object's own set.
 */
#include "UI/Resources/CImageSet.h"

#include "ImageSetTestSupport.h"
#include "ObjectTestSupport.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/GfxClassRows.h"

#include <memory>

using namespace zem;
using namespace zemtest;

namespace {

// The knob set's shape: frames 0 to 84 in the default range, image 100 in
// "LabelBG".
Bytes knobLikeSet()
{
    CImageSet set;
    std::vector<int> numbers;
    for (int i = 0; i < 85; ++i)
        numbers.push_back(i);
    // Numbers 85 to 99 are left out on purpose: the set has 101 slots, and later tests use this
    // gap for lookups that find no image.
    numbers.push_back(100);
    fillSet(set, numbers, {{"", {0, 84}}, {"LabelBG", {100, 100}}});
    return bytesOf(set);
}

// Returns what the set writes after the read, whether or not the read succeeded. The error text is
// handed out only if the caller passes a string for it.
Bytes readAndWrite(const Bytes& bytes, std::string* error = nullptr)
{
    CImageSet set;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    const std::string e = takeChain(set.read(reader));
    if (error)
        *error = e;
    return bytesOf(set);
}

}  // namespace

TEST(ImageSet, WritesTheStoredFormInNameAndNumberOrder)
{
    CImageSet set;
    // Numbers and names are given out of order so that the written order can't come from
    // insertion. By byte value the empty name comes first, then "Active", then "b", since capitals
    // sort before small letters.
    fillSet(set, {3, 1}, {{"b", {1, 1}}, {"", {0, 3}}, {"Active", {3, 3}}});
    ByteWriter want;
    // The record is a version, the number of ranges with name, first and last image for each, then
    // the number of images with each image's number ahead of its data.
    want.i32(1).i32(3).str("").i32(0).i32(3).str("Active").i32(3).i32(3).str("b").i32(1).i32(1);
    want.i32(2).i32(1).raw(bytesOf(*set.images[1])).i32(3).raw(bytesOf(*set.images[3]));
    EXPECT_EQ(bytesOf(set), want.bytes);
    EXPECT_EQ(set.getType(), makeDataSetType('i', 'm', 'g', 's'));
}

TEST(ImageSet, ReadsWhatItWroteAndKeepsGapsNull)
{
    CImageSet source;
    fillSet(source, {0, 2, 7}, {{"", {0, 0}}});
    const Bytes bytes = bytesOf(source);
    CImageSet set;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeChain(set.read(reader)), "");
    // The count is the highest number plus one, 7 + 1 = 8, not the three images stored. Slots
    // between them are null, and so is a number below 0 or past the end.
    ASSERT_EQ(set.getImageCount(), 8);
    EXPECT_EQ(set.getImage(1), nullptr);
    EXPECT_EQ(set.getImage(8), nullptr);
    EXPECT_EQ(set.getImage(-1), nullptr);
    ASSERT_NE(set.getImage(7), nullptr);
    const CImageLayer& layer = *set.getImage(7)->layers[0];
    const CImageLayer& original = *source.getImage(7)->layers[0];
    // The built layer keeps its data in the 1.0 variant, while the layer that was read offers
    // width and block directly, so the two are compared across these different places. The cast is
    // needed because findOrInsert isn't const.
    const CLayerVariant& v = const_cast<CImageLayer&>(original).variants.findOrInsert(1.0);
    EXPECT_EQ(layer.width, v.width);
    EXPECT_EQ(Bytes(layer.getBlock(), layer.getBlock() + layer.getBlockSize()),
              Bytes(v.block.getData(), v.block.getData() + v.block.getSize()));
    // Read layers keep no variants, so the images come back with empty layers;
    // written again, the record keeps its shape.
    Bytes again = bytesOf(set);
    EXPECT_EQ(readAndWrite(again), again);
}

TEST(ImageSet, RepeatedNumbersAndNamesKeepTheLaterOnes)
{
    CImage* first = testImage(1);
    CImage* second = testImage(2);
    ByteWriter w;
    // Range "x" appears first as 0 to 0 and then as 5 to 6, and both images below carry number 4.
    // The counts say two each, so the reader must take in both entries and let the second replace
    // the first.
    w.i32(1).i32(2).str("x").i32(0).i32(0).str("x").i32(5).i32(6);
    w.i32(2).i32(4).raw(bytesOf(*first)).i32(4).raw(bytesOf(*second));
    CImageSet set;
    CMemoryReader reader(w.bytes.data(), int32_t(w.bytes.size()));
    ASSERT_EQ(takeChain(set.read(reader)), "");
    EXPECT_EQ(set.ranges.getCount(), 1);
    EXPECT_EQ(set.ranges.findOrInsert("x").first, 5);
    ASSERT_NE(set.getImage(4), nullptr);
    EXPECT_EQ(set.getImage(4)->layers[0]->width, second->layers[0]->variants.findOrInsert(1.0).width);
    // The set built its own images from the bytes, so these two still belong to the test.
    delete first;
    delete second;
}

TEST(ImageSet, OtherVersionsAreEmptyAndDamageChangesNothing)
{
    const Bytes good = knobLikeSet();
    CImageSet set;
    {
        CMemoryReader reader(good.data(), int32_t(good.size()));
        ASSERT_EQ(takeChain(set.read(reader)), "");
    }
    // The written form of the intact set is the reference: after each damaged record the set must
    // still write exactly these bytes.
    const Bytes before = bytesOf(set);
    ASSERT_EQ(set.getImageCount(), 101);

    std::unique_ptr<CImage> three(testImage(3));
    const Bytes image = bytesOf(*three);
    // An empty message in the table accepts whatever error is reported, because searching for an
    // empty string succeeds at position 0. The separate check for a non-empty message still
    // demands that the read fails.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"negative image number", ByteWriter().i32(1).i32(0).i32(1).i32(-1).raw(image).bytes,
         "Image number -1 out of range."},
        {"absurd image number", ByteWriter().i32(1).i32(0).i32(1).i32(1 << 30).raw(image).bytes,
         "Image number 1073741824 out of range."},
        {"negative layer count", ByteWriter().i32(1).i32(0).i32(1).i32(0).i32(-4).bytes, "Invalid layer count -4."},
        {"absurd layer count", ByteWriter().i32(1).i32(0).i32(1).i32(0).i32(1 << 30).raw(image).bytes, ""},
        {"absurd image count", ByteWriter().i32(1).i32(0).i32(1 << 30).i32(0).raw(image).bytes, ""},
        {"long range name", ByteWriter().i32(1).i32(1).i32(70000).bytes, "String length 70000 too long"},
        {"truncated", Bytes(good.begin(), good.end() - 3), ""},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.bytes.data(), int32_t(c.bytes.size()));
        const std::string message = takeMessage(set.read(reader));
        EXPECT_NE(message, "") << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(bytesOf(set), before) << c.what;
    }

    // A version other than 1 isn't an error. Unlike the damaged records, it replaces the earlier
    // content with an empty set.
    const Bytes version2 = ByteWriter().i32(2).i32(1).bytes;
    CMemoryReader reader(version2.data(), int32_t(version2.size()));
    EXPECT_EQ(takeChain(set.read(reader)), "");
    EXPECT_EQ(set.getImageCount(), 0);
    EXPECT_EQ(set.ranges.getCount(), 0);
}

namespace {

// Builds the object "is" with the image set object "knob" below it, so that the tests can use the
// path "is.knob", and loads the knob-like set from a file in a test folder.
class SharedImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class has to be registered before addInitialised can create an object of type
        // "imageset" by name.
        zemtest::registerRowsOf(zem::gfxClassRows(), {"imageset"});
        CObject* is = addInitialised(shared.root, "core:object", "is");
        knob = dynamic_cast<CImageSetObject*>(addInitialised(is, "imageset", "knob"));
        ASSERT_NE(knob, nullptr);
        const CString path = folder.path("knob.is");
        const Bytes bytes = knobLikeSet();
        FileTestFolder::writeFile(path, std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(takeChain(knob->setAttribute("file", path, true)), "");
        ASSERT_NE(knob->getImageSet(), nullptr);
    }
    SharedRootScope shared;
    FileTestFolder folder;
    // Points into the object tree below shared.root; the fixture doesn't delete it.
    CImageSetObject* knob = nullptr;
};

}  // namespace

TEST_F(SharedImages, RangesNameTheirFirstImage)
{
    CImageSet* set = knob->getImageSet();
    LogCapture log;
    EXPECT_EQ(findSharedImage("is.knob", "", false), set->getImage(0));
    EXPECT_EQ(findSharedImage("is.knob", "LabelBG", false), set->getImage(100));
    EXPECT_TRUE(log.lines().empty());
    // An unknown name falls back to the default range's first image even though the last argument
    // is false, and leaves a line in the log.
    EXPECT_EQ(findSharedImage("is.knob", "Foo", false), set->getImage(0));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Range not found <Foo>"});
}

TEST_F(SharedImages, RangesOutsideTheImagesFallBackOnlyWhenAsked)
{
    CImageSet* set = knob->getImageSet();
    // The three ranges exist but lead nowhere: -1 is below the first slot, 101 is one past the
    // last slot 100, and 90 is an empty slot. Here the last argument decides between null and
    // image 0.
    set->ranges.findOrInsert("Below").first = -1;
    set->ranges.findOrInsert("Beyond").first = 101;
    set->ranges.findOrInsert("Gap").first = 90;
    for (const char* name : {"Below", "Beyond", "Gap"}) {
        EXPECT_EQ(findSharedImage("is.knob", name, false), nullptr) << name;
        EXPECT_EQ(findSharedImage("is.knob", name, true), set->getImage(0)) << name;
    }
    // Without a default range, the empty name gives image 0 silently.
    set->ranges.erase(CString(""));
    LogCapture log;
    EXPECT_EQ(findSharedImage("is.knob", "", false), set->getImage(0));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SharedImages, PathsToOtherObjectsGiveNoImage)
{
    // The path ends at a plain object, at nothing, and then at an image set object without a
    // loaded set. The fallback flag is true in these calls, yet there is no set from which image 0
    // could come.
    EXPECT_EQ(findSharedImage("is", "", true), nullptr);
    EXPECT_EQ(findSharedImage("is.nothing", "", true), nullptr);
    CObject* empty = addInitialised(shared.root->findObject("is"), "imageset", "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(findSharedImage("is.empty", "", true), nullptr);
}

TEST_F(SharedImages, AFailingLoadKeepsThePreviousSet)
{
    CImageSet* set = knob->getImageSet();
    // An empty path is accepted without an error and leaves the loaded set in place.
    EXPECT_EQ(takeChain(knob->setAttribute("file", "", true)), "");
    EXPECT_EQ(knob->getImageSet(), set);
    const CString bad = folder.path("bad.is");
    // The bytes say version 1 and one range, then end before its name. The length 8 must be given
    // because the text contains zero bytes, at which a plain C string would end.
    FileTestFolder::writeFile(bad, std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8));
    const std::string chain = takeChain(knob->setAttribute("file", bad, true));
    EXPECT_NE(chain, "");
    EXPECT_NE(chain.find("is.knob"), std::string::npos) << chain;
    EXPECT_EQ(knob->getImageSet(), set);
}
