#pragma once
// The state base of every view, between the placement base and the control
// events: the view's own colour-state and range-override names and the looks
// drawing reads (the current look, and while a look morph runs the target
// look and the morph position). Named states, their morphs and the view's
// commands arrive with the state and command children; until a view has
// command children its command runs find nothing to do.
//
// User-interface thread only.

#include "Core/CErrorList.h"
#include "Core/CString.h"
#include "UI/View/CViewBasePlacement.h"

namespace zem {

class CClassInfo;
class CEventParams;

// What a view shows: its set state names (blank-joined, ascending), its
// colour-state name and its range-override name.
struct CViewLook {
    CString stateNames;
    CString colorState;
    CString rangeName;
};

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    ~CViewBaseState() override = default;

    // The placement's init, then "color-state" and "image-set-range" as the
    // own names; every look starts from them.
    [[nodiscard]] CErrorList* init() override;

    // The placement's registration; the state scheme comes with the states.
    static void registerScheme(CClassInfo* info);

    // Runs the view's commands for the event; a view without command
    // children has none, which is success.
    [[nodiscard]] virtual CErrorList* runCommands(const CString& event, CEventParams* params);

    const CViewLook& getCurrentLook() const { return currentLook; }
    const CViewLook& getTargetLook() const { return targetLook; }
    bool getIsMorphing() const { return isMorphing; }
    double getMorphPosition() const { return morphPosition; }

protected:
    // Fields, in this order.
    CString ownColorState;
    CString ownRangeName;
    bool isMorphing = false;
    bool isValueMorphing = false;
    CViewLook currentLook;
    double morphPosition = 0.0;
    CViewLook targetLook;
    CViewLook queuedLook;
};

}  // namespace zem
