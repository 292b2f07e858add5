/*
 * Turns colour and slot names into palette pointers. The setters only record names and raise
 * dirty; the lookups wait for update, which getColor calls on each access and which returns early
 * while neither the names nor the root record's palette changed. A newly seen state needs a full
 * resolve, whereas going back to a known one only changes the state index.
 */
#include "UI/Resources/CViewDrawData.h"

#include "Core/Log.h"
#include "UI/Resources/CPalette.h"

#include <cstdio>
#include <cstring>

namespace zem {

namespace {

// What getColor answers before any palette was resolved: mid grey.
CColor* neutralColor()
{
    static CColor* color = [] {
        static CColor grey;
        memset(grey.red, 128, 768);
        return &grey;
    }();
    return color;
}

}  // namespace

CViewDrawData::CViewDrawData()
{
    colorNames.addNew();
    slotNames.addNew();
    stateNames.addNew();
}

void CViewDrawData::setColorName(const CString& name)
{
    if (colorName == name)
        return;
    colorName = name;
    dirty = true;
}

void CViewDrawData::selectColorState(const CString& stateName)
{
    for (int i = 0; i < stateNames.getCount(); ++i) {
        if (stateNames.get(i) == stateName) {
            state = i;
            return;
        }
    }
    stateNames.append(stateName);
    state = stateNames.getCount() - 1;
    dirty = true;
}

void CViewDrawData::setNameAt(CStringArray& list, int32_t index, const CString& name, bool& dirty)
{
    if (index < 0)
        return;
    if (index >= list.getCount()) {
        list.resize(index + 1);
        dirty = true;
    }
    if (list.get(index) != name) {
        list.get(index) = name;
        dirty = true;
    }
}

void CViewDrawData::setColorNameAt(int32_t index, const CString& name)
{
    setNameAt(colorNames, index, name, dirty);
}

void CViewDrawData::setSlotNameAt(int32_t index, const CString& name)
{
    setNameAt(slotNames, index, name, dirty);
}

void CViewDrawData::resolve(const CStringArray& names, CArray<CColor*, 8>& out)
{
    const int n = names.getCount();
    out.setCount(stateNames.getCount() * n);
    for (int s = 0; s < stateNames.getCount(); ++s) {
        const CString& stateName = stateNames.get(s);
        for (int i = 0; i < n; ++i) {
            const CString& entry = names.get(i);
            // With colorName "Button" and state "hover", the entry "Text" gives "ButtonText_hover"
            // and "/Text" gives "Text_hover".
            CString full;
            if (entry.getLength() > 0 && entry.charAt(0) == '/')
                full = entry.mid(1);
            else
                full = colorName + entry;
            if (!stateName.isEmpty()) {
                full.appendText("_");
                full.append(stateName);
            }
            out[s * n + i] = palette->findColor(full, gradientPosition);
        }
    }
}

void CViewDrawData::update()
{
    // Returning before dirty is cleared leaves the work for a later call, once a root record is
    // set.
    if (!rootColors) {
        logLine("RootColors IS NULL");
        return;
    }
    if (!dirty && palette == rootColors->palette)
        return;
    dirty = false;
    palette = rootColors->palette;
    // The cleared flag loses nothing: a palette that arrives later differs from the null stored
    // here and so triggers the resolve.
    if (!palette) {
        logLine("PALETTE IS NULL");
        return;
    }
    resolve(colorNames, colors);
    resolve(slotNames, slotColors);
    disabledColor = palette->findColor("Disabled", 0.0);
    disabledTextColor = palette->findColor("DisabledText", 0.0);
}

CColor* CViewDrawData::getColor(int32_t index)
{
    update();
    // Computed in 64 bits so that a large index cannot overflow. With 4 names and state 2, index 1
    // reads entry 9.
    const int64_t k = int64_t(index) + int64_t(state) * colorNames.getCount();
    if (k >= 0 && k < colors.getCount())
        return colors[int(k)];
    char line[64];
    snprintf(line, sizeof line, "WRONG COLOR INDEX %i", int(index));
    logLine(line);
    return palette ? palette->getFallback() : neutralColor();
}

}  // namespace zem
