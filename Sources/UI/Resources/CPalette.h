#pragma once
// A colour scheme (data-set type 'plte'): named colours, named sequences
// (a sequence S of n steps is the plain colours "S|0" .. "S|n-1") and a
// fallback colour for every name the palette does not hold.
//
// Stored form: int32 version 1; int32 colour count, each a name string and
// a 776-byte colour; int32 sequence count, each a name string and an int32
// step count. Written in ascending name order; read in any order. A record
// of another version empties the colours and keeps sequences and fallback;
// a damaged record leaves the palette as it was.
//
// The fallback is always defined: mid grey until a record brings a colour
// named "Default". Loaded at start-up, read on the user-interface thread.

#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/Resources/CColor.h"

namespace zem {

using CColorMap = CMap<CString, CColor*, CMapOwnedRule<CColor>>;

class CPalette : public CDataSet {
public:
    CPalette();
    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;
    ~CPalette() override;

    [[nodiscard]] CErrorList* read(CInputStream& stream) override;
    [[nodiscard]] CErrorList* write(COutputStream& stream) override;
    uint32_t getType() override { return makeDataSetType('p', 'l', 't', 'e'); }

    // The colour of the name; for a sequence the step nearest position x
    // (n - 1), rounded half away from zero; otherwise the line
    // "Color not found: 'NAME'" and the fallback. Never null.
    CColor* findColor(const CString& name, double position);
    CColor* getFallback() const { return fallback; }

    // Fields, in this order.
    CColor* fallback;  // owned, never null
    CColorMap colors;
    CMap<CString, int32_t> sequences;
};

}  // namespace zem
