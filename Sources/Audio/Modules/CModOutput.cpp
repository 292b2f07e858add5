/*
 * Copies the input latency into the environment after a schedule rebuild.
 */
#include "Audio/Modules/CModOutput.h"

#include "Audio/Graph/CAudioEnv.h"

namespace zem {

void CModOutput::prepare()
{
    if (scheduleRebuilt && env)
        env->latency = inputLatency;
}

}  // namespace zem
