#pragma once
// A double of the host wrapper as the engine-side interface meets it: the
// gestures and label imports recorded, fixed counts and rate.

#include "Audio/Link/CAudioInterfaceHost.h"
#include "Core/CString.h"
#include "Audio/Params/CAudioParam.h"

#include <string>
#include <vector>

namespace linktest {

class TestHost : public zem::CAudioInterfaceHost {
public:
    void beginParamEdit(zem::CAudioParam*, int32_t group, int32_t element) override
    {
        gestures.push_back("begin " + std::to_string(group) + "/" + std::to_string(element));
    }
    void endParamEdit(zem::CAudioParam*, int32_t group, int32_t element) override
    {
        gestures.push_back("end " + std::to_string(group) + "/" + std::to_string(element));
    }
    void importChannelLabels() override { ++imports; }
    int32_t getInternalChannelCount() override { return 8; }
    int32_t getGroupCount() override { return 4; }
    void getChannelCounts(int32_t& in, int32_t& out, int32_t& side) override
    {
        in = 10;
        out = 8;
        side = 2;
    }
    double getSampleRate() override { return 96000.0; }

    std::vector<std::string> gestures;
    int imports = 0;
};

}  // namespace linktest
