#pragma once
// The audio graph's statics, built after those of the foundation, object
// model, windows and graphics (see Core/StaticOrder.h for the ranges).

#include "Core/StaticOrder.h"

namespace zem {

enum GraphStaticOrder : int {
    kStaticNoiseSeedCounter = 401,
};

}  // namespace zem
