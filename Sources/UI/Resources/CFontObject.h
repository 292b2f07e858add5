#pragma once
// The "font" element: up to five style fonts, each named by a child object
// with "is-font-style" true, the style as its name and the font resource in
// its "file". Slots: 0 "bold", 1 "bold-italic", 2 "italic", 3 "regular",
// 4 "superscript"; a style without a child stays null (the text engine
// then uses the regular font).

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace zem {

class CFont;

class CFontObject : public CObject {
public:
    static constexpr int kStyleCount = 5;
    static constexpr int kRegular = 3;

    ~CFontObject() override;
    // Loads the style fonts named by the children. An unknown style name or
    // a font that fails to load ends with an error; the slot keeps the font
    // it held before, and fonts loaded before stay.
    [[nodiscard]] CErrorList* initChilds() override;

    // The style's slot for its exact name, -1 for none.
    static int findStyle(const CString& name);
    CFont* getFont(int slot) const { return slot >= 0 && slot < fonts.getCount() ? fonts[slot] : nullptr; }

    CArray<CFont*, 8> fonts;  // owned; null for a style not given
};

}  // namespace zem
