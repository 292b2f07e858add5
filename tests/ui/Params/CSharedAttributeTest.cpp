// Shared attributes on the real data stores of the test's Wine prefix, in
// editor trees made as the editor makes them: an instance root with its own
// notify server, the event bridge "ui" under it, the settings below that.
// Posted "update" calls are delivered by pumping the thread's messages.

#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CAttrDoubler.h"
#include "Core/CCompressedChunk.h"
#include "Core/CGlobalSettings.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CSharedAttribute.h"
#include "Core/CoreClassRows.h"
#include "UI/CStdEventBridge.h"
#include "UI/CWindowClasses.h"
#include "UI/Classes/UIClassRows.h"

#include "ObjectTestSupport.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Every run of a viewer's "shown" handler: "full name=text".
std::vector<std::string> shown;

// An object that shows a setting: its "shown" is linked to a shared
// attribute's value.
class Viewer : public CObject {
public:
    CErrorList* updateShown()
    {
        shown.push_back(str(getFullName()) + "=" + str(getStringAttr("shown")));
        return nullptr;
    }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addAttrHandler("shown", attrHandler<Viewer, &Viewer::updateShown>);
    }
};

std::wstring userStoreFolder(bool global)
{
    wchar_t buffer[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buffer)));
    std::wstring folder = std::wstring(buffer) + L"\\Quorvane\\Audio Plug-Ins\\";
    return global ? folder : folder + L"Tidewell\\";
}

std::wstring entryFile(const std::string& entry, bool global)
{
    return userStoreFolder(global) + std::wstring(entry.begin(), entry.end());
}

// An entry name no other test or run uses.
std::string uniqueEntry(const char* what)
{
    static int serial = 0;
    return std::string("test-shared-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++serial);
}

// One compressed-chunk payload holding a stream string.
void writeEntry(CApplicationData& store, const std::string& entry, const std::string& bytes, int32_t chunkId)
{
    CByteBuffer payload;
    payload.allocate(int(bytes.size()));
    if (!bytes.empty())
        memcpy(payload.getData(), bytes.data(), bytes.size());
    store.write(entry.c_str(), payload, nullptr, chunkId);
}

std::string streamString(const std::string& text)
{
    std::string bytes(4, '\0');
    const uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char(n >> (8 * i));
    return bytes + text;
}

void pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// One editor tree: root (own notify server) > ui (event bridge) >
// global-data, local-data, global-settings and a viewer.
struct Editor {
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CObject* globalData = nullptr;
    CObject* localData = nullptr;

    Editor()
    {
        EXPECT_EQ(takeChain(CApplication::initRootObject(root, "")), "");
        if (!root)
            return;
        ui = addInitialised(root, "ui:ui-event-bridge", "ui");
        globalData = addInitialised(ui, "core:object", "global-data");
        localData = addInitialised(ui, "core:object", "local-data");
    }
    ~Editor() { release(); }
    void release()
    {
        if (root)
            root->release();
        root = nullptr;
    }

    // A shared attribute made as the loader makes one; returns its chain.
    std::string add(CSharedAttribute*& made, CObject* parent, const char* name,
                    const std::vector<std::pair<const char*, std::string>>& attrs)
    {
        CAttrMap values;
        for (const auto& a : attrs)
            values.findOrInsert(a.first).setCString(a.second.c_str());
        made = nullptr;
        return takeChain(parent->createChild(made, "core:shared-attribute", name, false, &values, nullptr));
    }

    CSharedAttribute* add(CObject* parent, const char* name, const char* isGlobal, const char* attribute,
                          const std::string& dataName, const char* def)
    {
        CSharedAttribute* made = nullptr;
        EXPECT_EQ(add(made, parent, name,
                      {{"is-global", isGlobal},
                       {"attribute", attribute},
                       {"data-name", dataName},
                       {"def-value", def},
                       {attribute, ""}}),
                  "");
        return made;
    }

    // A viewer whose "shown" follows the attribute of `source`.
    CObject* viewer(const char* name, CSharedAttribute* source)
    {
        CObject* v = addInitialised(ui, "test:viewer", name);
        EXPECT_TRUE(v->linkAttribute(source, source->getAttributeName(), "shown"));
        return v;
    }
};

class SharedAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CWindowClass::get().isBridgeRegistered()) {
            ASSERT_EQ(takeChain(CWindowClass::get().init("TidewellSharedTest")), "");
            registeredHere = true;
        }
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:shared-attribute", "core:global-settings"});
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ui-event-bridge"});
        registerTestClass("test:viewer", objectFactory<Viewer>, Viewer::initClassInfo);
        shown.clear();
        pumpMessages();
    }
    void TearDown() override
    {
        for (const std::wstring& file : files)
            DeleteFileW(file.c_str());
        if (registeredHere)
            CWindowClass::get().deinit();
    }

    // The entry's file is removed when the test ends.
    std::string entry(const char* what, bool global)
    {
        const std::string name = uniqueEntry(what);
        files.push_back(entryFile(name, global));
        return name;
    }

    SharedRootScope shared;
    LogCapture log;
    std::vector<std::wstring> files;
    bool registeredHere = false;
};

TEST_F(SharedAttributes, InitWithoutAnAttributeNameFails)
{
    Editor editor;
    CSharedAttribute* made = nullptr;
    const std::string chain =
        editor.add(made, editor.globalData, "nameless", {{"is-global", "true"}, {"def-value", "x"}});
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "No attached attribute name specified.");
    EXPECT_NE(chain.find("Core/CSharedAttribute.cpp( "), std::string::npos) << chain;
    EXPECT_NE(chain.find("// ui.global-data.nameless"), std::string::npos) << chain;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getBridge().getProvider(), nullptr);  // no bridge attached
    // Nothing can be written for it either.
    EXPECT_EQ(made->saveValue("y"), nullptr);
}

TEST_F(SharedAttributes, InitChoosesTheStoreAndTheEntry)
{
    const std::string named = uniqueEntry("named");
    struct Case {
        const char* name;
        const char* isGlobal;  // null: the attribute is missing
        std::string dataName;
        CApplicationData* store;
        std::string entryName;
    } cases[] = {
        {"plain", "true", "", &CGlobalData::instance, "plain"},
        {"renamed", "true", named, &CGlobalData::instance, named},
        {"local", "false", "", &CLocalData::instance, "local"},
        {"unsaid", nullptr, "", &CLocalData::instance, "unsaid"},
    };
    Editor editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<const char*, std::string>> attrs = {
            {"attribute", "value"}, {"data-name", c.dataName}, {"def-value", "d"}};
        if (c.isGlobal)
            attrs.push_back({"is-global", c.isGlobal});
        CSharedAttribute* made = nullptr;
        log.clear();
        ASSERT_EQ(editor.add(made, editor.globalData, c.name, attrs), "");
        EXPECT_EQ(made->getStore(), c.store);
        EXPECT_EQ(str(made->getEntryName()), c.entryName);
        EXPECT_EQ(str(made->getAttributeName()), "value");
        EXPECT_EQ(str(made->getDefaultValue()), "d");
        EXPECT_EQ(made->getBridge().getProvider(), c.store);
        EXPECT_EQ(c.store->getBridgeCount(made->getBridge().getKey()), 1);
        // Nothing stored under these names: the default.
        EXPECT_EQ(str(made->getStringAttr("value")), "d");
        EXPECT_EQ(log.count("attr not found: is-global (bool) // ui.global-data." + std::string(c.name)),
                  c.isGlobal ? 0 : 1);
    }
}

TEST_F(SharedAttributes, AStoredTextWinsOverTheDefaultUnlessItIsNoString)
{
    const std::string stored = entry("stored", true);
    const std::string other = entry("other-id", true);
    const std::string damaged = entry("damaged", true);
    writeEntry(CGlobalData::instance, stored, streamString("0.25"), kChunkIdString);
    writeEntry(CGlobalData::instance, other, streamString("0.25"), kChunkIdList);
    writeEntry(CGlobalData::instance, damaged, std::string("\x09\0\0\0" "ab", 6), kChunkIdString);
    struct Case {
        std::string entry;
        const char* value;
        bool logged;
    } cases[] = {
        {stored, "0.25", false},
        {other, "dflt", false},  // a chunk of another id reads as missing
        {damaged, "", true},     // a string that does not read: logged, not the default
    };
    Editor editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        log.clear();
        CSharedAttribute* made = editor.add(editor.globalData, "setting", "true", "value", c.entry, "dflt");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(str(made->getStringAttr("value")), c.value);
        EXPECT_EQ(!log.lines().empty(), c.logged);
    }
}

TEST_F(SharedAttributes, ASavedValueReachesEveryEditorThroughThePostedUpdate)
{
    // The product's setting itself, in the prefix's shared store.
    files.push_back(entryFile("drag-precision", true));
    DeleteFileW(files.back().c_str());

    Editor a, b;
    CSharedAttribute* dragA = a.add(a.globalData, "drag-precision", "true", "drag-precision", "", "0.8");
    CSharedAttribute* dragB = b.add(b.globalData, "drag-precision", "true", "drag-precision", "", "0.8");
    ASSERT_TRUE(dragA && dragB);
    EXPECT_EQ(str(dragA->getEntryName()), "drag-precision");
    EXPECT_EQ(str(dragA->getStringAttr("drag-precision")), "0.8");
    EXPECT_EQ(str(dragB->getStringAttr("drag-precision")), "0.8");

    // The settings object of each editor follows its shared attribute.
    CGlobalSettings* settings[2] = {};
    CSharedAttribute* drags[2] = {dragA, dragB};
    Editor* editors[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // Linked as the product's definition links it.
        CAttrMap values;
        values.findOrInsert("drag-precision").setCString("{*/ui.global-data.drag-precision drag-precision}");
        ASSERT_EQ(takeChain(editors[i]->ui->createChild(settings[i], "core:global-settings", "global-settings", false,
                                                        &values, nullptr)),
                  "");
        EXPECT_TRUE(settings[i]->hasSource(drags[i]));
        EXPECT_NEAR(settings[i]->dragFactor, 0.0021867241478865562, 1e-15);
    }
    a.viewer("viewer", dragA);
    b.viewer("viewer", dragB);

    // The writer's own attribute keeps the old text until the posted calls run.
    EXPECT_EQ(dragA->saveValue("0.6"), nullptr);
    // The entry's file, named after the entry alone, holds one 'dstr' chunk.
    EXPECT_EQ(readRaw(files.back()).substr(0, 4), "dstr");
    EXPECT_EQ(str(dragA->getStringAttr("drag-precision")), "0.8");
    EXPECT_EQ(str(dragB->getStringAttr("drag-precision")), "0.8");
    EXPECT_TRUE(shown.empty());

    pumpMessages();
    EXPECT_EQ(str(dragA->getStringAttr("drag-precision")), "0.6");
    EXPECT_EQ(str(dragB->getStringAttr("drag-precision")), "0.6");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"ui.viewer=0.6", "ui.viewer=0.6"}));
    for (CGlobalSettings* s : settings)
        EXPECT_DOUBLE_EQ(s->dragFactor, CGlobalSettings::dragFactorOf(0.6));

    // A write from another thread arrives the same way.
    shown.clear();
    std::thread writer([&] { EXPECT_EQ(takeChain(dragB->saveValue("1")), ""); });
    writer.join();
    EXPECT_TRUE(shown.empty());
    pumpMessages();
    EXPECT_EQ(str(dragA->getStringAttr("drag-precision")), "1");
    EXPECT_EQ(str(dragB->getStringAttr("drag-precision")), "1");
    EXPECT_EQ(shown.size(), 2u);
    for (CGlobalSettings* s : settings)
        EXPECT_DOUBLE_EQ(s->dragFactor, CGlobalSettings::dragFactorOf(1.0));

    // Leave the process's cache holding the default again.
    EXPECT_EQ(takeChain(dragA->saveValue("0.8")), "");
    pumpMessages();
    EXPECT_EQ(str(dragB->getStringAttr("drag-precision")), "0.8");
}

TEST_F(SharedAttributes, AReleasedEditorHearsNothingMore)
{
    const std::string name = entry("released", false);
    Editor a;
    Editor* b = new Editor;
    CSharedAttribute* mine = a.add(a.localData, "setting", "false", "value", name, "x");
    CSharedAttribute* theirs = b->add(b->localData, "setting", "false", "value", name, "x");
    ASSERT_TRUE(mine && theirs);
    const CBridgeKey key = mine->getBridge().getKey();
    EXPECT_EQ(theirs->getBridge().getKey(), key);
    EXPECT_EQ(CLocalData::instance.getBridgeCount(key), 2);

    // Posted to both, then the second editor goes before the calls run.
    EXPECT_EQ(takeChain(mine->saveValue("y")), "");
    b->release();
    delete b;
    EXPECT_EQ(CLocalData::instance.getBridgeCount(key), 1);
    pumpMessages();
    EXPECT_EQ(str(mine->getStringAttr("value")), "y");

    EXPECT_EQ(takeChain(mine->saveValue("z")), "");
    pumpMessages();
    EXPECT_EQ(str(mine->getStringAttr("value")), "z");

    // A shared attribute released on its own leaves its store too.
    mine->release();
    EXPECT_EQ(CLocalData::instance.getBridgeCount(key), 0);
}

// A store that cannot write the entry's file (here: its folder does not
// exist) makes saveValue report the failure, so the caller can tell the
// user; no update follows and every editor keeps the value it shows.
TEST_F(SharedAttributes, ASaveTheStoreCannotWriteIsReportedAndChangesNothing)
{
    const std::string name = "no-such-folder\\" + uniqueEntry("unwritable");
    Editor a, b;
    CSharedAttribute* mine = a.add(a.localData, "setting", "false", "value", name, "old");
    CSharedAttribute* other = b.add(b.localData, "setting", "false", "value", name, "old");
    ASSERT_TRUE(mine && other);
    a.viewer("viewer", mine);
    shown.clear();

    const std::string chain = takeChain(mine->saveValue("new"));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "The setting '" + name + "' could not be saved.") << chain;
    EXPECT_NE(chain.find("// ui.local-data.setting"), std::string::npos) << chain;
    pumpMessages();
    EXPECT_EQ(str(mine->getStringAttr("value")), "old");
    EXPECT_EQ(str(other->getStringAttr("value")), "old");
    EXPECT_TRUE(shown.empty());
    // The store logged why.
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(SharedAttributes, PostUpdateReloadsFromTheStore)
{
    const std::string name = entry("post", true);
    Editor editor;
    CSharedAttribute* made = editor.add(editor.globalData, "setting", "true", "value", name, "x");
    ASSERT_NE(made, nullptr);
    CObject* viewer = editor.viewer("viewer", made);
    ASSERT_EQ(takeChain(made->setAttribute("value", "local edit", true)), "");
    EXPECT_EQ(str(viewer->getStringAttr("shown")), "local edit");
    made->postUpdate();
    EXPECT_EQ(str(made->getStringAttr("value")), "local edit");
    pumpMessages();
    EXPECT_EQ(str(made->getStringAttr("value")), "x");
    EXPECT_EQ(str(viewer->getStringAttr("shown")), "x");
}

}  // namespace
