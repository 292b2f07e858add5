// Element: the attributes one element of a definition or of a defaults table
// states, in the order written, each with its value as pugixml decoded it and
// its text as written in the file (for rewriting the file).
//
// Single-threaded build tool; an Element refers to its Source's document.

#pragma once

#include "Source.h"

#include <string>
#include <vector>

namespace defc {

struct Attribute {
    std::string name;
    std::string value;  // decoded
    std::string text;   // as written: name="value", quotes and entities kept

    bool sameAs(const Attribute& other) const { return name == other.name && value == other.value; }
};

// Marks an element written whole: no defaults are added to it.
inline const char* const kWholeMarker = "defc:defaults";
inline const char* const kWholeValue = "none";

struct Element {
    pugi::xml_node node;
    std::string tag;
    std::vector<Attribute> attributes;  // without "name" and the marker
    std::string nameText;               // the "name" attribute as written, or empty
    bool whole = false;                 // carries the marker
    size_t tagAt = 0;                   // offset of '<'
    size_t attributesEnd = 0;           // offset after the last attribute

    // Reads an element: refuses a repeated attribute and a marker with any
    // value but "none".
    static Element read(const Source& source, const pugi::xml_node& node);
};

}  // namespace defc
