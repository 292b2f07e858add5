#pragma once
// The model of the control surface: its set-up from the definition, the
// group records and their points, the mapping between axis positions and
// parameter values, hit tests and the selection, reading points from the
// groups' UI parameters and writing moved points back in runs, the update
// hold of a gesture and its unhold timer, the band operations ("Band add",
// "Band remove", "Filter type change", each one undo step) and the cursor
// readout attributes ("curpos-...").
//
// The parameters are the master copy: every write goes through a group's UI
// parameters, and the points are re-read from them afterwards.
//
// User-interface thread only; no lock. Nothing here may run on the audio
// thread. Errors carry this file's trace entry and the surface's name.

#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Resources/CLinearBitmap.h"

namespace zem {

class CControlSurfaceBase : public CControlSurfaceStructs {
public:
    CControlSurfaceBase() = default;
    ~CControlSurfaceBase() override;

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;

    // Takes over the scroller base views' offsets; nothing here.
    virtual void syncScrollPositions() {}
    // The point areas, segments and sliders from the groups; nothing here.
    [[nodiscard]] virtual CErrorList* rebuildDisplayLists() { return nullptr; }

    // ---- Set-up ---------------------------------------------------------------
    [[nodiscard]] CErrorList* updateEditableGroup();
    AutoTypeRange* appendAutoTypeRange();

    // ---- Groups (called by the group objects) --------------------------------
    int addGroup(const CString& name);
    GroupRecord* groupAt(int index) const
    {
        return index >= 0 && index < groups.getCount() ? groups[index] : nullptr;
    }
    void setGroupMinMaxX(int index, CMinMax* range);
    void setGroupMinMaxY(int index, CMinMax* range);
    void setGroupLinkedGroup(int index, const CString& name);
    void setGroupVisible(int index, bool value);
    void setGroupEditable(int index, bool value);
    void setGroupDragSegments(int index, bool value);
    void setGroupColorSwatch(int index, CColorSwatch* swatch);
    void setGroupVertical(int index, bool value);
    void setGroupSorted(int index, bool value);
    void deactivateGroup(int index);
    void updateGroupActivity(int index);

    // ---- Points and axes ------------------------------------------------------
    // The record a pair names, or null when it names no shown point.
    PointRecord* getPoint(const PointRef& ref) const;
    bool isPointRefValid(const PointRef& ref) const { return getPoint(ref) != nullptr; }
    void updatePointOrder(int group);
    // Axis position <-> normalised parameter value of the group's x or y
    // parameter. A degenerate or non-positive logarithmic range gives the
    // input back, and the result is never NaN.
    double mapAxisValue(bool isY, int group, double value, bool toParam) const;
    // The range object's value at a normalised position.
    static double minMaxValueAt(const CMinMax* range, double t);
    // Asks the layout for a pass that reports this view again.
    void requestAreaUpdate();

    // ---- Cursor readout ---------------------------------------------------------
    [[nodiscard]] CErrorList* updateCursorReadout();
    [[nodiscard]] CErrorList* setCursorBand(const PointRef& ref);
    // The note name and detune of a frequency; false (texts left empty) for
    // a frequency that is not finite and positive.
    static bool getNoteName(double frequency, CString& note, int32_t& cents);

    // ---- Hit tests and selection ------------------------------------------------
    int findPointAt(double x, double y, bool isEditableOnly) const;
    int findSegmentAt(double x, double y, bool isEditableOnly) const;
    static double distanceToSegment(const CPointD& p, const CPointD& a, const CPointD& b, CPointD* foot);
    [[nodiscard]] CErrorList* selectPointAt(double x, double y, bool isToggle, bool isEditableOnly);
    void selectPoint(const PointRef& ref);
    [[nodiscard]] CErrorList* selectNextPoint(int direction);
    void pruneSelection();
    void updatePointAreas();
    bool isOnSelectedPoint(double x, double y) const;
    bool isCountingGroup(int group) const;
    static bool contains(const PointRefList& list, const PointRef& ref);
    static void appendOnce(PointRefList& list, const PointRef& ref);
    static void copyList(PointRefList& to, const PointRefList& from);

    // ---- Reading from the parameters ------------------------------------------
    [[nodiscard]] CErrorList* getPointCount(int group, int& count, int& max, int paramGroup);
    [[nodiscard]] CErrorList* updateFromUIParam(int group, CUIParam* param, int first, int count);
    void updateGroupFromParams(int group);
    [[nodiscard]] CErrorList* setGroupPointCount(int group, int count);
    void setGroupPoints(int group, const CArray<PointRecord, 1>& records);
    void resetPoint(const PointRef& ref);
    int getParamGroupIndex(int group) const;
    // The parameter groups a ctrl press gives temporary points: the numbers
    // after the last ';' of the "temp-point-audio-groups" items (counted
    // from 1), then the group 0 count parameter's own group, each once.
    void rebuildTempPointGroups();

    // ---- Writing to the parameters ---------------------------------------------
    [[nodiscard]] CErrorList* commitPointMoves();
    [[nodiscard]] CErrorList* sortXYParam(int group, bool isEnabled, int paramGroup);
    void addChangedPoint(const PointRef& ref);
    void flagGroupChanged(int group);

    // ---- Update hold ---------------------------------------------------------------
    void holdUpdates();
    [[nodiscard]] CErrorList* startUnholdTimer();
    [[nodiscard]] CErrorList* unholdUpdates();

    // ---- Lookups -----------------------------------------------------------------
    int getPointNumber(const PointRef& ref) const;
    PointRef findEditablePointAt(double x, double y) const;
    bool getPressedPointPosition(double& x, double& y) const;

    // ---- Bands --------------------------------------------------------------------
    [[nodiscard]] CErrorList* addBand(int group, double x, double y, PointRef& added, bool isTemporary,
                                      int paramGroup);
    [[nodiscard]] CErrorList* removeBand(const PointRef& band, bool isTemporary, int paramGroup);
    [[nodiscard]] CErrorList* removeBandIfEraseable(const PointRef& band);
    double getAutoFilterType(int group, double x) const;
    void writeSelectionParams(const PointRef& point, bool isResetSelParamPoint);
    void resetSelectionParams();
    void toggleFilterType(const PointRef& band, bool isEnableOnly);
    [[nodiscard]] CErrorList* updateCurrentGraphPoint(bool isAnyMode);
    // Opens the filter-type popup for the band under a view position and
    // remembers that band's group and the position for a band the popup
    // adds.
    [[nodiscard]] CErrorList* showFilterTypePopup(double x, double y);

    // ---- Double-click edits --------------------------------------------------------------
    // The editable group's first segment within 4 pixels (and 12 from both
    // ends) of a view position; foot gets the nearest point on it.
    const SegmentRecord* findEditableSegmentAt(double x, double y, PointPos* foot) const;
    // A point at the foot, between the segment's ends, written with its
    // group; the group's count (and count parameter) grows with it.
    [[nodiscard]] CErrorList* insertPointOnSegment(const SegmentRecord& segment, const PointPos& foot);

    // ---- Auto-scroll ----------------------------------------------------------------------
    // The new start of a visible window ratio x length long at offset that
    // brings a position p (pixels along length) 20 pixels inside it; -1 when
    // p is inside already.
    static double keepInViewOffset(double p, double length, double ratio, double offset);
    void scrollToKeepInView(double x, double y, bool fromCurrent);

    // ---- Mouse helpers shared by the handlers ----------------------------------------
    void updateHover(double x, double y);
    void resetSliderAt(double x, double y, bool ctrl);
    void clearHover();

protected:
    // Stores a changed field of a group's record and asks for a new layout.
    template <class T>
    void setGroupField(int index, T GroupRecord::*field, T value);
    // Moves the "min-max-update" listening from the slot's range to `range`.
    void setListenedRange(CMinMax*& slot, CMinMax* range);
    // The UI parameter slots a band is made of, in write order; returns the
    // count.
    static int bandParams(const GroupRecord& g, CUIParam* out[8]);
    // The point parameters a gesture holds, in order.
    static int pointParams(const GroupRecord& g, CUIParam* out[7]);
    void collectPointValues(int group, int point, void* writeMap, CMap<int32_t, uint8_t>& flags);
};

}  // namespace zem
