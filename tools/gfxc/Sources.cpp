/*
 * Reads XML sources, looks up their attributes, and writes finished data sets to disk. loadSource
 * must fill a Source first, because fail counts newlines in the text kept there to turn a node's
 * offset into a line number. The typed readers build on attr, so a missing or malformed value ends
 * in fail. Failures here leave as ToolError, which main prints as one line; parseRgb instead
 * returns false and leaves the message to its caller.
 */
#include "GfxTool.h"

#include "Core/CDataSet.h"
#include "Core/CErrorList.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zem {
namespace gfxc {

// Takes ownership of the chain; null means success. Two entries under "a.pal" become "a.pal:
// first; second", copied out before the delete.
void check(CErrorList* chain, const std::string& what)
{
    if (!chain)
        return;
    std::string text = what;
    for (int i = 0; i < chain->getLineCount(); ++i) {
        text += i == 0 ? ": " : "; ";
        text += chain->getLine(i).narrowedCopy().text();
    }
    delete chain;
    throw ToolError(text);
}

void loadSource(Source& source, const std::string& path)
{
    source.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(path + ": cannot open");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    source.text = bytes.str();
    // load_buffer parses a copy of its own, so source.text stays unchanged for later line counts.
    pugi::xml_parse_result parsed = source.doc.load_buffer(source.text.data(), source.text.size());
    if (!parsed) {
        int line = 1;
        for (ptrdiff_t i = 0; i < parsed.offset && i < ptrdiff_t(source.text.size()); ++i)
            line += source.text[size_t(i)] == '\n';
        throw ToolError(path + ":" + std::to_string(line) + ": " + parsed.description());
    }
}

pugi::xml_node Source::root(const char* name) const
{
    pugi::xml_node node = doc.document_element();
    if (std::string(node.name()) != name)
        fail(node, std::string("the root element must be <") + name + ">");
    return node;
}

void Source::fail(const pugi::xml_node& node, const std::string& message) const
{
    int line = 1;
    const ptrdiff_t offset = node.offset_debug();
    for (ptrdiff_t i = 0; i < offset && i < ptrdiff_t(text.size()); ++i)
        line += text[size_t(i)] == '\n';
    throw ToolError(path + ":" + std::to_string(line) + ": " + message);
}

std::string Source::attr(const pugi::xml_node& node, const char* name) const
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        fail(node, std::string("<") + node.name() + "> needs \"" + name + "\"");
    return a.value();
}

double Source::number(const pugi::xml_node& node, const char* name) const
{
    const std::string text = attr(node, name);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // For an empty string strtod leaves end on the terminator, so *end alone would accept it as 0.
    if (text.empty() || *end)
        fail(node, std::string("\"") + name + "\" is not a number: " + text);
    return value;
}

double Source::number(const pugi::xml_node& node, const char* name, double fallback) const
{
    // The fallback covers only an absent attribute; one that is present but malformed still fails.
    return node.attribute(name) ? number(node, name) : fallback;
}

int Source::integer(const pugi::xml_node& node, const char* name) const
{
    const double value = number(node, name);
    // "3.0" passes as 3, while 2.5 truncates to 2, differs and fails.
    if (value != double(int(value)))
        fail(node, std::string("\"") + name + "\" is not a whole number");
    return int(value);
}

int Source::integer(const pugi::xml_node& node, const char* name, int fallback) const
{
    return node.attribute(name) ? integer(node, name) : fallback;
}

bool parseRgb(const std::string& text, int rgb[3])
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        // Pairs start at 1, 3 and 5, so "#1A2B3C" gives 26, 43, 60.
        const std::string part = text.substr(size_t(1 + 2 * i), 2);
        const long v = std::strtol(part.c_str(), &end, 16);
        if (*end)
            return false;
        rgb[i] = int(v);
    }
    return true;
}

void writeDataSet(CDataSet& set, const std::string& path)
{
    CMemoryWriteBuffer buffer;
    // Serialized in memory first, so a failure here throws before any file is created.
    check(set.write(buffer), path);
    CByteBuffer bytes;
    buffer.moveTo(bytes, true);
    // Written beside the target and renamed, so a failed step leaves no
    // half-written resource for the next build to embed.
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        throw ToolError(path + ": cannot create");
    const size_t size = size_t(bytes.getSize());
    const bool written = std::fwrite(bytes.getData(), 1, size, file) == size;
    // fclose comes first so the file is closed even after a short write, and because flushing can
    // itself fail; the rename runs only once both succeeded.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw ToolError(path + ": cannot write");
    }
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(path + ": cannot open");
    // Stream buffer iterators keep whitespace bytes, and an empty file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace gfxc
}  // namespace zem
