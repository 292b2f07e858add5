// The product's editor tree (Product/UserInterface.xml, embedded here as
// "ProductUserInterface.xml") opened on a real instance with the product's
// classes: its bridges, group selectors, value lists and the offline notice's
// switch.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CNotifyServer.h"
#include "UI/Controls/CViewStateSwitch.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowSharedData.h"
#include "Core/CEventParams.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/CFileDialog.h"
#include "UI/Presets/CPresetFile.h"
#include "Core/CStream.h"
#include "FileTestFolder.h"
#include "WrapperTestSupport.h"

#include <fstream>
#include <iterator>

using namespace zem;
using namespace plugintest;

namespace {

// The editor's root as the editor makes it: its own notify server, the
// instance's root published, the definition loaded and initialised.
struct EditorTree {
    explicit EditorTree(CAudioWrapperVST* effect) : instanceRoot(effect->root)
    {
        root = zemtest::newRoot();
        root->setNotifyServer(new CNotifyServer());
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("PluginRootPtrVar", &instanceRoot, true)), "");
        error = zemtest::takeChain(root->loadFromResource("ProductUserInterface.xml", true));
    }
    ~EditorTree() { root->release(); }
    EditorTree(const EditorTree&) = delete;
    EditorTree& operator=(const EditorTree&) = delete;

    template <class T>
    T* find(const char* path)
    {
        return dynamic_cast<T*>(root->findObject(path));
    }

    CObject* instanceRoot;
    CObject* root = nullptr;
    std::string error;
};

std::vector<std::string> entries(CValueList* list)
{
    std::vector<std::string> out;
    const CStringArray& values = list->getValues(false);
    for (int i = 0; i < values.getCount(); ++i)
        out.push_back(zemtest::str(values.get(i)));
    return out;
}

// A value list made at run time under "ui", as a definition would hold it.
CValueListAudio* makeList(CObject* ui, const char* name,
                          std::initializer_list<std::pair<const char*, const char*>> attributes, std::string& error)
{
    CObject* made = nullptr;
    EXPECT_EQ(zemtest::takeChain(ui->addChild(made, "ui:value-list", name, false)), "");
    for (const auto& a : attributes)
        EXPECT_EQ(zemtest::takeChain(made->setAttribute(a.first, a.second, false)), "");
    error = zemtest::takeChain(made->init());
    if (error.empty())
        error = zemtest::takeChain(made->initAttributes());
    if (error.empty())
        error = zemtest::takeChain(made->initChilds());
    return dynamic_cast<CValueListAudio*>(made);
}

}  // namespace

// Every bridge of the definition is ready once the engine has answered; the
// group selectors and their UI parameter are bound.
TEST(EditorDefinition, BridgesAndSelectorsBind)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    const char* bridges[] = {"bypass-bridge",
                             "instance-name-bridge",
                             "host-quality-bridge",
                             "host-offline-bridge",
                             "host-latency-change-bridge",
                             "globmeter-rmstime-bridge",
                             "globmeter-releasetime-bridge",
                             "globmeter-peaktime-bridge",
                             "groupsel-bridge",
                             "adelay-bridge",
                             "sdelay-bridge"};
    for (const char* name : bridges) {
        auto* bridge = editor.find<CParamBridgeAudio>((std::string("ui.") + name).c_str());
        ASSERT_NE(bridge, nullptr) << name;
        EXPECT_TRUE(bridge->isReady()) << name;
    }
    auto* groupsel = editor.find<CParamGroupSelector>("ui.groupsel");
    auto* groupsel0 = editor.find<CParamGroupSelector>("ui.groupsel0");
    ASSERT_NE(groupsel, nullptr);
    ASSERT_NE(groupsel0, nullptr);
    EXPECT_TRUE(groupsel->allActive);
    EXPECT_EQ(groupsel->groupIndex, 0);
    auto* param = editor.find<CUIParam>("ui.groupsel.ui-param-group");
    ASSERT_NE(param, nullptr);
    EXPECT_TRUE(param->isActive());
}

// The offline notice is hidden while the host processes in real time and
// shown while it renders offline.
TEST(EditorDefinition, OfflineNoticeFollowsTheHost)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    CObject* sw = editor.root->findObject("ui.main-window");
    ASSERT_NE(sw, nullptr);
    CViewStateSwitch* offlineSwitch = nullptr;
    CObject* frame = nullptr;
    // The switch sits beside the holder, wherever the status bar is (the
    // set-delay panel has a switch of its own).
    std::vector<CObject*> pending{editor.root};
    while (!pending.empty() && !offlineSwitch) {
        CObject* o = pending.back();
        pending.pop_back();
        auto* s = dynamic_cast<CViewStateSwitch*>(o);
        if (s && zemtest::str(s->getStringAttrCopy("name", "")) == "offline-switch")
            offlineSwitch = s;
        for (int i = 0; i < o->getChildCount(); ++i)
            pending.push_back(o->getChild(i));
    }
    ASSERT_NE(offlineSwitch, nullptr);
    frame = offlineSwitch->findObject("^offline-holder.frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(zemtest::str(frame->getStringAttrCopy("is-hidden", "")), "true");

    auto* bridge = editor.find<CParamBridgeAudio>("ui.host-offline-bridge");
    ASSERT_NE(bridge, nullptr);
    bridge->setValue(0, 0, CUIParamValues{{1, 0, 0, 0}});
    EXPECT_EQ(zemtest::str(frame->getStringAttrCopy("is-hidden", "")), "false");
    bridge->setValue(0, 0, CUIParamValues{{0, 0, 0, 0}});
    EXPECT_EQ(zemtest::str(frame->getStringAttrCopy("is-hidden", "")), "true");
}

// Value lists filled from the engine's counts and from a parameter, with
// the editor's UI-parameter template.
TEST(EditorDefinition, AudioValueListsFillFromTheEngine)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    CObject* ui = editor.root->findObject("ui");
    auto* client = editor.find<CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(client, nullptr);
    std::string error;

    CValueListAudio* outs = makeList(ui, "outs", {{"mode", "audio-outs"}}, error);
    ASSERT_EQ(error, "");
    std::vector<std::string> expected;
    for (int i = 1; i <= client->outputChannelCount; ++i)
        expected.push_back("OUT" + std::to_string(i));
    EXPECT_EQ(entries(outs), expected);

    CValueListAudio* channels = makeList(ui, "channels", {{"mode", "audio-channels"}}, error);
    ASSERT_EQ(error, "");
    expected.clear();
    for (int i = 0; i < client->internalChannelCount; ++i)
        expected.push_back(std::string(1, char('A' + i)));
    EXPECT_EQ(entries(channels), expected);

    struct Case {
        const char* count;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"5", {"0", "25", "50", "75", "100"}},
        {"1", {"50"}},
        {"0", {}},
    };
    for (const Case& c : cases) {
        CValueListAudio* scale = makeList(
            ui, "scale",
            {{"mode", "audio-min-max"}, {"format", "%1.0f"}, {"min-value", "0"}, {"max-value", "100"},
             {"value-count", c.count}, {"format-id", "none"}, {"bridge", ""}, {"group-selector", ""}},
            error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(entries(scale), c.labels) << c.count;
    }

    // A knob scale over the digit parameter: ten labels from the converter.
    CValueListAudio* knob = makeList(ui, "knob-scale",
                                     {{"mode", "audio-min-max"}, {"format", "%1.0f"}, {"value-count", "10"},
                                      {"format-id", "knob-circle"}, {"bridge", "ui.adelay-bridge"},
                                      {"group-selector", "ui.groupsel"}},
                                     error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(entries(knob), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));

    for (const auto& bad : {std::make_pair("", ""), std::make_pair("audio-routing-labels", "")}) {
        makeList(ui, "bad", {{"mode", bad.first}, {"routing-label-mode", bad.second}}, error);
        EXPECT_NE(error.find(bad.first[0] ? "Invalid routing label mode specified: " : "Invalid value list mode specified: "),
                  std::string::npos)
            << error;
    }
}

// The panels light up under the mouse and name themselves in the status
// line, but for the set-delay panel, which holds no control and only names
// itself; a modal window's veil and the commands' defaults come from the
// definition's templates.
TEST(EditorDefinition, PanelsTakeTheHoverAndShowTheirHints)
{
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    CObject* status = editor.root->findObject("ui.main-window.footer.window-status");
    ASSERT_NE(status, nullptr);
    struct Case {
        const char* panel;  // the lit frame
        const char* under;  // the view under the mouse
        const char* hint;
        bool lit;
    };
    const Case cases[] = {
        {"body.side.channels", "body.side.channels.caption", "The channel group the delay knobs edit.", true},
        {"body.side.latency", "body.side.latency",
         "This group's set delay: audio in ms, then samples.", false},
        {"body.delay", "body.delay.audio-delay.knobs", "Audio delay: a time, one knob per digit.", true},
        {"body.delay", "body.delay.sample-delay", "Sample delay: a number of samples, one knob per digit.", true},
        {"header.instance-slot.instance-field", "header.instance-slot.instance-field", "The name of this instance.",
         true},
        {"toolbar.presets.preset-field", "toolbar.presets.preset-field", "The current preset.", true},
    };
    for (const Case& c : cases) {
        auto* panel = editor.find<CView>((std::string("ui.main-window.") + c.panel).c_str());
        auto* under = editor.find<CView>((std::string("ui.main-window.") + c.under).c_str());
        ASSERT_NE(panel, nullptr) << c.panel;
        ASSERT_NE(under, nullptr) << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setHoverView(under)), "") << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setStatusView(under)), "") << c.under;
        if (c.lit) {
            EXPECT_TRUE(panel->hasState("hover")) << c.under;
        }
        EXPECT_EQ(zemtest::str(panel->getTargetLook().colorState), c.lit ? "Hover" : "") << c.under;
        EXPECT_EQ(zemtest::str(status->getStringAttrCopy("title", "")), c.hint) << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setHoverView(nullptr)), "") << c.under;
        ASSERT_EQ(zemtest::takeChain(shared->setStatusView(nullptr)), "") << c.under;
        EXPECT_FALSE(panel->hasState("hover")) << c.under;
        EXPECT_EQ(zemtest::str(status->getStringAttrCopy("title", "")), "") << c.under;
    }

    auto* root = editor.find<CView>("ui.main-window");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->hasTemplate("ui:view-command"));
    CEventParams none;
    ASSERT_EQ(zemtest::takeChain(root->callMethodWithParams("block-window", none)), "");
    auto* veil = editor.find<CView>("ui.main-window.window-blocker");
    ASSERT_NE(veil, nullptr);
    EXPECT_TRUE(veil->getIsClickThrough());
    EXPECT_EQ(veil->getIntAttr("z-index", 0), 200000000);
    EXPECT_GT(veil->getZIndex(), editor.find<CView>("ui.main-window.body.delay")->getZIndex());
    ASSERT_EQ(zemtest::takeChain(root->callMethod("unblock-window")), "");
}

// ---- The preset manager's windows ------------------------------------------------------------

namespace {

// The child of a view that a "popup-toggle" made, by its element type.
CObject* popupOf(CObject* opener, const char* tag)
{
    for (int i = opener->getChildCount() - 1; i >= 0; --i)
        if (zemtest::str(opener->getChild(i)->getTag()) == tag)
            return opener->getChild(i);
    return nullptr;
}

// Runs "popup-toggle" on a view as its command with that ".params" object
// would.
std::string openPopup(CObject* view, const char* command)
{
    CObject* given = view->findObject((std::string(".") + command + ".params").c_str());
    if (!given)
        return std::string("no params of ") + command;
    CEventParams params;
    const CAttrMap& attrs = given->getAttributes();
    for (auto it = attrs.begin(); it; ++it)
        if (it.key() != "name")
            params.param(it.key()) = it.value();
    return zemtest::takeChain(view->callMethodWithParams("popup-toggle", params));
}

std::vector<std::string> paragraphs(CTextView* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->getWrapper()->getParagraphCount(); ++i)
        out.push_back(zemtest::str(list->getWrapper()->getParagraph(i).text));
    return out;
}

// While it lives, the windows this thread makes do not hear that another
// thread or program (a test program beside this one) took the activation:
// the popups, which close on it (the window tests check that), stay open as
// for a user who stays in them, and a test may keep pointers into them.
// Made before the editor, so that its main window is one of them.
class ActivationHeld {
public:
    ActivationHeld() : hook(SetWindowsHookExW(WH_CBT, onHook, nullptr, GetCurrentThreadId())) {}
    ~ActivationHeld() { UnhookWindowsHookEx(hook); }
    ActivationHeld(const ActivationHeld&) = delete;
    ActivationHeld& operator=(const ActivationHeld&) = delete;
    bool isHeld() const { return hook != nullptr; }

private:
    static constexpr const wchar_t* kOwnProc = L"TidewellTestsOwnProc";

    static LRESULT CALLBACK onHook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_CREATEWND) {
            const HWND window = reinterpret_cast<HWND>(wParam);
            SetPropW(window, kOwnProc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ActivationHeld::filter));
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static LRESULT CALLBACK filter(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        const auto ownProc = reinterpret_cast<WNDPROC>(GetPropW(window, kOwnProc));
        const HWND taker = reinterpret_cast<HWND>(lParam);
        // Moves between this thread's own windows still reach them.
        if ((message == WM_ACTIVATEAPP && !wParam) ||
            (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE &&
             (!taker || GetWindowThreadProcessId(taker, nullptr) != GetCurrentThreadId())))
            return 0;
        if (message == WM_NCDESTROY)
            RemovePropW(window, kOwnProc);
        return CallWindowProcW(ownProc, window, message, wParam, lParam);
    }

    HHOOK hook;
};

// The main window's preset manager, opened by its button.
CPresetManager* openManager(EditorTree& editor, CView*& opener)
{
    opener = editor.find<CView>("ui.main-window.toolbar.presets.preset-manager-slot.preset-manager");
    EXPECT_NE(opener, nullptr);
    if (!opener)
        return nullptr;
    EXPECT_EQ(openPopup(opener, "open"), "");
    return dynamic_cast<CPresetManager*>(popupOf(opener, "ui:preset-manager"));
}

// The text of the newest message window of the manager ("" when none).
std::string shownMessage(CPresetManager* manager)
{
    CObject* window = popupOf(manager, "ui:window-drag");
    auto* text = window ? dynamic_cast<CTextView*>(window->findObject(".text")) : nullptr;
    return text ? zemtest::str(text->getWrapper()->getParagraph(0).text) : "";
}

void pumpMessages()
{
    MSG msg;
    for (int i = 0; i < 20; ++i)
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
}

// Stand-ins for the system's file dialogs: they note the proposed name and
// answer with one chosen file.
struct DialogAnswer {
    std::string proposed;
    std::wstring file;
    int calls = 0;
};
DialogAnswer dialog;

BOOL WINAPI answerFileDialog(OPENFILENAMEW* record)
{
    ++dialog.calls;
    dialog.proposed.clear();
    for (const wchar_t* c = record->lpstrFile; *c; ++c)
        dialog.proposed += char(*c);
    std::wstring full = dialog.file + std::wstring(2, L'\0');
    memcpy(record->lpstrFile, full.data(), full.size() * sizeof(wchar_t));
    return TRUE;
}

const CFileDialogSystem kAnsweringDialogs = {answerFileDialog, answerFileDialog, nullptr, nullptr, nullptr};

// A disk that fills up half-way through the file.
CErrorList* fullDisk(COutputStream& file, const CByteBuffer& record, int32_t)
{
    if (CErrorList* err = file.write(record.getData(), record.getSize() / 2))
        return err;
    return ZEM_ERROR(nullptr, "", "There is not enough space on the disk.");
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The main window's button opens the preset manager from its template: the
// manager finds both lists, their value lists and scroll bars and all eleven
// buttons, and shows the engine's banks.
TEST(EditorDefinition, PresetManagerWindowResolvesWhatItsCodeLooksUp)
{
    ActivationHeld held;
    ASSERT_TRUE(held.isHeld());
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    CView* opener = nullptr;
    CPresetManager* manager = openManager(editor, opener);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->getBoolAttr("is-root-view", false));
    EXPECT_EQ(zemtest::str(manager->getStringAttrCopy("opener", "")), zemtest::str(opener->getFullName()));
    EXPECT_EQ(zemtest::str(manager->filenamePrefix), "Tidewell_");
    EXPECT_NE(manager->registryHandle, -1);
    // No shared banks left from elsewhere.
    while (manager->sharedBanks.getCount() > 0)
        manager->sharedBanks.deleteBank(0);
    ASSERT_EQ(zemtest::takeChain(manager->saveSharedBanks()), "");
    pumpMessages();

    const std::pair<const char*, CView*> buttons[] = {
        {"c.banks.buttons.add", manager->bankAddButton},         {"c.banks.buttons.delete", manager->bankDeleteButton},
        {"c.banks.buttons.load", manager->bankLoadButton},       {"c.banks.buttons.save", manager->bankSaveButton},
        {"c.presets.buttons.add", manager->presetAddButton},     {"c.presets.buttons.delete", manager->presetDeleteButton},
        {"c.presets.buttons.replace", manager->presetReplaceButton}, {"c.presets.buttons.load", manager->presetLoadButton},
        {"c.presets.buttons.save", manager->presetSaveButton},   {"c.presets.buttons.activate", manager->presetActivateButton},
        {"c.presets.buttons.set-default", manager->presetSetDefaultButton},
    };
    for (const auto& b : buttons) {
        ASSERT_NE(b.second, nullptr) << b.first;
        EXPECT_EQ(b.second, manager->findObject((std::string(".") + b.first).c_str())) << b.first;
    }
    for (CTextView* list : {manager->bankList, manager->presetList}) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getTextSourceList(), list->findObject("^value-list"));
        // The scroll bar the view core scrolls with, its column and the
        // doubler that hands the column's width to the list.
        auto* bar = dynamic_cast<CScrollerBar*>(list->findObject(".scroller-v.bar"));
        ASSERT_NE(bar, nullptr) << zemtest::str(list->getFullName());
        EXPECT_TRUE(bar->getIsVertical());
        EXPECT_FALSE(bar->getIsResizeable());
        CObject* column = list->findObject(".scroller-v");
        EXPECT_EQ(column->findObject(column->getStringAttr("scrolled-view")), list);
        EXPECT_EQ(zemtest::str(list->getStringAttrCopy("scroller-width", "")),
                  zemtest::str(column->getStringAttrCopy("width", "")));
        for (const char* arrow : {".scroller-v.button-prev", ".scroller-v.button-next"})
            EXPECT_NE(dynamic_cast<CView*>(list->findObject(arrow)), nullptr) << arrow;
    }
    EXPECT_EQ(paragraphs(manager->bankList), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    manager->bankList->getWrapper()->selectParagraph(1);
    ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    const std::vector<std::string> rom = paragraphs(manager->presetList);
    ASSERT_EQ(rom.size(), 13u);
    EXPECT_EQ(rom.front(), "Default");

    // Each error event shows its message in a message window, which blocks
    // the manager's window while it is open.
    struct Message {
        const char* event;
        const char* title;
        const char* text;
    };
    const Message messages[] = {
        {"error-bank-load", "Bank file load", "Unsupported file or file read error."},
        {"error-bank-save", "Bank file save", "File write error."},
        {"error-default-save", "Default preset",
         "The default preset could not be saved: the file that keeps it cannot be written."},
        {"error-preset-load", "Preset file load", "Unsupported file or file read error."},
        {"error-preset-save", "Preset file save", "File write error."},
        {"error-preset-type", "Preset file load", "Unsupported preset type."},
    };
    for (const Message& m : messages) {
        ASSERT_EQ(zemtest::takeChain(manager->runCommands(m.event, nullptr)), "") << m.event;
        CObject* window = popupOf(manager, "ui:window-drag");
        ASSERT_NE(window, nullptr) << m.event;
        auto* title = dynamic_cast<CTextView*>(window->findObject(".title"));
        auto* text = dynamic_cast<CTextView*>(window->findObject(".text"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(paragraphs(title), (std::vector<std::string>{std::string("[B]") + m.title + "[/B]"})) << m.event;
        EXPECT_EQ(paragraphs(text), (std::vector<std::string>{m.text})) << m.event;
        EXPECT_NE(manager->findObject(".window-blocker"), nullptr) << m.event;
        EXPECT_NE(window->findObject(".buttons.ok"), nullptr);
    }

    // A confirmed delete runs the manager's command; the question is the
    // confirmation window's.
    ASSERT_EQ(zemtest::takeChain(manager->callMethod("bank-add")), "");
    if (manager->bankList->getIsEditBoxPending())
        manager->bankList->closeEditBox();
    const int32_t banks = manager->sharedBanks.getCount();
    ASSERT_GE(banks, 1);
    manager->bankList->getWrapper()->selectParagraph(1 + banks);
    ASSERT_EQ(openPopup(manager->bankDeleteButton, "confirm"), "");
    CObject* confirm = popupOf(manager->bankDeleteButton, "ui:window-drag");
    ASSERT_NE(confirm, nullptr);
    auto* question = dynamic_cast<CTextView*>(confirm->findObject(".question"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(paragraphs(question), (std::vector<std::string>{"[B]Delete bank?[/B]"}));
    auto* ok = dynamic_cast<CView*>(confirm->findObject(".buttons.ok"));
    ASSERT_NE(ok, nullptr);
    CEventParams none;
    ASSERT_EQ(zemtest::takeChain(ok->runCommands("mouse-release", &none)), "");
    EXPECT_EQ(manager->sharedBanks.getCount(), banks - 1);
}

// The manager's file commands through the file dialog service (its system
// dialogs answered here): a preset and a bank are saved under the proposed
// names and loaded back; a damaged file and a full disk show their messages
// in the message window, and the file that was there stays as it was.
TEST(EditorDefinition, PresetManagerFileCommandsAndTheirErrors)
{
    ActivationHeld held;
    ASSERT_TRUE(held.isHeld());
    OpenEffect effect = openEffect();
    ASSERT_NE(effect, nullptr);
    EditorTree editor(effect.get());
    ASSERT_EQ(editor.error, "");
    CView* opener = nullptr;
    CPresetManager* manager = openManager(editor, opener);
    ASSERT_NE(manager, nullptr);
    CFileDialog::setSystem(&kAnsweringDialogs);
    struct Restore {
        ~Restore()
        {
            CFileDialog::setSystem(nullptr);
            CPresetFile::setDefaultWriter(nullptr);
        }
    } restore;
    zemtest::FileTestFolder folder;
    auto pathOf = [&](const char* name) { return zemtest::str(folder.path(name)); };
    auto choose = [&](const char* name) {
        const std::string path = pathOf(name);
        dialog.file.assign(path.begin(), path.end());
    };
    auto run = [&](const char* command) {
        EXPECT_EQ(zemtest::takeChain(manager->callMethod(command)), "") << command;
        pumpMessages();
    };
    while (manager->sharedBanks.getCount() > 0)
        manager->sharedBanks.deleteBank(0);
    ASSERT_EQ(zemtest::takeChain(manager->saveSharedBanks()), "");
    pumpMessages();

    // A shared bank with one preset, loaded from the file a save of the
    // Factory ROM's "Default" wrote.
    manager->bankList->getWrapper()->selectParagraph(1);
    ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    manager->presetList->getWrapper()->selectParagraph(0);
    choose("a.cpf");
    run("preset-save");
    EXPECT_EQ(dialog.proposed, "Tidewell_Default");
    const std::string saved = fileBytes(pathOf("a.cpf"));
    ASSERT_GE(saved.size(), 12u);
    EXPECT_EQ(saved.substr(0, 4), "aprs");
    run("bank-add");
    if (manager->bankList->getIsEditBoxPending())
        manager->bankList->closeEditBox();
    ASSERT_EQ(manager->sharedBanks.getCount(), 1);
    manager->bankList->getWrapper()->selectParagraph(2);
    ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    const int dialogs = dialog.calls;
    run("preset-load");
    EXPECT_EQ(dialog.calls, dialogs + 1);
    EXPECT_EQ(shownMessage(manager), "");
    ASSERT_EQ(manager->sharedBanks.getBank(0)->presets.getCount(), 1);
    EXPECT_EQ(zemtest::str(manager->sharedBanks.getBank(0)->presets[0]->name), "p6wd:Default");

    // The bank to a bank file and back, as a second shared bank.
    choose("b.cbf");
    run("bank-save");
    EXPECT_EQ(dialog.proposed, "Tidewell_Bank");
    EXPECT_EQ(fileBytes(pathOf("b.cbf")).substr(0, 4), "abnk");
    run("bank-load");
    ASSERT_EQ(manager->sharedBanks.getCount(), 2);
    EXPECT_EQ(manager->sharedBanks.getBank(1)->presets.getCount(), 1);
    EXPECT_EQ(shownMessage(manager), "");

    // What a user can get wrong, and a disk that fills up.
    std::string damaged = saved;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
    std::ofstream(pathOf("damaged.cpf"), std::ios::binary) << damaged;
    std::ofstream(pathOf("text.cpf"), std::ios::binary) << "not a preset";
    manager->bankList->getWrapper()->selectParagraph(2);
    ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    manager->presetList->getWrapper()->selectParagraph(0);
    struct Case {
        const char* file;
        const char* command;
        bool fullDisk;
        const char* message;
    };
    const Case cases[] = {
        {"damaged.cpf", "preset-load", false, "Unsupported file or file read error."},
        {"text.cpf", "preset-load", false, "Unsupported file or file read error."},
        {"b.cbf", "preset-load", false, "Unsupported file or file read error."},
        {"damaged.cpf", "bank-load", false, "Unsupported file or file read error."},
        {"a.cpf", "preset-save", true, "File write error."},
        {"b.cbf", "bank-save", true, "File write error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        const std::string before = fileBytes(pathOf(c.file));
        const int presets = manager->sharedBanks.getBank(0)->presets.getCount();
        const int banks = manager->sharedBanks.getCount();
        CPresetFile::setDefaultWriter(c.fullDisk ? fullDisk : nullptr);
        choose(c.file);
        run(c.command);
        CPresetFile::setDefaultWriter(nullptr);
        EXPECT_EQ(shownMessage(manager), c.message);
        EXPECT_NE(manager->findObject(".window-blocker"), nullptr);
        EXPECT_EQ(fileBytes(pathOf(c.file)), before);
        EXPECT_EQ(manager->sharedBanks.getBank(0)->presets.getCount(), presets);
        EXPECT_EQ(manager->sharedBanks.getCount(), banks);
        CObject* message = popupOf(manager, "ui:window-drag");
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(zemtest::takeChain(message->findObject(".window-renderer")->callMethod("close-window")), "");
        pumpMessages();
    }
    // The last message closed, the manager takes input again.
    EXPECT_EQ(manager->findObject(".window-blocker"), nullptr);

    while (manager->sharedBanks.getCount() > 0)
        manager->sharedBanks.deleteBank(0);
    EXPECT_EQ(zemtest::takeChain(manager->saveSharedBanks()), "");
}
