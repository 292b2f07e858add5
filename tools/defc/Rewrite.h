// Rewrite: writes a definition again with each element's attributes stated
// against another defaults table: all of them (expand, no table) or only
// those that differ from the table (shrink). Only the start tags that change
// and the <?defc?> instruction are rewritten; comments, blank lines, end tags
// and untouched elements keep their bytes. A rewritten start tag keeps its
// indentation, puts "name" first and wraps its attributes at 120 columns.
//
// The loader's view never changes: every element expands to the attribute
// list it had before. Shrinking is idempotent.
//
// Single-threaded build tool; faults throw Failure.

#pragma once

#include "DefaultTable.h"

#include <string>

namespace defc {

// `source` read with its own table `from`; `to` is the new table and
// `instruction` the text naming it (empty: the definition names none).
std::string rewrite(const Source& source, const DefaultTable& from, const DefaultTable& to,
                    const std::string& instruction);

}  // namespace defc
