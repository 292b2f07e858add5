#pragma once
// Value helpers shared by the control surface's source files: a clamp to the
// unit range and the first of a parameter element's values. User-interface
// thread, like the surface.

#include "UI/Params/CUIParam.h"

namespace zem {

inline double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

inline double firstValue(CUIParam* param, int element, int group = -1)
{
    return param->getValue(element, group).values[0];
}

}  // namespace zem
