#include "Audio/Params/CAudioParamLockContext.h"


namespace zem {

CAudioParamLockContext::~CAudioParamLockContext()
{
    if (entered)
        leaveSection(*lock);
    // Only the outermost has calls. A call may defer nothing further here:
    // the lock is left.
    for (const CAudioParamDeferredCall& call : deferredCalls)
        call.receiver->runDeferred(call.argument, call.value);
}

void CAudioParamLockContext::defer(CAudioParamDeferredReceiver* receiver, int32_t argument, double value)
{
    CArray<CAudioParamDeferredCall, 2>& calls = getOutermost()->deferredCalls;
    for (CAudioParamDeferredCall& call : calls) {
        if (call.receiver == receiver && call.argument == argument) {
            call.value = value;
            return;
        }
    }
    calls.append(CAudioParamDeferredCall{receiver, argument, value});
}

}  // namespace zem
