/*
 * Builds a vertical fade as a one-layer image and shows it through the picture base class. init
 * installs an empty generated set, and area updates encode pixels into its layer once the height
 * has moved far enough from the built one.
 */
#include "UI/Controls/CGradient.h"

#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace zem;

CGradient::~CGradient()
{
    // The base class must not be left holding a pointer to the set deleted below.
    if (imageSet == gradientImageSet)
        imageSet = nullptr;
    delete gradientImageSet;
}

void CGradient::rowAlphas(int32_t h, uint8_t* alphas)
{
    if (h <= 0)
        return;
    // n is the peak row, and n * step still fits in 32 bits. For h 4, n is 2 and the rows get 0,
    // 127, 255, 127.
    const uint32_t n = uint32_t(h + 1) / 2;
    const uint32_t step = 0xFFFFFFFFu / n;
    for (int32_t r = 0; r < h; ++r) {
        const uint32_t k = uint32_t(r) <= n ? uint32_t(r) : 2 * n - uint32_t(r);
        alphas[r] = uint8_t((k * step) >> 24);
    }
}

int32_t CGradient::builtHeightFor(double height)
{
    // Checked before any conversion: a huge or not-a-number height never
    // reaches an integer.
    if (!(height > 0.0))
        return 0;
    if (height >= kMaxHeight)
        return kMaxHeight;
    return int32_t(std::floor(height + 0.5));
}

CErrorList* CGradient::init()
{
    if (CErrorList* err = CPicture::init())
        return ZEM_ERROR(err, fullName);
    builtHeight = 0;
    auto* layer = new CImageLayer();
    auto* image = new CImage();
    image->layers.append(layer);
    gradientLayer = layer;
    // On a repeated init the old set goes only after gradientLayer points to the new layer.
    if (CImageSet* old = gradientImageSet) {
        gradientImageSet = nullptr;
        if (imageSet == old)
            imageSet = nullptr;
        delete old;
    }
    gradientImageSet = new CImageSet();
    gradientImageSet->images.append(image);
    imageSet = gradientImageSet;
    invalidate();
    return nullptr;
}

CErrorList* CGradient::attrImageSet()
{
    // Succeeds without calling the base class, so the attribute cannot replace the generated set.
    return nullptr;
}

CErrorList* CGradient::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CPicture::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    const int32_t h = builtHeightFor(total.height);
    // Compares with the last built height, so small changes add up: built at 100, 101 is skipped
    // and 102 rebuilds.
    if (std::abs(h - builtHeight) < 2)
        return nullptr;
    if (CErrorList* err = rebuild(h))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CGradient::rebuild(int32_t h)
{
    if (!gradientLayer)
        return nullptr;
    // No rows: an empty layer (and no step to divide out).
    if (h <= 0) {
        gradientLayer->clearKeptVariant();
        builtHeight = 0;
        return nullptr;
    }
    std::vector<uint8_t> alphas(size_t(h), 0);
    rowAlphas(h, alphas.data());
    // All bytes start at 255, giving white pixels; only the fourth byte, the alpha, varies by row.
    std::vector<uint8_t> pixels(size_t(kWidth) * size_t(h) * 4, 255);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < kWidth; ++x)
            pixels[(size_t(r) * kWidth + size_t(x)) * 4 + 3] = alphas[size_t(r)];
    if (CErrorList* err = gradientLayer->encodePixels(1.0, 0, pixels.data(), kWidth, h, 32, 0, 0, 0, 0, 0.0, 2, false))
        return ZEM_ERROR(err, fullName);
    // Recorded only after a successful encode, so a failed height is not taken as built.
    builtHeight = h;
    return nullptr;
}
