/*
 * Ties a text field to one element of a UI parameter, in both directions. init makes the parameter
 * child and perhaps a controller child, and initChilds then reads "element" and shows the first
 * value. Changes of the parameter come in through updateUIParam, which rewrites the title; typed
 * text goes out through onTextChanged. Mouse input passes to the controller first, when there is
 * one, and then to the text view.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CUIParam.h"

namespace zem {

namespace {

// The value's text as the title stores it: a brace in a typed name starts
// no value reference (the text view shows it unescaped).
CString titleOf(const CString& text)
{
    // A typed "A{1}" is stored as "A\{1}". Text compared with the parameter's value must be the
    // unescaped form, so the escape is added just where the title is set.
    CString title = text;
    title.replaceAll("{", "\\{");
    return title;
}

CErrorList* elementHandler(CObject* object)
{
    CErrorList* err = static_cast<CReadOut*>(object)->handleElementUpdate();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CReadOut::registerScheme(CClassInfo* info)
{
    CTextView::registerScheme(info);
    info->addAttrHandler("element", elementHandler);
}

CErrorList* CReadOut::init()
{
    if (CErrorList* err = CTextView::init())
        return ZEM_ERROR(err, fullName);
    // A value too long for the field shows how it starts.
    wrapper->isEllipsized = true;
    // No element has been shown yet. The -1 makes the first reading of element 0 in initChilds
    // count as a change, so the value gets displayed.
    element = -1;
    const CString bridge = getStringAttrCopy("bridge", emptyString);
    const CString groupSelector = getStringAttrCopy("group-selector", emptyString);
    const CString sharedAttribute = getStringAttrCopy("shared-attribute", emptyString);
    hasSharedAttribute = !sharedAttribute.isEmpty();
    // With neither binding there is no parameter child, and the field stays a plain one.
    if (bridge.isEmpty() && sharedAttribute.isEmpty())
        return nullptr;
    CAttrMap creation;
    creation.findOrInsert("bridge").setString(bridge);
    creation.findOrInsert("group-selector").setString(groupSelector);
    creation.findOrInsert("shared-attribute").setString(sharedAttribute);
    const CString sharedName = getStringAttrCopy("shared-attribute-name", emptyString);
    if (!sharedName.isEmpty()) {
        CString reference("{*/");
        reference.append(sharedAttribute);
        reference.appendText(" ");
        reference.append(sharedName);
        reference.appendText("}");
        creation.findOrInsert("shared-attribute-value").setString(reference);
    }
    CUIParam* param = nullptr;
    if (CErrorList* err = createChild(param, "ui:ui-param", "ui-param", true, &creation, nullptr))
        return ZEM_ERROR(err, fullName);
    // A failure here is logged and init still succeeds: the mouse handlers test controller before
    // they use it, so the read-out works without dragging.
    if (getBoolAttr("needs-ui-param-controller", false) && param) {
        CAttrMap controllerAttributes;
        controllerAttributes.findOrInsert("ui-param").setString(param->getFullName());
        CUIParamController* made = nullptr;
        logError(createChild(made, "ui:ui-param-controller", "ui-param-controller", true, &controllerAttributes,
                             nullptr));
        controller = made;
    }
    return nullptr;
}

CErrorList* CReadOut::initChilds()
{
    if (CErrorList* err = CTextView::initChilds())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = handleElementUpdate())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::handleElementUpdate()
{
    // Without a parameter the element is left unread, so a plain field is not disabled for having
    // none.
    if (!uiParam)
        return nullptr;
    const int32_t e = getIntAttr("element", 0);
    if (e == element)
        return nullptr;
    // Stored before the two calls below, as both work from the member and not from the attribute.
    element = e;
    if (CErrorList* err = updateDisabled())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = updateUIParam(uiParam, 0, 0))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::updateDisabled()
{
    // Both conditions are judged afresh at each call, so activating the parameter does not enable
    // a read-out whose element is negative.
    const bool disabled = (uiParam && !uiParam->updateActive()) || element < 0;
    if (CErrorList* err = setDisabled(disabled))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CReadOut::uiParamAdded(CUIParam* param)
{
    uiParam = param;
}

void CReadOut::uiParamActivated(CUIParam* param)
{
    if (param && param == uiParam)
        logError(updateDisabled());
}

void CReadOut::uiParamDeactivated(CUIParam* param)
{
    if (param && param == uiParam)
        logError(updateDisabled());
}

CString CReadOut::valueText(CUIParam* param)
{
    CString text;
    // Any negative element is none: the parameter has no such element.
    if (element >= 0 && param)
        param->getValueText(element, text);
    if (text.isEmpty())
        text = getStringAttrCopy("default-value", emptyString);
    return text;
}

// The range of changed elements is ignored: the text of the one element shown is read again at
// each call.
CErrorList* CReadOut::updateUIParam(CUIParam* param, int, int)
{
    displayText = valueText(param);
    if (CErrorList* err = setAttribute("title", titleOf(displayText), true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::onTextChanged()
{
    if (uiParam) {
        // The parameter is asked again instead of trusting displayText, so the comparison below is
        // with its present value.
        const CString current = valueText(uiParam).trimmed();
        CString typed;
        if (wrapper && wrapper->getParagraphCount() > 0)
            typed = wrapper->getParagraph(0).text.trimmed();
        // Clearing the field commits "default-value", not an empty text.
        if (typed.isEmpty())
            typed = getStringAttrCopy("default-value", emptyString);
        // The title goes back to the parameter's own text before the change starts. The typed text
        // is never put in the title here, so the field does not keep a text the parameter did not
        // take.
        if (CErrorList* err = setAttribute("title", titleOf(current), true))
            return ZEM_ERROR(err, fullName);
        // Unchanged text opens no change on the parameter. Both sides were trimmed, so added
        // blanks at the ends do not count as an edit, unless the default text stands in for an
        // empty one.
        if (element >= 0 && typed != current) {
            uiParam->beginChange(false, -1);
            uiParam->setValueText(element, typed);
            uiParam->endChange();
        }
    } else if (!hasSharedAttribute) {
        // A plain field has no other source for its text, so the typed text itself becomes the
        // title.
        CString typed;
        if (wrapper && wrapper->getParagraphCount() > 0)
            typed = wrapper->getParagraph(0).text.trimmed();
        if (CErrorList* err = setAttribute("title", titleOf(typed), true))
            return ZEM_ERROR(err, fullName);
    }
    if (CErrorList* err = sendEvent("text-changed", false))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::onMousePress(CEventParams* params)
{
    if (controller && element >= 0)
        controller->beginDrag(CUIParamController::kOffsetMode, element, 1, nullptr);
    if (CErrorList* err = CTextView::onMousePress(params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::onMouseMove(CEventParams* params)
{
    if (controller && element >= 0)
        controller->drag(paramBool(params, "is-shift"), false, true);
    if (CErrorList* err = CTextView::onMouseMove(params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::onMouseRelease(CEventParams* params)
{
    // Unlike the press, this does not ask for a valid element: a drag has to end even if the
    // element became negative while it ran.
    if (controller)
        controller->endDrag();
    if (CErrorList* err = CTextView::onMouseRelease(params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::onMouseCancel()
{
    if (controller)
        controller->endDrag();
    if (CErrorList* err = CTextView::onMouseCancel())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CReadOut::onMouseWheel(CEventParams* params)
{
    if (controller && element >= 0) {
        controller->wheel(paramDouble(params, "delta"), element, 1, paramBool(params, "is-shift"));
    }
    if (CErrorList* err = CTextView::onMouseWheel(params))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

}  // namespace zem
