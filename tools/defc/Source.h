// Source: one XML file the definition compiler reads (a definition or a
// defaults table), held as its bytes, parsed with pugixml, and the place its
// faults are reported from as "FILE:LINE: text".
//
// Single-threaded build tool; a Source owns its bytes and its document and
// must outlive every node taken from it.

#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace defc {

// A fault in the input or in writing the output; main reports it and exits 1.
struct Failure {
    std::string text;
};

class Source {
public:
    explicit Source(std::string path) : path_(std::move(path)) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::string& path() const { return path_; }
    const std::string& bytes() const { return bytes_; }
    const pugi::xml_document& document() const { return doc_; }

    // Reads and parses the file: UTF-8, well-formed, one root element and
    // no text outside it. Processing instructions are kept as nodes.
    void load();

    // The root element (valid after load).
    pugi::xml_node root() const { return root_; }

    int lineAt(ptrdiff_t offset) const;
    [[noreturn]] void fail(ptrdiff_t offset, const std::string& text) const;
    // A text node's line is the line of its first visible character.
    [[noreturn]] void fail(const pugi::xml_node& node, const std::string& text) const;

private:
    void read();
    ptrdiff_t firstInvalidUtf8() const;

    std::string path_;
    std::string bytes_;
    std::vector<size_t> lineStarts_;
    pugi::xml_document doc_;
    pugi::xml_node root_;
};

}  // namespace defc
