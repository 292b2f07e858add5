#pragma once
// The editor's interaction settings in ready-to-use form. The definition
// links each attribute to the shared attribute of the same name, so a change
// made in the settings window runs the attribute's handler here, which
// refreshes the field; the controls find this object at "ui.global-settings"
// and read the fields directly.
//
// The three precisions run from 0 (coarse) to 1 (fine) and map
// logarithmically onto factors: drag 0.05 .. 0.001 per pixel, wheel
// 0.2 .. 0.005 per step, shift (fine key) 1/1.5 .. 1/10.
//
// Threads: handlers run on the thread that writes the attributes, the
// user-interface thread for the editor; the users read the fields there too.
// No lock.

#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CGlobalSettings : public CObject {
public:
    CGlobalSettings() = default;

    // One per setting, in the order of the attribute names; each reads its
    // attribute (missing: one log line and false, 0 or 0.0; not convertible:
    // the same without the line) into its field. A precision whose digits
    // run past the double range keeps its default (0.8 drag, 0.5 wheel and
    // shift) with one log line; one outside 0..1 is held to it. Never fail.
    [[nodiscard]] virtual CErrorList* readBuiltinRefresh();
    [[nodiscard]] virtual CErrorList* readDragPrecision();
    [[nodiscard]] virtual CErrorList* readMouseWheelPrecision();
    [[nodiscard]] virtual CErrorList* readOversamplingLevel();
    [[nodiscard]] virtual CErrorList* readRadialKnobMode();
    [[nodiscard]] virtual CErrorList* readShiftKeyPrecision();
    [[nodiscard]] virtual CErrorList* readShowKnobLabels();
    [[nodiscard]] virtual CErrorList* readShowVirtualKeyboard();
    [[nodiscard]] virtual CErrorList* readTabletMode();

    static void initClassInfo(CClassInfo* info);

    // The precision p a stored number gives: held to 0..1; `fallback` when
    // it is not finite. The settings window's sliders show the same.
    static double precisionOf(double number, double fallback);

    // The factors of a precision p.
    static double dragFactorOf(double p);
    static double wheelFactorOf(double p);
    static double shiftFactorOf(double p);

    // Read directly by the controls.
    double dragFactor = 0.0;
    bool builtinRefresh = false;
    // The definition always sets it; false until then.
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    double wheelFactor = 0.0;
    int32_t oversamplingLevel = 0;
    double shiftFactor = 0.0;

private:
    // The precision p of the attribute (precisionOf); a text that does not
    // convert reads as 0, a number that is not finite is logged.
    double readPrecision(const char* name, double fallback);
};

}  // namespace zem
