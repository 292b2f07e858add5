// Compiler: writes the binary definition that CObject::loadFromResource reads
// from a parsed definition, with every element's attributes expanded by the
// defaults table.
//
// The XML maps one to one onto the object tree:
// - every element is an object; its element name is the class tag;
// - the attribute "name" is the child's name (absent: the empty name); every
//   other attribute is an object attribute, kept in document order, with the
//   defaults of its tag filled in (see DefaultTable) unless the element is
//   marked "defc:defaults"="none";
// - a child element named "template" holding exactly one element is a
//   template: its "name" is the template's name, the element inside (without
//   a "name" of its own) is the body that createChild instantiates;
// - the root element stands for the object the definition is loaded into,
//   which exists before the load: its element name is not stored (the root
//   tag is string 0, the empty string) and it takes no "name".
// Comments, processing instructions, the XML declaration and blank text are
// ignored; any other text is refused, since objects hold no text.
//
// Output (little-endian): string count N, block size B, N offsets counted from
// byte 8, the strings each ended by a NUL, the root tag index 0, the root
// element node. Strings are unique, string 0 is the empty string, the others
// are numbered in order of first use in a walk of the tree (per element its
// attribute names and values, then per child the entry's tag and name and the
// child's node; for a template the body's tag twice, then the body) and lie in
// the block sorted by their bytes.
//
// Single-threaded build tool; faults throw Failure.

#pragma once

#include "DefaultTable.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace defc {

class Compiler {
public:
    Compiler(const Source& source, const DefaultTable& defaults);

    std::string compile();

private:
    void checkDepth(const pugi::xml_node& node, int depth) const;
    void putElement(std::string& out, const pugi::xml_node& element, int depth);
    void putTemplate(std::string& out, const pugi::xml_node& holder, int depth);
    uint16_t intern(const std::string& text, const pugi::xml_node& where);
    uint32_t checkedU32(size_t value, const char* what) const;

    const Source& source_;
    const DefaultTable& defaults_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, size_t> indexOf_;
};

// The full attribute list of an element as the loader receives it.
std::vector<Attribute> loadedAttributes(const Source& source, const DefaultTable& defaults, const Element& element);

}  // namespace defc
