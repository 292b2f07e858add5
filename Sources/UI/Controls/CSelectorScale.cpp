/*
 * Links a row of buttons to a number through the button titles, which are parsed whenever a scale
 * is needed, with no separate list kept. A change of "scale" runs `attrScale`, which parses the
 * titles, picks the nearest and sets "active-button". In the other direction `selectButton` parses
 * the chosen title and saves the result, going back to the former button when the save fails.
 */
#include "UI/Controls/CSelectorScale.h"

#include "Core/CArray.h"
#include "Core/CClassInfo.h"
#include "Core/CSharedAttribute.h"
#include "Core/Log.h"
#include "UI/View/SaveFailure.h"

#include <cmath>

namespace zem {

namespace {

CErrorList* scaleChanged(CObject* object)
{
    CErrorList* err = static_cast<CSelectorScale*>(object)->attrScale();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CSelectorScale::registerScheme(CClassInfo* info)
{
    CSelector::registerScheme(info);
    info->addAttrHandler("scale", scaleChanged);
}

double CSelectorScale::titleScale(const CString& title)
{
    double whole = 0.0;
    double fraction = 0.0;
    // `unit` is the weight of the last fraction digit read. "12.5%" gives whole 12, then unit 0.1
    // and fraction 0.5, so 12.5 / 100 = 0.125.
    double unit = 1.0;
    bool negative = false;
    bool inFraction = false;
    int used = 0;
    for (int i = 0; i < title.getLength(); ++i) {
        const unsigned c = title.charAt(i);
        if (c == '%')
            continue;
        // A minus counts only as the very first character: "-5%" gives -0.05, but "%-5" ends in
        // the last branch and reads as 0.
        if (c == '-' && used == 0 && i == 0) {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            if (inFraction) {
                unit /= 10.0;
                fraction += double(c - '0') * unit;
            } else {
                whole = whole * 10.0 + double(c - '0');
            }
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else {
            return 0.0;
        }
        ++used;
    }
    const double value = (whole + fraction) / 100.0;
    return negative ? -value : value;
}

int CSelectorScale::nearestIndex(const double* scales, int count, double scale)
{
    double best = 999.0;
    int found = -1;
    for (int i = 0; i < count; ++i) {
        const double d = std::fabs(scales[i] - scale);
        // The strict comparison keeps the earlier of two equally near entries, and a NaN distance
        // is never chosen. For scales 1.0 and 1.25 and a target of 1.1 the distances are 0.1 and
        // 0.15, so index 0 wins.
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

double CSelectorScale::buttonScale(int index)
{
    // The index is not checked here; both callers stay within `buttons`.
    return titleScale(buttons[index]->getStringAttrCopy("title", emptyString));
}

CErrorList* CSelectorScale::initChilds()
{
    if (CErrorList* err = initSelector())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectByAttr(sharedAttribute, "shared-attribute", false))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = attrScale())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSelectorScale::attrScale()
{
    const double scale = getDoubleAttr("scale", 0.0);
    CArray<double, 8> scales;
    for (int32_t i = 0; i < buttons.getCount(); ++i)
        scales.append(buttonScale(i));
    // An empty row skips the search because `&scales[0]` needs at least one entry.
    const int found = scales.getCount() == 0 ? -1 : nearestIndex(&scales[0], scales.getCount(), scale);
    if (CErrorList* err = setIntAttr("active-button", found, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSelectorScale::selectButton(int index, bool publish)
{
    const int32_t before = activeButton;
    if (CErrorList* err = setActiveIndex(index))
        return ZEM_ERROR(err, fullName);
    if (activeButton == before || !publish || !sharedAttribute || index < 0 || index >= buttons.getCount())
        return nullptr;
    if (CErrorList* err = sharedAttribute->saveValue(CString::fromDouble(buttonScale(index), 4))) {
        // The stored scale stays: so does its button.
        tellSaveFailure(this, ZEM_ERROR(err, fullName));
        return setActiveIndex(before);
    }
    return nullptr;
}

}  // namespace zem
