#pragma once
// The product's shared tree, built once per test program with the classes of
// the audio libraries (ProductGraphDriver.h), and the log of its building.

#include "Core/CObject.h"

#include "ProductGraphDriver.h"

#include <string>
#include <vector>

namespace graphtest {

zem::CObject* productSharedRoot();
const std::vector<std::string>& productBuildLog();

using zemtest::SliceDriver;

}  // namespace graphtest
