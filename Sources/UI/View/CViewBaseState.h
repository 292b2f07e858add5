#pragma once
// The state base of every view, between the placement base and the control
// events: named states with timed morphs, and the view's declarative
// commands.
//
// A state is a name in the view's state set; its meaning is the attribute
// set of the view's "ui:view-state" child of that name (CViewState), which
// registers here. Setting or unsetting names merges those sets over the
// view's own values (captured when each state object registered) and
// applies the result: "opacity", "width" and "height" move over the state's
// "duration" (value morphs), "color-state" and "image-set-range" cross-fade
// over its "morph-duration" (the look morph, which drawing reads), anything
// else is set at once. While a morph runs the view listens to its window's
// "render" with its method "timer"; when every morph has ended it runs its
// "state-ready" commands and stops listening.
//
// Commands ("ui:view-command" children, CViewCommand) register per event
// name; runCommands runs those of one event in registration order. The
// state and command objects are children of the view, which never owns
// them through these maps.
//
// User-interface thread only, no lock. Until the view's initChilds (object
// state 3) states are recorded but not applied.

#include "Core/CArray.h"
#include "Core/CAttrValue.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/View/CViewBasePlacement.h"

#include <cstdint>

namespace zem {

class CClassInfo;
class CEventParams;
class CViewCommand;
class CViewState;

// What a view shows: its set state names (blank-joined, ascending), its
// colour-state name and its range-override name.
struct CViewLook {
    CString stateNames;
    CString colorState;
    CString rangeName;
};

// One attribute moving towards a state's value over its duration.
struct CValueMorph {
    CString attributeName;
    double value = 0.0;
    bool done = true;
    bool percent = false;  // written as percent text
    double from = 0.0;
    double to = 0.0;
    double start = 0.0;  // interface-time seconds
    double end = 0.0;
};

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    ~CViewBaseState() override = default;

    // The placement's init, then "color-state" and "image-set-range" as the
    // own names; every look starts from them.
    [[nodiscard]] CErrorList* init() override;
    // The object's initChilds, then the states set so far are applied with
    // their durations.
    [[nodiscard]] CErrorList* initChilds() override;

    // The placement's registration, then "set-state", "timer" and
    // "unset-state".
    static void registerScheme(CClassInfo* info);

    // ---- States -----------------------------------------------------------
    // Blank-separated names; an empty text does nothing at all, any other
    // text (blanks only included) applies the states afterwards.
    [[nodiscard]] CErrorList* setStates(const CString& names, bool immediate);
    [[nodiscard]] CErrorList* unsetStates(const CString& names, bool immediate);
    // The whole text as one name: unset when set, else set (a list of names
    // is never one set name, so it sets them all).
    [[nodiscard]] CErrorList* toggleStates(const CString& name, bool immediate);
    // Merges the set states' attribute sets over the own values and applies
    // them; immediate makes every duration 0.
    [[nodiscard]] CErrorList* applyStates(bool immediate);
    bool hasState(const CString& name) const { return bool(stateSet.find(name)); }

    // "set-state" / "unset-state" with the parameter "state"; "timer" is one
    // morph step on the window's render.
    [[nodiscard]] virtual CErrorList* onSetState(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onTimer();
    [[nodiscard]] virtual CErrorList* onUnsetState(CEventParams* params);

    // A state object for the name (replacing an earlier one); the view's
    // current values of the attributes it sets are captured as its own.
    void registerState(const CString& name, CViewState* state);
    void unregisterState(const CString& name);

    // ---- Commands ---------------------------------------------------------
    // Runs the commands registered for the event, in registration order; the
    // first error ends the run. Nested runs deeper than kMaxCommandDepth (a
    // command that raises its own event, directly or through other views)
    // fail instead of exhausting the stack.
    [[nodiscard]] virtual CErrorList* runCommands(const CString& event, CEventParams* params);
    // Appends the command to the event's list once.
    void registerCommand(const CString& event, CViewCommand* command);
    // Removes the command's first occurrence; an emptied list goes.
    void unregisterCommand(const CString& event, CViewCommand* command);
    int getCommandCount(const CString& event) const;

    static constexpr int kMaxCommandDepth = 32;

    // ---- Looks and morphs -------------------------------------------------
    const CViewLook& getCurrentLook() const { return currentLook; }
    const CViewLook& getTargetLook() const { return targetLook; }
    bool getIsMorphing() const { return isMorphing; }
    bool getIsValueMorphing() const { return isValueMorphing; }
    double getMorphPosition() const { return morphPosition; }
    const CAttrMap& getBaseAttributes() const { return baseAttributes; }

    // The raised-cosine ease of the morphs: 0 at t = 0, 1 at t = 1, flat at
    // both ends.
    static double ease(double t);

protected:
    [[nodiscard]] CErrorList* startValueMorph(CValueMorph& morph, const CString& attribute, const CString& target,
                                              double duration);
    [[nodiscard]] CErrorList* stepValueMorphs();
    [[nodiscard]] CErrorList* stepValueMorph(CValueMorph& morph);
    [[nodiscard]] CErrorList* writeMorphValue(const CValueMorph& morph, double value);
    [[nodiscard]] CErrorList* startLookMorph(const CViewLook& target, double duration);
    void stepLookMorph();
    // The path of the view's window object: the root view's "window".
    const CString& windowPath();
    [[nodiscard]] CErrorList* runCommand(CViewCommand* command, CEventParams* params);

    // Fields, in this order.
    CMap<CString, CArray<CViewCommand*, 8>> commandLists;
    CMap<CString, int32_t> stateSet;
    CString ownColorState;
    CString ownRangeName;
    CAttrMap baseAttributes;
    bool isMorphing = false;
    bool isValueMorphing = false;
    CViewLook currentLook;
    double morphPosition = 0.0;
    CViewLook targetLook;
    CViewLook queuedLook;
    double morphDuration = 0.0;
    double morphStart = 0.0;
    double morphEnd = 0.0;
    CValueMorph valueMorphs[3];  // "opacity", "width", "height"
    CMap<CString, CViewState*> stateObjects;
};

}  // namespace zem
