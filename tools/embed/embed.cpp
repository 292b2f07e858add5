// tidewell-embed: turns a resource manifest into a C++ source that holds the
// resource directory the core reads at start-up.
//
//   tidewell-embed MANIFEST OUTPUT
//
// Manifest: one resource per line, "NAME PATH" separated by blanks or tabs;
// blank lines and lines whose first field starts with '#' are skipped. Names
// are taken byte by byte and are case-sensitive; a PATH that is not absolute
// is relative to the manifest's folder. Neither field may contain blanks.
//
// Output: for every resource, in manifest order, a block of a 32-bit
// little-endian byte count followed by the bytes, then the table
// zem::resourceDirectory of {block, name} pairs ended by a null pair.
//
// Any fault (unreadable manifest or file, bad line, repeated name, a file too
// large for a 32-bit count) is reported on stderr as "manifest:line: text"; the
// tool then exits with 1 and leaves no output file behind, so a failed build
// step cannot leave a stale directory to be compiled.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Resource {
    std::string name;
    std::string path;
    std::string bytes;
};

struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& where, const std::string& text)
{
    throw Failure{where + ": " + text};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string readFile(const std::string& path, const std::string& where)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail(where, "cannot open '" + path + "'");
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, got);
        if (bytes.size() > size_t(INT32_MAX)) {
            std::fclose(f);
            fail(where, "'" + path + "' is too large for a resource");
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A folder opens on some systems and fails on the first read.
    if (failed)
        fail(where, "cannot read '" + path + "'");
    return bytes;
}

std::vector<Resource> readManifest(const std::string& manifest)
{
    std::ifstream in(manifest, std::ios::binary);
    if (!in)
        fail(manifest, "cannot open the manifest");
    const std::string base = folderOf(manifest);
    std::vector<Resource> resources;
    std::map<std::string, int> lineOfName;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = manifest + ":" + std::to_string(number);
        if (line.find('\0') != std::string::npos)
            fail(where, "NUL byte in line");
        std::vector<std::string> fields = splitFields(line);
        if (fields.empty() || fields[0][0] == '#')
            continue;
        if (fields.size() != 2)
            fail(where, "expected 'NAME PATH', found " + std::to_string(fields.size()) + " field(s)");
        auto seen = lineOfName.emplace(fields[0], number);
        if (!seen.second)
            fail(where, "duplicate resource name '" + fields[0] + "' (first on line " +
                            std::to_string(seen.first->second) + ")");
        Resource r;
        r.name = fields[0];
        r.path = fields[1][0] == '/' ? fields[1] : base + fields[1];
        r.bytes = readFile(r.path, where);
        resources.push_back(std::move(r));
    }
    if (in.bad())
        fail(manifest, "cannot read the manifest");
    return resources;
}

// A string literal body. Every byte outside printable ASCII, and the
// characters that could start an escape or a trigraph, become three-digit
// octal escapes, which never swallow a following digit.
void appendLiteralBytes(std::string& out, const unsigned char* bytes, size_t count)
{
    static const char digits[] = "01234567";
    const size_t lineLimit = 76;
    size_t column = 0;
    out += "    \"";
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += char(c);
            column += 1;
        } else {
            out += '\\';
            out += digits[(c >> 6) & 7];
            out += digits[(c >> 3) & 7];
            out += digits[c & 7];
            column += 4;
        }
        if (column >= lineLimit && i + 1 < count) {
            out += "\"\n    \"";
            column = 0;
        }
    }
    out += "\"";
}

std::string generate(const std::vector<Resource>& resources, const std::string& manifest)
{
    std::string out;
    out += "// Generated by tidewell-embed from " + manifest + ". Do not edit.\n";
    out += "#include \"Core/CResource.h\"\n\n";
    out += "namespace zem {\n\n";
    if (!resources.empty())
        out += "namespace {\n\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        const size_t n = r.bytes.size();
        const unsigned char count[4] = {(unsigned char)(n), (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                                        (unsigned char)(n >> 24)};
        // The literal's own terminator is the one byte beyond the block.
        out += "alignas(4) const unsigned char block" + std::to_string(i) + "[4 + " + std::to_string(n) +
               " + 1] =\n";
        appendLiteralBytes(out, count, 4);
        if (n) {
            out += "\n";
            appendLiteralBytes(out, reinterpret_cast<const unsigned char*>(r.bytes.data()), n);
        }
        out += ";\nconst char name" + std::to_string(i) + "[] =\n";
        appendLiteralBytes(out, reinterpret_cast<const unsigned char*>(r.name.data()), r.name.size());
        out += ";\n\n";
    }
    if (!resources.empty())
        out += "}  // namespace\n\n";
    out += "extern const CResourceDirEntry resourceDirectory[] = {\n";
    for (size_t i = 0; i < resources.size(); ++i)
        out += "    {block" + std::to_string(i) + ", name" + std::to_string(i) + "},\n";
    out += "    {nullptr, nullptr},\n};\n\n}  // namespace zem\n";
    return out;
}

void writeOutput(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            fail(path, "cannot create '" + temp + "'");
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            fail(path, "cannot write '" + temp + "'");
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        fail(path, "cannot replace the output");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tidewell-embed MANIFEST OUTPUT\n");
        return 2;
    }
    const std::string manifest = argv[1];
    const std::string output = argv[2];
    try {
        std::vector<Resource> resources = readManifest(manifest);
        writeOutput(output, generate(resources, manifest));
    } catch (const Failure& f) {
        std::remove(output.c_str());
        std::fprintf(stderr, "tidewell-embed: %s\n", f.text.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::remove(output.c_str());
        std::fprintf(stderr, "tidewell-embed: %s\n", e.what());
        return 1;
    }
    return 0;
}
