/*
 * Keeps buttons and palette names matched by index: entry i of `paletteNames` belongs to button i.
 * Setup copies the names, lets the base build the row, colours it and then looks up the shared
 * attribute. A change of "palette-name" goes from name to index to "active-button", while
 * `selectButton` goes from index to name to the saved value.
 */
#include "UI/Controls/CSelectorPalette.h"

#include "Core/CClassInfo.h"
#include "Core/CSharedAttribute.h"
#include "UI/View/SaveFailure.h"

namespace zem {

namespace {

CErrorList* paletteNameChanged(CObject* object)
{
    CErrorList* err = static_cast<CSelectorPalette*>(object)->attrPaletteName();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CSelectorPalette::registerScheme(CClassInfo* info)
{
    CSelector::registerScheme(info);
    info->addAttrHandler("palette-name", paletteNameChanged);
}

CErrorList* CSelectorPalette::initChilds()
{
    CObject* palettes = findObject("shared::pal");
    if (!palettes)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CSelectorPalette_init_NoPalettes Unable to locate palette object 'shared::pal'.");
    paletteNames.clear();
    for (int i = 0; i < palettes->getChildCount(); ++i)
        paletteNames.append(palettes->getChild(i)->getStringAttrCopy("name", emptyString));
    // The count has to be set before `initSelector`, which builds the row from it.
    if (CErrorList* err = setIntAttr("button-count", paletteNames.getCount(), false))
        return ZEM_ERROR(err, fullName);
    // `sharedAttribute` is still null during this call, so a selection made while the row is built
    // cannot overwrite the stored palette.
    if (CErrorList* err = initSelector())
        return ZEM_ERROR(err, fullName);
    for (int32_t j = 0; j < buttons.getCount() && j < paletteNames.getCount(); ++j) {
        CString color("PalIcon");
        color += paletteNames.get(j);
        if (CErrorList* err = buttons[j]->setAttribute("color", color, true))
            return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = findObjectByAttr(sharedAttribute, "shared-attribute", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = attrPaletteName())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSelectorPalette::attrPaletteName()
{
    const CString name = getStringAttrCopy("palette-name", emptyString);
    int index = -1;
    // The first match ends the search, so of two equal names the earlier button wins; an unknown
    // name leaves -1, which makes no button active.
    for (int32_t i = 0; i < paletteNames.getCount() && index < 0; ++i)
        if (paletteNames.get(i) == name)
            index = i;
    if (CErrorList* err = setIntAttr("active-button", index, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSelectorPalette::selectButton(int index, bool publish)
{
    const int32_t before = activeButton;
    if (CErrorList* err = setActiveIndex(index))
        return ZEM_ERROR(err, fullName);
    // Saving needs a real change of index, so choosing the button that is active already writes
    // nothing back.
    if (activeButton == before || !publish || !sharedAttribute || index < 0 || index >= paletteNames.getCount())
        return nullptr;
    if (CErrorList* err = sharedAttribute->saveValue(paletteNames.get(index))) {
        // The scheme in use stays: so does its button.
        tellSaveFailure(this, ZEM_ERROR(err, fullName));
        return setActiveIndex(before);
    }
    return nullptr;
}

}  // namespace zem
