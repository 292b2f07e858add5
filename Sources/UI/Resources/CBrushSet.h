#pragma once
// A set of brushes (data-set type 'brsh'): int32 version 1, int32 count,
// the brush records in order. A set of another version reads as empty.
// Reading is all or nothing: a damaged record leaves the set as it was.

#include "Core/CArray.h"
#include "Core/CDataSet.h"

namespace zem {

class CBrush;

class CBrushSet : public CDataSet {
public:
    CBrushSet() = default;
    CBrushSet(const CBrushSet&) = delete;
    CBrushSet& operator=(const CBrushSet&) = delete;
    ~CBrushSet() override;

    [[nodiscard]] CErrorList* read(CInputStream& stream) override;
    [[nodiscard]] CErrorList* write(COutputStream& stream) override;
    uint32_t getType() override { return makeDataSetType('b', 'r', 's', 'h'); }

    // Deletes every brush.
    void clear();
    // The brush whose width is nearest `width` (the first of equally near
    // ones); null for an empty set.
    const CBrush* findNearest(double width) const;

    CArray<CBrush*, 8> brushes;  // owned, in stored order
};

}  // namespace zem
