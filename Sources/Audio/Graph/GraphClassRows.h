#pragma once
// The class-table rows of zem_graph: every element tag whose class the library
// holds, with its factory and registration. The product's class table is
// the rows of its libraries; tests register the rows they need from here.
// Constant data, read from any thread.

#include "Core/CClassInfo.h"

namespace zem {

// Tags in byte order, ended by the empty row.
const CClassTableRow* graphClassRows();

}  // namespace zem
