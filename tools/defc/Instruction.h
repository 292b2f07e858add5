// Instruction: the line <?defc defaults="FILE"?> by which a definition names
// its defaults table (FILE relative to the definition's folder). A definition
// without it has no defaults: every attribute is written.
//
// Single-threaded build tool.

#pragma once

#include "Source.h"

#include <string>

namespace defc {

struct Instruction {
    bool present = false;
    std::string file;     // as written
    size_t start = 0;     // offset of "<?"
    size_t end = 0;       // offset after "?>" and its line end
    size_t insertAt = 0;  // where a new instruction goes when none is present

    // Finds the instruction among the top-level nodes; refuses a second one
    // and any other form.
    static Instruction find(const Source& source);

    // The table's path as the compiler opens it, or empty.
    std::string tablePath(const Source& source) const;

    // The instruction's text naming `table` from a definition written to
    // `definition`.
    static std::string textFor(const std::string& table, const std::string& definition);
};

}  // namespace defc
