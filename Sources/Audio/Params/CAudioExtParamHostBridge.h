#pragma once
// The receiver of the reports of parameter changes to the host: the plug-in
// wrapper. automate runs only after every parameter lock of the reporting
// thread has been left (deferred through the lock context), so the host may
// call back into the plug-in from it.

#include "Audio/Params/CAudioParamLockContext.h"

#include <cstdint>

namespace zem {

class CAudioExtParamHostBridge : public CAudioParamDeferredReceiver {
public:
    // Reports the host parameter of that index at the normalised value.
    virtual void automate(int32_t hostIndex, double normalized) = 0;
    void runDeferred(int32_t hostIndex, double normalized) final { automate(hostIndex, normalized); }
};

}  // namespace zem
