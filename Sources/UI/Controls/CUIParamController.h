#pragma once
// "ui:ui-param-controller": turns pointer gestures into new normalized values
// of the elements of one UI parameter. A view that draws nothing; knobs and
// read-outs own one as the child "ui-param-controller" and call it from their
// mouse handlers.
//
// An element may hold up to four values; the controller works on the second
// when the parameter has exactly two per element (an X/Y pair), else on the
// first, and writes the element's other values back unchanged.
//
// Modes of a drag: 0 scale (the selected elements move toward or away from
// their common centre), 1 offset (each moves by the vertical distance), 2
// direct (no drag: setValue writes). One gesture is one undo step: the UI
// parameter's change opens with the first write and closes at endDrag. Wheel
// steps on one element merge into one undo step; resets and scales are one
// step each. With "update-fps" above 0 drag and direct writes wait in
// `pendingValues` for the child timer "update-timer" (last value wins per
// element) and endDrag flushes them.
//
// Never written: a value that is not finite (the element is skipped and the
// skip logged once), or one the element holds already (so a gesture that
// changes nothing leaves no undo step). An element past the end of its
// group is passed on, the bridge filling the gap; only an element beyond
// what a group can hold at all is refused.
//
// User-interface thread only; no lock. The UI parameters and global settings
// are borrowed objects of the same tree; the update timer is an owned child.
// Nothing here runs on the audio thread.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "UI/View/CView.h"
#include "UI/Window/CDragInfo.h"

#include <cstdint>

namespace zem {

class CGlobalSettings;
class CUIParam;

class CUIParamController : public CView {
public:
    static constexpr int32_t kScaleMode = 0;
    static constexpr int32_t kOffsetMode = 1;
    static constexpr int32_t kDirectMode = 2;
    // A handled cursor is put back to the drag's start beyond this distance.
    static constexpr double kRecenterDistance = 40.0;

    CUIParamController() = default;
    ~CUIParamController() override = default;

    static void registerScheme(CClassInfo* info);

    // CView's init, the two flags and the global settings.
    [[nodiscard]] CErrorList* init() override;
    // Closes a gesture's change still open, so the undo step is not left
    // dangling when the editor goes away mid-drag.
    void deinit() override;

    // ---- Attribute update and methods ----------------------------------------
    [[nodiscard]] virtual CErrorList* attrUpdateFps();
    [[nodiscard]] virtual CErrorList* onAdvanceScale(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onFinishScale();
    [[nodiscard]] virtual CErrorList* onScale(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onStartScale(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onUpdateTimer();

    // ---- What the controls call -------------------------------------------------
    // first or count -1: every element. master: another controller whose
    // pointer movement this drag follows.
    void beginDrag(int32_t mode, int32_t first, int32_t count, CUIParamController* master);
    // The new value of the first selected element; 0 when nothing was done.
    double drag(bool fine, bool invert, bool limitAtEnds);
    void endDrag();
    void wheel(double delta, int32_t first, int32_t count, bool fine);
    // Direct mode only: writes the value to every selected element.
    void setValue(double value);
    void resetValue(int32_t first, int32_t count);
    void scaleElements(double factor, int32_t first, int32_t count);

    // ---- Queries (the UI parameter resolved already) ------------------------------
    int32_t getElementCount();
    double getCentreValue() const { return centreValue; }
    double getNormalizedElementValue(int32_t element);
    double getElementValue(int32_t element);
    void setNormalizedElementValue(int32_t element, double value);
    void setElementValue(int32_t element, double value);
    // The lazy look-up of "ui-param" and "ui-param-count"; errors are logged.
    void resolveUIParams();

    CUIParam* getUIParam() const { return uiParam; }
    CDragInfo& getDragInfo() { return dragInfo; }
    bool getIsDragActive() const { return isDragActive; }
    bool getIsChangeBegun() const { return isChangeBegun; }
    int32_t getDragMode() const { return dragMode; }
    int32_t getFirstElement() const { return firstElement; }
    const CArray<double, 4>& getStartValues() const { return startValues; }
    CObject* getUpdateTimer() const { return updateTimer; }
    int32_t getPendingCount() const { return pendingValues.getCount(); }
    uint8_t getValueIndex() const { return valueIndex; }

    // The value of a drag at distance d (pixels times precision already
    // applied as dp = d * precision).
    static double offsetValue(double start, double dp) { return start - dp; }
    static double scaleValue(double start, double centre, double dp) { return (1.0 - dp) * (start - centre) + centre; }
    // [0, 1]; a NaN passes unchanged.
    static double clampUnit(double v);
    // The centre of [min, max] over the values (NaNs ignored); 0.5 for none.
    static double centreOf(const double* values, int32_t count);

private:
    // first/count -1 become the whole selection; a negative first or count
    // and the elements beyond the parameter's capacity select nothing.
    void resolveSelection(int32_t& first, int32_t& count);
    double computeCentre();
    void openChange();
    // Reads the element, puts v at the worked-on value, writes it back;
    // a non-finite v, or the value the element holds, is skipped.
    void writeElement(int32_t element, double v);
    CErrorList* resolveOne(CUIParam*& param, const char* attr);

    // Fields, in this order.
    double dragPrecision = 0.0;
    double centreValue = 0.5;
    int32_t dragMode = kOffsetMode;
    CMap<int32_t, double> pendingValues;
    CDragInfo dragInfo;
    CArray<double, 4> startValues;
    int32_t firstElement = 0;
    CGlobalSettings* globalSettings = nullptr;
    bool isAxisZero = false;
    bool isChangeBegun = false;
    bool isDragActive = false;
    bool isCursorHandled = false;
    uint8_t valueIndex = 0;
    bool useFirstElementReset = false;
    bool loggedNonFinite = false;
    CUIParam* uiParam = nullptr;
    CUIParam* uiParamCount = nullptr;
    CObject* updateTimer = nullptr;
};

}  // namespace zem
