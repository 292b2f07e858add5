// The product's shared tree built with the parameter classes: this library's
// class-table rows and the tests' doubles.

#include "Audio/Params/ParamsClassRows.h"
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

std::vector<std::string> buildLog;

}  // namespace

namespace paramtest {

CObject* productSharedRoot()
{
    static CObject* root = [] {
        initDefaultClassInfo();
        // The graph's environment is a double until the graph lands.
        registerTestClass("audio:audio-env", objectFactory<TestAudioEnv>, CObject::initClassInfo);
        registerTestClass("audio:test-registry", objectFactory<TestRegistryObject>, CObject::initClassInfo);
        registerTestClass("audio:test-undo", objectFactory<paramtest::TestUndoObject>, CObject::initClassInfo);
        registerRows(paramsClassRows());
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
