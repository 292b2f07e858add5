#pragma once
// "ui:view-state-switch": changes other objects by the value of its UI
// parameter child. The value, rounded, is active when "value" lists it;
// each case either sets attributes on the targets ("active-attrs",
// "inactive-attrs") or, in tag mode ("tag1", "tag0"), replaces each target's
// child "view-state-switch-object" with one made from the template of that
// name. With a "union" object the switch reports its case there
// ("view-state-switch-update") and applies what "union-update" sends back.
//
// User-interface thread only; no lock. Targets and the union object are not
// owned or watched: they are relatives released with the same tree.

#include "Core/CArray.h"
#include "Core/CAttrValue.h"
#include "Core/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zem {

class CViewStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    CViewStateSwitch() = default;
    ~CViewStateSwitch() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* initChilds() override;
    void deinit() override;
    // "union-update": "state" true applies the inactive case.
    [[nodiscard]] virtual CErrorList* onUnionUpdate(CEventParams* params);

    void uiParamAdded(CUIParam* param) override { uiParam = param; }
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;

    [[nodiscard]] CErrorList* updateFromParam();
    [[nodiscard]] CErrorList* applyState(bool inactive);

    const CArray<int32_t, 8>& getValues() const { return values; }

private:
    void parseAttrs(const char* attribute, const char* message, CAttrMap& out);

    CArray<int32_t, 8> values;
    CObject* unionObject = nullptr;
    int32_t unionId = 0;
    CArray<CObject*, 8> targets;
    CAttrMap activeAttrs;
    CAttrMap inactiveAttrs;
    CString activeTag;
    CString inactiveTag;
    bool isTagMode = false;
    CUIParam* uiParam = nullptr;
};

}  // namespace zem
