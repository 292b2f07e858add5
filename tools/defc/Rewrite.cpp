/*
 * Turns a definition into new text by collecting replacements of byte ranges and copying
 * everything between them unchanged. Each element is first expanded with its old table, then
 * shrunk against the new one, and gets an edit only if its stated attributes or its marker differ.
 * The tree walk only gathers edits; the text is assembled once they are sorted.
 */
#include "Rewrite.h"

#include "Compiler.h"
#include "Instruction.h"

#include <algorithm>

namespace defc {

namespace {

const size_t kWidth = 120;

// Replaces the bytes from start up to but not including end. Equal offsets insert, and empty text
// deletes.
struct Edit {
    size_t start;
    size_t end;
    std::string text;
};

// Builds the tag from '<' to its last attribute; the closing '>' or '/>' stays in the copied
// bytes.
std::string startTag(const std::string& bytes, const Element& e, const std::vector<std::string>& items)
{
    const size_t newline = e.tagAt == 0 ? std::string::npos : bytes.rfind('\n', e.tagAt - 1);
    const size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
    const std::string lead = bytes.substr(lineStart, e.tagAt - lineStart);
    const bool blank = lead.find_first_not_of(" \t") == std::string::npos;
    // If other text precedes the tag on its line, continuation lines use as many spaces as that
    // text has bytes, plus four.
    const std::string indent = (blank ? lead : std::string(lead.size(), ' ')) + "    ";

    std::string text = "<" + e.tag;
    size_t column = lead.size() + text.size();
    bool lineHasItem = false;
    for (const std::string& item : items) {
        // The first item always stays beside the tag name, however long. Later, at column 99 an
        // item of 20 ends at 120 and fits; at column 100 it wraps.
        if (lineHasItem && column + 1 + item.size() > kWidth) {
            text += "\n" + indent;
            column = indent.size();
        } else {
            text += ' ';
            ++column;
        }
        text += item;
        column += item.size();
        lineHasItem = true;
    }
    return text;
}

void rewriteElement(const Source& source, const DefaultTable& from, const DefaultTable& to,
                    const pugi::xml_node& node, std::vector<Edit>& edits)
{
    // A template holder gets no edit itself, but the element inside it is still visited below.
    if (std::string(node.name()) != "template") {
        const Element e = Element::read(source, node);
        const std::vector<Attribute> full = loadedAttributes(source, from, e);
        std::vector<Attribute> stated = full;
        bool whole = false;
        // Without an entry in the new table nothing would be added to the element, so it states
        // its full list and needs no marker.
        if (to.find(e.tag)) {
            if (auto shrunk = to.shrink(e.tag, full))
                stated = std::move(*shrunk);
            else
                whole = true;
        }
        // Compares the text as written, so a tag that would state the same attributes keeps its
        // own spacing and line breaks.
        const bool unchanged = whole == e.whole && std::equal(stated.begin(), stated.end(), e.attributes.begin(),
                                                              e.attributes.end(), [](const Attribute& a, const Attribute& b) {
                                                                  return a.text == b.text;
                                                              });
        if (!unchanged) {
            std::vector<std::string> items;
            if (!e.nameText.empty())
                items.push_back(e.nameText);
            if (whole)
                items.push_back(std::string(kWholeMarker) + "=\"" + kWholeValue + "\"");
            for (const Attribute& a : stated)
                items.push_back(a.text);
            edits.push_back({e.tagAt, e.attributesEnd, startTag(source.bytes(), e, items)});
        }
    }
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element)
            rewriteElement(source, from, to, child, edits);
}

}  // namespace

std::string rewrite(const Source& source, const DefaultTable& from, const DefaultTable& to,
                    const std::string& instruction)
{
    std::vector<Edit> edits;
    const Instruction old = Instruction::find(source);
    // With an empty instruction this edit removes the old line.
    if (old.present)
        edits.push_back({old.start, old.end, instruction});
    else if (!instruction.empty())
        edits.push_back({old.insertAt, old.insertAt, instruction});
    rewriteElement(source, from, to, source.root(), edits);

    // The copy below only moves forward. The instruction's edit was added first, yet it may stand
    // after the root element in the file.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    const std::string& bytes = source.bytes();
    std::string out;
    size_t at = 0;
    for (const Edit& edit : edits) {
        // Example: an edit of 10 to 14 with text "xy" copies up to byte 9, adds "xy" and resumes
        // at byte 14.
        out.append(bytes, at, edit.start - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(bytes, at, std::string::npos);
    return out;
}

}  // namespace defc
