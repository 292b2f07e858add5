#pragma once
// tidewell-gfxc's shared helpers: errors, the readable sources (XML), and
// reading and writing resource files through the graphics library's own
// readers and writers.

#include <pugixml.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zem {

class CDataSet;
class CErrorList;
class CImageSet;

// The tool's own interface scale (the variant the library's readers keep).
void setInterfaceScale(double scale);

namespace gfxc {

// A failure of the tool: one line for the standard error; the tool exits 1.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws the chain's lines as one ToolError (after `what`); nothing for null.
void check(CErrorList* chain, const std::string& what);

// A readable source: the parsed document and its file name for messages.
struct Source {
    std::string path;
    pugi::xml_document doc;
    std::string text;  // the file's bytes, for line numbers

    pugi::xml_node root(const char* name) const;
    // "PATH:LINE: message" for a node.
    [[noreturn]] void fail(const pugi::xml_node& node, const std::string& message) const;
    std::string attr(const pugi::xml_node& node, const char* name) const;  // required
    double number(const pugi::xml_node& node, const char* name) const;     // required
    double number(const pugi::xml_node& node, const char* name, double fallback) const;
    int integer(const pugi::xml_node& node, const char* name) const;
    int integer(const pugi::xml_node& node, const char* name, int fallback) const;
};

void loadSource(Source& source, const std::string& path);

// "#rrggbb" into 0..255 components.
bool parseRgb(const std::string& text, int rgb[3]);

// The set's stored form through its own writer, written whole or not at all.
void writeDataSet(CDataSet& set, const std::string& path);
std::vector<uint8_t> readFile(const std::string& path);

// The standard interface scales of every resource.
constexpr double kScales[3] = {0.8, 1.0, 1.25};

// The commands.
int runPalette(const std::vector<std::string>& args);
int runBrushes(const std::vector<std::string>& args);
int runFont(const std::vector<std::string>& args);
int runKnob(const std::vector<std::string>& args);
int runButton(const std::vector<std::string>& args);
int runPreview(const std::vector<std::string>& args);

}  // namespace gfxc
}  // namespace zem
