#pragma once
// The limits of the binary definition format, shared by the loader and the
// definition compiler (tools/defc, built for the build machine): plain C++,
// no other include of ours.

#include <cstdint>

namespace zem {

// String indices are 16-bit; index 0 is the empty string.
constexpr int kDefinitionMaxStrings = 65536;
// Attribute and child counts are 16-bit.
constexpr int kDefinitionMaxCount = 65535;
// Nodes nested deeper below the root, or below a template body (read on its
// own when the template is instantiated), are refused.
constexpr int kDefinitionMaxDepth = 256;
// A definition file larger than this is refused before it is read.
constexpr int64_t kDefinitionMaxFileBytes = 64 * 1024 * 1024;

}  // namespace zem
