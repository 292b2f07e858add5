#pragma once
// "ui:knob-labels": a knob's scale written around it. A picture (its image,
// in the product the knob set's "LabelBG", drawn behind) with one small text
// view per value of its child value list ".scale", placed on an arc of 0.7
// turn running clockwise from lower left over the top to lower right. Made
// anew whenever the list raises "values-changed"; the old labels are
// released through posted releases, so old and new coexist until those run.
//
// User-interface thread only; no lock. The labels and the value list belong
// to the tree; the array only refers to the labels made by the last
// successful steps (a failed rebuild keeps only the labels it made).

#include "Core/CArray.h"
#include "UI/Controls/CPicture.h"

namespace zem {

class CTextView;
class CValueList;

class CKnobLabels : public CPicture {
public:
    // At UI scale 1.
    static constexpr double kRadius = 38.0;
    static constexpr double kLabelWidth = 16.0;
    static constexpr double kLabelHeight = 12.0;

    CKnobLabels() = default;
    ~CKnobLabels() override = default;

    static void registerScheme(CClassInfo* info);

    // CView's, the label sizes, the value list, its event and the labels.
    [[nodiscard]] CErrorList* initChilds() override;
    // The picture's handling, then every label on the arc.
    [[nodiscard]] CErrorList* handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip) override;
    // The view's handling, then a repaint of every label: the labels reach
    // beyond the view's rectangle, which alone its repaint covers.
    [[nodiscard]] CErrorList* attrOpacity() override;
    [[nodiscard]] CErrorList* attrDrawOpacity() override;
    // Releases the old labels and makes one per scale value.
    [[nodiscard]] virtual CErrorList* createLabels();

    // The top-left corner of label i of n in a view of w x h.
    static void labelPosition(int32_t i, int32_t n, double w, double h, double radius, double labelW, double labelH,
                              double& x, double& y);

    const CArray<CTextView*, 8>& getLabels() const { return scaleLabels; }
    double getLabelRadius() const { return labelRadius; }
    double getLabelWidth() const { return labelWidth; }
    double getLabelHeight() const { return labelHeight; }

private:
    void invalidateLabels();

    // Fields, in this order.
    CArray<CTextView*, 8> scaleLabels;
    double labelRadius = 0.0;
    double labelWidth = 0.0;
    double labelHeight = 0.0;
    CValueList* scaleValues = nullptr;
};

}  // namespace zem
