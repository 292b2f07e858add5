#pragma once
// The ruler's scale ("ui:ruler"): where the ticks and labels of a value
// scale go along a ruler and what the labels say. A value range (linear or
// logarithmic, with an optional power curve; or halved and mirrored for a
// waveform) is mapped onto the extent from extentStart (the maximum) to
// extentEnd (the minimum). The layout puts the extent ends (and a linear
// scale's zero) on level 2, major-step ticks on level 1 and minor-step ticks
// (every tick of a logarithmic scale) on level 0, keeps ticks and labels
// apart by the label size, and, for whole-number formats, keeps one label
// per text. It is pure arithmetic on the scale's fields: the ruler view
// fills them, runs it on every update and turns the positions into pixels.
//
// Label texts are a title of the titles list or the value printed with the
// label format; a format that is not exactly one floating-point conversion
// is replaced by "%g" (a definition cannot hand the printer other
// arguments), and the text is cut at 127 characters. Steps that are not
// finite and positive give no candidates, and no candidate walk runs
// longer than kMaxCandidates; positions that are not finite (an empty
// linear range, a logarithmic range through 0) are left out.
//
// The ruler view (CRuler) sits along one edge of its ruled view: it sizes
// itself across its axis, runs the layout on every area update (which the
// ruled view's area updates, the range, the titles and the steps ask for),
// keeps the hairline points inside the ruled view's visible part and draws
// them; with "is-show-labels" it places text-view children from the
// "label-tag" template, reused by index and hidden, never deleted.
//
// The scale: any thread; no lock. The view: user-interface thread only. The
// titles list, the range object and the ruled view are borrowed; label
// records belong to their list, label views to the ruler's tree.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

// One label: its position along the ruler and its text.
struct CRulerLabel {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CRulerLabel() = default;
    CRulerLabel(double p, const CString& t) : position(p), text(t) {}

    double position = 0.0;
    CString text;
};

// Labels in order; the list owns its records.
class CRulerLabelList {
public:
    CRulerLabelList() = default;
    CRulerLabelList(const CRulerLabelList&) = delete;
    CRulerLabelList& operator=(const CRulerLabelList&) = delete;
    ~CRulerLabelList() { deleteAll(); }

    // Appends a copy of the record and returns it.
    CRulerLabel* appendCopy(const CRulerLabel& label);
    // Becomes a deep copy of the other list.
    void assignCopies(const CRulerLabelList& other);
    // Deletes every record, last first; the storage stays.
    void deleteAll();
    int32_t getCount() const { return records.getCount(); }
    const CRulerLabel& get(int32_t index) const { return *records[index]; }
    CRulerLabel& get(int32_t index) { return *records[index]; }

private:
    CArray<CRulerLabel*, 8> records;
};

// Tick positions by level: 0 minor (and logarithmic), 1 major, 2 the extent
// ends and the zero.
struct CRulerTicks {
    static constexpr int32_t kLevels = 3;
    CArray<double, 4> levels[kLevels];
    void clear()
    {
        for (auto& level : levels)
            level.setCount(0);
    }
};

class CRulerScale {
public:
    // No candidate walk is longer; a walk that would be (a tiny step over a
    // wide range) is cut there.
    static constexpr int32_t kMaxCandidates = 100000;
    // The text a label gets at most, without the terminator.
    static constexpr int32_t kMaxLabelText = 127;

    // The pixel offset of a value from the base, min(0, span) past
    // extentStart.
    double valueToOffset(double value) const;
    // The label text of a value.
    CString formatLabel(double value) const;
    // The whole layout; both outputs are emptied first.
    void layoutTicks(bool vertical, CRulerTicks& ticks, CRulerLabelList& labels) const;

    // Whether a format prints whole numbers: no "." in it, or ".0f" at its
    // end.
    static bool isIntegerFormatText(const CString& format);
    // The format itself when it is exactly one conversion of a double
    // (flags, width, precision, "f", "e", "g", "a" in either case; "%%"
    // anywhere); "%g" otherwise.
    static CString checkedFormat(const CString& format);

    // Fields, in this order.
    double extentStart = 0.0;
    double extentEnd = 0.0;
    double minValue = 0.0;
    double maxValue = 1.0;
    double scalePower = 1.0;
    double labelSize = 0.0;
    double stepMajor = 6.0;
    double stepMinor = 3.0;
    bool isLog = false;
    bool isKilo = false;  // values above 999.9 in thousands with "k"
    bool isWaveform = false;
    bool isLabelsLinear = false;
    bool isIntegerFormat = false;
    const CStringArray* titles = nullptr;
    CString labelFormat;  // checked: see checkedFormat

private:
    // The walk of one pass; adds its ticks and labels.
    void runPass(int32_t pass, double step, bool vertical, CRulerTicks& ticks, CRulerLabelList& labels,
                 CArray<double, 4>& values) const;
    // One candidate of a pass.
    void placeCandidate(int32_t pass, double v, bool vertical, double& lastTick, double& lastLabel,
                        CRulerTicks& ticks, CRulerLabelList& labels, CArray<double, 4>& values) const;
    // Keeps one label per text after the fixed ones (whole-number formats).
    void dropDuplicateTexts(int32_t fixed, CRulerLabelList& labels, const CArray<double, 4>& values) const;
};

class CClassInfo;
class CMinMax;
class CTextView;
class CValueList;

class CRuler : public CView {
public:
    struct Point {
        int32_t x;
        int32_t y;
    };

    CRuler() = default;
    ~CRuler() override;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    // The range object and the titles list.
    [[nodiscard]] CErrorList* initChilds() override;
    // The base handling, then the whole update.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    bool isDrawable() override;
    void paint() override;

    [[nodiscard]] virtual CErrorList* attrLabelSize();
    [[nodiscard]] virtual CErrorList* attrStepMajor();
    [[nodiscard]] virtual CErrorList* attrStepMinor();
    [[nodiscard]] virtual CErrorList* onMinMaxUpdate();
    [[nodiscard]] virtual CErrorList* onRuledViewUpdate();
    [[nodiscard]] virtual CErrorList* onTitlesUpdate();

    // A range given by the owner: the ruled view no longer sets it.
    void setExtent(double start, double end);
    // The vertical flag, first taken from the placement (left or right)
    // when the ruler has an area: an owner may ask before the ruler's first
    // layout.
    bool readVertical();
    // The image of a hairline: 8 x level + 2 x side + (inward ? 0 : 1),
    // sides top 0, bottom 1, left 2, right 3.
    static int32_t hairlineImage(int32_t level, int32_t placement, bool inward);

    const CRulerScale& getScale() const { return scale; }
    const CArray<Point, 4>& getHairlines(int32_t level) const { return hairlines[level]; }
    // The hairline points (levels ascending) as fractions of the extent
    // from its smaller end; nothing when the extent is under one pixel.
    void getHairlinePositions(CArray<double, 8>& positions) const;
    bool getIsVertical() const { return isVertical; }
    int32_t getLabelViewCount() const { return labelViews.getCount(); }
    CTextView* getLabelView(int32_t index) const { return labelViews[index]; }
    CView* getRuledView() const { return ruledView; }

protected:
    // Finds the ruled view once and follows its area.
    void bindRuledView();
    [[nodiscard]] CErrorList* update();
    [[nodiscard]] CErrorList* placeLabels(const CRulerTicks& ticks, const CRulerLabelList& labels,
                                          const LayoutRect& reference);
    void requestUpdate();

    // Fields, in this order.
    CRulerScale scale;
    bool isExtentFixed = false;
    CArray<Point, 4> hairlines[CRulerTicks::kLevels];
    bool isHairlineInward = false;
    bool isShowHairlines = false;
    bool isShowLabels = false;
    bool isVertical = true;
    double labelFontHeight = 0.0;
    CArray<CTextView*, 8> labelViews;
    CStringArray labelTitles;
    double labelShift = 0.0;
    CString labelTag;
    CMinMax* minMax = nullptr;
    CView* ruledView = nullptr;
    double rulerSize = 0.0;
    CValueList* titleList = nullptr;
};

}  // namespace zem
