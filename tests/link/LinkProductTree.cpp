/*
 * Registers classes and builds the shared object tree a single time, then makes separate roots,
 * each with a child created by template name. Errors are reported as non-fatal expectations, so a
 * pointer comes back even after one.
 */
#include "LinkProductTree.h"

#include "Audio/Link/LinkClassRows.h"
#include "Audio/Params/ParamsClassRows.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CNotifyServer.h"
#include "Core/CResource.h"
#include "Core/CoreClassRows.h"

#include "ObjectTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace linktest {

CObject* productSharedRoot()
{
    // A static local's initializer runs once, even if threads race here, so later calls skip the
    // registration.
    static CObject* root = [] {
        initDefaultClassInfo();
        registerTestClass("audio:audio-env", objectFactory<TestAudioEnv>, CObject::initClassInfo);
        registerRows(paramsClassRows());
        registerRows(linkClassRows());
        registerRowsOf(coreClassRows(), {"core:timer"});
        initResourceMap();
        LogCapture log;
        EXPECT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
        return CObject::getSharedRoot();
    }();
    return root;
}

CObject* newInstance()
{
    // Called for its effect; the returned root isn't needed here.
    productSharedRoot();
    CObject* root = newRoot();
    root->setNotifyServer(new CNotifyServer());
    CObject* plugin = nullptr;
    EXPECT_EQ(takeChain(root->createChild(plugin, "plugin", "plugin", true, nullptr, nullptr)), "");
    return root;
}

}  // namespace linktest
