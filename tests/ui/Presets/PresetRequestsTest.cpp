// The preset manager's pending requests: ids, and where a received preset
// goes when the shared banks changed between the command and the reply.

#include "FileTestFolder.h"
#include "PresetTestSupport.h"

#include "UI/Presets/CPresetRequests.h"
#include "UI/Presets/CSharedBankStore.h"

#include <functional>

using namespace zem;
using namespace presettest;

namespace {

// Flattens the banks into one line, so a single comparison checks names, order and counts
// together. Each preset adds a space and its name, and an empty bank ends at its colon: what
// fill() builds reads "A: p6wd:a0 p6wd:a1 p6wd:a2 | B:".
std::string namesOf(const CSharedBankStore& banks)
{
    std::string all;
    for (int32_t b = 0; b < banks.getCount(); ++b) {
        all += (b ? " | " : "") + zemtest::str(banks.getBank(b)->name) + ":";
        for (int32_t p = 0; p < banks.getBank(b)->getCount(); ++p)
            all += " " + zemtest::str(banks.getBank(b)->getPreset(p)->name);
    }
    return all;
}

void fill(CSharedBankStore& banks)
{
    CAudioPresetBank* a = banks.insertBank(0, "A");
    a->setCount(3);
    a->getPreset(0)->name = "p6wd:a0";
    a->getPreset(1)->name = "p6wd:a1";
    a->getPreset(2)->name = "p6wd:a2";
    // B must hold no preset: the row "into an empty bank" expects its reply at index 0.
    banks.insertBank(1, "B")->setCount(0);
}

}  // namespace

TEST(PresetRequests, IdsCountFromZero)
{
    CPresetRequests requests;
    CPresetRequest first;
    first.savePresetToFile = true;
    first.fileName = "C:/x.cpf";
    EXPECT_EQ(requests.add(first), 0);
    EXPECT_EQ(requests.add(CPresetRequest()), 1);
    CPresetRequest taken;
    ASSERT_TRUE(requests.take(0, taken));
    EXPECT_TRUE(taken.savePresetToFile);
    EXPECT_EQ(zemtest::str(taken.fileName), "C:/x.cpf");
    EXPECT_FALSE(requests.take(0, taken)) << "a reply is taken once";
    EXPECT_FALSE(requests.take(7, taken));
    // Two were added and one taken; the two failed takes removed nothing.
    EXPECT_EQ(requests.getCount(), 1);
    // Ids follow the number of requests ever added, not the number pending: one is left here, yet
    // the next id is 2, so a number already handed out does not come back for another request.
    EXPECT_EQ(requests.add(CPresetRequest()), 2);
}

// Where the reply lands, and what changes in between makes it drop.
TEST(PresetRequests, AReplyLandsOnlyOnTheTargetOfItsCommand)
{
    CAudioPreset received;
    received.name = "p6wd:engine state";
    received.setEntry("modTidewell.delay").allocate(3);

    // One row: the command's arguments, the edit made before the reply, and the result. `landed`
    // is the preset's index in `bank`, or -1 for a dropped reply; `after` is the text namesOf()
    // gives.
    struct Case {
        const char* name;
        int32_t bank;
        bool replace;
        int32_t presetAtCommand;
        bool insert;
        std::function<void(CSharedBankStore&)> meanwhile;
        int32_t selectedAtReply;
        int32_t landed;
        const char* after;
    };
    // Rows without an edit still need a callable, as the loop calls `meanwhile` unchecked and an
    // empty std::function throws.
    const auto nothing = [](CSharedBankStore&) {};
    const Case cases[] = {
        {"appended", 0, false, -1, false, nothing, 1, 3, "A: p6wd:a0 p6wd:a1 p6wd:a2 p6wd:Preset | B:"},
        {"inserted at the selection", 0, false, -1, true, nothing, 1, 1,
         "A: p6wd:a0 p6wd:Preset p6wd:a1 p6wd:a2 | B:"},
        {"inserted with nothing selected", 0, false, -1, true, nothing, -1, 3,
         "A: p6wd:a0 p6wd:a1 p6wd:a2 p6wd:Preset | B:"},
        {"into an empty bank", 1, false, -1, true, nothing, 0, 0, "A: p6wd:a0 p6wd:a1 p6wd:a2 | B: p6wd:Preset"},
        {"replaced, keeping its name", 0, true, 2, false, nothing, 2, 2, "A: p6wd:a0 p6wd:a1 p6wd:a2 | B:"},
        // The user selected another preset before the reply: the one chosen
        // at the command is replaced, not the one selected now.
        {"replaced after the selection moved", 0, true, 2, false, nothing, 0, 2,
         "A: p6wd:a0 p6wd:a1 p6wd:a2 | B:"},
        // The bank went away, or another took its place.
        {"its bank deleted", 1, false, -1, false, [](CSharedBankStore& b) { b.deleteBank(1); }, 0, -1, "A: p6wd:a0 p6wd:a1 p6wd:a2"},
        {"a bank inserted before it", 0, false, -1, false, [](CSharedBankStore& b) { b.insertBank(0, "New"); }, 0,
         -1, "New: | A: p6wd:a0 p6wd:a1 p6wd:a2 | B:"},
        // The preset to replace went away or moved.
        {"the replaced preset deleted", 0, true, 2, false,
         [](CSharedBankStore& b) {
             // The list holds plain pointers: the preset is deleted while its slot can still be
             // read, then the slot is removed.
             delete b.getBank(0)->presets[2];
             b.getBank(0)->presets.removeAt(2);
         },
         2, -1, "A: p6wd:a0 p6wd:a1 | B:"},
        {"a preset deleted before the replaced one", 0, true, 2, false,
         [](CSharedBankStore& b) {
             // a2 moves from index 2 to 1. Although it still exists and is even the one selected
             // at the reply, the expected result is a drop.
             delete b.getBank(0)->presets[0];
             b.getBank(0)->presets.removeAt(0);
         },
         1, -1, "A: p6wd:a1 p6wd:a2 | B:"},
        {"a replace with no preset chosen", 0, true, -1, false, nothing, 1, -1, "A: p6wd:a0 p6wd:a1 p6wd:a2 | B:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSharedBankStore banks;
        fill(banks);
        CPresetRequests requests;
        // Built before `meanwhile` runs, so the request describes the banks as they were at the
        // command.
        const int32_t id = requests.add(CPresetRequests::forBank(banks, c.bank, c.replace, c.presetAtCommand, c.insert));
        c.meanwhile(banks);
        CPresetRequest request;
        ASSERT_TRUE(requests.take(id, request));
        // The current selection matters to inserts alone: 1 lands at 1 and -1 appends at 3, while
        // a replace aimed at 2 lands there even with 0 selected.
        EXPECT_EQ(CPresetRequests::storeReceived(request, banks, c.selectedAtReply, received, "p6wd:Preset"), c.landed);
        EXPECT_EQ(namesOf(banks), c.after);
        // A replaced preset keeps its name, so the names cannot show that its content changed; the
        // entry carried by `received` does.
        if (c.landed >= 0) {
            const CAudioPreset& target = *banks.getBank(c.bank)->getPreset(c.landed);
            EXPECT_NE(target.findEntry("modTidewell.delay"), nullptr) << "the received state";
        }
    }
}
