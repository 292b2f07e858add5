#include "ScreenShot.h"

#include "TakenInput.h"
#include "TextUtil.h"

#include <cstdlib>
#include <cstring>

namespace zem {
namespace host {

namespace {

constexpr DWORD kPollMs = 5;

struct ShownWindows {
    DWORD process;
    std::vector<HWND> ours;    // this process's shown top-level windows, the top one first
    std::vector<HWND> others;  // the other programs' ones, the top one first
    size_t othersAbove = 0;    // how many of those are above the last of ours
};

BOOL CALLBACK collectShown(HWND window, LPARAM data)
{
    auto& shown = *reinterpret_cast<ShownWindows*>(data);
    if (!IsWindowVisible(window) || IsIconic(window))
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == shown.process) {
        shown.ours.push_back(window);
        shown.othersAbove = shown.others.size();
    } else {
        shown.others.push_back(window);
    }
    return TRUE;
}

ShownWindows shownWindows()
{
    ShownWindows shown{GetCurrentProcessId(), {}, {}};
    EnumWindows(collectShown, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

// A bitmap of the area's size, 32 bits a pixel, top-down, selected into a
// memory device context.
class AreaBitmap {
public:
    AreaBitmap(HDC like, int width, int height) : width(width), height(height)
    {
        memory = CreateCompatibleDC(like);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (memory && bitmap)
            previous = SelectObject(memory, bitmap);
    }
    ~AreaBitmap()
    {
        if (previous)
            SelectObject(memory, previous);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
    }
    AreaBitmap(const AreaBitmap&) = delete;
    AreaBitmap& operator=(const AreaBitmap&) = delete;

    bool isMade() const { return previous != nullptr; }
    HDC dc() const { return memory; }
    const uint8_t* pixels() const
    {
        GdiFlush();
        return static_cast<const uint8_t*>(bits);
    }
    size_t bytes() const { return size_t(width) * size_t(height) * 4; }

private:
    int width, height;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    void* bits = nullptr;
};

// The area's pixels as the screen shows them.
bool readScreen(const RECT& area, AreaBitmap& into)
{
    HDC screen = GetDC(nullptr);
    const bool done = screen && BitBlt(into.dc(), 0, 0, area.right - area.left, area.bottom - area.top, screen,
                                       area.left, area.top, SRCCOPY);
    if (screen)
        ReleaseDC(nullptr, screen);
    return done;
}

// What this process's windows painted over the area, laid one over another
// from the bottom one up, on what the screen showed (where none of them is).
void layWindows(const RECT& area, const std::vector<HWND>& ours, AreaBitmap& into)
{
    for (auto window = ours.rbegin(); window != ours.rend(); ++window) {
        RECT frame{}, part{};
        if (!GetWindowRect(*window, &frame) || !IntersectRect(&part, &frame, &area))
            continue;
        HDC source = GetWindowDC(*window);
        if (!source)
            continue;
        BitBlt(into.dc(), part.left - area.left, part.top - area.top, part.right - part.left, part.bottom - part.top,
               source, part.left - frame.left, part.top - frame.top, SRCCOPY);
        ReleaseDC(*window, source);
    }
}

BOOL CALLBACK updateWindow(HWND window, LPARAM process)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(process) && IsWindowVisible(window))
        RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return TRUE;
}

// The class of the first window of another program over the area, "" when
// none is.
std::string coveringWindow(const RECT& area, const ShownWindows& shown)
{
    for (size_t i = 0; i < shown.othersAbove; ++i) {
        const HWND window = shown.others[i];
        RECT frame{}, part{};
        if (!GetWindowRect(window, &frame) || !IntersectRect(&part, &frame, &area))
            continue;
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        return narrow(name);
    }
    return "";
}

}  // namespace

bool captureShown(HWND window, int& width, int& height, std::vector<uint8_t>& pixels, std::string& error)
{
    RECT client{};
    GetClientRect(window, &client);
    width = client.right;
    height = client.bottom;
    if (width <= 0 || height <= 0) {
        error = "the editor window is empty";
        return false;
    }
    // The screen's pixels, not the window's own: popups of the editor over
    // the window are part of what the user sees.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const RECT area{origin.x, origin.y, origin.x + width, origin.y + height};
    EnumWindows(updateWindow, LPARAM(GetCurrentProcessId()));
    HDC like = GetDC(nullptr);
    AreaBitmap screen(like, width, height), painted(like, width, height);
    if (like)
        ReleaseDC(nullptr, like);
    if (!screen.isMade() || !painted.isMade()) {
        error = "cannot make a bitmap for the screenshot (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const DWORD start = GetTickCount();
    for (;;) {
        const ShownWindows shown = shownWindows();
        if (!readScreen(area, screen)) {
            error = "cannot read the editor window's pixels (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        if (!readScreen(area, painted)) {
            error = "cannot read the editor window's pixels (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        layWindows(area, shown.ours, painted);
        if (std::memcmp(screen.pixels(), painted.pixels(), screen.bytes()) == 0)
            break;
        if (GetTickCount() - start >= kShownMs) {
            const std::string other = coveringWindow(area, shown);
            error = "the screen did not show what the editor's windows painted within " +
                    std::to_string(kShownMs / 1000) + " s" +
                    (other.empty() ? std::string() : " (a window of another program is over them: " + other + ")");
            return false;
        }
        // The thread hands what its windows painted to the display as it
        // takes its messages.
        takeOwnMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    const uint8_t* from = screen.pixels();
    pixels.assign(from, from + screen.bytes());
    return true;
}

namespace {

// How far a colour channel must move to count as a change of look: the
// last steps of a fade easing out (a level or two a frame) are not.
constexpr int kSeenLevels = 8;

// Whether two shots of `width` x `height` differ inside `area` by a change
// a user sees.
bool differInside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                  const RECT& area)
{
    if (a.size() != b.size() || a.size() != size_t(width) * size_t(height) * 4)
        return true;
    const int left = area.left < 0 ? 0 : area.left, right = area.right > width ? width : area.right;
    const int top = area.top < 0 ? 0 : area.top, bottom = area.bottom > height ? height : area.bottom;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a[at + c]) - int(b[at + c])) > kSeenLevels)
                    return true;
        }
    }
    return false;
}

}  // namespace

bool captureSettled(HWND window, const std::function<void()>& between, int& width, int& height,
                    std::vector<uint8_t>& pixels, std::string& error, const std::vector<uint8_t>* from,
                    const RECT& area)
{
    std::vector<uint8_t> before;
    int beforeWidth = -1, beforeHeight = -1;
    bool changed = from == nullptr;
    const DWORD start = GetTickCount();
    for (int shots = 1;; ++shots) {
        between();
        if (!captureShown(window, width, height, pixels, error))
            return false;
        // A look that went back to the one before (a caret blinking twice
        // meanwhile) is waited out again: the shot is of the other look.
        const bool settling = changed;
        if (from)
            changed = differInside(pixels, *from, width, height, area);
        if (settling && changed && width == beforeWidth && height == beforeHeight && pixels == before)
            return true;
        if (GetTickCount() - start >= kSettleHangMs) {
            error = std::string(changed ? "the look still changed" : "the look did not change") + " after " +
                    std::to_string(kSettleHangMs / 1000) + " s (" + std::to_string(shots) + " shots)";
            return false;
        }
        before.swap(pixels);
        beforeWidth = width;
        beforeHeight = height;
    }
}

}  // namespace host
}  // namespace zem
