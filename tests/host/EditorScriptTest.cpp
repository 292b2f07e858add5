// tidewell-host --editor --script: the script's checks with their line
// numbers, the call its input is noted in, and whole sessions on the
// fixture's editor.

#include "EditorScript.h"
#include "HostTestSupport.h"
#include "PngCompare.h"
#include "RunWatchdog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using namespace hosttest;

namespace {

std::string parse(const std::string& script, size_t* count = nullptr)
{
    std::istringstream in(script);
    std::vector<zem::host::ScriptCommand> commands;
    std::string error;
    zem::host::parseEditorScript(in, commands, error);
    if (count)
        *count = commands.size();
    return error;
}

TEST(EditorScript, MalformedLinesStopTheScriptWithTheirLineNumber)
{
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"move 10 20\n\n# a comment\npress 1 2 right\nrelease 1 2\nclick 3 4\ndclick 5 6\n"
         "drag 0 0 40 0 8 shift\ndrag 0 0 40 0 ctrl\nwheel 10 10 -2\nkey ctrl+shift+z\nkey F5\ntype hello world\n"
         "frames 3\nshot a.png\nsettled b.png\nchanged c.png 0 0 10 10\nparams\nchunk c.bin\nclose\nopen\n"
         "while-dialog click 5 6\nwhile-dialog key escape\n"
         "while-dialog drag 1 2 3 4\nwhile-dialog drag 1 2 3 40 5\ndialog C:\\a.cpf\n",
         ""},
        {"chunk\n", "line 1: chunk takes 1 argument, not 0"},
        {"changed c.png\n", "line 1: changed takes 5 arguments, not 1"},
        {"changed c.png 0 0 0 5\n", "line 1: changed needs an area of at least one pixel"},
        {"move 10 20\nfly 1 2\n", "line 2: unknown command 'fly'"},
        {"move 10\n", "line 1: move takes 2 arguments, not 1"},
        {"click 1 2 3\n", "line 1: click takes 2 arguments, not 3"},
        {"move 10 x\n", "line 1: 'x' is no whole number"},
        {"\n\npress 1 2 middle\n", "line 3: the button is left or right, not 'middle'"},
        {"drag 0 0 10 10 0\n", "line 1: '0' is neither a step count (1 to 1000) nor shift or ctrl"},
        {"drag 0 0 10 10 shift 5\n", "line 1: '5' is neither a step count (1 to 1000) nor shift or ctrl"},
        {"wheel 1 2\n", "line 1: wheel takes 3 arguments, not 2"},
        {"wheel 10 10 273\nwheel 10 10 -273\nwheel 10 10 0\n",
         "line 3: a wheel message carries 1 to 273 notches either way (-273 to -1 or 1 to 273), not 0"},
        {"wheel 10 10 274\n",
         "line 1: a wheel message carries 1 to 273 notches either way (-273 to -1 or 1 to 273), not 274"},
        {"wheel 10 10 300\n",
         "line 1: a wheel message carries 1 to 273 notches either way (-273 to -1 or 1 to 273), not 300"},
        {"move 1 1\nwheel 10 10 -274\n",
         "line 2: a wheel message carries 1 to 273 notches either way (-273 to -1 or 1 to 273), not -274"},
        {"key ctrl+\n", "line 1: unknown key 'ctrl+'"},
        {"key hyper\n", "line 1: unknown key 'hyper'"},
        {"frames -1\n", "line 1: frames takes 0 to 24000"},
        {"type\n", "line 1: type takes 1 argument, not 0"},
        {"params now\n", "line 1: params takes 0 arguments, not 1"},
        {"move 1 2\r\nmove 3\r\n", "line 2: move takes 2 arguments, not 1"},
        {"while-dialog wave 1 2\n", "line 1: while-dialog takes click X Y, drag X1 Y1 X2 Y2 [STEPS] or key NAME"},
        {"while-dialog drag 1 2 3\n", "line 1: while-dialog takes 5 to 6 arguments, not 4"},
        {"while-dialog drag 1 2 x 4\n", "line 1: 'x' is no whole number"},
        {"while-dialog drag 1 2 3 4 0\n", "line 1: '0' is no step count (1 to 1000)"},
        {"while-dialog click 1\n", "line 1: while-dialog takes 3 arguments, not 2"},
        {"while-dialog key hyper\n", "line 1: unknown key 'hyper'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.script), c.error) << c.script;
    size_t count = 0;
    EXPECT_EQ(parse(cases[0].script, &count), "");
    EXPECT_EQ(count, 24u);
}

TEST(EditorScript, KeyNames)
{
    struct Case {
        const char* name;
        int key;
    } cases[] = {{"a", 'A'}, {"Z", 'Z'}, {"7", '7'}, {"enter", VK_RETURN}, {"F12", VK_F12}, {"f13", 0},
                 {"tab", VK_TAB}, {"insert", VK_INSERT}, {"", 0}, {"ab", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(zem::host::virtualKeyOf(c.name), c.key) << c.name;
}

// The host's hook sees every command's index before it runs, and stops the
// script where it says no.
TEST(EditorScript, TheHookBeforeACommandCanStopTheScript)
{
    std::istringstream in("frames 1\nframes 2\nparams\nframes 4\n");
    std::vector<zem::host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(zem::host::parseEditorScript(in, commands, error)) << error;
    std::vector<size_t> seen;
    std::vector<int> frames;
    int params = 0;
    zem::host::EditorScriptHost host;
    host.frames = [&](int n) { frames.push_back(n); };
    host.params = [&](std::ostream&) { ++params; };
    host.before = [&](size_t index, std::string& why) {
        seen.push_back(index);
        why = "stopped at " + std::to_string(index);
        return index != 2;
    };
    std::ostringstream out;
    EXPECT_FALSE(zem::host::runEditorScript(commands, host, out, error));
    EXPECT_EQ(error, "stopped at 2");
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(frames, (std::vector<int>{1, 2}));
    EXPECT_EQ(params, 0);
}

// What the messages the script's input brings to a window of ours saw the
// watchdog report for this thread.
std::vector<std::string> threadSeen;
// A message more that the window records the report at (0: none).
UINT watchedMessage = 0;

// The button's messages come sent; the release posts a message, as the
// editor's button posts the request its file dialog runs from.
LRESULT CALLBACK notingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_APP ||
        (watchedMessage && message == watchedMessage)) {
        char text[1024];
        zem::host::describeThreads(text, sizeof text);
        const std::string all(text), key = "main thread: ";
        const size_t at = all.find(key);
        threadSeen.push_back(at == std::string::npos ? all
                                                     : all.substr(at + key.size(), all.find(';', at) - at - key.size()));
        if (message == WM_LBUTTONUP)
            PostMessageW(window, WM_APP, 0, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A visible window of the noting class, named "main thread"'s.
class NotingWindow {
public:
    NotingWindow()
    {
        zem::host::nameThread("main thread");
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &notingProc;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = kClass;
        EXPECT_TRUE(RegisterClassExW(&info));
        handle = CreateWindowExW(WS_EX_TOPMOST, kClass, L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                 info.hInstance, nullptr);
        EXPECT_NE(handle, nullptr);
        threadSeen.clear();
    }
    ~NotingWindow()
    {
        DestroyWindow(handle);
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
        watchedMessage = 0;
    }
    static constexpr const wchar_t* kClass = L"TidewellHostNotingWindow";
    HWND handle = nullptr;
};

// A thread inside a window message of the plug-in's (a modal dialog it
// opened runs there) is in that call, not "in the host", whether the
// script's input sent it or the host's loop dispatched it.
TEST(EditorScript, TheWatchdogNamesTheWindowMessageTheThreadIsIn)
{
    const NotingWindow window;
    ASSERT_NE(window.handle, nullptr);
    std::istringstream in("click 10 10\n");
    std::vector<zem::host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(zem::host::parseEditorScript(in, commands, error)) << error;
    zem::host::EditorScriptHost host;
    host.window = window.handle;
    std::ostringstream out;
    EXPECT_TRUE(zem::host::runEditorScript(commands, host, out, error)) << error;
    EXPECT_EQ(threadSeen, (std::vector<std::string>{"WM_LBUTTONDOWN", "WM_LBUTTONUP",
                                                    "a private window message (32768) to TidewellHostNotingWindow"}));
}

// A message is named as a host author knows it: a system message by its
// name, any other by what it is and the class of the window it went to,
// never by its number alone; sent or posted alike.
TEST(EditorScript, TheWatchdogSaysWhatKindOfMessageAndWhichWindow)
{
    const NotingWindow window;
    ASSERT_NE(window.handle, nullptr);
    const UINT registered = RegisterWindowMessageW(L"TidewellHostNotingMessage");
    ASSERT_NE(registered, 0u);
    const struct {
        UINT message;
        std::string seen;
    } cases[] = {
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_USER - 1, "a system window message (1023) to TidewellHostNotingWindow"},
        {WM_USER + 0x1003, "a private window message (5123) to TidewellHostNotingWindow"},
        {WM_APP + 1, "a private window message (32769) to TidewellHostNotingWindow"},
        {registered, "the registered window message \"TidewellHostNotingMessage\" to TidewellHostNotingWindow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        watchedMessage = c.message;
        threadSeen.clear();
        zem::host::sendNoted(window.handle, c.message, 0, 0);
        ASSERT_TRUE(PostMessageW(window.handle, c.message, 0, 0));
        MSG message;
        while (PeekMessageW(&message, window.handle, c.message, c.message, PM_REMOVE))
            zem::host::dispatchNoted(message);
        EXPECT_EQ(threadSeen, (std::vector<std::string>{c.seen, c.seen}));
    }
}

TEST(EditorScript, ASessionOnTheFixturesEditor)
{
    zemtest::FileTestFolder folder;
    const std::string shot = pathIn(folder, "after.png");
    const std::string script = writeScript(folder, "session.txt",
                                           "move 10 10\npress 20 20\ndrag 20 20 120 20 6 shift\nwheel 50 50 -1\n"
                                           "key ctrl+c\ntype ab\nclick 30 30\ndclick 30 30\nframes 2\nshot " +
                                               shot + "\nparams\nclose\nparams\nopen\nframes 1\n");
    const HostRunResult run = runHost({fixturePath(), "--editor", "--script", script});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.says("screenshot: " + shot + " (440 x 300)\n")) << run.out;
    EXPECT_TRUE(run.says("editor: closed\n")) << run.out;
    EXPECT_TRUE(run.says("editor: open\n")) << run.out;
    EXPECT_TRUE(run.says("parameters: ")) << run.out;
    EXPECT_TRUE(run.says("script: 15 commands\n")) << run.out;
}

// A settled shot waits for the look to come to rest, however many idle
// calls that takes: the fixture's corner lightens over 40 idle calls (twice
// the calls of eight shots two apart); a plain shot catches it on its way.
// A changed shot first waits for the look to differ from the last shot
// inside its area (the corner's).
TEST(EditorScript, ASettledShotWaitsForTheLookToComeToRest)
{
    const uint32_t rested = 0x00A0A0A0;  // 40 steps of 4
    for (const char* command : {"settled", "changed"}) {
        SCOPED_TRACE(command);
        zemtest::FileTestFolder folder;
        const std::string early = pathIn(folder, "early.png"), late = pathIn(folder, "late.png");
        FixtureFault fault("fade");
        const HostRunResult run =
            runHost({fixturePath(), "--editor", "--script",
                     writeScript(folder, "fade.txt", "frames 2\nshot " + early + "\n" + command + " " + late +
                                                (command[0] == 'c' ? " 0 0 40 40\n" : "\n"))});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.says("screenshot: " + late + " (440 x 300)\n")) << run.out;
        zemtest::PngImage earlyImage, lateImage;
        ASSERT_EQ(loadPng(early, earlyImage), "");
        ASSERT_EQ(loadPng(late, lateImage), "");
        EXPECT_NE(earlyImage.at(10, 10) & 0xFFFFFF, rested);
        EXPECT_EQ(lateImage.at(10, 10) & 0xFFFFFF, rested);
    }

    // A changed shot needs one before it.
    zemtest::FileTestFolder folder;
    const HostRunResult first = runHost({fixturePath(), "--editor", "--script",
                                         writeScript(folder, "first.txt", "changed " + pathIn(folder, "a.png") + " 0 0 40 40\n")});
    EXPECT_NE(first.code, 0);
    EXPECT_NE(first.err.find("line 1: changed needs a shot before it"), std::string::npos) << first.err;
}

TEST(EditorScript, AFailingScriptNamesItsLine)
{
    zemtest::FileTestFolder folder;
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"move 1 2\njump\n", "line 2: unknown command 'jump'"},
        {"close\nmove 1 2\n", "line 2: the editor is closed"},
        {"open\n", "line 1: the editor is open already"},
    };
    for (const Case& c : cases) {
        const std::string script = writeScript(folder, "bad.txt", c.script);
        const HostRunResult run = runHost({fixturePath(), "--editor", "--script", script});
        EXPECT_NE(run.code, 0) << c.script;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    const HostRunResult missing = runHost({fixturePath(), "--editor", "--script", pathIn(folder, "none.txt")});
    EXPECT_NE(missing.code, 0);
    EXPECT_NE(missing.err.find("cannot read the script"), std::string::npos) << missing.err;
    const HostRunResult alone = runHost({fixturePath(), "--script", "x.txt"});
    EXPECT_NE(alone.err.find("--script only goes with --editor or --shot"), std::string::npos) << alone.err;
}

}  // namespace
