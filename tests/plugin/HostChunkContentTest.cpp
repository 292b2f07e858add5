// What a host chunk carries from one instance into a fresh one: the stored
// settings of the program and, unlike the editor's presets, the persistent
// ones (the instance's name), in program and bank chunks alike.

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "PluginTestSupport.h"

#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

const char* const kInstanceName = "plugin.modMain.instance-name";
const char* const kAudioDelay = "plugin.modMain.modTidewell.adelay";

void setDigit(CAudioParam* param, int32_t element, double digit)
{
    CAudioParamChange change;
    change.element = element;
    change.count = 1;
    change.source = param;
    change.setLayout(param->info.layout);
    change.values = &digit;
    param->applyChange(change, nullptr, CAudioParamChangeOptions());
}

std::string text(CAudioParam* param)
{
    CLock guard(param->getLock());
    const CString value = param->getStringValue(0, 0).narrowedCopy();
    return std::string(value.text(), size_t(value.getLength()));
}

std::vector<double> digits(CAudioParam* param)
{
    CLock guard(param->getLock());
    std::vector<double> values;
    for (int32_t i = 0; i < param->controlStorage.getElementCount(0); ++i)
        values.push_back(param->controlStorage.getElementValue(0, i));
    return values;
}

}  // namespace

TEST(HostChunkContent, TheInstanceNameTravelsWithTheSettings)
{
    struct Case {
        const char* name;
        vst::VstInt32 isProgram;
    };
    const Case cases[] = {{"program chunk", 1}, {"bank chunk", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectPtr source = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(source, nullptr);
        CAudioParam* name = source->getCollector()->getParam(kInstanceName);
        CAudioParam* delay = source->getCollector()->getParam(kAudioDelay);
        ASSERT_TRUE(name->info.isPersistent);
        name->setStringValue(0, 0, CString("Drums 2"), nullptr, nullptr, nullptr);
        setDigit(delay, 1, 7.0);
        setDigit(delay, 3, 2.0);
        ASSERT_EQ(text(name), "Drums 2");

        vst::AEffect* record = source->getAeffect();
        void* data = nullptr;
        const vst::VstIntPtr bytes = record->dispatcher(record, vst::kEffectGetChunk, c.isProgram, 0, &data, 0.0f);
        ASSERT_GT(bytes, 16);
        const std::vector<unsigned char> chunk(static_cast<unsigned char*>(data),
                                               static_cast<unsigned char*>(data) + bytes);

        EffectPtr fresh = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(fresh, nullptr);
        CAudioParam* freshName = fresh->getCollector()->getParam(kInstanceName);
        ASSERT_NE(text(freshName), "Drums 2");
        vst::AEffect* freshRecord = fresh->getAeffect();
        EXPECT_EQ(freshRecord->dispatcher(freshRecord, vst::kEffectSetChunk, c.isProgram, vst::VstIntPtr(chunk.size()),
                                          const_cast<unsigned char*>(chunk.data()), 0.0f),
                  1);
        EXPECT_EQ(text(freshName), "Drums 2");
        EXPECT_EQ(digits(fresh->getCollector()->getParam(kAudioDelay)), digits(delay));
    }
}
