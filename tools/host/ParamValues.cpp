/*
 * Turns a requested parameter text into one of the texts the plug-in shows, or accepts it as a
 * number on a continuous range, working only from the sampled list of shown texts. resolve picks
 * the text, findText maps a shown text back to a normalised value and textAt goes the other way.
 * stepped and numberRange decide how a number is read, and describe follows the same cases to word
 * what is accepted. After construction the methods only read shown_, so they can be called in any
 * order.
 */
#include "ParamValues.h"

#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zem {
namespace host {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    // The size check keeps std::equal from reading past the end of b. The casts are needed because
    // std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A number, alone or before a space and a unit ("10 ms").
bool leadingNumber(const std::string& text, double& value)
{
    // The second try cuts "10 ms" to "10". Without a space, find gives npos and substr hands over
    // the whole text again.
    return parseDouble(text, value) || parseDouble(text.substr(0, text.find(' ')), value);
}

// Texts joined as a list: "A, B or C"; a long list shows its first ones.
std::string listTexts(const std::vector<std::string>& texts)
{
    constexpr size_t kListed = 12;
    std::string out;
    for (size_t i = 0; i < texts.size() && i < kListed; ++i) {
        // Three texts give "A, B or C": the comma at i = 1, the "or" at i = 2. A list longer than
        // kListed never reaches its last text here, so it gets commas only.
        if (i > 0)
            out += i + 1 == texts.size() ? " or " : ", ";
        out += texts[i];
    }
    if (texts.size() > kListed)
        out += ", ... (" + std::to_string(texts.size()) + " texts)";
    return out;
}

}  // namespace

ParamValues::ParamValues(std::vector<std::string> shown) : shown_(std::move(shown)) {}

bool ParamValues::findText(const std::string& text, double& value) const
{
    const int last = int(shown_.size()) - 1;
    int first = -1, end = -1;
    for (int k = 0; k <= last; ++k) {
        if (shown_[size_t(k)] == text) {
            if (first < 0)
                first = k;
            end = k;
        } else if (first >= 0) {
            // Only the first unbroken run counts; the same text coming back later in the range is
            // ignored.
            break;
        }
    }
    // With 11 values (last = 10), a run from 4 to 6 gives 10 / 20 = 0.5, and a run from 8 to 10
    // gives 1. The start is tested first, so a text shown over the whole range gives 0.
    if (first < 0)
        return false;
    // A state at an end of the range is that end (a switch's On is 1, as the
    // plug-in's own 1 gives); one between is the middle of its run.
    value = first == 0 || last == 0 ? 0.0 : end == last ? 1.0 : double(first + end) / (2.0 * last);
    return true;
}

bool ParamValues::resolve(const std::string& text, std::string& shown) const
{
    shown.clear();
    const std::vector<std::string> texts = distinctTexts();
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
        shown = text;
        return true;
    }
    // Without regard to case only when that leaves no doubt.
    const auto sameText = [&](const std::string& t) { return sameIgnoringCase(t, text); };
    // Exact matches were taken above, so a parameter showing both "a" and "A" can still be given
    // either one.
    if (std::count_if(texts.begin(), texts.end(), sameText) == 1) {
        shown = *std::find_if(texts.begin(), texts.end(), sameText);
        return true;
    }
    double number = 0.0;
    if (!leadingNumber(text, number))
        return false;
    double lowest = 0.0, highest = 0.0;
    std::string lowText, highText;
    // With steps shown as Sine, Saw and Square, 1 picks Saw, while 1.5 and 3 are refused.
    if (!numberRange(lowest, highest, lowText, highText)) {
        // Texts only: a whole number counts them.
        if (!stepped() || number != std::floor(number) || number < 0.0 || number >= double(texts.size()))
            return false;
        shown = texts[size_t(number)];
        return true;
    }
    if (number < lowest || number > highest)
        return false;
    if (!stepped())
        return true;
    // Compared as numbers, so "2" finds a step shown as "2.0". A number between two steps matches
    // none and is refused.
    for (const std::string& t : texts) {
        double shownNumber = 0.0;
        if (parseDouble(t, shownNumber) && shownNumber == number) {
            shown = t;
            return true;
        }
    }
    return false;
}

const std::string& ParamValues::textAt(double normalized) const
{
    // Needs at least one shown text, as size() - 1 would wrap on an empty list. With 11 texts,
    // 0.26 becomes 2.6 and rounds to index 3; values outside 0 to 1 are clamped to the ends.
    const double last = double(shown_.size() - 1);
    return shown_[size_t(std::lround(std::min(std::max(normalized, 0.0), 1.0) * last))];
}

bool ParamValues::stepped() const
{
    // Ten distinct texts over 20 values count as steps, over 19 they do not.
    return distinctTexts().size() * 2 <= shown_.size();
}

std::string ParamValues::describe() const
{
    const std::vector<std::string> texts = distinctTexts();
    double lowest = 0.0, highest = 0.0;
    std::string lowText, highText;
    if (!numberRange(lowest, highest, lowText, highText)) {
        const std::string listed = listTexts(texts);
        return stepped() ? listed + " (0 to " + std::to_string(texts.size() - 1) + ")" : listed;
    }
    std::vector<std::string> words;
    // Texts that are no numbers are named ahead of the numbers, as in "Off or 1 to 9 in whole
    // steps".
    for (const std::string& t : texts) {
        double number = 0.0;
        if (!parseDouble(t, number))
            words.push_back(t);
    }
    std::string numbers;
    if (!stepped()) {
        numbers = "numbers from " + lowText + " to " + highText;
    } else {
        // Consecutive whole numbers read as a range; other steps are listed.
        std::vector<std::string> steps;
        bool whole = true;
        for (const std::string& t : texts) {
            double number = 0.0;
            if (parseDouble(t, number)) {
                steps.push_back(t);
                whole = whole && number == std::floor(number);
            }
        }
        // Steps 0 to 9 give 9 - 0 + 1 = 10, equal to their count. Steps 1, 2 and 4 give 4 against
        // a count of 3, so the gap makes them a list.
        if (whole && highest - lowest + 1.0 == double(steps.size()))
            numbers = lowText + " to " + highText + " in whole steps";
        else
            numbers = listTexts(steps);
    }
    return words.empty() ? numbers : listTexts(words) + " or " + numbers;
}

std::vector<std::string> ParamValues::distinctTexts() const
{
    // The order is part of the result, because resolve uses a whole number as an index into this
    // list.
    std::vector<std::string> texts;
    for (const std::string& t : shown_)
        if (std::find(texts.begin(), texts.end(), t) == texts.end())
            texts.push_back(t);
    return texts;
}

bool ParamValues::numberRange(double& lowest, double& highest, std::string& lowText, std::string& highText) const
{
    bool any = false;
    for (const std::string& t : shown_) {
        double number = 0.0;
        if (!parseDouble(t, number))
            continue;
        // `any` makes the first number set both ends, so the callers' starting values play no
        // part. The strict comparisons keep the earliest text when two texts show the same number.
        if (!any || number < lowest) {
            lowest = number;
            lowText = t;
        }
        if (!any || number > highest) {
            highest = number;
            highText = t;
        }
        any = true;
    }
    return any;
}

}  // namespace host
}  // namespace zem
