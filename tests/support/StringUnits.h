#pragma once
// Helpers for tests that look at strings unit by unit.

#include "Core/CString.h"

#include <vector>

namespace zemtest {

// The code units of a string, whatever its width.
inline std::vector<unsigned> unitsOf(const zem::CString& s)
{
    std::vector<unsigned> out;
    for (int i = 0; i < s.getLength(); ++i)
        out.push_back(s.charAt(i));
    return out;
}

// The text as a 16-bit string.
inline zem::CString wideOf(const char* text)
{
    zem::CString s(text);
    s.toWide();
    return s;
}

}  // namespace zemtest
