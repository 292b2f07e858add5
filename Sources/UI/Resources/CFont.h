#pragma once
// A bitmap font: an image set whose image n is the glyph of character code
// n (one layer of coverage pixels, placed from the pen position on the
// baseline, with its pen advance), plus three metrics at interface scale 1.
//
// Stored form: int32 font version 1, the image-set record, int32 ascent,
// int32 descent, int32 superscript gap. A record of another font version
// loads nothing and keeps the font as it was; a damaged record too.

#include "UI/Resources/CImageSet.h"

namespace zem {

class CFont : public CImageSet {
public:
    [[nodiscard]] CErrorList* read(CInputStream& stream) override;
    [[nodiscard]] CErrorList* write(COutputStream& stream) override;
    uint32_t getType() override { return makeDataSetType('f', 'o', 'n', 't'); }

    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t superscriptGap = 0;
};

}  // namespace zem
