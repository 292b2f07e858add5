#pragma once
// Image sets for the tests: images of one encoded layer each, built in
// memory, and the shared-tree objects that load them from files.

#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"

#include "LayerTestSupport.h"

namespace zemtest {

// An image of one bpp-2 layer with the three standard variants; `seed`
// makes its pixels and size.
inline zem::CImage* testImage(int seed)
{
    std::mt19937 rng{uint32_t(seed)};
    zem::CImage* image = new zem::CImage();
    zem::CImageLayer* layer = new zem::CImageLayer();
    for (double scale : {0.8, 1.0, 1.25}) {
        const int w = 2 + seed % 5 + int(scale * 2), h = 1 + seed % 3 + int(scale);
        const Bytes px = randomPicture(w, h, rng, true);
        EXPECT_EQ(takeChain(layer->encodePixels(scale, seed % 4, px.data(), w, h, 32, -1, -h, 0, 1, w + 1.0, 2, true)),
                  "");
    }
    image->layers.append(layer);
    return image;
}

// A set with images at the given numbers and the given ranges.
inline void fillSet(zem::CImageSet& set, const std::vector<int>& numbers,
                    const std::vector<std::pair<std::string, std::pair<int, int>>>& ranges)
{
    for (int n : numbers) {
        if (n >= set.images.getCount())
            set.images.resize(n + 1);
        delete set.images[n];
        set.images[n] = testImage(n);
    }
    for (const auto& r : ranges) {
        zem::CImageRange& range = set.ranges.findOrInsert(zem::CString(r.first.c_str()));
        range.first = r.second.first;
        range.last = r.second.second;
    }
}

}  // namespace zemtest
