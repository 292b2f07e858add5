#pragma once
// The product's setup for the application start: its class table and the
// services it registers, in order (timer class, window classes, file dialog).

#include "Core/CApplicationSetup.h"

namespace zem {

extern const ClassRowsFunction productClassRows[];
extern const CApplicationSetup productSetup;

}  // namespace zem
