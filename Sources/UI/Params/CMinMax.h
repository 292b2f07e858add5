#pragma once
// A value range for scales: a minimum and a maximum from the attributes "min"
// and "max", or from the numbers two UI parameter children ("ui-param-min",
// "ui-param-max") show; "is-log" and "scale-power" are read by its users.
// Raises "min-max-update" on a change of more than the double's epsilon
// (from the parameters with "min-max" = its full name).
//
// User-interface thread only; no lock.

#include "Core/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace zem {

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] virtual CErrorList* handleMinUpdate();
    [[nodiscard]] virtual CErrorList* handleMaxUpdate();

    void uiParamAdded(CUIParam* param) override;
    void uiParamActivated(CUIParam* param) override;
    void uiParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;
    [[nodiscard]] CErrorList* updateRange();

    bool isLog = false;
    bool minActive = false;
    bool maxActive = false;
    double minValue = 0.0;
    double maxValue = 0.0;
    double scalePower = 0.0;
    CUIParam* minParam = nullptr;
    CUIParam* maxParam = nullptr;
};

}  // namespace zem
