/*
 * Fills a fixed row of style slots with fonts loaded from flagged children, whose names are
 * matched against a table in slot order. The object owns the fonts and deletes them when they are
 * replaced or when it dies.
 */
#include "UI/Resources/CFontObject.h"

#include "UI/Resources/CFont.h"

namespace zem {

namespace {

const char* const kStyleNames[CFontObject::kStyleCount] = {"bold", "bold-italic", "italic", "regular",
                                                            "superscript"};

}  // namespace

CFontObject::~CFontObject()
{
    for (CFont* font : fonts)
        delete font;
}

int CFontObject::findStyle(const CString& name)
{
    for (int i = 0; i < kStyleCount; ++i)
        if (name == kStyleNames[i])
            return i;
    return -1;
}

CErrorList* CFontObject::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    // Fonts past the last slot go first, because the resize would drop their pointers.
    for (int i = fonts.getCount() - 1; i >= kStyleCount; --i)
        delete fonts[i];
    fonts.resize(kStyleCount);
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (!child->getBoolAttr("is-font-style", false))
            continue;
        const CString name = child->getStringAttr("name");
        const int slot = findStyle(name);
        if (slot < 0)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.", name);
        CFont* font = new CFont();
        // The new font is loaded before the old one is deleted, so a failure leaves the slot
        // intact.
        if (CErrorList* err = font->load(child->getStringAttr("file"))) {
            delete font;
            return ZEM_ERROR(err, getFullName());
        }
        delete fonts[slot];
        fonts[slot] = font;
    }
    return nullptr;
}

}  // namespace zem
