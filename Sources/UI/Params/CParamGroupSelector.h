#pragma once
// "ui:param-group-selector": holds the channel group the editor shows and
// raises "group-change" ("index") when it changes. The index comes from the
// attribute "group-index", from the child UI parameter "ui-param-group"
// (slot 0, mirroring the engine's group parameter) and from revalidation
// when the group count or the optional active-groups list changes; with
// such a list the index must name one of its groups ("label;number from 1").
//
// User-interface thread only; no lock. Neither the list nor the client is
// owned.

#include "Core/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CValueList;

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    CParamGroupSelector() = default;
    ~CParamGroupSelector() override = default;

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] virtual CErrorList* handleGroupIndexUpdate();
    [[nodiscard]] virtual CErrorList* onUpdateGroupCount();

    [[nodiscard]] CErrorList* updateRegisteredUIParam(const CUIParamUpdateRecord& record) override;

    // Validates, stores, writes back to the group UI parameter and raises
    // "group-change"; an unchanged index does nothing.
    [[nodiscard]] CErrorList* selectGroup(int index);

    CValueList* activeGroups = nullptr;
    int32_t groupIndex = 0;
    CAudioInterfaceClient* interfaceClient = nullptr;
};

}  // namespace zem
