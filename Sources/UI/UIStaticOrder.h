#pragma once
// The window services' statics, built after every static of the foundation
// and object model (see Core/StaticOrder.h for the ranges).

#include "Core/StaticOrder.h"

namespace zem {

enum UIStaticOrder : int {
    kStaticWindowClasses = 201,
    kStaticFileDialog = 202,
    kStaticKeyboardHook = 203,
};

}  // namespace zem
