// "ui:dynlist-presets": the lists of banks and presets the quick preset
// selector shows, the preset it activates, and the shared banks followed
// through the list store.

#include "PresetLinkSupport.h"
#include "PresetTestSupport.h"

#include "Core/CCompressedChunk.h"
#include "Core/CEventParams.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Presets/CDynListPresets.h"

using namespace zem;
using namespace presettest;

namespace {

// Joins one list's items with commas, so a test compares a whole list as a single string such as
// "Default,16". An empty list gives an empty string.
std::string itemsOf(CDynList& list, int32_t listId)
{
    CStringArray items;
    list.fetchItems(listId, items, false);
    std::string all;
    for (int i = 0; i < items.getCount(); ++i)
        all += (i ? "," : "") + zemtest::str(items.get(i));
    return all;
}

// Replaces the entry's whole content with the given banks, through a store object of its own. To a
// component already open on the same entry this is a write by another holder, which
// TheListFollowsTheStore relies on. The assertion at the end leaves this helper but not the
// calling test, which goes on marked as failed.
void storeBanks(const char* entry, std::initializer_list<std::pair<const char*, std::vector<const char*>>> banks)
{
    // Read first, as every holder does: a save keeps what it never read.
    CSharedBankStore store;
    store.setEntry(entry, false);
    bool changed = false;
    // The returned error chain is deleted unread: whether the entry could be read does not matter
    // here, since whatever was loaded is removed next.
    delete store.load(true, changed);
    while (store.getCount() > 0)
        store.deleteBank(0);
    for (const auto& b : banks) {
        CAudioPresetBank* bank = store.insertBank(store.getCount(), b.first);
        // The presets have to exist before getPreset can hand them out to be named. A bank listed
        // with no names, such as "Empty", gets a count of 0 and skips the loop.
        bank->setCount(int32_t(b.second.size()));
        for (size_t i = 0; i < b.second.size(); ++i)
            bank->getPreset(int32_t(i))->name = b.second[i];
    }
    ASSERT_EQ(zemtest::takeChain(store.save(nullptr)), "");
}

CStringArray namesOf(std::initializer_list<const char*> names)
{
    CStringArray array;
    for (const char* n : names)
        array.appendText(n);
    return array;
}

// One "ui:dynlist-presets" component under the root of its own link tree, bound to the store entry
// passed in. The component's row must be registered before it is added. The list pointer is not
// deleted here, and it is of use only as long as link lives.
struct Presets {
    explicit Presets(const char* store)
    {
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:dynlist-presets"});
        list = static_cast<CDynListPresets*>(uiparamtest::add(link.tree.root, "ui:dynlist-presets", "dynlist-presets",
                                                              {{"interface-client", "ui.interface-client"},
                                                               {"param-registry", "plugin.param-registry"},
                                                               {"store-name", store},
                                                               {"is-show-banks", "true"},
                                                               {"is-check-routing-compatibility", "false"},
                                                               {"is-global-data", "false"},
                                                               {"is-mid-side", "false"},
                                                               {"is-sidechain", "false"}}));
        // Building the component may already have posted updates or sent commands. Both queues are
        // emptied so that the tests see just what their own steps cause.
        link.takePosted();
        link.connector->sent.clear();
    }
    // Calls the component's method by name with its two parameters and returns the codes of the
    // commands it caused. Commands from earlier calls are dropped first, so sent[0] belongs to
    // this call. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<int32_t> activate(int listId, int index)
    {
        link.connector->sent.clear();
        CEventParams params;
        params.param("list-id").setInt(listId);
        params.param("index").setInt(index);
        EXPECT_EQ(zemtest::takeChain(list->callMethodWithParams("activate-preset", params)), "");
        return link.connector->codes();
    }
    LinkTree link;
    CDynListPresets* list = nullptr;
};

}  // namespace

TEST(DynListPresets, TheListsOfBanksAndPresets)
{
    removeEntryFiles("dyn-test-lists");  // what an earlier run left
    storeBanks("dyn-test-lists", {{"Mine", {"p6wd:Warm", "Bare"}}, {"Empty", {}}});
    Presets p("dyn-test-lists");
    ASSERT_NE(p.list->registryHandle, -1);
    // The first argument picks the list: false fills list 1, true fills list 2. The last one is
    // the active index, 1 for the first and -1, no active item, for the second. The names go in
    // with their "p6wd:" prefix and are expected without it.
    p.list->updateRegistryState(false, "p6wd", namesOf({"p6wd:Default", "p6wd:16"}), 1);
    p.list->updateRegistryState(true, "p6wd", namesOf({"p6wd:Default", "p6wd:16", "p6wd:10 ms"}), -1);

    struct Case {
        int32_t listId;
        const char* items;
        int32_t active;
    };
    // List 0 holds the banks, lists 1 and 2 the presets of the two fixed ones, and a stored bank
    // at index n has list 3 + n. With two stored banks the last valid list is 4, so list 5 answers
    // with one item that carries the error text. "Bare" was stored without a prefix and comes back
    // unchanged.
    const Case cases[] = {
        {0, "Session Bank,Factory ROM,Mine,Empty", -1},
        {1, "Default,16", 1},
        {2, "Default,16,10 ms", -1},
        {3, "Warm,Bare", -1},
        {4, "", -1},
        {5, "Invalid list identifier 5", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listId);
        EXPECT_EQ(itemsOf(*p.list, c.listId), c.items);
        EXPECT_EQ(p.list->getActiveIndex(c.listId), c.active);
    }
    // The item that carries the error text counts as unavailable, unlike a real preset.
    EXPECT_TRUE(p.list->isItemUnavailable(5, 0));
    EXPECT_FALSE(p.list->isItemUnavailable(3, 0));
    // Parent -1 stands for the top and leads to list 0. Item i of list 0 opens list i + 1, so item
    // 3, the second stored bank, opens list 4. A preset opens nothing, hence -1.
    EXPECT_EQ(p.list->getChildListId(-1, 0), 0);
    EXPECT_EQ(p.list->getChildListId(0, 0), 1);
    EXPECT_EQ(p.list->getChildListId(0, 3), 4);
    EXPECT_EQ(p.list->getChildListId(3, 0), -1);
}

TEST(DynListPresets, AChosenItemActivatesItsPreset)
{
    removeEntryFiles("dyn-test-activate");  // what an earlier run left
    storeBanks("dyn-test-activate", {{"Mine", {"p6wd:Warm", "p6wd:Cold"}}});
    Presets p("dyn-test-activate");
    struct Case {
        const char* name;
        int listId;
        int index;
        std::vector<int32_t> codes;
        int32_t index0;  // the index sent, for 11 and 13
    };
    // One stored bank with two presets makes index 2 in list 3 the first one past the end, and
    // list 4 the first one without a bank. Such choices must send nothing and still return no
    // error. List 1 sends index 2 although no program names were given to the component in this
    // test.
    const Case cases[] = {
        {"a program", 1, 2, {kCmdSetCurrentProgram}, 2},
        {"a ROM preset", 2, 3, {kCmdActivateRomPreset}, 3},
        {"a shared preset", 3, 1, {kCmdActivatePreset}, -1},
        {"past the bank's presets", 3, 2, {}, -1},
        {"a negative index", 3, -1, {}, -1},
        {"past the banks", 4, 0, {}, -1},
        {"the bank list", 0, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to be an ASSERT: the checks below read sent[0], which exists only if the codes
        // matched.
        ASSERT_EQ(p.activate(c.listId, c.index), c.codes);
        if (c.codes.empty())
            continue;
        EXPECT_EQ(p.link.connector->sent[0].intAt(0), p.list->registryHandle);
        // -1 marks the shared preset, whose command is checked for its code and handle but not for
        // an index.
        if (c.index0 >= 0) {
            EXPECT_EQ(p.link.connector->sent[0].intAt(1), c.index0);
        }
    }
}

// A write of the list store by any holder reaches the list through the
// posted update; a damaged store keeps the banks shown.
TEST(DynListPresets, TheListFollowsTheStore)
{
    removeEntryFiles("dyn-test-follow");  // what an earlier run left
    storeBanks("dyn-test-follow", {{"One", {}}});
    Presets p("dyn-test-follow");
    EXPECT_EQ(itemsOf(*p.list, 0), "Session Bank,Factory ROM,One");

    storeBanks("dyn-test-follow", {{"One", {}}, {"Two", {"p6wd:X"}}});
    // The rewrite of the entry, with its deletions and insertions, must end in exactly one posted
    // update. Delivery is done by hand in the next step.
    ASSERT_EQ(p.link.takePosted(), (std::vector<std::string>{"shared-banks-update"}));
    ASSERT_EQ(zemtest::takeChain(p.list->callMethod("shared-banks-update")), "");
    EXPECT_EQ(itemsOf(*p.list, 0), "Session Bank,Factory ROM,One,Two");
    EXPECT_EQ(itemsOf(*p.list, 4), "X");

    // The explicit length of 11 keeps the zero bytes in the string. The payload claims 2 banks,
    // but just 7 bytes follow that count, and they end right after three letters.
    CLocalData::instance.write("dyn-test-follow", Buffer(std::string("\x02\0\0\0\x03\0\0\0Thr", 11)), nullptr,
                               kChunkIdList);
    p.link.takePosted();
    // The damaged entry is not reported as an error by the method; the check after it shows that
    // both earlier banks are still listed.
    ASSERT_EQ(zemtest::takeChain(p.list->callMethod("shared-banks-update")), "");
    EXPECT_EQ(itemsOf(*p.list, 0), "Session Bank,Factory ROM,One,Two");
}
