// The effect made in this process: host quirks decided at creation, channel
// labels, and the global parameters shared between two instances.

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"
#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryWriteBuffer.h"
#include "PluginTestSupport.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <future>
#include <thread>

using namespace zem;
using namespace plugintest;

namespace {

::testing::Environment* const productEnvironment = ::testing::AddGlobalTestEnvironment(new ProductEnvironment);

struct EffectDeleter {
    void operator()(CAudioWrapperVST* effect) const
    {
        if (effect)
            effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectClose, 0, 0, nullptr, 0.0f);
    }
};
using EffectPtr = std::unique_ptr<CAudioWrapperVST, EffectDeleter>;

EffectPtr effectFor(vst::VstInt32 version, const char* product, const char* vendor)
{
    HostAnswers& answers = hostAnswers();
    answers = HostAnswers();
    answers.version = version;
    answers.product = product;
    answers.vendor = vendor;
    return EffectPtr(makeEffect());
}

CAudioWrapper::CGlobalParam* globalParam(CAudioWrapperVST* effect, const char* path)
{
    for (int i = 0; i < effect->getGlobalParamCount(); ++i)
        if (effect->getGlobalParam(i)->getParam()->getName() == path)
            return effect->getGlobalParam(i);
    return nullptr;
}

void setElement(CAudioParam* param, double value)
{
    CAudioParamChange change;
    change.group = 0;
    change.element = 0;
    change.count = 1;
    change.setLayout(param->info.layout);
    change.values = &value;
    param->applyChange(change, nullptr, CAudioParamChangeOptions());
}

double element(CAudioParam* param)
{
    CLock guard(param->getLock());
    return param->controlStorage.getElementValue(0, 0);
}

}  // namespace

TEST(CAudioWrapperVST, HostVersionProductAndVendorDecideAtCreation)
{
    struct Case {
        vst::VstInt32 version;
        const char* product;
        const char* vendor;
        int channels;
        bool serialised;
        bool nonSteinberg;
    };
    const Case cases[] = {
        {2400, "Test Host", "Test Maker", 8, false, true},
        {2299, "Test Host", "Test Maker", 2, false, true},
        {2300, "Test Host", "Steinberg", 8, false, false},
        {2400, "Sony ACID Pro", "Sony", 2, false, true},
        {2400, "Sony ACID Pro 7", "Sony", 8, false, true},
        {2400, "sony acid pro", "Sony", 8, false, true},
        {2400, "WaveLab", "Steinberg", 8, true, false},
        {2400, "Steinberg WaveLab Pro 11", "Steinberg Media", 8, true, true},
        {2400, "wavelab", "Steinberg", 8, false, false},
        {2400, "Test Host", "", 8, false, true},
    };
    for (const Case& c : cases) {
        EffectPtr effect = effectFor(c.version, c.product, c.vendor);
        ASSERT_NE(effect, nullptr) << c.product;
        EXPECT_EQ(effect->getAeffect()->numInputs, c.channels) << c.version << " " << c.product;
        EXPECT_EQ(effect->getAeffect()->numOutputs, c.channels) << c.version << " " << c.product;
        EXPECT_EQ(effect->internalChannelCount, c.channels) << c.product;
        EXPECT_EQ(effect->hasSerialisingLock(), c.serialised) << c.product;
        EXPECT_EQ(nonSteinbergHost, c.nonSteinberg) << c.vendor;
        EXPECT_EQ(effect->uniqueId, 0x5464776Cu);
        EXPECT_TRUE(effect->connected);
    }
}

TEST(CAudioWrapperVST, NoVersionNoInstance)
{
    EXPECT_EQ(effectFor(0, "Test Host", "Test Maker"), nullptr);
}

TEST(CAudioWrapperVST, ChannelLabelsFollowTheArrangement)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->channelLabels.getCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(effect->channelLabels.get(i), CString("IN").concat(CString::fromInt(i + 1).text()));

    std::vector<uint8_t> bytes(vst::speakerArrangementSize(8)), outBytes(vst::speakerArrangementSize(8));
    auto* in = reinterpret_cast<vst::VstSpeakerArrangement*>(bytes.data());
    auto* out = reinterpret_cast<vst::VstSpeakerArrangement*>(outBytes.data());
    in->numChannels = 2;
    out->numChannels = 2;
    std::strcpy(in->speakers[0].name, "L");
    std::memset(in->speakers[1].name, 'R', sizeof in->speakers[1].name);  // unterminated
    ASSERT_TRUE(effect->setSpeakerArrangement(in, out));
    ASSERT_EQ(effect->channelLabels.getCount(), 2);
    EXPECT_EQ(effect->channelLabels.get(0), "L");
    EXPECT_LT(effect->channelLabels.get(1).getLength(), vst::kSpeakerNameSize);
    // Narrower arrangements reach the graph at the next resume.
    effect->resume();
    EXPECT_EQ(effect->inputChannels, 2);
    EXPECT_EQ(effect->getAeffect()->initialDelay, 10000);
}

TEST(CAudioWrapperVST, GlobalParametersAreSharedBetweenInstances)
{
    EffectPtr first = effectFor(2400, "Test Host", "Test Maker");
    EffectPtr second = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CAudioWrapper::CGlobalParam* a = globalParam(first.get(), "plugin.modMain.meter-rmstime");
    CAudioWrapper::CGlobalParam* b = globalParam(second.get(), "plugin.modMain.meter-rmstime");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 300 or 600 ms (the store holds the display text), other than the value held.
    const double before = element(b->getParam());
    const double wanted = std::fabs(before - 0.3) < 1e-9 ? 0.6 : 0.3;
    ASSERT_LT(a->getParam()->info.getMinValue(0), 0.3);
    ASSERT_GT(a->getParam()->info.getMaxValue(0), 0.6);
    setElement(a->getParam(), wanted);
    EXPECT_EQ(element(a->getParam()), wanted);
    EXPECT_EQ(element(b->getParam()), wanted);
    // A third instance starts from the stored value.
    EffectPtr third = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(element(globalParam(third.get(), "plugin.modMain.meter-rmstime")->getParam()), wanted);
}

// Edits of the same global parameter in two instances on two threads at once:
// each writes the store after leaving its own parameter's lock, so neither
// waits for the other.
TEST(CAudioWrapperVST, GlobalParametersEditedOnTwoThreadsDoNotDeadlock)
{
    EffectPtr first = effectFor(2400, "Test Host", "Test Maker");
    EffectPtr second = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CAudioParam* a = globalParam(first.get(), "plugin.modMain.meter-rmstime")->getParam();
    CAudioParam* b = globalParam(second.get(), "plugin.modMain.meter-rmstime")->getParam();
    const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
    auto edit = [lo, hi](CAudioParam* param, double base) {
        for (int i = 0; i < 300; ++i)
            setElement(param, lo + (hi - lo) * (base + double(i % 7) * 0.05));
    };
    auto one = std::async(std::launch::async, edit, a, 0.1);
    auto two = std::async(std::launch::async, edit, b, 0.5);
    const bool finished = one.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                          two.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "two instances' edits deadlocked";
        std::_Exit(1);  // the stuck threads cannot be joined
    }
    // Both ended on one shared value (up to the text's rounding).
    EXPECT_NEAR(element(a), element(b), 0.001 * (hi - lo));
}

// Program changes reach the host's display, the host's own included; an
// edit of a host parameter is reported as automation once connected.
TEST(CAudioWrapperVST, ProgramChangesAndEditsReachTheHost)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    HostAnswers& answers = hostAnswers();
    answers.updateDisplay = 0;
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectSetProgram, 0, 3, nullptr, 0.0f);
    EXPECT_EQ(effect->getProgram(), 3);
    EXPECT_GE(answers.updateDisplay, 1);
    answers.automate = 0;
    effect->getAeffect()->setParameter(effect->getAeffect(), 1, 0.5f);
    EXPECT_EQ(answers.automate, 0) << "the host's own change is not reported back";
    CAudioParam* delay = effect->getCollector()->getParam("plugin.modMain.modTidewell.adelay");
    setElement(delay, 0.0);
    EXPECT_EQ(answers.automate, 1);
}

namespace {

// Writes a 'dstr' entry of the maker's store; an empty text removes nothing
// but reads as the default.
void writeSetting(const char* entry, const char* text)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(text), nullptr);
    CByteBuffer bytes;
    buffer.moveTo(bytes, true);
    CGlobalData::instance.write(entry, bytes, nullptr, kChunkIdString);
}

}  // namespace

// The maker's store settings read at creation, compared exactly.
TEST(CAudioWrapperVST, StoreSettingsSerialiseAndForceTwoChannels)
{
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {{"1", true}, {"true", true}, {"TRUE", false}, {"2", false}, {"yes", false}, {"", false},
                          {"0", false}};
    for (const Case& c : cases) {
        writeSetting("vst-func-sync", c.text);
        writeSetting("force-2ch", c.text);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->hasSerialisingLock(), c.on) << "'" << c.text << "'";
        EXPECT_EQ(effect->force2ch, c.on) << "'" << c.text << "'";
        EXPECT_EQ(effect->getAeffect()->numInputs, c.on ? 2 : 8) << "'" << c.text << "'";
        // Serialised or not, processing delays by the reported latency.
        effect->resume();
        EXPECT_EQ(effect->getAeffect()->initialDelay, 10000);
    }
}

TEST(CAudioWrapperVST, PrecisionTakesOnlyZeroOrOne)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->setProcessPrecision(1));
    EXPECT_TRUE(effect->isDoublePrecision());
    EXPECT_FALSE(effect->setProcessPrecision(2));
    EXPECT_TRUE(effect->isDoublePrecision());
    EXPECT_TRUE(effect->setProcessPrecision(0));
    EXPECT_FALSE(effect->isDoublePrecision());
    vst::VstSpeakerArrangement* in = nullptr;
    vst::VstSpeakerArrangement* out = nullptr;
    EXPECT_FALSE(effect->getSpeakerArrangement(&in, &out));
    EXPECT_EQ(in, nullptr);
}

// Offline rendering asks for oversampling by the maker's level and the rate.
TEST(CAudioWrapperVST, OfflineOversamplingModeFollowsLevelAndRate)
{
    struct Case {
        const char* level;
        bool offline;
        float rate;
        double mode;
    };
    const Case cases[] = {
        {"1", true, 44100.0f, 2.0},  {"1", true, 96000.0f, 1.0},  {"1", true, 192000.0f, 0.0},
        {"1", true, 72000.0f, 1.0},  {"2", true, 144000.0f, 1.0}, {"3", true, 44100.0f, 3.0},
        {"0x2", true, 44100.0f, 3.0}, {"x", true, 96000.0f, 1.0}, {"3", false, 44100.0f, 0.0},
    };
    for (const Case& c : cases) {
        writeSetting("oversampling-level", c.level);
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        hostAnswers().processLevel = c.offline ? vst::kProcessLevelOffline : 2;
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectSetSampleRate, 0, 0, nullptr, c.rate);
        effect->resume();
        CAudioParam* mode = effect->getCollector()->getParam("plugin.modMain.host-oversampling-mode");
        CAudioParam* offline = effect->getCollector()->getParam("plugin.modMain.host-offline");
        EXPECT_EQ(element(mode), c.mode) << c.level << " " << c.rate;
        EXPECT_EQ(element(offline), c.offline ? 1.0 : 0.0) << c.level << " " << c.rate;
    }
    writeSetting("oversampling-level", "");
}

// Editor gestures reach the host for elements a host parameter binds, and
// only for those.
TEST(CAudioWrapperVST, EditGesturesOfBoundElementsReachTheHost)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    HostAnswers& answers = hostAnswers();
    CAudioParam* delay = effect->getCollector()->getParam("plugin.modMain.modTidewell.adelay");
    CAudioParam* rms = effect->getCollector()->getParam("plugin.modMain.meter-rmstime");
    effect->beginParamEdit(delay, 0, 2);
    effect->endParamEdit(delay, 0, 2);
    EXPECT_EQ(answers.beginEdit, 1);
    EXPECT_EQ(answers.endEdit, 1);
    effect->beginParamEdit(delay, 1, 2);  // no host parameter for group 1
    effect->beginParamEdit(delay, 0, 9);
    effect->endParamEdit(rms, 0, 0);
    EXPECT_EQ(answers.beginEdit, 1);
    EXPECT_EQ(answers.endEdit, 1);
}
