/*
 * Turns the text of an on-screen key into a key code or a caps toggle, and relabels the letter
 * keys to match the caps state. showCase() asks mapKey() for each letter's code, so a label and
 * the character its key types follow the same rule. Neither method keeps state: the caller passes
 * in whether caps is on.
 */
#include "UI/Text/CVirtualKeyboard.h"

#include "Core/CObject.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/View/CViewBaseState.h"

namespace zem {

CVirtualKeyboard::Action CVirtualKeyboard::mapKey(const CString& key, bool hasCapsButton, bool isCapsOn,
                                                  int32_t& code)
{
    code = 0;
    if (key.isEmpty())
        return kNothing;
    const bool caps = hasCapsButton && isCapsOn;
    if (key == "OK")
        code = kKeyEnter;
    else if (key == "Cancel")
        code = kKeyEscape;
    else if (key == "Bkspace")
        code = kKeyBackspace;
    else if (key == "Tab")
        code = kKeyTab;
    else if (key == "CAPS")
        return hasCapsButton ? kToggleCaps : kNothing;
    else {
        // Only the first code unit counts. With caps off 'A' (65) becomes 'a' (97), while digits
        // and signs stay as they are.
        code = int32_t(key.charAt(0));
        if (!caps && code >= 'A' && code <= 'Z')
            code += 32;
    }
    return kKeyPress;
}

CErrorList* CVirtualKeyboard::showCase(CObject* capsButton, bool isCapsOn)
{
    CObject* row = capsButton ? capsButton->getParent() : nullptr;
    if (!row)
        return nullptr;
    // The button is lit by its own look; caps off unlights it.
    if (auto* view = dynamic_cast<CViewBaseState*>(capsButton)) {
        CErrorList* err = isCapsOn ? view->unsetStates("off", true) : view->setStates("off", true);
        if (err)
            return ZEM_ERROR(err, capsButton->getFullName());
    }
    // The letter keys are looked for among the children of the button's own parent.
    for (int i = 0; i < row->getChildCount(); ++i) {
        CObject* key = row->getChild(i);
        CObject* params = key->findObject(".params");
        CObject* label = key->findObject(".label");
        const CString text = params ? params->getStringAttrCopy("key", CString()) : CString();
        if (!label || text.getLength() != 1 || text.charAt(0) < 'A' || text.charAt(0) > 'Z')
            continue;
        int32_t code = 0;
        mapKey(text, true, isCapsOn, code);
        CString title;
        title.appendChar(char(code));
        // The first failure ends the loop, so the keys after it keep their old labels.
        if (CErrorList* err = label->setAttribute("title", title, true))
            return ZEM_ERROR(err, key->getFullName());
    }
    return nullptr;
}

}  // namespace zem
