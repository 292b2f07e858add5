/*
 * Turns stored parameter values into decisions: whether a bypass is engaged, and which integer
 * state a link is in. Parameter changes are filtered by group and written to a slot's storage. A
 * bypass is worked out from storage when asked, while a link keeps its state and reports when it
 * changes.
 */
#include "Audio/Graph/CAudioProcessState.h"

#include "Audio/Graph/CAudioProcessStateDef.h"
#include "Audio/Params/CAudioParamChange.h"

#include <cmath>

namespace zem {

namespace {

bool matches(const CAudioProcessStateRange& range, double target, double x)
{
    // Without a valid range the value must lie within 0.1 of the target: for target 1, 1.05
    // matches and 1.2 does not.
    return range.valid ? range.contains(x) : std::fabs(x - target) <= 0.1;
}

}  // namespace

double CAudioProcessStateSlot::value(int32_t group, int32_t element) const
{
    return storage.getElementValue(group, element);
}

CAudioProcessBypassState::~CAudioProcessBypassState()
{
    first.storage.clear();
    second.storage.clear();
}

bool CAudioProcessBypassState::isEngaged(int32_t element) const
{
    const int32_t e = def->isMultiband ? element : 0;
    const double x = first.value(def->isGroup0 ? 0 : group, e);
    bool result = matches(def->range, def->value, x);
    if (second.key) {
        const double y = second.value(def->isAndGroup0 ? 0 : group, e);
        result = result && matches(def->andRange, def->andValue, y);
    }
    // Inversion applies to the combined result, so with two conditions an inverted bypass is
    // engaged as soon as one fails.
    return def->isInverted ? !result : result;
}

bool CAudioProcessBypassState::applyChange(const CAudioParamChange& change, bool toSecond)
{
    // Either group-0 flag admits a change for group 0, whichever slot it is meant for.
    const bool forState = change.group == group || change.group == kParamGroupAll ||
                          (change.group == 0 && (def->isGroup0 || def->isAndGroup0));
    if (!forState)
        return false;
    (toSecond ? second : first).storage.applyChange(change);
    return true;
}

CAudioProcessLinkState::~CAudioProcessLinkState() { slot.storage.clear(); }

bool CAudioProcessLinkState::update(const CAudioParamChange& change)
{
    if (change.group != group && change.group != kParamGroupAll)
        return false;
    slot.storage.applyChange(change);
    const CAudioParamStorage& s = slot.storage;
    double v = double(kNoState);
    if (s.valid) {
        if (group >= 0 && group < s.getGroupCount() && s.getElementCount(group) > 0)
            v = s.getGroupValues(group)[0];
        else if (s.getDefaultElementCount() > 0)
            v = s.getElementValue(-1, 0);
        else
            v = double(state);  // nothing to read: the state stays
    }
    const double r = std::round(v);
    // NaN and values outside the int32_t range fail the comparison and leave the state as it is.
    const int32_t next = r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : state;
    if (next == state)
        return false;
    state = next;
    return true;
}

}  // namespace zem
