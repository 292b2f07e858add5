/*
 * Returns the global uiScale, read afresh on each call.
 */
#include "UI/Resources/CScaleChoice.h"

#include "Core/CObject.h"

namespace zem {

double getInterfaceScale()
{
    return uiScale;
}

}  // namespace zem
