/*
 * Turns an XML definition tree into one binary string: a string count, a block size, an offset
 * table, the strings, then the object tree. The tree is written first, into its own buffer,
 * because walking it is what collects the strings; the header and the string block are built
 * afterwards and the tree is appended last. Tree records refer to strings by 16-bit index, which
 * intern hands out on first use. putElement and putTemplate call each other to descend, and limits
 * are checked before a count is narrowed.
 */
#include "Compiler.h"

#include "Core/DefinitionFormat.h"

#include <algorithm>
#include <cstdint>

namespace defc {

namespace {

const size_t maxStrings = size_t(zem::kDefinitionMaxStrings);
const size_t maxCount = size_t(zem::kDefinitionMaxCount);
const int maxDepth = zem::kDefinitionMaxDepth;

// Low byte first whatever the host's byte order: 0x1234 is written as 34 12.
void putU16(std::string& out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void putU32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((v >> shift) & 0xFF);
}

// Overwrites four bytes that must already be in the string, for values known only after later data
// has been written.
void patchU32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Unless the element is marked whole, its attributes go through the defaults table. A whole
// element keeps just what it spells out, and the marker is refused on a tag without defaults.
std::vector<Attribute> loadedAttributes(const Source& source, const DefaultTable& defaults, const Element& element)
{
    if (!element.whole)
        return defaults.expand(element.tag, element.attributes);
    if (!defaults.find(element.tag))
        source.fail(element.node, std::string("'") + kWholeMarker + "' on <" + element.tag +
                                      ">, which has no defaults");
    return element.attributes;
}

Compiler::Compiler(const Source& source, const DefaultTable& defaults) : source_(source), defaults_(defaults)
{
    // The empty string takes index 0 before anything else is interned, so a child without a name
    // gets index 0 in its entry.
    strings_.push_back(std::string());
    indexOf_.emplace(std::string(), 0);
}

std::string Compiler::compile()
{
    const pugi::xml_node root = source_.root();
    // putElement leaves "name" to the parent's entry, and the root has no parent entry that could
    // carry it.
    if (root.attribute("name"))
        source_.fail(root, "the root element takes no 'name': it stands for the object the definition is "
                           "loaded into");
    std::string tree;
    putU32(tree, 0);  // root tag: not stored, the loader skips it
    putElement(tree, root, 0);

    std::string out;
    putU32(out, uint32_t(strings_.size()));
    putU32(out, 0);  // block size, patched below
    const size_t tableAt = out.size();
    // Reserves one 4-byte offset slot per string, to be filled in as the strings are laid down.
    out.append(4 * strings_.size(), '\0');

    std::vector<size_t> order(strings_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Only the layout is sorted, not strings_, since the tree already holds indexes into it. With
    // "", "b", "a" as strings 0, 1, 2 the table takes 12 bytes, the text follows in the order 0,
    // 2, 1, the slots read 12, 15, 13 and the block size is 17.
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return strings_[a] < strings_[b]; });
    for (size_t index : order) {
        // Offsets count from the start of the table, not from the start of the output.
        patchU32(out, tableAt + 4 * index, checkedU32(out.size() - tableAt, "the string block"));
        out += strings_[index];
        out += '\0';
    }
    patchU32(out, 4, checkedU32(out.size() - tableAt, "the string block"));
    out += tree;
    return out;
}

void Compiler::checkDepth(const pugi::xml_node& node, int depth) const
{
    // The root is depth 0, and a depth equal to maxDepth is still accepted.
    if (depth > maxDepth)
        source_.fail(node, "nested " + std::to_string(depth) + " levels deep; the loader reads at most " +
                               std::to_string(maxDepth));
}

// Element node: kind 0, attributes, child entries. "name" is not among the
// attributes: the parent writes it as the entry's name.
void Compiler::putElement(std::string& out, const pugi::xml_node& element, int depth)
{
    checkDepth(element, depth);
    out += char(0);
    const std::vector<Attribute> attributes = loadedAttributes(source_, defaults_, Element::read(source_, element));
    if (attributes.size() > maxCount)
        source_.fail(element, "<" + std::string(element.name()) + "> has " + std::to_string(attributes.size()) +
                                  " attributes; an object holds at most " + std::to_string(maxCount));
    putU16(out, uint16_t(attributes.size()));
    for (const Attribute& a : attributes) {
        putU16(out, intern(a.name, element));
        putU16(out, intern(a.value, element));
    }

    // Gathered before writing because the count precedes the entries. Nodes that are neither
    // elements nor text, such as comments, are skipped.
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_element)
            children.push_back(child);
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            source_.fail(child, "text inside <" + std::string(element.name()) + ">; objects hold no text");
    }
    if (children.size() > maxCount)
        source_.fail(element, "<" + std::string(element.name()) + "> has " + std::to_string(children.size()) +
                                  " children; an object holds at most " + std::to_string(maxCount));
    putU16(out, uint16_t(children.size()));
    for (const pugi::xml_node& child : children) {
        putU16(out, intern(child.name(), child));
        putU16(out, intern(child.attribute("name").value(), child));
        // Both kinds of child get the same tag and name entry; the kind byte that follows, 0 or 1,
        // tells them apart.
        if (std::string(child.name()) == "template")
            putTemplate(out, child, depth + 1);
        else
            putElement(out, child, depth + 1);
    }
}

// Data node of a template: kind 1, the body's tag, the byte count, then the
// body's tag index again and the body's element node.
void Compiler::putTemplate(std::string& out, const pugi::xml_node& holder, int depth)
{
    checkDepth(holder, depth);
    bool named = false;
    for (pugi::xml_attribute a : holder.attributes()) {
        if (std::string(a.name()) != "name")
            source_.fail(holder, "a template takes no attribute but 'name'; '" + std::string(a.name()) +
                                     "' belongs on the element inside");
        if (named)
            source_.fail(holder, "duplicate attribute 'name'");
        named = true;
    }
    pugi::xml_node body;
    size_t bodies = 0;
    for (pugi::xml_node child : holder.children()) {
        if (child.type() == pugi::node_element) {
            // Keeps the first element but goes on counting, so that the message below can give the
            // full number.
            if (bodies++ == 0)
                body = child;
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            source_.fail(child, "text inside <template>; a template holds one element");
        }
    }
    if (bodies != 1)
        source_.fail(holder, "a template holds exactly one element, found " + std::to_string(bodies));
    // A name here would be written nowhere, as the entry takes its name from the template element.
    if (body.attribute("name"))
        source_.fail(body, "a template's element takes no 'name'; the template is named on <template>");

    const uint16_t tag = intern(body.name(), body);
    // Built apart because its byte count goes in front of it. A body left with no attributes and
    // no children makes 9 bytes: 4 for the tag, 1 for the kind and 2 for each count.
    std::string data;
    putU32(data, tag);
    // The body is laid out like the root of a definition, so its depth starts again at 0, but its
    // strings go into the shared table.
    putElement(data, body, 0);
    out += char(1);
    putU16(out, tag);
    putU32(out, checkedU32(data.size(), "a template"));
    out += data;
}

uint16_t Compiler::intern(const std::string& text, const pugi::xml_node& where)
{
    auto found = indexOf_.find(text);
    if (found != indexOf_.end())
        return uint16_t(found->second);
    // Tested after the lookup, so a full table still serves strings it already holds.
    if (strings_.size() == maxStrings)
        source_.fail(where, "more than " + std::to_string(maxStrings) +
                                " different strings; the definition format numbers strings with 16 bits");
    strings_.push_back(text);
    indexOf_.emplace(strings_.back(), strings_.size() - 1);
    return uint16_t(strings_.size() - 1);
}

uint32_t Compiler::checkedU32(size_t value, const char* what) const
{
    if (value > UINT32_MAX)
        throw Failure{source_.path() + ": " + what + " exceeds 4 GiB"};
    return uint32_t(value);
}

}  // namespace defc
