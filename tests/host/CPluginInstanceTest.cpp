// What the host does with a plug-in that answers badly: records that are no
// effect, impossible counts, chunks without data or of absurd size, texts
// past their buffers. A fake effect in this program plays the plug-in.

#include "CPluginInstance.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zem::host;
using namespace zem::vst;

namespace {

// The plug-in's state together with the answers it will give. Tests change the fields between
// calls, also into combinations that contradict each other, such as a chunk size without data.
struct FakeEffect {
    AEffect effect{};
    bool startNull = false;
    int closes = 0;
    VstIntPtr chunkSize = 0;
    void* chunkData = nullptr;
    VstIntPtr setChunkAnswer = 1;
    VstIntPtr precisionAnswer = 1;
    int nameBytes = 5;  // bytes getEffectName writes, the last of them a NUL when they fit
    unsigned char chunk[16] = {1, 2, 3};
    ERect* rect = nullptr;
    const char* textAnswer = "0.250000";  // what the text extension writes back
};

// The entry function and the dispatcher are plain functions, and the effect's user field belongs
// to the host, so they reach the current test's state through this pointer.
FakeEffect* fake = nullptr;

VstIntPtr ZEM_VST_CALL fakeDispatcher(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case kEffectClose:
        ++fake->closes;
        return 1;
    case kEffectGetChunk:
        *static_cast<void**>(ptr) = fake->chunkData;
        // Size and data are scripted separately, so a test can make them disagree.
        return fake->chunkSize;
    case kEffectSetChunk:
        return fake->setChunkAnswer;
    case kEffectCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "hasCockosExtensions") == 0 ? kCockosExtensionsAnswer : 0;
    case kEffectVendorSpecific:
        // The answer overwrites the text the host passed in, since one buffer serves both
        // directions.
        std::strcpy(static_cast<char*>(ptr), fake->textAnswer);
        return kCockosAnswer;
    case kEffectEditGetRect:
        *static_cast<ERect**>(ptr) = fake->rect;
        return fake->rect != nullptr;
    case kEffectSetProcessPrecision:
        return fake->precisionAnswer;
    case kEffectGetEffectName:
        std::memset(ptr, 'e', size_t(fake->nameBytes));
        // With 32 bytes or fewer the last one becomes the NUL. With 33 the text has no end and
        // runs one byte past the size the interface allows.
        if (fake->nameBytes <= kEffectNameSize)
            static_cast<char*>(ptr)[fake->nameBytes - 1] = 0;
        return 1;
    default:
        return 0;
    }
}

void ZEM_VST_CALL fakeProcess(AEffect*, float**, float**, VstInt32) {}
void ZEM_VST_CALL fakeProcessDouble(AEffect*, double**, double**, VstInt32) {}

AEffect* ZEM_VST_CALL fakeEntry(HostCallback)
{
    return fake->startNull ? nullptr : &fake->effect;
}

// Starts each test with a well-formed effect that has two inputs, two outputs and chunks, so that
// a test only has to spoil the one thing it is about.
class PluginInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = &state;
        state.effect.magic = kEffectMagic;
        state.effect.dispatcher = &fakeDispatcher;
        state.effect.processReplacing = &fakeProcess;
        state.effect.processDoubleReplacing = &fakeProcessDouble;
        state.effect.numInputs = 2;
        state.effect.numOutputs = 2;
        state.effect.flags = kEffectFlagCanReplacing | kEffectFlagProgramChunks;
    }
    // Runs after the test body, so a plug-in held in a local variable there is closed while the
    // pointer is still set. An instance kept as a member of the fixture would be closed too late.
    void TearDown() override { fake = nullptr; }

    // Gives null and fills error when the host turns the effect down.
    std::unique_ptr<CPluginInstance> start()
    {
        return CPluginInstance::create(&fakeEntry, "fakeEntry", host, error);
    }

    FakeEffect state;
    CHostCallback host;
    std::string error;
};

}  // namespace

// Each fault is put right before the next one is set, so every refusal has a single cause.
TEST_F(PluginInstance, RefusesWhatIsNoEffect)
{
    state.startNull = true;
    EXPECT_FALSE(start());
    EXPECT_EQ(error, "the plug-in refused to start: fakeEntry returned null");
    state.startNull = false;

    state.effect.magic = makeFourCC('V', 's', 't', 'Q');
    EXPECT_FALSE(start());
    EXPECT_EQ(error, "the plug-in's fakeEntry returned a record without the 'VstP' magic");
    state.effect.magic = kEffectMagic;

    state.effect.dispatcher = nullptr;
    EXPECT_FALSE(start());
    EXPECT_EQ(error, "the plug-in's effect record has no dispatcher");
    // Nothing could be closed on either.
    EXPECT_EQ(state.closes, 0);
}

// Here the record has a dispatcher, so unlike the refusals above the effect must be closed. Each
// case has one bad count, either negative or one above its limit.
TEST_F(PluginInstance, ImpossibleCountsCloseTheEffect)
{
    struct Case {
        VstInt32 inputs, outputs, params, programs;
    };
    const Case cases[] = {{-1, 2, 0, 0}, {2, kMaxPluginChannels + 1, 0, 0}, {2, 2, -3, 0}, {2, 2, 0, kMaxPluginCount + 1}};
    int closes = 0;
    for (const Case& c : cases) {
        state.effect.numInputs = c.inputs;
        state.effect.numOutputs = c.outputs;
        state.effect.numParams = c.params;
        state.effect.numPrograms = c.programs;
        EXPECT_FALSE(start());
        // Searching backwards from position 0 can only match at the start, so this tests the
        // beginning of the message and leaves the counts after it open.
        EXPECT_EQ(error.rfind("the plug-in reports impossible counts (", 0), 0u) << error;
        // Exactly one more close for each refused start.
        EXPECT_EQ(state.closes, ++closes);
        EXPECT_EQ(state.effect.user, nullptr) << "the host let go of the record";
    }
}

TEST_F(PluginInstance, ChunksWithoutDataOrOfAbsurdSizeAreErrors)
{
    std::unique_ptr<CPluginInstance> plugin = start();
    ASSERT_TRUE(plugin) << error;
    std::vector<uint8_t> bytes;
    struct Case {
        VstIntPtr size;
        bool data;
        const char* error;
    };
    // The last size is one byte above the limit of 268435456, which is 256 MiB. The fake's data
    // has only 16 bytes, so the host must refuse the size before it copies anything.
    const Case cases[] = {
        {0, true, "the plug-in gave no bank chunk"},
        {-5, true, "the plug-in gave no bank chunk"},
        {8, false, "the plug-in gave no bank chunk"},
        {VstIntPtr(kMaxChunkBytes + 1), true, "the plug-in's bank chunk claims 268435457 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        state.chunkSize = c.size;
        state.chunkData = c.data ? state.chunk : nullptr;
        EXPECT_FALSE(plugin->getChunk(false, bytes, error));
        EXPECT_EQ(error, c.error);
    }
    // The first argument chooses the program chunk when true and the bank chunk when false, as the
    // error texts show.
    state.chunkSize = 3;
    state.chunkData = state.chunk;
    ASSERT_TRUE(plugin->getChunk(true, bytes, error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

    state.setChunkAnswer = 0;
    EXPECT_FALSE(plugin->setChunk(true, bytes, error));
    EXPECT_EQ(error, "the plug-in refused the program chunk of 3 bytes");

    // The flag is cleared after the start and still takes effect, so the host reads it from the
    // record at each call.
    state.effect.flags &= ~kEffectFlagProgramChunks;
    EXPECT_FALSE(plugin->getChunk(false, bytes, error));
    EXPECT_EQ(error, "the plug-in keeps no chunks (no program-chunks flag)");
}

TEST_F(PluginInstance, TextsPastTheirBuffersAreNoted)
{
    std::unique_ptr<CPluginInstance> plugin = start();
    ASSERT_TRUE(plugin) << error;
    // Exactly full: 31 letters and the NUL fit into the 32 bytes, so no warning is due.
    state.nameBytes = kEffectNameSize;
    EXPECT_EQ(plugin->effectName(), std::string(kEffectNameSize - 1, 'e'));
    EXPECT_TRUE(plugin->warnings().empty());
    // The fake really writes 33 letters, so the host's memory has to reach beyond the 32 bytes the
    // interface grants. The text is cut to 32, and the overrun and the missing end are noted
    // separately.
    state.nameBytes = kEffectNameSize + 1;
    EXPECT_EQ(plugin->effectName(), std::string(kEffectNameSize, 'e'));
    ASSERT_EQ(plugin->warnings().size(), 2u);
    EXPECT_EQ(plugin->warnings()[0], "getEffectName wrote past the 32 bytes of its buffer");
    EXPECT_EQ(plugin->warnings()[1], "getEffectName left its text unterminated");
}

TEST_F(PluginInstance, DoublePrecisionNeedsTheFlagAndTheAnswer)
{
    std::unique_ptr<CPluginInstance> plugin = start();
    ASSERT_TRUE(plugin) << error;
    // The fake does have a double precision function, so it is the missing flag that decides here.
    EXPECT_FALSE(plugin->setDoublePrecision(true, error));
    EXPECT_EQ(error, "the plug-in offers no 64-bit processing");
    state.effect.flags |= kEffectFlagCanDoubleReplacing;
    state.precisionAnswer = 0;
    EXPECT_FALSE(plugin->setDoublePrecision(true, error));
    EXPECT_EQ(error, "the plug-in refused 64-bit processing");
    // A refused switch must leave the old precision in force.
    EXPECT_FALSE(plugin->doublePrecision());
    // A plug-in that does not know the call still runs in 32 bits.
    EXPECT_TRUE(plugin->setDoublePrecision(false, error));
    state.precisionAnswer = 1;
    EXPECT_TRUE(plugin->setDoublePrecision(true, error));
    EXPECT_TRUE(plugin->doublePrecision());
    // Destroying the instance closes the effect, once.
    plugin.reset();
    EXPECT_EQ(state.closes, 1);
}

TEST_F(PluginInstance, EditorSizeComesFromTheRectangle)
{
    std::unique_ptr<CPluginInstance> plugin = start();
    ASSERT_TRUE(plugin) << error;
    int width = -1, height = -1;
    // The fake has no rectangle yet and answers 0, so there is no size to give.
    EXPECT_FALSE(plugin->editorSize(width, height));
    // The fields run top, left, bottom, right: the width is 460 - 20 = 440 and the height 310 - 10
    // = 300.
    ERect rect = {10, 20, 310, 460};
    state.rect = &rect;
    ASSERT_TRUE(plugin->editorSize(width, height));
    EXPECT_EQ(width, 440);
    EXPECT_EQ(height, 300);
}

TEST_F(PluginInstance, TextExtensionAnswersMustBeNormalisedValues)
{
    // Set before the start so that index 0 is a parameter the effect has.
    state.effect.numParams = 1;
    std::unique_ptr<CPluginInstance> plugin = start();
    ASSERT_TRUE(plugin) << error;
    double value = -1.0;
    ASSERT_TRUE(plugin->textToNormalized(0, "anything", value, error)) << error;
    EXPECT_EQ(value, 0.25);
    // In turn above the range, below it, empty, a number with text behind it, and a word that
    // number parsers accept but that lies in no range.
    for (const char* answer : {"2.5", "-0.1", "", "0.5 dB", "nan"}) {
        SCOPED_TRACE(answer);
        state.textAnswer = answer;
        EXPECT_FALSE(plugin->textToNormalized(0, "anything", value, error));
        EXPECT_EQ(error, "the plug-in turned 'anything' into '" + std::string(answer) + "', not a normalised value");
    }
    EXPECT_FALSE(plugin->textToNormalized(0, std::string(256, 't'), value, error));
    // The searched words have 11 characters, so they must stand at the very end of the message.
    EXPECT_EQ(error.find("is too long"), error.size() - 11) << error;
}
