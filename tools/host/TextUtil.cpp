/*
 * Converts text between UTF-8 and UTF-16, flattens it to one line, and turns numbers into text and
 * back. The functions share no state. The parsers report failure by returning false and write
 * their result only on success, so a caller's default survives bad input.
 */
#include "TextUtil.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zem {
namespace host {

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The first call only measures, the second fills. The explicit length leaves the terminator
    // out of the count; a length of 0 would be an error to Windows, hence the early return above.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

std::string narrow(const std::wstring& utf16)
{
    if (utf16.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring oneLine(const std::wstring& text)
{
    std::wstring out;
    // Joining waits for the next kept character, so breaks at the start or end add no space: "a
    // \r\n\n  b\n" becomes "a b".
    bool broken = false;  // a line ended since the last character kept
    for (const wchar_t c : text) {
        const bool blank = c == L' ' || c == L'\t';
        if (c == L'\r' || c == L'\n') {
            while (!out.empty() && (out.back() == L' ' || out.back() == L'\t'))
                out.pop_back();
            broken = true;
        } else if (!(broken && blank)) {
            if (broken && !out.empty())
                out += L' ';
            broken = false;
            out += c;
        }
    }
    return out;
}

bool parseDouble(const std::string& text, double& value)
{
    if (text.empty() || text[0] == ' ' || text[0] == '\t')
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Comparing with the full size refuses trailing characters and embedded NULs; v == v is false
    // only for NaN. errno was cleared first because strtod sets it on a range error but never
    // resets it.
    if (end != text.c_str() + text.size() || errno == ERANGE || !(v == v))
        return false;
    value = v;
    return true;
}

bool parseInt(const std::string& text, int64_t& value)
{
    if (text.empty() || text[0] == ' ' || text[0] == '\t')
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE)
        return false;
    value = v;
    return true;
}

std::string formatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string counted(int64_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string fourCharText(int32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Shifting as unsigned keeps the sign bit from smearing: 0x41420043 gives "AB?C".
        const char c = char(uint32_t(code) >> shift & 0xFF);
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

}  // namespace host
}  // namespace zem
