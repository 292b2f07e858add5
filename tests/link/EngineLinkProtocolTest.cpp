// Command blobs decoded by the engine-side connector: every code with its
// fields, short blobs, unknown codes, trailing bytes, registry ids, and the
// answers that the connector builds itself.

#include "LinkFixture.h"

#include "Audio/Link/CEngineLinkWriter.h"
#include "Core/CMemoryWriteBuffer.h"
#include "HeapCounter.h"

#include <vector>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Feeds hand-built byte blobs straight to the fixture's base connector and compares the lines that
// FakeEngine logs. No editor is needed unless a test opens one.
class EngineLinkProtocol : public LinkFixture {
protected:
    // Runs one command blob; the error text or "".
    std::string run(const Bytes& bytes)
    {
        CMemoryReader in = readerOf(bytes);
        return takeChain(base->processClientData(&in));
    }
    // Only the four-byte code. The tests append the payload fields in wire order.
    static Bytes command(int32_t code)
    {
        Bytes b;
        putInt(b, code);
        return b;
    }
    // The first line of an error text.
    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
};

// Each case pairs a blob with the exact line the engine side must log, so a field read in the
// wrong order or handed to another call changes the text. Commands 3, 7, 9, 15, 16 and 23 to 28,
// whose handlers send or write an answer, are not in this table.
TEST_F(EngineLinkProtocol, EveryCommandReachesTheEngineSideWithItsFields)
{
    // Commands 11 to 20 look up registry 5 before they act and would fail without this entry.
    engine->registries[5] = "reg";
    struct Case {
        Bytes blob;
        std::string call;
    };
    std::vector<Case> cases;
    // Moves the blob out of b, which is fine because b is assigned a new command before its next
    // use.
    auto add = [&](Bytes b, std::string call) { cases.push_back({std::move(b), std::move(call)}); };
    Bytes b;
    // The merge flag goes out as 7 and is logged as 1, since every nonzero int counts as true. The
    // commas run left to right, so add sees the finished blob.
    b = command(0), putInt(b, 3), putString(b, "Gain"), putInt(b, 7), putInt(b, 9), add(b, "beginEdit 3 Gain 1 9");
    b = command(1), putInt(b, 3), add(b, "cancelEdit 3");
    b = command(2), putInt(b, 3), putString(b, "x"), add(b, "endEdit 3 x");
    b = command(4), putInt(b, 2), add(b, "setUndoPosition 2");
    b = command(5), putString(b, "plugin.a"), putInt(b, 65537), add(b, "addParamListener plugin.a 65537");
    b = command(6), putInt(b, 4), add(b, "removeParamListener 4");
    b = command(8), putInt(b, 1), putInt(b, -1), putInt(b, -1), putInt(b, 2), putInt(b, 0),
    add(b, "resetParamToDefault 1 -1 -1 2 0");
    b = command(10), putInt(b, 9), add(b, "removeRegistryListener 9");
    // The suffix appears only when the origin passed along is the connector itself.
    b = command(11), putInt(b, 5), putInt(b, 2), add(b, "setCurrentProgram 2 by connector");
    b = command(12), putInt(b, 5), putInt(b, 1), putString(b, "Lead"), add(b, "renameProgram 1 Lead by connector");
    b = command(13), putInt(b, 5), putInt(b, 6), add(b, "activateRomPreset 6");
    // On the wire the group comes before the preset. The preset is still in the stream when the
    // engine side is called, and FakeEngine reads it there.
    b = command(14), putInt(b, 5), putInt(b, -1), putString(b, "P"), add(b, "activatePreset P 0 -1");
    b = command(17), putInt(b, 5), putString(b, "Q"), add(b, "applyPresetData Q");
    b = command(18), putInt(b, 5), add(b, "resetMaster");
    b = command(19), putInt(b, 5), add(b, "switchAB");
    b = command(20), putInt(b, 5), add(b, "copyAB");
    // 47 and, in the next row, -1 are the two ends of the accepted slot range.
    b = command(21), putInt(b, 47), putString(b, "meter"), putInt(b, 2), add(b, "addVizRequest 47 meter 2");
    b = command(21), putInt(b, -1), putString(b, "meter"), putInt(b, 3), add(b, "addVizRequest -1 meter 3");
    b = command(22), putInt(b, 2), add(b, "removeVizRequest 2");
    b = command(29), add(b, "importChannelLabels");
    for (const Case& c : cases) {
        engine->calls.clear();
        ASSERT_EQ(run(c.blob), "") << c.call;
        // Must be an ASSERT, because calls[0] is read next.
        ASSERT_EQ(engine->calls.size(), 1u) << c.call;
        EXPECT_EQ(engine->calls[0], c.call);
    }
    // Trailing bytes after the payload are ignored.
    b = command(6), putInt(b, 4), putInt(b, 77), putInt(b, 78);
    engine->calls.clear();
    EXPECT_EQ(run(b), "");
    EXPECT_EQ(engine->calls, std::vector<std::string>{"removeParamListener 4"});
}

TEST_F(EngineLinkProtocol, ShortBlobsFailWithTheReadersErrorAndRunNothing)
{
    // Command 29 has no payload, so its bare code is already complete; that is why the loop below
    // stops at 28.
    EXPECT_EQ(run(command(29)), "");
    engine->registries[1] = "reg";
    for (int32_t code = 0; code <= 28; ++code) {
        engine->calls.clear();
        const std::string err = run(command(code));
        // The code took bytes 0 to 3, so the first payload field fails at position 4 of 4. The
        // text is the same for ints and strings, because a string starts with a four-byte length.
        EXPECT_EQ(firstLine(err), "Premature end of memory resource while reading (pos 4, count 4, size 4).") << code;
        EXPECT_NE(err.find("Audio/Link/CAudioInterfaceConnector.cpp"), std::string::npos);
        EXPECT_NE(err.find("// plugin.interface-base-connector"), std::string::npos);
        EXPECT_TRUE(engine->calls.empty()) << code;
    }
    // Two bytes cannot hold the code itself, so the read fails at position 0.
    EXPECT_EQ(firstLine(run(Bytes{1, 0})), "Premature end of memory resource while reading (pos 0, count 4, size 2).");
}

TEST_F(EngineLinkProtocol, CodesOutsideTheCommandsAreRefused)
{
    // 30 is the first code past the last command; -1 and 1 << 30 cover values far outside on both
    // sides.
    for (int32_t code : {30, 41, 42, -1, 1 << 30}) {
        EXPECT_EQ(firstLine(run(command(code))), "Invalid data type " + std::to_string(code) + ".");
        EXPECT_TRUE(engine->calls.empty());
    }
}

TEST_F(EngineLinkProtocol, WithoutEngineSideEveryCommandFails)
{
    base->setBase(nullptr);
    // The blob is a complete, valid command, so the error can only come from the missing engine
    // side.
    Bytes b = command(6);
    putInt(b, 1);
    EXPECT_EQ(firstLine(run(b)), "No base object defined.");
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(EngineLinkProtocol, UnknownRegistryIdsFailEveryRegistryCommand)
{
    engine->registries[1] = "reg";
    // Adding id 1 and removing it again shows that an id known earlier is refused too.
    engine->removeRegistryListener(1);
    for (int32_t code = 11; code <= 20; ++code) {
        Bytes b = command(code);
        // Five ints are enough for the longest fixed payload here, command 15, so a short read
        // cannot hide the failed lookup.
        for (int i = 0; i < 5; ++i)
            putInt(b, 1);
        // Also drops the line logged by removeRegistryListener above.
        engine->calls.clear();
        EXPECT_EQ(firstLine(run(b)), "No param registry object '1' found.") << code;
        EXPECT_TRUE(engine->calls.empty()) << code;
    }
}

TEST_F(EngineLinkProtocol, VisualisationSourcesOutsideTheSlotsAreRefused)
{
    // -2 and 48 lie just outside the range -1 to 47. The rest of the payload is complete, so the
    // slot alone causes the error.
    for (int32_t slot : {-2, 48, 1000}) {
        Bytes b = command(21);
        putInt(b, slot);
        putString(b, "x");
        putInt(b, 1);
        EXPECT_EQ(firstLine(run(b)), "Invalid export slot " + std::to_string(slot) + ".");
    }
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(EngineLinkProtocol, PresetAndBankRequestsAnswerTheClientOfTheRegistryId)
{
    auto first = openEditor("", true);
    auto second = openEditor("", true);
    // Baselines: the checks below compare growth, whatever opening the editors has already queued.
    const int32_t firstQueued = first->connector->getQueuedCount();
    const int32_t secondQueued = second->connector->getQueuedCount();
    // 65538 is 1 * 65536 + 2, so its high half names client 1, the second editor.
    engine->registries[65538] = "reg";
    std::vector<Bytes> received;
    Bytes b = command(15);
    // Registry id, a number that is not part of the logged call, the factory flag, the index and
    // the group.
    for (int32_t v : {65538, 77, 1, -1, 2})
        putInt(b, v);
    engine->calls.clear();
    ASSERT_EQ(run(b), "");
    EXPECT_EQ(engine->calls, std::vector<std::string>{"acquirePreset 1 -1 2 0"});
    // The answer is queued at client 1 only (the registry id's high half).
    EXPECT_EQ(first->connector->getQueuedCount(), firstQueued);
    EXPECT_EQ(second->connector->getQueuedCount(), secondQueued + 1);
    b = command(16);
    for (int32_t v : {65538, 78, 0})
        putInt(b, v);
    ASSERT_EQ(run(b), "");
    EXPECT_EQ(second->connector->getQueuedCount(), secondQueued + 2);
    // A writer that fails sends nothing and reports the error.
    engine->failWriters = true;
    b = command(16);
    for (int32_t v : {65538, 79, 0})
        putInt(b, v);
    EXPECT_EQ(firstLine(run(b)), "writer refused");
    // Command 23 reaches writeVizData, which refuses as well. The unchanged counts below show that
    // neither failed answer was queued.
    b = command(23);
    putInt(b, 1);
    EXPECT_EQ(firstLine(run(b)), "writer refused");
    EXPECT_EQ(second->connector->getQueuedCount(), secondQueued + 2);
    EXPECT_EQ(first->connector->getQueuedCount(), firstQueued);
}

}  // namespace

// A message is the same bytes whether it stays in the writer's scratch or
// outgrows it, and one that fits is built without a heap or pool call.
TEST(CEngineLinkWriter, ScratchAndBufferGiveTheSameBytes)
{
    constexpr int32_t kScratch = CEngineLinkWriter::kScratchBytes;
    // The message code takes 4 bytes, so kScratch - 4 fills the scratch exactly and kScratch - 3
    // is one byte too many.
    for (int32_t payload : {0, 40, kScratch - 4, kScratch - 3, 3 * kScratch}) {
        SCOPED_TRACE(payload);
        std::vector<uint8_t> bytes(static_cast<size_t>(payload));
        // Neighbouring bytes differ, so a lost or shifted byte shows up in the comparison.
        for (int32_t i = 0; i < payload; ++i)
            bytes[size_t(i)] = uint8_t(i * 7 + 1);
        CMemoryWriteBuffer expected;
        ASSERT_EQ(expected.writeInt32(kMsgParamValues), nullptr);
        ASSERT_EQ(expected.write(bytes.data(), payload), nullptr);
        CByteBuffer want;
        expected.moveTo(want, true);

        const bool fits = 4 + payload <= kScratch;
        // Built before the watch starts, so only the payload write is counted.
        CEngineLinkWriter writer(kMsgParamValues);
        {
            HeapWatch w;
            ASSERT_EQ(writer.stream().write(bytes.data(), payload), nullptr);
            if (fits) {
                EXPECT_EQ(w.heapCalls(), 0);
                EXPECT_EQ(w.poolCalls(), 0);
            }
        }
        // A null scratch pointer is how the writer tells that the message has outgrown it.
        ASSERT_EQ(writer.getScratch() != nullptr, fits);
        if (fits) {
            ASSERT_EQ(writer.getScratchSize(), want.getSize());
            EXPECT_EQ(memcmp(writer.getScratch(), want.getData(), size_t(want.getSize())), 0);
        }
        // finish has to give the same blob from either storage, so this check runs for every size.
        CByteBuffer got;
        writer.finish(got);
        ASSERT_EQ(got.getSize(), want.getSize());
        EXPECT_EQ(memcmp(got.getData(), want.getData(), size_t(want.getSize())), 0);
    }
}
