#pragma once
// Screenshots of the host tests: reading them back, writing them, and
// holding them against each other or against a reference image beside the
// test (the comparison itself is PixelCompare.h).
//
// A reference comparison that fails writes the shot and a diff image (the
// differing pixels in red on the faded shot) beside the reference and names
// the three files in its message as the machine running Wine names them,
// with how to retake the references. With TIDEWELL_RETAKE set (not "0") it writes the shot
// over a reference it differs from instead, and passes: that is how every
// reference is retaken after a deliberate change (scripts/retake-references.sh).

#include "PixelCompare.h"
#include "PngFile.h"
#include "PngReader.h"
#include "TextUtil.h"
#include "WavFile.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hosttest {

using zemtest::channelDistance;
using zemtest::compareImages;
using zemtest::crop;
using zemtest::kTolerance;
using zemtest::Rect;

inline std::string loadPng(const std::string& path, zemtest::PngImage& image)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zem::host::readFileBytes(path, bytes, error))
        return error;
    return zemtest::readPng(bytes, image);
}

// Writes an image as the host's screenshots are written; "" or the error.
inline std::string savePng(const zemtest::PngImage& image, const std::string& path)
{
    std::vector<uint8_t> bytes;
    for (uint32_t p : image.pixels)
        for (int shift : {0, 8, 16, 24})
            bytes.push_back(shift == 24 ? 0 : uint8_t(p >> shift));
    std::string error;
    zem::host::writePng(path, image.width, image.height, bytes.data(), size_t(image.width) * 4, error);
    return error;
}

// "" when the two images have one size and every pixel (inside `area`) is
// within the tolerance, else what differs.
inline std::string difference(const zemtest::PngImage& shot, const zemtest::PngImage& reference)
{
    return compareImages(shot, reference).text();
}

inline std::string difference(const zemtest::PngImage& shot, const zemtest::PngImage& reference, const Rect& area)
{
    return compareImages(shot, reference, area).text();
}

// How many pixels inside `r` differ by more than the tolerance (all of them
// for images of different sizes).
inline int changedPixels(const zemtest::PngImage& a, const zemtest::PngImage& b, const Rect& r)
{
    return compareImages(a, b, r).count;
}

// A look taken once the editor has settled after input (a fade running, an
// input message still on its way): the host's "settled" shot, taken once a
// shot equals the one two idle calls before it, however many that takes.
struct SettledShot {
    std::string stem;  // the shot is stem.png

    std::string path() const { return stem + ".png"; }
    std::string script() const { return "settled " + path() + "\n"; }
    // The settled look into `image`: "" or why there is none.
    std::string load(zemtest::PngImage& image) const
    {
        const std::string error = loadPng(path(), image);
        return error.empty() ? "" : path() + ": " + error;
    }
};

// Whether this run retakes the references (TIDEWELL_RETAKE set, not "0").
inline bool retakingReferences()
{
    char value[8] = {};
    const DWORD n = GetEnvironmentVariableA("TIDEWELL_RETAKE", value, sizeof value);
    return n > 0 && n < sizeof value && std::string(value) != "0";
}

// A path as the machine running Wine names it (Z:\work\a.png is
// /work/a.png, a file of the prefix's C: its place in the prefix), so that a
// failure's files open from there as they are written. Wine names only
// paths whose folder is there; a Z: path is then read as Wine's default
// drive Z: (the root) is. Not under Wine, the path as given.
inline std::string hostPath(const std::string& path)
{
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return path;
    if (char* name = unixName(zem::host::widen(path).c_str())) {
        std::string out(name);
        HeapFree(GetProcessHeap(), 0, name);
        return out;
    }
    if (path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':' || path[2] != '\\')
        return path;
    std::string out = path.substr(2);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// What a failing reference comparison ends with.
constexpr const char* kRetakeHint =
    "; if the editor's looks changed on purpose, retake the references: bash scripts/retake-references.sh "
    "(docs/screen-tests.md)";

// How a shot is held against a reference image.
struct ReferenceCheck {
    Rect area{0, 0, 0, 0};  // of the shot, in a reference of the shot's size; empty: the whole shot
    int slack = 0;          // pixels that may differ (a caret that blinks)
    bool owned = true;      // false: another test takes the reference, a retake leaves it
};

// "" when `shot` matches the reference image at `path` (a whole shot, or
// the crop the caller made), else what differs and where the shot and the
// diff image were written: `path` with ".actual.png" and ".diff.png" for
// ".png" (with the area's corner when the check has one), each a host path,
// then how to retake the references.
inline std::string matchReference(const zemtest::PngImage& shot, const std::string& path,
                                  const ReferenceCheck& check = {})
{
    const bool retake = retakingReferences();
    if (retake && !check.owned)
        return "";
    const Rect area = check.area.width > 0 ? check.area : zemtest::wholeOf(shot);
    zemtest::PngImage reference;
    const std::string unreadable = loadPng(path, reference);
    zemtest::PixelDifference d;
    if (unreadable.empty()) {
        d = compareImages(shot, reference, area);
        if (d.sameSize && d.count <= check.slack)
            return "";
    }
    if (retake) {
        const std::string error = savePng(shot, path);
        if (error.empty())
            std::printf("retook %s\n", path.c_str());
        return error;
    }
    const std::string referencePath = hostPath(path);
    if (!unreadable.empty()) {
        std::string why = unreadable;
        const size_t at = why.find(path);
        if (at != std::string::npos)
            why.replace(at, path.size(), referencePath);
        return referencePath + ": " + why + kRetakeHint;
    }
    std::string stem = path.substr(0, path.size() - (path.size() > 4 ? 4 : 0));
    if (check.area.width > 0)
        stem += "-at-" + std::to_string(area.x) + "-" + std::to_string(area.y);
    const std::string actual = stem + ".actual.png", diff = stem + ".diff.png";
    std::string text = referencePath + ": " + d.text();
    if (check.slack > 0)
        text += " (" + std::to_string(check.slack) + " may)";
    const std::string actualError = savePng(shot, actual);
    text += actualError.empty() ? "; the shot is " + hostPath(actual) : "; the shot not written: " + actualError;
    if (d.sameSize) {
        const std::string diffError = savePng(zemtest::diffImage(shot, reference, area), diff);
        text += diffError.empty() ? ", its differing pixels are red in " + hostPath(diff)
                                  : "; no diff image: " + diffError;
    }
    return text + kRetakeHint;
}

}  // namespace hosttest
