// The on-screen keyboards' keys.

#include "UI/Text/CTextWrapper.h"
#include "UI/Text/CVirtualKeyboard.h"

#include <gtest/gtest.h>

using namespace zem;

// The first column is the key's label. Labels such as "OK" match only in this exact case: "ok"
// falls through to its first character. With caps on a character passes as written, so "ok" gives
// 'o' and not 'O'; with caps off 'Q' becomes 'q'.
TEST(VirtualKeyboard, KeysMapToKeyCodes)
{
    struct Case {
        const char* key;
        bool hasCaps, capsOn;
        CVirtualKeyboard::Action action;
        int32_t code;
    } cases[] = {
        {"OK", true, true, CVirtualKeyboard::kKeyPress, kKeyEnter},
        {"Cancel", true, false, CVirtualKeyboard::kKeyPress, kKeyEscape},
        {"Bkspace", false, false, CVirtualKeyboard::kKeyPress, kKeyBackspace},
        {"Tab", true, true, CVirtualKeyboard::kKeyPress, kKeyTab},
        {"Q", true, true, CVirtualKeyboard::kKeyPress, 'Q'},
        {"Q", true, false, CVirtualKeyboard::kKeyPress, 'q'},
        {"K", false, true, CVirtualKeyboard::kKeyPress, 'k'},  // no caps button: caps off
        {"7", true, false, CVirtualKeyboard::kKeyPress, '7'},
        {".", true, false, CVirtualKeyboard::kKeyPress, '.'},
        {" ", true, false, CVirtualKeyboard::kKeyPress, ' '},
        {"ok", true, true, CVirtualKeyboard::kKeyPress, 'o'},
        {"CAPS", true, true, CVirtualKeyboard::kToggleCaps, 0},
        // A caps key without a caps button does nothing (it must not send -1).
        {"CAPS", false, false, CVirtualKeyboard::kNothing, 0},
        {"", true, true, CVirtualKeyboard::kNothing, 0},
    };
    for (const Case& c : cases) {
        // No row expects -99, so a key press that leaves the code unwritten fails the comparison
        // below.
        int32_t code = -99;
        EXPECT_EQ(CVirtualKeyboard::mapKey(c.key, c.hasCaps, c.capsOn, code), c.action) << c.key;
        // For the other actions the table's 0 is only a filler, and the code is not compared.
        if (c.action == CVirtualKeyboard::kKeyPress) {
            EXPECT_EQ(code, c.code) << c.key;
        }
    }
}
