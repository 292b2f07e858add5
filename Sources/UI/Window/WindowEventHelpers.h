#pragma once
// Helpers shared by the window's mouse and key routing: the object behind a
// window view and a flag written into event parameters. User-interface
// thread only.

#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "UI/View/CWindowView.h"

namespace zem {

inline CObject* objectOf(CWindowView* view)
{
    return view ? dynamic_cast<CObject*>(view) : nullptr;
}

inline void setFlag(CEventParams& params, const char* name, bool value)
{
    params.param(name).setInt(value ? 1 : 0);
}

}  // namespace zem
