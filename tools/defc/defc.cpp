// tidewell-defc: compiles an object definition written as XML into the binary
// definition that CObject::loadFromResource reads.
//
//   tidewell-defc INPUT.xml OUTPUT
//
// The XML maps one to one onto the object tree:
// - every element is an object; its element name is the class tag;
// - the attribute "name" is the child's name (absent: the empty name); every
//   other attribute is an object attribute, kept in document order;
// - a child element named "template" holding exactly one element is a
//   template: its "name" is the template's name, the element inside (without
//   a "name" of its own) is the body that createChild instantiates;
// - the root element stands for the object the definition is loaded into,
//   which exists before the load: its element name is not stored (the root
//   tag is string 0, the empty string) and it takes no "name".
// Comments, the XML declaration and blank text are ignored; any other text is
// refused, since objects hold no text.
//
// Output (little-endian): string count N, block size B, N offsets counted from
// byte 8, the strings each ended by a NUL, the root tag index 0, the root
// element node. Strings are unique, string 0 is the empty string, the others
// are numbered in order of first use in a walk of the tree (per element its
// attribute names and values, then per child the entry's tag and name and the
// child's node; for a template the body's tag twice, then the body) and lie in
// the block sorted by their bytes.
//
// Whatever the format cannot hold (more than 65536 strings, more than 65535
// attributes or children on one element), what the loader would refuse
// (nesting deeper than 256 levels below the root or a template body) and any
// malformed input is reported on stderr as "FILE:LINE: text"; the tool then
// exits with 1 and leaves no output file, so a failed build step never leaves
// a stale definition behind.

#include "Core/DefinitionFormat.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const size_t maxStrings = size_t(zem::kDefinitionMaxStrings);
const size_t maxCount = size_t(zem::kDefinitionMaxCount);
const int maxDepth = zem::kDefinitionMaxDepth;

struct Failure {
    std::string text;
};

class Source {
public:
    explicit Source(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    const std::string& bytes() const { return bytes_; }

    void read()
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            throw Failure{path_ + ": cannot open the definition"};
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw Failure{path_ + ": cannot read the definition"};
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (bytes_[i] == '\n')
                lineStarts_.push_back(i + 1);
    }

    // pugixml reports byte offsets into the buffer it parsed, which is the
    // file itself as long as no encoding conversion took place.
    int lineAt(ptrdiff_t offset) const
    {
        if (offset < 0)
            return 1;
        return int(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), size_t(offset)) -
                   lineStarts_.begin()) + 1;
    }

    [[noreturn]] void fail(ptrdiff_t offset, const std::string& text) const
    {
        throw Failure{path_ + ":" + std::to_string(lineAt(offset)) + ": " + text};
    }

    // A text node starts right after the preceding tag; its line is the line
    // of its first visible character.
    [[noreturn]] void fail(const pugi::xml_node& node, const std::string& text) const
    {
        ptrdiff_t at = node.offset_debug();
        if (at >= 0 && node.type() == pugi::node_pcdata)
            while (size_t(at) < bytes_.size() && (bytes_[at] == ' ' || bytes_[at] == '\t' || bytes_[at] == '\r' ||
                                                  bytes_[at] == '\n'))
                ++at;
        fail(at, text);
    }

    // Offset of the first byte that does not belong to a well-formed UTF-8
    // sequence (overlong forms, surrogates and code points past U+10FFFF
    // included), or -1. pugixml passes such bytes through unchecked, and the
    // loader would decode them into other characters than were written.
    ptrdiff_t firstInvalidUtf8() const
    {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
        const size_t n = bytes_.size();
        for (size_t i = 0; i < n;) {
            const unsigned c = b[i];
            size_t extra;
            unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
            if (c < 0x80)
                extra = 0;
            else if (c >= 0xC2 && c <= 0xDF)
                extra = 1;
            else if (c >= 0xE0 && c <= 0xEF) {
                extra = 2;
                if (c == 0xE0)
                    lo = 0xA0;
                else if (c == 0xED)
                    hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                extra = 3;
                if (c == 0xF0)
                    lo = 0x90;
                else if (c == 0xF4)
                    hi = 0x8F;
            } else
                return ptrdiff_t(i);
            if (n - i <= extra)
                return ptrdiff_t(i);
            for (size_t k = 1; k <= extra; ++k) {
                const unsigned t = b[i + k];
                if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF))
                    return ptrdiff_t(i);
            }
            i += extra + 1;
        }
        return -1;
    }

private:
    std::string path_;
    std::string bytes_;
    std::vector<size_t> lineStarts_;
};

class Compiler {
public:
    explicit Compiler(const Source& source) : source_(source)
    {
        strings_.push_back(std::string());
        indexOf_.emplace(std::string(), 0);
    }

    std::string compile(const pugi::xml_node& root)
    {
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
        out.append(4 * strings_.size(), '\0');

        std::vector<size_t> order(strings_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return strings_[a] < strings_[b]; });
        for (size_t index : order) {
            patchU32(out, tableAt + 4 * index, checkedU32(out.size() - tableAt, "the string block"));
            out += strings_[index];
            out += '\0';
        }
        patchU32(out, 4, checkedU32(out.size() - tableAt, "the string block"));
        out += tree;
        return out;
    }

private:
    void checkDepth(const pugi::xml_node& node, int depth) const
    {
        if (depth > maxDepth)
            source_.fail(node, "nested " + std::to_string(depth) + " levels deep; the loader reads at most " +
                                   std::to_string(maxDepth));
    }

    // Element node: kind 0, attributes, child entries.
    void putElement(std::string& out, const pugi::xml_node& element, int depth)
    {
        checkDepth(element, depth);
        out += char(0);
        // "name" is not an attribute here: the parent writes it as the entry's
        // name. pugixml lets a repeated attribute through; XML does not.
        std::vector<pugi::xml_attribute> attributes;
        std::unordered_set<std::string> seen;
        for (pugi::xml_attribute a : element.attributes()) {
            if (!seen.insert(a.name()).second)
                source_.fail(element, "duplicate attribute '" + std::string(a.name()) + "'");
            if (std::string(a.name()) != "name")
                attributes.push_back(a);
        }
        if (attributes.size() > maxCount)
            source_.fail(element, "<" + std::string(element.name()) + "> has " + std::to_string(attributes.size()) +
                                      " attributes; an object holds at most " + std::to_string(maxCount));
        putU16(out, uint16_t(attributes.size()));
        for (const pugi::xml_attribute& a : attributes) {
            putU16(out, intern(a.name(), element));
            putU16(out, intern(a.value(), element));
        }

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
            if (std::string(child.name()) == "template")
                putTemplate(out, child, depth + 1);
            else
                putElement(out, child, depth + 1);
        }
    }

    // Data node of a template: kind 1, the body's tag, the byte count, then the
    // body's tag index again and the body's element node.
    void putTemplate(std::string& out, const pugi::xml_node& holder, int depth)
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
                if (bodies++ == 0)
                    body = child;
            } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                source_.fail(child, "text inside <template>; a template holds one element");
            }
        }
        if (bodies != 1)
            source_.fail(holder, "a template holds exactly one element, found " + std::to_string(bodies));
        if (body.attribute("name"))
            source_.fail(body, "a template's element takes no 'name'; the template is named on <template>");

        const uint16_t tag = intern(body.name(), body);
        std::string data;
        putU32(data, tag);
        putElement(data, body, 0);
        out += char(1);
        putU16(out, tag);
        putU32(out, checkedU32(data.size(), "a template"));
        out += data;
    }

    uint16_t intern(const char* text, const pugi::xml_node& where)
    {
        auto found = indexOf_.find(text);
        if (found != indexOf_.end())
            return uint16_t(found->second);
        if (strings_.size() == maxStrings)
            source_.fail(where, "more than " + std::to_string(maxStrings) + " different strings; the definition format numbers strings "
                                "with 16 bits");
        strings_.push_back(text);
        indexOf_.emplace(strings_.back(), strings_.size() - 1);
        return uint16_t(strings_.size() - 1);
    }

    uint32_t checkedU32(size_t value, const char* what) const
    {
        if (value > UINT32_MAX)
            throw Failure{source_.path() + ": " + what + " exceeds 4 GiB"};
        return uint32_t(value);
    }

    static void putU16(std::string& out, uint16_t v)
    {
        out += char(v & 0xFF);
        out += char(v >> 8);
    }

    static void putU32(std::string& out, uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out += char((v >> shift) & 0xFF);
    }

    static void patchU32(std::string& out, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    }

    const Source& source_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, size_t> indexOf_;
};

std::string compileFile(const std::string& path)
{
    Source source(path);
    source.read();

    // Fragment parsing keeps text outside the root element, so that stray text
    // there is refused instead of silently dropped.
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(source.bytes().data(), source.bytes().size(), pugi::parse_default | pugi::parse_fragment,
                        pugi::encoding_auto);
    if (result.encoding != pugi::encoding_utf8)
        source.fail(0, "not UTF-8; definitions are written in UTF-8");
    if (const ptrdiff_t bad = source.firstInvalidUtf8(); bad >= 0)
        source.fail(bad, "not UTF-8; definitions are written in UTF-8");
    if (!result)
        source.fail(result.offset, std::string("malformed XML: ") + result.description());

    pugi::xml_node root;
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_element) {
            if (root)
                source.fail(node, "a second root element <" + std::string(node.name()) + ">");
            root = node;
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            source.fail(node, "text outside the root element");
        }
    }
    if (!root)
        source.fail(ptrdiff_t(source.bytes().size()), "no root element");
    return Compiler(source).compile(root);
}

void writeOutput(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Failure{path + ": cannot create '" + temp + "'"};
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            throw Failure{path + ": cannot write '" + temp + "'"};
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Failure{path + ": cannot replace the output"};
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tidewell-defc INPUT.xml OUTPUT\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    try {
        writeOutput(output, compileFile(input));
    } catch (const Failure& f) {
        std::remove(output.c_str());
        std::fprintf(stderr, "tidewell-defc: %s\n", f.text.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::remove(output.c_str());
        std::fprintf(stderr, "tidewell-defc: %s: %s\n", input.c_str(), e.what());
        return 1;
    }
    return 0;
}
