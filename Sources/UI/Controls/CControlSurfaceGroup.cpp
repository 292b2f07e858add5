/*
 * Connects one group object in the UI tree to its GroupRecord inside the parent surface. At init
 * the object registers itself and receives groupIndex, which its later calls on the surface use.
 * Attribute handlers either pass a setting straight on or store it in templatePoint or isBalanced
 * and have rebuildPoints make the group's points again. UI parameters are sorted into the record
 * by name, and their updates go through this object to the surface. Surface and record may both be
 * absent, so most entry points test for them first.
 */
#include "UI/Controls/CControlSurfaceGroup.h"

#include "Core/CClassInfo.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Resources/CColorSwatch.h"

namespace zem {

CControlSurfaceGroup::CControlSurfaceGroup() = default;

// Binds each attribute name to its handler. The base class registers its own first.
void CControlSurfaceGroup::initClassInfo(CClassInfo* info)
{
    using T = CControlSurfaceGroup;
    CObject::initClassInfo(info);
    info->addAttrHandler("color", attrHandler<T, &T::attrColor>);
    info->addAttrHandler("color-swatch", attrHandler<T, &T::attrColorSwatch>);
    info->addAttrHandler("is-balanced", attrHandler<T, &T::attrIsBalanced>);
    info->addAttrHandler("is-drag-segments", attrHandler<T, &T::attrIsDragSegments>);
    info->addAttrHandler("is-editable", attrHandler<T, &T::attrIsEditable>);
    info->addAttrHandler("is-fixed-x", attrHandler<T, &T::attrIsFixedX>);
    info->addAttrHandler("is-fixed-y", attrHandler<T, &T::attrIsFixedY>);
    info->addAttrHandler("is-hidden", attrHandler<T, &T::attrIsHidden>);
    info->addAttrHandler("is-sorted", attrHandler<T, &T::attrIsSorted>);
    info->addAttrHandler("is-vertical", attrHandler<T, &T::attrIsVertical>);
    info->addAttrHandler("linked-group", attrHandler<T, &T::attrLinkedGroup>);
    info->addAttrHandler("kind", attrHandler<T, &T::attrKind>);
    info->addAttrHandler("min-distance", attrHandler<T, &T::attrMinDistance>);
    info->addAttrHandler("min-max-x", attrHandler<T, &T::attrMinMaxX>);
    info->addAttrHandler("min-max-y", attrHandler<T, &T::attrMinMaxY>);
    info->addAttrHandler("min-max-y-alt", attrHandler<T, &T::attrMinMaxYAlt>);
}

// Looked up anew on each call instead of being stored. The result is null as long as init has not
// found the surface, and callers rely on that.
GroupRecord* CControlSurfaceGroup::record() const
{
    return surface ? surface->groupAt(groupIndex) : nullptr;
}

CErrorList* CControlSurfaceGroup::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked(surface, "^"))
        return ZEM_ERROR(err, fullName);
    // The surface must be found first, and groupIndex must be set before record() is used below.
    groupIndex = surface->addGroup(getStringAttrCopy("name", emptyString));
    if (!findAttribute("filter-mode-value-list"))
        (void)getStringAttr("filter-mode-value-list");
    const CString list = getStringAttrCopy("filter-mode-value-list", emptyString);
    // Only a list with content is expanded as a path; an empty one is stored as an empty string.
    record()->filterModeValueList = list.isEmpty() ? CString() : expandPath(list);
    return nullptr;
}

// Points can come from ui:cs-point children, so the first build waits until the base class has set
// up the children.
CErrorList* CControlSurfaceGroup::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = rebuildPoints())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Attributes ------------------------------------------------------------------

CErrorList* CControlSurfaceGroup::attrColor()
{
    const int32_t value = getIntAttr("color", 0);
    // Rebuilding replaces all points of the group with fresh templates, so an unchanged value must
    // not trigger it. The other handlers that rebuild have the same guard.
    if (value == templatePoint.color)
        return nullptr;
    // Stored even when there is no surface yet. rebuildPoints then does nothing, and the build in
    // initChilds picks the value up.
    templatePoint.color = value;
    return rebuildPoints();
}

CErrorList* CControlSurfaceGroup::attrColorSwatch()
{
    CColorSwatch* swatch = nullptr;
    if (CErrorList* err = findObjectByAttr(swatch, "color-swatch", false))
        return err;
    // The lookup is made with false and its result is passed on as it is, so the surface may be
    // handed a null swatch; drawing then falls back on the surface's own.
    if (surface)
        surface->setGroupColorSwatch(groupIndex, swatch);
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrIsBalanced()
{
    const bool value = getBoolAttr("is-balanced", false);
    if (value == isBalanced)
        return nullptr;
    isBalanced = value;
    return rebuildPoints();
}

CErrorList* CControlSurfaceGroup::attrIsDragSegments()
{
    if (surface)
        surface->setGroupDragSegments(groupIndex, getBoolAttr("is-drag-segments", false));
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrIsEditable()
{
    if (surface)
        surface->setGroupEditable(groupIndex, getBoolAttr("is-editable", false));
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrIsFixedX()
{
    const bool value = getBoolAttr("is-fixed-x", false);
    if (uint8_t(value) == templatePoint.isFixedX)
        return nullptr;
    templatePoint.isFixedX = value;
    return rebuildPoints();
}

CErrorList* CControlSurfaceGroup::attrIsFixedY()
{
    const bool value = getBoolAttr("is-fixed-y", false);
    if (uint8_t(value) == templatePoint.isFixedY)
        return nullptr;
    templatePoint.isFixedY = value;
    return rebuildPoints();
}

CErrorList* CControlSurfaceGroup::attrIsHidden()
{
    // The attribute says hidden while the record holds visible, hence the negation.
    if (surface)
        surface->setGroupVisible(groupIndex, !getBoolAttr("is-hidden", false));
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrIsSorted()
{
    if (surface)
        surface->setGroupSorted(groupIndex, getBoolAttr("is-sorted", false));
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrIsVertical()
{
    // Kept here as well as in the record, because rebuildPoints needs it to choose the axis for
    // balanced points.
    isVertical = getBoolAttr("is-vertical", false);
    if (surface)
        surface->setGroupVertical(groupIndex, isVertical);
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrLinkedGroup()
{
    if (surface)
        surface->setGroupLinkedGroup(groupIndex, getStringAttrCopy("linked-group", emptyString));
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrKind()
{
    // An unknown or empty text gives back the current kind, so it counts as no change and nothing
    // is rebuilt.
    const int32_t kind = getKindFromText(getStringAttrCopy("kind", emptyString));
    if (kind == templatePoint.kind)
        return nullptr;
    templatePoint.kind = kind;
    return rebuildPoints();
}

CErrorList* CControlSurfaceGroup::attrMinDistance()
{
    // Written straight into the record, without a setter on the surface; min-max-y-alt is handled
    // in the same way.
    if (GroupRecord* r = record())
        r->minDistance = getDoubleAttr("min-distance", 0.0);
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrMinMaxX()
{
    CMinMax* range = nullptr;
    if (CErrorList* err = findObjectByAttr(range, "min-max-x", false))
        return err;
    if (surface)
        surface->setGroupMinMaxX(groupIndex, range);
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrMinMaxY()
{
    CMinMax* range = nullptr;
    if (CErrorList* err = findObjectByAttr(range, "min-max-y", false))
        return err;
    if (surface)
        surface->setGroupMinMaxY(groupIndex, range);
    return nullptr;
}

CErrorList* CControlSurfaceGroup::attrMinMaxYAlt()
{
    CMinMax* range = nullptr;
    if (CErrorList* err = findObjectByAttr(range, "min-max-y-alt", false))
        return err;
    if (GroupRecord* r = record())
        r->minMaxYAlt = range;
    return nullptr;
}

// The kind also selects the image when drawing: outside slider mode the surface multiplies it by
// ten, so an anchor uses images from 30 and a point images from 0. Any other text keeps the
// group's kind, which is how a child point inherits it.
int32_t CControlSurfaceGroup::getKindFromText(const CString& text) const
{
    if (text == "anchor")
        return 3;
    if (text == "point")
        return 0;
    return templatePoint.kind;
}

// ---- Points ---------------------------------------------------------------------------

CErrorList* CControlSurfaceGroup::rebuildPoints()
{
    if (!surface || !record())
        return nullptr;
    const int pointCount = getIntAttr("point-count", 0);
    CArray<PointRecord, 1> templates;
    int n = 0;
    if (pointCount > 0) {
        n = pointCount;
    } else if (pointCount == 0) {
        for (int i = 0; i < getChildCount(); ++i)
            if (getChild(i)->getTag() == "ui:cs-point")
                ++n;
    }
    // Balanced points are spread evenly from 0 to 1: five points get a step of 0.25 and sit at 0,
    // 0.25, 0.5, 0.75 and 1. A single point goes to the middle, which also avoids dividing by
    // zero.
    double position = n <= 1 ? 0.5 : 0.0;
    const double step = n <= 1 ? 0.0 : 1.0 / double(n - 1);
    if (pointCount > 0) {
        for (int i = 0; i < n; ++i, position += step) {
            PointRecord r;
            r.color = templatePoint.color;
            r.kind = templatePoint.kind;
            r.isFixedX = templatePoint.isFixedX;
            r.isFixedY = templatePoint.isFixedY;
            r.isEraseable = 1;
            // A vertical group spreads its points along x and a horizontal one along y, so that
            // parallel sliders lie side by side. The other coordinate keeps the record's default.
            if (isBalanced)
                (isVertical ? r.x : r.y) = position;
            templates.append(r);
        }
    } else if (pointCount == 0) {
        for (int i = 0; i < getChildCount(); ++i) {
            CObject* child = getChild(i);
            // The same tag test as in the count above. The two must agree, or n and the number of
            // templates would differ.
            if (child->getTag() != "ui:cs-point")
                continue;
            PointRecord r;
            const int32_t color = child->getIntAttr("color", 0);
            // A colour of -1 on the child means the group's colour.
            r.color = color == -1 ? templatePoint.color : color;
            r.isEraseable = child->getBoolAttr("is-eraseable", true);
            r.isFixedX = child->getBoolAttr("is-fixed-x", templatePoint.isFixedX != 0);
            r.isFixedY = child->getBoolAttr("is-fixed-y", templatePoint.isFixedY != 0);
            r.kind = getKindFromText(child->getStringAttrCopy("kind", emptyString));
            // An x or y written on the child wins; the balanced position is only the default, and
            // only on the spreading axis.
            r.x = child->getDoubleAttr("x", isBalanced && isVertical ? position : 0.0);
            r.y = child->getDoubleAttr("y", isBalanced && !isVertical ? position : 0.0);
            templates.append(r);
            // Moves on for point children only, so other children leave no gap. A child with its
            // own coordinate still uses up its place.
            position += step;
        }
    }
    // The template and the point count go to the surface before the points, so the group already
    // has n entries when setGroupPoints fills them. An error in between leaves the new values
    // unset.
    record()->templatePoint = templatePoint;
    if (CErrorList* err = surface->setGroupPointCount(groupIndex, n))
        return ZEM_ERROR(err, fullName);
    surface->setGroupPoints(groupIndex, templates);
    return nullptr;
}

// ---- UI parameters -------------------------------------------------------------------------

void CControlSurfaceGroup::uiParamAdded(CUIParam* param)
{
    GroupRecord* r = record();
    if (!r)
        return;
    const CString name = param->getStringAttrCopy("name", emptyString);
    // Pairs a name with a pointer to a record member, so one loop serves all parameters and a new
    // one needs just a new table row.
    struct Slot {
        const char* name;
        CUIParam* GroupRecord::*field;
    };
    static const Slot slots[] = {
        {"ui-param-xy", &GroupRecord::xyParam},
        {"ui-param-x", &GroupRecord::xParam},
        {"ui-param-y", &GroupRecord::yParam},
        {"ui-param-bw", &GroupRecord::bwParam},
        {"ui-param-dyn", &GroupRecord::dynParam},
        {"ui-param-filter-mode", &GroupRecord::filterModeParam},
        {"ui-param-prev-filter-mode", &GroupRecord::prevFilterModeParam},
        {"ui-param-count", &GroupRecord::countParam},
        {"ui-param-sel", &GroupRecord::selParam},
        {"ui-param-reset", &GroupRecord::resetParam},
    };
    for (const Slot& slot : slots)
        if (name == slot.name) {
            r->*slot.field = param;
            // Also remembered in this object, since updateUIParam compares against it to notice a
            // change in the number of points.
            if (slot.field == &GroupRecord::countParam)
                countParam = param;
            return;
        }
}

// Which parameter it was does not matter; the surface works out the activity for the whole group.
void CControlSurfaceGroup::uiParamActivated(CUIParam*)
{
    if (surface)
        surface->updateGroupActivity(groupIndex);
}

void CControlSurfaceGroup::uiParamDeactivated(CUIParam*)
{
    if (surface)
        surface->deactivateGroup(groupIndex);
}

// The count parameter is handled before the update is passed on, so the surface works on a group
// that already has its new number of points. A value of 0 makes rebuildPoints fall back on the
// child points.
CErrorList* CControlSurfaceGroup::updateUIParam(CUIParam* param, int first, int count)
{
    if (!surface)
        return nullptr;
    if (param == countParam) {
        // Goes through the attribute because rebuildPoints reads point-count from there.
        CErrorList* err = setDoubleAttr("point-count", param->getValue(0).values[0], true);
        if (!err)
            err = rebuildPoints();
        if (err)
            return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = surface->updateFromUIParam(groupIndex, param, first, count))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
