// The graphics compiler's interface scale: the tool's own setting (the
// plug-in reads it from the user's store at start-up).

#include "UI/Resources/CScaleChoice.h"

namespace zem {

namespace {

double interfaceScale = 1.0;

}  // namespace

double getInterfaceScale()
{
    return interfaceScale;
}

void setInterfaceScale(double scale)
{
    interfaceScale = scale;
}

}  // namespace zem
