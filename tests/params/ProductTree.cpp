// The product's shared tree built with the parameter classes, and the class
// rows of this library as the product's table holds them.

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CResource.h"

#include "ParamDoubles.h"
#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using paramtest::TestAudioEnv;
using paramtest::TestRegistryObject;

namespace {

// The graph's environment is a double until the graph lands.
const CClassTableRow paramClassTable[] = {
    {"audio:audio-env", objectFactory<TestAudioEnv>, CObject::initClassInfo},
    {"audio:cctable", objectFactory<CAudioCCTable>, CObject::initClassInfo},
    {"audio:cvt-bw", objectFactory<CAudioParamConverterBW>, CObject::initClassInfo},
    {"audio:cvt-enum", objectFactory<CAudioParamConverterEnum>, CAudioParamConverterEnum::initClassInfo},
    {"audio:cvt-freq", objectFactory<CAudioParamConverterFreq>, CObject::initClassInfo},
    {"audio:cvt-gain", objectFactory<CAudioParamConverterGain>, CObject::initClassInfo},
    {"audio:cvt-percent", objectFactory<CAudioParamConverterPercent>, CObject::initClassInfo},
    {"audio:cvt-ratio", objectFactory<CAudioParamConverterRatio>, CObject::initClassInfo},
    {"audio:cvt-real", objectFactory<CAudioParamConverterReal>, CObject::initClassInfo},
    {"audio:cvt-text", objectFactory<CAudioParamConverterText>, CObject::initClassInfo},
    {"audio:cvt-time", objectFactory<CAudioParamConverterTime>, CObject::initClassInfo},
    {"audio:ext-param", objectFactory<CAudioExtParam>, CObject::initClassInfo},
    {"audio:ext-param-list", objectFactory<CAudioExtParamList>, CObject::initClassInfo},
    {"audio:param", objectFactory<CAudioParamDef>, CObject::initClassInfo},
    {"audio:param-alloc", objectFactory<CAudioParamAllocDef>, CObject::initClassInfo},
    {"audio:param-collector", objectFactory<CAudioParamCollector>, CObject::initClassInfo},
    {"audio:param-filter-digit", objectFactory<CAudioParamFilterDigitDef>, CObject::initClassInfo},
    {"audio:param-registry", objectFactory<CAudioParamRegistry>, CObject::initClassInfo},
    {"audio:param-remap", objectFactory<CAudioParamRemapDef>, CObject::initClassInfo},
    {"audio:test-registry", objectFactory<TestRegistryObject>, CObject::initClassInfo},
    {"audio:test-undo", objectFactory<paramtest::TestUndoObject>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

std::vector<std::string> buildLog;

}  // namespace

namespace paramtest {

CObject* productSharedRoot()
{
    static CObject* root = [] {
        initDefaultClassInfo();
        EXPECT_EQ(takeChain(registerClassTable(paramClassTable)), "");
        initResourceMap();
        LogCapture log;
        EXPECT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
        buildLog = log.lines();
        return CObject::getSharedRoot();
    }();
    return root;
}

const std::vector<std::string>& productBuildLog()
{
    productSharedRoot();
    return buildLog;
}

}  // namespace paramtest
