#pragma once
// The records and the data of the control surface ("ui:control-surface"):
// groups of points over a plot rectangle, whose values live in the groups'
// UI parameters. The layers above add the model operations
// (CControlSurfaceBase), the attribute, method and mouse handlers and the
// drawing (CControlSurface).
//
// Coordinates: a point's x and y are normalised axis positions (0..1, y
// upward); view pixels relate to them only through plotArea.
//
// User-interface thread only; no lock. The surface owns its records and
// lists; the objects it finds by name (global settings, interface client,
// rulers, swatches, value lists, min-max ranges, scroller base views) and the
// group objects are the tree's.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/Params/CUIParamUndoGroup.h"
#include "UI/Resources/CIntRect.h"
#include "UI/View/CView.h"
#include "UI/Window/CDragInfo.h"

#include <cstdint>

namespace zem {

class CAudioInterfaceClient;
class CColor;
class CColorSwatch;
class CGlobalSettings;
class CMinMax;
class CRuler;
class CTimer;
class CUIParam;
class CValueList;

struct PointRef {
    int32_t group = -1;
    int32_t point = -1;
    bool operator==(const PointRef& o) const { return group == o.group && point == o.point; }
    bool operator!=(const PointRef& o) const { return !(*this == o); }
    // Neither index is -1 (not checked against the groups).
    bool isValid() const { return group != -1 && point != -1; }
};

struct PointRecord {
    double bandwidth = 0.0;
    int32_t color = 0;
    int32_t kind = 0;  // 0 point, 3 anchor
    uint8_t isEraseable = 1;
    uint8_t isFixedX = 0;
    uint8_t isFixedY = 0;
    double x = 0.0;
    double y = 0.0;
};

struct IntPos {
    int32_t x = 0;
    int32_t y = 0;
};

struct PointPos {
    double x = 0.0;
    double y = 0.0;
};

// One group's record; the group object (CControlSurfaceGroup) keeps it
// current.
struct GroupRecord {
    // Grows `points` with copies of the template up to index + 1 records.
    PointRecord& pointAt(int index);

    CColorSwatch* colorSwatch = nullptr;
    PointRecord templatePoint;
    CString filterModeValueList;
    bool isInactive = false;
    bool isDragSegments = false;
    bool isEditable = false;
    bool isSorted = false;
    bool isVertical = false;
    bool isVisible = true;
    int32_t linkedGroup = -1;
    double minDistance = -1.0;
    CMinMax* minMaxX = nullptr;
    CMinMax* minMaxY = nullptr;
    CMinMax* minMaxYAlt = nullptr;
    CString name;
    int32_t pointCount = 0;
    CArray<int32_t, 8> pointOrder;
    CUIParam* countParam = nullptr;
    CUIParam* xyParam = nullptr;
    CUIParam* xParam = nullptr;
    CUIParam* yParam = nullptr;
    CUIParam* bwParam = nullptr;
    CUIParam* dynParam = nullptr;
    CUIParam* filterModeParam = nullptr;
    CUIParam* prevFilterModeParam = nullptr;
    CUIParam* selParam = nullptr;
    CUIParam* resetParam = nullptr;
    CArray<PointRecord, 1> points;
};

struct PointArea {
    double x = 0.0;
    double y = 0.0;
    CString colorName;
    IntPos imagePos;
    int32_t image = 0;
    int32_t group = -1;
    int32_t point = -1;
    double hitRect[4] = {0.0, 0.0, 0.0, 0.0};
    PointRef ref() const { return PointRef{group, point}; }
    bool holds(double px, double py) const
    {
        return px >= hitRect[0] && py >= hitRect[1] && px < hitRect[0] + hitRect[2] && py < hitRect[1] + hitRect[3];
    }
};

struct PointAreaState {
    double x = 0.0;
    double y = 0.0;
    int32_t group = -1;
    int32_t point = -1;
    uint8_t isHovered = 0;
    uint8_t isSelected = 0;
};

struct SegmentRecord {
    const CColor* color = nullptr;
    PointRef from;
    PointRef to;
    CPointD line[2] = {{0.0, 0.0}, {0.0, 0.0}};
    int32_t lineCount = 0;
};

struct SliderDraw {
    int32_t imageBase = 0;
    IntPos endPos;
    int32_t barSlot = 0;
    IntPos startPos;
};

struct AutoTypeRange {
    int32_t type = 0;
    int32_t lo = 0;
    int32_t hi = 0;
};

struct PendingMove {
    double dx = 0.0;
    double dy = 0.0;
    uint8_t moveX = 0;
    uint8_t moveY = 0;
    int32_t group = -1;
    int32_t point = -1;
};

struct PlotRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The slider arrays' capacity.
constexpr int kMaxSliders = 30;

using PointRefList = CArray<PointRef, 4>;

class CControlSurfaceStructs : public CView {
public:
    CControlSurfaceStructs() = default;
    ~CControlSurfaceStructs() override = default;

    // Fields, in this order.
    PointRef cursorBand;
    PlotRect plotArea;
    CArray<AutoTypeRange*, 8> addBandAutoTypes;
    PointPos popupPosition;
    int32_t popupTarget = 0;
    double autoScrollX = 0.0;
    double autoScrollY = 0.0;
    CTimer* autoScrollTimer = nullptr;
    double controlPointsAlpha = 0.0;
    int32_t currentParamGroup = 0;
    CDragInfo mainDrag;
    int32_t pressedIndex = -1;
    bool isPressOnSegment = false;
    CArray<PointPos, 2> dragStartPositions;
    CArray<PointArea*, 8> pointAreas;
    CArray<PointAreaState*, 8> pointAreaCopies;
    int32_t editableGroup = -1;
    PointRef currentPoint;
    PointPos freehandLastPos;
    CGlobalSettings* globalSettings = nullptr;
    CArray<GroupRecord*, 8> groups;
    CArray<CView*, 8> hairlineViews;
    PointRef hoverPoint;
    PointRefList hoverPoints;
    int32_t hoverSegment = -1;
    PointRef hoverSlider;
    CAudioInterfaceClient* interfaceClient = nullptr;
    bool isBandwidthDragging = false;
    bool isResetDone = false;
    bool isDblclickAddPoint = false;
    bool isDragStarted = false;
    bool isExportX = false;
    bool isExportY = false;
    bool isExportBw = false;
    bool isRightDragging = false;
    bool isFreehandModeAllowed = false;
    bool isGainShown = false;
    bool isMouseOutside = true;
    bool isAreaSelecting = false;
    bool isSelectionAreaEnabled = false;
    bool isSimpleXYParamMode = false;
    bool isSliderMode = false;
    bool isUseMargins = false;
    CArray<PendingMove, 1> pendingMoves;
    CColorSwatch* colorSwatch = nullptr;
    int32_t maxPointNumberShown = 0;
    int32_t maxPointNumberShownGroups = 0;
    bool isScrollSynced = false;
    bool isPointAreasDirty = false;
    bool isPointDragPending = false;
    bool isRedrawPending = false;
    CUIParamUndoGroup undoGroup;
    CArray<CView*, 8> pointNumberViews;
    SliderDraw sliderDraws[kMaxSliders];
    int32_t sliderCount = 0;
    IntPos sliderThumbs[kMaxSliders];
    PlotRect sliderRects[kMaxSliders];
    PointRef sliderPoints[kMaxSliders];
    int32_t isFirstGroupVertical = 0;
    CArray<CRuler*, 8> rulers;
    PointRef selParamPoint;
    CView* scrollerBaseViewX = nullptr;
    CView* scrollerBaseViewY = nullptr;
    CArray<SegmentRecord*, 8> segments;
    PointRefList selection;
    CMap<int32_t, PointRefList> savedSelections;
    PointRefList previousSelection;
    int32_t pressedSegment = -1;
    PlotRect selectionArea;
    int32_t selectionAreaSlot = 0;
    IntPos selectionAreaImageCoords[4];
    PointPos pressPos;
    PointPos areaCursor;
    double defaultBandwidth = 0.0;
    int32_t tempPointFilterMode = 0;
    CArray<int32_t, 8> tempPointGroups;
    CValueList* tempPointAudioGroups = nullptr;
    CMap<int32_t, PointRef> tempPointMap;
    PointRef tempPoint;
    CMap<int32_t, uint8_t> changedGroups;
    CMap<int32_t, CMap<int32_t, uint8_t>> changedPoints;
    CTimer* unholdTimer = nullptr;
    CTimer* updateTimer = nullptr;
    bool hadSelectionAtPress = false;
};

}  // namespace zem
