// A long session in one process: instances made, given a chunk and closed
// twenty thousand times, as a host's chunk checks or a plug-in scanner do.
// The test build's lock-order check sees every lock these instances make and
// fails the test should its tables run out; every chunk must still load.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zem;
using namespace plugintest;

TEST(LongSession, TwentyThousandChunkLoadsInFreshInstancesStayChecked)
{
    constexpr int kLoads = 20000;
    std::vector<unsigned char> bank;
    {
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr);
        vst::AEffect* record = effect->getAeffect();
        void* data = nullptr;
        const vst::VstIntPtr size = record->dispatcher(record, vst::kEffectGetChunk, 0, 0, &data, 0.0f);
        ASSERT_GT(size, 0);
        bank.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
    int refused = 0;
    for (int i = 0; i < kLoads; ++i) {
        EffectPtr effect = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(effect, nullptr) << "instance " << i;
        vst::AEffect* record = effect->getAeffect();
        // The host's buffer is its own: each load reads a fresh copy.
        std::vector<unsigned char> chunk = bank;
        if (record->dispatcher(record, vst::kEffectSetChunk, 0, vst::VstIntPtr(chunk.size()), chunk.data(), 0.0f) != 1)
            ++refused;
    }
    EXPECT_EQ(refused, 0);
}
