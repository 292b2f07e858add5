#pragma once
// The product's shared tree ("SharedData.xml", embedded) built once per
// process with the classes of the parameters and of the engine link, and
// instances made from its "plugin" template. The audio environment is a
// stand-in: the graph's own lives in a library above this one.

#include "Audio/Params/CAudioParamEnvironment.h"
#include "Core/CObject.h"

namespace linktest {

class TestAudioEnv : public zem::CObject, public zem::CAudioParamEnvironment {
public:
    zem::CCriticalSection& getEnvLock() override { return envLock; }
    bool isEnvPrepared() override { return prepared; }
    double getEngineTime() override { return time; }

    zem::CCriticalSection envLock;
    bool prepared = false;
    double time = 0.0;
};

// The shared root, built on first use.
zem::CObject* productSharedRoot();

// A root with its own notify server holding "plugin" made from the template.
zem::CObject* newInstance();

}  // namespace linktest
