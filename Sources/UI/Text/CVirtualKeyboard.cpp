#include "UI/Text/CVirtualKeyboard.h"

#include "UI/Text/CTextWrapper.h"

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
        code = int32_t(key.charAt(0));
        if (!caps && code >= 'A' && code <= 'Z')
            code += 32;
    }
    return kKeyPress;
}

}  // namespace zem
