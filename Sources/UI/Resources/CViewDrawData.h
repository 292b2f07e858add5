#pragma once
// The colours of a view (or of views sharing one record): colour names,
// slot names and the colour states the view has been drawn in, resolved
// against the palette of the root view's record for every state at once,
// so drawing only indexes an array.
//
// A name resolves to the palette name: "/X" is absolute (X), any other entry
// is colorName + entry; a state other than the plain one appends "_" and
// the state name. Resolution runs in update when something changed (dirty)
// or the root record's palette differs from the one last used.
//
// User-interface thread only. Colour pointers point into the palette, which
// outlives the record.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CColor;
class CPalette;

class CViewDrawData {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // One empty colour name, one empty slot name, the plain state.
    CViewDrawData();
    CViewDrawData(const CViewDrawData&) = delete;
    CViewDrawData& operator=(const CViewDrawData&) = delete;

    void setColorName(const CString& name);
    // Makes the state current, appending it (and setting dirty) when new.
    void selectColorState(const CString& stateName);
    // Grow the list with empty names up to the index; dirty when the list
    // grew or the entry changed.
    void setColorNameAt(int32_t index, const CString& name);
    void setSlotNameAt(int32_t index, const CString& name);
    // Resolves every name in every state when needed.
    void update();
    // The colour of colour name i in the current state; outside the
    // resolved colours "WRONG COLOR INDEX i" and the palette's fallback
    // (mid grey while no palette was ever resolved). Never null.
    CColor* getColor(int32_t index);

    // Fields, in this order.
    CString colorName;
    CArray<CColor*, 8> colors;  // state-major: [state x colorNames + i]
    CStringArray colorNames;
    CStringArray slotNames;
    CStringArray stateNames;
    int32_t state = 0;
    CColor* disabledColor = nullptr;
    CColor* disabledTextColor = nullptr;
    double gradientPosition = 0.0;
    bool dirty = true;
    CPalette* palette = nullptr;
    CViewDrawData* rootColors = nullptr;
    CArray<CColor*, 8> slotColors;  // state-major like colors

private:
    static void setNameAt(CStringArray& list, int32_t index, const CString& name, bool& dirty);
    void resolve(const CStringArray& names, CArray<CColor*, 8>& out);
};

}  // namespace zem
