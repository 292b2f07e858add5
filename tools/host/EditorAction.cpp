// --editor and --shot: the plug-in's editor in a top-level window of the
// host, idled about 40 times a second, and its pixels taken as a PNG.

#include "Actions.h"
#include "EditorScript.h"
#include "PngFile.h"
#include "TextUtil.h"

#include <windows.h>

#include <fstream>
#include <iostream>
#include <vector>

namespace zem {
namespace host {

namespace {

constexpr DWORD kFrameMs = 25;  // 40 idle calls a second
const wchar_t kHostWindowClass[] = L"TidewellHostEditorWindow";

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Closing the window from outside ends the run early; the editor closes
    // first, while its parent still exists.
    if (message == WM_CLOSE) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The top-level window the editor opens in: its client area the editor's
// size, above other windows so that the screen holds the editor's pixels.
class HostWindow {
public:
    bool create(int width, int height, const std::string& title, std::string& error)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        if (!GetClassInfoExW(instance, kHostWindowClass, &info)) {
            info.lpfnWndProc = &hostWindowProc;
            info.hInstance = instance;
            info.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
            info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            info.lpszClassName = kHostWindowClass;
            if (!RegisterClassExW(&info)) {
                error = "cannot register the editor window's class (error " + std::to_string(GetLastError()) + ")";
                return false;
            }
        }
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        const DWORD exStyle = WS_EX_TOPMOST;
        RECT frame = {0, 0, width, height};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        handle = CreateWindowExW(exStyle, kHostWindowClass, widen(title).c_str(), style, 0, 0,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                 nullptr);
        if (!handle) {
            error = "cannot create the editor window (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        // The mouse starts off the editor, wherever an earlier run left it:
        // the editor's views answer a mouse over them (hover), and its first
        // pictures must not depend on that.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        return true;
    }
    ~HostWindow()
    {
        if (handle)
            DestroyWindow(handle);
    }
    HWND get() const { return handle; }
    bool closeAsked() const { return GetWindowLongPtrW(handle, GWLP_USERDATA) != 0; }

private:
    HWND handle = nullptr;
};

void pumpUntil(DWORD deadline)
{
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const DWORD now = GetTickCount();
        if (int32_t(deadline - now) <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
    }
}

// The pixels of `window`'s client area as the screen shows them, top-down,
// 4 bytes each (blue, green, red, unused).
bool capture(HWND window, int& width, int& height, std::vector<uint8_t>& pixels, std::string& error)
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
    HDC source = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool done = false;
    if (source && memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        done = BitBlt(memory, 0, 0, width, height, source, origin.x, origin.y, SRCCOPY) != 0;
        GdiFlush();
        if (done) {
            const auto* from = static_cast<const uint8_t*>(bits);
            pixels.assign(from, from + size_t(width) * size_t(height) * 4);
        }
        SelectObject(memory, previous);
    }
    if (!done)
        error = "cannot read the editor window's pixels (error " + std::to_string(GetLastError()) + ")";
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    if (source)
        ReleaseDC(nullptr, source);
    return done;
}

}  // namespace

int runEditor(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error)
{
    Session session;
    if (!startSession(module, options, session, error))
        return kExitFailure;
    CPluginInstance& plugin = *session.instance;
    if (!plugin.hasFlag(vst::kEffectFlagHasEditor)) {
        error = "the plug-in has no editor";
        return kExitFailure;
    }
    int width = 0, height = 0;
    if (!plugin.editorSize(width, height) || width <= 0 || height <= 0) {
        error = "the plug-in gives no editor rectangle";
        return kExitFailure;
    }
    HostWindow window;
    if (!window.create(width, height, "tidewell-host: " + plugin.effectName(), error))
        return kExitFailure;
    if (!plugin.dispatch(vst::kEffectEditOpen, 0, 0, window.get())) {
        error = "the plug-in did not open its editor";
        return kExitFailure;
    }
    ShowWindow(window.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.get());
    out << "editor: " << width << " x " << height << " pixels, open\n";

    int frames = 0;
    DWORD next = GetTickCount();
    auto idle = [&](int count) {
        for (int i = 0; i < count && !window.closeAsked(); ++i) {
            next += kFrameMs;
            pumpUntil(next);
            plugin.dispatch(vst::kEffectEditIdle);
            ++frames;
        }
    };
    if (!options.scriptPath.empty()) {
        std::vector<ScriptCommand> commands;
        std::ifstream file;
        if (options.scriptPath != "-") {
            file.open(options.scriptPath);
            if (!file) {
                error = "cannot read the script " + options.scriptPath;
                plugin.dispatch(vst::kEffectEditClose);
                return kExitFailure;
            }
        }
        bool isOpen = true;
        EditorScriptHost scriptHost;
        scriptHost.window = window.get();
        scriptHost.frames = idle;
        scriptHost.shot = [&](const std::string& path, std::string& why) {
            HWND child = GetWindow(window.get(), GW_CHILD);
            HWND from = child ? child : window.get();
            RedrawWindow(from, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            int w = 0, h = 0;
            std::vector<uint8_t> pixels;
            if (!capture(from, w, h, pixels, why) || !writePng(path, w, h, pixels.data(), size_t(w) * 4, why))
                return false;
            out << "screenshot: " << path << " (" << w << " x " << h << ")\n";
            return true;
        };
        scriptHost.params = [&](std::ostream& to) { printParams(plugin, to); };
        scriptHost.close = [&]() {
            plugin.dispatch(vst::kEffectEditClose);
            isOpen = false;
        };
        scriptHost.open = [&](std::string& why) {
            if (!plugin.dispatch(vst::kEffectEditOpen, 0, 0, window.get())) {
                why = "the plug-in did not open its editor";
                return false;
            }
            isOpen = true;
            return true;
        };
        std::istream& in = options.scriptPath == "-" ? std::cin : file;
        const bool ran = parseEditorScript(in, commands, error) && runEditorScript(commands, scriptHost, out, error);
        if (isOpen)
            plugin.dispatch(vst::kEffectEditClose);
        if (!ran)
            return kExitFailure;
        out << "script: " << commands.size() << " commands\n";
        printHostCalls(session, out);
        return kExitOk;
    }
    idle(options.frames);
    // The editor's own window when it made one, else what it drew into ours.
    HWND editorWindow = GetWindow(window.get(), GW_CHILD);
    HWND shown = editorWindow ? editorWindow : window.get();
    RedrawWindow(shown, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpUntil(GetTickCount());

    int code = kExitOk;
    if (!options.shotPath.empty()) {
        int shotWidth = 0, shotHeight = 0;
        std::vector<uint8_t> pixels;
        if (!capture(shown, shotWidth, shotHeight, pixels, error) ||
            !writePng(options.shotPath, shotWidth, shotHeight, pixels.data(), size_t(shotWidth) * 4, error))
            code = kExitFailure;
        else
            out << "screenshot: " << options.shotPath << " (" << shotWidth << " x " << shotHeight << ")\n";
    }
    plugin.dispatch(vst::kEffectEditClose);
    out << "editor: closed after " << frames << " idle calls\n";
    if (code == kExitOk && GetWindow(window.get(), GW_CHILD))
        out << "warning: the editor left a window in the host's window after close\n";
    printHostCalls(session, out);
    return code;
}

}  // namespace host
}  // namespace zem
