// Outside input an instance reads (host chunks, the "default-preset" store
// entry): refused when malformed or out of range, at a cost bounded by the
// input's size rather than by the counts it declares.

#include "HeapCounter.h"
#include "HostileRecords.h"
#include "PluginTestSupport.h"
#include "Watchdog.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/CApplicationData.h"
#include "Core/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;
using namespace plugintest;

namespace {

constexpr int64_t kMemoryBound = int64_t(64) << 20;
constexpr std::chrono::seconds kStepLimit{60};

std::string programName(vst::AEffect* record)
{
    char name[vst::kProgramNameSize + 8] = {};
    record->dispatcher(record, vst::kEffectGetProgramName, 0, 0, name, 0.0f);
    return name;
}

}  // namespace

// Each hostile chunk is refused by setChunk, the instance keeps its program,
// and the refusal takes about the chunk's size in memory, not the size its
// counts declare.
TEST(HostileChunks, AreRefusedCheaply)
{
    EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    const std::string name = programName(record);
    for (const HostileInput& input : hostileInputs()) {
        if (input.id == kChunkIdList)
            continue;  // a store entry, not a host chunk
        SCOPED_TRACE(input.name);
        Bytes chunk(16, 0);
        const Bytes body = hostileChunk(input.id, input.pieces, input.declared);
        chunk.insert(chunk.end(), body.begin(), body.end());
        const bool program = input.id == kChunkIdPreset;
        Watchdog watchdog(input.name, kStepLimit);
        HeapWatch watch;
        const vst::VstIntPtr answer = record->dispatcher(record, vst::kEffectSetChunk, program ? 1 : 0,
                                                         vst::VstIntPtr(chunk.size()), chunk.data(), 0.0f);
        const int64_t peak = watch.peakBytes();
        EXPECT_EQ(answer, 0);
        EXPECT_LT(peak, kMemoryBound) << chunk.size() << " bytes of chunk";
        EXPECT_EQ(programName(record), name);
    }
}

namespace {

// A preset entry of a digit parameter: its definition name and a one-group
// storage record of four elements.
void putDigits(CAudioPreset& preset, const char* name, double value)
{
    Bytes blob;
    putString(blob, std::string("audio.modMain.modTidewell.") + name);
    for (int32_t v : {1, 1, 0, 1, 4})
        putInt(blob, v);
    for (int i = 0; i < 4; ++i)
        putDouble(blob, value);
    CByteBuffer& b = preset.setEntry(CString("modTidewell.") + name);
    b.allocate(int(blob.size()));
    memcpy(b.getData(), blob.data(), blob.size());
}

// The eight digits the host sees (parameters 1 to 8).
std::vector<float> digits(vst::AEffect* record)
{
    std::vector<float> out;
    for (int i = 1; i <= 8; ++i)
        out.push_back(record->getParameter(record, i));
    return out;
}

}  // namespace

// A "default-preset" entry is outside input: a value that is not finite is
// refused (the instance starts as without the entry), one beyond the range
// is held to it. No new instance answers the host a value outside 0..1.
TEST(DefaultPresetEntry, ValuesAreCheckedBeforeTheHostSeesThem)
{
    struct Clear {
        ~Clear() { CLocalData::instance.write("default-preset", CByteBuffer(), nullptr, kChunkIdPreset); }
    } clear;
    CLocalData::instance.write("default-preset", CByteBuffer(), nullptr, kChunkIdPreset);
    std::vector<float> plain;
    {
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        plain = digits(effect->getAeffect());
    }
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value;
        float seen;  // what each digit shows the host; -1: as without the entry
    };
    const Case cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), -1.0f},
        {"+infinity", inf, -1.0f},
        {"-infinity", -inf, -1.0f},
        {"1e308", 1e308, 1.0f},
        {"-5", -5.0, 0.0f},
        {"3", 3.0, 3.0f / 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioPreset preset;
        preset.name = "p6wd:Mine";
        putDigits(preset, "adelay", c.value);
        putDigits(preset, "sdelay", c.value);
        CMemoryWriteBuffer record;
        ASSERT_EQ(takeChain(preset.save(record)), "");
        CByteBuffer payload;
        record.moveTo(payload, false);
        ASSERT_TRUE(CLocalData::instance.write("default-preset", payload, nullptr, kChunkIdPreset));
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        const std::vector<float> seen = digits(effect->getAeffect());
        if (c.seen < 0.0f) {
            EXPECT_EQ(seen, plain);
            continue;
        }
        for (float v : seen)
            EXPECT_NEAR(v, c.seen, 1e-6);
    }
}
