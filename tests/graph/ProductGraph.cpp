/*
 * Builds the shared tree on the first call that needs it, expects the build to report no error,
 * and keeps the lines logged meanwhile for later callers.
 */
#include "ProductGraph.h"

#include "ObjectTestSupport.h"

using namespace zem;
using namespace zemtest;

namespace {

std::vector<std::string> buildLog;

}  // namespace

namespace graphtest {

CObject* productSharedRoot()
{
    static CObject* root = [] {
        LogCapture log;
        EXPECT_EQ(buildProductSharedRoot(), "");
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

}  // namespace graphtest
