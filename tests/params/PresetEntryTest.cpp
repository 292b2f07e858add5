// Resets to defaults and preset entries of a runtime parameter: what each
// reset leaves, entries saved and read back, definitions found by name, and
// damaged entries that must change nothing.

#include "Audio/Params/CAudioParamUndoRecord.h"

#include "ParamDoubles.h"
#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

using Groups = std::vector<std::vector<double>>;

// Copies the groups in index order and keeps an empty group as {}, so one comparison covers the
// number of groups as well as their contents.
Groups groupsOf(const CAudioParamStorage& s)
{
    Groups out;
    for (int32_t g = 0; g < s.getGroupCount(); ++g)
        out.push_back(groupOf(s, g));
    return out;
}

// Replaces a group from element 0. By default the group is cut to the given values, so its length
// afterwards is that of the list.
void set(CAudioParam* p, int32_t group, std::vector<double> values, bool truncate = true)
{
    DoubleChange c(p, group, 0, std::move(values), truncate);
    p->applyChange(c.change, nullptr, CAudioParamChangeOptions());
}

// A preset entry: a definition name and a storage record of doubles.
Bytes entryOf(const std::string& definition, const Groups& groups, int32_t esize = 1, int32_t version = 1)
{
    Bytes out;
    putString(out, definition);
    // The storage header is four integers: version, element size, a 0 and the number of groups.
    for (int32_t v : {version, esize, 0, int32_t(groups.size())})
        putInt(out, v);
    for (const auto& g : groups) {
        // The count is in elements, not doubles: {3, 4} with an element size of 2 is written as
        // count 1 followed by both doubles.
        putInt(out, int32_t(g.size()) / esize);
        for (double v : g)
            putDouble(out, v);
    }
    return out;
}

void fill(CByteBuffer& b, const Bytes& bytes)
{
    b.allocate(int(bytes.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        memcpy(b.getData(), bytes.data(), bytes.size());
}

// Loads raw entry bytes into a parameter and returns the error message, "" on success. Group and
// element -1 address everything, and a given undo capture travels in the change options.
std::string load(CAudioParam* p, const Bytes& entry, int32_t group = -1, int32_t element = -1,
                 bool toDefaults = false, CAudioParamUndoCapture* undo = nullptr, const char* prefix = "")
{
    CAudioParamChangeOptions options;
    options.undo = undo;
    CByteBuffer b;
    fill(b, entry);
    return takeMessage(p->loadPresetEntry(b, nullptr, toDefaults, options, group, element, prefix));
}

}  // namespace

// ---- Resets -------------------------------------------------------------------

TEST(ParamResets, ResetToDefault)
{
    // One reset: the defaults the parameter is made with, the groups set over them, the arguments
    // of the reset and the groups it must leave.
    struct Case {
        const char* what;
        Groups defaults;
        Groups start;  // groups set before the reset (each truncating)
        int32_t group, element;
        bool fromFirst;
        Groups expected;
    };
    // When a reset grows a group, the gap is filled from the defaults too: {7, 8} reset at element
    // 4 takes 3, 4 and 5 from {1, 2, 3, 4, 5, 6}. Where the defaults are too short, the first
    // default value stands in, hence the three 1s. With fromFirst that first value is used even
    // though group 1 has its own default 4 at that element.
    const Case cases[] = {
        {"every group: groups beyond the defaults are emptied", {{1}, {2}}, {{9}, {8}, {5}}, -1, -1, false,
         {{1}, {2}, {}}},
        {"one whole group", {{1}, {2}}, {{9}, {8}}, 1, -1, false, {{9}, {2}}},
        {"an element past a short group grows it", {{1, 2, 3, 4, 5, 6}}, {{7, 8}}, 0, 4, false,
         {{7, 8, 3, 4, 5}}},
        {"no such default element: the first control default", {{1, 2}}, {{7, 8}}, 0, 4, false,
         {{7, 8, 1, 1, 1}}},
        {"from the first default", {{1, 2}, {3, 4}}, {{7, 8}, {5, 6}}, 1, 1, true, {{7, 8}, {5, 1}}},
        {"a group that does not exist", {{1}}, {{7}}, 3, -1, false, {{7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectorFixture f;
        CAudioParam* p = f.numeric("plugin.p", c.defaults);
        // Groups are set in ascending order from 0, each one replacing whatever the defaults put
        // there.
        for (size_t g = 0; g < c.start.size(); ++g)
            set(p, int32_t(g), c.start[g]);
        p->resetToDefault(c.group, c.element, nullptr, CAudioParamChangeOptions(), c.fromFirst);
        EXPECT_EQ(groupsOf(p->controlStorage), c.expected);
    }

    CollectorFixture f;
    CAudioParam* bare = f.collector->getParam("plugin.bare");
    // A parameter without info has no defaults to go back to; the reset must return without making
    // its storage valid.
    bare->resetToDefault(-1, -1, nullptr, CAudioParamChangeOptions(), false);
    EXPECT_FALSE(bare->controlStorage.valid);
}

// The defaults have a single group, {1, 2}, while the parameter is given four, so groups 1 to 3
// have no defaults of their own.
TEST(ParamResets, RestoreDefaultsGivesTheShapeOfAFreshParameter)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("plugin.p", {{1, 2}});
    for (int32_t g = 0; g < 4; ++g)
        set(p, g, {9, 9, 9});
    // Group 2 has no defaults, so its element 1 gets the first default value, 1, and not the 2 at
    // the same place in group 0. The neighbours stay at 9.
    p->restoreDefaults(2, 1, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(groupOf(p->controlStorage, 2), (std::vector<double>{9, 1, 9}));
    // A whole group without defaults is emptied, not filled from group 0.
    p->restoreDefaults(3, -1, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(groupOf(p->controlStorage, 3), std::vector<double>{});
    // The number of groups stays at four; only group 0 has defaults to return to.
    p->restoreDefaults(-1, -1, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(groupsOf(p->controlStorage), (Groups{{1, 2}, {}, {}, {}}));

    // No groups at all: group 0 is filled.
    std::vector<double> defaults{1, 2};
    // A change to all groups replaces the defaults and leaves the storage without groups, which is
    // the state the last restore needs.
    CAudioParamChange whole;
    whole.group = kParamGroupAll;
    whole.count = 2;
    whole.setLayout(p->info.layout);
    // The change only points at the vector's data, so the vector has to outlive the applyChange
    // call.
    whole.values = defaults.data();
    p->applyChange(whole, nullptr, CAudioParamChangeOptions());
    ASSERT_EQ(p->controlStorage.getGroupCount(), 0);
    p->restoreDefaults(-1, -1, nullptr, CAudioParamChangeOptions());
    EXPECT_EQ(groupsOf(p->controlStorage), (Groups{{1, 2}}));
}

// ---- Preset entries -------------------------------------------------------------

TEST(PresetEntries, SavedAndReadBack)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("plugin.p", {{0}});
    // The saved entry starts with the info's name, so it is set to a known text of nine
    // characters.
    p->info.name = "audio.x.p";
    set(p, 0, {1, 2});
    set(p, 1, {3});
    // The number is how many leading characters are left out of the saved name: 6 drops "audio."
    // and leaves "x.p". A negative number drops nothing, and 9 or more leaves an empty name.
    const std::pair<int32_t, std::string> prefixes[] = {{0, "audio.x.p"}, {-5, "audio.x.p"}, {6, "x.p"}, {8, "p"}, {9, ""}, {20, ""}};
    for (const auto& c : prefixes) {
        CByteBuffer out;
        p->savePresetEntry(out, nullptr, -1, c.first);
        // The name is the first field of an entry, so it can be read without touching the storage
        // record behind it.
        CMemoryReader reader(out.getData(), out.getSize());
        CString name;
        EXPECT_EQ(takeChain(reader.readString(name)), "");
        EXPECT_EQ(str(name), c.second) << c.first;
    }
    CByteBuffer all, one;
    p->savePresetEntry(all, nullptr, -1, 0);
    p->savePresetEntry(one, nullptr, 1, 0);
    // Comparing the bytes fixes the saved format itself, which a save followed by a load would not
    // do.
    EXPECT_EQ(Bytes(all.getData(), all.getData() + all.getSize()), entryOf("audio.x.p", {{1, 2}, {3}}));
    // An entry of one group does not record which group it came from, so it can be loaded into
    // another one.
    EXPECT_EQ(Bytes(one.getData(), one.getData() + one.getSize()), entryOf("audio.x.p", {{3}}));

    CAudioParam* q = f.numeric("plugin.q", {{0}});
    EXPECT_EQ(takeMessage(q->loadPresetEntry(all, nullptr, false, CAudioParamChangeOptions(), -1, -1, "")), "");
    EXPECT_EQ(groupsOf(q->controlStorage), (Groups{{1, 2}, {3}}));
    // One group into group 2, from element 1 without truncating.
    EXPECT_EQ(takeMessage(q->loadPresetEntry(one, nullptr, false, CAudioParamChangeOptions(), 0, 1, "")), "");
    // Group 0 held {1, 2}. The entry's single 3 is written over element 1, and element 0 keeps its
    // value.
    EXPECT_EQ(groupOf(q->controlStorage, 0), (std::vector<double>{1, 3}));
    // A one-group entry without elements restores that group's defaults.
    EXPECT_EQ(load(q, entryOf("audio.x.q", {{}}), 1), "");
    // q was made with defaults for group 0 alone, so restoring group 1 empties it, and group 0 is
    // not touched.
    EXPECT_EQ(groupsOf(q->controlStorage), (Groups{{1, 3}, {}}));
}

TEST(PresetEntries, DefinitionsFoundByName)
{
    CollectorFixture f;
    // Neither the name nor prefix + name is a definition: nothing happens.
    CAudioParam* none = f.collector->getParam("plugin.none");
    // An unknown definition is not reported as an error: the message is empty and the parameter
    // stays without info.
    EXPECT_EQ(load(none, entryOf("audio.modMain.modTidewell.delay", {{4}})), "");
    EXPECT_FALSE(none->info.isValid);
    EXPECT_FALSE(none->controlStorage.valid);

    // Each pair is the name stored in the entry and the prefix passed to the load; joined the
    // other way round, prefix first, they name the same definition.
    const std::pair<const char*, const char*> found[] = {{"audio.modMain.modTidewell.adelay", ""},
                                                         {"modTidewell.adelay", "audio.modMain."}};
    for (const auto& c : found) {
        CAudioParam* p = f.collector->getParam(CString("plugin.") + c.second + c.first);
        EXPECT_EQ(load(p, entryOf(c.first, {{4, 2}}), -1, -1, false, nullptr, c.second), "");
        // The parameter had no info before the load, so it can only have come from the definition
        // that was found.
        EXPECT_TRUE(p->info.isValid) << c.first;
        EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{4, 2})) << c.first;
    }
    // An unstorable definition takes its info but none of the values.
    CAudioParam* name = f.collector->getParam("plugin.preset-name");
    EXPECT_EQ(load(name, entryOf("audio.modMain.preset-name", {{4}})), "");
    EXPECT_TRUE(name->info.isValid);
    // The text is the definition's default; the 4 in the entry was not taken as a value.
    EXPECT_EQ(str(name->getStringValue(0, 0)), "Default");
}

TEST(PresetEntries, ToDefaultsChangesOnlyTheDefaults)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("plugin.p", {{0}});
    set(p, 0, {5});
    // Clears the batch left by the setup, so that a pending batch afterwards could only come from
    // the load.
    f.collector->commitPendingChanges(0.0);
    EXPECT_EQ(load(p, entryOf("p", {{7, 8}}), -1, -1, true), "");
    EXPECT_FALSE(f.collector->hasPendingBatch());
    EXPECT_EQ(groupOf(p->controlStorage, 0), std::vector<double>{5});
    // The new defaults don't show in the values until a reset copies them there.
    p->resetToDefault(-1, -1, nullptr, CAudioParamChangeOptions(), false);
    EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{7, 8}));
}

// The entry has one group and the parameter two, so the load must also remove group 1, and a
// single undo must bring both back.
TEST(PresetEntries, EveryGroupAsOneUndoableChange)
{
    CollectorFixture f;
    CAudioParam* p = f.numeric("plugin.p", {{0}});
    set(p, 0, {1});
    set(p, 1, {2});
    f.collector->commitPendingChanges(0.0);
    CAudioParamUndoRecord record("load", false, -1);
    EXPECT_EQ(load(p, entryOf("p", {{3, 4}}), -1, -1, false, &record), "");
    EXPECT_EQ(groupsOf(p->controlStorage), (Groups{{3, 4}}));
    EXPECT_TRUE(f.collector->hasPendingBatch());
    record.undo(f.collector);
    EXPECT_EQ(groupsOf(p->controlStorage), (Groups{{1}, {2}}));
    record.redo(f.collector);
    EXPECT_EQ(groupOf(p->controlStorage, 0), (std::vector<double>{3, 4}));
    // Only the emptiness of group 1 is checked after the redo, not whether the storage still
    // counts it as a group.
    EXPECT_EQ(groupOf(p->controlStorage, 1), std::vector<double>{});
}

// A damaged entry used to load straight into the values, half-read and
// unannounced (string values emptied first): now it changes nothing.
TEST(PresetEntries, ADamagedEntryChangesNothing)
{
    Bytes truncated = entryOf("p", {{3, 4}});
    // A double takes eight bytes, so dropping three ends the data inside the last value, after the
    // header and the first value were readable.
    truncated.resize(truncated.size() - 3);
    Bytes shortName;
    // Announces a name of 40 bytes with none following.
    putInt(shortName, 40);
    const std::pair<const char*, Bytes> cases[] = {
        {"cut inside the values", truncated},
        {"another element size", entryOf("p", {{3, 4}}, 2)},
        {"another version", entryOf("p", {{3}}, 1, 2)},
        {"a name beyond the data", shortName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Loading every group and loading a single one are both tried; neither may leave a partial
        // result.
        for (int32_t group : {-1, 0}) {
            CollectorFixture f;
            CAudioParam* p = f.numeric("plugin.p", {{0}});
            set(p, 0, {1});
            set(p, 1, {2});
            // With the setup committed, the checks below see only what the failed load did.
            f.collector->commitPendingChanges(0.0);
            CAudioParamUndoRecord record("load", false, -1);
            EXPECT_NE(load(p, c.second, group, -1, false, &record), "");
            EXPECT_EQ(groupsOf(p->controlStorage), (Groups{{1}, {2}}));
            EXPECT_FALSE(f.collector->hasPendingBatch());
            // A failed load must not leave an undo step that would restore nothing.
            EXPECT_TRUE(record.isEmpty());
        }
    }

    // The instance name keeps its text when a host chunk's entry is bad.
    CollectorFixture f;
    CAudioParam* name = f.collector->getParam("plugin.modMain.instance-name");
    Bytes good;
    putString(good, "audio.modMain.instance-name");
    EXPECT_EQ(load(name, good), "");  // the info comes, the values do not
    name->setStringValue(0, 0, "Drums", nullptr, nullptr, nullptr);
    Bytes bad = good;
    // Completes the four-integer header, announcing one group, and then ends where that group's
    // count should follow.
    for (int32_t v : {1, 1, 1, 1})
        putInt(bad, v);
    EXPECT_NE(load(name, bad), "");
    EXPECT_EQ(str(name->getStringValue(0, 0)), "Drums");
}
