#pragma once
// What a product hands the application start: its class table (the rows
// of its libraries) and the ordered steps that register its process-wide services (window classes,
// dialogs). The start runs the steps in order before the class table; the
// finish, and a start that fails part-way, undo the steps that succeeded in
// reverse order. Tests hand their own setup (their own table, a failing step).

#include "Core/CString.h"

namespace zem {

class CErrorList;
struct CClassTableRow;

// A library's class-table rows, ended by a row with a null factory.
using ClassRowsFunction = const CClassTableRow* (*)();

struct CStartStep {
    // Registers the service under the product's class-name prefix (maker and
    // product name, "QuorvaneTidewell"); null on success.
    CErrorList* (*start)(const CString& classPrefix);
    // Gives back what start took; runs only after a successful start.
    void (*finish)();
};

struct CApplicationSetup {
    const ClassRowsFunction* classRows;  // registered in order; ended by a null
    const CStartStep* steps;
    int stepCount;
};

}  // namespace zem
