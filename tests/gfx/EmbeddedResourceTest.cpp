// Sets loaded by the name of an embedded block keep their pixel blocks and
// masks in the block's memory.

#include "BrushTestSupport.h"
#include "Core/CResource.h"
#include "ImageSetTestSupport.h"
#include "ObjectTestSupport.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/GfxClassRows.h"

using namespace zem;
using namespace zemtest;

namespace {

// Enters bytes as an embedded block for one test.
class EmbeddedBlock {
public:
    EmbeddedBlock(const char* name, const Bytes& bytes) : key(name), data(bytes)
    {
        // The map receives a pointer into this object's own copy of the bytes, not into the
        // argument. The entry is therefore valid only while this object lives and its data is not
        // resized.
        resourceMap.findOrInsert(key) = CResource{data.data(), int32_t(data.size())};
    }
    // Removes the entry before the bytes are freed, so that no later lookup by this name finds
    // memory that is gone.
    ~EmbeddedBlock() { resourceMap.erase(key); }
    bool holds(const void* p) const
    {
        auto* b = static_cast<const uint8_t*>(p);
        // The end is exclusive: a pointer just past the last byte does not count as inside.
        return b >= data.data() && b < data.data() + data.size();
    }

private:
    CString key;
    Bytes data;
};

}  // namespace

TEST(EmbeddedResources, SetsReadFromABlockPointIntoIt)
{
    zemtest::registerRowsOf(zem::gfxClassRows(), {"imageset", "brushset"});
    SharedRootScope shared;

    CImageSet images;
    fillSet(images, {0, 3}, {{"", {0, 3}}});
    // The name must match the file attribute set below exactly, as it is the key under which the
    // block is found.
    EmbeddedBlock imageBlock("../../../Gfx/Imagesets/test.is", bytesOf(images));
    CBrushSet brushes;
    CBrush* brush = new CBrush();
    fillVariants(*brush, 1.48);
    brushes.brushes.append(brush);
    EmbeddedBlock brushBlock("../../../Gfx/Brushes/test.bs", bytesOf(brushes));

    auto* is = dynamic_cast<CImageSetObject*>(addInitialised(shared.root, "imageset", "test"));
    ASSERT_NE(is, nullptr);
    ASSERT_EQ(takeChain(is->setAttribute("file", "../../../Gfx/Imagesets/test.is", true)), "");
    ASSERT_NE(is->getImageSet(), nullptr);
    const CImageLayer& layer = *is->getImageSet()->getImage(3)->layers[0];
    EXPECT_TRUE(layer.isInPlace());
    // Being in place is not enough; the address must also lie within this very block, which rules
    // out a copy made elsewhere.
    EXPECT_TRUE(imageBlock.holds(layer.getBlock()));

    auto* bs = dynamic_cast<CBrushSetObject*>(addInitialised(shared.root, "brushset", "bs"));
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(takeChain(bs->setAttribute("file", "../../../Gfx/Brushes/test.bs", true)), "");
    ASSERT_NE(bs->getBrushSet(), nullptr);
    EXPECT_TRUE(brushBlock.holds(bs->getBrushSet()->brushes[0]->resourceMasks));
    // The objects go before the blocks.
    is->release();
    bs->release();
}
