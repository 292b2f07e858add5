#pragma once
// The graphics library's statics, built after those of the foundation and
// object model (see Core/StaticOrder.h for the ranges).

#include "Core/StaticOrder.h"

namespace zem {

enum GfxStaticOrder : int {
    kStaticImageImporters = 301,
};

}  // namespace zem
