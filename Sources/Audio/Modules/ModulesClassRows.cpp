/*
 * Maps the class names of the audio modules to the factories of their definition objects, which in
 * turn create the processes.
 */
#include "Audio/Modules/ModulesClassRows.h"

#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Core/CObject.h"

namespace zem {

namespace {

// The table carries no count: the row without a factory marks its end, so new rows belong above
// it. The names stand in ascending order.
const CClassTableRow rows[] = {
    {"audio:modBypass", objectFactory<CModBypassDef>, CObject::initClassInfo},
    {"audio:modDecimator", objectFactory<CModDecimatorDef>, CObject::initClassInfo},
    {"audio:modDelay", objectFactory<CModDelayDef>, CObject::initClassInfo},
    {"audio:modFilter", objectFactory<CModFilterDef>, CObject::initClassInfo},
    {"audio:modInterpolator", objectFactory<CModInterpolatorDef>, CObject::initClassInfo},
    {"audio:modMute", objectFactory<CModMuteDef>, CObject::initClassInfo},
    {"audio:modNode", objectFactory<CModNodeDef>, CObject::initClassInfo},
    {"audio:modOutput", objectFactory<CModOutputDef>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

// The rows have static storage, so the pointer stays valid while the program runs and must not be
// freed.
const CClassTableRow* modulesClassRows()
{
    return rows;
}

}  // namespace zem
