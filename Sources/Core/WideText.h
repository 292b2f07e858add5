#pragma once
// Texts for the wide system calls. An 8-bit string goes to the system widened
// byte by byte; 16-bit strings go as they are. Paths handed back use '/'.
// Also the text of a system error code for messages.

#include "Core/CString.h"

#include <windows.h>

#include <cstring>

namespace zem {

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Win32 wide characters are 16-bit");

// A 16-bit copy; 8-bit characters become the code units of the same value.
inline CString widened(const CString& s)
{
    CString w(s);
    w.toWide();
    return w;
}

// The units of a 16-bit string as the system takes them.
inline const wchar_t* wideChars(const CString& wide)
{
    return reinterpret_cast<const wchar_t*>(wide.wideText());
}

inline wchar_t* wideChars(CString& wide)
{
    return static_cast<wchar_t*>(wide.getData());
}

// A 16-bit string of `length` units from the system.
inline CString wideString(const wchar_t* text, size_t length)
{
    CString s;
    s.toWide();
    memcpy(s.setLength(int(length), false), text, length * sizeof(wchar_t));
    return s;
}

// Turns every backslash of a 16-bit string into '/'.
inline void toForwardSlashes(CString& wide)
{
    wchar_t* p = wideChars(wide);
    for (int i = 0; i < wide.getLength(); ++i)
        if (p[i] == L'\\')
            p[i] = L'/';
}

// A file or folder name as a wide system call takes it: widened, with '/'.
inline CString systemPath(const CString& name)
{
    CString wide = widened(name);
    toForwardSlashes(wide);
    return wide;
}

// A system error code in decimal, as the system reports it (unsigned).
inline CString systemErrorText(DWORD code)
{
    return CString::fromInt64(int64_t(code));
}

}  // namespace zem
