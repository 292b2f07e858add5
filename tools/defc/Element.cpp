/*
 * Reads one start tag from two sides in step: pugixml's node gives the decoded names and values,
 * the file's bytes give the exact text and the offsets needed to replace the tag later. Both must
 * list the attributes in the same order, and any mismatch is a fault.
 */
#include "Element.h"

#include <unordered_set>

namespace defc {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// pugixml has checked the tag's syntax, so the scan only splits it.
Element Element::read(const Source& source, const pugi::xml_node& node)
{
    Element e;
    e.node = node;
    e.tag = node.name();
    const std::string& bytes = source.bytes();
    const ptrdiff_t nameAt = node.offset_debug();
    // The node's offset points at the tag name, one byte after '<', and is negative when pugixml
    // has none.
    if (nameAt < 1 || bytes[size_t(nameAt) - 1] != '<' || bytes.compare(size_t(nameAt), e.tag.size(), e.tag) != 0)
        source.fail(node, "cannot find the tag of <" + e.tag + "> in the file");
    e.tagAt = size_t(nameAt) - 1;
    size_t at = size_t(nameAt) + e.tag.size();
    // Example: in <a x="1"> at offset 0 this is 2, and the loop moves it to 8, the offset of '>'.
    e.attributesEnd = at;

    std::unordered_set<std::string> seen;
    for (pugi::xml_attribute a : node.attributes()) {
        while (at < bytes.size() && isSpace(bytes[at]))
            ++at;
        const size_t start = at;
        // The first quote opens the value, and only the same kind closes it, so x='a"b' is taken
        // whole.
        const size_t quote = bytes.find_first_of("\"'", at);
        const size_t close = quote == std::string::npos ? quote : bytes.find(bytes[quote], quote + 1);
        if (close == std::string::npos || bytes.compare(start, std::char_traits<char>::length(a.name()), a.name()) != 0)
            source.fail(node, "cannot find the attribute '" + std::string(a.name()) + "' in the file");
        at = close + 1;
        e.attributesEnd = at;

        Attribute attribute{a.name(), a.value(), bytes.substr(start, at - start)};
        // pugixml accepts repeated attributes, so they are caught here.
        if (!seen.insert(attribute.name).second)
            source.fail(node, "duplicate attribute '" + attribute.name + "'");
        if (attribute.name == "name") {
            // Keeps the whole name="..." text, so even an empty name leaves this non-empty.
            e.nameText = attribute.text;
        } else if (attribute.name == kWholeMarker) {
            if (attribute.value != kWholeValue)
                source.fail(node, std::string("'") + kWholeMarker + "' takes only \"" + kWholeValue + "\"");
            e.whole = true;
        } else {
            e.attributes.push_back(std::move(attribute));
        }
    }
    return e;
}

}  // namespace defc
