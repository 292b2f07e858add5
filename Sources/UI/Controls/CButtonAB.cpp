/*
 * Keeps one flag for the side shown and redraws both labels from it whenever onPushedChanged is
 * called. A left release flips the flag and then runs the base button's release, while showSide
 * sets it from outside, runs the "side-change" commands and refreshes the labels itself. The
 * labels must first be found by initChilds.
 */
#include "UI/Controls/CButtonAB.h"

namespace zem {

CErrorList* CButtonAB::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked(labelsView, ".labels"))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked(labelA, ".labels.a"))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked(labelB, ".labels.b"))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButtonAB::onMouseRelease(CEventParams* params)
{
    // The flip comes before the base release, so labels redrawn while the pushed look ends already
    // mark the new side in bold.
    isStateA = !isStateA;
    if (CErrorList* err = CButton::onMouseRelease(params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButtonAB::onPushedChanged(bool pushed)
{
    // Until initChilds has found all three labels, a change of look succeeds without effect.
    if (!labelsView || !labelA || !labelB)
        return nullptr;
    if (CErrorList* err = labelsView->setAttribute("inner-border", CString(pushed ? "LT1" : "BR1"), true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = labelA->setAttribute("title", CString(isStateA ? "[B]A[/B]" : "A"), true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = labelB->setAttribute("title", CString(isStateA ? "B" : "[B]B[/B]"), true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CButtonAB::showSide(bool stateA)
{
    if (stateA == isStateA)
        return nullptr;
    isStateA = stateA;
    if (CErrorList* err = runCommands("side-change", nullptr))
        return ZEM_ERROR(err, fullName);
    // The labels as a release leaves them.
    if (CErrorList* err = onPushedChanged(false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
