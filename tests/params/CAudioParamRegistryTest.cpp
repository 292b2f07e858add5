// Parameter registries: membership, programs and their names, one undo
// history per program, the preset operations with their undo steps and
// errors, A/B, the master reset, and program switches racing renames.

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"

#include "ParamDoubles.h"
#include "ParamTestSupport.h"

#include <atomic>
#include <thread>

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

using Values = std::vector<double>;

// The id "p6wd" is the prefix of every program name of the master, as in "p6wd:Default", and
// "preset-naming" gives the start of undo labels such as "Master preset activate". The file is a
// parameter so that a test can ask for a bank that does not exist.
Attrs masterAttrs(const char* file = "FactoryROM.cbf")
{
    return {{"hierarchy", "plugin.modMain"},       {"def-name-prefix", ""},
            {"id", "p6wd"},                        {"is-master", "true"},
            {"is-enumerated", "false"},            {"is-element-enum", "false"},
            {"preset-naming", "Master preset"},    {"file", file},
            {"store-name", ""},                    {"preset-name-param", "plugin.modMain.preset-name"},
            {"group-names-param", "plugin.modMain.io-params.group-names"},
            {"param-undo", "^interface-base"},     {"param-collector", "^param-collector"}};
}

// Tests change single attributes by index: 0 hierarchy, 1 def-name-prefix, 4 is-enumerated, 5
// is-element-enum, 8 store-name, 9 preset-name-param and 12 param-collector. A new pair must
// therefore go at the end, or those tests will set the wrong attribute.
Attrs routingAttrs()
{
    return {{"hierarchy", "plugin.modMain.io-params"}, {"def-name-prefix", ""},
            {"id", "QRTN"},                            {"is-master", "false"},
            {"is-enumerated", "false"},                {"is-element-enum", "false"},
            {"preset-naming", "Routing preset"},       {"file", ""},
            {"store-name", ""},                        {"preset-name-param", ""},
            {"group-names-param", "plugin.modMain.io-params.group-names"},
            {"param-undo", "^interface-base"},         {"param-collector", "^param-collector"}};
}

// Counts the change notices a registry sends on channel 0.
struct NoticeCounter : CBridge {
    void update(const CBridgeNotice* n) override
    {
        // Counts each notice and keeps its sender, which lets a test tell a change made on behalf
        // of the fixture from one the registry reports in its own name.
        ++count;
        last = n ? n->sender : nullptr;
    }
    // Atomic because the deadlock test sends notices from two threads at once.
    std::atomic<int> count{0};
    const void* last = nullptr;
};

// Builds the world of one test in a fixed order: undo object, parameter infos, group names, the
// master and routing registries, the notice counter, and the binding last. Binding applies program
// 0, so it needs the members and their infos to be there.
struct RegistryFixture : CollectorFixture {
    // With bind false the registries exist but are not connected to their members. Tests use this
    // to add parameters or another registry first and then bind themselves, or to look at a
    // registry alone.
    explicit RegistryFixture(const char* file = "FactoryROM.cbf", bool bind = true)
    {
        CObject* made = nullptr;
        EXPECT_EQ(takeChain(holder->addChild(made, "audio:test-undo", "interface-base", false)), "");
        EXPECT_EQ(takeChain(made->setAttribute("undo-count-max", "32", false)), "");
        EXPECT_EQ(takeChain(made->setAttribute("param-collector", "^param-collector", false)), "");
        EXPECT_EQ(takeChain(made->init()), "");
        undo = dynamic_cast<TestUndoObject*>(made);
        // The members have their infos before the registries exist, as the
        // graph gives them; a later info of the preset-name parameter would
        // rename the current program to its default text.
        for (const char* name : {"modTidewell.adelay", "modTidewell.sdelay", "preset-name", "instance-name"})
            define(name);
        // Built by hand as one group of four string ids, "Bus 1" to "Bus 4". A routing step for a
        // single group takes its label from here: group 2 becomes "(Bus 3)".
        groupNames = param("io-params.group-names");
        CAudioParamInfo info;
        info.name = "group-names";
        info.layout.esize = 1;
        info.layout.dtype = kParamDataString;
        auto* g0 = info.defValues.append(new CAudioParamValueBuffer());
        std::vector<double> ids;
        for (const char* bus : {"Bus 1", "Bus 2", "Bus 3", "Bus 4"})
            ids.push_back(info.defData.addString(bus));
        g0->assign(ids.data(), int32_t(ids.size()));
        groupNames->setInfo(info, nullptr, CAudioParamChangeOptions());
        master = make("param-registry", masterAttrs(file));
        routing = make("param-registry-io", routingAttrs());
        // Attached before the binding, yet the tests find the count at 0 when they start, so they
        // can compare it with absolute numbers.
        notices.attach(master, 0);
        if (bind)
            collector->bindRegistries();
    }
    // The counter is a member of this class and is destroyed before the base class. Detaching it
    // first keeps the master from sending to a bridge that is gone.
    ~RegistryFixture() { notices.attach(nullptr, 0); }

    // Creates a registry under the holder, sets its attributes and then runs init and initChilds.
    // The attributes must come first, because init reads them. It expects every step to succeed,
    // so the test of init errors builds its registry by hand.
    CAudioParamRegistry* make(const char* name, const Attrs& attrs)
    {
        CObject* made = nullptr;
        EXPECT_EQ(takeChain(holder->addChild(made, "audio:param-registry", name, false)), "");
        for (const auto& a : attrs)
            EXPECT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        EXPECT_EQ(takeChain(made->init()), "");
        EXPECT_EQ(takeChain(made->initChilds()), "");
        return dynamic_cast<CAudioParamRegistry*>(made);
    }
    // getParam gives an object for an unknown key too. Tests use that to create parameters, and
    // check info.isValid to see whether a key really has a definition.
    CAudioParam* param(const char* key) { return collector->getParam(CString("plugin.modMain.") + key); }
    // Takes the info from the product's own definition below "audio.modMain", so the member
    // behaves as in the product. The key must name a CAudioParamDef there.
    void define(const char* key)
    {
        auto* def = dynamic_cast<CAudioParamDef*>(productSharedRoot()->findObject(CString("audio.modMain.") + key));
        ASSERT_NE(def, nullptr) << key;
        param(key)->setInfo(def->info, nullptr, CAudioParamChangeOptions());
    }
    Values values(const char* key) { return groupOf(param(key)->controlStorage, 0); }
    // Replaces group 0 as a whole, so it also takes the length of v: {1, 2, 3} over four zeros
    // reads back as three values. Without a record the change is made but cannot be undone.
    void edit(const char* key, Values v, CAudioParamUndoRecord* record = nullptr)
    {
        DoubleChange c(param(key), 0, 0, std::move(v), true);
        CAudioParamChangeOptions options;
        options.undo = record;
        param(key)->applyChange(c.change, nullptr, options);
    }
    // An edit as one undo step.
    void step(const char* key, Values v, const char* label = "edit")
    {
        auto* record = new CAudioParamUndoRecord(label, false, -1);
        // The record is filled while the change is applied, so the edit must run before the record
        // is handed to the undo object. It is not deleted here.
        edit(key, std::move(v), record);
        undo->addRecord(record);
    }
    // Gives the step labels followed by the position, for example {"edit", "@1"} after one step. A
    // history without steps is just {"@0"}.
    std::vector<std::string> history()
    {
        CStringArray labels;
        int32_t position = -1;
        undo->writeHistory(labels, position);
        std::vector<std::string> out;
        // Entry 0 is left out because it is not a step: position 0 is the state before the first
        // one.
        for (int i = 1; i < labels.getCount(); ++i)
            out.push_back(str(labels.get(i)));
        out.push_back("@" + std::to_string(position));
        return out;
    }
    // Gives the full name with its prefix, "p6wd:Live", while presetName() gives what the
    // parameter shows, "Live". Tests check both because they are kept in two places.
    std::string programName()
    {
        CString name;
        master->getCurrentProgramName(name);
        return str(name);
    }
    std::string presetName() { return str(param("preset-name")->getStringValue(0, 0)); }

    TestUndoObject* undo = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* routing = nullptr;
    CAudioParam* groupNames = nullptr;
    NoticeCounter notices;
};

// A preset entry of doubles for the product's digit parameters.
void putEntry(CAudioPreset& preset, const char* key, const char* definition, const Values& values)
{
    Bytes blob;
    putString(blob, definition);
    for (int32_t v : {1, 1, 0, 1, int32_t(values.size())})
        putInt(blob, v);
    for (double v : values)
        putDouble(blob, v);
    // Writing the same key again replaces the entry's bytes, which a test uses to give one preset
    // new values.
    CByteBuffer& b = preset.setEntry(key);
    b.allocate(int(blob.size()));
    memcpy(b.getData(), blob.data(), blob.size());
}

Bytes recordOf(const CAudioPreset& preset)
{
    return written([&](COutputStream& out) { return preset.save(out); });
}

}  // namespace

// ---- Membership and names -------------------------------------------------------

TEST(ParamRegistry, MembershipByPrefix)
{
    RegistryFixture f("FactoryROM.cbf", false);
    // The prefix includes the final dot, which is why "plugin.modMainX.a" is not a member. The
    // name must also go on after it: neither the bare hierarchy nor "plugin.modMain." is taken.
    // What follows the prefix is the key for findMember.
    const std::pair<const char*, const char*> cases[] = {
        {"plugin.modMain.modTidewell.adelay", "modTidewell.adelay"},
        {"plugin.modMain.io-params.group-names", "io-params.group-names"},
        {"plugin.modMain", nullptr},
        {"plugin.modMainX.a", nullptr},
        {"plugin.modMain.", nullptr},
    };
    for (const auto& c : cases) {
        CAudioParam probe;
        const CString name(c.first);  // the registry keeps the name's address until its map takes it
        const bool taken = f.master->addParam(name, &probe);
        EXPECT_EQ(taken, c.second != nullptr) << c.first;
        if (c.second) {
            EXPECT_EQ(f.master->findMember(c.second), &probe) << c.first;
        }
    }

    Attrs odd = routingAttrs();
    // The hierarchy always gets its dot, so an empty one gives "." and takes only names that start
    // with a dot. The definition prefix differs: "audio" becomes "audio.", but an empty one stays
    // empty, as the routing registry shows below.
    odd[0].second = "";
    odd[1].second = "audio";
    CAudioParamRegistry* empty = f.make("odd", odd);
    EXPECT_EQ(str(empty->getHierarchyPrefix()), ".");
    EXPECT_EQ(str(empty->getDefNamePrefix()), "audio.");
    CAudioParam probe;
    const CString dotted(".x"), other("plugin.x");
    EXPECT_TRUE(empty->addParam(dotted, &probe));
    EXPECT_FALSE(empty->addParam(other, &probe));
    EXPECT_EQ(empty->findMember("x"), &probe);
    EXPECT_EQ(str(f.routing->getDefNamePrefix()), "");
}

TEST(ParamRegistry, SplitPresetName)
{
    // The split is at the first colon, so "a:b:c" gives "a" and "b:c". Without a colon the whole
    // text is the visible part, and ":x" gives the same result as "x" would.
    const char* cases[][3] = {{"p6wd:10 ms", "p6wd", "10 ms"}, {"a:b:c", "a", "b:c"}, {"plain", "", "plain"},
                              {":x", "", "x"},                 {"p6wd:", "p6wd", ""},  {"", "", ""}};
    for (const auto& c : cases) {
        // Both outputs start with old text, so a branch that forgets to write an empty result
        // would be noticed.
        CString prefix = "stale", visible = "stale";
        splitPresetName(c[0], prefix, visible);
        EXPECT_EQ(str(prefix), c[1]) << c[0];
        EXPECT_EQ(str(visible), c[2]) << c[0];
    }
}

// ---- Programs ----------------------------------------------------------------------

TEST(ParamRegistry, ProgramsFromTheFactoryBank)
{
    RegistryFixture f;
    EXPECT_EQ(f.master->getProgramCount(), 13);
    EXPECT_EQ(str(f.master->getFactoryRom()->name), "Factory ROM");
    EXPECT_EQ(str(f.master->getSessionBank()->name), "Session Bank");
    CStringArray rom, session;
    // The start values are the reverse of what is expected, so an index the call left alone would
    // fail. The factory list has no current program and gives -1; the session list starts at 0.
    int32_t romCurrent = 0, current = -1;
    f.master->getProgramList(true, rom, romCurrent);
    f.master->getProgramList(false, session, current);
    EXPECT_EQ(romCurrent, -1);
    EXPECT_EQ(current, 0);
    ASSERT_EQ(rom.getCount(), 13);
    ASSERT_EQ(session.getCount(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(str(rom.get(i)), str(session.get(i)));
    EXPECT_EQ(str(session.get(0)), "p6wd:Default");
    EXPECT_EQ(str(session.get(12)), "p6wd:25 ms");
    CString name;
    // Index 13 is one past the last program and gives an empty name instead of an error.
    f.master->getProgramName(name, 13);
    EXPECT_TRUE(name.isEmpty());

    // Bound: program 0 gives the values and the defaults; its unknown key
    // "modTidewell.delay" makes no parameter.
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0, 0, 0, 0}));
    // Asking for the key creates the parameter, so its existence proves nothing; the invalid info
    // does.
    EXPECT_FALSE(f.collector->getParam("plugin.modMain.modTidewell.delay")->info.isValid);

    // Not master: no programs.
    CStringArray none;
    // The list and the index are filled beforehand to show that a registry without programs clears
    // both.
    none.appendText("x");
    int32_t index = 5;
    f.routing->getProgramList(false, none, index);
    EXPECT_EQ(none.getCount(), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(f.routing->getProgramCount(), 0);
    f.routing->getCurrentProgramName(name);
    EXPECT_TRUE(name.isEmpty());
}

TEST(ParamRegistry, WithoutAFactoryBankOneDefaultProgram)
{
    // Declared before the fixture so that it also catches what is logged while the registries are
    // built.
    LogCapture log;
    // With no bank to read, the factory bank stays empty and the session bank gets one program
    // called "Default" behind the registry's id, so there is always a current program.
    RegistryFixture f("no such bank.cbf");
    EXPECT_EQ(f.master->getProgramCount(), 1);
    EXPECT_EQ(f.master->getFactoryRom()->getCount(), 0);
    ASSERT_EQ(f.master->getSessionBank()->getCount(), 1);
    EXPECT_EQ(f.programName(), "p6wd:Default");
}

TEST(ParamRegistry, TheStoredDefaultPresetBecomesProgramZero)
{
    CAudioPreset mine;
    mine.name = "p6wd:Mine";
    putEntry(mine, "modTidewell.adelay", "adelay", {1, 2});
    CByteBuffer payload;
    {
        CMemoryWriteBuffer record;
        ASSERT_EQ(takeChain(mine.save(record)), "");
        record.moveTo(payload, false);
    }
    // An empty entry counts as none: it is what the store keeps afterwards,
    // whatever happens here.
    struct Clear {
        // Runs on every way out, also when an ASSERT leaves the test early. Otherwise the fixtures
        // of later tests would start with "Mine" as program 0.
        ~Clear() { CLocalData::instance.write("default-preset", CByteBuffer(), nullptr, kChunkIdPreset); }
    } clear;
    // Written before the fixture is built, because the stored preset is picked up while the
    // registry starts. It replaces program 0 with its name and its values.
    CLocalData::instance.write("default-preset", payload, nullptr, kChunkIdPreset);
    {
        RegistryFixture f;
        EXPECT_EQ(f.programName(), "p6wd:Mine");
        EXPECT_EQ(f.values("modTidewell.adelay"), (Values{1, 2}));
    }
    CLocalData::instance.write("default-preset", CByteBuffer(), nullptr, kChunkIdPreset);
    RegistryFixture f;
    EXPECT_EQ(f.programName(), "p6wd:Default");
}

TEST(ParamRegistry, ProgramNames)
{
    RegistryFixture f;
    // The caller gives the bare name and the registry adds its prefix. Renaming the current
    // program changes three things together: the program, the preset-name parameter and the undo
    // history, and one notice goes out under the given sender.
    f.master->renameProgram(0, "Live", &f);
    EXPECT_EQ(f.programName(), "p6wd:Live");
    EXPECT_EQ(f.presetName(), "Live");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Program name change", "@1"}));
    EXPECT_EQ(f.notices.count, 1);
    EXPECT_EQ(f.notices.last, &f);

    // Program 3 is not current, so its rename sends a notice but adds no undo step. The history
    // still has two entries, the old label and the position.
    f.master->renameProgram(3, "Other", &f);
    CString name;
    f.master->getProgramName(name, 3);
    EXPECT_EQ(str(name), "p6wd:Other");
    EXPECT_EQ(f.notices.count, 2);
    EXPECT_EQ(f.history().size(), 2u);
    // An index past the last program is ignored, without a notice.
    f.master->renameProgram(13, "Nothing", &f);
    EXPECT_EQ(f.notices.count, 2);

    // An edit of the preset-name parameter renames the current program.
    f.param("preset-name")->setStringValue(0, 0, "Edited", nullptr, nullptr, nullptr);
    EXPECT_EQ(f.programName(), "p6wd:Edited");
    EXPECT_EQ(f.notices.count, 3);
    // The edit came in through the parameter with no sender given, so the registry names itself.
    EXPECT_EQ(f.notices.last, f.master);

    // Undoing the rename step renames back, through the name bridge.
    f.undo->setPosition(0, true);
    EXPECT_EQ(f.presetName(), "Default");
    EXPECT_EQ(f.programName(), "p6wd:Default");

    // The host's rename is one undo step too.
    f.master->setProgramName("p6wd:Host", true, true, true, &f, nullptr, 0);
    EXPECT_EQ(f.programName(), "p6wd:Host");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Program name change", "@1"}));
}

TEST(ParamRegistry, SwitchingProgramsKeepsValuesAndHistories)
{
    RegistryFixture f;
    // Below the range, already current, and one past the end: in all three cases nothing changes
    // and no notice is sent.
    for (int32_t ignored : {-1, 0, 13}) {
        f.master->setCurrentProgram(ignored, &f);
        EXPECT_EQ(f.notices.count, 0) << ignored;
    }
    // Both programs get an edit of their own under a different label, so that a mix-up of values
    // or histories between them would show.
    f.step("modTidewell.adelay", {1, 2, 3}, "zero");
    f.master->setCurrentProgram(1, &f);
    EXPECT_EQ(f.master->getCurrentProgram(), 1);
    EXPECT_EQ(f.notices.count, 1);
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{6, 1}));
    // The values come from program 1 of the bank, not from the edit {1, 2, 3}, which is kept with
    // program 0 until that is current again.
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0}));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"@0"}));
    f.step("modTidewell.sdelay", {7}, "one");

    f.master->setCurrentProgram(0, &f);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{1, 2, 3}));
    // sdelay was not edited while program 0 was current, so it returns to that program's value and
    // not to the {7} set in program 1.
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{0, 0, 0, 0}));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"zero", "@1"}));

    f.master->setCurrentProgram(1, &f);
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{7}));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"one", "@1"}));
}

// ---- Preset operations --------------------------------------------------------------

TEST(ParamRegistry, ApplyingPresets)
{
    RegistryFixture f;
    // Set to something other than its default, because the preset has no entry for it and must
    // reset it.
    f.edit("modTidewell.sdelay", {5, 5});
    f.edit("instance-name", {});
    CAudioPreset preset;
    putEntry(preset, "modTidewell.adelay", "adelay", {4});
    putEntry(preset, "no-such.param", "audio.modMain.modTidewell.adelay", {4});
    // Counted before the preset with the unknown key is applied. The key's definition name is a
    // real one, which must not be enough to create the parameter.
    const int32_t params = f.collector->getParamCount();
    {
        LogCapture log;
        EXPECT_EQ(takeChain(f.master->applyPreset(preset, CAudioParamRegistry::kModeValues, CAudioParamChangeOptions(),
                                                  false, -1, -1)),
                  "");
        // The Factory ROM's "Default" preset has such a key: nothing to log.
        EXPECT_TRUE(log.lines().empty());
    }
    // Unknown keys make no parameter.
    EXPECT_EQ(f.collector->getParamCount(), params);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{4}));
    // A member without an entry goes back to its default, so applying a preset gives the same
    // result whatever the values were before.
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{0, 0, 0, 0}));

    // Defaults mode changes only the defaults.
    putEntry(preset, "modTidewell.adelay", "adelay", {9, 9});
    f.edit("modTidewell.sdelay", {5});
    // In this mode {9, 9} becomes the new default of adelay, and the current values {4} and {5}
    // stay. The reset that follows makes the new default visible.
    EXPECT_EQ(takeChain(f.master->applyPreset(preset, CAudioParamRegistry::kModeDefaults, CAudioParamChangeOptions(),
                                              false, -1, -1)),
              "");
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{4}));
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{5}));
    f.param("modTidewell.adelay")->resetToDefault(-1, -1, nullptr, CAudioParamChangeOptions(), false);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{9, 9}));
}

TEST(ParamRegistry, TheOversamplingMemberTakesTheRoutingEntry)
{
    RegistryFixture f;
    CAudioParam* over = f.numeric("plugin.modMain.oversampling", {{1}});
    // The parameter is made by the test, so it must be marked storable to take part in presets.
    over->info.isStorable = true;
    f.edit("oversampling", {3});
    CAudioPreset preset;
    putEntry(preset, "modTidewell.adelay", "adelay", {1});
    ASSERT_EQ(takeChain(f.master->applyPreset(preset, 0, CAudioParamChangeOptions(), false, -1, -1)), "");
    // A missing entry leaves this member at 3; other members would fall back to their default,
    // here 1. Its entry is looked up under "io-params.oversampling", the key the routing side
    // uses.
    EXPECT_EQ(f.values("oversampling"), (Values{3}));
    putEntry(preset, "io-params.oversampling", "oversampling", {2});
    ASSERT_EQ(takeChain(f.master->applyPreset(preset, 0, CAudioParamChangeOptions(), false, -1, -1)), "");
    EXPECT_EQ(f.values("oversampling"), (Values{2}));
}

// A failing entry used to drop the batch of the values already changed.
TEST(ParamRegistry, AFailingEntryStillHandsOverItsBatch)
{
    RegistryFixture f;
    // Hands over whatever the fixture left pending, so that the batch found later can only come
    // from the preset.
    f.collector->commitPendingChanges(0.0);
    TestProcess process;
    f.collector->addBinding(f.param("modTidewell.adelay"), &process.queue, &process.slot, &process.dirty, -1, -1, 0.0);
    process.runBlock(1.0);
    CAudioPreset preset;
    putEntry(preset, "modTidewell.adelay", "adelay", {7});
    // Three bytes are too short even for the first length, so reading this entry fails. By then
    // adelay has already changed.
    preset.setEntry("modTidewell.sdelay").allocate(3);
    EXPECT_NE(takeChain(f.master->applyPreset(preset, 0, CAudioParamChangeOptions(), false, -1, -1)), "");
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{7}));
    EXPECT_TRUE(f.collector->hasPendingBatch());
    // The commit brings the changed value to the bound process in its next block. Without the
    // batch, the control side would hold 7 while the process went on with the old value.
    f.collector->commitPendingChanges(1.0);
    process.runBlock(2.0);
    EXPECT_EQ(groupOf(process.slot, 0), (Values{7}));
}

TEST(ParamRegistry, StoringStateAndPersistentMembers)
{
    RegistryFixture f;
    // Gives the persistent member a value that can be recognised when the chunk is read back.
    f.param("instance-name")->setStringValue(0, 0, "Drums", nullptr, nullptr, nullptr);
    for (bool persistent : {false, true}) {
        CAudioPreset preset;
        f.master->storeState(preset, true, persistent);
        EXPECT_EQ(str(preset.name), "p6wd:Default");
        EXPECT_NE(preset.findEntry("modTidewell.adelay"), nullptr);
        // The name of the program travels as the preset's own name, so the preset-name parameter
        // gets no entry in either case.
        EXPECT_EQ(preset.findEntry("preset-name"), nullptr);
        EXPECT_EQ(preset.findEntry("instance-name") != nullptr, persistent);
    }
    // The instance name travels in host chunks only.
    CMemoryWriteBuffer chunk;
    // The last argument asks for the persistent members as well. The value is changed to "Bass"
    // afterwards, so getting "Drums" back shows that the chunk carried it.
    ASSERT_EQ(takeChain(f.master->acquirePreset(false, -1, -1, chunk, true)), "");
    f.param("instance-name")->setStringValue(0, 0, "Bass", nullptr, nullptr, nullptr);
    const Bytes bytes = bytesOf(chunk);
    CMemoryReader in = readerOf(bytes);
    ASSERT_EQ(takeChain(f.master->activatePreset(in, true, -1)), "");
    EXPECT_EQ(str(f.param("instance-name")->getStringValue(0, 0)), "Drums");
}

TEST(ParamRegistry, AcquireErrorsAndNames)
{
    RegistryFixture f;
    // The first value picks the factory bank (true) or the session bank (false). Index -1 means
    // the current program; the factory bank has none, so there it is an error like 13.
    const std::tuple<bool, int32_t, const char*> cases[] = {
        {true, 13, "Invalid preset index 13 specified."},
        {true, -1, "Invalid preset index -1 specified."},
        {false, 13, "Invalid preset index 13 specified."},
        {true, 12, ""},
        {false, 2, ""},
    };
    for (const auto& c : cases) {
        CMemoryWriteBuffer out;
        EXPECT_EQ(takeMessage(f.master->acquirePreset(std::get<0>(c), std::get<1>(c), -1, out, false)),
                  std::get<2>(c));
    }
    CMemoryWriteBuffer bank;
    EXPECT_EQ(takeMessage(f.routing->acquireBank(false, bank, false)),
              "Acquiring bank in a non-master registry is an error.");

    // Index -1 stores the current values first, under the program's name.
    f.edit("modTidewell.adelay", {3});
    CMemoryWriteBuffer current;
    ASSERT_EQ(takeChain(f.master->acquirePreset(false, -1, -1, current, false)), "");
    const Bytes bytes = bytesOf(current);
    CMemoryReader reader = readerOf(bytes);
    CAudioPreset read;
    ASSERT_EQ(takeChain(read.load(reader)), "");
    EXPECT_EQ(str(read.name), "p6wd:Default");
    // Acquiring the current program also writes the edited values into its place in the session
    // bank, which is why both records are equal.
    EXPECT_EQ(recordOf(*f.master->getSessionBank()->getPreset(0)), bytes);

    // Not master: a preset without a name.
    CMemoryWriteBuffer routed;
    ASSERT_EQ(takeChain(f.routing->acquirePreset(false, -1, -1, routed, false)), "");
    // Eight zero bytes: no name and no entries, since no routing member is storable here.
    EXPECT_EQ(bytesOf(routed), Bytes(8, 0));
}

TEST(ParamRegistry, ActivatingPresets)
{
    RegistryFixture f;
    CAudioPreset foreign;
    // The prefix is the routing registry's id, not the master's. The preset is refused before a
    // value changes or a step is added.
    foreign.name = "QRTN:x";
    putEntry(foreign, "modTidewell.adelay", "adelay", {5});
    const Bytes foreignBytes = recordOf(foreign);
    CMemoryReader foreignReader = readerOf(foreignBytes);
    EXPECT_EQ(takeMessage(f.master->activatePreset(foreignReader, false, -1)), "Incompatible preset.");
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0, 0, 0, 0}));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"@0"}));

    foreign.name = "p6wd:x";
    const Bytes ownBytes = recordOf(foreign);
    CMemoryReader ownReader = readerOf(ownBytes);
    EXPECT_EQ(takeMessage(f.master->activatePreset(ownReader, false, -1)), "");
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{5}));
    EXPECT_EQ(f.programName(), "p6wd:x");
    EXPECT_EQ(f.presetName(), "x");
    // Not used
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Master preset activate", "@1"}));
    // The values and the name are one step.
    f.undo->setPosition(0, true);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0, 0, 0, 0}));
    EXPECT_EQ(f.presetName(), "Default");

    // The history stood at position 0, so this step replaces the undone activation and the
    // position is 1 again.
    f.master->activateRomPreset(11);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0, 0, 0, 1}));
    EXPECT_EQ(f.programName(), "p6wd:10 ms");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"ROM preset activate", "@1"}));
    f.master->activateRomPreset(13);
    // The index past the end adds nothing: the size 2 is one label and the position.
    EXPECT_EQ(f.history().size(), 2u);

    // A routing preset for one group names the group in its step.
    CAudioParam* gain = f.numeric("plugin.modMain.io-params.gain", {{0}, {0}, {0}});
    gain->info.isStorable = true;
    CAudioPreset routed;
    routed.name = "QRTN:Bus";
    putEntry(routed, "gain", "gain", {8});
    const Bytes routedBytes = recordOf(routed);
    CMemoryReader routedReader = readerOf(routedBytes);
    // The preset's only group goes into group 2. Groups count from 0, so the label names the third
    // bus.
    EXPECT_EQ(takeMessage(f.routing->activatePreset(routedReader, false, 2)), "");
    EXPECT_EQ(groupOf(gain->controlStorage, 2), (Values{8}));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"ROM preset activate", "Routing preset activate (Bus 3)", "@2"}));
}

TEST(ParamRegistry, ActivatingBanks)
{
    RegistryFixture f;
    CAudioPresetBank bank;
    // Only two presets, against thirteen programs: the bank replaces programs 0 and 1 and leaves
    // the rest.
    bank.setCount(2);
    bank.getPreset(0)->name = "p6wd:New 0";
    bank.getPreset(1)->name = "p6wd:New 1";
    putEntry(*bank.getPreset(0), "modTidewell.adelay", "adelay", {6});
    const Bytes bytes = written([&](COutputStream& out) { return bank.save(out); });

    // Program 5 current: programs 0 and 1 change, only the notice is sent.
    f.master->setCurrentProgram(5, &f);
    // Programs 5 and 0 each get a step, so program 0 has a saved history by the time the bank
    // replaces it.
    f.step("modTidewell.adelay", {1});
    f.master->setCurrentProgram(0, &f);
    f.step("modTidewell.adelay", {2});
    f.master->setCurrentProgram(5, &f);
    const int sent = f.notices.count;
    CMemoryReader reader = readerOf(bytes);
    ASSERT_EQ(takeChain(f.master->activateBank(reader, false)), "");
    // One notice for the whole bank, not one for each program. The current program 5 is not in the
    // bank, so its value stays {1}.
    EXPECT_EQ(f.notices.count, sent + 1);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{1}));
    CString name;
    f.master->getProgramName(name, 1);
    EXPECT_EQ(str(name), "p6wd:New 1");
    f.master->getProgramName(name, 2);
    EXPECT_EQ(str(name), "p6wd:32");
    f.master->setCurrentProgram(0, &f);
    EXPECT_EQ(f.history(), (std::vector<std::string>{"@0"}));  // its saved history went with it
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{6}));

    // Replacing the current program applies it and drops its history.
    f.step("modTidewell.adelay", {4});
    // Program 0 is current now, so the same bank reaches the live values: the {4} just set gives
    // way to the bank's {6}, and the name parameter follows.
    CMemoryReader again = readerOf(bytes);
    ASSERT_EQ(takeChain(f.master->activateBank(again, false)), "");
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{6}));
    // There is no history object left at all, which is different from a history without steps.
    EXPECT_EQ(f.undo->getHistory(), nullptr);
    EXPECT_EQ(f.presetName(), "New 0");

    // One foreign prefix is enough to refuse the bank, although its first preset would fit.
    bank.getPreset(1)->name = "QRTN:x";
    const Bytes bad = written([&](COutputStream& out) { return bank.save(out); });
    CMemoryReader badReader = readerOf(bad);
    EXPECT_EQ(takeMessage(f.master->activateBank(badReader, false)), "Incompatible bank.");
}

TEST(ParamRegistry, ABComparison)
{
    RegistryFixture f;
    f.step("modTidewell.adelay", {1}, "a-edit");
    EXPECT_FALSE(f.master->isShowingB());  // a new instance shows A
    f.master->switchAB();  // the first switch changes nothing
    EXPECT_TRUE(f.master->isShowingB());
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{1}));
    EXPECT_EQ(f.history(), (std::vector<std::string>{"a-edit", "@1"}));
    f.step("modTidewell.adelay", {2}, "b-edit");
    // Side B now differs from A in a value, in the program name and in its history, and the switch
    // back must restore all three.
    f.master->renameProgram(0, "B", &f);
    f.master->switchAB();
    EXPECT_FALSE(f.master->isShowingB());
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{1}));
    EXPECT_EQ(f.programName(), "p6wd:Default");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"a-edit", "@1"}));
    f.master->switchAB();
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{2}));
    EXPECT_EQ(f.programName(), "p6wd:B");
    // B began as a copy of A, so its history starts with "a-edit" and goes on with its own two
    // steps.
    EXPECT_EQ(f.history(), (std::vector<std::string>{"a-edit", "b-edit", "Program name change", "@3"}));

    // Side B is shown, so its state goes to A. After the switch, A has the value {2} and the name
    // "B" in place of its own.
    f.master->copyAB();  // copies without changing the side shown
    EXPECT_TRUE(f.master->isShowingB());
    f.master->switchAB();
    EXPECT_FALSE(f.master->isShowingB());
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{2}));
    EXPECT_EQ(f.programName(), "p6wd:B");
}

TEST(ParamRegistry, MasterResetIsOneStep)
{
    RegistryFixture f;
    // These two edits are not undo steps. That they come back below means that the reset's own
    // record holds the old values.
    f.edit("modTidewell.adelay", {1, 2});
    f.edit("modTidewell.sdelay", {3});
    f.master->renameProgram(0, "Mine", &f);
    f.master->resetMaster();
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0, 0, 0, 0}));
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{0, 0, 0, 0}));
    EXPECT_EQ(f.presetName(), "Default");
    EXPECT_EQ(f.programName(), "p6wd:Default");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"Program name change", "Master reset", "@2"}));
    // Position 1 is the state after the rename and before the reset, so the name returns to "Mine"
    // and not to "Default".
    f.undo->setPosition(1, true);
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{1, 2}));
    EXPECT_EQ(f.values("modTidewell.sdelay"), (Values{3}));
    EXPECT_EQ(f.presetName(), "Mine");
    EXPECT_EQ(f.programName(), "p6wd:Mine");
}

// The preset-name parameter holds the current program's name however the
// program became current, so a step that resets or replaces it gives that
// name back on undo: a Session Bank program made current, or the stored
// default at start, then a master reset or a preset activation undone and
// redone.
TEST(ParamRegistry, UndoGivesTheCurrentProgramItsNameBack)
{
    struct Clear {
        ~Clear() { CLocalData::instance.write("default-preset", CByteBuffer(), nullptr, kChunkIdPreset); }
    } clear;
    CAudioPreset mine;
    mine.name = "p6wd:Mine";
    putEntry(mine, "modTidewell.adelay", "adelay", {1, 2});
    CByteBuffer stored;
    {
        CMemoryWriteBuffer record;
        ASSERT_EQ(takeChain(mine.save(record)), "");
        record.moveTo(stored, false);
    }
    CAudioPreset other;
    other.name = "p6wd:Other";
    putEntry(other, "modTidewell.adelay", "adelay", {5});
    const Bytes otherBytes = recordOf(other);

    // "name" is the program's name before the operation, and also what undo must give back;
    // "after" is the name the operation sets and redo must set again. Both are without the prefix.
    struct Case {
        const char* what;
        bool storedDefault;
        int32_t program;  // made current first, or -1
        bool reset;       // else the activation of "Other"
        const char* name;
        const char* after;
    } const cases[] = {
        {"a Session Bank program, reset", false, 3, true, "64", "Default"},
        {"the stored default at start, reset", true, -1, true, "Mine", "Default"},
        {"a Session Bank program, a preset activated", false, 3, false, "64", "Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CByteBuffer none{};
        // Written for each case, also when there is no stored default: the empty entry removes
        // "Mine", which the second case leaves for the third.
        CLocalData::instance.write("default-preset", c.storedDefault ? stored : none, nullptr, kChunkIdPreset);
        RegistryFixture f;
        if (c.program >= 0)
            f.master->setCurrentProgram(c.program, &f);
        // Read from the program instead of written out, since each case starts from another one.
        // Undo must give back exactly these.
        const Values adelay = f.values("modTidewell.adelay"), sdelay = f.values("modTidewell.sdelay");
        ASSERT_EQ(f.programName(), std::string("p6wd:") + c.name);
        if (c.reset) {
            f.master->resetMaster();
        } else {
            CMemoryReader reader = readerOf(otherBytes);
            ASSERT_EQ(takeChain(f.master->activatePreset(reader, false, -1)), "");
        }
        EXPECT_EQ(f.presetName(), c.after);
        EXPECT_EQ(f.programName(), std::string("p6wd:") + c.after);
        f.undo->setPosition(0, true);
        EXPECT_EQ(f.values("modTidewell.adelay"), adelay);
        EXPECT_EQ(f.values("modTidewell.sdelay"), sdelay);
        EXPECT_EQ(f.presetName(), c.name);
        EXPECT_EQ(f.programName(), std::string("p6wd:") + c.name);
        // Redoes the step. The name must follow the parameter in this direction too.
        f.undo->setPosition(1, true);
        EXPECT_EQ(f.presetName(), c.after);
        EXPECT_EQ(f.programName(), std::string("p6wd:") + c.after);
    }
}

TEST(ParamRegistry, DefaultPresetDataBecomesTheDefaults)
{
    RegistryFixture f;
    CAudioPreset preset;
    preset.name = "p6wd:Stored";
    putEntry(preset, "modTidewell.adelay", "adelay", {7});
    const Bytes bytes = recordOf(preset);
    CMemoryReader reader = readerOf(bytes);
    f.master->applyPresetData(reader);
    // The data changes only the defaults: value, program name and history stay as they were. The
    // reset below then brings the {7} to light.
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{0, 0, 0, 0}));
    EXPECT_EQ(f.programName(), "p6wd:Default");
    EXPECT_EQ(f.history(), (std::vector<std::string>{"@0"}));
    f.master->resetMaster();
    EXPECT_EQ(f.values("modTidewell.adelay"), (Values{7}));
    Bytes cut = bytes;
    // The record now breaks off after five bytes. The call returns no error, so it only has to get
    // through the cut data.
    cut.resize(5);
    CMemoryReader bad = readerOf(cut);
    f.master->applyPresetData(bad);  // ignored
}

TEST(ParamRegistry, RoutingSupport)
{
    struct Case {
        const char* key;
        Values values;
        bool msPairs, sidechain, expected;
    };
    // A non-zero "ms-pairs" value needs msPairs, and the sidechain flag does not make up for it.
    // For "sidechain", {0, 1, 2}, where each value equals its index, passes anywhere, while {1, 0}
    // needs sidechain. A set "sidechain-mute" needs it as well. Other keys have no say.
    const Case cases[] = {
        {"ms-pairs", {0, 0}, false, false, true},   {"ms-pairs", {2}, false, true, false},
        {"ms-pairs", {2}, true, false, true},       {"sidechain", {0, 1, 2}, false, false, true},
        {"sidechain", {1, 0}, false, false, false}, {"sidechain", {1, 0}, false, true, true},
        {"sidechain-mute", {1}, true, false, false}, {"other", {5}, false, false, true},
    };
    for (const Case& c : cases) {
        CAudioPreset preset;
        putEntry(preset, c.key, c.key, c.values);
        EXPECT_EQ(CAudioParamRegistry::isPresetRoutingSupported(preset, c.msPairs, c.sidechain), c.expected) << c.key;
    }
    CAudioPreset broken;
    // Two bytes cannot be read as an entry, and an unreadable entry does not count against the
    // preset.
    broken.setEntry("ms-pairs").allocate(2);
    EXPECT_TRUE(CAudioParamRegistry::isPresetRoutingSupported(broken, false, false));
}

// Program switches on one thread against renames, resets and undo on
// another: each side takes the registry lock before any parameter's.
TEST(ParamRegistry, ProgramSwitchesAgainstRenamesDoNotDeadlock)
{
    RegistryFixture f;
    // The main thread polls these flags, since a join would wait for ever if the two threads
    // blocked each other.
    std::atomic<bool> aDone{false}, bDone{false};
    std::thread a([&] {
        for (int i = 0; i < 300; ++i)
            f.master->setCurrentProgram(i % 4, &f);
        aDone = true;
    });
    std::thread b([&] {
        // The five operations enter from different sides: setStringValue starts at a parameter,
        // renameProgram, resetMaster and setProgramName at the registry, and setPosition at the
        // undo history. Each can meet a program switch halfway.
        for (int i = 0; i < 300; ++i) {
            switch (i % 5) {
            case 0:
                f.param("preset-name")->setStringValue(0, 0, CString::fromInt(i), nullptr, nullptr, nullptr);
                break;
            case 1:
                f.master->renameProgram(i % 4, "R", &f);
                break;
            case 2:
                f.master->resetMaster();
                break;
            case 3:
                f.master->setProgramName("p6wd:Host", true, true, true, &f, nullptr, 0);
                break;
            default:
                f.undo->setPosition(0, true);
                break;
            }
        }
        bDone = true;
    });
    // The unsigned difference stays right even if the tick count wraps during the wait.
    const DWORD start = GetTickCount();
    while (!(aDone && bDone) && GetTickCount() - start < 60000)
        Sleep(10);
    if (!(aDone && bDone)) {
        ADD_FAILURE() << "deadlock: program switches and renames did not finish within 60 s";
        // The process must end here: joining would hang, and destroying a thread that was not
        // joined ends the program anyway. _exit does not flush stdio, so the failure text has to
        // be flushed first.
        fflush(stdout);
        _exit(1);
    }
    a.join();
    b.join();
    CString prefix, visible, name;
    f.master->getCurrentProgramName(name);
    // Which name wins depends on how the threads interleave, so only the prefix can be checked; it
    // must survive every order.
    splitPresetName(name, prefix, visible);
    EXPECT_EQ(str(prefix), "p6wd");
}

// An enumerated registry reads its preset list from the store and applies
// the preset a selector value picks.
TEST(ParamRegistry, SelectorPicksFromThePresetList)
{
    CAudioPresetBank list;
    list.setCount(4);
    // Preset i writes the value 10 + i, so the target shows which preset was applied.
    for (int i = 0; i < 4; ++i) {
        list.getPreset(i)->name = CString("QRTN:") + CString::fromInt(i);
        putEntry(*list.getPreset(i), "target", "target", {10.0 + i});
    }
    Bytes content;
    // The stored list is an int followed by the bank record, the same two parts that the test of
    // init errors damages.
    putInt(content, 1);
    const Bytes bank = written([&](COutputStream& out) { return list.save(out); });
    content.insert(content.end(), bank.begin(), bank.end());
    CByteBuffer payload;
    payload.allocate(int(content.size()));
    memcpy(payload.getData(), content.data(), content.size());
    CLocalData::instance.write("test-selector-list", payload, nullptr, kChunkIdList);

    struct Case {
        bool elementEnum;
        Values selector;
        Values expected;
    };
    // Without elementEnum the first selector value picks one whole preset: 2.5 goes to 3 and 1.49
    // to 1, while -0.5 picks none and the target keeps {0, 0}. With elementEnum each selector
    // element picks for the target element at its place, so {1, 3} gives {11, 13}. In {9, 0} there
    // is no preset 9, so the first element stays 0 and the second becomes 10.
    const Case cases[] = {
        {false, {2.5}, {13}}, {false, {-0.5}, {0, 0}}, {false, {1.49}, {11}},
        {true, {1, 3}, {11, 13}}, {true, {9, 0}, {0, 10}},
    };
    for (const Case& c : cases) {
        // Left unbound because the enumerated registry, its target and the selector do not exist
        // yet; they are bound together further down.
        RegistryFixture f("FactoryROM.cbf", false);
        Attrs attrs = routingAttrs();
        attrs[0].second = "plugin.enum";
        attrs[4].second = "true";
        attrs[5].second = c.elementEnum ? "true" : "false";
        attrs[8].second = "test-selector-list";
        CAudioParamRegistry* enumerated = f.make("enum-registry", attrs);
        ASSERT_NE(enumerated->getPresetList(), nullptr);
        EXPECT_EQ(enumerated->getPresetList()->getCount(), 4);
        CAudioParam* target = f.numeric("plugin.enum.target", {{0, 0}});
        target->info.isStorable = true;
        CAudioParam* selector = f.collector->getParam("plugin.sel");
        CAudioParamInfo info;
        info.name = "sel";
        info.layout.esize = 1;
        // This ties the selector to the registry it controls.
        info.registryName = "^enum-registry";
        // Wider than the list on both sides, so that 9 and -0.5 lie inside the parameter's range
        // and it is the registry that has to deal with them.
        setRange(info, -10, 10);
        info.defValues.append(new CAudioParamValueBuffer())->assign(Values{0, 0}.data(), 2);
        selector->setInfo(info, nullptr, CAudioParamChangeOptions());
        f.collector->bindRegistries();
        DoubleChange change(selector, 0, 0, c.selector);
        selector->applyChange(change.change, nullptr, CAudioParamChangeOptions());
        EXPECT_EQ(groupOf(target->controlStorage, 0), c.expected) << c.elementEnum << " " << c.selector[0];
    }
}

// A registry that is neither master nor enumerated links its members to its
// preset-name parameter, so that an edit turns the name into "User"; the
// links go with the registry.
TEST(ParamRegistry, MembersLinkToThePresetName)
{
    RegistryFixture f("FactoryROM.cbf", false);
    CAudioParam* name = f.collector->getParam("plugin.linked.name");
    CAudioParamInfo info;
    info.name = "name";
    info.layout.esize = 1;
    info.layout.dtype = kParamDataString;
    const double id = info.defData.addString("Preset");
    info.defValues.append(new CAudioParamValueBuffer())->assign(&id, 1);
    name->setInfo(info, nullptr, CAudioParamChangeOptions());
    CAudioParam* member = f.numeric("plugin.linked.x");
    Attrs attrs = routingAttrs();
    attrs[0].second = "plugin.linked";
    // The name parameter lies under the registry's own hierarchy, so it is a candidate for linking
    // like any other member. The checks below expect it not to be linked to itself.
    attrs[9].second = "plugin.linked.name";
    CAudioParamRegistry* linked = f.make("linked-registry", attrs);
    f.collector->bindRegistries();
    ASSERT_EQ(member->linkedNameParams.getCount(), 1);
    EXPECT_EQ(member->linkedNameParams[0], name);
    EXPECT_EQ(name->linkedNameParams.getCount(), 0);
    {
        CAudioParamLockContext outer = CAudioParamLockContext::outer();
        // Called directly with an outer lock context, in its own scope so that the context ends
        // before the name is read.
        member->setLinkedNamesToUser(0, nullptr, outer);
    }
    EXPECT_EQ(str(name->getStringValue(0, 0)), "User");
    // After deinit the member must not go on renaming a preset for a registry that no longer
    // serves it.
    linked->deinit();
    EXPECT_EQ(member->linkedNameParams.getCount(), 0);
}

TEST(ParamRegistry, InitErrors)
{
    // A damaged preset list: its count, or its bank record.
    Bytes cutBank;
    // The bank announces three presets and then ends.
    putInt(cutBank, 1);
    putString(cutBank, "Bank");
    putInt(cutBank, 3);
    // The first entry has two bytes where an int of four is read, which gives the "count 4, size
    // 2" in the expected message.
    for (const auto& entry : {std::make_pair("test-list-count", Bytes{1, 0}), std::make_pair("test-list-bank", cutBank)}) {
        CByteBuffer payload;
        payload.allocate(int(entry.second.size()));
        memcpy(payload.getData(), entry.second.data(), entry.second.size());
        CLocalData::instance.write(entry.first, payload, nullptr, kChunkIdList);
    }
    // "attr" is the index of the attribute to replace in the list from routingAttrs: 12 is the
    // collector, 8 the store name.
    struct Case {
        int attr;
        const char* value;
        const char* message;
    };
    // The second and third messages go on with text that is not fixed here, so each row holds only
    // the beginning. "^interface-base" does exist but is the undo object, not a collector, and
    // gets a message of its own.
    const Case cases[] = {
        {12, "", "Object name attribute 'param-collector' cannot be empty."},
        {12, "^nothing", "Name attribute 'param-collector' refers to a non-existent object '^nothing' ('"},
        {12, "^interface-base", "Name attribute 'param-collector' refers to object '^interface-base' ('"},
        {8, "test-list-count", "Premature end of memory resource while reading (pos 0, count 4, size 2)."},
        {8, "test-list-bank", "Invalid count 3 in preset record."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RegistryFixture f("FactoryROM.cbf", false);
        Attrs attrs = routingAttrs();
        attrs[4].second = "true";  // enumerated: reads "store-name"
        attrs[size_t(c.attr)].second = c.value;
        CObject* made = nullptr;
        // Made by hand, since make() would report the failing init as a test failure.
        ASSERT_EQ(takeChain(f.holder->addChild(made, "audio:param-registry", "bad", false)), "");
        for (const auto& a : attrs)
            EXPECT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        const std::string message = takeMessage(made->init());
        // Cut to the length of the expected text; a shorter message still fails the comparison.
        EXPECT_EQ(message.substr(0, strlen(c.message)), c.message);
    }
}
