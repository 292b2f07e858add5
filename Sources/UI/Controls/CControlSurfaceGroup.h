#pragma once
// "ui:control-surface-group": one point group of its parent control surface.
// It registers a GroupRecord in the surface at init, keeps the record's
// flags and links current from its attributes, builds the point templates
// from "point-count" or its "ui:cs-point" children, binds its "ui:ui-param"
// children to the ten parameter slots by name and passes every value change
// of them on to the surface, which re-reads the points.
//
// User-interface thread only; no lock. The surface, the UI parameters and
// the range and swatch objects are the tree's, not the group's.

#include "Core/CObject.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace zem {

class CControlSurface;

class CControlSurfaceGroup : public CObject, public CUIParamUpdateHandler {
public:
    CControlSurfaceGroup();
    ~CControlSurfaceGroup() override = default;

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;

    // The attribute handlers, in registration order.
    [[nodiscard]] virtual CErrorList* attrColor();
    [[nodiscard]] virtual CErrorList* attrColorSwatch();
    [[nodiscard]] virtual CErrorList* attrIsBalanced();
    [[nodiscard]] virtual CErrorList* attrIsDragSegments();
    [[nodiscard]] virtual CErrorList* attrIsEditable();
    [[nodiscard]] virtual CErrorList* attrIsFixedX();
    [[nodiscard]] virtual CErrorList* attrIsFixedY();
    [[nodiscard]] virtual CErrorList* attrIsHidden();
    [[nodiscard]] virtual CErrorList* attrIsSorted();
    [[nodiscard]] virtual CErrorList* attrIsVertical();
    [[nodiscard]] virtual CErrorList* attrLinkedGroup();
    [[nodiscard]] virtual CErrorList* attrKind();
    [[nodiscard]] virtual CErrorList* attrMinDistance();
    [[nodiscard]] virtual CErrorList* attrMinMaxX();
    [[nodiscard]] virtual CErrorList* attrMinMaxY();
    [[nodiscard]] virtual CErrorList* attrMinMaxYAlt();

    // The templates from "point-count" or the "ui:cs-point" children, handed
    // to the surface.
    [[nodiscard]] CErrorList* rebuildPoints();
    // "anchor" 3, "point" 0, anything else the current kind.
    int32_t getKindFromText(const CString& text) const;

    void uiParamAdded(CUIParam* param) override;
    void uiParamActivated(CUIParam* param) override;
    void uiParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;

    CControlSurface* getSurface() const { return surface; }
    int getGroupIndex() const { return groupIndex; }
    GroupRecord* record() const;

private:
    // Fields, in this order.
    PointRecord templatePoint;
    CControlSurface* surface = nullptr;
    bool isBalanced = false;
    bool isVertical = false;
    int32_t groupIndex = -1;
    CUIParam* countParam = nullptr;
};

}  // namespace zem
