#include "EditorScript.h"

#include "DialogAnswer.h"
#include "RunWatchdog.h"
#include "TakenInput.h"
#include "TextUtil.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zem {
namespace host {

namespace {

// The most notches one WM_MOUSEWHEEL carries: 273 x 120 = 32,760 fits its
// signed 16-bit delta.
constexpr int kMaxWheelNotches = 32767 / WHEEL_DELTA;

bool isInt(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < -100000 || v > 100000)
        return false;
    value = int(v);
    return true;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct KeyChord {
    bool ctrl = false, shift = false, alt = false;
    int key = 0;
};

bool parseChord(const std::string& text, KeyChord& chord)
{
    std::string rest = lower(text);
    for (;;) {
        if (rest.rfind("ctrl+", 0) == 0 && rest.size() > 5) {
            chord.ctrl = true;
            rest = rest.substr(5);
        } else if (rest.rfind("shift+", 0) == 0 && rest.size() > 6) {
            chord.shift = true;
            rest = rest.substr(6);
        } else if (rest.rfind("alt+", 0) == 0 && rest.size() > 4) {
            chord.alt = true;
            rest = rest.substr(4);
        } else {
            break;
        }
    }
    chord.key = virtualKeyOf(rest);
    return chord.key != 0;
}

// Checks one command's arguments; the reason in `why` when they do not fit.
bool checkCommand(const ScriptCommand& c, std::string& why)
{
    const auto& a = c.args;
    int v = 0;
    auto ints = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            if (i >= a.size() || !isInt(a[i], v)) {
                why = "'" + (i < a.size() ? a[i] : std::string()) + "' is no whole number";
                return false;
            }
        return true;
    };
    auto count = [&](size_t min, size_t max) {
        if (a.size() < min || a.size() > max) {
            why = c.name + " takes " +
                  (min == max ? counted(int64_t(min), "argument")
                              : std::to_string(min) + " to " + counted(int64_t(max), "argument")) +
                  ", not " + std::to_string(a.size());
            return false;
        }
        return true;
    };
    if (c.name == "move" || c.name == "click" || c.name == "dclick")
        return count(2, 2) && ints(0, 2);
    if (c.name == "press" || c.name == "release") {
        if (!count(2, 3) || !ints(0, 2))
            return false;
        if (a.size() == 3 && a[2] != "left" && a[2] != "right") {
            why = "the button is left or right, not '" + a[2] + "'";
            return false;
        }
        return true;
    }
    if (c.name == "drag") {
        if (!count(4, 6) || !ints(0, 4))
            return false;
        for (size_t i = 4; i < a.size(); ++i) {
            if (a[i] == "shift" || a[i] == "ctrl")
                continue;
            if (i == 4 && isInt(a[i], v) && v >= 1 && v <= 1000)
                continue;
            why = "'" + a[i] + "' is neither a step count (1 to 1000) nor shift or ctrl";
            return false;
        }
        return true;
    }
    if (c.name == "wheel") {
        if (!count(3, 3) || !ints(0, 3))
            return false;
        // The message carries DELTA x 120 in a signed 16-bit word, and 0
        // turns nothing.
        if (v == 0 || v < -kMaxWheelNotches || v > kMaxWheelNotches) {
            why = "a wheel message carries 1 to " + std::to_string(kMaxWheelNotches) +
                  " notches either way (-" + std::to_string(kMaxWheelNotches) + " to -1 or 1 to " +
                  std::to_string(kMaxWheelNotches) + "), not " + a[2];
            return false;
        }
        return true;
    }
    if (c.name == "key") {
        KeyChord chord;
        if (!count(1, 1))
            return false;
        if (!parseChord(a[0], chord)) {
            why = "unknown key '" + a[0] + "'";
            return false;
        }
        return true;
    }
    if (c.name == "type" || c.name == "dialog")
        return count(1, 1);
    if (c.name == "while-dialog") {
        if (!a.empty() && a[0] == "click")
            return count(3, 3) && ints(1, 2);
        if (!a.empty() && a[0] == "key") {
            KeyChord chord;
            if (!count(2, 2))
                return false;
            if (!parseChord(a[1], chord)) {
                why = "unknown key '" + a[1] + "'";
                return false;
            }
            return true;
        }
        if (!a.empty() && a[0] == "drag") {
            if (!count(5, 6) || !ints(1, 4))
                return false;
            if (a.size() == 6 && (!isInt(a[5], v) || v < 1 || v > 1000)) {
                why = "'" + a[5] + "' is no step count (1 to 1000)";
                return false;
            }
            return true;
        }
        why = "while-dialog takes click X Y, drag X1 Y1 X2 Y2 [STEPS] or key NAME";
        return false;
    }
    if (c.name == "frames") {
        if (!count(1, 1) || !ints(0, 1))
            return false;
        if (v < 0 || v > 24000) {
            why = "frames takes 0 to 24000";
            return false;
        }
        return true;
    }
    if (c.name == "shot" || c.name == "settled" || c.name == "chunk")
        return count(1, 1);
    if (c.name == "changed") {
        if (!count(5, 5) || !ints(1, 4))
            return false;
        if (std::atoi(a[3].c_str()) < 1 || std::atoi(a[4].c_str()) < 1) {
            why = "changed needs an area of at least one pixel";
            return false;
        }
        return true;
    }
    if (c.name == "params" || c.name == "close" || c.name == "open")
        return count(0, 0);
    why = "unknown command '" + c.name + "'";
    return false;
}

// Mouse input as the system gives it: the cursor moves there, and the
// message goes to the window holding the capture or else to the window
// under the point, in that window's client pixels.
class Mouse {
public:
    explicit Mouse(HWND host) : host(host) {}

    void send(UINT message, int x, int y, WPARAM extra = 0, int wheel = 0)
    {
        POINT screen{x, y};
        ClientToScreen(host, &screen);
        SetCursorPos(screen.x, screen.y);
        HWND target = GetCapture();
        if (!target)
            target = WindowFromPoint(screen);
        if (!target)
            return;
        WPARAM flags = extra;
        if (left)
            flags |= MK_LBUTTON;
        if (right)
            flags |= MK_RBUTTON;
        if (message == WM_MOUSEWHEEL) {
            sendNoted(target, message, MAKEWPARAM(WORD(flags), WORD(int16_t(wheel * WHEEL_DELTA))),
                      MAKELPARAM(WORD(int16_t(screen.x)), WORD(int16_t(screen.y))));
        } else {
            POINT client = screen;
            ScreenToClient(target, &client);
            sendNoted(target, message, flags, MAKELPARAM(WORD(int16_t(client.x)), WORD(int16_t(client.y))));
        }
        // The message is handled when the send returns; the cursor's move
        // waits in this thread's queue, with what the handler posted.
        takeOwnMessages();
    }
    void button(bool down, bool isRight, int x, int y, WPARAM extra = 0)
    {
        (isRight ? right : left) = down;
        send(isRight ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP), x, y, extra);
    }

    HWND host;
    bool left = false;
    bool right = false;
};

void keyInput(WORD key, bool up, std::vector<INPUT>& inputs)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
}

// Synthesised keys go to the active window, as a user's do: a window of
// this process (the host's, or one the plug-in opened: a popup, a
// confirmation) keeps the activation. Only when none of ours is in front is
// the window holding this thread's focus brought there, else the host's (a
// display without a window manager gives the focus to nobody otherwise).
// A click sent as messages focuses a plug-in's window without bringing it
// to the front; raising the host's over it would take its keys and bury
// it, and an open popup would close as a click beside it does.
// Returns once this thread has taken the keys (the editor's windows are
// its own) and handled what they caused; "" or why not.
std::string sendInputs(HWND window, std::vector<INPUT>& inputs)
{
    auto foregroundProcess = [] {
        DWORD process = 0;
        if (HWND active = GetForegroundWindow())
            GetWindowThreadProcessId(active, &process);
        return process;
    };
    HWND focus = GetFocus();
    HWND top = GetAncestor(focus ? focus : window, GA_ROOT);
    if (top && foregroundProcess() != GetCurrentProcessId())
        SetForegroundWindow(top);
    takeOwnMessages();
    const DWORD process = foregroundProcess();
    if (process != 0 && process != GetCurrentProcessId())
        return "the keys would go to another program's window in front";
    if (!sendInputHere(inputs))
        return "the keys were not taken by the editor's thread within " + std::to_string(kInputTakenMs / 1000) + " s";
    return "";
}

// A character as the keys that type it on the current layout (shift
// included), so that keyboard hooks see real key codes; a character the
// layout has no key for goes as a Unicode packet.
void typeInput(wchar_t unit, std::vector<INPUT>& inputs)
{
    const SHORT scan = VkKeyScanW(unit);
    const bool hasKey = scan != -1 && (HIBYTE(scan) & ~1) == 0;
    if (!hasKey) {
        for (bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = WORD(unit);
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
        return;
    }
    const bool shift = (HIBYTE(scan) & 1) != 0;
    if (shift)
        keyInput(VK_SHIFT, false, inputs);
    keyInput(WORD(LOBYTE(scan)), false, inputs);
    keyInput(WORD(LOBYTE(scan)), true, inputs);
    if (shift)
        keyInput(VK_SHIFT, true, inputs);
}

// The key presses and releases of a chord, modifiers around the key.
std::vector<INPUT> chordInputs(const std::string& text)
{
    KeyChord chord;
    parseChord(text, chord);
    std::vector<INPUT> inputs;
    if (chord.ctrl)
        keyInput(VK_CONTROL, false, inputs);
    if (chord.shift)
        keyInput(VK_SHIFT, false, inputs);
    if (chord.alt)
        keyInput(VK_MENU, false, inputs);
    keyInput(WORD(chord.key), false, inputs);
    keyInput(WORD(chord.key), true, inputs);
    if (chord.alt)
        keyInput(VK_MENU, true, inputs);
    if (chord.shift)
        keyInput(VK_SHIFT, true, inputs);
    if (chord.ctrl)
        keyInput(VK_CONTROL, true, inputs);
    return inputs;
}

// A left click at an editor pixel as the system's input queue takes it:
// the cursor goes there first, then the button goes down and up, so the
// click lands on whatever window the user would hit.
DialogAnswer::Input clickInput(HWND host, int x, int y)
{
    DialogAnswer::Input input;
    POINT screen{x, y};
    ClientToScreen(host, &screen);
    input.cursor = screen;
    input.hasCursor = true;
    for (DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT one{};
        one.type = INPUT_MOUSE;
        one.mi.dwFlags = flag;
        input.events.push_back(one);
    }
    return input;
}

// A left-button drag through the system's input queue: the button goes down
// at the start, the cursor moves to the end in `steps` steps, the button
// goes up there; only the release waits for the input to be handled.
std::vector<DialogAnswer::Input> dragInputs(HWND host, int x1, int y1, int x2, int y2, int steps)
{
    auto at = [&](int x, int y, DWORD flag) {
        DialogAnswer::Input input;
        POINT screen{x, y};
        ClientToScreen(host, &screen);
        input.cursor = screen;
        input.hasCursor = true;
        input.settle = false;
        if (flag) {
            INPUT one{};
            one.type = INPUT_MOUSE;
            one.mi.dwFlags = flag;
            input.events.push_back(one);
        }
        return input;
    };
    std::vector<DialogAnswer::Input> inputs{at(x1, y1, MOUSEEVENTF_LEFTDOWN)};
    for (int s = 1; s <= steps; ++s)
        inputs.push_back(at(x1 + (x2 - x1) * s / steps, y1 + (y2 - y1) * s / steps, 0));
    inputs.push_back(at(x2, y2, MOUSEEVENTF_LEFTUP));
    inputs.back().settle = true;
    return inputs;
}

}  // namespace

int virtualKeyOf(const std::string& name)
{
    static const struct {
        const char* name;
        int key;
    } named[] = {{"enter", VK_RETURN},   {"return", VK_RETURN}, {"tab", VK_TAB},       {"escape", VK_ESCAPE},
                 {"esc", VK_ESCAPE},     {"backspace", VK_BACK}, {"delete", VK_DELETE}, {"insert", VK_INSERT},
                 {"home", VK_HOME},      {"end", VK_END},       {"left", VK_LEFT},     {"right", VK_RIGHT},
                 {"up", VK_UP},          {"down", VK_DOWN},     {"pageup", VK_PRIOR},  {"pagedown", VK_NEXT},
                 {"space", VK_SPACE},    {"shift", VK_SHIFT},   {"ctrl", VK_CONTROL}, {"alt", VK_MENU}};
    const std::string n = lower(name);
    for (const auto& k : named)
        if (n == k.name)
            return k.key;
    if (n.size() == 1 && ((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= '0' && n[0] <= '9')))
        return std::toupper(static_cast<unsigned char>(n[0]));
    if (n.size() >= 2 && n[0] == 'f') {
        int f = 0;
        if (isInt(n.substr(1), f) && f >= 1 && f <= 12)
            return VK_F1 + f - 1;
    }
    return 0;
}

bool parseEditorScript(std::istream& in, std::vector<ScriptCommand>& commands, std::string& error)
{
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::istringstream words(text);
        ScriptCommand c;
        c.line = line;
        if (!(words >> c.name) || c.name[0] == '#')
            continue;
        if (c.name == "type" || c.name == "dialog") {
            // The rest of the line, as written.
            std::string rest;
            std::getline(words, rest);
            const size_t start = rest.find_first_not_of(" \t");
            if (start != std::string::npos)
                c.args.push_back(rest.substr(start));
        } else {
            std::string word;
            while (words >> word)
                c.args.push_back(word);
        }
        std::string why;
        if (!checkCommand(c, why)) {
            error = "line " + std::to_string(line) + ": " + why;
            return false;
        }
        commands.push_back(c);
    }
    return true;
}

bool runEditorScript(const std::vector<ScriptCommand>& commands, EditorScriptHost& host, std::ostream& out,
                     std::string& error)
{
    Mouse mouse(host.window);
    DialogAnswer dialog;
    std::vector<DialogAnswer::Input> meanwhile;  // for the next dialog
    bool dialogStarted = false;
    auto finishDialog = [&] {
        dialog.finish(out);
        if (dialogStarted && host.dialogDone)
            host.dialogDone(out);
        dialogStarted = false;
    };
    bool isOpen = true;
    for (size_t index = 0; index < commands.size(); ++index) {
        const ScriptCommand& c = commands[index];
        if (host.before && !host.before(index, error))
            return false;
        const auto& a = c.args;
        auto n = [&](size_t i) { return std::atoi(a[i].c_str()); };
        const bool needsEditor =
            c.name != "open" && c.name != "frames" && c.name != "params" && c.name != "chunk";
        if (needsEditor && !isOpen) {
            error = "line " + std::to_string(c.line) + ": the editor is closed";
            return false;
        }
        if (c.name == "move") {
            mouse.send(WM_MOUSEMOVE, n(0), n(1));
        } else if (c.name == "press" || c.name == "release") {
            mouse.button(c.name == "press", a.size() == 3 && a[2] == "right", n(0), n(1));
        } else if (c.name == "click") {
            mouse.button(true, false, n(0), n(1));
            mouse.button(false, false, n(0), n(1));
        } else if (c.name == "dclick") {
            mouse.button(true, false, n(0), n(1));
            mouse.button(false, false, n(0), n(1));
            mouse.left = true;
            mouse.send(WM_LBUTTONDBLCLK, n(0), n(1));
            mouse.button(false, false, n(0), n(1));
        } else if (c.name == "drag") {
            int steps = 10;
            WPARAM keys = 0;
            for (size_t i = 4; i < a.size(); ++i) {
                if (a[i] == "shift")
                    keys |= MK_SHIFT;
                else if (a[i] == "ctrl")
                    keys |= MK_CONTROL;
                else
                    steps = n(i);
            }
            mouse.send(WM_MOUSEMOVE, n(0), n(1), keys);
            mouse.button(true, false, n(0), n(1), keys);
            for (int s = 1; s <= steps; ++s) {
                const int x = n(0) + (n(2) - n(0)) * s / steps;
                const int y = n(1) + (n(3) - n(1)) * s / steps;
                mouse.send(WM_MOUSEMOVE, x, y, keys);
            }
            mouse.button(false, false, n(2), n(3), keys);
        } else if (c.name == "wheel") {
            mouse.send(WM_MOUSEWHEEL, n(0), n(1), 0, n(2));
        } else if (c.name == "key" || c.name == "type") {
            std::vector<INPUT> inputs;
            if (c.name == "key")
                inputs = chordInputs(a[0]);
            else
                for (wchar_t unit : widen(a[0]))
                    typeInput(unit, inputs);
            const std::string why = sendInputs(host.window, inputs);
            if (!why.empty()) {
                error = "line " + std::to_string(c.line) + ": " + why;
                return false;
            }
        } else if (c.name == "while-dialog") {
            if (a[0] == "click") {
                meanwhile.push_back(clickInput(host.window, n(1), n(2)));
            } else if (a[0] == "drag") {
                for (const DialogAnswer::Input& step :
                     dragInputs(host.window, n(1), n(2), n(3), n(4), a.size() == 6 ? n(5) : 10))
                    meanwhile.push_back(step);
            } else {
                meanwhile.push_back(DialogAnswer::Input{chordInputs(a[1]), {}, false});
            }
        } else if (c.name == "dialog") {
            finishDialog();
            dialog.start(a[0], meanwhile, out, host.dialogMoment);
            dialogStarted = true;
            meanwhile.clear();
        } else if (c.name == "frames") {
            host.frames(n(0));
        } else if (c.name == "shot" || c.name == "settled" || c.name == "changed") {
            bool taken = false;
            if (c.name == "changed") {
                const RECT area{n(1), n(2), n(1) + n(3), n(2) + n(4)};
                taken = host.changed(a[0], area, error);
            } else {
                taken = (c.name == "shot" ? host.shot : host.settled)(a[0], error);
            }
            if (!taken) {
                error = "line " + std::to_string(c.line) + ": " + error;
                return false;
            }
        } else if (c.name == "params") {
            host.params(out);
        } else if (c.name == "chunk") {
            if (!host.chunk(a[0], error)) {
                error = "line " + std::to_string(c.line) + ": " + error;
                return false;
            }
        } else if (c.name == "close") {
            host.close();
            isOpen = false;
            out << "editor: closed\n";
        } else if (c.name == "open") {
            if (isOpen) {
                error = "line " + std::to_string(c.line) + ": the editor is open already";
                return false;
            }
            if (!host.open(error)) {
                error = "line " + std::to_string(c.line) + ": " + error;
                return false;
            }
            isOpen = true;
            out << "editor: open\n";
        }
    }
    finishDialog();
    return true;
}

}  // namespace host
}  // namespace zem
