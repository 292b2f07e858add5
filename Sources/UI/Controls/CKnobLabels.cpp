/*
 * Builds a row of small text views from a value list and sets them on an arc around the knob.
 * initChilds fixes the scaled sizes, finds the list and listens to it; createLabels then runs once
 * there and again at each change of the list. It only makes the labels: their places come from
 * handleViewAreaUpdate, which needs the view's size and runs labelPosition for each entry of
 * scaleLabels.
 */
#include "UI/Controls/CKnobLabels.h"

#include "Core/CClassInfo.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"

#include <cmath>

namespace zem {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kLabelTemplate = "ui:knob-labels-label";

CErrorList* scaleValuesChange(CObject* object)
{
    CErrorList* err = static_cast<CKnobLabels*>(object)->createLabels();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CKnobLabels::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addMethodHandlerNoParams("scale-values-change", scaleValuesChange);
}

void CKnobLabels::labelPosition(int32_t i, int32_t n, double w, double h, double radius, double labelW,
                                double labelH, double& x, double& y)
{
    // A single label sits in the middle of the arc, which also avoids dividing by 0.
    const double c = n == 1 ? 0.5 : double(i) / double(n - 1);
    // The angle runs from -36 degrees at c = 0 through 90 at c = 0.5 to 216 at c = 1. In a view of
    // 100 x 100 with radius 38 and labels of 16 x 12, the middle label lands at x = 42, y = 6, and
    // the first at about x = 11.3, y = 66.3.
    const double a = 2.0 * kPi * (0.15 + 0.7 * c) - kPi / 2.0;
    x = (w - labelW) * 0.5 - radius * std::cos(a);
    y = (h - labelH) * 0.5 - radius * std::sin(a);
}

CErrorList* CKnobLabels::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    // The sizes must be set before createLabels, which passes them on to the labels.
    labelRadius = kRadius * uiScale;
    labelWidth = kLabelWidth * uiScale;
    labelHeight = kLabelHeight * uiScale;
    scaleValues = dynamic_cast<CValueList*>(findObject(".scale"));
    if (!scaleValues)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CKnobLabels_initChilds_NoScaleValues Unable to locate scale values.");
    listenObject(scaleValues->getFullName(), "values-changed", "scale-values-change");
    if (CErrorList* err = createLabels())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CKnobLabels::createLabels()
{
    for (CTextView* label : scaleLabels)
        if (label)
            label->releaseBridged();
    // Emptied at once, though the old labels live on until their release runs: layout and repaint
    // must no longer reach them through the array.
    scaleLabels.setCount(0);
    const CStringArray& values = scaleValues->getValues(false);
    const int32_t n = values.getCount();
    for (int32_t i = 0; i < n; ++i) {
        CAttrMap creation;
        creation.findOrInsert("placement").setString("overlay");
        creation.findOrInsert("text-alignment").setString("center");
        creation.findOrInsert("title").setString(values.get(i));
        // Divides the scale out again, as the attributes take sizes at scale 1: at scale 2 the
        // stored 32 goes in as 16.
        creation.findOrInsert("width").setDouble(labelWidth / uiScale);
        creation.findOrInsert("height").setDouble(labelHeight / uiScale);
        // The array holds only labels that were made whole: a failure leaves
        // no entry behind that could reach a released or broken label.
        CObject* made = nullptr;
        if (CErrorList* err = createChild(made, kLabelTemplate, "label", true, &creation, nullptr))
            return ZEM_ERROR(err, fullName);
        CTextView* label = dynamic_cast<CTextView*>(made);
        if (!label)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CKnobLabels_initChilds_FailScaleLabels Unable to create scale labels.");
        scaleLabels.append(label);
    }
    // New labels have no place on the arc yet; the report asked for here is to bring the layout
    // pass that gives them one. An emptied list asks for it as well.
    if (area)
        area->requestReport();
    return nullptr;
}

CErrorList* CKnobLabels::attrOpacity()
{
    if (CErrorList* err = CPicture::attrOpacity())
        return ZEM_ERROR(err, fullName);
    invalidateLabels();
    return nullptr;
}

CErrorList* CKnobLabels::attrDrawOpacity()
{
    if (CErrorList* err = CPicture::attrDrawOpacity())
        return ZEM_ERROR(err, fullName);
    invalidateLabels();
    return nullptr;
}

void CKnobLabels::invalidateLabels()
{
    for (CTextView* label : scaleLabels)
        if (label)
            label->invalidate();
}

CErrorList* CKnobLabels::handleViewAreaUpdate(const LayoutRect& total, const LayoutRect& clip)
{
    if (CErrorList* err = CPicture::handleViewAreaUpdate(total, clip))
        return ZEM_ERROR(err, fullName);
    // Layout may come before initChilds has found the list; there are no labels to place then.
    if (!scaleValues)
        return nullptr;
    const int32_t n = scaleLabels.getCount();
    for (int32_t i = 0; i < n; ++i) {
        CTextView* label = scaleLabels[i];
        // A label without an area is skipped but still counts in i and n, so the others keep their
        // places on the arc.
        if (!label || !label->getArea())
            continue;
        double x = 0.0, y = 0.0;
        labelPosition(i, n, total.width, total.height, labelRadius, labelWidth, labelHeight, x, y);
        label->getArea()->setOuterBorderLeft(x);
        label->getArea()->setOuterBorderTop(y);
    }
    return nullptr;
}

}  // namespace zem
