#pragma once
// What a parameter takes, as a host learns it through the interface: the
// texts it shows over its range, read at evenly spaced normalised values.
// A parameter that shows at most one text for every two of those values
// has steps. A text it takes is one it shows (as written, else without
// regard to case, when only one matches so), or a number: one within the
// numbers it shows, and one of them where it has steps; where it shows no
// numbers but has steps, a whole number counts its texts from 0.
//
// A value type; no plug-in calls of its own.

#include <string>
#include <vector>

namespace zem {
namespace host {

class ParamValues {
public:
    // `shown`: the texts at normalised values 0, 1/(n-1), ..., 1 (n >= 1).
    explicit ParamValues(std::vector<std::string> shown);

    // The normalised value showing `text`, an end of the range when shown
    // there, else the middle of the first run of values showing it.
    bool findText(const std::string& text, double& value) const;
    // The text shown that a text the parameter takes stands for: false when
    // it takes no such text. A number within a range it shows without steps
    // gives an empty `shown`: the plug-in's own conversion reads it.
    bool resolve(const std::string& text, std::string& shown) const;
    // The text shown nearest to a normalised value.
    const std::string& textAt(double normalized) const;
    bool stepped() const;
    // What it takes, for an error: "Off or On (0 to 1)", "0 to 9 in whole
    // steps", "numbers from 0.000 to 2.000".
    std::string describe() const;

private:
    // Each text once, in the order first shown.
    std::vector<std::string> distinctTexts() const;
    // The smallest and largest number shown; false when none is.
    bool numberRange(double& lowest, double& highest, std::string& lowText, std::string& highText) const;

    std::vector<std::string> shown_;
};

}  // namespace host
}  // namespace zem
