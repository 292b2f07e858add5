// Operations of the wrapper that drive the instance from outside the host's
// calls: clearing the editors' visual data, forcing the bypass and setting
// a host parameter at a point of the stream.

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/CAudioWrapper.h"

#include <cmath>

namespace zem {

void CAudioWrapper::clearVisuals()
{
    vizCollector->dropPendingData();
    interfaceBase->sendClear();
}

CAudioInterfaceBaseConnector* CAudioWrapper::getBaseConnector() const
{
    return interfaceBase ? interfaceBase->getConnector() : nullptr;
}

void CAudioWrapper::applyValue(CAudioParam* param, CAudioParamLockContext& held, int32_t group, int32_t element,
                               double value, const void* sender, const CAudioParamChangeOptions& options)
{
    const CAudioParamInfo& info = param->info;
    if (!info.isValid || info.layout.dtype != kParamDataDouble || info.layout.esize != 1)
        return;
    param->applyChange(CAudioParamChange::single(group, element, info.layout, &value, sender), &held, options);
}

void CAudioWrapper::forceBypass()
{
    if (!paramBypass)
        return;
    CAudioParamLockContext held(paramBypass->getLock(), nullptr);
    applyValue(paramBypass, held, 0, 0, 1.0, this, CAudioParamChangeOptions());
    paramBypass->readOnly = true;
}

void CAudioWrapper::releaseBypass()
{
    if (!paramBypass)
        return;
    CAudioParamLockContext held(paramBypass->getLock(), nullptr);
    paramBypass->readOnly = false;
    applyValue(paramBypass, held, 0, 0, 0.0, this, CAudioParamChangeOptions());
}

void CAudioWrapper::setExtParamNormalized(int32_t index, double normalized, double timeOffset)
{
    if (!extParams || index < 0 || index >= extParams->getCount() || !std::isfinite(normalized) ||
        !std::isfinite(timeOffset))
        return;
    CAudioExtParam* ext = extParams->getParam(index);
    CAudioParam* param = ext->getParam();
    if (!param)
        return;
    normalized = normalized < 0.0 ? 0.0 : (normalized > 1.0 ? 1.0 : normalized);
    // The host reports of the change run when `held` leaves the lock.
    CAudioParamLockContext held(param->getLock(), nullptr);
    CAudioParamConverter* converter = param->info.getConverter(0);
    if (!param->info.isValid || !converter)
        return;
    // A pending change's time is an offset: the next commit adds the
    // engine time, the environment's time when that block starts.
    CAudioParamChangeOptions options;
    options.time = timeOffset;
    applyValue(param, held, ext->getGroup(), ext->getElementIndex(), converter->normToValue(param->info, 0, normalized),
               this, options);
}

}  // namespace zem
