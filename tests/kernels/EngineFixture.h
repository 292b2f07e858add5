#pragma once
// An engine for one test, with buffers made from and read back into vectors
// and kernels run by name.

#include "Audio/Kernels/CDCDAWEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zemtest {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = zem::CDCDAWEngine::create();
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override { zem::CDCDAWEngine::destroy(engine); }

    // A buffer holding the values, with room for at least `room` doubles.
    int32_t buffer(const std::vector<double>& values, int room = 0)
    {
        const int count = int(values.size()) > room ? int(values.size()) : room;
        const int32_t id = engine->acquireBuffer(count * 8 > 0 ? count * 8 : 8);
        EXPECT_NE(id, -1);
        if (id != -1 && !values.empty())
            std::memcpy(engine->bufferData(id), values.data(), values.size() * 8);
        return id;
    }
    std::vector<double> read(int32_t id, int count) const
    {
        const double* p = engine->bufferData(id);
        return std::vector<double>(p, p + count);
    }
    int32_t op(const std::string& name) const { return engine->findOp(("zentrel.dcdaw." + name).c_str()); }
    // Runs the kernel of that name; fails the test when it cannot run.
    void run(const std::string& name, int frames, double constant, const std::vector<int32_t>& ids)
    {
        const int32_t index = op(name);
        ASSERT_NE(index, -1) << name;
        EXPECT_TRUE(engine->run(index, frames, constant, ids.data(), int(ids.size()))) << name;
    }

    zem::CDCDAWEngine* engine = nullptr;
};

}  // namespace zemtest
