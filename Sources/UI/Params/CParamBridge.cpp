/*
 * Divides the storage's value limit by the values per element, at least 1.
 */
#include "UI/Params/CParamBridge.h"

#include "Audio/Params/CAudioParamStorage.h"

namespace zem {

int CParamBridge::getMaxElementCount()
{
    const int size = getParamCount();
    return int(CAudioParamStorage::kMaxValues / (size > 0 ? size : 1));
}

}  // namespace zem
