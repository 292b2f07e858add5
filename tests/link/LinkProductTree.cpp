#include "LinkProductTree.h"

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Audio/Link/CVizExchange.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CNotifyServer.h"
#include "Core/CResource.h"
#include "Core/CTimer.h"

#include "ObjectTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace linktest {

namespace {

const CClassTableRow linkClassTable[] = {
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
    {"audio:interface-base", objectFactory<CAudioInterfaceBase>, CObject::initClassInfo},
    {"audio:interface-base-connector-vst", objectFactory<CAudioInterfaceBaseConnectorVST>, CObject::initClassInfo},
    {"audio:interface-client", objectFactory<CAudioInterfaceClient>, CAudioInterfaceClient::initClassInfo},
    {"audio:interface-client-connector-vst", objectFactory<CAudioInterfaceClientConnectorVST>,
     CAudioInterfaceClientConnector::initClassInfo},
    {"audio:param", objectFactory<CAudioParamDef>, CObject::initClassInfo},
    {"audio:param-alloc", objectFactory<CAudioParamAllocDef>, CObject::initClassInfo},
    {"audio:param-collector", objectFactory<CAudioParamCollector>, CObject::initClassInfo},
    {"audio:param-filter-digit", objectFactory<CAudioParamFilterDigitDef>, CObject::initClassInfo},
    {"audio:param-registry", objectFactory<CAudioParamRegistry>, CObject::initClassInfo},
    {"audio:param-remap", objectFactory<CAudioParamRemapDef>, CObject::initClassInfo},
    {"audio:viz-collector", objectFactory<CAudioVizCollector>, CObject::initClassInfo},
    {"core:timer", objectFactory<CTimer>, CTimer::initClassInfo},
    {"ui:viz-exchange", objectFactory<CVizExchange>, CVizExchange::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

CObject* productSharedRoot()
{
    static CObject* root = [] {
        initDefaultClassInfo();
        EXPECT_EQ(takeChain(registerClassTable(linkClassTable)), "");
        initResourceMap();
        LogCapture log;
        EXPECT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
        return CObject::getSharedRoot();
    }();
    return root;
}

CObject* newInstance()
{
    productSharedRoot();
    CObject* root = newRoot();
    root->setNotifyServer(new CNotifyServer());
    CObject* plugin = nullptr;
    EXPECT_EQ(takeChain(root->createChild(plugin, "plugin", "plugin", true, nullptr, nullptr)), "");
    return root;
}

}  // namespace linktest
