#pragma once
// Small text helpers of tidewell-host: UTF-8 and UTF-16 conversion, strict
// number parsing, number formatting and a window's text on one line.

#include <cstdint>
#include <string>

namespace zem {
namespace host {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The text's lines joined by one space each, the blanks around every break
// dropped: a message of several lines fits one line of the report.
std::wstring oneLine(const std::wstring& text);

// The whole text must be the number (no trailing characters, no blanks).
bool parseDouble(const std::string& text, double& value);
bool parseInt(const std::string& text, int64_t& value);

// Shortest "%g"-style text, up to 10 significant digits.
std::string formatNumber(double value);
// A count with its noun, plural but for 1: counted(1, "call") is "1 call",
// counted(3, "call") "3 calls" (every noun the host counts takes "s").
std::string counted(int64_t count, const char* noun);
// Four characters packed first-highest, non-printing ones shown as '?'.
std::string fourCharText(int32_t code);

}  // namespace host
}  // namespace zem
