#pragma once
// The engine link's statics, built after those of the foundation, the
// windows and the graphics (see Core/StaticOrder.h for the ranges).

#include "Core/StaticOrder.h"

namespace zem {

enum LinkStaticOrder : int {
    kStaticVizSlotManager = 401,
    kStaticLinkWakeOwnRecords = 402,
};

}  // namespace zem
