#pragma once
// "ui:value-list": a value list whose entries come from the audio side:
// group names, the current group's name, channel letters, input names,
// numbered outputs, knob scale labels ("audio-min-max"), the texts of an
// enumerated parameter or of a parameter's elements, or the routing labels
// of the internal channels. It reads parameters through UI parameter
// children it creates in init (filed by role) and hosts them in plain mode;
// counts come from the interface client, the current group from a group
// selector. A list whose required roles are not all filed and active is
// empty.
//
// The "format" of "audio-min-max" comes from the definitions: only a format
// with exactly one floating conversion is used (anything else yields empty
// entries), written into a bounded buffer.
//
// User-interface thread only; no lock. The UI parameters are children of
// the list; the client and the selector are not owned.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CUIParam;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    enum ValueListMode {
        kManual, kGroups, kCurGroup, kChannels, kIns, kMinMax, kOuts, kRoutingLabels, kEnumValue, kParamValues
    };
    enum RoutingLabelMode { kFull, kActiveChannels, kActiveGroups, kActiveGroupsWithChannels, kActiveGroupPerChannel };
    enum UIParamRole {
        kGrouping = 0, kGroupNames = 1, kInChannelNames = 2, kInRouting = 3, kMsPairs = 6, kSidechain = 7,
        kChannelMute = 8, kValue = 9
    };
    struct UIParamEntry {
        bool active = false;
        CUIParam* param = nullptr;
    };

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* fillValues(CStringArray& out) override;
    [[nodiscard]] virtual CErrorList* handleShowAllGroupsUpdate();
    [[nodiscard]] virtual CErrorList* handleValueCountUpdate();
    [[nodiscard]] virtual CErrorList* onGroupChange(CEventParams* params);

    void uiParamAdded(CUIParam* param) override;
    void uiParamActivated(CUIParam* param) override;
    void uiParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorList* updateUIParam(CUIParam* param, int first, int count) override;

    [[nodiscard]] CErrorList* bindGroupSelector();
    [[nodiscard]] CErrorList* setUIParamActive(CUIParam* param, bool active);
    [[nodiscard]] CErrorList* buildRoutingLabels(CStringArray& out);

    // A printf format with exactly one floating conversion ("%%" allowed
    // elsewhere), else an empty text.
    static CString formatNumber(const CString& format, double value);

    int32_t currentGroup = -1;
    CString format;
    int32_t textMode = -1;
    CParamGroupSelector* groupSelector = nullptr;
    CAudioInterfaceClient* interfaceClient = nullptr;
    bool ready = true;
    bool hideReserve = false;
    bool showAllGroups = false;
    int32_t mode = kManual;
    CMap<int32_t, UIParamEntry> uiParams;
    CArray<int32_t, 8> requiredRoles;
    int32_t routingLabelMode = kFull;
    int32_t valueCount = 0;
    double minValue = 0.0;
    double maxValue = 0.0;

private:
    CUIParam* roleParam(int role);
    CString elementText(int role, int element);
    [[nodiscard]] CErrorList* createRoleParam(const char* name, const CString& bridgePath,
                                              const CString& selectorPath);
};

}  // namespace zem
