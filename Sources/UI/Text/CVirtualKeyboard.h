#pragma once
// The keys of the on-screen keyboards: what a key's text does to the text
// view that opened the keyboard. The view resolves the keyboard's caps
// button and passes its state; a key code goes on as a "key-press".

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CObject;

class CVirtualKeyboard {
public:
    enum Action {
        kNothing,     // an empty key, or "CAPS" on a keyboard without a caps button
        kKeyPress,    // send the key code
        kToggleCaps,  // flip the caps button's "is-active"
    };

    // "OK", "Cancel", "Bkspace" and "Tab" give Enter, Escape, Backspace and
    // Tab; any other text its first code unit, A to Z lowered while caps is
    // off. A keyboard without a caps button has caps off.
    static Action mapKey(const CString& key, bool hasCapsButton, bool isCapsOn, int32_t& code);
    // Shows the caps state: the caps button takes its state "off" while caps
    // is off, and the "label" of each letter key beside it (a key whose
    // "params" hold one letter A to Z) shows what that key types now.
    [[nodiscard]] static CErrorList* showCase(CObject* capsButton, bool isCapsOn);
};

}  // namespace zem
