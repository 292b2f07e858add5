#pragma once
// An engine for one graph test, buffers made from and read back into
// vectors, and a check that every engine slot is free at the end.

#include "Audio/Kernels/CDCDAWEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zemtest {

class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = zem::CDCDAWEngine::create();
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        if (checkSlotsAtEnd) {
            EXPECT_EQ(engine->getStats().slotsInUse, 0) << "engine buffers left behind";
        }
        zem::CDCDAWEngine::destroy(engine);
    }

    int32_t buffer(const std::vector<double>& values)
    {
        const int32_t id = engine->acquireBuffer(int32_t(values.empty() ? 8 : values.size() * 8));
        EXPECT_NE(id, -1);
        if (!values.empty())
            std::memcpy(engine->bufferData(id), values.data(), values.size() * 8);
        return id;
    }
    std::vector<double> read(int32_t id, int count) const
    {
        const double* p = engine->bufferData(id);
        return std::vector<double>(p, p + count);
    }
    int32_t slotsInUse() const { return engine->getStats().slotsInUse; }

    zem::CDCDAWEngine* engine = nullptr;
    bool checkSlotsAtEnd = true;
};

}  // namespace zemtest
