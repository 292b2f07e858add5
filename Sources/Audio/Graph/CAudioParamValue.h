#pragma once
// Reading a process's copy of a parameter: the value of one group and
// element, falling back to the common (default) values.

#include <cstdint>

namespace zem {

class CAudioParamStorage;

// values[g][e] when the storage holds that group and element, else common
// value e, else common value 0; `fallback` when the storage holds nothing.
double storageValue(const CAudioParamStorage* storage, int32_t group, int32_t element, double fallback);

}  // namespace zem
