// tidewell-defc: compiles an object definition written as XML into the binary
// definition that CObject::loadFromResource reads (see Compiler.h), and
// rewrites definitions against their defaults table (see DefaultTable.h).
//
//   tidewell-defc [--depfile DEP] INPUT.xml OUTPUT
//       compiles; DEP lists the defaults table OUTPUT was made from.
//   tidewell-defc --expand INPUT.xml OUTPUT.xml
//       writes the definition with every attribute stated and no table.
//   tidewell-defc --shrink TABLE.xml INPUT.xml OUTPUT.xml
//       writes the definition naming TABLE.xml and stating only what differs
//       from it (INPUT and OUTPUT may be the same file).
//
// A definition names its table with <?defc defaults="FILE"?>. Expanded,
// shrunk or as written, a definition compiles to the same bytes.
//
// Whatever the format cannot hold, what the loader would refuse and any
// malformed input is reported on stderr as "FILE:LINE: text"; the tool then
// exits with 1 and leaves no output file, so a failed build step never leaves
// a stale definition behind.

#include "Compiler.h"
#include "Instruction.h"
#include "Rewrite.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using defc::Failure;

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

// Make's syntax: a blank in a path is escaped.
std::string makePath(const std::string& path)
{
    std::string out;
    for (char c : std::filesystem::absolute(path).lexically_normal().string()) {
        if (c == ' ')
            out += '\\';
        out += c;
    }
    return out;
}

struct Definition {
    defc::Source source;
    defc::DefaultTable table;
    std::string tablePath;

    explicit Definition(const std::string& path) : source(path)
    {
        source.load();
        tablePath = defc::Instruction::find(source).tablePath(source);
        if (!tablePath.empty())
            table.load(tablePath);
    }
};

int usage()
{
    std::fprintf(stderr,
                 "usage: tidewell-defc [--depfile DEP] INPUT.xml OUTPUT\n"
                 "       tidewell-defc --expand INPUT.xml OUTPUT.xml\n"
                 "       tidewell-defc --shrink TABLE.xml INPUT.xml OUTPUT.xml\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string depfile, table, input, output;
    if (mode == "--expand" && argc == 4) {
        input = argv[2];
        output = argv[3];
    } else if (mode == "--shrink" && argc == 5) {
        table = argv[2];
        input = argv[3];
        output = argv[4];
    } else if (mode == "--depfile" && argc == 5) {
        depfile = argv[2];
        input = argv[3];
        output = argv[4];
    } else if (argc == 3 && mode.rfind("--", 0) != 0) {
        input = argv[1];
        output = argv[2];
    } else {
        return usage();
    }

    try {
        const Definition definition(input);
        if (mode == "--expand") {
            writeOutput(output, defc::rewrite(definition.source, definition.table, defc::DefaultTable(), ""));
        } else if (mode == "--shrink") {
            defc::DefaultTable to;
            to.load(table);
            writeOutput(output, defc::rewrite(definition.source, definition.table, to,
                                              defc::Instruction::textFor(table, output)));
        } else {
            writeOutput(output, defc::Compiler(definition.source, definition.table).compile());
            if (!depfile.empty())
                writeOutput(depfile, makePath(output) + ":" +
                                         (definition.tablePath.empty() ? "" : " " + makePath(definition.tablePath)) +
                                         "\n");
        }
    } catch (const Failure& f) {
        // A failed shrink leaves the file it was to rewrite as it was.
        if (mode != "--shrink")
            std::remove(output.c_str());
        std::fprintf(stderr, "tidewell-defc: %s\n", f.text.c_str());
        return 1;
    } catch (const std::exception& e) {
        if (mode != "--shrink")
            std::remove(output.c_str());
        std::fprintf(stderr, "tidewell-defc: %s: %s\n", input.c_str(), e.what());
        return 1;
    }
    return 0;
}
