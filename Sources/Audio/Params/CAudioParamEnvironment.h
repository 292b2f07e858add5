#pragma once
// What the parameter collector uses of the instance's audio environment: the
// lock that guards the pending change batch and the prepared flag (and what
// the visualisation collector reads: the engine time). The
// environment object of the process graph implements it; the collector finds
// it through its "env" attribute and never owns it.

#include "Core/CLock.h"

namespace zem {

class CAudioParamEnvironment {
public:
    virtual ~CAudioParamEnvironment() = default;
    // The environment's lock; the collector holds it only briefly, while it
    // touches the pending batch, and takes no other lock inside it.
    virtual CCriticalSection& getEnvLock() = 0;
    // Set while the graph is prepared (from resume to suspend); read under
    // the environment's lock.
    virtual bool isEnvPrepared() = 0;
    // The engine time in seconds, advanced by the thread that drives
    // processing and read without the lock (the visualisation collector
    // stamps its payloads with it).
    virtual double getEngineTime() = 0;
};

}  // namespace zem
