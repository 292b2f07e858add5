// DefaultTable: per element type (tag), the attributes every element of that
// type has, in the order the loader receives them, with their default values.
// A definition then states only what differs, and the compiler restores the
// full list.
//
// The table is an XML file: a root element holding one entry per tag, written
// as an element of that tag whose attributes are the defaults in order. An
// entry nested in another starts from the outer entry's list: an attribute
// the outer list has changes its default in place, a new one is appended.
//
// Expansion: the attributes an element states keep their order; each missing
// default goes right after the table attribute before it (the first one to
// the front). Shrinking keeps whatever expansion needs to give back the full
// list exactly, so expand(shrink(x)) == x always holds.
//
// Single-threaded build tool; a loaded table owns copies of its strings.

#pragma once

#include "Element.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace defc {

class DefaultTable {
public:
    // Reads a table. Refused: an entry named "template", a tag given twice,
    // "name" or the whole-element marker as a default, text.
    void load(const std::string& path);

    // The entry for a tag, or null.
    const std::vector<Attribute>* find(const std::string& tag) const;

    // The full attribute list of an element of `tag` that states `written`.
    std::vector<Attribute> expand(const std::string& tag, const std::vector<Attribute>& written) const;

    // The fewest attributes of `full` (in its order) that expand back to it;
    // nothing if `full` lacks one of the tag's defaults, so that the element
    // must be written whole.
    std::optional<std::vector<Attribute>> shrink(const std::string& tag, const std::vector<Attribute>& full) const;

private:
    void loadEntry(const Source& source, const pugi::xml_node& node, const std::vector<Attribute>& outer);

    std::map<std::string, std::vector<Attribute>> entries_;
};

}  // namespace defc
