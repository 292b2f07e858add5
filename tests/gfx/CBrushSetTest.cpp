/*
 * Pins down how a brush set is written, read and loaded. Sets built from computed variants become
 * bytes through bytesOf and are read back from memory or from a copying stream. Writing emits a
 * brush's variants map, while reading keeps one variant for the interface scale, so the two are
 * not mirror images. Single fields are also damaged to check that a failed read leaves the set as
 * it was.
 */
#include "UI/Resources/CBrushSet.h"

#include "BrushTestSupport.h"
#include "ObjectTestSupport.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/GfxClassRows.h"

using namespace zem;
using namespace zemtest;

namespace {

// The embedded set's shape: widths 0, 1.48 and 2.96.
Bytes standardSet()
{
    CBrushSet set;
    // The order matters: tests index brushes 1 and 2 as the widths 1.48 and 2.96, and the damage
    // cases patch the width-0 brush, which comes first.
    for (double width : {0.0, 1.48, 2.96}) {
        CBrush* brush = new CBrush();
        fillVariants(*brush, width);
        set.brushes.append(brush);
    }
    return bytesOf(set);
}

}  // namespace

TEST(BrushSet, WritesTheRecordLayout)
{
    CBrush brush;
    fillVariants(brush, 1.48);
    Bytes bytes = bytesOf(brush);
    ByteWriter w;
    w.f64(1.48).i32(4).i32(3).f64(0.8).f64(1.0).f64(1.25);
    for (double scale : {0.8, 1.0, 1.25}) {
        const CBrushVariant& v = brush.variants.findOrInsert(scale);
        w.i32(v.size).f64(v.centre).i32(v.masks.getSize());
        w.raw(Bytes(v.masks.getData(), v.masks.getData() + v.masks.getSize()));
    }
    EXPECT_EQ(bytes, w.bytes);
    // Mask sizes of the standard widths.
    EXPECT_EQ(brush.variants.findOrInsert(1.0).size, 4);
    EXPECT_DOUBLE_EQ(brush.variants.findOrInsert(1.0).centre, 1.24);
}

TEST(BrushSet, ReadingKeepsTheVariantNearestTheInterfaceScale)
{
    // Must outlive the sets read from it below, because their masks point into these bytes.
    const Bytes bytes = standardSet();
    // 1.125 lies midway between 1.0 and 1.25 and goes to the smaller one; scales beyond the ends,
    // such as 2.0 and 0.5, take the end variant.
    struct Case {
        double uiScale, kept;
    } cases[] = {{1.0, 1.0}, {1.1, 1.0}, {1.125, 1.0}, {2.0, 1.25}, {0.9, 0.8}, {0.5, 0.8}};
    for (const Case& c : cases) {
        ScaleScope scope(c.uiScale);
        CBrushSet set;
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(takeChain(set.read(reader)), "");
        ASSERT_EQ(set.brushes.getCount(), 3);
        // Width 2.96 gives side 5 at both 0.8 and 1.0 (ceil(4.368) and ceil(4.96)), so there the
        // centres, 1.684 and 1.98, and the mask bytes tell the variants apart.
        const CBrush& b = *set.brushes[2];
        CBrushVariant want;
        discMasks(2.96, c.kept, want);
        EXPECT_EQ(b.size, want.size) << c.uiScale;
        EXPECT_DOUBLE_EQ(b.centre, want.centre) << c.uiScale;
        EXPECT_EQ(memcmp(b.getMasks(), want.masks.getData(), size_t(want.masks.getSize())), 0);
        // In memory the masks stay in place.
        EXPECT_GE(b.getMasks(), bytes.data());
        EXPECT_LT(b.getMasks(), bytes.data() + bytes.size());
        EXPECT_DOUBLE_EQ(set.brushes[1]->width, 1.48);
        EXPECT_EQ(set.findNearest(1.0), set.brushes[1]);
    }
    // The width-1.48 brush at 1.0: 4 x 4 masks, centre 1.24.
    CBrushSet set;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeChain(set.read(reader)), "");
    EXPECT_EQ(set.brushes[1]->size, 4);
    EXPECT_DOUBLE_EQ(set.brushes[1]->centre, 1.24);
}

TEST(BrushSet, AStreamWithoutMemoryGivesOwnCopies)
{
    const Bytes bytes = standardSet();
    CBrushSet set;
    CopyingReader reader(bytes);
    ASSERT_EQ(takeChain(set.read(reader)), "");
    const CBrush& b = *set.brushes[1];
    EXPECT_EQ(b.resourceMasks, nullptr);
    EXPECT_EQ(b.getMasks(), b.ownMasks.getData());
    CBrushVariant want;
    discMasks(1.48, 1.0, want);
    EXPECT_EQ(memcmp(b.getMasks(), want.masks.getData(), size_t(want.masks.getSize())), 0);
}

TEST(BrushSet, AReadBrushIsWrittenWithoutVariants)
{
    const Bytes bytes = standardSet();
    CBrushSet set;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeChain(set.read(reader)), "");
    // Reading leaves the variants map empty and the writer takes its variants from that map, so a
    // read set comes out with widths and sub-pixel bits but variant counts of 0.
    ByteWriter w;
    w.i32(1).i32(3);
    for (double width : {0.0, 1.48, 2.96})
        w.f64(width).i32(4).i32(0);
    EXPECT_EQ(bytesOf(set), w.bytes);
}

TEST(BrushSet, OtherVersionReadsAsEmptyAndDamageChangesNothing)
{
    const Bytes good = standardSet();
    CBrushSet set;
    {
        CMemoryReader reader(good.data(), int32_t(good.size()));
        ASSERT_EQ(takeChain(set.read(reader)), "");
    }
    const Bytes before = bytesOf(set);

    // Offsets count from the start of the set: 8 bytes of version and brush count, then the first
    // brush. Its bits follow the 8-byte width; its first variant starts at 8 + 16 + 24 = 48 with
    // the size, and the byte count comes 12 later, after the 8-byte centre. The width-0 brush has
    // side 2, so 2 x 2 x 256 = 1024 mask bytes; size 3 would need 2304.
    struct Case {
        const char* what;
        size_t offset;  // of an int32 to replace
        int32_t value;
        const char* message;
    } cases[] = {
        {"sub-pixel bits above the bound", 8 + 8, 5, "Brush sub-pixel bits 5 out of range."},
        {"negative sub-pixel bits", 8 + 8, -1, "Brush sub-pixel bits -1 out of range."},
        // The first brush's first variant: after width, bits, count, 3 scales.
        {"mask size that does not match the byte count", 8 + 16 + 24, 3,
         "Brush masks of 1024 bytes do not match the size 3 and sub-pixel bits 4."},
        {"byte count one short", 8 + 16 + 24 + 12, 1023, "Brush masks of 1023 bytes do not match"},
        {"byte count beyond the data", 8 + 16 + 24 + 12, 1 << 30, "do not match"},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        // Record integers are little-endian: 1023 goes in as FF 03 00 00.
        for (int i = 0; i < 4; ++i)
            bad[c.offset + size_t(i)] = uint8_t(uint32_t(c.value) >> (8 * i));
        CMemoryReader reader(bad.data(), int32_t(bad.size()));
        const std::string message = takeMessage(set.read(reader));
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(bytesOf(set), before) << c.what;
    }
    // The missing byte belongs to the third brush's last masks, so two brushes have already been
    // read well when the error comes; the set must still hold its old contents.
    Bytes truncated(good.begin(), good.end() - 1);
    CMemoryReader cut(truncated.data(), int32_t(truncated.size()));
    EXPECT_NE(takeChain(set.read(cut)), "");
    EXPECT_EQ(bytesOf(set), before);

    // Nothing follows the count of 3, so the error-free read shows that an unknown version stops
    // the reader before it looks for brushes.
    const Bytes version2 = ByteWriter().i32(2).i32(3).bytes;
    CMemoryReader reader(version2.data(), int32_t(version2.size()));
    EXPECT_EQ(takeChain(set.read(reader)), "");
    EXPECT_EQ(set.brushes.getCount(), 0);
    EXPECT_EQ(set.getType(), makeDataSetType('b', 'r', 's', 'h'));
}

TEST(BrushSet, AVariantCountOfZeroReadsABrushWithoutMasks)
{
    const Bytes bytes = ByteWriter().i32(1).i32(1).f64(2.0).i32(4).i32(0).bytes;
    CBrushSet set;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeChain(set.read(reader)), "");
    ASSERT_EQ(set.brushes.getCount(), 1);
    EXPECT_EQ(set.brushes[0]->getMasks(), nullptr);
    EXPECT_EQ(set.brushes[0]->size, 0);
}

TEST(BrushSetObject, LoadsByFileAndKeepsTheSetOnEmptyOrFailingNames)
{
    zemtest::registerRowsOf(zem::gfxClassRows(), {"brushset"});
    SharedRootScope shared;
    FileTestFolder folder;
    const CString path = folder.path("brushes.bs");
    const Bytes bytes = standardSet();
    FileTestFolder::writeFile(path, std::string(bytes.begin(), bytes.end()));

    auto* object = dynamic_cast<CBrushSetObject*>(addInitialised(shared.root, "brushset", "bs"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getBrushSet(), nullptr);
    ASSERT_EQ(takeChain(object->setAttribute("file", path, true)), "");
    CBrushSet* loaded = object->getBrushSet();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->brushes.getCount(), 3);
    EXPECT_EQ(loaded->brushes[1]->resourceMasks, nullptr);  // a file is copied

    // An empty name is neither an error nor a request to drop the set: the same object stays.
    EXPECT_EQ(takeChain(object->setAttribute("file", "", true)), "");
    EXPECT_EQ(object->getBrushSet(), loaded);
    const std::string chain = takeChain(object->setAttribute("file", folder.path("missing.bs"), true));
    EXPECT_NE(chain, "");
    EXPECT_NE(chain.find("bs"), std::string::npos);
    EXPECT_EQ(object->getBrushSet(), loaded);
}
