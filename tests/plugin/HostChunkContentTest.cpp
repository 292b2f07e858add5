// What a host chunk carries from one instance into a fresh one: the stored
// settings of the program and, unlike the editor's presets, the persistent
// ones (the instance's name), in program and bank chunks alike; and the
// editor's preset and bank files, which are host chunks behind the header.

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "FileTestFolder.h"
#include "PluginTestSupport.h"
#include "UI/Presets/CPresetFile.h"

#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;
using namespace zemtest;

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

namespace {

const char* const kSampleDelay = "plugin.modMain.modTidewell.sdelay";

std::vector<unsigned char> chunkOf(CAudioWrapperVST* effect, vst::VstInt32 isProgram)
{
    vst::AEffect* record = effect->getAeffect();
    void* data = nullptr;
    const vst::VstIntPtr bytes = record->dispatcher(record, vst::kEffectGetChunk, isProgram, 0, &data, 0.0f);
    return std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + bytes);
}

}  // namespace

// Preset and bank files written by the editor are what the host's chunk path
// restores: a file's bytes behind the chunk header load in a fresh instance
// to the same settings.
TEST(PresetFileChunk, FilesLoadThroughTheHostsChunkPath)
{
    struct Case {
        const char* name;
        vst::VstInt32 isProgram;
    };
    const Case cases[] = {{"preset file", 1}, {"bank file", 0}};
    FileTestFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectPtr source = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(source, nullptr);
        CAudioParam* adelay = source->getCollector()->getParam(kAudioDelay);
        CAudioParam* sdelay = source->getCollector()->getParam(kSampleDelay);
        setDigit(adelay, 1, 4.0);
        setDigit(adelay, 2, 9.0);
        setDigit(sdelay, 0, 3.0);

        // The editor's record of the current program or the Session Bank,
        // as the engine answers the manager's request, written as a file.
        CMemoryWriteBuffer out;
        ASSERT_EQ(takeChain(c.isProgram ? source->registry->acquirePreset(false, -1, -1, out, false)
                                        : source->registry->acquireBank(false, out, false)),
                  "");
        CByteBuffer record;
        out.moveTo(record, true);
        CMemoryReader reader(record.getData(), record.getSize());
        const CString file = folder.path(c.isProgram ? "state.cpf" : "state.cbf");
        if (c.isProgram) {
            CAudioPreset preset;
            ASSERT_EQ(takeChain(preset.load(reader)), "");
            ASSERT_EQ(takeChain(CPresetFile::writePreset(file, preset)), "");
        } else {
            CAudioPresetBank bank;
            ASSERT_EQ(takeChain(bank.load(reader)), "");
            ASSERT_EQ(takeChain(CPresetFile::writeBank(file, bank)), "");
        }

        // The host's chunk: a header of 16 zero bytes, then the file.
        const std::string bytes = FileTestFolder::readFile(file);
        std::vector<unsigned char> chunk(16, 0);
        chunk.insert(chunk.end(), bytes.begin(), bytes.end());

        EffectPtr fresh = effectFor(2400, "Test Host", "Test Maker");
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(digits(fresh->getCollector()->getParam(kAudioDelay)), digits(adelay));
        vst::AEffect* freshRecord = fresh->getAeffect();
        EXPECT_EQ(freshRecord->dispatcher(freshRecord, vst::kEffectSetChunk, c.isProgram,
                                          vst::VstIntPtr(chunk.size()), chunk.data(), 0.0f),
                  1);
        EXPECT_EQ(digits(fresh->getCollector()->getParam(kAudioDelay)), digits(adelay));
        EXPECT_EQ(digits(fresh->getCollector()->getParam(kSampleDelay)), digits(sdelay));
        // Everything the host would store now is the same in both.
        EXPECT_EQ(chunkOf(fresh.get(), c.isProgram), chunkOf(source.get(), c.isProgram));
    }
}
