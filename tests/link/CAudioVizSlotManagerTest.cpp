// The export slots: holding and releasing, pruning by age, readers'
// request deltas, display names and their payload, refused slot numbers.

#include "Audio/Link/CAudioVizSlotManager.h"

#include "LinkTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Checks the table of export slots that is shared within the process. A writer acquires a slot
// under its owner number, appends records by name and releases it; readers leave request deltas by
// slot and name, whether or not the slot is held. Display names have owners of their own, separate
// from the holding of a slot, and a version that tells when they changed. The heap records made
// here are handed over to append, and the tests do not delete them.
CAudioVizData* meterAt(double reading)
{
    auto* m = new CAudioVizDataMeter();
    m->reading0 = reading;
    return m;
}

TEST(CAudioVizSlotManager, OneProcessTableWithNewInstanceIds)
{
    int32_t a = 0, b = 0;
    CAudioVizSlotManager* first = CAudioVizSlotManager::take(a);
    CAudioVizSlotManager* second = CAudioVizSlotManager::take(b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(CAudioVizSlotManager::get(), first);
    // Only the step between the two ids is checked, since the table outlives a single test and the
    // first id may depend on earlier calls.
    EXPECT_EQ(b, a + 1);
}

TEST(CAudioVizSlotManager, AHeldSlotIsRefusedUntilReleasedAndKeepsTheReadersRequests)
{
    CAudioVizSlotManager m;
    CAudioVizSlot* slot = m.acquireSlot(5, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->owner, 1);
    EXPECT_EQ(m.acquireSlot(5, 2), nullptr);
    slot->requestCounts = new CAudioVizNameCounts();
    slot->requestCounts->findOrInsert("rms") = 2;
    slot->append("rms", meterAt(1.0), 0.0, 2);
    // Release drops the records, so dataLists is null, but requestCounts stays: the next owner
    // finds the count of 2 for "rms" and knows what readers still want.
    slot->release();
    EXPECT_EQ(slot->dataLists, nullptr);
    CAudioVizSlot* again = m.acquireSlot(5, 2);
    ASSERT_EQ(again, slot);
    EXPECT_EQ(again->owner, 2);
    EXPECT_EQ(again->requestCounts->find("rms").value(), 2);
}

TEST(CAudioVizSlotManager, SlotNumbersOutsideTheTableAreRefused)
{
    CAudioVizSlotManager m;
    // 48 is refused, so valid numbers lie within 0 to 47. The far values on both sides check that
    // the range is tested before the number is used as an index.
    for (int32_t s : {-1, 48, 1 << 20, -(1 << 20)}) {
        EXPECT_EQ(m.acquireSlot(s, 1), nullptr);
        EXPECT_EQ(m.getSlot(s), nullptr);
        m.addRequest(s, "x");
        m.removeRequest(s, "x");
        EXPECT_FALSE(m.setSlotName(s, "name", 1));
    }
    CMap<int32_t, CString> names;
    names.findOrInsert(48) = "outside";
    names.findOrInsert(-3) = "outside";
    // A map with nothing but refused numbers counts as no change, so the version stays at 0.
    EXPECT_FALSE(m.setSlotNames(names, 1));
    EXPECT_EQ(m.getNamesVersion(), 0);
}

TEST(CAudioVizSlotManager, PruneKeepsThreeQuartersOfASecond)
{
    CAudioVizSlotManager m;
    CAudioVizSlot* slot = m.acquireSlot(0, 1);
    slot->append("rms", meterAt(1.0), 10.0 - 0.76, 1);
    // Exactly 0.75 old and still kept: 10.0 - 0.75 is 9.25, which a double holds exactly, so the
    // limit itself is tested. The record at 0.76 goes.
    slot->append("rms", meterAt(2.0), 10.0 - 0.75, 1);
    slot->append("peak", meterAt(3.0), 10.0 - 0.9, 1);
    slot->prune(10.0);
    CAudioVizSlotList& rms = slot->dataLists->find("rms").value();
    ASSERT_NE(rms.head, nullptr);
    EXPECT_EQ(static_cast<CAudioVizDataMeter*>(rms.head->record)->reading0, 2.0);
    EXPECT_EQ(rms.head, rms.tail);
    // A list that loses all its records stays in the map under its name, with both head and tail
    // null; a tail left behind would point to a removed node.
    CAudioVizSlotList& peak = slot->dataLists->find("peak").value();
    EXPECT_EQ(peak.head, nullptr);
    EXPECT_EQ(peak.tail, nullptr);
}

TEST(CAudioVizSlotManager, RequestDeltasCancelOut)
{
    CAudioVizSlotManager m;
    CAudioVizSlot* slot = m.getSlot(3);
    // A removal may come before any addition and is noted as -1. The addition that follows brings
    // the sum to 0, which erases the entry instead of storing a zero.
    m.removeRequest(3, "rms");
    EXPECT_EQ(slot->pendingDeltas->find("rms").value(), -1);
    m.addRequest(3, "rms");
    EXPECT_FALSE(slot->pendingDeltas->find("rms"));
    m.addRequest(3, "rms");
    m.addRequest(3, "rms");
    EXPECT_EQ(slot->pendingDeltas->find("rms").value(), 2);
}

TEST(CAudioVizSlotManager, NamesByOwnerWithVersionAndPayload)
{
    CAudioVizSlotManager m;
    CMap<int32_t, CString> names;
    names.findOrInsert(3) = "4: A (Main)";
    names.findOrInsert(0) = "1: A (Side)";
    // Two names set in one call raise the version by one, not two; setting the same names again
    // returns false and leaves it alone.
    EXPECT_TRUE(m.setSlotNames(names, 1));
    EXPECT_EQ(m.getNamesVersion(), 1);
    EXPECT_FALSE(m.setSlotNames(names, 1));
    EXPECT_EQ(m.getNamesVersion(), 1);
    const Bytes payload = written([&](COutputStream& out) { return m.writeSlotNames(out); });
    Bytes expected;
    // The count comes first, then number and name in ascending slot order, although slot 3 was
    // inserted before slot 0.
    putInt(expected, 2);
    putInt(expected, 0);
    putString(expected, "1: A (Side)");
    putInt(expected, 3);
    putString(expected, "4: A (Main)");
    EXPECT_EQ(payload, expected);
    // Another owner takes slot 3 over; owner 1 then drops what it no longer names.
    CMap<int32_t, CString> other;
    other.findOrInsert(3) = "4: B (Main)";
    EXPECT_TRUE(m.setSlotNames(other, 2));
    EXPECT_EQ(m.getNameOwner(3), 2);
    CMap<int32_t, CString> none;
    // An empty map clears only the names that owner 1 still holds: slot 0 loses its name, while
    // slot 3 now belongs to owner 2 and keeps it.
    EXPECT_TRUE(m.setSlotNames(none, 1));
    EXPECT_EQ(str(m.getSlotName(0)), "");
    EXPECT_EQ(str(m.getSlotName(3)), "4: B (Main)");
    EXPECT_FALSE(m.setSlotNames(none, 1));
    // The return value tells only whether the text changed. The same text under another owner
    // gives false, yet the ownership moves to -1.
    EXPECT_FALSE(m.setSlotName(3, "4: B (Main)", -1));
    EXPECT_EQ(m.getNameOwner(3), -1);
    CAudioVizSlotManager empty;
    Bytes zero;
    putInt(zero, 0);
    EXPECT_EQ(written([&](COutputStream& out) { return empty.writeSlotNames(out); }), zero);
}

}  // namespace
