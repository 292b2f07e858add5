// The MIDI controller table: built from an absent or a present "ccmap".

#include "Audio/Params/CAudioCCTable.h"

#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Writes the count first, then each controller number followed by its path. With the default count
// of -1 the number of entries is written; a count of 0 or more replaces it, so the header can
// promise more entries than follow.
Bytes ccmap(std::vector<std::pair<int32_t, std::string>> entries, int32_t count = -1)
{
    Bytes out;
    putInt(out, count >= 0 ? count : int32_t(entries.size()));
    for (const auto& e : entries) {
        putInt(out, e.first);
        putString(out, e.second);
    }
    return out;
}

}  // namespace

// The test program's "ccmap" entry is the embedded fallback, whose second
// assignment is cut short: the load stops there, logs, and the table is built.
TEST(CAudioCCTable, ADamagedEntryIsLoggedAndTheTableBuilt)
{
    // Must exist before the probe is created, since the load that logs runs during creation.
    LogCapture log;
    CObject* object = nullptr;
    ASSERT_EQ(createProbe("audio:cctable", {}, &object, "cctable"), "");
    bool logged = false;
    for (const std::string& line : log.lines())
        logged |= line.find("Premature end of memory resource") != std::string::npos;
    EXPECT_TRUE(logged);
    // The log has to carry the source path as well as the message, so the place of the failure can
    // be traced.
    bool traced = false;
    for (const std::string& line : log.lines())
        traced |= line.find("Audio/Params/CAudioCCTable.cpp") != std::string::npos;
    EXPECT_TRUE(traced);
    auto* table = dynamic_cast<CAudioCCTable*>(object);
    ASSERT_NE(table, nullptr);
    for (int32_t i = 0; i < CAudioCCTable::kSlotCount; ++i)
        EXPECT_EQ(table->getSlot(i), nullptr);
    // Indexes just outside 0 to 127 give null.
    EXPECT_EQ(table->getSlot(-1), nullptr);
    EXPECT_EQ(table->getSlot(128), nullptr);
    // Called directly, the load hands back the error that creation only logged.
    EXPECT_NE(takeChain(table->load()), "");
    object->release();
}

TEST(CAudioCCTable, ContentsAreReadAndCheckedWhileLoading)
{
    CObject* object = nullptr;
    ASSERT_EQ(createProbe("audio:cctable", {}, &object, "cctable"), "");
    auto* table = static_cast<CAudioCCTable*>(object);
    struct Case {
        const char* what;
        Bytes content;
        bool fails;
    } cases[] = {
        {"count 0", ccmap({}), false},
        {"negative count", ccmap({}, -4), false},
        {"first and last controller", ccmap({{0, "plugin.modMain.a"}, {127, "plugin.modMain.b"}}), false},
        {"controllers out of range are skipped", ccmap({{128, "x"}, {-1, "y"}, {1 << 30, "z"}}), false},
        {"truncated second path", [] {
             // The second path is written last, so dropping two bytes cuts into it and leaves the
             // first entry whole.
             Bytes b = ccmap({{1, "plugin.a"}, {2, "plugin.bbbb"}});
             b.resize(b.size() - 2);
             return b;
         }(), true},
        {"count beyond the data", ccmap({{1, "a"}}, 1000000), true},
        {"overlong path", [] {
             Bytes b;
             putInt(b, 1);
             putInt(b, 3);
             // Stands where the path's length belongs; no characters follow it.
             putInt(b, 70000);
             return b;
         }(), true},
    };
    // One table takes all the contents in turn, so each load runs on what the previous one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReader in = readerOf(c.content);
        // An empty chain means success.
        EXPECT_EQ(takeChain(table->loadFrom(in)).empty(), !c.fails);
        // Slots stay null even after well-formed assignments.
        for (int32_t i = 0; i < CAudioCCTable::kSlotCount; ++i)
            EXPECT_EQ(table->getSlot(i), nullptr);
    }
    object->release();
}
