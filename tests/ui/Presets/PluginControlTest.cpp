// "ui:plugin-control": the A/B, copy and reset commands and the default
// preset applied at every open and after every write of its entry.

#include "PresetLinkSupport.h"
#include "PresetTestSupport.h"

#include "Core/CCompressedChunk.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Presets/CPluginControl.h"

using namespace zem;
using namespace presettest;

namespace {

// Writes a default preset with a single four-byte entry filled with value. It goes through the
// same record and write functions as the product code, so a control that is open gets its notice.
// The name is what the tests later look for in the command sent.
void storeDefault(const char* name, uint8_t value)
{
    CAudioPreset preset;
    preset.name = name;
    CByteBuffer& blob = preset.setEntry("modTidewell.delay");
    blob.allocate(4);
    memset(blob.getData(), value, 4);
    CByteBuffer record;
    ASSERT_EQ(zemtest::takeChain(CPresetFile::presetRecord(preset, record)), "");
    ASSERT_EQ(zemtest::takeChain(CPresetFile::writeDefaultPreset(CLocalData::instance, record, nullptr)), "");
}

// Once this is written, a control that opens sends no preset, which CommandsGoToTheRegistry
// depends on. The entry belongs to the shared CLocalData::instance and outlives a test, so tests
// that store a default call this at their end.
void clearDefault()
{
    CLocalData::instance.write(CPresetFile::kDefaultPresetEntry, Buffer(""), nullptr, kChunkIdPreset);
}

// The preset record that command 17 carried.
std::string appliedName(const SentCommand& c)
{
    CAudioPreset preset;
    // The first four bytes of the command are the registry handle, the value intAt(0) reads, and
    // the record follows them. The command must therefore have at least four bytes of fields.
    CMemoryReader reader(c.fields.data() + 4, int32_t(c.fields.size() - 4));
    EXPECT_EQ(zemtest::takeChain(preset.load(reader)), "");
    return zemtest::str(preset.name);
}

// One "ui:plugin-control" component in its own link tree. Unlike the list's fixture it keeps the
// commands sent while opening, because the tests check exactly those. An empty registry parameter
// gives a control without a registration, with handle -1.
struct Control {
    explicit Control(const char* registry = "plugin.param-registry")
    {
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:plugin-control"});
        control = static_cast<CPluginControl*>(uiparamtest::add(
            link.tree.root, "ui:plugin-control", "plugin-control",
            {{"interface-client", "ui.interface-client"}, {"param-registry", registry}}));
    }
    LinkTree link;
    CPluginControl* control = nullptr;
};

}  // namespace

TEST(PluginControl, CommandsGoToTheRegistry)
{
    clearDefault();
    Control c;
    ASSERT_NE(c.control->registryHandle, -1);
    EXPECT_EQ(c.link.connector->codes(), (std::vector<int32_t>{kCmdAddRegistryListener}))
        << "no default preset, no command 17";
    c.link.connector->sent.clear();
    struct Case {
        const char* method;
        int32_t code;
    };
    // Each method must send one command and nothing else, with the registry handle as its first
    // field. The sent list is cleared on each pass, so the codes compared are those of one method.
    const Case cases[] = {{"on-ab", kCmdSwitchAB}, {"on-copy", kCmdCopyAB}, {"on-reset", kCmdResetMaster}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        c.link.connector->sent.clear();
        ASSERT_EQ(zemtest::takeChain(c.control->callMethod(k.method)), "");
        ASSERT_EQ(c.link.connector->codes(), (std::vector<int32_t>{k.code}));
        EXPECT_EQ(c.link.connector->sent[0].intAt(0), c.control->registryHandle);
    }

    // Taken down: the listener goes with its old handle, which stays.
    const int32_t handle = c.control->registryHandle;
    c.link.connector->sent.clear();
    // The removal command must still carry the handle that was registered, so the handle is copied
    // before this call and compared with both the command and the member afterwards.
    c.control->deinit();
    ASSERT_EQ(c.link.connector->codes(), (std::vector<int32_t>{kCmdRemoveRegistryListener}));
    EXPECT_EQ(c.link.connector->sent[0].intAt(0), handle);
    EXPECT_EQ(c.control->registryHandle, handle);
}

TEST(PluginControl, WithoutARegistryNothingIsSent)
{
    // A default preset is stored on purpose: the silence checked below then comes from the missing
    // registry and not from having nothing to apply.
    storeDefault("p6wd:Stored", 1);
    Control c("");
    EXPECT_EQ(c.control->registryHandle, -1);
    // Without a registration each method must still succeed, returning an empty error chain while
    // sending nothing. "default-preset-update" is included because it would otherwise apply the
    // stored preset.
    for (const char* method : {"on-ab", "on-copy", "on-reset", "default-preset-update"})
        EXPECT_EQ(zemtest::takeChain(c.control->callMethod(method)), "");
    EXPECT_TRUE(c.link.connector->sent.empty());
    clearDefault();
}

// A stored default preset follows the registration at every open, and again
// after every write of the entry; an unreadable entry keeps the one held.
TEST(PluginControl, TheDefaultPresetIsAppliedAtOpenAndAfterEachWrite)
{
    storeDefault("p6wd:First", 1);
    // Two separate controls are opened one after the other, the first being destroyed at the end
    // of its pass. The second must apply the preset too, so applying it may not use up the stored
    // entry.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        Control c;
        // The order is part of the check: the listener is registered first and the preset is
        // applied after it, under the same handle.
        ASSERT_EQ(c.link.connector->codes(), (std::vector<int32_t>{kCmdAddRegistryListener, kCmdApplyPresetData}));
        EXPECT_EQ(c.link.connector->sent[1].intAt(0), c.control->registryHandle);
        EXPECT_EQ(appliedName(c.link.connector->sent[1]), "p6wd:First");
    }

    Control c;
    // Drops what opening posted and sent, so that the notice and the command seen below can only
    // come from the second write.
    c.link.takePosted();
    c.link.connector->sent.clear();
    storeDefault("p6wd:Second", 2);
    // The store's notice only posts; the reload runs when it is delivered.
    EXPECT_TRUE(c.link.connector->sent.empty());
    ASSERT_EQ(c.link.takePosted(), (std::vector<std::string>{"default-preset-update"}));
    ASSERT_EQ(zemtest::takeChain(c.control->callMethod("default-preset-update")), "");
    ASSERT_EQ(c.link.connector->codes(), (std::vector<int32_t>{kCmdApplyPresetData}));
    EXPECT_EQ(appliedName(c.link.connector->sent[0]), "p6wd:Second");

    c.link.connector->sent.clear();
    // Six bytes: a length of 9 followed by just two letters, so the record ends too early to be
    // read.
    CLocalData::instance.write(CPresetFile::kDefaultPresetEntry, Buffer(std::string("\x09\0\0\0p6", 6)), nullptr,
                               kChunkIdPreset);
    ASSERT_EQ(zemtest::takeChain(c.control->callMethod("default-preset-update")), "");
    // The failed reload still sends one command, carrying the preset that was read last, and the
    // method itself returns no error.
    ASSERT_EQ(c.link.connector->codes(), (std::vector<int32_t>{kCmdApplyPresetData}));
    EXPECT_EQ(appliedName(c.link.connector->sent[0]), "p6wd:Second") << "the preset read before";
    clearDefault();
}
