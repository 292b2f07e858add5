// "ui:preset-manager": the bank and preset lists built from the registry
// states and the shared banks, the buttons' states, the list and engine
// commands with the engine's replies, the file commands and their error
// events, and the renames the commands end.

#include "Audio/Link/LinkClassRows.h"
#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Presets/CPresetManager.h"

#include "Core/CApplicationData.h"
#include "Core/CCallOut.h"
#include "Core/CEventParams.h"
#include "Core/CFile.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "UI/CFileDialog.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Text/CTextView.h"
#include "UI/Window/CWindow.h"

#include "ControlTestSupport.h"
#include "FileTestFolder.h"
#include "HeapCounter.h"
#include "HostileRecords.h"
#include "PresetLinkSupport.h"
#include "PresetTestSupport.h"
#include "TextTestSupport.h"
#include "Watchdog.h"

#include <shlobj.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace zem;
using presettest::RecordingConnector;
using zemtest::Attrs;

namespace {

// The manager, recording the error events whose view commands it runs and
// the renames its lists ask it for.
class RecordingManager : public CPresetManager {
public:
    CErrorList* runCommands(const CString& event, CEventParams* params) override
    {
        const std::string name = zemtest::str(event);
        if (name.rfind("error-", 0) == 0) {
            events.push_back(name);
            // The message window's veil counts as its definition's block
            // command counts it.
            if (messagesBlock)
                ++blockCount;
        }
        return CPresetManager::runCommands(event, params);
    }
    CErrorList* onBankCanRename() override
    {
        renames.push_back("bank");
        return CPresetManager::onBankCanRename();
    }
    CErrorList* onPresetCanRename() override
    {
        renames.push_back("preset");
        return CPresetManager::onPresetCanRename();
    }
    std::vector<std::string> events;
    std::vector<std::string> renames;
    bool messagesBlock = false;
};

// The list's name box timer made last (one dropped stays a child, unheard,
// until its release arrives through the bridge); null before the first.
CTimer* lastRenameTimer(CTextView* list)
{
    return dynamic_cast<CTimer*>(list->findChild("editbox-timer#"));
}

// The double-click time passes: the list's name box timer ticks.
void passDoubleClickTime(CTextView* list)
{
    if (CTimer* timer = lastRenameTimer(list))
        SendMessageW(timer->getWindow(), WM_TIMER, 0, 0);
}

// The system's file dialogs: the double-click time of a click on this list
// passes while one is open, then the user cancels it.
CTextView* listUnderTheDialog = nullptr;
BOOL WINAPI cancelledDialog(OPENFILENAMEW*)
{
    passDoubleClickTime(listUnderTheDialog);
    return FALSE;
}
const CFileDialogSystem kCancelledDialogs = {cancelledDialog, cancelledDialog, nullptr, nullptr, nullptr};

CStringArray namesOf(std::initializer_list<const char*> names)
{
    CStringArray array;
    for (const char* n : names)
        array.appendText(n);
    return array;
}

CAudioPreset* presetNamed(const char* name)
{
    auto* preset = new CAudioPreset();
    preset->name = name;
    return preset;
}

class PresetManagerTest : public zemtest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        using zemtest::registerTestClass;
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:textview", "ui:value-list-manual"});
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings", "core:timer"});
        if (!CTimerClass::get().isRegistered()) {
            ASSERT_EQ(zemtest::takeChain(CTimerClass::get().init("TidewellTestRun")), "");
        }
        registerTestClass("ui:preset-manager", objectFactory<RecordingManager>, CPresetManager::registerScheme);
        registerTestClass("test:recording-connector", objectFactory<RecordingConnector>,
                          CAudioInterfaceClientConnector::initClassInfo);
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        CObject* ui = shared.root->findObject("ui");
        zemtest::addInitialised(ui, "core:global-settings", "global-settings");
        CObject* font = zemtest::addInitialised(shared.root, "core:object", "font");
        zemtest::addFakeFont(font, "base", 6.0);
        CObject* made = nullptr;
        ASSERT_EQ(make(made, ui, "test:recording-connector", "connector", {}), "");
        connector = static_cast<RecordingConnector*>(made);
        ASSERT_EQ(make(made, ui, "audio:interface-client", "interface-client", {{"client-connector", "ui.connector"}}),
                  "");
        client = static_cast<CAudioInterfaceClient*>(made);
    }
    void TearDown() override
    {
        ControlTest::TearDown();
        for (const std::string& entry : entries)
            CLocalData::instance.write(CString(entry.c_str()), CByteBuffer(), nullptr, 0x74736c61);
    }

    // A manager on its own list store entry; `withBankList` false leaves
    // "bank-list-path" naming nothing.
    RecordingManager* build(bool withBankList = true, const Attrs& extra = {})
    {
        std::string entry = std::string("pm-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        entries.push_back(entry);
        Attrs attrs = {{"is-window-draggable", "false"},
                       {"interface-client", "ui.interface-client"},
                       {"group-selector", ""},
                       {"is-global-data", "false"},
                       {"filename-prefix", "Tidewell_"},
                       {"bank-list-path", withBankList ? "banks" : "none"},
                       {"preset-list-path", "presets"},
                       {"bank-buttons-path", "bb"},
                       {"preset-buttons-path", "pb"},
                       {"param-registry", "plugin.param-registry"},
                       {"store-name", entry},
                       {"defpresetname", "Preset"},
                       {"defbankname", "Bank"},
                       {"is-check-routing-compatibility", "false"},
                       {"is-mid-side", "false"},
                       {"is-sidechain", "false"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        manager = dynamic_cast<RecordingManager*>(openRoot(attrs, "ui:preset-manager"));
        if (!manager)
            return nullptr;
        CObject* made = nullptr;
        for (const char* list : {"bank-values", "preset-values"})
            EXPECT_EQ(make(made, manager, "ui:value-list-manual", list, {}), "");
        auto list = [&](const char* name, const char* source, const char* event) {
            return view<CTextView>(manager, name,
                                   {{"placement", "top"}, {"width", "full"}, {"height", "20"},
                                    {"font-name", "font.base"}, {"text-alignment", "left"},
                                    {"text-source", std::string(zemtest::str(manager->getFullName())) + "." + source},
                                    {"allow-no-paragraphs", "true"}, {"is-paragraph-selectable", "true"},
                                    {"is-paragraph-hoverable", "true"}, {"is-editbox-on-click", "true"},
                                    {"editbox-can-rename-event", event},
                                    {"editbox-can-rename-target", zemtest::str(manager->getFullName())}},
                                   "ui:textview");
        };
        list("banks", "bank-values", "bank-can-rename");
        list("presets", "preset-values", "preset-can-rename");
        CView* bb = view(manager, "bb", {{"placement", "top"}});
        for (const char* b : {"add", "delete", "load", "save"})
            view(bb, b, {{"placement", "left"}});
        CView* pb = view(manager, "pb", {{"placement", "top"}});
        for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
            view(pb, b, {{"placement", "left"}});
        EXPECT_EQ(finish(manager), "");
        connector->sent.clear();
        return manager;
    }

    // The registry states of a p6wd master registry: three programs, the
    // second current, and two ROM presets.
    void sendRegistryStates()
    {
        manager->updateRegistryState(false, CString("p6wd"), namesOf({"p6wd:One", "p6wd:Two", "p6wd:Three"}), 1);
        manager->updateRegistryState(true, CString("p6wd"), namesOf({"p6wd:Default", "p6wd:Wide"}), -1);
    }
    // Shared banks written by the manager itself.
    void giveBanks(std::initializer_list<std::pair<const char*, std::vector<const char*>>> banks)
    {
        for (const auto& b : banks) {
            CAudioPresetBank* bank = manager->sharedBanks.insertBank(manager->sharedBanks.getCount(), b.first);
            for (const char* p : b.second)
                bank->presets.append(presetNamed(p));
        }
        ASSERT_EQ(zemtest::takeChain(manager->saveSharedBanks()), "");
        ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    }
    void selectBank(int32_t row)
    {
        manager->bankList->getWrapper()->selectParagraph(row);
        ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    }
    void selectPreset(int32_t row)
    {
        manager->presetList->getWrapper()->selectParagraph(row);
        manager->updateButtons();
    }
    static std::vector<std::string> texts(CTextView* v)
    {
        std::vector<std::string> out;
        const CStringArray& values = v->getTextSourceList()->getValues(true);
        for (int i = 0; i < values.getCount(); ++i)
            out.push_back(zemtest::str(values.get(i)));
        return out;
    }
    std::vector<std::string> presetNames(int32_t bank) const
    {
        std::vector<std::string> out;
        const CAudioPresetBank* b = manager->sharedBanks.getBank(bank);
        for (int i = 0; i < b->getCount(); ++i)
            out.push_back(zemtest::str(b->getPreset(i)->name));
        return out;
    }
    std::vector<std::string> bankNames() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < manager->sharedBanks.getCount(); ++i)
            out.push_back(zemtest::str(manager->sharedBanks.getBank(i)->name));
        return out;
    }
    std::string run(const char* method, std::initializer_list<std::pair<const char*, const char*>> params = {})
    {
        CEventParams p;
        for (const auto& kv : params)
            p.param(kv.first).setString(kv.second);
        return zemtest::takeChain(manager->callMethodWithParams(method, p));
    }
    std::string runInsert(const char* method)
    {
        CEventParams p;
        p.param("is-insert").setInt(1);
        return zemtest::takeChain(manager->callMethodWithParams(method, p));
    }
    // A click on the list's selected row, the mouse moved onto it first: its
    // name box is asked for once the double-click time has passed.
    static void clickSelectedRow(CTextView* list)
    {
        const CTimer* before = lastRenameTimer(list);
        CTextWrapper* w = list->getWrapper();
        w->updateLayout();
        const CTextParagraph& row = w->getParagraph(w->selectedParagraph);
        CEventParams at;
        at.param("x").setDouble(2.0);
        at.param("y").setDouble(row.top + row.height / 2);
        EXPECT_EQ(zemtest::takeChain(list->callMethodWithParams("mouse-move", at)), "");
        EXPECT_EQ(zemtest::takeChain(list->callMethodWithParams("mouse-release", at)), "");
        EXPECT_NE(lastRenameTimer(list), before) << "the click waits for the double-click time";
    }
    // The disabled buttons, "b." or "p." and the name.
    std::string disabledButtons() const
    {
        std::string out;
        const std::pair<const char*, CView*> all[] = {
            {"b.add", manager->bankAddButton},         {"b.delete", manager->bankDeleteButton},
            {"b.load", manager->bankLoadButton},       {"b.save", manager->bankSaveButton},
            {"p.add", manager->presetAddButton},       {"p.delete", manager->presetDeleteButton},
            {"p.replace", manager->presetReplaceButton}, {"p.load", manager->presetLoadButton},
            {"p.save", manager->presetSaveButton},     {"p.activate", manager->presetActivateButton},
            {"p.set-default", manager->presetSetDefaultButton}};
        for (const auto& b : all) {
            EXPECT_NE(b.second, nullptr) << b.first;
            if (b.second && b.second->getIsDisabled())
                out += std::string(out.empty() ? "" : " ") + b.first;
        }
        return out;
    }

    RecordingConnector* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    RecordingManager* manager = nullptr;
    std::vector<std::string> entries;
};

}  // namespace

// ---- Lists and buttons -------------------------------------------------------------------------

TEST_F(PresetManagerTest, TheBankListAndThePresetsOfTheSelectedBank)
{
    ASSERT_NE(build(), nullptr);
    EXPECT_NE(manager->registryHandle, -1);
    // Nothing from the engine yet: the two engine banks, no presets.
    EXPECT_EQ(texts(manager->bankList), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_TRUE(texts(manager->presetList).empty());
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:Alpha", "Beta"}}});
    EXPECT_EQ(texts(manager->bankList), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));

    struct Case {
        int32_t bank;
        std::vector<std::string> presets;
        int32_t arrow;
    };
    const Case cases[] = {
        {0, {"One", "Two", "Three"}, 1},
        {1, {"Default", "Wide"}, -1},
        {2, {"Alpha", "Beta"}, -1},
    };
    for (const Case& c : cases) {
        selectBank(c.bank);
        EXPECT_EQ(texts(manager->presetList), c.presets) << c.bank;
        EXPECT_EQ(manager->presetList->getWrapper()->activeParagraph, c.arrow) << c.bank;
    }
}

TEST_F(PresetManagerTest, WithoutABankListThePresetsOfSharedBankZeroAreShown)
{
    ASSERT_NE(build(false), nullptr);
    EXPECT_EQ(manager->bankList, nullptr);
    sendRegistryStates();
    giveBanks({{"First", {"p6wd:A"}}, {"Second", {"p6wd:B"}}});
    EXPECT_EQ(texts(manager->presetList), std::vector<std::string>{"A"});
    EXPECT_EQ(manager->presetList->getWrapper()->activeParagraph, -1);
    selectPreset(0);
    // Bank delete and preset add count a shared bank as selected.
    EXPECT_EQ(disabledButtons(), "");
}

TEST_F(PresetManagerTest, RejectedPresetsAreMarkedWhenRoutingIsChecked)
{
    ASSERT_NE(build(true, {{"is-check-routing-compatibility", "true"}}), nullptr);
    CAudioPresetBank* bank = manager->sharedBanks.insertBank(0, CString("Routing"));
    bank->presets.append(presetNamed("p6wd:Plain"));
    CAudioPreset* keyed = presetNamed("p6wd:Keyed");
    bank->presets.append(keyed);
    // A side-chain routing entry: channel 0 takes input 1.
    std::string blob;
    auto putInt = [&](int32_t v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    putInt(9);
    blob += "sidechain";
    for (int32_t v : {1, 1, 0, 1, 1})
        putInt(v);
    const double one = 1.0;
    blob.append(reinterpret_cast<const char*>(&one), 8);
    CByteBuffer& entry = keyed->setEntry("sidechain");
    entry.allocate(int(blob.size()));
    memcpy(entry.getData(), blob.data(), blob.size());
    ASSERT_FALSE(CAudioParamRegistry::isPresetRoutingSupported(*keyed, false, false));
    selectBank(2);
    EXPECT_EQ(texts(manager->presetList), (std::vector<std::string>{"Plain", "[N/A](n/a) Keyed"}));
    // The list shows the entry as unavailable, without the tag.
    EXPECT_TRUE(manager->presetList->getWrapper()->getParagraph(1).isUnavailable);
}

TEST_F(PresetManagerTest, ButtonsFollowTheSelection)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:Alpha"}}, {"Empty", {}}});
    struct Case {
        int32_t bank;
        int32_t preset;
        const char* disabled;
    };
    const Case cases[] = {
        {0, -1, "b.delete p.add p.delete p.replace p.load p.save p.activate p.set-default"},
        {0, 0, "b.delete p.add p.delete p.replace"},
        {1, 0, "b.delete p.add p.delete p.replace p.load"},
        {2, 0, ""},
        {2, -1, "p.delete p.replace p.load p.save p.activate p.set-default"},
        // An empty bank shows its no-items title: no preset counts as selected.
        {3, 0, "p.delete p.replace p.load p.save p.activate p.set-default"},
    };
    for (const Case& c : cases) {
        selectBank(c.bank);
        selectPreset(c.preset);
        EXPECT_EQ(disabledButtons(), c.disabled) << c.bank << " " << c.preset;
    }
}

TEST_F(PresetManagerTest, AWriteOfTheStoreReachesEveryManager)
{
    ASSERT_NE(build(), nullptr);
    RecordingManager* first = manager;
    giveBanks({{"Shared", {"p6wd:X"}}});
    bridge.posted.clear();
    const std::string entry = entries.back();
    // The store's write posted "shared-banks-update" to the writer too.
    ASSERT_EQ(zemtest::takeChain(first->sharedBanks.save(nullptr)), "");
    bool posted = false;
    for (const auto& p : bridge.posted) {
        CString method;
        if (p->find("listener-proc"))
            p->find("listener-proc").value().getString(method, CString());
        posted = posted || zemtest::str(method) == "shared-banks-update";
    }
    EXPECT_TRUE(posted);
    // Another holder changed the entry: the update re-reads it from memory.
    CSharedBankStore other;
    other.setEntry(CString(entry.c_str()), false);
    bool changed = false;
    ASSERT_EQ(zemtest::takeChain(other.load(true, changed)), "");
    other.deleteBank(0);
    other.insertBank(0, CString("Theirs"));
    ASSERT_EQ(zemtest::takeChain(other.save(nullptr)), "");
    ASSERT_EQ(zemtest::takeChain(first->callMethod("shared-banks-update")), "");
    EXPECT_EQ(texts(first->bankList), (std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs"}));
}

TEST_F(PresetManagerTest, ADamagedStoreKeepsTheBanksHeld)
{
    ASSERT_NE(build(), nullptr);
    giveBanks({{"Kept", {"p6wd:X"}}});
    CLocalData::instance.write(CString(entries.back().c_str()),
                               presettest::Buffer(std::string("\x02\0\0\0\x03\0\0\0Thr", 11)), nullptr, 0x74736c61);
    ASSERT_EQ(zemtest::takeChain(manager->callMethod("shared-banks-update")), "");
    EXPECT_EQ(bankNames(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(texts(manager->bankList), (std::vector<std::string>{"Session Bank", "Factory ROM", "Kept"}));
}

// An Add whose save meets a damaged store: the bank held goes beside the
// read's version of it ("Drums (recovered)", placed before the bank the
// Add names). The message comes first; the name box waits for its OK, then
// opens on the bank added, or on the bank that took the preset added.
TEST_F(PresetManagerTest, AnAddWhoseSaveMeetsADamagedStoreNamesItsBankOnceTheMessageCloses)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    manager->messagesBlock = true;
    struct Case {
        const char* name;
        bool bank;
        const char* cut;  // the damaged entry's cut-off last bank (one per case: each is told once)
        std::vector<std::string> banks;
        int32_t row;  // of the bank named
    };
    const Case cases[] = {
        {"a bank added", true, "Thr", {"Drums", "Drums (recovered)", "Keys", "Bank"}, 5},
        {"a preset added to Keys", false, "Fou", {"Drums", "Drums (recovered)", "Keys"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (manager->sharedBanks.getCount() > 0)
            manager->sharedBanks.deleteBank(0);
        giveBanks({{"Drums", {"p6wd:Kick"}}, {"Keys", {}}});
        selectBank(c.bank ? 0 : 3);
        manager->events.clear();
        // Drums without its preset, Keys, and a bank cut off.
        std::string payload("\x03\0\0\0\x05\0\0\0Drums\0\0\0\0\x04\0\0\0Keys\0\0\0\0\x03\0\0\0", 33);
        payload += c.cut;
        CLocalData::instance.write(CString(entries.back().c_str()), presettest::Buffer(payload), nullptr, 0x74736c61);
        EXPECT_EQ(c.bank ? run("bank-add") : run("preset-add"), "");
        if (!c.bank)
            manager->presetReceived(manager->requests.getLastId(), CAudioPreset());
        EXPECT_EQ(manager->events, std::vector<std::string>{"error-banks-damaged"});
        EXPECT_EQ(bankNames(), c.banks);
        EXPECT_EQ(manager->bankList->getWrapper()->selectedParagraph, c.row);
        CTextView* list = c.bank ? manager->bankList : manager->presetList;
        // The rebuild the selection posts opens no name box under the message.
        ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
        EXPECT_FALSE(list->getIsEditBoxPending());
        // Its OK: the rebuild is posted again, and opens the name box.
        bridge.posted.clear();
        ASSERT_EQ(zemtest::takeChain(manager->callMethod("unblock-window")), "");
        bool posted = false;
        for (const auto& p : bridge.posted)
            posted = posted || zemtest::str(p->getString("listener-proc")) == "preset-update";
        EXPECT_TRUE(posted);
        ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
        EXPECT_TRUE(list->getIsEditBoxPending());
        EXPECT_EQ(manager->bankList->getWrapper()->selectedParagraph, c.row);
        list->closeEditBox();
    }
}

TEST_F(PresetManagerTest, AMissingPresetListFailsTheStart)
{
    Attrs attrs = {{"is-window-draggable", "false"}, {"interface-client", "ui.interface-client"},
                   {"preset-list-path", "nothing"}};
    CView* root = openRoot(attrs, "ui:preset-manager");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(finish(root), "No preset list view found.");
}

// ---- Preset commands ---------------------------------------------------------------------------

TEST_F(PresetManagerTest, AddAndReplaceGoThroughTheEngine)
{
    ASSERT_NE(build(), nullptr);
    // Nothing before the registry state or with an engine bank selected.
    giveBanks({{"Mine", {"p6wd:Old"}}});
    selectBank(2);
    EXPECT_EQ(run("preset-add"), "");
    EXPECT_TRUE(connector->sent.empty());
    sendRegistryStates();
    for (int32_t engine : {0, 1}) {
        selectBank(engine);
        EXPECT_EQ(run("preset-add"), "");
        EXPECT_EQ(run("preset-replace"), "");
    }
    EXPECT_TRUE(connector->sent.empty());

    // Two clicks: consecutive request ids from 0, for the current program.
    selectBank(2);
    EXPECT_EQ(run("preset-add"), "");
    EXPECT_EQ(run("preset-add"), "");
    ASSERT_EQ(connector->sent.size(), 2u);
    EXPECT_EQ(manager->requests.getCount(), 2);
    EXPECT_EQ(manager->requests.getLastId(), 1);

    CAudioPreset received;
    received.name = "p6wd:Live";
    received.setEntry("gain").allocate(4);
    manager->presetReceived(0, received);
    EXPECT_EQ(presetNames(0), (std::vector<std::string>{"p6wd:Old", "p6wd:Preset"}));
    EXPECT_EQ(manager->sharedBanks.getBank(0)->getPreset(1)->getCount(), 1);
    EXPECT_EQ(manager->presetList->getWrapper()->selectedParagraph, 1);
    EXPECT_TRUE(manager->renamePresetOnUpdate);
    EXPECT_GT(manager->presetList->scrollToSelectionUntil, interfaceTime);
    // The rebuild opens the name editor on it.
    ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    EXPECT_FALSE(manager->renamePresetOnUpdate);
    EXPECT_TRUE(manager->presetList->getIsEditBoxPending());
    manager->presetReceived(1, received);
    EXPECT_EQ(presetNames(0).size(), 3u);
    // An unknown id is ignored.
    manager->presetReceived(7, received);
    EXPECT_EQ(presetNames(0).size(), 3u);

    // Replace keeps the name and opens no editor.
    ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
    selectPreset(0);
    EXPECT_EQ(run("preset-replace"), "");
    received.name = "p6wd:Other";
    manager->presetReceived(2, received);
    EXPECT_EQ(presetNames(0)[0], "p6wd:Old");
    EXPECT_EQ(manager->sharedBanks.getBank(0)->getPreset(0)->getCount(), 1);
    EXPECT_FALSE(manager->renamePresetOnUpdate);
}

TEST_F(PresetManagerTest, AddWithIsInsertGoesBeforeTheSelectedPreset)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:A", "p6wd:B"}}});
    selectBank(2);
    selectPreset(1);
    EXPECT_EQ(runInsert("preset-add"), "");
    CAudioPreset received;
    manager->presetReceived(0, received);
    EXPECT_EQ(presetNames(0), (std::vector<std::string>{"p6wd:A", "p6wd:Preset", "p6wd:B"}));
    EXPECT_EQ(manager->presetList->getWrapper()->selectedParagraph, 1);
}

TEST_F(PresetManagerTest, RepliesWhoseTargetChangedAreDropped)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"One", {"p6wd:A"}}, {"Two", {"p6wd:B"}}});
    selectBank(3);
    selectPreset(0);
    EXPECT_EQ(run("preset-add"), "");
    EXPECT_EQ(run("preset-replace"), "");
    // The bank is deleted meanwhile (here: the first, so the second moves up).
    selectBank(2);
    EXPECT_EQ(run("bank-delete"), "");
    ASSERT_EQ(bankNames(), std::vector<std::string>{"Two"});
    CAudioPreset received;
    received.name = "p6wd:New";
    manager->presetReceived(0, received);
    manager->presetReceived(1, received);
    EXPECT_EQ(presetNames(0), std::vector<std::string>{"p6wd:B"});
    EXPECT_EQ(manager->requests.getCount(), 0);

    // A replace whose preset was renamed meanwhile changes nothing either.
    selectBank(2);
    selectPreset(0);
    EXPECT_EQ(run("preset-replace"), "");
    manager->sharedBanks.getBank(0)->getPreset(0)->name = "p6wd:Renamed";
    manager->presetReceived(2, received);
    EXPECT_EQ(presetNames(0), std::vector<std::string>{"p6wd:Renamed"});
}

TEST_F(PresetManagerTest, ActivateByBankKind)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:A"}}});
    struct Case {
        int32_t bank;
        int32_t preset;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {0, 2, {kCmdSetCurrentProgram}},
        {1, 1, {kCmdActivateRomPreset}},
        {2, 0, {kCmdActivatePreset}},
        {2, -1, {}},
    };
    for (const Case& c : cases) {
        selectBank(c.bank);
        selectPreset(c.preset);
        connector->sent.clear();
        EXPECT_EQ(run("preset-activate"), "");
        EXPECT_EQ(connector->codes(), c.codes) << c.bank;
        if (!c.codes.empty() && c.bank < 2) {
            EXPECT_EQ(connector->sent[0].intAt(1), c.preset);
        }
    }
}

TEST_F(PresetManagerTest, RenamingPresets)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:Old", "Bare"}}});
    selectBank(2);
    struct Case {
        int32_t preset;
        const char* text;
        const char* name;
    };
    const Case cases[] = {{0, "New", "p6wd:New"}, {1, "Named", ":Named"}};
    for (const Case& c : cases) {
        selectPreset(c.preset);
        manager->presetList->getWrapper()->setParagraphText(c.preset, CString(c.text));
        EXPECT_EQ(run("preset-rename"), "");
        EXPECT_EQ(presetNames(0)[size_t(c.preset)], c.name);
    }
    // A Session Bank program is renamed by the engine only.
    selectBank(0);
    selectPreset(2);
    manager->presetList->getWrapper()->setParagraphText(2, CString("Third"));
    connector->sent.clear();
    EXPECT_EQ(run("preset-rename"), "");
    EXPECT_EQ(connector->codes(), std::vector<int32_t>{kCmdRenameProgram});
    EXPECT_EQ(zemtest::str(manager->programNames.get(2)), "p6wd:Three");
}

// The name editor opens on the rows that can be renamed, and on none while
// a dialog of ours runs on the thread (it would open under the dialog). The
// rows in a dialog come first: nothing is asked of a list before them.
TEST_F(PresetManagerTest, TheNameEditorOpensOnlyOnEditableRows)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:A"}}});
    struct Case {
        int32_t bank;
        const char* method;
        bool opens;
        bool inDialog;
    };
    const Case cases[] = {
        {2, "bank-can-rename", false, true},   {2, "preset-can-rename", false, true},
        {0, "preset-can-rename", false, true}, {0, "bank-can-rename", false, false},
        {1, "bank-can-rename", false, false},  {2, "bank-can-rename", true, false},
        {1, "preset-can-rename", false, false}, {0, "preset-can-rename", true, false},
        {2, "preset-can-rename", true, false},
    };
    for (const Case& c : cases) {
        selectBank(c.bank);
        selectPreset(0);
        manager->bankList->closeEditBox();
        manager->presetList->closeEditBox();
        std::optional<CCallOutLoop> dialog;
        if (c.inDialog)
            dialog.emplace("the test's dialog");
        EXPECT_EQ(run(c.method), "");
        CTextView* list = std::string(c.method) == "bank-can-rename" ? manager->bankList : manager->presetList;
        EXPECT_EQ(list->getIsEditBoxPending(), c.opens) << c.bank << " " << c.method;
    }
}

// A click on a list's selected row asks for its name box once the
// double-click time has passed: with no command between, the rename comes;
// every command of the manager run before then drops it, a file command's
// while its dialog is open and the time passes. The bank list's click is on
// a shared bank with no preset selected, the preset list's on a Session Bank
// program (so that nothing is stored as the default preset).
TEST_F(PresetManagerTest, EveryCommandDropsTheRenameAClickOnTheSelectedRowWaitsFor)
{
    if (!CFileDialog::get().isRegistered()) {
        ASSERT_EQ(zemtest::takeChain(CFileDialog::get().init("TidewellTestRun")), "");
    }
    CFileDialog::setSystem(&kCancelledDialogs);
    struct RealDialogsAfter {
        ~RealDialogsAfter()
        {
            CFileDialog::setSystem(nullptr);
            listUnderTheDialog = nullptr;
        }
    } const realDialogsAfter;
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    // "end-renames": what the buttons that ask first run as their
    // confirmation opens.
    const char* const commands[] = {
        nullptr,          "bank-add",          "bank-delete",         "bank-load",           "bank-save",
        "preset-activate", "preset-add",       "preset-delete",       "preset-load",         "preset-replace",
        "preset-save",     "preset-set-default", "perform-bank-load", "perform-bank-save",  "perform-preset-load",
        "perform-preset-save", "end-renames",
    };
    for (const bool banks : {true, false}) {
        for (const char* command : commands) {
            SCOPED_TRACE(std::string(banks ? "the bank list, " : "the preset list, ") +
                         (command ? command : "no command"));
            manager->renameBankOnUpdate = false;
            manager->renamePresetOnUpdate = false;
            while (manager->sharedBanks.getCount() > 0)
                manager->sharedBanks.deleteBank(0);
            giveBanks({{"Mine", {"p6wd:A"}}});
            selectBank(banks ? 2 : 0);
            selectPreset(banks ? -1 : 0);
            CTextView* list = banks ? manager->bankList : manager->presetList;
            listUnderTheDialog = list;
            clickSelectedRow(list);
            manager->renames.clear();
            if (command) {
                EXPECT_EQ(run(command), "");
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
            }
            passDoubleClickTime(list);
            EXPECT_EQ(manager->renames, command ? std::vector<std::string>{}
                                                : std::vector<std::string>{banks ? "bank" : "preset"});
        }
    }
}

// A message window that opens with no command of the user's (a file the
// engine's reply cannot be written to) opens over a click on the selected
// row: the rename that click waits for never opens beneath it.
TEST_F(PresetManagerTest, AMessageWindowDropsTheRenameAClickOnTheSelectedRowWaitsFor)
{
    zemtest::FileTestFolder folder;
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    const std::string missing = zemtest::str(folder.path("")) + "missing/";
    for (const bool bank : {false, true}) {
        SCOPED_TRACE(bank ? "a ROM bank's save" : "a ROM preset's save");
        manager->renameBankOnUpdate = false;
        manager->renamePresetOnUpdate = false;
        while (manager->sharedBanks.getCount() > 0)
            manager->sharedBanks.deleteBank(0);
        giveBanks({{"Mine", {"p6wd:A"}}});
        selectBank(1);
        selectPreset(1);
        EXPECT_EQ(run(bank ? "perform-bank-save" : "perform-preset-save",
                      {{"path", missing.c_str()}, {"filename", bank ? "rom.cbf" : "rom.cpf"}}),
                  "");
        selectBank(2);
        selectPreset(0);
        CTextView* list = manager->presetList;
        clickSelectedRow(list);
        manager->renames.clear();
        manager->events.clear();
        const int32_t cookie = manager->requests.getLastId();
        if (bank) {
            CAudioPresetBank factory;
            factory.name = "Factory";
            manager->bankReceived(cookie, factory);
        } else {
            CAudioPreset preset;
            preset.name = "p6wd:Wide";
            manager->presetReceived(cookie, preset);
        }
        EXPECT_EQ(manager->events, std::vector<std::string>{bank ? "error-bank-save" : "error-preset-save"});
        passDoubleClickTime(list);
        EXPECT_EQ(manager->renames, std::vector<std::string>{});
    }
}

TEST_F(PresetManagerTest, DeletingPresetsAndBanks)
{
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"One", {"p6wd:A"}}, {"Two", {}}});
    selectBank(2);
    selectPreset(0);
    EXPECT_EQ(run("preset-delete"), "");
    EXPECT_TRUE(presetNames(0).empty());
    // The preset list shows its no-items title.
    EXPECT_TRUE(manager->presetList->getIsShowingNoItems());
    // Engine banks: nothing is deleted.
    selectBank(1);
    EXPECT_EQ(run("bank-delete"), "");
    EXPECT_EQ(bankNames().size(), 2u);
    selectBank(2);
    EXPECT_EQ(run("bank-delete"), "");
    EXPECT_EQ(bankNames(), std::vector<std::string>{"Two"});
    EXPECT_EQ(manager->bankList->getWrapper()->selectedParagraph, 2);
}

// ---- Bank commands -----------------------------------------------------------------------------

TEST_F(PresetManagerTest, AddingBanks)
{
    ASSERT_NE(build(), nullptr);
    giveBanks({{"First", {}}});
    struct Case {
        int32_t selected;
        bool insert;
        std::vector<std::string> banks;
        int32_t row;
    };
    const Case cases[] = {
        {0, false, {"First", "Bank"}, 3},
        {2, true, {"Bank", "First", "Bank"}, 2},
        {0, true, {"Bank", "Bank", "First", "Bank"}, 2},
    };
    for (const Case& c : cases) {
        selectBank(c.selected);
        EXPECT_EQ(c.insert ? runInsert("bank-add") : run("bank-add"), "");
        EXPECT_EQ(bankNames(), c.banks);
        EXPECT_EQ(manager->bankList->getWrapper()->selectedParagraph, c.row);
        EXPECT_TRUE(manager->renameBankOnUpdate);
        ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
        EXPECT_TRUE(manager->bankList->getIsEditBoxPending());
        manager->bankList->closeEditBox();
    }
    // The edited name is taken.
    selectBank(2);
    manager->bankList->getWrapper()->setParagraphText(2, CString("Renamed"));
    EXPECT_EQ(run("bank-rename"), "");
    EXPECT_EQ(bankNames()[0], "Renamed");
    // The engine banks keep their names.
    selectBank(1);
    EXPECT_EQ(run("bank-rename"), "");
    EXPECT_EQ(bankNames()[0], "Renamed");
}

// The buttons' right click passes "is-insert" as its definition writes it,
// a text: "true" inserts before the selection as the number 1 does.
TEST_F(PresetManagerTest, TheInsertFlagIsReadAsAFlagWhateverItsForm)
{
    ASSERT_NE(build(), nullptr);
    struct Case {
        const char* value;  // null: no parameter
        bool inserted;
    };
    const Case cases[] = {
        {"true", true}, {"1", true}, {"false", false}, {"0", false}, {"yes", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        while (manager->sharedBanks.getCount() > 0)
            manager->sharedBanks.deleteBank(0);
        giveBanks({{"First", {}}});
        selectBank(2);
        std::string error = c.value ? run("bank-add", {{"is-insert", c.value}}) : run("bank-add");
        EXPECT_EQ(error, "");
        const std::vector<std::string> expected =
            c.inserted ? std::vector<std::string>{"Bank", "First"} : std::vector<std::string>{"First", "Bank"};
        EXPECT_EQ(bankNames(), expected) << (c.value ? c.value : "(none)");
        if (manager->bankList->getIsEditBoxPending())
            manager->bankList->closeEditBox();
    }
}

// ---- Files -------------------------------------------------------------------------------------

TEST_F(PresetManagerTest, PresetFilesAreSavedAndLoaded)
{
    zemtest::FileTestFolder folder;
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:A", "p6wd:B"}}});
    selectBank(2);
    selectPreset(0);
    const std::string path = zemtest::str(folder.path(""));
    EXPECT_EQ(run("perform-preset-save", {{"path", path.c_str()}, {"filename", "a.cpf"}}), "");
    EXPECT_TRUE(manager->events.empty());

    // Loaded after the last preset, then at the top with none selected.
    selectPreset(1);
    EXPECT_EQ(run("perform-preset-load", {{"path", path.c_str()}, {"filename", "a.cpf"}}), "");
    EXPECT_EQ(presetNames(0), (std::vector<std::string>{"p6wd:A", "p6wd:B", "p6wd:A"}));
    EXPECT_EQ(manager->presetList->getWrapper()->selectedParagraph, 2);
    selectPreset(-1);
    manager->presetList->getWrapper()->selectedParagraph = -1;
    EXPECT_EQ(run("perform-preset-load", {{"path", path.c_str()}, {"filename", "a.cpf"}}), "");
    EXPECT_EQ(presetNames(0).size(), 4u);
    EXPECT_EQ(manager->presetList->getWrapper()->selectedParagraph, 0);

    // A foreign prefix, a bank file and a missing file are refused.
    CAudioPreset foreign;
    foreign.name = "QRTN:Route";
    ASSERT_EQ(zemtest::takeChain(CPresetFile::writePreset(CString((path + "q.cpf").c_str()), foreign)), "");
    CAudioPresetBank bank;
    bank.name = "B";
    ASSERT_EQ(zemtest::takeChain(CPresetFile::writeBank(CString((path + "b.cbf").c_str()), bank)), "");
    for (const char* name : {"q.cpf", "b.cbf", "none.cpf"}) {
        manager->events.clear();
        EXPECT_EQ(run("perform-preset-load", {{"path", path.c_str()}, {"filename", name}}), "");
        EXPECT_EQ(manager->events, std::vector<std::string>{"error-preset-load"}) << name;
        EXPECT_EQ(presetNames(0).size(), 4u);
    }
    // An unwritable target shows the save error.
    manager->events.clear();
    EXPECT_EQ(run("perform-preset-save", {{"path", (path + "missing/").c_str()}, {"filename", "x.cpf"}}), "");
    EXPECT_EQ(manager->events, std::vector<std::string>{"error-preset-save"});
    // An empty file name does nothing.
    manager->events.clear();
    EXPECT_EQ(run("perform-preset-load", {{"path", path.c_str()}}), "");
    EXPECT_TRUE(manager->events.empty());
}

TEST_F(PresetManagerTest, EnginePresetsAndBanksAreSavedWhenTheReplyArrives)
{
    zemtest::FileTestFolder folder;
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    const std::string path = zemtest::str(folder.path(""));
    selectBank(1);
    selectPreset(1);
    EXPECT_EQ(run("perform-preset-save", {{"path", path.c_str()}, {"filename", "rom.cpf"}}), "");
    ASSERT_EQ(connector->codes(), std::vector<int32_t>{kCmdRequestPreset});
    EXPECT_EQ(run("perform-bank-save", {{"path", path.c_str()}, {"filename", "rom.cbf"}}), "");
    CAudioPreset preset;
    preset.name = "p6wd:Wide";
    manager->presetReceived(0, preset);
    CAudioPresetBank bank;
    bank.name = "Factory";
    bank.presets.append(presetNamed("p6wd:Default"));
    manager->bankReceived(1, bank);
    CAudioPreset read;
    ASSERT_EQ(zemtest::takeChain(CPresetFile::readPreset(CString((path + "rom.cpf").c_str()), read)), "");
    EXPECT_EQ(zemtest::str(read.name), "p6wd:Wide");
    CAudioPresetBank readBank;
    ASSERT_EQ(zemtest::takeChain(CPresetFile::readBank(CString((path + "rom.cbf").c_str()), readBank)), "");
    EXPECT_EQ(readBank.getCount(), 1);
    EXPECT_EQ(manager->requests.getCount(), 0);
}

TEST_F(PresetManagerTest, BankFilesAreLoadedAsANewSharedBank)
{
    zemtest::FileTestFolder folder;
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    const std::string path = zemtest::str(folder.path(""));
    CAudioPresetBank good;
    good.name = "Loaded";
    good.presets.append(presetNamed("p6wd:X"));
    ASSERT_EQ(zemtest::takeChain(CPresetFile::writeBank(CString((path + "good.cbf").c_str()), good)), "");
    CAudioPresetBank empty;
    empty.name = "Empty";
    ASSERT_EQ(zemtest::takeChain(CPresetFile::writeBank(CString((path + "empty.cbf").c_str()), empty)), "");
    CAudioPresetBank mixed;
    mixed.name = "Mixed";
    mixed.presets.append(presetNamed("p6wd:Y"));
    mixed.presets.append(presetNamed("QRTN:Z"));
    ASSERT_EQ(zemtest::takeChain(CPresetFile::writeBank(CString((path + "mixed.cbf").c_str()), mixed)), "");

    selectBank(0);
    EXPECT_EQ(run("perform-bank-load", {{"path", path.c_str()}, {"filename", "good.cbf"}}), "");
    EXPECT_EQ(bankNames(), std::vector<std::string>{"Loaded"});
    EXPECT_EQ(manager->bankList->getWrapper()->selectedParagraph, 2);
    EXPECT_EQ(run("perform-bank-load", {{"path", path.c_str()}, {"filename", "empty.cbf"}}), "");
    EXPECT_EQ(bankNames(), (std::vector<std::string>{"Loaded", "Empty"}));
    for (const char* name : {"mixed.cbf", "none.cbf"}) {
        manager->events.clear();
        EXPECT_EQ(run("perform-bank-load", {{"path", path.c_str()}, {"filename", name}}), "");
        EXPECT_EQ(manager->events, std::vector<std::string>{"error-bank-load"}) << name;
    }
    EXPECT_EQ(bankNames().size(), 2u);
}

// Banks loaded from files that together go over what the shared banks may
// hold, in items or in bytes: the one that fits is added, the one that does
// not is refused with the shared banks' message naming the limit (not a
// write error, and not under the damaged list's event), and the list kept
// holds the one that fits.
TEST_F(PresetManagerTest, BanksBeyondTheListsLimitAreRefusedWithTheLimitNamed)
{
    struct Case {
        const char* what;
        int32_t presets;
        int32_t valueBytes;
    } const cases[] = {
        // Three fifths of the items each: two are more than a list holds.
        {"items", CPresetReadBudget::kMaxItems * 3 / 5 / 2, 4},
        // 9 MB each, a few items: two are more bytes than a list record.
        {"bytes", 90, 100000},
    };
    zemtest::FileTestFolder folder;
    const std::string path = zemtest::str(folder.path(""));
    ASSERT_NE(build(), nullptr);
    CObject* command = nullptr;
    CObject* params = nullptr;
    ASSERT_EQ(make(command, manager, "core:object", "error-banks-limit", {}), "");
    ASSERT_EQ(make(params, command, "core:object", "params", {{"message-text", ""}}), "");
    sendRegistryStates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPresetBank big;
        big.name = "Big";
        for (int32_t i = 0; i < c.presets; ++i) {
            big.presets.append(presetNamed("p6wd:X"));
            big.presets[i]->setEntry("modTidewell.delay").allocate(c.valueBytes);
        }
        const std::string file = std::string("big-") + c.what + ".cbf";
        ASSERT_EQ(zemtest::takeChain(CPresetFile::writeBank(CString((path + file).c_str()), big)), "");
        while (manager->sharedBanks.getCount() > 0)
            manager->sharedBanks.deleteBank(0);
        ASSERT_EQ(zemtest::takeChain(manager->saveSharedBanks()), "");
        ASSERT_EQ(zemtest::takeChain(manager->onPresetUpdate()), "");
        ASSERT_EQ(params->setAttribute("message-text", "", true), nullptr);
        manager->events.clear();
        selectBank(0);
        EXPECT_EQ(run("perform-bank-load", {{"path", path.c_str()}, {"filename", file.c_str()}}), "");
        EXPECT_EQ(bankNames(), std::vector<std::string>{"Big"});
        EXPECT_TRUE(manager->events.empty());
        EXPECT_EQ(run("perform-bank-load", {{"path", path.c_str()}, {"filename", file.c_str()}}), "");
        EXPECT_EQ(manager->events, std::vector<std::string>{"error-banks-limit"});
        const std::string message = zemtest::str(params->getStringAttrCopy("message-text", ""));
        EXPECT_NE(message.find("more than one list may (131072 banks, presets and values together, or 16 MB)"),
                  std::string::npos)
            << message;
        CSharedBankStore stored;
        stored.setEntry(manager->sharedBanks.getEntryName(), false);
        bool changed = false;
        EXPECT_EQ(zemtest::takeChain(stored.load(true, changed)), "");
        EXPECT_EQ(stored.getCount(), 1) << "the list kept holds the bank that fits";
    }
}

TEST_F(PresetManagerTest, AFailedStoreWriteIsShown)
{
    ASSERT_NE(build(true, {{"store-name", "missing-folder\\x\\banks"}}), nullptr);
    EXPECT_EQ(run("bank-add"), "");
    EXPECT_EQ(bankNames(), std::vector<std::string>{"Bank"});
    EXPECT_EQ(manager->events, std::vector<std::string>{"error-bank-save"});
}

// A default preset the store cannot write (a folder stands where its file
// would be) is shown in the message window, whether it came from a shared
// bank or from the engine's reply; nothing on disk is a default preset then.
TEST_F(PresetManagerTest, ADefaultPresetThatCannotBeSavedIsShown)
{
    char appData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
    const std::string folder = std::string(appData) + "\\" + zemtest::str(CLocalData::instance.getFolderPath());
    const std::string entry = folder + CPresetFile::kDefaultPresetEntry;
    const std::string aside = entry + ".aside";
    MoveFileA(entry.c_str(), aside.c_str());
    ASSERT_TRUE(CreateDirectoryA(entry.c_str(), nullptr));

    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Mine", {"p6wd:A"}}});
    struct Case {
        const char* name;
        int32_t bank;
    } cases[] = {{"a shared bank's preset", 2}, {"a session program, through the engine", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->events.clear();
        selectBank(c.bank);
        selectPreset(0);
        EXPECT_EQ(run("preset-set-default"), "");
        if (c.bank < 2) {
            ASSERT_EQ(manager->requests.getCount(), 1);
            CAudioPreset engine;
            engine.name = "p6wd:Engine";
            manager->presetReceived(manager->requests.getLastId(), engine);
        }
        EXPECT_EQ(manager->events, std::vector<std::string>{"error-default-save"});
    }
    CApplicationData fresh(CString("Quorvane"), "Audio Plug-Ins", "Tidewell", "AppDataLocal_");
    CAudioPreset read;
    EXPECT_FALSE(CPresetFile::readDefaultPreset(fresh, read));

    RemoveDirectoryA(entry.c_str());
    MoveFileA(aside.c_str(), entry.c_str());
    // The process's cache holds the lost preset: give it the file's again.
    CByteBuffer kept;
    fresh.read(CPresetFile::kDefaultPresetEntry, kept, kChunkIdPreset, true);
    CLocalData::instance.write(CPresetFile::kDefaultPresetEntry, kept, nullptr, kChunkIdPreset);
    if (kept.getSize() == 0)
        DeleteFileA(entry.c_str());
}

// Bank and preset files and list store entries whose records declare huge
// numbers of empty items: each is refused, nothing changes, and the refusal
// takes about the input's size in memory, not what its counts declare.
TEST_F(PresetManagerTest, HostileFilesAndStoreEntriesAreRefusedCheaply)
{
    constexpr int64_t kMemoryBound = int64_t(64) << 20;
    constexpr std::chrono::seconds kStepLimit{60};
    zemtest::FileTestFolder folder;
    ASSERT_NE(build(), nullptr);
    sendRegistryStates();
    giveBanks({{"Kept", {"p6wd:X"}}});
    const std::string path = zemtest::str(folder.path(""));
    char appData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
    const CString entry(entries.back().c_str());
    const CString entryFile = CString(appData) + "/" + CLocalData::instance.getFolderPath() + entry;

    for (const zemtest::HostileInput& input : zemtest::hostileInputs()) {
        SCOPED_TRACE(input.name);
        const zemtest::Bytes chunk = zemtest::hostileChunk(input.id, input.pieces, input.declared);
        const bool list = input.id == kChunkIdList;
        const char* file = input.id == kChunkIdPreset ? "hostile.cpf" : "hostile.cbf";
        {
            CFileWriter out;
            ASSERT_EQ(zemtest::takeChain(out.open(list ? entryFile : CString((path + file).c_str()))), "");
            ASSERT_EQ(zemtest::takeChain(out.write(chunk.data(), int32_t(chunk.size()))), "");
            ASSERT_EQ(zemtest::takeChain(out.close()), "");
        }
        selectBank(2);
        selectPreset(0);
        manager->events.clear();
        std::string result;
        int64_t peak = 0;
        {
            zemtest::Watchdog watchdog(input.name, kStepLimit);
            zemtest::HeapWatch watch;
            if (list) {
                // A chunk the store cannot read counts as missing (the store
                // falls back to the payload it holds); one it reads fails here.
                bool changed = false;
                result = zemtest::takeChain(manager->sharedBanks.load(true, changed));
            } else {
                result = run(input.id == kChunkIdPreset ? "perform-preset-load" : "perform-bank-load",
                             {{"path", path.c_str()}, {"filename", file}});
            }
            peak = watch.peakBytes();
        }
        if (!list) {
            EXPECT_EQ(result, "");
            EXPECT_EQ(manager->events, std::vector<std::string>{input.id == kChunkIdPreset ? "error-preset-load"
                                                                                            : "error-bank-load"});
        }
        EXPECT_LT(peak, kMemoryBound) << chunk.size() << " bytes of input";
        EXPECT_EQ(bankNames(), std::vector<std::string>{"Kept"});
        EXPECT_EQ(presetNames(0), std::vector<std::string>{"p6wd:X"});
    }
}
