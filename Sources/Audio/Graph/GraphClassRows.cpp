/*
 * Holds a constant table that ties three element tags to object factories and hands out its
 * address; the empty last row marks the end, since no count is returned.
 */
#include "Audio/Graph/GraphClassRows.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/CObject.h"

namespace zem {

namespace {

const CClassTableRow rows[] = {
    {"audio:audio-env", objectFactory<CAudioEnv>, CObject::initClassInfo},
    {"audio:process-def", objectFactory<CAudioProcessDef>, CObject::initClassInfo},
    {"audio:process-link", objectFactory<CAudioProcessLinkDef>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* graphClassRows()
{
    return rows;
}

}  // namespace zem
