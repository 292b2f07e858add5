/*
 * Fills a value list from audio data chosen by the mode attribute, such as group names, channel
 * labels or the texts of a parameter's values. init resolves the mode, notes which parameter roles
 * it requires, subscribes to change events and creates the child parameters. These report back
 * through the uiParam operations, which record them by role in uiParams and keep ready up to date.
 * Group, count, activity and value changes end in the inherited refreshValues, which calls
 * fillValues; that yields entries only while ready is set.
 */
#include "UI/Params/CValueListAudio.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CAttrValue.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CMath.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace zem {

namespace {

// The position in this table becomes the mode, so the order must agree with the mode constants and
// the length with the loop in init.
const char* const kModeNames[] = {"manual",        "audio-groups", "audio-curgroup",       "audio-channels",
                                  "audio-ins",     "audio-min-max", "audio-outs",          "audio-routing-labels",
                                  "audio-enum-value", "audio-param-values"};
// Positions here become routingLabelMode in the same way, under the same condition on order and
// length.
const char* const kRoutingNames[] = {"full", "active-channels", "active-groups", "active-groups-with-channels",
                                     "active-group-per-channel"};

struct RoleName {
    int role;
    const char* name;
};
// Ties each role to the child name that init passes to createRoleParam. uiParamAdded looks names
// up here, so a name changed in one place only would leave its role unfilled.
const RoleName kRoleNames[] = {{CValueListAudio::kGrouping, "ui-param-grouping"},
                               {CValueListAudio::kGroupNames, "ui-param-group-names"},
                               {CValueListAudio::kInChannelNames, "ui-param-in-channel-names"},
                               {CValueListAudio::kInRouting, "ui-param-in-routing"},
                               {CValueListAudio::kMsPairs, "ui-param-ms-pairs"},
                               {CValueListAudio::kSidechain, "ui-param-sidechain"},
                               {CValueListAudio::kChannelMute, "ui-param-channel-mute"},
                               {CValueListAudio::kValue, "ui-param-value"}};

int roundToNearest(double v)
{
    // Infinity and NaN have no integer value and become 0 before the conversion.
    return std::isfinite(v) ? roundToInt(v) : 0;
}

CString orQuestion(const CString& text)
{
    // A visible placeholder keeps the entry in place when a name is empty or its parameter is
    // absent.
    return text.isEmpty() ? CString("?") : text;
}

}  // namespace

void CValueListAudio::initClassInfo(CClassInfo* info)
{
    CValueList::initClassInfo(info);
    info->addAttrHandler("routing-label-show-all-groups",
                         attrHandler<CValueListAudio, &CValueListAudio::handleShowAllGroupsUpdate>);
    info->addAttrHandler("value-count", attrHandler<CValueListAudio, &CValueListAudio::handleValueCountUpdate>);
    info->addMethodHandler("group-change", methodHandler<CValueListAudio, &CValueListAudio::onGroupChange>);
}

CString CValueListAudio::formatNumber(const CString& format, double value)
{
    const CString narrow = format.narrowedCopy();
    const char* f = narrow.text();
    int conversions = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        // A doubled percent sign prints itself and takes no argument, so it is stepped over and
        // not counted.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        // Flags, width and precision are skipped in the order printf expects them, which leaves p
        // on the conversion letter.
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // A star for width or precision stops here as well, since it would take an additional int
        // argument. The test for the terminator rejects a format that ends in a lone percent sign.
        if (!*p || !(*p == 'f' || *p == 'F' || *p == 'e' || *p == 'E' || *p == 'g' || *p == 'G'))
            return CString();
        ++conversions;
    }
    if (conversions != 1)
        return CString();
    // snprintf limits the output to the buffer, so a very wide format is cut at 255 characters.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, f, value);
    return CString(buffer);
}

CErrorList* CValueListAudio::init()
{
    if (CErrorList* err = CValueList::init())
        return ZEM_ERROR(err, getFullName());
    const CString modeText = getStringAttrCopy("mode", emptyString);
    if (!findAttribute("mode"))
        getStringAttr("mode");
    // Stays -1 when no name matches, which turns an unknown mode into an init error.
    mode = -1;
    for (int i = 0; i < 10; ++i)
        if (modeText == kModeNames[i])
            mode = i;
    if (mode < 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1", modeText);
    hideReserve = getBoolAttr("is-hide-reserve", false);
    // The required roles are listed before the second switch creates the parameters, so that
    // setUIParamActive can hold ready back until each required role has been recorded.
    switch (mode) {
    case kManual:
        interfaceClient = nullptr;
        break;
    case kCurGroup:
        requiredRoles.append(kGroupNames);
        if (CErrorList* err = bindGroupSelector())
            return ZEM_ERROR(err, getFullName());
        break;
    case kMinMax: {
        format = getStringAttrCopy("format", emptyString);
        maxValue = getDoubleAttr("max-value", 0.0);
        minValue = getDoubleAttr("min-value", 0.0);
        const CString id = getStringAttrCopy("format-id", emptyString);
        // Two ids select a text form for the bridge; with -1, fillValues takes the parameter's own
        // value text. The value role is not required in this mode because the list can also be
        // computed from min-value, max-value and format.
        textMode = id == "knob-circle" ? 1 : (id == "automation-string" || id == "normal") ? 2 : -1;
        break;
    }
    case kEnumValue:
    case kParamValues:
        requiredRoles.append(kValue);
        break;
    default: {
        interfaceClient = dynamic_cast<CAudioInterfaceClient*>(findObject("ui.interface-client"));
        if (!interfaceClient)
            return ZEM_ERROR(nullptr, getFullName(),
                             "@zemstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface "
                             "client.");
        // The count events of the client are wired to the inherited update-values method, so a
        // changed group or channel count rebuilds the list.
        const CString& client = interfaceClient->getFullName();
        if (mode == kGroups) {
            requiredRoles.append(kGroupNames);
            listenObject(client, "update-group-count", "update-values");
        } else if (mode == kChannels) {
            listenObject(client, "update-internal-channel-count", "update-values");
        } else if (mode == kIns || mode == kOuts) {
            listenObject(client, "update-io-channel-counts", "update-values");
        } else {
            // These four roles must be present for routing labels. The M/S pair, sidechain and
            // mute roles are created only if their bridges exist, so they are not listed as
            // required.
            for (int role : {kInRouting, kGroupNames, kInChannelNames, kGrouping})
                requiredRoles.append(role);
            const CString labelMode = getStringAttrCopy("routing-label-mode", emptyString);
            routingLabelMode = -1;
            for (int i = 0; i < 5; ++i)
                if (labelMode == kRoutingNames[i])
                    routingLabelMode = i;
            if (routingLabelMode < 0)
                return ZEM_ERROR(nullptr, getFullName(),
                                 "@zemstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode "
                                 "specified: %1",
                                 labelMode);
            // Of the label modes, these three follow a group selector; the other two work without
            // a group-selector attribute.
            if (routingLabelMode == kFull || routingLabelMode == kActiveChannels ||
                routingLabelMode == kActiveGroupPerChannel)
                if (CErrorList* err = bindGroupSelector())
                    return ZEM_ERROR(err, getFullName());
            listenObject(client, "update-io-channel-counts", "update-values");
        }
        break;
    }
    }
    CErrorList* err = nullptr;
    const CString selector = getStringAttrCopy("group-selector", emptyString);
    switch (mode) {
    case kGroups:
    case kCurGroup:
        err = createRoleParam("ui-param-group-names", "ui.group-names-bridge", emptyString);
        break;
    case kIns:
        err = createRoleParam("ui-param-in-channel-names", "ui.in-channel-names-bridge", emptyString);
        break;
    case kMinMax:
    case kEnumValue:
    case kParamValues: {
        // Without a bridge attribute no value parameter is created. The min-max mode then formats
        // plain numbers, and the two value modes add no entries of their own.
        const CString bridge = getStringAttrCopy("bridge", emptyString);
        if (!bridge.isEmpty())
            err = createRoleParam("ui-param-value", bridge, selector);
        break;
    }
    case kRoutingLabels:
        err = createRoleParam("ui-param-in-channel-names", "ui.in-channel-names-bridge", emptyString);
        if (!err)
            err = createRoleParam("ui-param-group-names", "ui.group-names-bridge", emptyString);
        if (!err)
            err = createRoleParam("ui-param-grouping", "ui.grouping-bridge", emptyString);
        if (!err)
            err = createRoleParam("ui-param-in-routing", "ui.in-routing-bridge", emptyString);
        // Each optional bridge is looked up first, so its absence merely leaves the role empty.
        // The checks on err stop the chain at the first failure and keep that error.
        if (!err && findObject("ui.ms-pairs-bridge"))
            err = createRoleParam("ui-param-ms-pairs", "ui.ms-pairs-bridge", emptyString);
        if (!err && findObject("ui.sidechain-bridge"))
            err = createRoleParam("ui-param-sidechain", "ui.sidechain-bridge", emptyString);
        if (!err && findObject("ui.sidechain-mute-bridge"))
            err = createRoleParam("ui-param-channel-mute", "ui.sidechain-mute-bridge", emptyString);
        break;
    default:
        break;
    }
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueListAudio::createRoleParam(const char* name, const CString& bridgePath,
                                             const CString& selectorPath)
{
    // The new parameter learns its bridge and selector from these attributes. Its pointer is not
    // stored here, because uiParamAdded files it under the role that belongs to its name.
    CAttrMap attributes;
    attributes.findOrInsert("bridge").setString(bridgePath);
    if (!selectorPath.isEmpty())
        attributes.findOrInsert("group-selector").setString(selectorPath);
    CUIParam* child = nullptr;
    CErrorList* err = createChild(child, "ui:ui-param", name, true, &attributes, nullptr);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueListAudio::bindGroupSelector()
{
    if (!findAttribute("group-selector"))
        getStringAttr("group-selector");
    CParamGroupSelector* found = nullptr;
    if (CErrorList* err = findObjectByAttr(found, "group-selector", true))
        return ZEM_ERROR(err, getFullName());
    groupSelector = found;
    // The current index is read at once, since the group-change event reports only later changes.
    currentGroup = found->groupIndex;
    listenObject(found->getFullName(), "group-change", "group-change");
    return nullptr;
}

CErrorList* CValueListAudio::handleShowAllGroupsUpdate()
{
    const bool value = getBoolAttr("routing-label-show-all-groups", false);
    if (value == showAllGroups)
        return nullptr;
    showAllGroups = value;
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueListAudio::handleValueCountUpdate()
{
    const int value = getIntAttr("value-count", 0);
    if (value == valueCount)
        return nullptr;
    valueCount = value;
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueListAudio::onGroupChange(CEventParams* params)
{
    // An event without an index counts as -1, and a repeated index causes no rebuild.
    const int index = params ? params->getInt("index", -1) : -1;
    if (index == currentGroup)
        return nullptr;
    currentGroup = index;
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

void CValueListAudio::uiParamAdded(CUIParam* param)
{
    const CString name = param->getStringAttrCopy("name", emptyString);
    for (const RoleName& r : kRoleNames) {
        if (name != r.name)
            continue;
        // A parameter added again under the same name replaces the earlier entry for its role. The
        // activity is refreshed before it is read, so the stored flag starts from the present
        // state. Parameters with other names are ignored.
        UIParamEntry& entry = uiParams.findOrInsert(r.role);
        entry.param = param;
        param->updateActive();
        entry.active = param->isActive();
        return;
    }
}

void CValueListAudio::uiParamActivated(CUIParam* param)
{
    // The callback cannot return an error, so a failed refresh is logged.
    logError(setUIParamActive(param, true));
}

void CValueListAudio::uiParamDeactivated(CUIParam* param)
{
    logError(setUIParamActive(param, false));
}

CErrorList* CValueListAudio::updateUIParam(CUIParam*, int, int)
{
    // The changed range is ignored and the whole list is rebuilt; refreshValues sends no event if
    // the texts come out the same.
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueListAudio::setUIParamActive(CUIParam* param, bool isActive)
{
    // While a required role has no entry, the list is not ready, whatever state the others are in.
    for (int role : requiredRoles)
        if (!uiParams.find(role)) {
            ready = false;
            return nullptr;
        }
    // The combined state is taken from the stored flags before and after the update, and only a
    // transition refreshes. If one of three parameters turns inactive, before is true and after is
    // false, so the list is emptied once; a second one turning inactive changes nothing. Optional
    // roles count too once they are recorded.
    bool before = true;
    for (auto& entry : uiParams)
        before = before && entry.value().active;
    bool after = true;
    for (auto& entry : uiParams) {
        if (entry.value().param == param)
            entry.value().active = isActive;
        after = after && entry.value().active;
    }
    ready = after;
    if (ready == before)
        return nullptr;
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CUIParam* CValueListAudio::roleParam(int role)
{
    auto entry = uiParams.find(role);
    return entry ? entry.value().param : nullptr;
}

CString CValueListAudio::elementText(int role, int element)
{
    CString text;
    if (CUIParam* param = roleParam(role))
        param->getValueText(element, text, -1, -1);
    // Stays empty for a role without a parameter, which orQuestion turns into "?" where the caller
    // uses it.
    return text;
}

CErrorList* CValueListAudio::fillValues(CStringArray& out)
{
    if (!ready) {
        // Also drops the "---" and manual entries that refreshValues placed in front, so an
        // unready list is completely empty.
        out.clear();
        return nullptr;
    }
    switch (mode) {
    case kManual:
        // With manual items switched on, refreshValues has already collected the children, and
        // doing so again would list them twice.
        if (!addManualItems)
            collectChildValues(this, out);
        break;
    case kGroups:
        for (int g = 0; interfaceClient && g < interfaceClient->groupCount; ++g)
            out.append(orQuestion(elementText(kGroupNames, g)));
        break;
    case kCurGroup:
        out.append(orQuestion(elementText(kGroupNames, currentGroup)));
        break;
    case kChannels:
        for (int i = 0; interfaceClient && i < interfaceClient->internalChannelCount; ++i) {
            CString letter;
            // Channels are lettered from index 0, so index 2 gives C.
            letter.appendChar(char('A' + i));
            out.append(letter);
        }
        break;
    case kIns: {
        const int inputs = interfaceClient ? interfaceClient->inputChannelCount : 0;
        const int extra = interfaceClient ? interfaceClient->sideChainChannelCount : 0;
        for (int i = 0; i < inputs; ++i) {
            CString text = orQuestion(elementText(kInChannelNames, i));
            // Sidechain channels are the last ones among the inputs and are shown in parentheses:
            // with 4 inputs of which 2 are sidechain, indices 2 and 3 are wrapped.
            if (i >= inputs - extra) {
                CString wrapped("(");
                wrapped.append(text);
                wrapped.appendText(")");
                text = wrapped;
            }
            out.append(text);
        }
        break;
    }
    case kOuts:
        // Output labels count from 1, so the first is OUT1.
        for (int i = 1; interfaceClient && i <= interfaceClient->outputChannelCount; ++i) {
            CString text("OUT");
            text.append(CString::fromInt(i));
            out.append(text);
        }
        break;
    case kMinMax: {
        CUIParam* value = roleParam(kValue);
        for (int i = 0; i < valueCount; ++i) {
            // Spreads the entries evenly from 0 to 1 with both ends included: a count of 5 gives
            // 0, 0.25, 0.5, 0.75 and 1. A single entry sits in the middle, which also avoids
            // dividing by zero.
            const double x = valueCount == 1 ? 0.5 : double(i) / double(valueCount - 1);
            CString text;
            // The text source depends on what is available: the parameter's element text, the
            // bridge's formatting of position x, or, without a parameter, a number between the
            // limits. With minimum 0 and maximum 10, x of 0.25 gives 2.5.
            if (value && textMode == -1)
                value->getValueText(i, text, -1, -1);
            else if (value && value->getBridge())
                value->getBridge()->formatNormalized(text, x, 0, textMode);
            else if (!value)
                text = formatNumber(format, minValue + (maxValue - minValue) * x);
            out.append(text);
        }
        break;
    }
    case kRoutingLabels:
        if (CErrorList* err = buildRoutingLabels(out))
            return ZEM_ERROR(err, getFullName());
        break;
    case kEnumValue: {
        CUIParam* value = roleParam(kValue);
        if (!value)
            break;
        const int lo = roundToNearest(value->getMinValue(0));
        const int hi = roundToNearest(value->getMaxValue(0));
        // A range with fewer than two values offers no choice and adds nothing.
        if (hi - lo <= 0)
            break;
        bool numbers = false;
        for (int v = lo; v <= hi; ++v) {
            // In number mode zero is left out when the list already starts with "---".
            if (numbers && v == 0 && addEmptyValue)
                continue;
            CString text;
            if (numbers) {
                text = CString::fromInt(v);
                // refreshValues cuts at the last separator, so with "|" the entry "3|3" is shown
                // as 3 and stays whole in the full list.
                if (!separator.isEmpty() && addEmptyValue) {
                    text.append(separator);
                    text.append(CString::fromInt(v));
                }
            } else if (CParamBridge* bridge = value->getBridge()) {
                bridge->formatValue(text, v, 0, bridge->getTextMode());
            }
            // If the very first value reads "Reserve", the texts are given up and the loop
            // restarts with plain numbers. Setting v to lo - 1 lets the increment bring it back to
            // lo, and the numbers flag prevents another restart.
            if (!numbers && v == lo && text == "Reserve") {
                numbers = true;
                v = lo - 1;
                continue;
            }
            // Ends the list at the first reserved value, dropping what follows: Off, On, Reserve,
            // Reserve leaves two entries.
            if (hideReserve && text == "Reserve")
                break;
            out.append(text);
        }
        break;
    }
    case kParamValues: {
        CUIParam* value = roleParam(kValue);
        if (!value)
            break;
        // The parameter's element count sets the length, with one entry per element even where the
        // text is empty.
        const int n = value->getElementCount(-1);
        for (int i = 0; i < n; ++i) {
            CString text;
            value->getValueText(i, text, 1, -1);
            out.append(text);
        }
        break;
    }
    default:
        break;
    }
    return nullptr;
}

}  // namespace zem
