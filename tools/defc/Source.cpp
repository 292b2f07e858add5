#include "Source.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace defc {

void Source::read()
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

void Source::load()
{
    read();
    // Fragment parsing keeps text outside the root element, so that stray
    // text there is refused instead of silently dropped.
    const pugi::xml_parse_result result =
        doc_.load_buffer(bytes_.data(), bytes_.size(), pugi::parse_default | pugi::parse_fragment | pugi::parse_pi,
                         pugi::encoding_auto);
    if (result.encoding != pugi::encoding_utf8)
        fail(0, "not UTF-8; definitions are written in UTF-8");
    if (const ptrdiff_t bad = firstInvalidUtf8(); bad >= 0)
        fail(bad, "not UTF-8; definitions are written in UTF-8");
    if (!result)
        fail(result.offset, std::string("malformed XML: ") + result.description());

    for (pugi::xml_node node : doc_.children()) {
        if (node.type() == pugi::node_element) {
            if (root_)
                fail(node, "a second root element <" + std::string(node.name()) + ">");
            root_ = node;
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            fail(node, "text outside the root element");
        }
    }
    if (!root_)
        fail(ptrdiff_t(bytes_.size()), "no root element");
}

// pugixml reports byte offsets into the buffer it parsed, which is the file
// itself as long as no encoding conversion took place.
int Source::lineAt(ptrdiff_t offset) const
{
    if (offset < 0)
        return 1;
    return int(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), size_t(offset)) - lineStarts_.begin()) + 1;
}

void Source::fail(ptrdiff_t offset, const std::string& text) const
{
    throw Failure{path_ + ":" + std::to_string(lineAt(offset)) + ": " + text};
}

// A text node starts right after the preceding tag.
void Source::fail(const pugi::xml_node& node, const std::string& text) const
{
    ptrdiff_t at = node.offset_debug();
    if (at >= 0 && node.type() == pugi::node_pcdata)
        while (size_t(at) < bytes_.size() &&
               (bytes_[at] == ' ' || bytes_[at] == '\t' || bytes_[at] == '\r' || bytes_[at] == '\n'))
            ++at;
    fail(at, text);
}

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF
// included), or -1. pugixml passes such bytes through unchecked, and the
// loader would decode them into other characters than were written.
ptrdiff_t Source::firstInvalidUtf8() const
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

}  // namespace defc
