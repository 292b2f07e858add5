/*
 * Turns a view's set of state names into attribute values and runs the commands tied to its
 * events. A change of the set goes through applyStates, which builds one merged attribute map and
 * hands each entry to a value morph, the look morph or a plain attribute write. Morphs that do not
 * end at once are carried on by onTimer at each render of the window. Once they end, the
 * "state-ready" commands run, and these may change states again, here or in another view. That
 * loop is why command runs are counted and capped across all views.
 */
#include "UI/View/CViewBaseState.h"

#include "Core/CEventParams.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "Core/Log.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"
#include "UI/View/SaveFailure.h"
#include "UI/Window/CWindow.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A look morph hands over to its target above this position.
constexpr double kHandOverPosition = 0.95;

// The index of a name here is also its slot in valueMorphs, so the order and the size of both
// arrays must stay in step.
const char* const kMorphedAttributes[3] = {"opacity", "width", "height"};

// How deep runCommands calls are nested on the user-interface thread.
int commandDepth = 0;

void splitNames(const CString& text, CStringArray& out)
{
    text.split(out, ' ', true);
}

bool endsWithPercent(const CString& text)
{
    // The length test keeps charAt from being asked for index -1 on an empty text.
    return text.getLength() > 0 && text.charAt(text.getLength() - 1) == '%';
}

CString textOf(const CAttrValue& value)
{
    CString text;
    value.getString(text, CString());
    return text;
}

// An object's attributes without "name".
void copyAttributesExceptName(CObject* object, CAttrMap& out)
{
    // out is assigned as a whole, so nothing it held before survives.
    out = object->getAttributes();
    out.erase(CString("name"));
}

}  // namespace

double CViewBaseState::ease(double t)
{
    // The sine runs from -1 to 1 over half a turn and is shifted and halved into 0 to 1. For
    // example t = 0.25 gives about 0.146, t = 0.5 gives 0.5 and t = 0.75 gives about 0.854.
    return (1.0 + std::sin(kPi * t - kPi / 2.0)) * 0.5;
}

CErrorList* CViewBaseState::init()
{
    if (CErrorList* err = CViewBasePlacement::init())
        return ZEM_ERROR(err, fullName);
    ownColorState = getStringAttr("color-state");
    ownRangeName = getStringAttr("image-set-range");
    // All three looks start with the same empty state names. Equal names in the current and the
    // target look mean that no leg is running, so the first startLookMorph can begin one at once.
    for (CViewLook* look : {&currentLook, &targetLook, &queuedLook}) {
        look->stateNames.clear();
        look->colorState = ownColorState;
        look->rangeName = ownRangeName;
    }
    return nullptr;
}

CErrorList* CViewBaseState::initChilds()
{
    if (CErrorList* err = CViewBasePlacement::initChilds())
        return ZEM_ERROR(err, fullName);
    // Has to follow the base call, because applyStates returns without doing anything while the
    // object state is below 3.
    if (CErrorList* err = applyStates(false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CViewBaseState::registerScheme(CClassInfo* info)
{
    using T = CViewBaseState;
    CViewBasePlacement::registerScheme(info);
    info->addMethodHandler("set-state", methodHandler<T, &T::onSetState>);
    // "timer" is the method name that the morph starters pass to listenObject, so the two must
    // stay the same.
    info->addMethodHandlerNoParams("timer", methodHandlerNoParams<T, &T::onTimer>);
    info->addMethodHandler("unset-state", methodHandler<T, &T::onUnsetState>);
}

// ---- States -----------------------------------------------------------------------

CErrorList* CViewBaseState::setStates(const CString& names, bool immediate)
{
    if (names.isEmpty())
        return nullptr;
    CStringArray list;
    splitNames(names, list);
    // The map serves as a set and the 1 carries no meaning. A name given twice, or set already,
    // adds nothing, yet the states are still applied again below.
    for (int i = 0; i < list.getCount(); ++i)
        stateSet.findOrInsert(list.get(i)) = 1;
    if (CErrorList* err = applyStates(immediate))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBaseState::unsetStates(const CString& names, bool immediate)
{
    if (names.isEmpty())
        return nullptr;
    CStringArray list;
    splitNames(names, list);
    for (int i = 0; i < list.getCount(); ++i)
        stateSet.erase(list.get(i));
    if (CErrorList* err = applyStates(immediate))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBaseState::toggleStates(const CString& name, bool immediate)
{
    return hasState(name) ? unsetStates(name, immediate) : setStates(name, immediate);
}

CErrorList* CViewBaseState::onSetState(CEventParams* params)
{
    // Without parameters the text is empty, and setStates then leaves everything as it is.
    return setStates(params ? params->getString("state") : CString(), false);
}

CErrorList* CViewBaseState::onUnsetState(CEventParams* params)
{
    return unsetStates(params ? params->getString("state") : CString(), false);
}

void CViewBaseState::registerState(const CString& name, CViewState* stateObject)
{
    stateObjects.findOrInsert(name) = stateObject;
    // For each attribute the state would set, the view's value at this moment is stored as the one
    // to return to. Registering while another state holds such an attribute would therefore store
    // that state's value.
    CAttrMap attrs;
    copyAttributesExceptName(stateObject, attrs);
    for (auto& entry : attrs) {
        // "state-name" belongs to the state object, so no value of the view is captured for it.
        if (entry.key() == "state-name")
            continue;
        const CString own = getStringAttr(entry.key());
        baseAttributes.findOrInsert(entry.key()).setString(own);
    }
}

void CViewBaseState::unregisterState(const CString& name)
{
    // Only the pointer goes. The name may still be in stateSet, where applyStates then finds no
    // object for it, and the captured values stay in baseAttributes and are still applied.
    stateObjects.erase(name);
}

CErrorList* CViewBaseState::applyStates(bool immediate)
{
    if (state < 3)
        return nullptr;
    // Starting from the captured own values is what undoes a state: an attribute that no set state
    // supplies any more gets its own value back.
    CAttrMap merged(baseAttributes);
    // These own durations count only when no set state has a state object, for example on the way
    // back after the last state was unset.
    double duration = 0.0, lookDuration = 0.0;
    if (auto it = merged.find(CString("duration")))
        duration = textOf(it.value()).toDouble(0.0);
    if (auto it = merged.find(CString("morph-duration")))
        lookDuration = textOf(it.value()).toDouble(0.0);

    // The names are joined in the order of the map, not in the order they were set, so the same
    // set gives the same text. The look morph relies on this when it compares looks by that text.
    CString names;
    for (auto& set : stateSet) {
        if (!names.isEmpty())
            names.appendChar(' ');
        names += set.key();
        auto found = stateObjects.find(set.key());
        if (!found)
            continue;
        CViewState* stateObject = found.value();
        CAttrMap attrs;
        copyAttributesExceptName(stateObject, attrs);
        // Each state object overwrites both durations, so the last one in map order decides. If it
        // has no "duration", the result is 0 even when an earlier state gave one.
        duration = stateObject->getDoubleAttr("duration", 0.0);
        lookDuration = stateObject->getDoubleAttr("morph-duration", 0.0);
        for (auto& entry : attrs) {
            if (entry.key() == "full-name")
                continue;
            if (entry.key() == "color-state") {
                // Colour states add up ("Active" + "Hover"); a leading '/'
                // starts afresh.
                const CString v = textOf(entry.value());
                // The slot begins with the view's own colour state. With "Button" as its own and
                // states adding "Active" and "Hover" the result is "ButtonActiveHover"; if the
                // second held "/Hot" instead, it would be "Hot".
                CAttrValue& slot = merged.findOrInsert(entry.key());
                if (!v.isEmpty() && v.charAt(0) == '/') {
                    slot.setString(v.mid(1));
                } else {
                    CString joined = textOf(slot);
                    joined += v;
                    slot.setString(joined);
                }
            } else {
                // For every other attribute the later state in map order replaces the earlier one.
                merged.findOrInsert(entry.key()) = entry.value();
            }
        }
    }
    if (immediate)
        duration = lookDuration = 0.0;

    // Copying the current look keeps its colour state or range name when the merged map has no
    // entry for it.
    CViewLook target = currentLook;
    target.stateNames = names;
    bool lookChanged = false;
    // An error ends this pass part way, with the entries before it already applied.
    for (auto& entry : merged) {
        const CString& key = entry.key();
        const CString text = textOf(entry.value());
        if (key == "color-state") {
            target.colorState = text;
            lookChanged = true;
        } else if (key == "image-set-range") {
            target.rangeName = text;
            lookChanged = true;
        } else {
            int morphed = -1;
            for (int i = 0; i < 3; ++i)
                if (key == kMorphedAttributes[i])
                    morphed = i;
            CErrorList* err = morphed >= 0 ? startValueMorph(valueMorphs[morphed], key, text, duration)
                                           : setAttribute(key, text, true);
            if (err)
                return ZEM_ERROR(err, fullName);
        }
    }
    // Without a "color-state" or "image-set-range" entry no look morph starts, and the looks keep
    // their old state names.
    if (lookChanged)
        if (CErrorList* err = startLookMorph(target, lookDuration))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

// ---- Morphs -----------------------------------------------------------------------

const CString& CViewBaseState::windowPath()
{
    // A view without a root view is taken as the root itself.
    CObject* root = rootView ? static_cast<CObject*>(rootView) : this;
    return root->getStringAttr("window");
}

CErrorList* CViewBaseState::startValueMorph(CValueMorph& morph, const CString& attribute, const CString& target,
                                            double duration)
{
    morph.attributeName = attribute;
    const double now = interfaceNow();
    morph.start = now;
    morph.end = now + duration;
    morph.done = false;
    // The morph starts from the attribute's present value, so a new target given half way
    // continues from where the attribute stands, over the full new duration.
    CString from = getStringAttr(attribute);
    CString to = target;
    const bool fromPercent = endsWithPercent(from);
    const bool toPercent = endsWithPercent(to);
    if (fromPercent)
        from = from.mid(0, from.getLength() - 1);
    if (toPercent)
        to = to.mid(0, to.getLength() - 1);
    morph.percent = fromPercent;
    morph.from = from.toDouble(0.0);
    morph.to = to.toDouble(0.0);
    // For example "50%" to "100%" runs from 50 to 100 and is written as percent, while "50%" to
    // "200" writes 200 in this call and marks the morph done.
    if (fromPercent != toPercent) {
        // Percent and pixels do not mix: the state's value is taken at once.
        morph.from = morph.to;
        morph.percent = toPercent;
        morph.value = morph.to;
        morph.done = true;
        if (CErrorList* err = writeMorphValue(morph, morph.to))
            return ZEM_ERROR(err, fullName);
    }
    isValueMorphing = true;
    // A first step is taken here, before any render. It also recomputes isValueMorphing over all
    // three morphs, so another one still running keeps the flag set.
    if (CErrorList* err = stepValueMorphs())
        return ZEM_ERROR(err, fullName);
    if (isValueMorphing) {
        listenObject(windowPath(), "render", "timer");
        return nullptr;
    }
    // Reached when no value morph is left running after the first step, so this call starts no
    // listening.
    if (CErrorList* err = runCommands("state-ready", nullptr))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBaseState::stepValueMorphs()
{
    // The flag is cleared first, and each morph that is still under way sets it again in
    // stepValueMorph.
    isValueMorphing = false;
    for (CValueMorph& morph : valueMorphs)
        if (CErrorList* err = stepValueMorph(morph))
            return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CViewBaseState::stepValueMorph(CValueMorph& morph)
{
    if (morph.done)
        return nullptr;
    double value = morph.to;
    // A zero duration skips the division and leaves the value at the target. Otherwise, going from
    // 0 to 100 in 2 seconds, half a second in gives t = 0.25, an eased 0.146 and a value of about
    // 14.6.
    if (morph.end - morph.start > 0.0) {
        const double t = std::clamp((interfaceTime - morph.start) / (morph.end - morph.start), 0.0, 1.0);
        value = morph.from + (morph.to - morph.from) * ease(t);
    }
    // Never past the target, whichever way the value travels.
    value = morph.to >= morph.from ? std::min(value, morph.to) : std::max(value, morph.to);
    // The comparison is strict: at exactly the end time the target is written but the morph still
    // counts as running, so a later step has to finish it. This holds for a zero duration too.
    if (interfaceTime > morph.end) {
        morph.value = morph.to;
        morph.done = true;
        value = morph.to;
    } else {
        morph.value = value;
        isValueMorphing = true;
    }
    return writeMorphValue(morph, value);
}

CErrorList* CViewBaseState::writeMorphValue(const CValueMorph& morph, double value)
{
    CErrorList* err = nullptr;
    // startValueMorph stripped the percent sign to get a number, so it is put back here.
    if (morph.percent) {
        CString text = CString::fromDouble(value, 4);
        text.appendChar('%');
        err = setAttribute(morph.attributeName, text, true);
    } else {
        err = setDoubleAttr(morph.attributeName, value, true);
    }
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CViewBaseState::startLookMorph(const CViewLook& target, double duration)
{
    // Equal names mean that no leg is running, so the new look becomes the target and its leg
    // starts now. Otherwise the running leg keeps its target and times.
    if (currentLook.stateNames == targetLook.stateNames) {
        targetLook = target;
        morphStart = interfaceNow();
        morphEnd = morphStart + duration;
    }
    // A look given while a leg runs waits for the hand-over; only the latest
    // one waits.
    queuedLook = target;
    // A running leg does not use this value; stepLookMorph reads it at the hand-over to time the
    // next leg.
    morphDuration = duration;
    isMorphing = true;
    stepLookMorph();
    // Already false when the target has the same state names as the current look. A zero duration
    // hands over in the step above but leaves the flag set, and the next step clears it.
    if (!isMorphing) {
        if (CErrorList* err = runCommands("state-ready", nullptr))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    listenObject(windowPath(), "render", "timer");
    return nullptr;
}

void CViewBaseState::stepLookMorph()
{
    // Only the state names are compared, not the colour state or the range name.
    if (currentLook.stateNames == targetLook.stateNames) {
        isMorphing = false;
    } else {
        double position = 1.0;
        if (morphEnd - morphStart > 0.0)
            position = ease(std::clamp((interfaceTime - morphStart) / (morphEnd - morphStart), 0.0, 1.0));
        morphPosition = position;
        // Because of the easing, 0.95 is reached after about 86% of the leg's duration.
        if (position > kHandOverPosition) {
            currentLook = targetLook;
            // If C and then D arrive while A moves to B, the hand-over makes B current and D the
            // target, and C is never shown. If nothing new arrived, the queued look equals the one
            // just reached, and the next step ends the morph.
            targetLook = queuedLook;
            morphPosition = 0.0;
            morphStart = interfaceTime;
            morphEnd = interfaceTime + morphDuration;
        }
    }
    invalidate();
}

CErrorList* CViewBaseState::onTimer()
{
    if (isMorphing)
        stepLookMorph();
    if (isValueMorphing)
        if (CErrorList* err = stepValueMorphs())
            return ZEM_ERROR(err, fullName);
    // Both kinds of morph share one listening to the window's render, so it has to last until
    // neither is running.
    if (isMorphing || isValueMorphing)
        return nullptr;
    if (CErrorList* err = runCommands("state-ready", nullptr))
        return ZEM_ERROR(err, fullName);
    unlistenObject(windowPath(), "render");
    return nullptr;
}

// ---- Commands ---------------------------------------------------------------------

void CViewBaseState::registerCommand(const CString& event, CViewCommand* command)
{
    CArray<CViewCommand*, 8>& list = commandLists.findOrInsert(event);
    for (CViewCommand* present : list)
        if (present == command)
            return;
    list.append(command);
}

void CViewBaseState::unregisterCommand(const CString& event, CViewCommand* command)
{
    auto found = commandLists.find(event);
    if (!found)
        return;
    CArray<CViewCommand*, 8>& list = found.value();
    for (int i = 0; i < list.getCount(); ++i) {
        if (list[i] == command) {
            list.removeAt(i);
            break;
        }
    }
    // An event without commands has no entry, which lets runCommands return early. The reference
    // list points into the erased entry and must not be used after this.
    if (list.getCount() == 0)
        commandLists.erase(found);
}

int CViewBaseState::getCommandCount(const CString& event) const
{
    auto found = commandLists.find(event);
    return found ? found.value().getCount() : 0;
}

CErrorList* CViewBaseState::runCommands(const CString& event, CEventParams* params)
{
    // This comes before the depth test, so an event without commands succeeds at any depth.
    if (!commandLists.find(event))
        return nullptr;
    // The counter is shared by all views. 32 nested runs are allowed, and a 33rd that has commands
    // to run fails.
    if (commandDepth >= kMaxCommandDepth)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CViewBaseState_runCommands_TooDeep Commands nested too deep.");
    // The destructor lowers the counter on every way out, including the error return inside the
    // loop.
    struct DepthScope {
        DepthScope() { ++commandDepth; }
        ~DepthScope() { --commandDepth; }
    } depth;
    // The list is looked up again before every command: a command may
    // register or unregister commands of this view.
    for (int i = 0;; ++i) {
        auto found = commandLists.find(event);
        // The count is read afresh each time, so a command appended to this event during the run
        // is still reached in the same run.
        if (!found || i >= found.value().getCount())
            break;
        if (CErrorList* err = runCommand(found.value()[i], params))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

CErrorList* CViewBaseState::runCommand(CViewCommand* command, CEventParams* params)
{
    // A command with either state condition is held back while a morph of this view runs, even if
    // the state itself fits. The condition text is looked up whole, as one state name.
    const bool morphing = isMorphing || isValueMorphing;
    const CString whenSet = command->getStringAttr("condition-state-set");
    if (!whenSet.isEmpty() && (!hasState(whenSet) || morphing))
        return nullptr;
    const CString whenUnset = command->getStringAttr("condition-state-unset");
    if (!whenUnset.isEmpty() && (hasState(whenUnset) || morphing))
        return nullptr;

    // The actions below are independent, and one command may carry several. They run in the order
    // written here, and a returned error drops the rest.
    const CString runEvent = command->getStringAttr("run-event");
    if (!runEvent.isEmpty()) {
        const CString targetPath = command->getStringAttr("run-event-target");
        CObject* target = findObject(targetPath);
        CEventParams out;
        const CString forward = command->getStringAttr("run-event-forward-params");
        if (!forward.isEmpty() && params) {
            CStringArray names;
            splitNames(forward, names);
            // A listed name that the event did not bring is left out rather than passed on empty.
            for (int i = 0; i < names.getCount(); ++i)
                if (auto given = params->find(names.get(i)))
                    out.param(names.get(i)) = given.value();
        }
        const CString paramsPath = command->getStringAttr("run-event-params");
        // This path is looked up from the command, whereas the target paths are looked up from the
        // view.
        if (CObject* paramsObject = command->findObject(paramsPath))
            copyAttributesExceptName(paramsObject, out);
        if (target) {
            if (CErrorList* err = target->callMethodWithParams(runEvent, out))
                return ZEM_ERROR(err, fullName);
        } else {
            // A missing target is only logged, so the command's remaining actions still run.
            logFormatted(fullName, "Target not found: '%s'", targetPath.narrowedCopy().text());
        }
    }

    using StateChange = CErrorList* (CViewBaseState::*)(const CString&, bool);
    static const struct {
        const char* attribute;
        StateChange change;
    } changes[] = {
        {"set-state", &CViewBaseState::setStates},
        {"unset-state", &CViewBaseState::unsetStates},
        {"toggle-state", &CViewBaseState::toggleStates},
    };
    // The rows run in table order, so a command with all three attributes sets first, then unsets,
    // then toggles. The change is called on the target, which may be another view, and uses the
    // states' durations.
    for (const auto& change : changes) {
        const CString names = command->getStringAttr(change.attribute);
        if (names.isEmpty())
            continue;
        auto* target = dynamic_cast<CViewBaseState*>(findObject(command->getStringAttrCopy("state-target", ".")));
        // The cast gives null for an object that has no states, and the change is then passed
        // over.
        if (target)
            if (CErrorList* err = (target->*change.change)(names, false))
                return ZEM_ERROR(err, fullName);
    }

    const CString toggled = command->getStringAttr("toggle-attr");
    if (!toggled.isEmpty()) {
        CObject* target = findObject(command->getStringAttr("toggle-attr-target"));
        // Unlike a run-event target, one not found here is replaced by this view.
        if (!target)
            target = this;
        // A missing attribute counts as false, so the first toggle writes 1.
        const bool was = target->getBoolAttr(toggled, false);
        if (CErrorList* err = target->setIntAttrChecked(toggled, was ? 0 : 1, true))
            return ZEM_ERROR(err, fullName);
    }

    const CString resetPath = command->getStringAttr("reset-shared-attr");
    if (!resetPath.isEmpty()) {
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(resetPath))) {
            const CString defaultText = shared->getStringAttr("def-value");
            // A failed save is reported through tellSaveFailure and not returned, so the command
            // still counts as done and later commands run.
            if (CErrorList* err = shared->saveValue(defaultText))
                tellSaveFailure(this, ZEM_ERROR(err, fullName));
        }
    }
    return nullptr;
}

}  // namespace zem
