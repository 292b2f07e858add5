/*
 * Creates the environment's lock, reads the visualisation frame rate and hands out noise seeds.
 */
#include "Audio/Graph/CAudioEnv.h"

#include "Audio/Graph/GraphStaticOrder.h"
#include "Core/CErrorList.h"
#include "Core/CLock.h"

#include <windows.h>

namespace zem {

namespace {

struct NoiseSeedCounter {
    NoiseSeedCounter() : value(GetTickCount()) {}
    uint32_t value;
};

NoiseSeedCounter noiseSeedCounter ZEM_STATIC_ORDER(kStaticNoiseSeedCounter);

}  // namespace

// A tick count of 5000 gives 5000, then 5001; after 4294967295 the count wraps to 0.
uint32_t takeNoiseSeed() { return noiseSeedCounter.value++; }

CAudioEnv::CAudioEnv() : lock(new CCriticalSection(LockRank::Env, "audio environment")) {}

CAudioEnv::~CAudioEnv() { delete lock; }

CErrorList* CAudioEnv::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    vizFps = getDoubleAttr("viz-fps", 0.0);
    return nullptr;
}

bool CAudioEnv::setSampleRate(double rate)
{
    // Compared exactly, so even the smallest difference counts as a change of rate.
    if (rate == sampleRate)
        return false;
    CLock held(*lock);
    sampleRate = rate;
    return true;
}

}  // namespace zem
