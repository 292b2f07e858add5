/*
 * Locates the instruction that names a definition's defaults table, resolves the file it names and
 * writes new instruction text. The offsets found count bytes of the file, so they can be used
 * directly to replace or insert the line.
 */
#include "Instruction.h"

#include <filesystem>
#include <regex>

namespace defc {

namespace {

const char* const kName = "defc";

// Skips at most one line end, whether CR LF, LF or CR; a blank line after it stays.
size_t pastLineEnd(const std::string& bytes, size_t at)
{
    if (at < bytes.size() && bytes[at] == '\r')
        ++at;
    if (at < bytes.size() && bytes[at] == '\n')
        ++at;
    return at;
}

}  // namespace

Instruction Instruction::find(const Source& source)
{
    const std::string& bytes = source.bytes();
    Instruction found;
    // A new instruction goes on the line after the XML declaration.
    const size_t begin = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // A byte order mark must remain the first bytes of the file, so insertion starts after it.
    found.insertAt = begin;
    if (bytes.compare(begin, 5, "<?xml") == 0) {
        const size_t close = bytes.find("?>", begin);
        if (close != std::string::npos)
            found.insertAt = pastLineEnd(bytes, close + 2);
    }

    // Only top-level nodes are looked at; an instruction inside the root element has no effect
    // here.
    for (pugi::xml_node node : source.document().children()) {
        if (node.type() != pugi::node_pi || std::string(node.name()) != kName)
            continue;
        if (found.present)
            source.fail(node, "a second <?defc?> instruction");
        static const std::regex form("\\s*defaults=\"([^\"]+)\"\\s*");
        std::smatch match;
        const std::string value = node.value();
        if (!std::regex_match(value, match, form))
            source.fail(node, "the instruction reads <?defc defaults=\"FILE\"?>");
        const size_t nameAt = size_t(node.offset_debug());
        found.present = true;
        found.file = match[1];
        // The node's offset is that of its target name, two bytes past "<?".
        found.start = nameAt - 2;
        found.end = pastLineEnd(bytes, bytes.find("?>", nameAt) + 2);
    }
    return found;
}

std::string Instruction::tablePath(const Source& source) const
{
    if (!present)
        return std::string();
    // Example: "../defaults.xml" named by "ui/main.xml" gives "defaults.xml".
    return (std::filesystem::path(source.path()).parent_path() / file).lexically_normal().string();
}

std::string Instruction::textFor(const std::string& table, const std::string& definition)
{
    namespace fs = std::filesystem;
    // Both paths are made absolute first, since the relative path is worked out from their text
    // alone. Example: table /p/defaults.xml and definition /p/ui/main.xml give "../defaults.xml".
    const fs::path folder = fs::absolute(definition).lexically_normal().parent_path();
    const std::string relative = fs::absolute(table).lexically_normal().lexically_relative(folder).generic_string();
    return std::string("<?") + kName + " defaults=\"" + relative + "\"?>\n";
}

}  // namespace defc
